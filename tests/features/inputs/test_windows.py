"""Windows and augmentations against their definitions, written out point
by point."""

import numpy as np
import pytest

import tevra
from tevra_features import (add_basepoint, add_time, cumulative_sum, lead_lag, signatures,
                            window_signatures)


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


def literal_lead_lag(series):
    lead, lag = [], []
    for j in range(2 * len(series) - 1):
        lead.append(series[(j + 1) // 2])
        lag.append(series[j // 2])
    return lead, lag


def test_augmentations_are_their_definitions():
    rng = np.random.default_rng(1)
    X = rng.standard_normal((3, 2, 6))
    for s, series in enumerate(X):
        led = lead_lag(X)[s]
        for c in range(2):
            lead, lag = literal_lead_lag(series[c].tolist())
            assert led[c].tolist() == lead and led[2 + c].tolist() == lag
        timed = add_time(X)[s]
        assert timed[0].tolist() == [i / 5 for i in range(6)] and np.array_equal(timed[1:], series)
        based = add_basepoint(X)[s]
        assert based[:, 0].tolist() == [0.0, 0.0] and np.array_equal(based[:, 1:], series)
        summed = cumulative_sum(X)[s]
        for c in range(2):
            running, total = [], 0.0
            for value in series[c]:
                total += value
                running.append(total)
            assert summed[c].tolist() == running
    assert add_time(np.zeros((2, 1)))[:, 0].tolist() == [[0.0], [0.0]]


@pytest.mark.parametrize("windows, bounds", [
    (2, [(0, 4), (4, 9)]), (3, [(0, 3), (3, 6), (6, 9)]), (9, [(i, i + 1) for i in range(9)]),
    ((4, 3), [(0, 3), (3, 6), (6, 9)]), ((10, 1), [(0, 9)]), ((2, 4), [(0, 1), (4, 5), (8, 9)]),
])
def test_windows_are_views_of_their_points(windows, bounds):
    X = np.random.default_rng(2).standard_normal((4, 10)).cumsum(axis=1)
    expected = np.hstack([[tevra.compute(row[first:last + 1], 2) for row in X] for first, last in bounds])
    assert np.array_equal(window_signatures(X, 2, windows=windows, n_jobs=2), expected)
    three = window_signatures(X[:, np.newaxis, :], words=["[1][1]"], semiring="maxplus", windows=windows)
    assert np.array_equal(three, np.hstack([signatures(X[:, np.newaxis, a:b + 1], words=["[1][1]"],
                                                       semiring="maxplus") for a, b in bounds]))


@pytest.mark.parametrize("windows, match", [
    (0, "positive integer"), (11, "at least 12 points"), ((11, 1), "do not fit"), ((2,), "count or"),
    (True, "positive integer"), ((3, 0), "stride must be"),
])
def test_bad_windows(windows, match):
    with pytest.raises(ValueError, match=match):
        window_signatures(np.zeros((2, 10)), 1, windows=windows)


def series_of_lengths(rng, lengths, channels=None):
    shape = (lambda n: (n,)) if channels is None else (lambda n: (channels, n))
    return [rng.standard_normal(shape(n)).cumsum(axis=-1) for n in lengths]


@pytest.mark.parametrize("channels, options", [(None, {"level": 2}), (2, {"level": 2}),
                                               (2, {"words": ["[1][2]", "[12]"], "semiring": "maxplus"})],
                         ids=["1-D", "2 channels", "words-maxplus"])
@pytest.mark.parametrize("windows", [3, (4, 2)])
def test_windows_of_series_of_many_lengths_are_each_series_own(channels, options, windows):
    rng = np.random.default_rng(12)
    lengths = [10, 11, 10, 11] if windows == (4, 2) else [7, 12, 4, 30]  # (4, 2) needs one count
    series = series_of_lengths(rng, lengths, channels)
    own = [window_signatures(s[np.newaxis], windows=windows, **options) for s in series]
    every = window_signatures(series, windows=windows, n_jobs=2, **options)
    assert np.array_equal(bits(every), bits(np.concatenate(own)))
    stacked = window_signatures(series, windows=windows, flatten=False, **options)
    assert np.array_equal(bits(stacked.reshape(every.shape)), bits(every))
    if channels:  # (points, channels) series
        last = window_signatures([s.T for s in series], windows=windows, channels_last=True, **options)
        assert np.array_equal(bits(last), bits(every))


def test_one_array_by_window_and_the_padding_trimmed():
    X = np.random.default_rng(3).standard_normal((3, 2, 13)).cumsum(axis=2)
    stacked = window_signatures(X, 2, windows=3, flatten=False)
    assert stacked.shape == (3, 3, 9)
    for w, (first, last) in enumerate([(0, 4), (4, 8), (8, 12)]):
        assert np.array_equal(bits(stacked[:, w]), bits(signatures(X[..., first:last + 1], 2)))
    assert window_signatures(np.zeros((0, 2, 13)), 2, windows=3, flatten=False).shape == (0, 3, 9)
    assert window_signatures([], 1, windows=(2, 1), flatten=False).shape == (0, 0, 1)
    # Trailing NaN, with "trim", ends each series before it is cut.
    padded = np.full((3, 2, 20), np.nan)
    lengths = [13, 9, 20]
    for i, n in enumerate(lengths):
        padded[i, :, :n] = X[i % 3, :, :1] + np.arange(n)
    unpadded = [padded[i, :, :n] for i, n in enumerate(lengths)]
    trimmed = window_signatures(padded, 2, windows=3, nan_padding="trim")
    assert np.array_equal(bits(trimmed), bits(window_signatures(unpadded, 2, windows=3)))
    with pytest.raises(ValueError, match="row 0 of X ends in NaN"):
        window_signatures(padded, 2, windows=3)


def literal_window_sums(series, level, bounds):
    return [value for first, last in bounds for value in tevra.compute(series[first:last + 1], level)]


@pytest.mark.parametrize("X", [np.array([[0, 1, np.nan, 3, 4.]]), [np.array([0, 1, np.nan, 3, 4.])],
                               np.array([[[0, 1, np.nan, 3, 4.]]])], ids=["2-D", "list", "3-D"])
def test_nan_at_the_end_of_a_window_sums_as_inside_a_series(X):
    # Windows (0, 2) and (2, 4): the NaN ends the first and starts the second.
    expected = literal_window_sums([0, 1, np.nan, 3, 4.], 2, [(0, 2), (2, 4)])
    assert np.isnan(expected).all()
    assert np.array_equal(bits(window_signatures(X, 2, windows=2)), bits([expected]))
    assert np.array_equal(bits(window_signatures(X, 1, windows=(2, 1))),
                          bits([literal_window_sums([0, 1, np.nan, 3, 4.], 1, [(0, 1), (1, 2), (2, 3), (3, 4)])]))


@pytest.mark.parametrize("X, windows, match", [
    ([np.zeros(9), np.zeros(12)], (4, 2), "different numbers of windows: row 0 of X gives 3, row 1 gives 5"),
    ([np.zeros(9), np.zeros(3)], 3, "row 1 of X: 3 windows need series of at least 4 points"),
    ([np.zeros((2, 2, 5))], 2, "row 0 of X is not a series"),
    (np.zeros((2, 2, 2, 5)), 2, "2-D or 3-D"),
    ([], (2,), "count or"),
])
def test_windows_of_many_lengths_refused(X, windows, match):
    with pytest.raises(ValueError, match=match):
        window_signatures(X, 1, windows=windows)
