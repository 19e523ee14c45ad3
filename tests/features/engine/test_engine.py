"""The native engine behind signatures and SignatureStream: bit for bit
against tevra.compute and the literal recurrence, over input kinds, layouts,
threads, cumulative values and streams; the lock, Ctrl-C and the errors."""

import copy
import ctypes
import ctypes.util
import math
import pickle
import platform
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pandas as pd
import pytest

import tevra
from tevra_features import SignatureStream, _engine, signatures, words

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
_libm.pow.restype = ctypes.c_double


def literal_columns(x, level):
    """The recurrence written out: columns[t][code - 1] is the sum of the
    word over the first t increments, with the C library's pow."""
    z = [b - a for a, b in zip(x, x[1:])]
    listed = words(level)
    index = {word: i for i, word in enumerate(listed)}
    columns = [[0.0] * len(listed)]
    for t in range(1, len(x)):
        previous, column = columns[-1], list(columns[-1])
        for i, word in enumerate(listed):
            if len(word) > t:
                continue
            power = _libm.pow(z[t - 1], float(word[-1]))
            if len(word) == 1:
                column[i] = power + previous[i]
            else:
                column[i] = power * previous[index[word[:-1]]] + previous[i]
        columns.append(column)
    return np.array(columns, dtype=np.float64)


def same_bits(actual, expected):
    """Equal bit patterns, any NaN matching any NaN (which payload a sum of
    two NaNs keeps is the compiler's choice of operand order)."""
    actual, expected = np.asarray(actual, dtype=np.float64), np.asarray(expected, dtype=np.float64)
    both_nan = np.isnan(actual) & np.isnan(expected)
    return actual.shape == expected.shape and bool(
        np.all((actual.view(np.uint64) == expected.view(np.uint64)) | both_nan))


def row_loop(rows, level):
    return np.array([tevra.compute(row, level) for row in rows], dtype=np.float64).reshape(
        len(rows), 2**level - 1)


def random_walks(rng, count, length, specials=True):
    X = rng.standard_normal((count, length)).cumsum(axis=1) * 10.0 ** rng.integers(-2, 3)
    if specials and count > 3:
        X[1, 2], X[2, -1], X[3, 0] = np.nan, np.inf, -np.inf
        X[0, 1:4] = X[0, 0]  # repeated points: zero increments
    return X


def layouts(rng):
    """(name, X as given, the rows compute sees): dtypes, orders, strides."""
    X = random_walks(rng, 23, 19)
    ints = rng.integers(-50, 50, size=(17, 11))
    yield "float64 C", X, X
    yield "float64 F", np.asfortranarray(X), X
    yield "float64 strided, reversed", X[::-2, ::-1], X[::-2, ::-1]
    yield "float64 big-endian", X.astype(">f8"), X
    yield "float32", X.astype(np.float32), X.astype(np.float32)
    yield "float32 F", np.asfortranarray(X.astype(np.float32)), X.astype(np.float32)
    yield "int64", ints, ints
    yield "int8 columns 1::3", ints.astype(np.int8)[:, 1::3], ints.astype(np.int8)[:, 1::3]
    yield "uint64 beyond 2**53", (ints.astype(np.uint64) + 2**62 + 1), ints.astype(np.uint64) + 2**62 + 1
    yield "bool", ints > 0, ints > 0
    yield "DataFrame", pd.DataFrame(X), X
    yield "lists", [list(row[: 5 + i]) for i, row in enumerate(X)], [row[: 5 + i] for i, row in enumerate(X)]
    yield "mixed series", [X[0], X[1].astype(np.float32), tuple(ints[0]), pd.Series(X[2, :7])], \
        [X[0], X[1].astype(np.float32), tuple(ints[0]), X[2, :7]]


LAYOUTS = list(layouts(np.random.default_rng(11)))


@pytest.mark.parametrize("n_jobs", [None, 2, -1])
@pytest.mark.parametrize("name, X, rows", LAYOUTS, ids=[name for name, *_ in LAYOUTS])
def test_rows_are_compute_bit_for_bit(name, X, rows, n_jobs):
    shortest = min(len(row) for row in rows)
    for level in (level for level in (1, 3, 5, 9) if level <= shortest):
        result = signatures(X, level, n_jobs=n_jobs)
        assert result.dtype == np.float64 and result.flags.c_contiguous
        assert same_bits(result, row_loop(rows, level)), (name, level)


def test_random_shapes_and_threads():
    rng = np.random.default_rng(2026)
    for _ in range(25):
        level = int(rng.integers(1, 11))
        X = random_walks(rng, int(rng.integers(1, 40)), level + int(rng.integers(0, 60)))
        expected = row_loop(X, level)
        for n_jobs in (1, int(rng.integers(2, 9))):
            assert same_bits(signatures(X, level, n_jobs=n_jobs), expected)


@pytest.mark.parametrize("batching", ["series", "lanes"])
def test_both_batchings_give_the_rows_bits(batching):
    # Row counts around the lanes of every variant (4 and 8), every layout.
    rng = np.random.default_rng(len(batching))
    for count in (1, 3, 4, 5, 8, 9, 17):
        for level in (1, 2, 3, 6, 9):
            X = random_walks(rng, count, level + int(rng.integers(0, 300)))
            for view in (X, np.asfortranarray(X), X.astype(np.float32), X[::-1, ::2]):
                if view.shape[1] < level:
                    continue
                out = np.empty((count, 2**level - 1))
                _engine.signatures_of_array(view, level, 3, out, False,
                                            _engine.Batching.__members__[batching])
                assert same_bits(out, row_loop(view, level)), (count, level)


def test_out_is_written_and_returned():
    X = random_walks(np.random.default_rng(1), 6, 9)
    out = np.full((6, 15), 7.0)
    assert signatures(X, 4, out=out, n_jobs=3) is out
    assert same_bits(out, row_loop(X, 4))
    cumulative = np.empty((6, 9, 7))
    assert signatures(X, 3, out=cumulative, cumulative=True) is cumulative


@pytest.mark.parametrize("level", [1, 2, 4, 8])
def test_cumulative_is_the_literal_recurrence(level):
    rng = np.random.default_rng(level)
    X = random_walks(rng, 5, 12)
    X[4, 1] = np.inf  # infinite powers while some words are still unwritten
    result = signatures(X, level, cumulative=True, n_jobs=2)
    assert result.shape == (5, 12, 2**level - 1)
    for i, x in enumerate(X):
        assert same_bits(result[i], literal_columns(list(x), level)), i
        for t in range(level - 1, 12):
            assert same_bits(result[i, t], tevra.compute(x[: t + 1], level))


def test_cumulative_separate_series_give_a_list():
    series = [[0.0, 1.0, 3.0], [5.0, 4.0, 4.5, 6.0, 2.0]]
    result = signatures(series, 2, cumulative=True)
    assert [r.shape for r in result] == [(3, 3), (5, 3)]
    for r, x in zip(result, series):
        assert same_bits(r, literal_columns(x, 2))


def stream_pushes(rng, x):
    """x cut into pushes of every kind: numbers, lists, arrays, empty ones."""
    start = 0
    while start < len(x):
        size = int(rng.choice([0, 1, 1, 2, 5, 40]))
        part = x[start:start + size]
        kind = rng.integers(4)
        if size == 1 and kind == 0:
            yield float(part[0])
        elif kind == 1:
            yield list(part)
        elif kind == 2:
            yield part.astype(np.float64)[::-1][::-1]
        else:
            yield np.ascontiguousarray(part)
        start += size


def test_stream_splits_give_the_whole_series_bits():
    rng = np.random.default_rng(5)
    for _ in range(30):
        level = int(rng.integers(0, 9))
        x = random_walks(rng, 4, int(rng.integers(1, 120)))[int(rng.integers(4))]
        stream = SignatureStream(level)
        for part in stream_pushes(rng, x):
            stream.push(part)
        assert len(stream) == len(x) and stream.level == level
        expected = literal_columns(list(x), level)[-1] if level <= 6 else None
        if len(x) >= level:
            expected = tevra.compute(x, level)
        if expected is not None:
            assert same_bits(stream.signature(), expected)


def test_stream_before_level_points_and_empty():
    stream = SignatureStream(3)
    assert same_bits(stream.signature(), np.zeros(7))
    stream.push([0.0, 2.0])
    assert same_bits(stream.signature(), literal_columns([0.0, 2.0], 3)[-1])
    stream.push(np.array([], dtype=np.float64))
    assert len(stream) == 2


@pytest.mark.parametrize("clone", [lambda s: pickle.loads(pickle.dumps(s)), copy.copy, copy.deepcopy],
                         ids=["pickle", "copy", "deepcopy"])
def test_restored_streams_go_on_with_the_same_bits(clone):
    x = random_walks(np.random.default_rng(8), 4, 300)[0]
    stream = SignatureStream(7)
    stream.push(x[:100])
    twin = clone(stream)
    assert type(twin) is SignatureStream and len(twin) == 100
    stream.push(x[100:])
    twin.push(x[100:])
    assert same_bits(twin.signature(), stream.signature())
    assert same_bits(twin.signature(), tevra.compute(x, 7))


def test_the_lock_is_released_during_a_batch():
    X = random_walks(np.random.default_rng(0), 64, 3000, specials=False)
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = len(ticks)
        signatures(X, 12, n_jobs=2)
        during = len(ticks) - before
    finally:
        done.set()
        counter.join()
    assert during > 1000


@pytest.mark.parametrize("sigint_ignored", [False, True], ids=["SIGINT as inherited", "SIGINT ignored"])
def test_ctrl_c_interrupts_a_long_batch(run_python, tmp_path, sigint_ignored):
    # Minutes of work (one walk seen as 10**6 rows, without the memory),
    # interrupted after half a second. The child installs Python's own
    # SIGINT handler, which an interpreter started with SIGINT ignored (in
    # the background) does not have.
    script = textwrap.dedent("""
        import os, signal, threading, time
        import numpy as np
        from tevra_features import signatures
        signal.signal(signal.SIGINT, signal.default_int_handler)
        walk = np.random.default_rng(0).standard_normal(20000).cumsum()
        X = np.broadcast_to(walk, (10**6, walk.size))
        threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
        start = time.perf_counter()
        try:
            signatures(X, 6, n_jobs=2)
        except KeyboardInterrupt:
            print("interrupted after", time.perf_counter() - start)
    """)
    # The installed package, not the checkout's; the timeout stops a batch
    # that the signal did not reach long before it would end by itself.
    completed = run_python(script, cwd=tmp_path, timeout=120, sigint_ignored=sigint_ignored)
    assert completed.stdout.startswith("interrupted after"), completed
    assert float(completed.stdout.split()[-1]) < 5.0


BAD = [
    ("level above a row's points", lambda: signatures([[0.0, 1.0, 2.0], [1.0]], 2),
     ValueError, r"row 1 of X has 1 point\(s\), but level 2 needs at least 2"),
    ("empty row at level 0", lambda: signatures([[0.0], []], 0), ValueError, "row 1 of X has 0 point"),
    ("2-D array too short", lambda: signatures(np.zeros((3, 4)), 5), ValueError, "row 0 of X has 4 point"),
    ("negative level", lambda: signatures([[0.0, 1.0]], -1), ValueError, "non-negative"),
    ("1-D array", lambda: signatures(np.arange(5.0), 2), ValueError, r"for one series x, pass \[x\]"),
    ("4-D array", lambda: signatures(np.zeros((2, 2, 2, 2)), 1), ValueError, "got a 4-D array"),
    ("out shape", lambda: signatures(np.zeros((3, 4)), 2, out=np.empty((3, 4))), ValueError,
     r"out must have shape \(3, 3\)"),
    ("out dtype", lambda: signatures(np.zeros((3, 4)), 2, out=np.empty((3, 3), np.float32)),
     ValueError, "float64"),
    ("out layout", lambda: signatures(np.zeros((3, 4)), 2, out=np.empty((3, 6))[:, ::2]),
     ValueError, "C-contiguous"),
    ("out shares memory with X", lambda: (lambda buffer: signatures(
        buffer.reshape(2, 6), 2, out=buffer[:6].reshape(2, 3)))(np.zeros(12)), ValueError, "share memory"),
    ("str item", lambda: signatures([[0.0, "1", 2.0]], 1), TypeError, "row 0 of X: must be real number"),
    ("None item", lambda: signatures([[0.0, 1.0], [0.0, None]], 1), TypeError, "row 1 of X"),
    ("not a series", lambda: signatures(np.array([[1.0, 2.0], 5.0], dtype=object), 1), TypeError,
     "row 1 of X: Expected type that converts to PySequence"),
    ("string array", lambda: signatures(np.array([["a", "b"]]), 1), TypeError, "not real numbers"),
    ("n_jobs 0", lambda: signatures([[0.0, 1.0]], 1, n_jobs=0), ValueError, "n_jobs == 0"),
    ("n_jobs bool", lambda: signatures([[0.0, 1.0]], 1, n_jobs=True), TypeError, "bool"),
    ("result beyond memory", lambda: signatures(np.zeros((1000, 60)), 45), MemoryError, "allocate"),
    ("result beyond 2**62 bytes", lambda: signatures(np.zeros((2**20, 48)), 42), MemoryError, "would take"),
    ("a row beyond any array", lambda: signatures(np.zeros((8, 61)), 61), ValueError,
     r"2\*\*61 - 1 values per series"),
    ("a level beyond any array, no rows", lambda: signatures([], 10**9), ValueError, "per series"),
    ("cumulative beyond memory", lambda: signatures(np.zeros((1000, 3000)), 25, cumulative=True),
     MemoryError, "allocate"),
    ("stream level", lambda: SignatureStream(-2), ValueError, "non-negative"),
    ("stream push of a str", lambda: SignatureStream(2).push("12"), TypeError, "real number"),
    ("stream push of a 2-D array", lambda: SignatureStream(2).push(np.zeros((2, 2))), ValueError,
     "1-D array"),
]


@pytest.mark.parametrize("call, error, match", [case[1:] for case in BAD], ids=[case[0] for case in BAD])
def test_bad_input_is_refused_before_any_work(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_nan_and_infinity_propagate_as_in_compute():
    X = np.array([[0.0, np.nan, 1.0], [0.0, np.inf, 1.0], [0.0, -0.0, -0.0]])
    assert same_bits(signatures(X, 2, n_jobs=3), row_loop(X, 2))
    assert math.isnan(signatures(X, 2)[0, 0]) and signatures(X, 1)[2, 0] == 0.0


def test_daemon_threads_in_the_engine_at_exit(run_python, tmp_path):
    # The engine releases the interpreter lock while it computes; a daemon
    # thread that would take it back while the interpreter exits must not
    # abort the process.
    code = """
import threading, time
import numpy as np
from tevra_features import SignatureStream, signatures

X = np.random.default_rng(0).standard_normal((64, 300))

def batches():
    while True:
        signatures(X, 5, n_jobs=2)

def streams():
    stream = SignatureStream(12)
    while True:
        stream.push(X[0])

for target in (batches, batches, streams):
    threading.Thread(target=target, daemon=True).start()
time.sleep(0.3)
"""
    for _ in range(6):
        child = run_python(code, cwd=tmp_path)  # the installed package, not the checkout's
        assert (child.returncode, child.stderr) == (0, "")


def test_threads_compute_in_the_callers_floating_point_environment(run_python, tmp_path):
    # Every worker thread takes the calling thread's environment as it was
    # when the call began: its rounding mode, and its traps.
    if platform.libc_ver()[0] != "glibc" or platform.machine() not in ("x86_64", "aarch64"):
        pytest.skip("sets the environment through glibc")
    down = 0x400 if platform.machine() == "x86_64" else 0x800000
    code = f"""
import ctypes, math
import numpy as np
import tevra
from tevra_features import signatures
libm = ctypes.CDLL("libm.so.6")
X = np.random.default_rng(4).standard_normal((40, 60)).cumsum(axis=1)
X[3, :2] = 0.0
assert libm.fesetround({down}) == 0
expected = np.array([tevra.compute(row.tolist(), 6) for row in X])
for n_jobs in (1, 4):
    assert np.array_equal(signatures(X, 6, n_jobs=n_jobs).view(np.uint64), expected.view(np.uint64))
libm.fesetround(0)
libm.feenableexcept(1 | 16)  # invalid and underflow trap
rows = [[0.0, math.inf], [0.0, math.ldexp(1 + 2 ** -52, -500)]] * 8
assert np.array_equal(signatures(rows, 2, n_jobs=4), [tevra.compute(r, 2) for r in rows])
print("ok")
"""
    child = run_python(code, cwd=tmp_path)  # the installed package, not the checkout's
    assert (child.returncode, child.stdout) == (0, "ok\n"), child.stderr
