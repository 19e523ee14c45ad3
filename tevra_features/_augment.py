"""Windows and the augmentations that the signature literature applies to a
series before its sums, on whole arrays (no Python loop over the points).

Every function takes a 2-D array of one series per row (one channel) or a
3-D array of shape (series, channels, points), and returns a new 3-D array
of that layout.
"""

from __future__ import annotations

from typing import Any, List, Optional, Sequence, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

Array = npt.NDArray[np.float64]


def as_channels(X: Any) -> Array:
    """X as a float64 array of shape (series, channels, points)."""
    array = np.asarray(X)
    if array.ndim == 2:
        array = array[:, np.newaxis, :]
    if array.ndim != 3:
        raise ValueError(f"X must be 2-D (series, points) or 3-D (series, channels, points), "
                         f"got a {array.ndim}-D array")
    if array.dtype.kind not in "fiub":
        raise TypeError(f"X holds {array.dtype} values, not real numbers")
    return array.astype(np.float64, copy=False)


def add_time(X: Any) -> Array:
    """A first channel of time: point i of a series of T points gets
    i / (T - 1), from 0 to 1 (0 for a single point).

    >>> add_time([[0.0, 2.0, 5.0]])
    array([[[0. , 0.5, 1. ],
            [0. , 2. , 5. ]]])
    """
    array = as_channels(X)
    points = array.shape[2]
    time = np.arange(points) / (points - 1) if points > 1 else np.zeros(points)
    clock = np.broadcast_to(time, (array.shape[0], 1, points))
    return np.concatenate([clock, array], axis=1)


def lead_lag(X: Any) -> Array:
    """The lead-lag transform: 2 * channels channels of 2T - 1 points, the
    lead copies first, then the lag copies. Point j of the lead is
    x[(j + 1) // 2], of the lag x[j // 2]: the lead moves first, then the
    lag catches up.

    >>> lead_lag([[0.0, 2.0, 5.0]])
    array([[[0., 2., 2., 5., 5.],
            [0., 0., 2., 2., 5.]]])
    """
    array = as_channels(X)
    points = array.shape[2]
    steps = np.arange(2 * points - 1)
    lead = array[:, :, (steps + 1) // 2]
    lag = array[:, :, steps // 2]
    return np.concatenate([lead, lag], axis=1)


def add_basepoint(X: Any) -> Array:
    """A first point of 0 in every channel, so that the sums also see the
    series' starting values.

    >>> add_basepoint([[1.0, 2.0]])
    array([[[0., 1., 2.]]])
    """
    array = as_channels(X)
    return np.concatenate([np.zeros(array.shape[:2] + (1,)), array], axis=2)


def cumulative_sum(X: Any) -> Array:
    """The running sums of each channel: point i is x[0] + ... + x[i],
    added one by one.

    >>> cumulative_sum([[1.0, 2.0, 3.0]])
    array([[[1., 3., 6.]]])
    """
    return np.cumsum(as_channels(X), axis=2)


AUGMENTATIONS = {"time": add_time, "leadlag": lead_lag, "basepoint": add_basepoint,
                 "cumsum": cumulative_sum}


def augmented(X: Any, names: Sequence[str]) -> Array:
    """X with the augmentations `names` applied in that order."""
    array = as_channels(X)
    for name in names:
        if name not in AUGMENTATIONS:
            raise ValueError(f"unknown augmentation {name!r}: choose from {sorted(AUGMENTATIONS)}")
        array = AUGMENTATIONS[name](array)
    return array


Windows = Union[int, Tuple[int, int]]


def window_bounds(points: int, windows: Windows) -> List[Tuple[int, int]]:
    """The first and last point of each window of a series of `points`
    points: k equal consecutive windows that share their boundary points (so
    that together they hold every increment once), or windows of `length`
    points every `stride` points from the first, as far as they fit."""
    if isinstance(windows, (tuple, list)):
        if len(windows) != 2:
            raise ValueError(f"windows must be a count or (length, stride), got {windows!r}")
        length, stride = _positive(windows[0], "length"), _positive(windows[1], "stride")
        if length > points:
            raise ValueError(f"windows of {windows!r} do not fit series of {points} points")
        return [(start, start + length - 1) for start in range(0, points - length + 1, stride)]
    count = _positive(windows, "windows")
    if points < count + 1:
        raise ValueError(f"{count} windows need series of at least {count + 1} points, got {points}")
    edges = np.linspace(0, points - 1, count + 1).round().astype(int).tolist()
    return list(zip(edges[:-1], edges[1:]))


def _positive(value: Any, name: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 1:
        raise ValueError(f"{name} must be a positive integer, got {value!r}")
    return int(value)


def window_signatures(X: Any, level: Optional[SupportsIndex] = None, *, windows: Windows,
                      words: Optional[Sequence[Any]] = None, semiring: str = "real",
                      n_jobs: Optional[int] = None) -> Array:
    """The signature of each window of each series, side by side: for
    windows w0, w1, ..., the columns of w0 first. ``X`` is a 2-D or 3-D
    array (see :func:`signatures`); the windows are views of it.

    Examples
    --------
    >>> window_signatures([[0.0, 1.0, 3.0, 2.0, 2.0]], 1, windows=2)
    array([[ 3., -1.]])
    """
    from ._batch import signatures

    array = np.asarray(X)
    if array.ndim not in (2, 3):
        raise ValueError(f"X must be 2-D or 3-D, got a {array.ndim}-D array")
    parts = [signatures(array[..., first:last + 1], level, words=words, semiring=semiring,
                        n_jobs=n_jobs)
             for first, last in window_bounds(array.shape[-1], windows)]
    return np.concatenate(parts, axis=1)
