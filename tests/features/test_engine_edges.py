"""The engine at the edges of what it takes: direct calls with arguments the
Python layer never passes, buffers at odd addresses, exponents far beyond
any table, crafted pickles, and the errors each of these raises."""

import pickle

import numpy as np
import pytest

from tevra_features import SignatureStream, _engine, signatures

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
