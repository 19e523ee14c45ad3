"""Small objects and helpers shared by the Python tests."""

import ctypes
import os
import re
import sysconfig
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


# Where a type object keeps tp_name: after the head of a variable-size object,
# which is object's own head (larger on free-threaded builds) and ob_size.
TP_NAME_OFFSET = object.__basicsize__ + ctypes.sizeof(ctypes.c_ssize_t)

# Built with --disable-gil: `import tevra` then turns the GIL back on, with a
# RuntimeWarning, unless PYTHON_GIL chooses the lock's state.
FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

# The warning as a child interpreter prints it: its location, then the line
# of the import when the source is known.
_GIL_WARNING = re.compile(
    r"[^\n]*: RuntimeWarning: The global interpreter lock \(GIL\) has been enabled to load "
    r"module 'tevra', which has not declared that it can run safely without the GIL\.[^\n]*\n"
    r"(?:  [^\n]*\n)?")


def tevra_stderr(child):
    """The standard error of `child`, a fresh interpreter that imported
    tevra, less the GIL warning of that import, which must be there exactly
    when the interpreter is free-threaded and PYTHON_GIL is not set."""
    expected = 1 if FREE_THREADED and not os.environ.get("PYTHON_GIL") else 0
    rest, count = _GIL_WARNING.subn("", child.stderr)
    assert count == expected, child.stderr
    return rest
