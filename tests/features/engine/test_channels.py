"""Words over several channels, chosen words and the max-plus, min-plus and
Bayesian semirings, against the definitions written out in Python with the C
library's pow, over channels, words, layouts and lengths."""

import ctypes
import ctypes.util
import itertools
import math
import pickle

import numpy as np
import pytest

import tevra
from tevra_features import ISSFeatures, SignatureStream, signatures, word_labels, words
from tevra_features._signatures.letters import parse_label, word_count

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
_libm.pow.argtypes = [ctypes.c_double, ctypes.c_double]
_libm.pow.restype = ctypes.c_double


def better(semiring, p, q):
    if math.isnan(p) or math.isnan(q):
        return p + q
    return (q if q > p else p) if semiring in ("maxplus", "bayesian") else (q if q < p else p)


# The semirings whose letters multiply their channels' powers.
MULTIPLYING = ("real", "bayesian")


def literal_value(word, x, semiring, order="strict", depth_alpha=()):
    """The definition, entry by entry: x[c][i], word a tuple of letters;
    "nonstrict" (i_1 <= ... <= i_k) takes the prefix's entry of the same
    column t, and writes every entry from t = 1; depth_alpha[k - 1] (not 0)
    discounts the entries of depth k: exp(-a) times (real, Bayesian), or a
    subtracted (max-plus, min-plus)."""
    n = len(x[0])
    start = {"real": 0.0, "maxplus": -math.inf, "minplus": math.inf, "bayesian": 0.0}[semiring]

    def letter_value(letter, i):
        value = None
        for c, e in enumerate(letter):
            if e == 0:
                continue
            z = x[c][i + 1] - x[c][i]
            factor = _libm.pow(z, float(e)) if semiring in MULTIPLYING else float(e) * z
            value = factor if value is None else (value * factor if semiring in MULTIPLYING
                                                  else value + factor)
        return value

    above = None
    strict = order == "strict"
    for k, letter in enumerate(word, start=1):
        a = depth_alpha[k - 1] if k <= len(depth_alpha) else 0.0
        entry = [start] * n
        for t in range(k if strict else 1, n):
            v = letter_value(letter, t - 1)
            prefix = None if k == 1 else above[t - 1 if strict else t]
            before = entry[t - 1] if a == 0.0 else (
                math.exp(-a) * entry[t - 1] if semiring in MULTIPLYING else entry[t - 1] - a)
            if semiring == "real":
                entry[t] = v + before if k == 1 else v * prefix + before
            elif semiring == "bayesian":
                entry[t] = better(semiring, before, v if k == 1 else v * prefix)
            else:
                entry[t] = better(semiring, before, v if k == 1 else v + prefix)
        above = entry
    return above[n - 1]


def same_bits(actual, expected):
    actual, expected = np.asarray(actual, dtype=np.float64), np.asarray(expected, dtype=np.float64)
    both_nan = np.isnan(actual) & np.isnan(expected)
    return actual.shape == expected.shape and bool(
        np.all((actual.view(np.uint64) == expected.view(np.uint64)) | both_nan))


def random_batch(rng, count, channels, points, semiring="real"):
    """Random walks with a NaN, an infinity and zero increments; for the
    Bayesian semiring, walks that never fall."""
    steps = rng.standard_normal((count, channels, points))
    X = (np.abs(steps) if semiring == "bayesian" else steps).cumsum(axis=2)
    if count > 2 and points > 3:
        X[1, 0, 2], X[2, -1, -1] = np.nan, np.inf
        X[0, :, 1:3] = X[0, :, :1]  # zero increments
    return X


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus", "bayesian"])
def test_values_are_the_definitions(semiring):
    rng = np.random.default_rng(len(semiring))
    for _ in range(6):
        channels = int(rng.integers(1, 4))
        X = random_batch(rng, 4, channels, int(rng.integers(3, 12)), semiring)
        listed = words(3, channels=channels)
        chosen = [listed[i] for i in rng.choice(len(listed), size=12)]
        result = signatures(X, words=chosen, semiring=semiring, n_jobs=2)
        expected = [[literal_value(word, series.tolist(), semiring) for word in chosen] for series in X]
        assert same_bits(result, expected)


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus", "bayesian"])
def test_cumulative_values_are_those_of_the_prefixes(semiring):
    rng = np.random.default_rng(21)
    X = random_batch(rng, 3, 2, 9, semiring)
    chosen = [word for word in words(3, channels=2) if len(word) > 1][::5] + [((1, 1),)]
    every = signatures(X, words=chosen, semiring=semiring, cumulative=True, n_jobs=2)
    assert every.shape == (3, 9, len(chosen))
    for i, series in enumerate(X):
        for t in range(9):
            expected = [literal_value(word, series[:, :t + 1].tolist(), semiring) for word in chosen]
            assert same_bits(every[i, t], expected), (i, t)
    ragged = signatures([X[0, :, :4], X[1]], words=chosen, semiring=semiring, cumulative=True)
    assert [part.shape for part in ragged] == [(4, len(chosen)), (9, len(chosen))]
    assert same_bits(ragged[0], every[0, :4]) and same_bits(ragged[1], every[1])


@pytest.mark.parametrize("X", [np.zeros((0, 2, 5)), np.zeros((0, 5)), np.zeros((0, 1, 5), dtype=np.int32)],
                         ids=["2 channels", "2-D", "int32"])
@pytest.mark.parametrize("options, count", [({"level": 2}, None), ({"level": 2, "semiring": "maxplus"}, None),
                                            ({"words": ["[1]", "[1][1]"]}, 2)],
                         ids=["real", "maxplus", "words"])
def test_no_series_at_every_step_keep_their_points(X, options, count):
    channels = X.shape[1] if X.ndim == 3 else 1
    words_per_series = count or len(words(2, channels=channels))
    for cumulative, shape in ((True, (0, 5, words_per_series)), (False, (0, words_per_series))):
        result = signatures(X, cumulative=cumulative, **options)
        assert result.shape == shape and result.dtype == np.float64


@pytest.mark.parametrize("semiring, channels", [("real", 3), ("maxplus", 2), ("minplus", 1),
                                                ("bayesian", 2), ("bayesian", 1)])
def test_streams_of_channels_and_semirings_give_the_whole_series_bits(semiring, channels):
    rng = np.random.default_rng(channels)
    X = random_batch(rng, 3, channels, 60, semiring)[1]
    stream = SignatureStream(3, channels=channels, semiring=semiring)
    pushed = 0
    while pushed < X.shape[1]:
        step = int(rng.integers(1, 9))
        piece = X[:, pushed:pushed + step].T
        if step == 1 and channels > 1:
            piece = piece[0]  # one point as a 1-D array
        stream.push(piece)
        pushed = min(pushed + step, X.shape[1])
        assert len(stream) == pushed
        assert same_bits(stream.signature(), signatures(X[np.newaxis, :, :pushed], 3, semiring=semiring)[0])
        if pushed > 30:
            copied = pickle.loads(pickle.dumps(stream))
            rest = X[:, pushed:].T
            copied.push(rest)
            assert same_bits(copied.signature(), signatures(X[np.newaxis], 3, semiring=semiring)[0])
    assert repr(stream).startswith("SignatureStream(level=3")


def test_bayesian_is_the_largest_product():
    x = [[0.0, 1.0, 3.0, 4.0]]  # increments 1, 2, 1
    # max z, max z**2, max z[i] * z[j] over i < j, max z[i]**2 * z[j] over i < j
    assert signatures(x, words=["[1]", "[11]", "[1][1]", "[11][1]"], semiring="bayesian").tolist() == [[2.0, 4.0, 2.0, 4.0]]
    X = random_batch(np.random.default_rng(3), 4, 2, 30, "bayesian")
    estimator = ISSFeatures(words=["[1][2]", "[11][2]"], semiring="bayesian")
    assert same_bits(estimator.fit_transform(X), signatures(X, words=["[1][2]", "[11][2]"], semiring="bayesian"))


def test_bayesian_refuses_a_fall_and_keeps_the_stream():
    X = np.array([[[0.0, 1.0, 1.0, 3.0], [0.0, 0.5, 0.25, 1.0]]])
    with pytest.raises(ValueError, match=r"row 0 of X falls in channel 2 from 0.5 to 0.25 at point 2"):
        signatures(X, 2, semiring="bayesian")
    for falling in ([X[0, 0, ::-1]], np.array([[2, 1]], dtype=np.uint8)):  # unsigned: no wrap
        with pytest.raises(ValueError, match="row 0 of X falls in channel 1"):
            signatures(falling, 1, semiring="bayesian")
    stream = SignatureStream(2, channels=2, semiring="bayesian")
    stream.push([[0.0, 0.0], [1.0, 2.0]])
    before = stream.signature()
    for push in ([[2.0, 3.0], [3.0, 1.0]], [0.5, 3.0]):  # within the push, and against the last point
        with pytest.raises(ValueError, match="channel . falls from"):
            stream.push(push)
        assert len(stream) == 2 and same_bits(stream.signature(), before)


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus", "bayesian"])
def test_nonstrict_sums_are_their_recurrence_everywhere(semiring):
    rng = np.random.default_rng(40 + len(semiring))
    X = random_batch(rng, 5, 2, 13, semiring)
    listed = words(3, channels=2)
    chosen = [listed[i] for i in rng.choice(len(listed), size=10)]
    every = signatures(X, words=chosen, semiring=semiring, order="nonstrict", cumulative=True)
    for i, series in enumerate(X):
        for t in range(13):
            expected = [literal_value(w, series[:, :t + 1].tolist(), semiring, "nonstrict") for w in chosen]
            assert same_bits(every[i, t], expected), (i, t)
    for batch in (X, list(X)):  # a series per lane or one at a time: the same bits
        assert same_bits(signatures(batch, words=chosen, semiring=semiring, order="nonstrict"), every[:, -1])
    pooled = signatures(X, words=chosen, semiring=semiring, order="nonstrict", pool=("end", "max"))
    with np.errstate(invalid="ignore"):
        top = np.where(np.isnan(every[:, 1:]).any(axis=1), np.nan, every[:, 1:].max(axis=1))
    assert same_bits(pooled, np.concatenate([every[:, -1], top], axis=1))
    stream = SignatureStream(words=chosen, channels=2, semiring=semiring, order="nonstrict")
    for first in range(0, 13, 4):
        stream.push(X[3, :, first:first + 4].T)
    stream = pickle.loads(pickle.dumps(stream))
    assert same_bits(stream.signature(), every[3, -1]) and "order='nonstrict'" in repr(stream)
    estimator = ISSFeatures(words=chosen, semiring=semiring, order="nonstrict")
    assert same_bits(estimator.fit_transform(X), every[:, -1])


def test_nonstrict_sums_run_over_every_nondecreasing_tuple():
    x = [[0.0, 1.0, 3.0]]  # increments 1, 2
    assert signatures(x, 2, order="nonstrict").tolist() == [[3.0, 5.0, 7.0]]  # (1,1): 1 + 2 + 4
    rng = np.random.default_rng(8)
    X = rng.integers(-3, 4, size=(3, 2, 7)).astype(float)  # small integers: every sum exact
    listed = words(3, channels=2)
    for semiring, best in (("real", sum), ("maxplus", max), ("minplus", min)):
        got = signatures(X, 3, semiring=semiring, order="nonstrict")
        for series, row in zip(X, got):
            z = np.diff(series, axis=1)
            for word, value in zip(listed, row):
                terms = []
                for tuple_ in itertools.combinations_with_replacement(range(z.shape[1]), len(word)):
                    parts = [[z[c, i] ** e if semiring == "real" else e * z[c, i]
                              for c, e in enumerate(letter) if e] for letter, i in zip(word, tuple_)]
                    flat = [p for part in parts for p in part]
                    terms.append(math.prod(flat) if semiring == "real" else sum(flat))
                assert value == best(terms), (semiring, word)
    with pytest.raises(ValueError, match="order must be one of"):
        signatures(X, 2, order="weak")
    with pytest.raises(ValueError, match="order must be one of"):
        ISSFeatures(order="<=").fit(X)


def divided(value, t, normalisation):
    """The definition of a normalised value after t increments: one
    division by t, or by sqrt(t) rounded once; none at t = 0."""
    if t == 0:
        return value
    return value / (float(t) if normalisation == "linear" else math.sqrt(t))


@pytest.mark.parametrize("normalisation", ["linear", "sqrt"])
@pytest.mark.parametrize("semiring, order", [("real", "strict"), ("maxplus", "nonstrict"),
                                             ("minplus", "strict"), ("bayesian", "nonstrict")])
def test_normalised_values_are_each_value_divided(normalisation, semiring, order):
    rng = np.random.default_rng(60 + len(semiring))
    X = random_batch(rng, 5, 2, 11, semiring)
    listed = words(3, channels=2)
    chosen = [listed[i] for i in rng.choice(len(listed), size=8)]
    options = dict(words=chosen, semiring=semiring, order=order, normalisation=normalisation)
    every = signatures(X, cumulative=True, **options)
    c = np.array([[[divided(literal_value(w, s[:, :t + 1].tolist(), semiring, order), t, normalisation)
                    for w in chosen] for t in range(11)] for s in X])
    assert same_bits(every, c)
    for batch in (X, list(X)):
        assert same_bits(signatures(batch, **options), c[:, -1])
    ragged = signatures([X[0, :, :5], X[1]], **options)
    assert same_bits(ragged[0], [divided(literal_value(w, X[0, :, :5].tolist(), semiring, order), 4,
                                         normalisation) for w in chosen])
    pooled = signatures(X, pool=("end", "max", "mean"), **options)
    with np.errstate(invalid="ignore"):
        top = np.where(np.isnan(c[:, 1:]).any(axis=1), np.nan, c[:, 1:].max(axis=1))
    mean = np.zeros_like(c[:, 1])
    for t in range(1, 11):
        mean = c[:, t] if t == 1 else mean + c[:, t]
    assert same_bits(pooled, np.concatenate([c[:, -1], top, mean / 10.0], axis=1))
    stream = SignatureStream(words=chosen, channels=2, semiring=semiring, order=order,
                             normalisation=normalisation)
    stream.push(X[2, :, :6].T)
    assert same_bits(stream.signature(), c[2, 5])
    stream = pickle.loads(pickle.dumps(stream))
    stream.push(X[2, :, 6:].T)
    assert same_bits(stream.signature(), c[2, -1]) and "normalisation=" in repr(stream)
    estimator = ISSFeatures(words=chosen, semiring=semiring, order=order, normalisation=normalisation)
    assert same_bits(estimator.fit_transform(X), c[:, -1])


def test_normalised_signatures_of_one_channel():
    X = np.random.default_rng(5).standard_normal((4, 30)).cumsum(axis=1)
    expected = [[value / math.sqrt(29) for value in tevra.compute(row, 4)] for row in X]
    assert same_bits(signatures(X, 4, normalisation="sqrt"), expected)
    stream = SignatureStream(4, normalisation="linear")
    stream.push(X[0])
    assert same_bits(stream.signature(), [value / 29.0 for value in tevra.compute(X[0], 4)])
    with pytest.raises(ValueError, match="normalisation must be None, 'linear' or 'sqrt'"):
        signatures(X, 2, normalisation="T")
    with pytest.raises(ValueError, match="normalisation must be"):
        SignatureStream(2, normalisation=True)


# The letter functions as defined (NaN kept; zeros give +0.0).
FUNCTIONS = {
    None: lambda z: z,
    "abs": lambda z: z if math.isnan(z) else math.fabs(z),
    "pos": lambda z: z if math.isnan(z) else (z if z > 0 else 0.0),
    "neg": lambda z: z if math.isnan(z) else (-z if z < 0 else 0.0),
    "sign": lambda z: z if math.isnan(z) else (1.0 if z > 0 else -1.0 if z < 0 else 0.0),
}


def through(x, functions):
    """Points whose increments, taken one by one from 0, are the functions
    of x's: the literal value over them is the value with the functions
    whenever the running sums are exact (small integers)."""
    out = []
    for channel, name in zip(x, functions):
        points = [0.0]
        for i in range(len(channel) - 1):
            points.append(points[-1] + FUNCTIONS[name](channel[i + 1] - channel[i]))
        out.append(points)
    return out


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus", "bayesian"])
def test_letter_functions_take_each_increment_first(semiring):
    rng = np.random.default_rng(70 + len(semiring))
    X = rng.integers(-4, 5, size=(4, 3, 12)).astype(float)  # every increment and running sum exact
    listed = words(3, channels=3)
    chosen = [listed[i] for i in rng.choice(len(listed), size=10)]
    functions = ["abs", "pos", "neg"] if semiring == "bayesian" else ["sign", None, "neg"]
    for order in ("strict", "nonstrict"):
        options = dict(words=chosen, semiring=semiring, order=order, letter_function=functions)
        every = signatures(X, cumulative=True, **options)
        expected = [[[literal_value(w, through(s[:, :t + 1].tolist(), functions), semiring, order)
                      for w in chosen] for t in range(12)] for s in X]
        assert same_bits(every, expected)
        for batch in (X, list(X)):
            assert same_bits(signatures(batch, **options), every[:, -1])
        stream = SignatureStream(words=chosen, channels=3, semiring=semiring, order=order,
                                 letter_function=functions)
        stream.push(X[1, :, :5].T)
        stream = pickle.loads(pickle.dumps(stream))
        stream.push(X[1, :, 5:].T)
        assert same_bits(stream.signature(), every[1, -1]) and "letter_function=" in repr(stream)
        estimator = ISSFeatures(words=chosen, semiring=semiring, order=order, letter_function=functions)
        assert same_bits(estimator.fit_transform(X), every[:, -1])


def test_letter_functions_of_one_channel_and_their_refusals():
    x = [[0.0, 2.0, -1.0, 1.0]]  # increments 2, -3, 2
    assert signatures(x, 1, letter_function="abs").tolist() == [[7.0]]
    assert signatures(x, 1, letter_function="pos").tolist() == [[4.0]]
    assert signatures(x, 1, letter_function="neg").tolist() == [[3.0]]
    assert signatures(x, 2, letter_function="sign").tolist() == [[1.0, 3.0, -1.0]]  # (1,1): -1 + 1 - 1
    zero, nan = np.array([[0.0, -0.0]]), np.array([[0.0, np.nan]])  # increments -0.0 and NaN
    assert np.signbit(signatures(zero, 1, semiring="maxplus")[0, 0])  # max-plus keeps the letter's bits
    for name in ("abs", "pos", "neg", "sign"):
        assert not np.signbit(signatures(zero, 1, semiring="maxplus", letter_function=name)[0, 0])
        assert np.isnan(signatures(nan, 1, letter_function=name, nan_padding="propagate")[0, 0])
    with pytest.raises(ValueError, match="letter_function must be None, one of"):
        signatures(np.zeros((2, 2, 4)), 1, letter_function=["abs"])
    with pytest.raises(ValueError, match="letter_function must name one of"):
        signatures(np.zeros((2, 4)), 1, letter_function="square")
    with pytest.raises(ValueError, match="letter_function must"):
        ISSFeatures(letter_function=3).fit(np.zeros((2, 4)))
    falling = np.array([[[0.0, -1.0, -3.0], [0.0, 1.0, 2.0]]])
    assert signatures(falling, 1, semiring="bayesian", letter_function=["neg", None]).tolist() == [[2.0, 1.0]]
    with pytest.raises(ValueError, match="never fall"):
        signatures(falling, 1, semiring="bayesian", letter_function=[None, "abs"])


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus", "bayesian"])
def test_gap_rates_discount_each_depth(semiring):
    rng = np.random.default_rng(80 + len(semiring))
    X = random_batch(rng, 4, 2, 12, semiring)
    listed = words(3, channels=2)
    chosen = [listed[i] for i in rng.choice(len(listed), size=10)]
    rates = [0.75, 0.0, 2.5]
    for order, scale in (("strict", None), ("nonstrict", 4.0)):
        options = dict(words=chosen, semiring=semiring, order=order, gap_decay=rates, gap_scale=scale)
        every = signatures(X, cumulative=True, **options)
        q = [rate / (scale or 11.0) for rate in rates]
        expected = [[[literal_value(w, s[:, :t + 1].tolist(), semiring, order, q) for w in chosen]
                     for t in range(12)] for s in X]
        assert same_bits(every, expected)
        for batch in (X, list(X)):
            assert same_bits(signatures(batch, **options), every[:, -1])
        estimator = ISSFeatures(words=chosen, semiring=semiring, order=order, gap_decay=rates, gap_scale=scale)
        assert same_bits(estimator.fit_transform(X), every[:, -1])
        pooled = signatures(X, pool=("end", "min"), **options)
        with np.errstate(invalid="ignore"):
            low = np.where(np.isnan(every[:, 1:]).any(axis=1), np.nan, every[:, 1:].min(axis=1))
        assert same_bits(pooled, np.concatenate([every[:, -1], low], axis=1))
    stream = SignatureStream(words=chosen, channels=2, semiring=semiring, gap_decay=rates, gap_scale=11.0)
    stream.push(X[0, :, :7].T)
    stream = pickle.loads(pickle.dumps(stream))
    stream.push(X[0, :, 7:].T)
    assert same_bits(stream.signature(), signatures(X[:1], words=chosen, semiring=semiring,
                                                    gap_decay=rates)[0]) and "gap_decay=" in repr(stream)


def test_gap_rates_weight_each_tuple_by_its_gaps():
    """Max-plus against every index tuple with its weights added up: the
    recurrence rounds in another order, so within 1e-9."""
    rng = np.random.default_rng(12)
    X = rng.standard_normal((2, 2, 8)).cumsum(axis=2)
    rates, scale = [0.5, 1.5, 3.0], 2.0
    q = [rate / scale for rate in rates]
    listed = words(3, channels=2)
    for order in ("strict", "nonstrict"):
        got = signatures(X, 3, semiring="maxplus", order=order, gap_decay=rates, gap_scale=scale)
        for series, row in zip(X, got):
            z = np.diff(series, axis=1)
            t = z.shape[1]
            tuples = (itertools.combinations if order == "strict"
                      else itertools.combinations_with_replacement)
            for word, value in zip(listed, row):
                k, best = len(word), -math.inf
                for index in tuples(range(1, t + 1), k):
                    total = sum(e * z[c, i - 1] for letter, i in zip(word, index) for c, e in enumerate(letter))
                    ends = list(index) + [t]
                    for j in range(k):  # inner gaps count the steps between, the last gap up to t
                        steps = ends[j + 1] - ends[j] - (1 if order == "strict" and j < k - 1 else 0)
                        total -= q[j] * steps
                    best = max(best, total)
                assert value == pytest.approx(best, abs=1e-9), (order, word)


def test_gap_rates_and_decay_refusals():
    X = random_batch(np.random.default_rng(1), 3, 2, 9)
    chosen = [((1, 0), (0, 1), (1, 1))]
    assert same_bits(signatures(X, words=chosen, gap_decay=[0.3] * 3, gap_scale=1.0),
                     signatures(X, words=chosen, decay=0.3))
    cases = [(dict(gap_decay=[0.5], decay=0.5), "cannot be given with decay"),
             (dict(gap_decay=[-1.0]), "finite numbers >= 0"), (dict(gap_decay=[]), "non-empty"),
             (dict(gap_decay=0.5), "non-empty sequence"), (dict(gap_scale=2.0), "gap_scale is the scale"),
             (dict(gap_decay=[1.0], gap_scale=0.0), "gap_scale must be a finite number > 0")]
    for options, match in cases:
        with pytest.raises(ValueError, match=match):
            signatures(X, words=chosen, **options)
    with pytest.raises(ValueError, match="give gap_scale"):
        SignatureStream(words=chosen, channels=2, gap_decay=[1.0])


def literal_cosine(word, x, w, order="strict"):
    """The cosine-weighted real value, column by column: depth k keeps re
    and im, re[t] = term + (c * re[t-1] - s * im[t-1]) and im[t] = s *
    re[t-1] + c * im[t-1] with c, s = cos(w[k-1]), sin(w[k-1]) (the C
    library's), term the letter's value times the prefix's re; depths past
    w, or of w 0, add the term alone."""
    n, strict, above = len(x[0]), order == "strict", None
    for k, letter in enumerate(word, start=1):
        weighted = k <= len(w) and w[k - 1] != 0.0
        c, s = (math.cos(w[k - 1]), math.sin(w[k - 1])) if weighted else (1.0, 0.0)
        re, im = [0.0] * n, [0.0] * n
        for t in range(k if strict else 1, n):
            v = None
            for ch, e in enumerate(letter):
                if e:
                    factor = _libm.pow(x[ch][t] - x[ch][t - 1], float(e))
                    v = factor if v is None else v * factor
            term = v if k == 1 else v * above[t - 1 if strict else t]
            if weighted:
                re[t] = term + (c * re[t - 1] - s * im[t - 1])
                im[t] = s * re[t - 1] + c * im[t - 1]
            else:
                re[t] = term + re[t - 1]
        above = re
    return above[n - 1]


def test_gap_cosines_are_their_recurrence():
    rng = np.random.default_rng(90)
    X = random_batch(rng, 4, 2, 12)
    listed = words(3, channels=2)
    chosen = [listed[i] for i in rng.choice(len(listed), size=10)]
    frequencies = [2.0, 0.0, -7.5]
    for order, scale in (("strict", None), ("nonstrict", 5.0)):
        options = dict(words=chosen, order=order, gap_cosine=frequencies, gap_scale=scale)
        every = signatures(X, cumulative=True, **options)
        w = [f / (scale or 11.0) for f in frequencies]
        expected = [[[literal_cosine(word, s[:, :t + 1].tolist(), w, order) for word in chosen]
                     for t in range(12)] for s in X]
        assert same_bits(every, expected)
        for batch in (X, list(X)):
            assert same_bits(signatures(batch, **options), every[:, -1])
        assert same_bits(ISSFeatures(words=chosen, order=order, gap_cosine=frequencies,
                                     gap_scale=scale).fit_transform(X), every[:, -1])
        pooled = signatures(X, pool=("end", "max"), **options)
        with np.errstate(invalid="ignore"):
            top = np.where(np.isnan(every[:, 1:]).any(axis=1), np.nan, every[:, 1:].max(axis=1))
        assert same_bits(pooled, np.concatenate([every[:, -1], top], axis=1))
    stream = SignatureStream(words=chosen, channels=2, gap_cosine=frequencies, gap_scale=11.0)
    stream.push(X[0, :, :6].T)
    stream = pickle.loads(pickle.dumps(stream))
    stream.push(X[0, :, 6:].T)
    assert same_bits(stream.signature(), signatures(X[:1], words=chosen, gap_cosine=frequencies)[0])
    assert "gap_cosine=" in repr(stream)


def test_gap_cosines_weight_each_tuple_by_the_cosines_of_its_gaps():
    """Every index tuple summed with its weights: the recurrence rounds in
    another order, so within 1e-12 of the sum of the terms' sizes."""
    rng = np.random.default_rng(13)
    X = rng.standard_normal((2, 2, 8)).cumsum(axis=2)
    frequencies, scale = [1.5, -4.0, 9.0], 3.0
    w = [f / scale for f in frequencies]
    listed = words(3, channels=2)
    for order in ("strict", "nonstrict"):
        got = signatures(X, 3, order=order, gap_cosine=frequencies, gap_scale=scale)
        for series, row in zip(X, got):
            z = np.diff(series, axis=1)
            t = z.shape[1]
            tuples = itertools.combinations if order == "strict" else itertools.combinations_with_replacement
            for word, value in zip(listed, row):
                k, terms = len(word), []
                for index in tuples(range(1, t + 1), k):
                    term = math.prod(z[c, i - 1] ** e for letter, i in zip(word, index)
                                     for c, e in enumerate(letter) if e)
                    ends = list(index) + [t]
                    for j in range(k):
                        steps = ends[j + 1] - ends[j] - (1 if order == "strict" and j < k - 1 else 0)
                        term *= math.cos(w[j] * steps)
                    terms.append(term)
                assert abs(value - math.fsum(terms)) <= 1e-12 * (1 + sum(map(abs, terms))), (order, word)


def test_several_sets_of_gap_cosines_give_blocks_of_columns():
    from tevra_features import feature_count

    X = random_batch(np.random.default_rng(5), 3, 2, 10)
    sets = [(1.0, 2.0), (0.5,), (-3.0, 0.0, 4.0)]
    estimator = ISSFeatures(2, gap_cosine=sets, gap_scale=9.0).fit(X)
    blocks = [signatures(X, 2, gap_cosine=list(one), gap_scale=9.0) for one in sets]
    assert same_bits(estimator.transform(X), np.concatenate(blocks, axis=1))
    names = estimator.get_feature_names_out()
    labels = word_labels(2, channels=2)
    assert list(names) == [f"c{n}:{text}" for n in range(3) for text in labels]
    assert feature_count(2, channels=2, gap_cosine=sets) == 3 * len(labels) == len(names)
    assert feature_count(2, channels=2, gap_cosine=(1.0, 2.0)) == len(labels)
    with pytest.raises(ValueError, match="gap_cosine must hold finite numbers"):
        feature_count(2, gap_cosine=[(1.0,), (math.nan,)])


def test_gap_cosine_refusals():
    X = random_batch(np.random.default_rng(2), 3, 2, 9)
    chosen = [((1, 0), (0, 1))]
    cases = [(dict(gap_cosine=[1.0], semiring="maxplus"), "real sums only"),
             (dict(gap_cosine=[1.0], decay=0.5), "cannot be given with decay"),
             (dict(gap_cosine=[1.0], gap_decay=[1.0]), "give one of them"),
             (dict(gap_cosine=[math.inf]), "finite numbers"), (dict(gap_cosine=[]), "non-empty")]
    for options, match in cases:
        with pytest.raises(ValueError, match=match):
            signatures(X, words=chosen, **options)
    with pytest.raises(ValueError, match="give gap_scale"):
        SignatureStream(words=chosen, channels=2, gap_cosine=[1.0])


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus", "bayesian"])
def test_negative_exponents_are_their_definition(semiring):
    rng = np.random.default_rng(100 + len(semiring))
    X = random_batch(rng, 4, 2, 10, semiring)  # zero increments, a NaN and an infinity among them
    chosen = [((-1, 0),), ((0, -2), (1, 1)), ((2, -1), (-3, 0)), ((1, 0), (0, -1), (-1, 2)), ((-2, 0),)]
    every = signatures(X, words=chosen, semiring=semiring, cumulative=True)
    expected = [[[literal_value(w, s[:, :t + 1].tolist(), semiring) for w in chosen] for t in range(10)]
                for s in X]
    assert same_bits(every, expected)
    for batch in (X, list(X)):  # a series per lane, and one at a time
        assert same_bits(signatures(batch, words=chosen, semiring=semiring), every[:, -1])
    pooled = signatures(X, words=chosen, semiring=semiring, pool=("end", "min"))
    with np.errstate(invalid="ignore"):
        low = np.where(np.isnan(every[:, 1:]).any(axis=1), np.nan, every[:, 1:].min(axis=1))
    assert same_bits(pooled, np.concatenate([every[:, -1], low], axis=1))
    stream = SignatureStream(words=chosen, channels=2, semiring=semiring)
    stream.push(X[2, :, :4].T)
    stream = pickle.loads(pickle.dumps(stream))
    stream.push(X[2, :, 4:].T)
    assert same_bits(stream.signature(), every[2, -1])
    estimator = ISSFeatures(words=chosen, semiring=semiring).fit(X)
    assert same_bits(estimator.transform(X), every[:, -1])
    names = list(estimator.get_feature_names_out())
    assert names[:3] == ["[1^-1]", "[2^-2][12]", "[1,1,2^-1][1^-3]"]
    assert [parse_label(name, 2) for name in names] == chosen
    assert same_bits(signatures(X, words=names, semiring=semiring), every[:, -1])


def test_negative_powers_of_zero_follow_ieee():
    x = np.array([[0.0, 0.0, -0.0, 1.0]])  # increments +0.0, -0.0, 1.0
    steps = signatures(x, words=[((-1,),), ((-2,),)], cumulative=True)[0]
    assert steps[1].tolist() == [math.inf, math.inf]  # pow(+0, -1), pow(+0, -2)
    assert math.isnan(steps[2, 0]) and steps[2, 1] == math.inf  # +inf + pow(-0, -1) = +inf - inf
    assert signatures(x, words=[((-1,),)], semiring="maxplus").tolist() == [[0.0]]  # max of -z
    with pytest.raises(ValueError, match="integers of size below 2\\*\\*32"):
        signatures(x, words=[((-2**32,),)])
    with pytest.raises(ValueError, match="is not a word"):
        signatures(x, words=["[1^x]"])


def layouts(X):
    """The same series in every layout the input takes."""
    yield "C", X
    yield "F", np.asfortranarray(X)
    yield "channels last", np.ascontiguousarray(X.transpose(0, 2, 1))
    yield "strided view", np.repeat(X, 2, axis=2)[:, :, ::2]
    yield "list of (channels, points)", list(X)
    yield "list of (points, channels)", [series.T for series in X]


@pytest.mark.parametrize("semiring", ["real", "maxplus"])
def test_every_layout_gives_the_same_bits(semiring):
    X = random_batch(np.random.default_rng(4), 5, 3, 15)
    expected = signatures(X, 3, semiring=semiring)
    for name, view in layouts(X):
        last = name in ("channels last", "list of (points, channels)")
        assert same_bits(signatures(view, 3, semiring=semiring, channels_last=last), expected), name


def test_one_channel_is_compute():
    rng = np.random.default_rng(9)
    X = rng.standard_normal((6, 40)).cumsum(axis=1)
    expected = np.array([tevra.compute(row, 6) for row in X])
    assert same_bits(signatures(X[:, np.newaxis, :], 6), expected)
    assert same_bits(signatures(X, words=[((e,),) for e in (1, 2)] + [((1,), (1,))]), expected[:, :3])
    assert same_bits(signatures(X.astype(np.float32)[:, :, np.newaxis], 4, channels_last=True),
                     [tevra.compute(row, 4) for row in X.astype(np.float32)])


def test_chosen_words_are_columns_of_the_full_listing():
    X = random_batch(np.random.default_rng(2), 4, 2, 25)
    listed = words(4, channels=2)
    full = signatures(X, 4)
    picks = [7, 3, 3, len(listed) - 1, 0]
    assert same_bits(signatures(X, words=[listed[i] for i in picks]), full[:, picks])
    labels = word_labels(4, channels=2)
    assert same_bits(signatures(X, words=[labels[i] for i in picks]), full[:, picks])


def test_unequal_lengths_and_integers():
    rng = np.random.default_rng(6)
    series = [rng.integers(-5, 5, size=(2, n)) for n in (4, 9, 17)]
    result = signatures(series, 2, semiring="minplus")
    expected = [[literal_value(w, s.astype(float).tolist(), "minplus") for w in words(2, channels=2)]
                for s in series]
    assert same_bits(result, expected)


@pytest.mark.parametrize("channels", [1, 2, 3, 6])
def test_the_listing_is_ordered_and_counted(channels):
    listed = words(4, channels=channels)
    assert len(listed) == len(set(listed)) == word_count(4, channels)
    weight = [sum(map(sum, word)) for word in listed]
    assert weight == sorted(weight)
    # Within a weight: lexicographic, letters by weight, then exponents, descending.
    keys = [tuple((-sum(letter), tuple(-e for e in letter)) for letter in word) for word in listed]
    for w in set(weight):
        same = [key for key, v in zip(keys, weight) if v == w]
        assert same == sorted(same)
    labels = word_labels(4, channels=channels)
    assert [parse_label(text, channels) for text in labels] == listed
    if channels == 1:
        assert [tuple(letter[0] for letter in word) for word in listed] == words(4)
    assert word_count(4, 6) == 5390 and word_count(6, 6) == 452907


def test_labels_of_many_channels():
    word = ((2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), (0, 0, 1) + (0,) * 9)
    assert parse_label("[1,1,12][3]", 12) == word
    assert word_labels(1, channels=12)[:2] == ["[1]", "[2]"]


BAD = [
    ("both level and words", lambda X: signatures(X, 2, words=["[1]"]), TypeError, "either level or words"),
    ("unknown semiring", lambda X: signatures(X, 2, semiring="tropical"), ValueError, "semiring must be"),
    ("label of a channel too many", lambda X: signatures(X, words=["[14]"]), ValueError, "'\\[14\\]'"),
    ("letter of zeros", lambda X: signatures(X, words=[((0, 0, 0),)]), ValueError, "not all zero"),
    ("letter of two exponents", lambda X: signatures(X, words=[((1, 0),)]), ValueError, "3 exponents, integers"),
    ("not a label", lambda X: signatures(X, words=["1,2"]), ValueError, "'1,2' is not a word"),
    ("too few points", lambda X: signatures(X[:, :, :2], words=["[1][2][3]"]), ValueError,
     r"row 0 of X has 2 point\(s\)"),
    ("channels differ", lambda X: signatures([X[0], X[1, :2]], 1), ValueError, "differ in their number"),
    ("cumulative out of separate series", lambda X: signatures(list(X), 2, semiring="maxplus", cumulative=True,
                                                               out=np.empty((3, 8, 9))),
     ValueError, "out cannot be given"),
    ("stream point of too few channels", lambda X: SignatureStream(2, channels=3).push([1.0, 2.0]),
     ValueError, r"got shape \(2,\)"),
    ("stream points of too few channels", lambda X: SignatureStream(2, channels=3).push(np.zeros((4, 2))),
     ValueError, r"got shape \(4, 2\)"),
    ("stream of an unknown semiring", lambda X: SignatureStream(2, semiring="max"), ValueError,
     "semiring must be"),
    ("stream of text", lambda X: SignatureStream(2, channels=2).push([["a", "b"]]), TypeError,
     "real numbers"),
    ("4-D", lambda X: signatures(X[np.newaxis], 2, semiring="maxplus"), ValueError, "2-D or 3-D"),
    ("too many words", lambda X: signatures(np.zeros((2, 40, 30)), 30), MemoryError, "would take"),
    ("a level beyond reach", lambda X: signatures(X, 10**9), MemoryError, "2\\*\\*64 words or more"),
    ("listing too many words", lambda X: words(30, channels=2), ValueError, "more than the 50000000"),
    ("labels of too many words", lambda X: word_labels(40), ValueError, "2\\*\\*40 - 1 words"),
]


@pytest.mark.parametrize("call, error, match", [case[1:] for case in BAD], ids=[case[0] for case in BAD])
def test_bad_arguments(call, error, match):
    with pytest.raises(error, match=match):
        call(random_batch(np.random.default_rng(0), 3, 3, 8))
