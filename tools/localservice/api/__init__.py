"""The service's API over HTTPS: accounts, sign-in state, releases and
installers, the request log.
"""
