"""The relay: where the program's links and remote clients meet, the link
pool, the forwarding of frames between them, its event log and faults.
"""
