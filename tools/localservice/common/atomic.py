"""Replacing a file in one step, so that a reader (another thread, another
process or a test) sees either the old content or the new, never a mix."""

import os
import tempfile


def write_atomically(path, data, mode=0o600):
    """Writes `data` (str or bytes) next to `path`, then renames it over."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    directory = os.path.dirname(os.path.abspath(path))
    descriptor, temporary = tempfile.mkstemp(dir=directory, prefix=".tmp-")
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
