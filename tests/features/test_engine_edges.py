"""The engine at the edges of what it takes: direct calls with arguments the
Python layer never passes, buffers at odd addresses, exponents far beyond
any table, crafted pickles, and the errors each of these raises."""

import ctypes
import ctypes.util
import math
import pickle

import numpy as np
import pytest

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
     r"exponents below 2\*\*32"),
    ("an exponent of 2**32 in a stream",
     lambda: SignatureStream(words=[((1, 2**40),)], channels=2), ValueError, r"exponents below 2\*\*32"),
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
