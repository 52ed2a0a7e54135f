"""Brumet's local service: a stand-in for the Brumet service on loopback.

It answers the API over HTTPS with certificates it makes itself, logs every
request it receives and misbehaves on purpose when a fault script asks it
to, so that the program and its tests can be run without the real service.
"""

PROGRAM = "local service"
