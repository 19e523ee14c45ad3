"""Internal failures, the failure report, running out of memory, and injected
allocation failures: the caller gets an exception and the process goes on."""

import os
import re

import pytest

import tevra
from support import UNAVAILABLE, needing, skip_if_unavailable, tevra_stderr

NATIVE_FAILURE = ("tevra: native code failed",)


@pytest.mark.parametrize(
    "x, level",
    [
        ([], 0),  # empty series, at any level
        ("", 2),
        ([5.0], 2),  # more letters than points
        ([1.0, 2.0], 3),
        ([1.0], 62),  # table too large
        ([1.0], 4294967295),
        ([0.0] * 8, 61),
    ],
)
def test_internal_failure_is_a_system_error_and_the_next_call_works(x, level):
    with pytest.raises(SystemError) as caught:
        tevra.compute(x, level)
    assert type(caught.value) is SystemError and caught.value.args == NATIVE_FAILURE
    assert caught.value.__context__ is None
    assert tevra.compute([0.0, 1.0, 3.0], 2) == [3.0, 5.0, 2.0]


REPORT = re.compile(r"tevra: internal failure: (?P<message>.*) at (?P<file>\S+):\d+:\d+$")

TWO_FAILURES = """
    import io, sys, tevra
    sys.stderr = io.StringIO()  # the report goes to the descriptor, not here
    for x, level in (([], 1), ([1.0, 2.0], 3)):
        try:
            tevra.compute(x, level)
        except SystemError as error:
            print(error)
    print(tevra.compute([0.0, 1.0, 3.0], 2))
"""


def test_failure_report_on_standard_error(run_python):
    child = run_python(TWO_FAILURES)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == ["tevra: native code failed"] * 2 + ["[3.0, 5.0, 2.0]"]
    lines = tevra_stderr(child).splitlines()
    assert len(lines) == 3, child.stderr
    first, hint, second = (REPORT.match(lines[0]), lines[1], REPORT.match(lines[2]))
    assert first and first["message"] == "range start index 1 out of range for slice of length 0"
    # Relative to the repository, not to wherever the wheel was built.
    assert re.fullmatch(r"src/(\w+/)+\w+\.(cpp|h)", first["file"]), first["file"]
    assert "TEVRA_BACKTRACE" in hint and not REPORT.match(hint)  # only after the first report
    assert second and second["message"] == "range start index 2 out of range for slice of length 1"


def test_stack_trace_setting(run_python):
    child = run_python(TWO_FAILURES, env={"TEVRA_BACKTRACE": "1"})
    assert child.returncode == 0, child.stderr
    lines = tevra_stderr(child).splitlines()
    reports = [i for i, line in enumerate(lines) if REPORT.match(line)]
    assert len(reports) == 2 and reports[0] == 0
    assert not any("TEVRA_BACKTRACE" in line for line in lines)  # no hint: it is set
    # Each report is followed by frames, and those name this library.
    trace = lines[reports[0] + 1:reports[1]]
    assert any("tevra" in frame and "(" in frame for frame in trace), child.stderr
    assert len(lines) > reports[1] + 1


def test_memory_error_when_native_buffers_cannot_be_had(run_python):
    child = run_python("""
        import resource, tevra
        with open("/proc/self/statm") as statm:
            mapped = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (mapped + (256 << 20), resource.RLIM_INFINITY))
        # A result of 2**30 values, then a series that outgrows the limit.
        for x, level in (([0.0] * 30, 30), (range(10**10), 1)):
            try:
                tevra.compute(x, level)
            except MemoryError as error:
                print(type(error).__name__, error.args)
        print(tevra.compute([0.0, 1.0, 3.0], 2))
    """)
    assert child.returncode == 0, child.stderr
    assert child.stdout.splitlines() == ["MemoryError ()", "MemoryError ()", "[3.0, 5.0, 2.0]"]


# Every allocation of the step that runs the module's initialiser fails in
# turn. The import machinery's Python part is left out: some interpreters
# (3.13.0) crash on their own when its allocations fail, whatever the module.
IMPORT_FAULTS = """
    import gc, importlib.util, sys, types, _imp
    spec = importlib.util.find_spec("tevra")
    outcomes, clean_run, nth = [], 0, 0
    while clean_run < 50:
        _testcapi.set_nomemory(nth, nth + 1)
        try:
            module = _imp.create_dynamic(spec)
        except MemoryError:
            module = None
        finally:
            _testcapi.remove_mem_hooks()
        if module is not None:
            assert module.compute([0.0, 1.0, 3.0], 2) == [3.0, 5.0, 2.0]
        outcomes.append(module is not None)
        clean_run = clean_run + 1 if module is not None else 0
        nth += 1
        del module
    gc.collect()
    # Half-built modules were destroyed: only the one in sys.modules is left.
    modules = [o for o in gc.get_objects()
               if isinstance(o, types.ModuleType) and o.__name__ == "tevra"]
    functions = [o for o in gc.get_objects()
                 if type(o) is types.BuiltinFunctionType and o.__name__ == "compute_py"]
    print(outcomes.count(False), len(modules), len(functions))
"""


def test_import_survives_every_failed_allocation(run_python):
    child = run_python(needing("_testcapi", IMPORT_FAULTS))
    skip_if_unavailable(child)
    assert child.returncode == 0, child.stderr
    failed, modules, functions = map(int, child.stdout.split())
    assert failed > 5 and modules <= 1 and functions == modules


# The hook that prints the exception first walks every object the collector
# tracks, as crash reporters and debuggers do; a list with empty slots among
# them would crash it.
CALL_FAULTS = """
    import gc, sys, tevra

    def walking_hook(*exception):
        [list(o) for o in gc.get_objects() if type(o) is list]
        sys.__excepthook__(*exception)

    sys.excepthook = walking_hook
    x = [float(i * i) for i in range(9)]
    expected = tevra.compute(x, 8)  # 255 floats: more than the float free list
    outcomes, clean_run, nth = set(), 0, 0
    while clean_run < 50:
        _testcapi.set_nomemory(nth, nth + 1)
        try:
            outcome = tevra.compute(x, level=8) == expected
        except Exception as error:
            outcome = type(error).__name__
        finally:
            _testcapi.remove_mem_hooks()
        assert outcome is not False
        assert tevra.compute(x, 8) == expected
        outcomes.add(outcome)
        clean_run = clean_run + 1 if outcome is True else 0
        nth += 1
    print(sorted(map(str, outcomes)))
"""


def test_compute_survives_every_failed_allocation(run_python):
    child = run_python(needing("_testcapi", CALL_FAULTS))
    skip_if_unavailable(child)
    assert child.returncode == 0, child.stderr
    assert "SystemError" in child.stdout and "True" in child.stdout
    # Where an object the call needed was not made, the interpreter's error
    # was printed, then reported as a failure of the native code.
    assert "MemoryError" in child.stderr
    assert "tevra: internal failure: Python API called failed at " in child.stderr


# The same float, 2**24 times, through the iteration protocol: the series
# outgrows the address-space limit on the way, so each call ends in
# MemoryError while an item is held.
ITERATION_UNDER_LIMIT = f"""
    import collections, ctypes, sys, tevra
    if hasattr(ctypes.CDLL(None), "__asan_init"):
        print("AddressSanitizer aborts where operator new would throw")
        raise SystemExit({UNAVAILABLE})
    point = float("1.5")
    x = collections.deque([point]) * 2**24
    with open("/proc/self/statm") as statm:
        mapped = int(statm.read().split()[0]) * resource.getpagesize()
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (64 << 20), resource.RLIM_INFINITY))
    before, errors = sys.getrefcount(point), 0
    for _ in range(3):
        try:
            tevra.compute(x, 1)
        except MemoryError:
            errors += 1
    print(errors, sys.getrefcount(point) - before)
"""


def test_memory_error_while_iterating_releases_the_item(run_python):
    child = run_python(needing("resource", ITERATION_UNDER_LIMIT))
    skip_if_unavailable(child)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == ["3", "0"]


@pytest.mark.parametrize("length", [2**60, 2**62])
def test_buffer_too_long_for_a_series_is_a_memory_error(length):
    np = pytest.importorskip("numpy")
    view = np.broadcast_to(np.uint8(0), (length,))  # every item at one address
    for x in (view, memoryview(view)):
        with pytest.raises(MemoryError):
            tevra.compute(x, 1)


# Daemon threads inside compute while the interpreter exits: CPython ends
# each with pthread_exit in the middle of the call (an item's __float__, a
# pandas Series' iteration), and the process must still exit cleanly.
DAEMONS_AT_EXIT = """
import threading, time
import tevra

class Number:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value

x = [Number(float(i)) for i in range(200)]

def loop():
    while True:
        tevra.compute(x, 4)

for _ in range(4):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.2)
"""


@pytest.mark.skipif(os.environ.get("TEVRA_CLANG_BUILD") == "1",
                    reason="Debian's libc++abi unwinds with LLVM's libunwind, which crashes "
                           "continuing glibc's pthread_exit (libgcc_s's unwinding)")
def test_daemon_threads_in_compute_at_exit(run_python):
    for _ in range(6):
        child = run_python(DAEMONS_AT_EXIT)
        assert (child.returncode, tevra_stderr(child)) == (0, ""), child.stderr
