"""The numbers compute returns, checked against a literal evaluation of the
recurrence that defines them."""

import ctypes
import ctypes.util
import math
import random
import struct
import sys

import pytest

import tevra

# The platform's pow, as the module uses it: math.pow raises on overflow.
_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.pow.argtypes = (ctypes.c_double, ctypes.c_double)
_libm.pow.restype = ctypes.c_double


def word_of(code):
    """Exponents of the word with this code: from the highest bit down, each
    letter is a 1 bit followed by (exponent - 1) zero bits."""
    return [len(zeros) + 1 for zeros in bin(code)[2:].split("1")[1:]]


def code_of(word):
    return int("".join("1" + "0" * (e - 1) for e in word), 2)


def literal_signature(x, level):
    """entry(w, t) = pow(z[t-1], e) * entry(parent, t-1) + entry(w, t-1), all
    +0.0 at first; a one-letter word adds the power alone. A word of k letters
    has no term over fewer than k increments, so its columns below k stay 0."""
    n = len(x)
    z = [x[i + 1] - x[i] for i in range(n - 1)]
    codes = range(1, 2**level)
    entry = {code: [0.0] * n for code in codes}
    for code in codes:  # a parent's code is smaller than its children's
        word = word_of(code)
        k, e = len(word), float(word[-1])
        for t in range(k, n):
            power = _libm.pow(z[t - 1], e)
            if k == 1:
                entry[code][t] = power + entry[code][t - 1]
            else:
                parent = entry[code_of(word[:-1])]
                entry[code][t] = power * parent[t - 1] + entry[code][t - 1]
    return [entry[code][n - 1] for code in codes]


def bits(values):
    """Exact bit patterns; a NaN is only a NaN, since its payload is not part
    of the result."""
    return ["nan" if math.isnan(v) else struct.pack("<d", v).hex() for v in values]


SPECIAL = [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, -2.2250738585072014e-308, 1e300]


def random_series(rng, special_rate):
    scale = rng.choice([1.0, 1.0, 1e-160, 1e150])  # small scales reach subnormals
    series = []
    for _ in range(rng.randint(1, 9)):
        draw = rng.random()
        if draw < special_rate:
            series.append(rng.choice(SPECIAL))
        elif draw < 0.5:
            series.append(float(rng.randint(-3, 3)) * scale)
        else:
            series.append(rng.uniform(-4.0, 4.0) * scale)
    return series


@pytest.mark.parametrize("special_rate", [0.0, 0.2])
@pytest.mark.parametrize("seed", range(6))
def test_matches_literal_recurrence(seed, special_rate):
    rng = random.Random(seed)
    for _ in range(40):
        x = random_series(rng, special_rate)
        level = rng.randint(0, min(len(x), 7))
        assert bits(tevra.compute(x, level)) == bits(literal_signature(x, level)), (x, level)


def test_oracle_word_codes():
    # The oracle's own reading of codes, against words worked out by hand.
    assert [word_of(c) for c in (1, 2, 3, 5, 6, 11, 15)] == [
        [1], [2], [1, 1], [2, 1], [1, 2], [2, 1, 1], [1, 1, 1, 1]]


@pytest.mark.parametrize(
    "x, level, expected",
    [
        ([0.0, 1.0, 3.0], 2, [3.0, 5.0, 2.0]),
        ([0.0, 1.0, 3.0], 3, [3.0, 5.0, 2.0, 9.0, 2.0, 4.0, 0.0]),
        ([0.0, -1.0, 1.0, 4.0], 3, [4.0, 14.0, 1.0, 34.0, 17.0, 5.0, -6.0]),
        ([0.0, 0.7, 0.1], 1, [0.09999999999999998]),  # a running sum, not x[-1] - x[0]
        ([0.0, -0.0], 1, [0.0]),  # never -0.0
        ([0.0, math.inf, 1.0], 2, [math.nan, math.inf, -math.inf]),
        ([math.nan], 1, [0.0]),
        ([5.0], 0, []),
    ],
)
def test_worked_examples(x, level, expected):
    assert bits(tevra.compute(x, level)) == bits(expected)


@pytest.mark.parametrize("level", [0, 3])
def test_result_is_a_new_list_of_new_floats(level):
    x = [0.0, 1.0, 3.0]
    first, second = tevra.compute(x, level), tevra.compute(x, level)
    assert type(first) is list and first is not second
    assert len(first) == 2**level - 1
    assert all(type(value) is float for value in first)
    # Counted outside the asserts, whose rewriting holds extra references:
    # the list is held by its name only, each float by the list only.
    list_count = sys.getrefcount(first) - 1
    float_counts = [sys.getrefcount(first[i]) - 1 for i in range(len(first))]
    assert list_count == 1
    assert float_counts == [1] * len(first)
