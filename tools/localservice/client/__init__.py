"""brumet-client, a remote client of the relay: its session, its commands
and how it shows replies.
"""
