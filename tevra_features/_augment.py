"""The augmentations that the signature literature applies to a series
before its sums, on whole arrays (no Python loop over the points).

Every function takes a 2-D array of one series per row (one channel) or a
3-D array of shape (series, channels, points), and returns a new 3-D array
of that layout.
"""

from __future__ import annotations

from typing import Any, Iterable, Sequence, Union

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


def standardize(X: Any) -> Array:
    """Each channel of each series to mean 0 and standard deviation 1:
    ``(x - x.mean()) / x.std()`` (numpy's mean and population standard
    deviation over the points); a channel whose points are all equal becomes
    0 at every point. NaN in a channel makes all of it NaN.

    >>> standardize([[1.0, 2.0, 3.0], [5.0, 5.0, 5.0]])
    array([[[-1.22474487,  0.        ,  1.22474487]],
    <BLANKLINE>
           [[ 0.        ,  0.        ,  0.        ]]])
    """
    # Contiguous first: numpy's sums depend on the layout they run over, and
    # the result must not.
    array = np.ascontiguousarray(as_channels(X))
    mean = array.mean(axis=2, keepdims=True)
    deviation = array.std(axis=2, keepdims=True)
    with np.errstate(invalid="ignore", divide="ignore"):
        scaled = (array - mean) / deviation
    # Equal points, not a deviation of 0: the mean of equal values may be
    # rounded off them, which leaves a tiny deviation.
    constant = array.max(axis=2, keepdims=True, initial=-np.inf) == array.min(
        axis=2, keepdims=True, initial=np.inf)
    return np.where(constant, 0.0, scaled)


def increments(X: Any) -> Array:
    """The series of increments ``x[i+1] - x[i]``, one point fewer, so that
    the words see changes of changes.

    >>> increments([[0.0, 2.0, 5.0]])
    array([[[2., 3.]]])
    """
    array = as_channels(X)
    return array[:, :, 1:] - array[:, :, :-1]


AUGMENTATIONS = {"time": add_time, "leadlag": lead_lag, "basepoint": add_basepoint,
                 "cumsum": cumulative_sum, "standardize": standardize, "increments": increments}


def augmented(X: Any, names: Union[str, Sequence[str]]) -> Array:
    """X with the augmentations `names` applied in that order; one name
    alone may be given as a string."""
    if isinstance(names, str):
        names = (names,)
    if isinstance(names, bytes) or not isinstance(names, Iterable):
        raise TypeError(f"augment must be a name or a sequence of names, not {type(names).__name__}")
    array = as_channels(X)
    for name in names:
        if name not in AUGMENTATIONS:
            raise ValueError(f"unknown augmentation {name!r}: choose from {sorted(AUGMENTATIONS)}")
        array = AUGMENTATIONS[name](array)
    return array
