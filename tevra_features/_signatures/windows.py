"""Windows of series: where they start and end, and the signature of each
window of each series, for series of one length or of many."""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

from .batch import Words, computed_signatures, warn_of_layout, word_choice
from .._nested import unnested
from .._padding import checked_padding, unpadded
from .random_words import RandomDraw

Array = npt.NDArray[np.float64]
Windows = Union[int, Tuple[int, int]]
# Series as windows are cut from them: a 2-D or 3-D array (series first,
# channels before points), or separate 1-D or (channels, points) arrays.
Series = Union[npt.NDArray[Any], List[npt.NDArray[Any]]]


def window_bounds(points: int, windows: Windows) -> List[Tuple[int, int]]:
    """The first and last point of each window of a series of `points`
    points: k equal consecutive windows that share their boundary points (so
    that together they hold every increment once), or windows of `length`
    points every `stride` points from the first, as far as they fit."""
    if isinstance(windows, (tuple, list)):
        length, stride = strided(windows)
        if length > points:
            raise ValueError(f"windows of {windows!r} do not fit series of {points} points")
        return [(start, start + length - 1) for start in range(0, points - length + 1, stride)]
    count = positive(windows, "windows")
    if points < count + 1:
        raise ValueError(f"{count} windows need series of at least {count + 1} points, got {points}")
    edges = np.linspace(0, points - 1, count + 1).round().astype(int).tolist()
    return list(zip(edges[:-1], edges[1:]))


def strided(windows: Any) -> Tuple[int, int]:
    """The (length, stride) of windows given so, checked."""
    if len(windows) != 2:
        raise ValueError(f"windows must be a count or (length, stride), got {windows!r}")
    return positive(windows[0], "length"), positive(windows[1], "stride")


def positive(value: Any, name: str) -> int:
    """`value` as a positive int; ValueError naming `name` otherwise."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < 1:
        raise ValueError(f"{name} must be a positive integer, got {value!r}")
    return int(value)


def window_signatures(X: Any, level: Optional[SupportsIndex] = None, *, windows: Windows,
                      words: Words = None, semiring: str = "real",
                      n_jobs: Optional[int] = None, channels_last: bool = False,
                      nan_padding: str = "error", flatten: bool = True,
                      pool: Optional[Sequence[str]] = None, thresholds: Any = None,
                      decay: float = 0.0, n_words: Optional[int] = None,
                      max_weight: Optional[int] = None, random_state: Any = None,
                      order: str = "strict", normalisation: Optional[str] = None,
                      letter_function: Any = None, gap_decay: Any = None,
                      gap_scale: Any = None, gap_cosine: Any = None) -> Array:
    """The signature of each window of each series.

    Parameters
    ----------
    X : array-like or list of series
        A 2-D array of one series per row, or a 3-D array of shape (series,
        channels, points), or a list of series of any lengths, each 1-D or
        of shape (channels, points), as :func:`signatures` takes them. The
        windows are views of the series.
    level, words, semiring, n_jobs, channels_last, order, normalisation, letter_function
        As in :func:`signatures`.
    gap_decay, gap_scale, gap_cosine
        As in :func:`signatures`, ``T`` being each window's increments. Every window needs the points that they
        need of a series.
    n_words, max_weight, random_state
        As in :func:`signatures`, with ``words="random"``: the words are
        drawn once, the same for every window.
    windows : int or (int, int)
        A count ``k``: each series cut into ``k`` consecutive windows of
        about equal length (by its own length), which share their boundary
        points, so that together they hold every increment once. Or
        ``(length, stride)``: windows of ``length`` points, one every
        ``stride`` points from the first, as far as they fit; every series
        must then give the same number of windows.
    nan_padding : {"error", "trim", "propagate"}, default "error"
        What a series that ends in NaN means, as in :func:`signatures`,
        decided for the whole series before it is cut; "trim" cuts the
        series without its padding. A NaN inside a series, at a window's end
        too, gives NaN sums in the windows that hold it.
    decay : float, default 0.0
        Each window's values discounted as :func:`signatures` discounts a
        series: toward the window's last point.
    flatten : bool, default True
        Return one row per series, of the windows' features side by side;
        with False, an array of shape (series, windows, words).
    pool, thresholds
        As in :func:`signatures`: each window's columns are then its pools
        over time within the window (pool-major), with the thresholds of
        each word (one, or Q of shape (words, Q)) the same for every
        window.

    Returns
    -------
    numpy.ndarray of float64
        Shape (series, windows * words), the columns of window 0 first; or
        (series, windows, words) with ``flatten=False``. ``words`` is the
        number of columns of :func:`signatures`; :func:`feature_count` gives
        the count of a setting.

    Examples
    --------
    >>> window_signatures([[0.0, 1.0, 3.0, 2.0, 2.0]], 1, windows=2)
    array([[ 3., -1.]])
    >>> window_signatures([[0.0, 1.0, 3.0], [0.0, 2.0, 5.0, 6.0, 8.0]], 1, windows=2, flatten=False)
    array([[[1.],
            [2.]],
    <BLANKLINE>
           [[5.],
            [3.]]])
    """
    X = unnested(X)
    chosen = word_choice(words, level, n_words, max_weight, random_state)
    result = windowed(X, level, windows=windows, words=chosen, semiring=semiring, n_jobs=n_jobs,
                      channels_last=channels_last, nan_padding=nan_padding, pool=pool,
                      thresholds=thresholds, decay=decay, order=order, normalisation=normalisation,
                      letter_function=letter_function, gap_decay=gap_decay, gap_scale=gap_scale,
                      gap_cosine=gap_cosine)
    if not channels_last:
        warn_of_layout(X)
    if flatten:
        return result.reshape(result.shape[0], result.shape[1] * result.shape[2])
    return result


def windowed(X: Any, level: Optional[SupportsIndex], *, windows: Windows,
             words: Union[Sequence[Any], RandomDraw, None], semiring: str, n_jobs: Optional[int],
             channels_last: bool = False, nan_padding: str = "error",
             pool: Optional[Sequence[str]] = None, thresholds: Any = None,
             decay: float = 0.0, order: str = "strict",
             normalisation: Optional[str] = None, letter_function: Any = None,
             gap_decay: Any = None, gap_scale: Any = None, gap_cosine: Any = None) -> Array:
    """window_signatures() of shape (series, windows, words), without its
    warning about the layout; a RandomDraw drawn once, over the channels of
    the first series."""
    series = _cut_series(X, bool(channels_last))
    if isinstance(words, RandomDraw):
        words = words.words(_channel_count(series))
    series = unpadded(series, checked_padding(nan_padding), channels=_has_channel_axis(series))
    bounds = _bounds(series, windows)

    def part(window: int) -> Array:
        # NaN at the end of a window is inside its series: it sums.
        if isinstance(series, np.ndarray):
            first, last = bounds[0][window]
            views: Any = series[..., first:last + 1]
        else:
            views = [item[..., row[window][0]:row[window][1] + 1] for item, row in zip(series, bounds)]
        return computed_signatures(views, level, words=words, semiring=semiring, n_jobs=n_jobs,
                                   nan_padding="propagate", pool=pool, thresholds=thresholds,
                                   decay=decay, order=order, normalisation=normalisation,
                                   letter_function=letter_function, gap_decay=gap_decay,
                                   gap_scale=gap_scale, gap_cosine=gap_cosine)  # type: ignore[return-value]

    count = len(bounds[0]) if bounds else windows_of_no_series(windows)
    parts = [part(window) for window in range(count)]
    if not parts:
        # No series, and windows that need one to fit.
        empty: Any = computed_signatures([], level, words=words, semiring=semiring, pool=pool,
                                         thresholds=thresholds, decay=decay, order=order,
                                         normalisation=normalisation, letter_function=letter_function,
                                         gap_decay=gap_decay, gap_scale=gap_scale, gap_cosine=gap_cosine)
        return np.empty((len(series), 0, empty.shape[1]))
    return np.stack(parts, axis=1)


def _channel_count(series: Series) -> int:
    """The channels of the first series (1 without any), as signatures()
    reads them."""
    if isinstance(series, np.ndarray):
        return series.shape[1] if series.ndim == 3 else 1
    return series[0].shape[0] if series and series[0].ndim == 2 else 1


def _has_channel_axis(series: Series) -> bool:
    if isinstance(series, np.ndarray):
        return series.ndim == 3
    return bool(series) and series[0].ndim == 2


def _cut_series(X: Any, channels_last: bool) -> Series:
    """The series of X with channels before points: one array, or a list
    of 1-D arrays, or a list of (channels, points) arrays."""
    if not isinstance(X, (list, tuple)) and hasattr(X, "__array__"):
        array = np.asarray(X)
        if array.ndim == 1 and array.dtype == object:
            X = list(array)
        elif array.ndim in (2, 3):
            return array.transpose(0, 2, 1) if array.ndim == 3 and channels_last else array
        else:
            raise ValueError(f"X must be 2-D or 3-D, or a list of series, got a {array.ndim}-D array")
    items = [np.asarray(item) for item in X]
    for index, item in enumerate(items):
        if item.ndim not in (1, 2):
            raise ValueError(f"row {index} of X is not a series: its shape is {item.shape}")
    if all(item.ndim == 1 for item in items):
        return items
    return [item[np.newaxis] if item.ndim == 1 else (item.T if channels_last else item)
            for item in items]


def _bounds(series: Series, windows: Windows) -> List[List[Tuple[int, int]]]:
    """The windows of each series (of the first only for one array); the
    same number for every series, or ValueError."""
    if isinstance(series, np.ndarray):
        return [window_bounds(series.shape[-1], windows)]
    known: Dict[int, List[Tuple[int, int]]] = {}
    found = []
    for index, item in enumerate(series):
        points = item.shape[-1]
        if points not in known:
            try:
                known[points] = window_bounds(points, windows)
            except ValueError as error:
                raise ValueError(f"row {index} of X: {error}") from None
        found.append(known[points])
        if len(found[-1]) != len(found[0]):
            raise ValueError(f"windows of {windows!r} cut series of unequal length into different "
                             f"numbers of windows: row 0 of X gives {len(found[0])}, row {index} "
                             f"gives {len(found[-1])}")
    return found


def windows_of_no_series(windows: Windows) -> int:
    """The windows of a batch without series: a count as given; none of a
    length and stride, which need a series to fit."""
    if isinstance(windows, (tuple, list)):
        strided(windows)
        return 0
    return positive(windows, "windows")
