"""Discounting (decay=alpha) against its recurrence written out in Python
with the C library's pow and exp, in every semiring; decay=0 against the
plain values; streams that forget; and the errors."""

import ctypes
import ctypes.util
import itertools
import math
import pickle
import platform

import numpy as np
import pytest

from tevra_features import SignatureStream, feature_count, signatures, words

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
_libm.pow.restype = ctypes.c_double
_libm.exp.argtypes = [ctypes.c_double]
_libm.exp.restype = ctypes.c_double

SEMIRINGS = ["real", "maxplus", "minplus"]
START = {"real": 0.0, "maxplus": -math.inf, "minplus": math.inf}


def better(semiring, p, q):
    if math.isnan(p) or math.isnan(q):
        return p + q
    return (q if q > p else p) if semiring == "maxplus" else (q if q < p else p)


def discounted_entries(word, x, semiring, alpha):
    """The word's value after every increment t of x (x[c][i]) by the
    recurrence: v_k(t) = d * v_k(t-1) + f(z_t) * v_{k-1}(t-1), d = exp(-alpha)
    (real), or better(v_k(t-1) - alpha, u(z_t) + v_{k-1}(t-1)); a word of k
    letters holds the start value while t < k."""
    n = len(x[0])
    d = _libm.exp(-alpha)

    def letter_value(letter, i):
        value = None
        for c, e in enumerate(letter):
            if e:
                z = x[c][i + 1] - x[c][i]
                factor = _libm.pow(z, float(e)) if semiring == "real" else float(e) * z
                value = factor if value is None else (
                    value * factor if semiring == "real" else value + factor)
        return value

    above = None
    for k, letter in enumerate(word, start=1):
        entry = [START[semiring]] * n
        for t in range(k, n):
            v = letter_value(letter, t - 1)
            term = v if k == 1 else (v * above[t - 1] if semiring == "real" else v + above[t - 1])
            if semiring == "real":
                entry[t] = term + d * entry[t - 1]
            else:
                entry[t] = better(semiring, entry[t - 1] - alpha, term)
        above = entry
    return above


def same_bits(actual, expected):
    actual, expected = np.asarray(actual, dtype=np.float64), np.asarray(expected, dtype=np.float64)
    both_nan = np.isnan(actual) & np.isnan(expected)
    return actual.shape == expected.shape and bool(
        np.all((actual.view(np.uint64) == expected.view(np.uint64)) | both_nan))


def random_batch(rng, count, channels, points):
    X = rng.standard_normal((count, channels, points)).cumsum(axis=2)
    X[1, 0, 2], X[2, -1, -1] = np.nan, np.inf
    X[0, :, 1:3] = X[0, :, :1]  # zero increments
    X[3, 0, 4] = -np.inf
    return X


CHOSEN = [((1, 0),), ((0, 2),), ((1, 1), (0, 1)), ((1, 0), (0, 1), (2, 0)), ((0, 1), (1, 0))]


@pytest.mark.parametrize("semiring", SEMIRINGS)
@pytest.mark.parametrize("alpha", [0.03125, 0.7, 5.0])
def test_values_and_cumulative_values_are_the_recurrence(semiring, alpha):
    X = random_batch(np.random.default_rng(int(alpha * 64)), 5, 2, 9)
    every = signatures(X, words=CHOSEN, semiring=semiring, decay=alpha, cumulative=True, n_jobs=2)
    final = signatures(X, words=CHOSEN, semiring=semiring, decay=alpha)
    ragged = signatures([X[0, :, :4], X[1]], words=CHOSEN, semiring=semiring, decay=alpha,
                        cumulative=True)
    for i, series in enumerate(X):
        entries = np.array([discounted_entries(w, series.tolist(), semiring, alpha)
                            for w in CHOSEN]).T
        assert same_bits(every[i], entries), i
        assert same_bits(final[i], entries[-1]), i
    assert same_bits(ragged[0], every[0, :4]) and same_bits(ragged[1], every[1])


@pytest.mark.parametrize("semiring", SEMIRINGS)
def test_each_index_tuple_is_weighted_by_the_steps_it_skips(semiring):
    # The closed form the documentation states: after t increments (counted
    # from 1), the tuple i_1 < ... < i_k is weighted by d**(t - i_1 + 1 - k)
    # (real), or takes -alpha * (t - i_1 + 1 - k) in its sum (max-plus,
    # min-plus): one d for each step from i_1 to t that is not in the tuple.
    rng = np.random.default_rng(11)
    alpha, points = 0.4, 7
    d = math.exp(-alpha)
    X = rng.standard_normal((3, 2, points)).cumsum(axis=2)
    chosen = [((1, 0),), ((1, 1), (0, 1)), ((0, 1), (2, 0), (1, 0)), ((1, 0), (1, 0))]
    got = signatures(X, words=chosen, semiring=semiring, decay=alpha, cumulative=True)
    best = max if semiring == "maxplus" else min
    for s, series in enumerate(X):
        z = np.diff(series, axis=1)
        for w, word in enumerate(chosen):
            k = len(word)
            for t in range(k, points):
                terms = []
                for tuple_ in itertools.combinations(range(1, t + 1), k):
                    skipped = t - tuple_[0] + 1 - k
                    letters = [[z[c, i - 1] for c, e in enumerate(letter) for _ in range(e)]
                               for letter, i in zip(word, tuple_)]
                    if semiring == "real":
                        terms.append(d**skipped * math.prod(v for values in letters for v in values))
                    else:
                        terms.append(sum(v for values in letters for v in values) - alpha * skipped)
                expected = math.fsum(terms) if semiring == "real" else best(terms)
                assert got[s, t, w] == pytest.approx(expected, rel=1e-12, abs=1e-12), (s, word, t)


@pytest.mark.parametrize("semiring", SEMIRINGS)
def test_every_word_of_a_level_over_one_channel(semiring):
    # The 1-D signature's columns, in the order of words(level).
    X = random_batch(np.random.default_rng(5), 6, 1, 12)[:, 0]
    result = signatures(X, 4, semiring=semiring, decay=0.25)
    listed = [tuple((e,) for e in word) for word in words(4)]
    expected = [[discounted_entries(w, [row.tolist()], semiring, 0.25)[-1] for w in listed]
                for row in X]
    assert same_bits(result, expected)
    assert same_bits(signatures(list(X), 4, semiring=semiring, decay=0.25), expected)


CASES = {
    "level": dict(level=4),
    "level, cumulative": dict(level=3, cumulative=True),
    "channels": dict(level=2, channels=True),
    "words, maxplus": dict(words=["[1][2]", "[12]"], channels=True, semiring="maxplus"),
    "minplus, cumulative": dict(level=2, semiring="minplus", cumulative=True),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
@pytest.mark.parametrize("zero", [0, 0.0, -0.0, np.float32(0)])
def test_zero_decay_is_the_plain_values(case, zero):
    options = dict(case)
    X = random_batch(np.random.default_rng(7), 5, 2, 10)
    X = X if options.pop("channels", False) else X[:, 0]
    plain = signatures(X, **options)
    assert same_bits(signatures(X, decay=zero, **options), plain)
    stream = SignatureStream(options.get("level"), words=options.get("words"),
                             channels=X.shape[1] if X.ndim == 3 else 1,
                             semiring=options.get("semiring", "real"), decay=zero)
    stream.push(X[0].T if X.ndim == 3 else X[0])
    assert same_bits(stream.signature(), (plain[0][-1] if options.get("cumulative") else plain[0]))


def test_rounding_modes(run_python, tmp_path):
    # The engine's threads compute in the caller's rounding mode, exp
    # included.
    if platform.libc_ver()[0] != "glibc" or platform.machine() != "x86_64":
        pytest.skip("sets the rounding mode through glibc on x86-64")
    code = f"""
import ctypes, math, sys
import numpy as np
sys.path.insert(0, {str(__import__("pathlib").Path(__file__).parent)!r})
from test_decay import CHOSEN, SEMIRINGS, discounted_entries, random_batch, same_bits
from tevra_features import SignatureStream, signatures, words
libm = ctypes.CDLL("libm.so.6")
X = random_batch(np.random.default_rng(11), 6, 2, 40)
for mode in (0, 0x400, 0x800, 0xc00):
    assert libm.fesetround(mode) == 0
    for semiring in SEMIRINGS:
        for alpha in (0.1, 1.5):
            result = signatures(X, words=CHOSEN, semiring=semiring, decay=alpha, n_jobs=3)
            expected = [[discounted_entries(w, s.tolist(), semiring, alpha)[-1] for w in CHOSEN]
                        for s in X]
            assert same_bits(result, expected), (mode, semiring, alpha)
        # Every word of one channel, through the one-channel steps.
        listed = [tuple((e,) for e in word) for word in words(4)]
        one = [[discounted_entries(w, [s.tolist()], "real", alpha) for w in listed] for s in X[:, 0]]
        assert same_bits(signatures(X[:, 0], 4, decay=alpha, cumulative=True),
                         np.transpose(one, (0, 2, 1))), (mode, alpha)
    assert same_bits(signatures(X[:, 0], 5), signatures(X[:, 0], 5, decay=0.0)), mode
libm.fesetround(0)
print("ok")
"""
    child = run_python(code, cwd=tmp_path)
    assert (child.returncode, child.stdout) == (0, "ok\n"), child.stderr


STREAMS = {
    "level": dict(level=4),
    "channels, maxplus": dict(level=2, channels=2, semiring="maxplus"),
    "words, minplus": dict(words=["[1][2]", "[2][2][1]"], channels=2, semiring="minplus"),
}


@pytest.mark.parametrize("options", STREAMS.values(), ids=STREAMS.keys())
def test_streams_split_anywhere_are_one_call(options):
    rng = np.random.default_rng(3)
    channels = options.get("channels", 1)
    X = random_batch(rng, 4, channels, 60)[2]  # an inf at the end
    X[:, 20] = np.nan if channels == 1 else X[:, 20]
    batch = dict(options)
    batch.pop("channels", None)
    every = signatures(X[np.newaxis], decay=0.4, cumulative=True, **batch)[0]
    stream = SignatureStream(decay=0.4, **options)
    pushed = 0
    while pushed < X.shape[1]:
        count = int(rng.integers(1, 9))
        piece = X[:, pushed:pushed + count]
        stream.push(piece[0] if channels == 1 else piece.T)
        pushed += piece.shape[1]
        assert same_bits(stream.signature(), every[pushed - 1]), pushed
        if pushed % 3 == 0:
            stream = pickle.loads(pickle.dumps(stream))  # keeps the decay
    assert "decay=0.4" in repr(stream)


@pytest.mark.parametrize("decay", [-0.5, -1e-300, math.nan, math.inf, -math.inf, "0.5", None, True,
                                   [0.5], 1j])
def test_bad_decay_is_a_value_error_naming_it(decay):
    X = np.zeros((2, 5))
    for call in (lambda: signatures(X, 2, decay=decay),
                 lambda: signatures(X[:, np.newaxis], words=["[1]"], decay=decay),
                 lambda: SignatureStream(2, decay=decay),
                 lambda: SignatureStream(2, channels=2, semiring="maxplus", decay=decay)):
        with pytest.raises(ValueError, match="decay"):
            call()


def test_features_take_one_decay_or_a_block_per_decay():
    from tevra_features import ISSFeatures

    X = random_batch(np.random.default_rng(9), 6, 1, 13)[:, 0]
    one = ISSFeatures(level=3, decay=0.5).fit(X)
    assert same_bits(one.transform(X), signatures(X, 3, decay=0.5))
    assert list(one.get_feature_names_out()) == list(ISSFeatures(level=3).fit(X).get_feature_names_out())
    options = dict(level=2, windows=2, augment=("time",), semiring="maxplus")
    several = ISSFeatures(decay=(0.0, 0.25, 2), **options).fit(X)
    blocks = [ISSFeatures(decay=alpha, **options).fit(X) for alpha in (0.0, 0.25, 2)]
    assert same_bits(several.transform(X), np.concatenate([b.transform(X) for b in blocks], axis=1))
    names = blocks[0].get_feature_names_out()
    assert list(several.get_feature_names_out()) == [
        f"d{k}:{name}" for k in range(3) for name in names]
    assert names[0] == "w0:[1]"
    assert feature_count(2, windows=2, augment="time", decay=(0.0, 0.25, 2)) == len(names) * 3
    pair = ISSFeatures(level=2, decay=(0, 0.5), prefix="iss_").fit(X)
    assert list(pair.get_feature_names_out()) == [f"iss_d{k}:{name}" for k in range(2)
                                                  for name in ("1", "2", "1,1")]
    assert same_bits(pair.transform(X), np.hstack([signatures(X, 2), signatures(X, 2, decay=0.5)]))
    for bad in (-1.0, (), (0.5, math.nan), "fast"):
        with pytest.raises(ValueError, match="decay"):
            ISSFeatures(decay=bad).fit(X)


@pytest.mark.parametrize("semiring", SEMIRINGS)
def test_pools_are_those_of_the_discounted_values(semiring):
    X = np.random.default_rng(13).standard_normal((5, 2, 20)).cumsum(axis=2)
    every = signatures(X, words=CHOSEN, semiring=semiring, decay=0.3, cumulative=True)[:, 1:]
    pooled = signatures(X, words=CHOSEN, semiring=semiring, decay=0.3, pool=("end", "max", "min"))
    assert same_bits(pooled, np.concatenate([every[:, -1], every.max(axis=1), every.min(axis=1)], axis=1))
    one = signatures(X[:, 0], 3, decay=0.3, pool=("end",))
    assert same_bits(one, signatures(X[:, 0], 3, decay=0.3))
