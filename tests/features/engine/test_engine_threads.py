"""The engine's threads: the pool that stays between calls, many Python
threads calling at once, fork() in the middle of a batch, the interpreter's
exit with calls in flight, and more threads asked for than the system gives."""

import os
import sys
import threading

import numpy as np
import pytest

import tevra
from tevra_features import signatures

linux_only = pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc, forks")


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def test_many_python_threads_call_the_engine_at_once():
    rng = np.random.default_rng(7)
    cases = []
    for index in range(24):
        rows, points = int(rng.integers(1, 60)), int(rng.integers(6, 120))
        if index % 3 == 2:  # two channels: the word engine
            X = rng.standard_normal((rows, 2, points)).cumsum(axis=2)
            expected = signatures(X, 3, n_jobs=1)
            cases.append((X, 3, expected))
        else:
            X = rng.standard_normal((rows, points)).cumsum(axis=1)
            level = 1 + index % 6
            expected = np.array([tevra.compute(row.tolist(), level) for row in X])
            cases.append((X, level, expected))
    wrong = []
    start = threading.Barrier(16)

    def caller(number):
        start.wait()
        for call in range(30):
            X, level, expected = cases[(number * 5 + call) % len(cases)]
            got = signatures(X, level, n_jobs=1 + (number + call) % 6)
            if not np.array_equal(bits(got), bits(expected)):
                wrong.append((number, call))

    callers = [threading.Thread(target=caller, args=(number,)) for number in range(16)]
    for thread in callers:
        thread.start()
    for thread in callers:
        thread.join()
    assert wrong == []


@linux_only
def test_the_threads_stay_between_calls_and_match_the_work(run_python, tmp_path):
    code = """
    import os
    import numpy as np
    from tevra_features import signatures
    def threads():
        return len(os.listdir("/proc/self/task"))
    # Series of different lengths, taken one at a time whatever the
    # processor's vector lanes.
    walk = np.random.default_rng(0).standard_normal(200).cumsum()
    X = [walk[:40 + i] for i in range(100)]
    base = threads()
    signatures(X[:3], 4, n_jobs=16)  # 3 series: the caller and 2 more
    few = threads() - base
    signatures(X, 4, n_jobs=4)
    four = threads() - base
    for _ in range(5):
        signatures(X, 4, n_jobs=4)
        signatures(X[:2], 4, n_jobs=4)
    print(few, four, threads() - base)
    """
    child = run_python(code, cwd=tmp_path)  # the installed package, not the checkout's
    assert (child.returncode, child.stderr) == (0, "")
    assert child.stdout.split() == ["2", "3", "3"]


# The parent holds the interpreter lock while it forks (a long switch
# interval keeps it), so the batch thread's check for signals is waiting
# for the lock then; the child must neither hang in the engine nor at its
# exit, and must compute with threads of its own.
FORK = """
import os, sys, threading, time, warnings
import numpy as np
import tevra
from tevra_features import signatures
warnings.simplefilter("ignore", DeprecationWarning)  # fork() with threads running
long = np.broadcast_to(np.random.default_rng(1).standard_normal(4000).cumsum(), (3000, 4000))
small = np.random.default_rng(2).standard_normal((64, 50)).cumsum(axis=1)
expected = np.array([tevra.compute(row.tolist(), 5) for row in small]).view(np.uint64)
stop = threading.Event()

def batches():
    while not stop.is_set():
        signatures(long, 6, n_jobs=4)

batch = threading.Thread(target=batches, daemon=True)
batch.start()
time.sleep(0.3)
sys.setswitchinterval(100)
end = time.perf_counter() + 0.2
while time.perf_counter() < end:
    pass
pid = os.fork()
if pid == 0:
    same = all(np.array_equal(signatures(small, 5, n_jobs=k).view(np.uint64), expected)
               for k in (4, 1, 3, 4))
    print("child", same, threading.active_count(), flush=True)
    sys.exit(0 if same else 3)  # the interpreter's whole exit, in the child
sys.setswitchinterval(0.005)
_, status = os.waitpid(pid, 0)
print("parent", batch.is_alive(), os.waitstatus_to_exitcode(status))
stop.set()
"""


@linux_only
def test_fork_in_the_middle_of_a_batch_then_the_engine_in_the_child(run_python, tmp_path):
    child = run_python(FORK, cwd=tmp_path, timeout=120)
    assert child.stdout.splitlines() == ["child True 1", "parent True 0"], child
    assert child.returncode == 0, child.stderr


EXIT_IN_FLIGHT = """
import atexit, threading, time
import numpy as np
finished = []

def join_the_batch():
    batch.join()
    print("joined", finished, flush=True)

if {before}:
    atexit.register(join_the_batch)  # before the import, so it runs after the engine's
from tevra_features import signatures
if not {before}:
    atexit.register(join_the_batch)
X = np.random.default_rng(0).standard_normal((3000, 1000)).cumsum(axis=1)

def long_batch():
    signatures(X, 8, n_jobs=4)
    finished.append(True)

def endless():
    while True:
        signatures(X[:64, :300], 5, n_jobs=4)

batch = threading.Thread(target=long_batch, daemon=True)
batch.start()
for _ in range(2):
    threading.Thread(target=endless, daemon=True).start()
time.sleep(0.1)
"""


@pytest.mark.parametrize("before", [True, False], ids=["handler before import", "after import"])
def test_exit_waits_for_a_batch_that_an_atexit_handler_joins(run_python, tmp_path, before):
    # Other daemon threads are still in the engine when the interpreter
    # ends: they must neither abort the process nor keep it alive.
    child = run_python(EXIT_IN_FLIGHT.format(before=before), cwd=tmp_path, timeout=120)
    assert (child.returncode, child.stdout, child.stderr) == (0, "joined [True]\n", "")


@linux_only
def test_more_threads_than_the_address_space_allows(run_python, tmp_path):
    # 1000 threads need more address space for their stacks than 3 GiB: the
    # call runs on the threads that could start, and once they idle, those
    # beyond one per processor end.
    code = """
    import ctypes, os, resource, time
    import numpy as np
    import tevra
    from tevra_features import signatures
    if hasattr(ctypes.CDLL(None), "__asan_init"):
        print("ok")  # AddressSanitizer maps more than the limit by itself
        raise SystemExit
    def threads():
        return len(os.listdir("/proc/self/task"))
    X = np.random.default_rng(3).standard_normal((1000, 40)).cumsum(axis=1)
    expected = np.array([tevra.compute(row.tolist(), 4) for row in X]).view(np.uint64)
    base = threads()
    resource.setrlimit(resource.RLIMIT_AS, (3 << 30, resource.RLIM_INFINITY))
    assert np.array_equal(signatures(X, 4, n_jobs=1000).view(np.uint64), expected)
    deadline = time.monotonic() + 60
    while threads() > base + os.cpu_count():
        assert time.monotonic() < deadline, "the spare threads stayed"
        time.sleep(0.1)
    print("ok")
    """
    child = run_python(code, cwd=tmp_path)
    assert (child.returncode, child.stdout, child.stderr) == (0, "ok\n", "")


@linux_only
def test_idle_threads_kept_are_one_per_processor_of_the_affinity_mask(run_python, tmp_path):
    # n_jobs=-1 counts the processors of the mask; so do the threads that a
    # call of many leaves behind once they idle, not the machine's.
    if len(os.sched_getaffinity(0)) < 3:
        pytest.skip("needs 3 processors to restrict the process to 2")
    code = """
    import os, time
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
    import numpy as np
    from tevra_features import signatures
    def threads():
        return len(os.listdir("/proc/self/task"))
    X = np.random.default_rng(3).standard_normal((400, 40)).cumsum(axis=1)
    base = threads()
    signatures(X, 4, n_jobs=200)
    deadline = time.monotonic() + 60
    while threads() > base + 2:
        assert time.monotonic() < deadline, f"{threads() - base} threads stayed"
        time.sleep(0.1)
    print(threads() - base)
    """
    child = run_python(code, cwd=tmp_path)
    assert (child.returncode, child.stdout, child.stderr) == (0, "2\n", "")
