"""Small objects and helpers shared by the Python tests."""

import textwrap

import pytest


class AsFloat:
    """Converts to `value` through __float__ (which may return any type)."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

    def __repr__(self):
        return f"AsFloat({self.value!r})"


# Exit status of a child interpreter that lacks something its test needs,
# after printing the reason.
UNAVAILABLE = 77


def needing(module, code):
    """`code` for a child interpreter, preceded by an import of `module`
    that ends the child with UNAVAILABLE when the module is missing."""
    return (f"try:\n    import {module}\n"
            f"except ImportError:\n    print('{module} is not available')\n"
            f"    raise SystemExit({UNAVAILABLE})\n") + textwrap.dedent(code)


def skip_if_unavailable(child):
    """Skips the test when `child` ended with UNAVAILABLE, giving its reason."""
    if child.returncode == UNAVAILABLE:
        pytest.skip(child.stdout.strip().splitlines()[-1])
