"""The engine at the edges of what it takes: direct calls with arguments the
Python layer never passes, buffers at odd addresses, exponents far beyond
any table, crafted pickles, and the errors each of these raises."""

import ctypes
import ctypes.util
import math
import os
import pickle
import sysconfig

import numpy as np
import pytest

import tevra
from tevra_features import SignatureStream, _engine, signatures

def same_bits(actual, expected):
    """Equal bit patterns, any NaN matching any NaN."""
    actual, expected = np.asarray(actual, dtype=np.float64), np.asarray(expected, dtype=np.float64)
    both_nan = np.isnan(actual) & np.isnan(expected)
    return actual.shape == expected.shape and bool(
        np.all((actual.view(np.uint64) == expected.view(np.uint64)) | both_nan))


LETTERS = np.array([[1], [2]], dtype=np.uint32)

# Every native entry point that spreads rows over threads, called with
# `threads` and otherwise valid arguments.
THREADED_CALLS = {
    "signatures_of_array": lambda threads: _engine.signatures_of_array(
        np.random.rand(4, 10), 2, threads, np.empty((4, 3)), False),
    "signatures_of_array, lanes": lambda threads: _engine.signatures_of_array(
        np.random.rand(4, 10), 2, threads, np.empty((4, 3)), False, 2),
    "signatures_of_series": lambda threads: _engine.signatures_of_series(
        [np.random.rand(10)] * 3, 2, threads, [np.empty((3, 3))], False),
    "word_signatures_of_array": lambda threads: _engine.word_signatures_of_array(
        np.random.rand(4, 1, 10), LETTERS, [[0, 1]], 0, threads, np.empty((4, 1)), False),
    "word_signatures_of_series": lambda threads: _engine.word_signatures_of_series(
        [np.random.rand(1, 10)] * 3, LETTERS, [[0, 1]], 1, threads, [np.empty((3, 1))], False),
}


@pytest.mark.parametrize("call", THREADED_CALLS.values(), ids=THREADED_CALLS.keys())
def test_zero_threads_is_refused_and_one_computes(call):
    with pytest.raises(ValueError, match="threads must be at least 1"):
        call(0)
    call(1)


class Crafted:
    """Pickles as the reduce value it is given: a stream as a forged file
    would hold it."""

    def __init__(self, reduced):
        self.reduced = reduced

    def __reduce__(self):
        return self.reduced


def crafted_stream(stream, **changes):
    """A pickle of `stream` with some of its reduce arguments replaced, by
    name: points, and for streams of words options (its fields by name)."""
    function, args = stream.__reduce__()
    if "options" in function.__code__.co_varnames[:1]:
        options, nodes, last, points = args
        options = options._replace(**changes.get("options", {}))
        args = (options, nodes, last, changes.get("points", points))
    else:
        level, points, last, values = args
        args = (level, changes.get("points", points), last, values)
    return pickle.dumps(Crafted((function, args)))


STREAMS = {
    "level": lambda: SignatureStream(2),
    "words": lambda: SignatureStream(words=["[1][2]"], channels=2),
}


@pytest.mark.parametrize("make", STREAMS.values(), ids=STREAMS.keys())
def test_a_crafted_point_count_beyond_len_is_refused(make):
    stream = make()
    stream.push(np.ones((3, 2)) if stream.level is None else [0.0, 1.0, 3.0])
    for points in (2**64 - 1, 2**63):
        with pytest.raises(ValueError, match="at most 2\\*\\*63 - 1 points"):
            pickle.loads(crafted_stream(stream, points=points))
    restored = pickle.loads(crafted_stream(stream, points=2**63 - 1))
    assert len(restored) == 2**63 - 1 and "with 9223372036854775807 point(s)" in repr(restored)


UNCLEAR = [
    ("stream of level 59", lambda: SignatureStream(59), MemoryError, "would take"),
    ("stream of level 60", lambda: SignatureStream(60), MemoryError, "would take"),
    ("stream of level 61", lambda: SignatureStream(61), MemoryError, "would take"),
    ("stream of level 62", lambda: SignatureStream(62), MemoryError, "would take"),
    ("engine stream of level 60", lambda: _engine.Stream(60), MemoryError, None),
    ("engine stream of level 61", lambda: _engine.Stream(61), MemoryError, None),
    ("push of an int beyond any double", lambda: SignatureStream(1).push(10**400), OverflowError,
     "too large to convert to float"),
    ("push of a list of one", lambda: SignatureStream(1).push([10**400]), OverflowError,
     "too large to convert to float"),
    ("an exponent of 2**32", lambda: signatures([[0.0, 1.0]], words=[((2**32,),)]), ValueError,
     r"integers of size below 2\*\*32"),
    ("an exponent of 2**32 in a stream",
     lambda: SignatureStream(words=[((1, 2**40),)], channels=2), ValueError, r"integers of size below 2\*\*32"),
]


@pytest.mark.parametrize("call, error, match", [case[1:] for case in UNCLEAR],
                         ids=[case[0] for case in UNCLEAR])
def test_errors_say_what_is_wrong(call, error, match):
    with pytest.raises(error, match=match):
        call()


_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
_libm.pow.restype = ctypes.c_double

# Exponents on both sides of the largest the powers table holds (64), and
# far beyond, up to the largest a letter may have.
HUGE_WORDS = [((1, 0),), ((64, 1),), ((65, 0), (0, 3)), ((4_000_000, 0),), ((0, 2**32 - 1), (66, 1)),
              ((2**32 - 1, 2**32 - 2),)]


def literal_word(word, x, semiring):
    """A word's value over x (channels by points) as defined, with libm's pow."""
    z = np.diff(x, axis=1)
    start = {"real": 0.0, "maxplus": -math.inf, "minplus": math.inf}[semiring]
    above = None
    for k, letter in enumerate(word, start=1):
        entry = [start] * x.shape[1]
        for t in range(k, x.shape[1]):
            factors = [_libm.pow(z[c, t - 1], float(e)) if semiring == "real" else e * z[c, t - 1]
                       for c, e in enumerate(letter) if e > 0]
            v = factors[0]
            for factor in factors[1:]:
                v = v * factor if semiring == "real" else v + factor
            if semiring == "real":
                entry[t] = v + entry[t - 1] if k == 1 else v * above[t - 1] + entry[t - 1]
            else:
                term = v if k == 1 else v + above[t - 1]
                better = term > entry[t - 1] if semiring == "maxplus" else term < entry[t - 1]
                entry[t] = term if better or math.isnan(term) else entry[t - 1]
        above = entry
    return above[-1]


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus"])
def test_huge_exponents_take_no_memory_of_their_size(semiring):
    # Increments near 1 keep pow(z, 2**32 - 1) finite and distinct.
    rng = np.random.default_rng(3)
    X = rng.choice([-1.0, 1.0], (8, 2, 10)) * (1.0 + rng.standard_normal((8, 2, 10)) * 1e-10)
    X = X.cumsum(axis=2)
    result = signatures(X, words=HUGE_WORDS, semiring=semiring, n_jobs=4)
    expected = [[literal_word(word, x, semiring) for word in HUGE_WORDS] for x in X]
    assert same_bits(result, expected)


def test_a_stream_pickled_with_a_huge_exponent_pushes():
    stream = SignatureStream(words=[((1,),)], channels=1)
    stream.push([0.0, 1.0])
    forged = pickle.loads(crafted_stream(stream, options={"words": [((2**32 - 1,),)]}))
    forged.push([1.0 + 1e-10, 2.0])
    x = np.array([[[0.0, 1.0, 1.0 + 1e-10, 2.0]]])
    assert same_bits(forged.signature(), signatures(x, words=[((2**32 - 1,),)])[0])


def misaligned(values):
    """A copy of `values` whose data starts one byte past an aligned address,
    as np.frombuffer makes it from a buffer at an odd offset."""
    values = np.asarray(values)
    buffer = bytearray(values.nbytes + 1)
    array = np.frombuffer(buffer, values.dtype, count=values.size, offset=1).reshape(values.shape)
    array[...] = values
    assert not array.flags.aligned
    return array


# Each case: a call given arrays made by `make` (np.array or misaligned);
# both must give the same bits.
MISALIGNED_INPUTS = {
    "2-D float64": lambda make: signatures(make(np.random.default_rng(0).random((2, 10))), 3),
    "2-D int32": lambda make: signatures(make(np.arange(20, dtype=np.int32).reshape(2, 10) ** 2), 3),
    "2-D float32, cumulative": lambda make: signatures(
        make(np.random.default_rng(1).random((3, 9), dtype=np.float32)), 2, cumulative=True),
    "3-D words": lambda make: signatures(make(np.random.default_rng(2).random((2, 2, 10))), 2,
                                         semiring="maxplus"),
    "separate series": lambda make: signatures(
        [make(np.random.default_rng(3).random(7)), make(np.arange(5.0))], 2, n_jobs=2),
    "separate series of channels": lambda make: signatures(
        [make(np.random.default_rng(4).random((2, 7)))], 2),
    "engine, one series": lambda make: (lambda out: (_engine.signatures_of_series(
        [make(np.random.default_rng(5).random(9))], 3, 1, [out], False), out)[1])(np.empty((1, 7))),
    "tevra.compute": lambda make: np.array(tevra.compute(make(np.random.default_rng(6).random(9)), 3)),
}


@pytest.mark.parametrize("call", MISALIGNED_INPUTS.values(), ids=MISALIGNED_INPUTS.keys())
def test_misaligned_inputs_are_read_through_copies(call):
    # Reading them in place is undefined behaviour, which the sanitizer
    # build reports; the bits are those of the aligned arrays.
    assert same_bits(call(misaligned), call(np.array))


def pushed(make, stream, parts):
    for part in parts:
        stream.push(make(part))
    return stream.signature()


@pytest.mark.parametrize("options", [{"level": 4}, {"words": ["[1][2]", "[12]"], "channels": 2},
                                     {"level": 2, "semiring": "minplus"}],
                         ids=["level", "words", "minplus"])
def test_misaligned_stream_pushes_and_restores(options):
    rng = np.random.default_rng(7)
    shape = (30, options["channels"]) if "channels" in options else (30,)
    parts = [rng.random(shape), rng.random(shape)]
    # Pushes of this much work release the interpreter lock, small ones do not.
    parts.append(rng.random((5000,) + shape[1:]))
    assert same_bits(pushed(misaligned, SignatureStream(**options), parts),
                     pushed(np.array, SignatureStream(**options), parts))


def test_misaligned_restores_read_through_copies():
    stream = _engine.Stream(3)
    stream.restore(misaligned(np.arange(7.0)), 4, 2.0)
    out = np.empty(7)
    stream.read(out)
    assert same_bits(out, np.arange(7.0))
    words = _engine.WordStream(LETTERS, [[0, 1]], _engine.Semiring(0))
    words.restore(misaligned(np.full(words.nodes, 3.0)), misaligned(np.ones(1)), 2)
    out = np.empty(1)
    words.read(out)
    assert same_bits(out, [3.0])


MISALIGNED_OUTS = {
    "signatures": lambda out: signatures(np.random.rand(2, 10), 2, out=out),
    "signatures of words": lambda out: signatures(np.random.rand(2, 1, 10), 2, semiring="maxplus",
                                                  out=out),
    "engine batch": lambda out: _engine.signatures_of_array(np.random.rand(2, 10), 2, 1, out, False),
    "engine separate series": lambda out: _engine.signatures_of_series(
        [np.random.rand(10)] * 2, 2, 1, [out], False),
    "engine words": lambda out: _engine.word_signatures_of_array(
        np.random.rand(2, 1, 10), LETTERS[:, :1], [[0], [1], [0, 0]], _engine.Semiring(0), 1, out, False),
    "engine stream": lambda out: _engine.Stream(2).read(out.reshape(-1)[:3]),
}


@pytest.mark.parametrize("call", MISALIGNED_OUTS.values(), ids=MISALIGNED_OUTS.keys())
def test_misaligned_out_is_refused(call):
    out = misaligned(np.zeros((2, 3)))
    with pytest.raises(ValueError, match="aligned"):
        call(out)
    assert not out.any()


FORK_DURING_PUSH = """
import os, sys, threading, time
import numpy as np
import tevra
from tevra_features import SignatureStream, signatures

options = OPTIONS
rng = np.random.default_rng(0)
shape = (options["channels"],) if "channels" in options else ()
x = rng.standard_normal((200,) + shape).cumsum(axis=0)
long_push = rng.standard_normal((2000000,) + shape)  # seconds of work
stream = SignatureStream(**options)
stream.push(x[:100])
started = threading.Event()

def push():
    started.set()
    stream.push(long_push)

def expected(points):
    series = points.T[np.newaxis] if shape else points[np.newaxis]
    return signatures(series, **{k: v for k, v in options.items() if k != "channels"})[0]

pusher = threading.Thread(target=push)
pusher.start()
started.wait()
time.sleep(0.2)  # well inside the long push
assert pusher.is_alive()
child = os.fork()
if child == 0:
    # The child has no pushing thread: the stream is as before that push.
    same = np.array_equal(stream.signature(), expected(x[:100])) and len(stream) == 100
    stream.push(x[100:])
    same = same and np.array_equal(stream.signature(), expected(x)) and len(stream) == 200
    os._exit(0 if same else 3)
deadline = time.monotonic() + 30
while time.monotonic() < deadline:
    finished, status = os.waitpid(child, os.WNOHANG)
    if finished:
        break
    time.sleep(0.05)
else:
    os.kill(child, 9)
    os.waitpid(child, 0)
    status = "hung"
pusher.join()
assert len(stream) == 2000100
print("child", status)
"""


@pytest.mark.parametrize("options", [{"level": 13}, {"level": 6, "channels": 2}],
                         ids=["one channel", "two channels"])
def test_a_child_forked_during_a_long_push_goes_on_with_the_stream(run_python, tmp_path, options):
    if not hasattr(os, "fork"):
        pytest.skip("no fork")
    completed = run_python(FORK_DURING_PUSH.replace("OPTIONS", repr(options)), cwd=tmp_path, timeout=300)
    assert completed.stdout.strip() == "child 0", completed


# The engine loaded a second time, in a sub-interpreter that shares the main
# interpreter's lock (as mod_wsgi starts them), through the file's own
# loader; then the first module is used again.
ENGINE_AGAIN = """
import _testcapi
import tevra_features
from tevra_features import _engine
CODE = '''
import importlib.machinery, importlib.util
path = %r
loader = importlib.machinery.ExtensionFileLoader("tevra_features._engine", path)
spec = importlib.util.spec_from_file_location("tevra_features._engine", path, loader=loader)
try:
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    print("loaded", sorted(vars(module)) == sorted(vars(__import__("sys").modules.get(
        "tevra_features._engine", module))), flush=True)
except ImportError as error:
    print("ImportError:", error, flush=True)
''' % _engine.__file__
print(_testcapi.run_in_subinterp(CODE), flush=True)
print(tevra_features.signatures([[0.0, 1.0, 3.0]], 2).tolist(), flush=True)
stream = tevra_features.SignatureStream(2)
stream.push([0.0, 1.0, 3.0])
print(stream.signature().tolist(), flush=True)
"""


@pytest.mark.skipif(bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
                    reason="free-threaded builds load no module into a legacy sub-interpreter")
def test_a_second_load_of_the_engine_is_refused_cleanly(run_python, tmp_path):
    child = run_python(ENGINE_AGAIN, cwd=tmp_path, timeout=120)
    if "No module named '_testcapi'" in child.stderr:
        pytest.skip("needs _testcapi")
    assert (child.returncode, child.stderr) == (0, ""), child
    refusal, status, *rest = child.stdout.splitlines()
    assert refusal.startswith("ImportError: tevra_features' engine is already loaded in this process")
    assert status == "0" and rest == ["[[3.0, 5.0, 2.0]]", "[3.0, 5.0, 2.0]"]


# tevra_features imported in a sub-interpreter: numpy's arrays handed over
# there wait forever for the interpreter lock, so the import is refused, and
# before the engine loads, which leaves the main interpreter free to load it.
IMPORT_IN_SUB_INTERPRETER = """
import _testcapi
CODE = '''
try:
    import tevra_features
    print("imported", flush=True)
except ImportError as error:
    print("ImportError:", error, flush=True)
'''
print(_testcapi.run_in_subinterp(CODE), flush=True)
import tevra_features
print(tevra_features.signatures([[0.0, 1.0, 3.0]], 2).tolist(), flush=True)
"""


@pytest.mark.skipif(bool(sysconfig.get_config_var("Py_GIL_DISABLED")),
                    reason="free-threaded builds load no module into a legacy sub-interpreter")
def test_an_import_in_a_sub_interpreter_is_refused_and_leaves_the_main_one_free(run_python, tmp_path):
    child = run_python(IMPORT_IN_SUB_INTERPRETER, cwd=tmp_path, timeout=120)
    if "No module named '_testcapi'" in child.stderr:
        pytest.skip("needs _testcapi")
    assert (child.returncode, child.stderr) == (0, ""), child
    refusal, status, main = child.stdout.splitlines()
    assert refusal.startswith("ImportError: tevra_features cannot be imported in a sub-interpreter")
    assert status == "0" and main == "[[3.0, 5.0, 2.0]]"
