"""words, word_labels and signatures against literal words and against
tevra.compute row by row, bit for bit, in this process and in workers."""

import itertools
import math
import sys

import numpy as np
import pandas as pd
import pytest

import tevra
from tevra_features import signatures, word_labels, words


def literal_word(code):
    """The word of a code: from the highest set bit down, each letter is a 1
    bit followed by (exponent - 1) zero bits."""
    bits = bin(code)[2:]
    starts = [i for i, bit in enumerate(bits) if bit == "1"] + [len(bits)]
    return tuple(b - a for a, b in zip(starts, starts[1:]))


def iterated_sum(word, z):
    """The sum of z[i1]**e1 * ... * z[ik]**ek over all i1 < ... < ik."""
    return sum(math.prod(z[i] ** e for i, e in zip(indices, word))
               for indices in itertools.combinations(range(len(z)), len(word)))


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


def expected(rows, level):
    return np.array([tevra.compute(row, level) for row in rows], dtype=np.float64).reshape(
        len(rows), 2**level - 1)


@pytest.mark.parametrize("level", range(0, 13))
def test_words_are_the_words_of_the_codes(level):
    listed = words(level)
    assert listed == [literal_word(code) for code in range(1, 2**level)]
    assert word_labels(level) == [",".join(map(str, word)) for word in listed]
    assert word_labels(level, sep="_") == [label.replace(",", "_") for label in word_labels(level)]


def test_each_entry_is_its_words_iterated_sum():
    # Small integer steps keep every sum exact.
    rng = np.random.default_rng(3)
    for _ in range(20):
        x = rng.integers(-3, 4, size=rng.integers(1, 8)).tolist()
        level = int(rng.integers(0, len(x) + 1))
        z = [b - a for a, b in zip(x, x[1:])]
        assert tevra.compute(x, level) == [float(iterated_sum(word, z)) for word in words(level)]


@pytest.mark.parametrize("call, error, match", [
    (lambda: words(-1), ValueError, "non-negative"),
    (lambda: words(2.0), TypeError, "level must be an int, not float"),
    (lambda: word_labels("2"), TypeError, "level must be an int, not str"),
    (lambda: word_labels(2, sep=0), TypeError, "sep must be a str"),
    (lambda: signatures([[0.0, 1.0]], -1), ValueError, "non-negative"),
    (lambda: signatures(np.arange(5.0), 2), ValueError, r"1-D array; for one series x, pass \[x\]"),
    (lambda: signatures(np.zeros((2, 2, 2, 2)), 2), ValueError, "got a 4-D array"),
    (lambda: signatures([[0.0, 1.0]], 1, n_jobs=0), ValueError, "n_jobs == 0"),
    (lambda: signatures([[0.0, 1.0]], 1, n_jobs=1.5), TypeError, "integer"),
])
def test_bad_arguments(call, error, match):
    with pytest.raises(error, match=match):
        call()


def random_series(rng, count, lengths):
    """Random walks, a few with repeated steps, zeros, NaN and infinities
    (a NaN inside a series: a trailing one is taken for padding)."""
    rows = [rng.standard_normal(length).cumsum() * 10.0 ** rng.integers(-3, 4) for length in lengths]
    rows[0][1:3] = rows[0][0]
    if count > 2:
        rows[1][len(rows[1]) // 2], rows[2][0], rows[2][-1] = np.nan, -np.inf, np.inf
    return rows


def batches():
    rng = np.random.default_rng(7)
    equal = np.array(random_series(rng, 9, [12] * 9))
    unequal = random_series(rng, 11, rng.integers(6, 40, size=11))
    objects = np.empty(len(unequal), dtype=object)
    objects[:] = unequal
    yield "2-D array", equal, equal
    yield "F-ordered 2-D array", np.asfortranarray(equal), equal
    yield "int array", np.arange(40).reshape(5, 8) ** 2 % 7, np.arange(40).reshape(5, 8) ** 2 % 7
    yield "DataFrame", pd.DataFrame(equal), equal
    yield "unequal lists", [row.tolist() for row in unequal], unequal
    yield "unequal arrays, tuple", tuple(unequal), unequal
    yield "pandas Series", [pd.Series(row, index=np.arange(len(row)) * 3) for row in unequal], unequal
    yield "object array", objects, unequal
    yield "generator", lambda: (row for row in unequal), unequal  # one per call


@pytest.mark.parametrize("n_jobs", [None, 1, 2, -1])
@pytest.mark.parametrize("name, X, rows", list(batches()), ids=[name for name, *_ in batches()])
def test_rows_are_compute_bit_for_bit(name, X, rows, n_jobs):
    for level in (1, 4):
        result = signatures(X() if callable(X) else X, level, n_jobs=n_jobs)
        assert result.dtype == np.float64 and result.shape == (len(rows), 2**level - 1)
        assert np.array_equal(bits(result), bits(expected(rows, level)))


@pytest.mark.parametrize("n_jobs", [None, 2])
@pytest.mark.parametrize("X, level, width", [([], 3, 7), (np.empty((0, 5)), 2, 3),
                                             ([[1.0], [2.0, 5.0]], 0, 0), ([[4.0, 1.0]], 1, 1)])
def test_edge_shapes(X, level, width, n_jobs):
    result = signatures(X, level, n_jobs=n_jobs)
    assert result.shape == (len(X), width) and result.dtype == np.float64


class Unconvertible:
    """An item whose conversion to float fails with an error of its own."""

    def __float__(self):
        raise ArithmeticError("no float for this item")


# Rows refused at row 3 of a batch of good rows, and what is raised.
BAD_ROWS = {
    "too short": ([1.0], ValueError, "row 3 of X has 1 point"),
    "empty": ([], ValueError, "row 3 of X has 0 point"),
    "not a sequence": (5.0, TypeError, "row 3 of X: Expected type that converts to PySequence"),
    "str item": ([0.0, "1", 2.0], TypeError, "row 3 of X: must be real number, not str"),
    "item of its own error": ([0.0, Unconvertible(), 2.0], ArithmeticError, "no float for this item"),
}


@pytest.mark.parametrize("n_jobs", [None, 2])
@pytest.mark.parametrize("bad, error, match", BAD_ROWS.values(), ids=BAD_ROWS.keys())
def test_the_first_bad_row_is_reported(bad, error, match, n_jobs):
    good = [np.arange(5.0) ** 2] * 7
    with pytest.raises(error, match=match):
        # Row 5 is bad as well: the first bad row is the one reported.
        signatures(good[:3] + [bad] + good[3:5] + [[]] + good[5:], 2, n_jobs=n_jobs)


def test_workers_keep_nan_payloads_and_signed_zeros():
    payloads = np.array([0x7FF8000000000001, 0x7FF0000000000F00, 0xFFF8000000000000], dtype=np.uint64)
    rows = [np.concatenate([[0.0], payloads.view(np.float64)[i:i + 1], [-0.0, -0.0]]) for i in range(3)]
    rows += [np.array([-0.0, -0.0, -0.0, -0.0])] * 5
    assert np.array_equal(bits(signatures(rows, 3, n_jobs=2)), bits(expected(rows, 3)))
