import os
import pathlib
import sys

# The tests run against the installed package, but `python -m pytest` puts
# the working directory first on the path, where the checkout's
# tevra_features (without its engine, which only the install builds)
# would shadow it.
if sys.path and os.path.abspath(sys.path[0] or os.curdir) == os.getcwd():
    del sys.path[0]

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

# The examples import as modules of their own name. Worker processes started
# by spawn inherit this path, so they can import them too.
sys.path.insert(0, str(EXAMPLES))
