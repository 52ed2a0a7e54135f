"""brumet-client: a remote client of the relay, for trying a storage by hand
and for tests. It asks for a link, sends one command's requests through it,
shows the replies and hands the link back.

Exit codes: 0 when the storage answered "OK", 1 when it answered anything
else or a transfer failed, 2 for usage errors and when the relay or a link
could not be had.
"""

import argparse
import os
import sys

from . import changes, transfers  # noqa: F401 (they register their commands)
from .commands import COMMANDS, NOT_OK, Failed, Usage
from ..options import DEFAULT_RELAY_PORT, default_cert_dir, port, seconds
from .session import RelayError, RelaySession

PROGRAM = "brumet-client"
TROUBLE = 2


def parse_options(argv=None):
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Sends requests to a Brumet storage through the relay, as a remote client.")
    parser.add_argument("--host", default="localhost",
                        help="the relay's host name, checked against its certificate "
                             "(default: %(default)s)")
    parser.add_argument("--port", metavar="N", type=port, default=DEFAULT_RELAY_PORT,
                        help="the relay's port (default: %(default)s)")
    parser.add_argument("--ca", metavar="FILE", default=os.path.join(default_cert_dir(), "ca.pem"),
                        help="the certificate authority to trust (default: %(default)s)")
    parser.add_argument("--storage-id", metavar="ID",
                        help="use a link of this storage (default: any)")
    parser.add_argument("--json", action="store_true",
                        help="print replies as they arrived instead of tables")
    parser.add_argument("--timeout", metavar="SECONDS", type=seconds, default=60.0,
                        help="how long to wait for a link and for a reply (default: %(default)s)")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for name, each in COMMANDS.items():
        each.arguments(commands.add_parser(name, help=each.help, description=each.help))
    return parser.parse_args(argv)


def run(options, out=None, err=None):
    out = out or sys.stdout
    err = err or sys.stderr
    chosen = COMMANDS[options.command]
    try:
        chosen.prepare(options)
        session = RelaySession.open(options.host, options.port, options.ca, options.storage_id,
                                    options.timeout)
    except (Usage, RelayError) as problem:
        print(f"{PROGRAM}: {problem}", file=err)
        return TROUBLE
    try:
        try:
            code = chosen.run(session, options, out)
        except (Usage, Failed) as problem:
            print(f"{PROGRAM}: {problem}", file=err)
            code = TROUBLE if isinstance(problem, Usage) else NOT_OK
        session.release()
    except RelayError as problem:
        session.close()
        print(f"{PROGRAM}: {problem}", file=err)
        return TROUBLE
    return code


def main(argv=None):
    return run(parse_options(argv))


if __name__ == "__main__":
    sys.exit(main())
