import os
import pathlib
import sys

# The tests run against the installed package, but `python -m pytest` puts
# the working directory on the path, where the checkout's tevra_features
# (without its engine, which only the install builds) would shadow it.
_CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:] = [entry for entry in sys.path if os.path.abspath(entry or os.curdir) != _CHECKOUT]

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"

# The examples import as modules of their own name. Worker processes started
# by spawn inherit this path, so they can import them too.
sys.path.insert(0, str(EXAMPLES))
