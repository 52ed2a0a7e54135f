"""What the API, the relay and the remote client share: frames of the relay
wire, certificates, TLS servers, fault scripts, console notes, files
replaced in one step.
"""
