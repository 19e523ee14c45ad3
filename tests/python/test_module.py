"""The module object, its attributes, re-import and the library's exports."""

import importlib
import shutil
import subprocess
import sys
import types

import pytest

import tevra
from support import FREE_THREADED, needing, skip_if_unavailable

# What the import machinery gives every extension module.
MACHINERY = {"__name__", "__package__", "__loader__", "__spec__", "__file__"}


def test_module_attributes():
    assert set(vars(tevra)) == MACHINERY | {"__doc__", "compute"}
    assert type(tevra.__doc__) is str and tevra.__doc__ and "\n" not in tevra.__doc__
    assert "ISS" in tevra.__doc__


def test_compute_function_object():
    compute = tevra.compute
    assert type(compute) is types.BuiltinFunctionType
    assert compute.__name__ == "compute_py"
    assert compute.__doc__ is None
    assert compute.__self__ is None
    assert compute.__module__ is None


def test_reimport_builds_a_new_module(monkeypatch):
    old_module, old_compute = tevra, tevra.compute
    monkeypatch.delitem(sys.modules, "tevra")
    new_module = importlib.import_module("tevra")
    assert new_module is not old_module
    assert new_module.compute is not old_compute
    assert set(vars(new_module)) == set(vars(old_module))
    assert old_compute([0.0, 1.0, 3.0], 2) == new_module.compute([0.0, 1.0, 3.0], 2) == [3.0, 5.0, 2.0]


# Sub-interpreters that share the main interpreter's lock, as mod_wsgi
# starts them. The first one imports tevra before the main interpreter has,
# the second after; each calls it on paths that release what the call held.
SUBINTERPRETERS = """
    CODE = '\\n'.join([
        "import sys, tevra",
        "print(tevra.compute([0.0, 1.0, 3.0], 2))",
        "for x, level in ((5, 1), ([], 1), ([1.0, 2.0], 2**32)):",
        "    try:",
        "        tevra.compute(x, level)",
        "    except Exception as error:",
        "        print(type(error).__name__)",
        "sys.stdout.flush()",
    ])
    print(_testcapi.run_in_subinterp(CODE), flush=True)
    import tevra
    print(_testcapi.run_in_subinterp(CODE), flush=True)
    print(tevra.compute([0.0, 1.0, 3.0], 2), flush=True)
"""


@pytest.mark.skipif(FREE_THREADED, reason="free-threaded builds refuse single-phase modules such as "
                                         "tevra in any sub-interpreter")
def test_import_and_call_in_subinterpreters(run_python):
    # A hang fails the test when the timeout expires.
    child = run_python(needing("_testcapi", SUBINTERPRETERS), timeout=120)
    skip_if_unavailable(child)
    assert child.returncode == 0, child.stderr
    run = ["[3.0, 5.0, 2.0]", "TypeError", "SystemError", "OverflowError", "0"]
    assert child.stdout.splitlines() == run + run + ["[3.0, 5.0, 2.0]"]


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_library_exports_only_the_initialiser():
    listing = subprocess.run(
        ["nm", "-D", "--defined-only", tevra.__file__], capture_output=True, text=True, check=True)
    assert [line.split()[-1] for line in listing.stdout.splitlines()] == ["PyInit_tevra"]
