"""Brumet's local service: a stand-in for the Brumet service on loopback.

It answers the API over HTTPS and runs the relay where the program's links
meet remote clients, with certificates it makes itself; it logs every API
request and relay event, and misbehaves on purpose when a fault script asks
it to, so that the program and its tests can be run without the real
service. `client.py` is a remote client of the relay.
"""

PROGRAM = "local service"
