import pathlib
import sys

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

# The examples import as modules of their own name. Worker processes started
# by spawn inherit this path, so they can import them too.
sys.path.insert(0, str(EXAMPLES))
