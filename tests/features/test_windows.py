"""Windows and augmentations against their definitions, written out point
by point."""

import numpy as np
import pytest

import tevra
from tevra_features import (add_basepoint, add_time, cumulative_sum, lead_lag, signatures,
                            window_signatures)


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
