"""Pools over time against their definitions written out in Python over the
cumulative=True values: every pool, semiring, layout, NaN and ties, bit for
bit; and the errors of the arguments."""

import math

import numpy as np
import pytest

from tevra_features import signatures, window_signatures, word_labels

POOLS = ("end", "max", "min", "mean", "ppv", "lspv", "argmax")


def literal_pool(name, values, b):
    """Pool `name` of one word's values c_1 .. c_n (c_0 alone for a series
    of one point, t = 0), one operation at a time as defined."""
    n = len(values)
    steps = [0] if n == 1 and getattr(values, "one_point", False) else range(1, n + 1)
    nan = any(math.isnan(v) for v in values)
    if name == "end":
        return values[-1]
    if name in ("max", "min", "argmax"):
        if nan:
            return math.nan
        best, at = values[0], steps[0]
        for t, v in zip(steps, values):
            if (v > best) if name != "min" else (v < best):
                best, at = v, t
        return at / n if name == "argmax" else best
    if name == "mean":
        total = values[0]
        for v in values[1:]:
            total = total + v
        return total / n
    above = [v > b for v in values]
    if name == "ppv":
        return sum(above) / n
    longest = run = 0
    for flag in above:
        run = run + 1 if flag else 0
        longest = max(longest, run)
    return longest / n


class OnePoint(list):
    one_point = True


def literal_pools(cumulative, pools, thresholds):
    """The pooled row of one series from its cumulative array (points by
    words), pool-major."""
    row = []
    for name in pools:
        for j in range(cumulative.shape[1]):
            column = [float(v) for v in cumulative[:, j]]
            values = OnePoint(column) if len(column) == 1 else column[1:]
            row.append(literal_pool(name, values, float(thresholds[j])))
    return np.array(row)


def same_bits(actual, expected):
    actual, expected = np.asarray(actual), np.asarray(expected)
    assert actual.shape == expected.shape
    nan = np.isnan(actual)
    assert np.array_equal(nan, np.isnan(expected))
    assert np.array_equal(actual[~nan].view(np.uint64), expected[~nan].view(np.uint64))


def random_walks(rng, count, channels, lengths):
    """Series of small integer steps (many ties, exact zeros and -0.0), some
    with a NaN."""
    series = []
    for points in lengths:
        x = rng.integers(-2, 3, size=(channels, points)).astype(np.float64) * 0.5
        x[x == 0] = rng.choice([0.0, -0.0], size=int((x == 0).sum()))
        if rng.random() < 0.3:
            x[rng.integers(channels), rng.integers(points)] = np.nan
        series.append(x)
    return series


CHOSEN = [((1, 0), (0, 2)), ((1, 1),), ((1, 0), (1, 0)), ((1, 0),), ((1, 1),), ((0, 1), (1, 0), (1, 0))]

# name: (how X is made from the channel series, keyword arguments)
LAYOUTS = {
    "2-D array": (lambda s: np.stack([x[0] for x in s]), {"level": 3}),
    "2-D array, level 8": (lambda s: np.stack([x[0] for x in s]), {"level": 8}),
    "2-D int array": (lambda s: np.nan_to_num(np.stack([x[0] for x in s])).astype(np.int64) * 3,
                      {"level": 2}),
    "2-D transposed": (lambda s: np.ascontiguousarray(np.stack([x[0] for x in s]).T).T, {"level": 3}),
    "list": (lambda s: [x[0] for x in s], {"level": 3}),
    "3-D array": (lambda s: np.stack(s), {"level": 2}),
    "3-D channels last": (lambda s: np.stack(s).transpose(0, 2, 1),
                          {"level": 2, "channels_last": True}),
    "list of 2-D": (lambda s: s, {"level": 2}),
    "words": (lambda s: np.stack(s), {"words": CHOSEN}),
    "words, list": (lambda s: s, {"words": CHOSEN}),
}


@pytest.mark.parametrize("semiring", ["real", "maxplus", "minplus"])
@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_every_pool_is_its_definition_over_the_cumulative_values(layout, semiring):
    rng = np.random.default_rng(abs(hash((layout, semiring))) % 2**32)
    make, options = LAYOUTS[layout]
    equal = not layout.startswith("list") and layout != "words, list"
    lengths = [9] * 5 if equal else [9, 4, 12, 3, 7]
    X = make(random_walks(rng, 5, 2, lengths))
    options = dict(options, nan_padding="propagate")  # a NaN may come last
    cumulative = signatures(X, semiring=semiring, cumulative=True, **options)
    words = cumulative[0].shape[-1]
    thresholds = rng.choice([-1.0, -0.25, 0.0, 0.5, 1.5, np.nan, -np.inf], size=words)
    pooled = signatures(X, semiring=semiring, pool=POOLS, thresholds=thresholds, **options)
    expected = np.array([literal_pools(c, POOLS, thresholds) for c in cumulative])
    same_bits(pooled, expected)
    same_bits(signatures(X, semiring=semiring, pool=("end",), **options),
              signatures(X, semiring=semiring, **options))
    # Any subset in any order: the same columns, pool-major.
    chosen = ("argmax", "ppv", "min")
    columns = [POOLS.index(p) * words + j for p in chosen for j in range(words)]
    same_bits(signatures(X, semiring=semiring, pool=chosen, thresholds=thresholds, n_jobs=3,
                         **options), pooled[:, columns])


@pytest.mark.parametrize("semiring", ["real", "maxplus"])
def test_one_point_pools_its_initial_value(semiring):
    X = [[2.0], [5.0]]
    got = signatures(X, 1, semiring=semiring, pool=POOLS, thresholds=[-np.inf])
    c0, above = (0.0, 1.0) if semiring == "real" else (-np.inf, 0.0)
    same_bits(got, np.tile([c0, c0, c0, c0, above, above, 0.0], (2, 1)))


def test_windows_pool_within_each_window():
    rng = np.random.default_rng(5)
    X = np.stack([x[0] for x in random_walks(rng, 3, 1, [13] * 3)])
    thresholds = rng.normal(size=3)
    got = window_signatures(X, 2, windows=(5, 4), pool=("max", "lspv"), thresholds=thresholds)
    parts = [signatures(X[:, a:a + 5], 2, pool=("max", "lspv"), thresholds=thresholds)
             for a in (0, 4, 8)]
    same_bits(got, np.concatenate(parts, axis=1))
    same_bits(parts[1], [literal_pools(c, ("max", "lspv"), thresholds)
                         for c in signatures(X[:, 4:9], 2, cumulative=True)])


def test_out_receives_the_pools():
    X = np.arange(12.0).reshape(3, 4) ** 1.5
    out = np.full((3, 2 * 7), np.nan)
    assert signatures(X, 3, pool=("mean", "max"), out=out) is out
    same_bits(out, signatures(X, 3, pool=("mean", "max")))


@pytest.mark.parametrize("semiring, decay", [("real", 0.0), ("real", 0.3), ("maxplus", 0.0),
                                            ("minplus", 0.7)])
@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_several_thresholds_per_word_are_separate_calls_side_by_side(layout, semiring, decay):
    """Thresholds of shape (words, Q): ppv and lspv take Q columns per word,
    word-major, each those of the call with b[:, q] alone; the other pools
    are those of any one call."""
    rng = np.random.default_rng(abs(hash((layout, semiring, decay, "Q"))) % 2**32)
    make, options = LAYOUTS[layout]
    equal = not layout.startswith("list") and layout != "words, list"
    lengths = [9] * 6 if equal else [9, 4, 12, 3, 7, 5]
    X = make(random_walks(rng, 6, 2, lengths))
    options = dict(options, nan_padding="propagate", semiring=semiring, decay=decay)
    if "int" in layout and decay:
        options["decay"] = 0.0
    words = signatures(X, **options).shape[1]
    for q_count in (1, 4):
        b = rng.choice([-1.0, -0.25, 0.0, 0.5, 1.5, np.nan, -np.inf, np.inf], size=(words, q_count))
        pooled = signatures(X, pool=POOLS, thresholds=b, n_jobs=2, **options)
        single = [signatures(X, pool=POOLS, thresholds=b[:, q], **options) for q in range(q_count)]
        expected, at = [], 0
        for name in POOLS:
            parts = [one[:, at:at + words] for one in single]
            at += words
            if name in ("ppv", "lspv"):
                expected.append(np.stack(parts, axis=2).reshape(len(parts[0]), words * q_count))
            else:
                expected.append(parts[0])
        same_bits(pooled, np.concatenate(expected, axis=1))
    # One threshold per word as (words, 1) is the call with (words,).
    same_bits(signatures(X, pool=("lspv", "max"), thresholds=b[:, :1], **options),
              signatures(X, pool=("lspv", "max"), thresholds=b[:, 0], **options))


@pytest.mark.parametrize("semiring, decay", [("real", 0.0), ("real", 0.2), ("maxplus", 0.0),
                                            ("minplus", 0.5)])
def test_lanes_pool_as_one_series_at_a_time(semiring, decay):
    """Series of one length pooled a series per vector lane (the default
    for several) get the bits of each pooled alone, for counts around the
    lanes of every variant and lengths around the walk's blocks."""
    from tevra_features import _engine
    from tevra_features._signatures.letters import letter_table
    from tevra_features._signatures.multichannel import semiring_code
    from tevra_features._signatures.pool import pooled_width

    rng = np.random.default_rng(int(decay * 10) + len(semiring))
    words = [((1, 0),), ((0, 1), (1, 1)), ((1, 0), (0, 1), (1, 0)), ((1, 1),), ((1, 0), (0, 1)),
             ((2, 0), (0, 1)), ((0, 1), (1, 1))]
    letters, spelled = letter_table(words, 2)
    for count, points, q_count, pools in [(1, 3, 1, POOLS), (3, 33, 9, ("end", "mean", "ppv")),
                                          (4, 34, 2, ("lspv", "argmax", "min")),
                                          (5, 300, 3, POOLS), (9, 3, 4, ("ppv", "max")),
                                          (17, 70, 1, ("mean",))]:
        X = np.stack(random_walks(rng, count, 2, [points] * count))
        b = rng.choice([-1.0, -0.25, 0.0, 0.5, 1.5, np.nan, -np.inf], size=(len(words), q_count))
        width = pooled_width(pools, len(words), q_count)
        got = {}
        for batching in ("series", "lanes"):
            out = np.full((count, width), -7.0)
            _engine.pooled_word_signatures_of_array(
                X, letters, spelled, semiring_code(semiring), 3, out, [POOLS.index(p) for p in pools],
                b, decay=decay, batching=_engine.Batching.__members__[batching])
            got[batching] = out
        same_bits(got["lanes"], got["series"])


@pytest.mark.parametrize("decay", [0.0, 0.3])
@pytest.mark.parametrize("level", [1, 2, 3, 4, 6, 7, 8, 9, 10])
def test_one_channel_arrays_pool_as_defined_in_lanes_and_alone(level, decay):
    """The rows of a 2-D array of one channel, pooled a series per vector
    lane (the default for several, and for any decay) or one at a time, are
    the pools of their cumulative (discounted) values, for counts around the
    lanes of every variant and lengths around the walk's blocks."""
    from tevra_features import _engine
    from tevra_features._signatures.pool import pool_codes

    rng = np.random.default_rng(100 * level + int(10 * decay))
    words = 2**level - 1
    for count, points in [(1, level + 1), (3, level + 5), (9, 40), (17, 300)][: 2 if level >= 9 else 4]:
        X = np.stack([x[0] for x in random_walks(rng, count, 1, [points] * count)])
        cumulative = signatures(X, level, cumulative=True, decay=decay, nan_padding="propagate")
        b = rng.choice([-1.0, -0.25, 0.0, 0.5, 1.5, np.nan, -np.inf], size=words)
        pooled = signatures(X, level, pool=POOLS, thresholds=b, decay=decay, nan_padding="propagate")
        same_bits(pooled, np.array([literal_pools(c, POOLS, b) for c in cumulative]))
        if decay:
            continue
        several = rng.choice([-1.0, 0.0, 0.5, np.nan], size=(words, 3))
        got = {}
        for batching in ("series", "lanes"):
            out = np.full((count, len(POOLS) * words + 4 * words), -7.0)
            _engine.pooled_signatures_of_array(X, level, 2, out, pool_codes(POOLS), several,
                                               batching=_engine.Batching.__members__[batching])
            got[batching] = out
        same_bits(got["lanes"], got["series"])


def test_labels_name_the_columns_of_several_thresholds():
    assert word_labels(2, pool=("ppv", "end"), thresholds=2) == [
        "1:ppv@0", "1:ppv@1", "2:ppv@0", "2:ppv@1", "1,1:ppv@0", "1,1:ppv@1",
        "1:end", "2:end", "1,1:end"]
    assert word_labels(1, channels=2, pool=("lspv",), thresholds=1) == ["[1]:lspv@0", "[2]:lspv@0"]
    X = np.arange(10.0).reshape(2, 5) ** 1.5
    got = signatures(X, 2, pool=("ppv", "end"), thresholds=np.zeros((3, 2)))
    assert got.shape[1] == 9
    for bad in (0, -1, 1.5, True):
        with pytest.raises(ValueError, match="thresholds must be a positive int"):
            word_labels(2, pool=("ppv",), thresholds=bad)


def test_labels_name_the_pooled_columns():
    labels = word_labels(2, pool=("end", "lspv"))
    assert labels == ["1:end", "2:end", "1,1:end", "1:lspv", "2:lspv", "1,1:lspv"]
    assert word_labels(1, channels=2, pool=("max",)) == ["[1]:max", "[2]:max"]
    assert len(labels) == signatures([[0.0, 1.0]], 2, pool=("end", "lspv")).shape[1]


@pytest.mark.parametrize("arguments, match", [
    ({"pool": ("max", "median")}, "pool: unknown pool 'median'"),
    ({"pool": ()}, "pool must name at least one"),
    ({"pool": ("max", "max")}, "pool names a pool twice"),
    ({"pool": 3}, "pool must be a sequence"),
    ({"pool": ("max",), "cumulative": True}, "pool cannot be given with cumulative"),
    ({"pool": ("ppv",), "thresholds": [0.0, 1.0, 2.0, 3.0]}, r"thresholds must have shape \(\d+,\)"),
    ({"pool": ("ppv",), "thresholds": np.zeros((1, 3))}, r"thresholds must have shape \(\d+,\)"),
    ({"pool": ("ppv",), "thresholds": np.zeros((3, 0))}, r"or \(\d+, Q\) with Q >= 1"),
    ({"pool": ("ppv",), "thresholds": np.zeros((2, 3, 1))}, r"or \(\d+, Q\) with Q >= 1"),
    ({"pool": ("ppv",), "thresholds": ["a", "b", "c"]}, "thresholds must be real numbers"),
    ({"pool": ("ppv",), "thresholds": 0.5}, "thresholds must have shape .*, got a scalar$"),
    ({"pool": b"end"}, r"got b'end' \(bytes, not str\)"),
    ({"thresholds": [0.0, 1.0, 2.0]}, "give pool as well"),
])
@pytest.mark.parametrize("X, level", [(np.zeros((2, 4)), 2), ([np.zeros(4), np.zeros(5)], 2),
                                      (np.zeros((2, 2, 4)), 1)])
def test_errors_name_the_argument(X, level, arguments, match):
    with pytest.raises(ValueError, match=match):
        signatures(X, level, **arguments)


@pytest.mark.parametrize("X, level", [(np.zeros((2, 4)), 2), (np.zeros((2, 2, 4)), 1)])
def test_thresholds_of_none_are_refused_as_a_series_of_none_is(X, level):
    with pytest.raises(TypeError, match="thresholds must be real numbers, not None"):
        signatures(X, level, pool=("ppv",), thresholds=[None] * 3)


@pytest.mark.parametrize("pool", [("max", "median"), (), ("end", "end"), 3])
def test_labels_refuse_what_signatures_refuses(pool):
    with pytest.raises(ValueError, match="pool"):
        word_labels(2, pool=pool)


GOLDEN = (5**0.5 - 1) / 2


@pytest.mark.parametrize("options, X", [
    ({"level": 3}, np.random.default_rng(1).standard_normal((10, 20)).cumsum(1)),
    ({"level": 2, "semiring": "minplus"}, [np.arange(5.0) % 3, np.array([1.0, -2.0, 0.5, 3.0])]),
    ({"words": CHOSEN[:4]}, np.random.default_rng(2).standard_normal((6, 2, 9))),
])
def test_fit_learns_each_words_quantile_of_a_small_training_set(options, X):
    """Under 64 series of at most 64 steps the sample is all of them: word j
    takes the quantile at frac((j + 1) * golden) of its c_t, t >= 1."""
    from tevra_features import ISSFeatures

    pools = ("lspv", "end", "ppv")
    features = ISSFeatures(pool=pools, random_state=3, **options).fit(X)
    level = options.get("level")
    cumulative = signatures(X, level, cumulative=True, words=options.get("words"),
                            semiring=options.get("semiring", "real"))
    values = np.concatenate([c[1:] for c in cumulative])
    expected = [np.quantile(values[:, j], ((j + 1) * GOLDEN) % 1, method="lower")
                for j in range(values.shape[1])]
    same_bits(features.thresholds_, expected)
    got = features.transform(X)
    same_bits(got, signatures(X, level, words=options.get("words"), pool=pools,
                              semiring=options.get("semiring", "real"),
                              thresholds=features.thresholds_))
    names = features.get_feature_names_out()
    assert len(names) == got.shape[1] and names[0].endswith(":lspv") and names[-1].endswith(":ppv")


def test_fit_samples_large_training_sets_reproducibly():
    from tevra_features import ISSFeatures

    rng = np.random.default_rng(4)
    X = rng.standard_normal((300, 150)).cumsum(1)
    X[0, 5] = np.nan
    options = {"level": 2, "pool": ("ppv", "max"), "windows": 3, "augment": ("basepoint",)}
    first = ISSFeatures(random_state=7, **options).fit(X)
    again = ISSFeatures(random_state=7, **options).fit(X)
    same_bits(first.thresholds_, again.thresholds_)
    assert not np.array_equal(first.thresholds_, ISSFeatures(random_state=8, **options).fit(X).thresholds_)
    # Each threshold is one of its word's values in the windows of the
    # training series.
    windows = [np.concatenate([np.zeros((300, 1, 1)), X[:, np.newaxis]], axis=2)[..., a:b + 1]
               for a, b in ((0, 50), (50, 100), (100, 150))]
    for j, b in enumerate(first.thresholds_):
        assert any(np.isin(b, signatures(w, 2, cumulative=True)[:, 1:, j]) for w in windows)
    assert first.transform(X).shape == (300, 2 * 3 * 3)
    assert not hasattr(ISSFeatures(level=2, pool=("max", "end")).fit(X), "thresholds_")


def test_fit_refuses_an_unknown_pool():
    from tevra_features import ISSFeatures

    with pytest.raises(ValueError, match="pool: unknown pool 'median'"):
        ISSFeatures(pool=("median",)).fit(np.zeros((2, 4)))


@pytest.mark.parametrize("X", [
    np.array([[1.0, 2.0, 4.0, 3.0]] * 5, dtype=object),    # numbers as objects
    np.array([[1.0, None, 4.0, 3.0]] * 5, dtype=object),   # not a number
    np.ones((5, 2)),                                         # too short for the level
    np.array([[0.0, 1.0, 2.0, np.nan]] * 5),                 # a NaN at the end
    np.arange(20, dtype=np.int8).reshape(5, 4),
])
def test_arrays_of_many_series_pool_and_fail_as_few_do(X):
    """Pools of 2-D arrays of 4 series or more come from another walk than
    those of fewer series: the same values and the same errors."""
    def outcome(rows):
        try:
            return signatures(rows, 3, pool=POOLS, thresholds=np.full(7, 0.5))[0].tobytes()
        except (TypeError, ValueError) as error:
            return type(error), str(error)
    assert outcome(X) == outcome(X[:3])


@pytest.mark.parametrize("semiring, decay", [("real", 0.0), ("real", 0.3), ("maxplus", 0.0),
                                            ("minplus", 0.2)])
def test_lists_of_repeated_lengths_get_each_series_own_bits(semiring, decay):
    """Series of a list that share a length are computed a series per vector
    lane, the others alone: each row is the series' own, plain and pooled."""
    rng = np.random.default_rng(len(semiring) + int(10 * decay))
    lengths = [9, 40, 9, 4, 40, 9, 9, 9, 12, 40, 9, 9, 4, 9, 33]
    X = random_walks(rng, len(lengths), 2, lengths)
    b = rng.choice([-1.0, 0.0, 0.5, np.nan], size=(len(CHOSEN), 3))
    options = dict(words=CHOSEN, semiring=semiring, decay=decay, nan_padding="propagate")
    for pool in (None, POOLS):
        extra = {} if pool is None else {"pool": pool, "thresholds": b}
        together = signatures(X, n_jobs=3, **options, **extra)
        alone = np.concatenate([signatures([x], **options, **extra) for x in X])
        same_bits(together, alone)
