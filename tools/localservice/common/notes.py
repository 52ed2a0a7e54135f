"""One-line messages on the console, flushed at once so a harness reading
our output through a pipe sees each line as soon as it is written.

A harness may stop reading (close its end of the pipe) once it has seen the
ready line; the service then carries on silently instead of failing."""

import os
import sys

from .. import PROGRAM


def say(text):
    _write(sys.stdout, text)


def warn(text):
    _write(sys.stderr, text)


def _write(stream, text):
    try:
        print(f"{PROGRAM}: {text}", file=stream, flush=True)
    except BrokenPipeError:
        # Whatever is still buffered goes nowhere, now and at exit.
        silent = os.open(os.devnull, os.O_WRONLY)
        os.dup2(silent, stream.fileno())
        os.close(silent)
