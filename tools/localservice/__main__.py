"""python3 -m localservice [options]; see --help."""

import sys

from .options import parse_options
from .service import run

if __name__ == "__main__":
    sys.exit(run(parse_options()))
