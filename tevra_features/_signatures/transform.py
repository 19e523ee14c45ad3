"""The features of a setting of the transformers' parameters (level or
words, semiring, windows, augment, channels_last, nan_padding) and their
names: ISSFeatures' features beyond the sums of one channel, and the
features of the aeon and sktime transformers. Also the number of features
of a setting, before any work."""

from __future__ import annotations

import os
from types import SimpleNamespace
from typing import Any, List, Optional, Sequence, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

from .._augment import augmented
from .batch import computed_signatures, warn_of_layout
from .letters import channel_words, checked_channels, chosen_words, label, word_count
from .multichannel import checked_decay, checked_gaps
from .._padding import checked_padding, unpadded
from .random_words import checked_draw, random_words
from .pool import (SAMPLE_SERIES, THRESHOLD_POOLS, checked_pools, learned_thresholds,
                    pooled_labels, pooled_width, sampled_steps)
from .windows import positive, window_bounds, windowed, windows_of_no_series
from .words import checked_level


def _prepared(estimator: Any, X: Any, dilation: int = 1) -> Any:
    """X as signatures takes it: (series, channels, points), every
    `dilation`-th point of each series, augmented."""
    if isinstance(X, (list, tuple)) and X and not all(np.ndim(item) >= 1 for item in X):
        raise ValueError("X must hold series")
    array = np.asarray(X) if not isinstance(X, (list, tuple)) else None
    if array is not None and array.ndim in (2, 3):
        if array.ndim == 3 and estimator.channels_last:
            array = array.transpose(0, 2, 1)
        array = dilated(array, dilation)
        return augmented(array, estimator.augment) if estimator.augment else array
    series = [np.asarray(item, dtype=np.float64) for item in X]
    series = [item[np.newaxis] if item.ndim == 1 else (item.T if estimator.channels_last else item)
              for item in series]
    series = [dilated(item, dilation) for item in series]
    if estimator.augment:
        series = [augmented(item[np.newaxis], estimator.augment)[0] for item in series]
    return series


def dilations(estimator: Any) -> List[int]:
    """The dilations of a setting's ``dilations`` (none: [1]): positive
    ints, each once; ValueError naming dilations otherwise."""
    given = getattr(estimator, "dilations", None)
    if given is None:
        return [1]
    values = (given,) if isinstance(given, (int, np.integer)) else given
    try:
        values = tuple(values)
    except TypeError:
        raise ValueError(f"dilations must be a positive int or a sequence of them, got {given!r}") from None
    if not values or any(isinstance(d, bool) or not isinstance(d, (int, np.integer)) or d < 1
                         for d in values) or len(set(values)) != len(values):
        raise ValueError(f"dilations must be distinct positive ints, got {given!r}")
    return [int(d) for d in values]


# For feature_count, whose parameter of this name hides it.
_dilation_list = dilations


def dilated(series: Any, dilation: int) -> Any:
    """Every `dilation`-th point of a series (or of each row of an array),
    from its first: ValueError naming dilations when that leaves fewer than
    two points of a series."""
    if dilation == 1:
        return series
    points = series.shape[-1]
    if points <= dilation and series.size:
        raise ValueError(f"dilations: dilation {dilation} needs series of more than {dilation} "
                         f"points (two points at least after dilation), but a series has {points}")
    return series[..., ::dilation]


def _channels(prepared: Any) -> int:
    if isinstance(prepared, np.ndarray):
        return 1 if prepared.ndim == 2 else prepared.shape[1]
    return prepared[0].shape[0] if prepared else 1


def words_of(estimator: Any) -> Optional[Sequence[Any]]:
    """The words of a setting: its chosen words, those drawn in fit for
    ``words="random"`` (``words_``), or None for every word up to level;
    ValueError naming words for another string."""
    words = estimator.words
    if isinstance(words, str):
        if words != "random":
            raise ValueError(f'words must be a sequence of words or "random", got {words!r}')
        return estimator.words_  # type: ignore[no-any-return]
    return words  # type: ignore[no-any-return]


def draw_words(estimator: Any, channels: int) -> None:
    """Sets estimator.words_ when its words are "random": random_words of
    its n_words and max_weight over `channels` channels (after
    augmentation), drawn with its random_state; removes it otherwise."""
    estimator.__dict__.pop("words_", None)
    if isinstance(estimator.words, str) and estimator.words == "random":
        estimator.words_ = random_words(estimator.n_words, channels, estimator.max_weight,
                                        estimator.random_state)
    else:
        words_of(estimator)


def _word_list(estimator: Any, channels: int) -> List[Any]:
    words = words_of(estimator)
    if words is not None:
        return chosen_words(words, channels)
    return channel_words(checked_level(estimator.level), channels)


def decays(decay: Any) -> List[float]:
    """The decays of a setting's ``decay``: one number, or a non-empty tuple
    or list of them (one block of columns each); ValueError naming decay
    otherwise."""
    if isinstance(decay, (tuple, list)):
        if not decay:
            raise ValueError("decay must be a number or a non-empty tuple of numbers, got ()")
        return [checked_decay(alpha) for alpha in decay]
    return [checked_decay(decay)]


def cosine_sets(gap_cosine: Any) -> List[Any]:
    """The sets of gap frequencies of a setting's ``gap_cosine``: none
    ([None]), one sequence of numbers, or a list or tuple of such sets (one
    block of columns each)."""
    if gap_cosine is None:
        return [None]
    if isinstance(gap_cosine, (list, tuple)) and gap_cosine and all(
            isinstance(item, (list, tuple)) for item in gap_cosine):
        return list(gap_cosine)
    return [gap_cosine]


def cosine_names(gap_cosine: Any, labels: List[str]) -> List[str]:
    """`labels` as they are for one set of gap frequencies, and once per
    set of a list of them, each after "c0:", "c1:", ..."""
    sets = cosine_sets(gap_cosine)
    if len(sets) == 1 and sets[0] is gap_cosine:
        return labels
    return [f"c{index}:{text}" for index in range(len(sets)) for text in labels]


def _features(estimator: Any, prepared: Any) -> npt.NDArray[np.float64]:
    """The features for every decay of the setting (none: 0) and every set
    of gap frequencies, side by side in their order."""
    blocks = [_decayed_features(estimator, prepared, alpha, cosine)
              for alpha in decays(getattr(estimator, "decay", 0.0))
              for cosine in cosine_sets(getattr(estimator, "gap_cosine", None))]
    return blocks[0] if len(blocks) == 1 else np.concatenate(blocks, axis=1)


def _decayed_features(estimator: Any, prepared: Any, decay: float,
                      cosine: Any = None) -> npt.NDArray[np.float64]:
    words = words_of(estimator)
    level = None if words is not None else estimator.level
    padding = getattr(estimator, "nan_padding", "propagate")
    pool = getattr(estimator, "pool", None)
    thresholds = getattr(estimator, "thresholds_", None)
    options = {"words": words, "semiring": estimator.semiring, "n_jobs": estimator.n_jobs,
               "nan_padding": padding, "pool": pool, "thresholds": thresholds, "decay": decay,
               "order": getattr(estimator, "order", "strict"),
               "normalisation": getattr(estimator, "normalisation", None),
               "letter_function": getattr(estimator, "letter_function", None),
               "gap_decay": getattr(estimator, "gap_decay", None),
               "gap_scale": getattr(estimator, "gap_scale", None), "gap_cosine": cosine}
    if estimator.windows is not None:
        every = windowed(prepared, level, windows=estimator.windows, **options)
        return every.reshape(every.shape[0], every.shape[1] * every.shape[2])
    if isinstance(prepared, np.ndarray) and prepared.ndim == 2:
        prepared = prepared[:, np.newaxis, :]
    return computed_signatures(prepared, level, **options)  # type: ignore[return-value]


def _pool_count(estimator: Any) -> int:
    pool = getattr(estimator, "pool", None)
    return 1 if pool is None else len(checked_pools(pool))


def _cumulative_parts(estimator: Any, one: Any) -> List[npt.NDArray[np.float64]]:
    """The values after every increment of the one series of `one` (a batch
    of one, as _features takes it), one array (steps by words) per window."""
    words = words_of(estimator)
    level = None if words is not None else estimator.level
    padding = getattr(estimator, "nan_padding", "propagate")
    options = {"words": words, "semiring": estimator.semiring, "cumulative": True,
               "order": getattr(estimator, "order", "strict"),
               "normalisation": getattr(estimator, "normalisation", None),
               "letter_function": getattr(estimator, "letter_function", None),
               "gap_decay": getattr(estimator, "gap_decay", None),
               "gap_scale": getattr(estimator, "gap_scale", None),
               "gap_cosine": cosine_sets(getattr(estimator, "gap_cosine", None))[0],
               "decay": decays(getattr(estimator, "decay", 0.0))[0]}
    if getattr(estimator, "windows", None) is None:
        return [computed_signatures(one, level, nan_padding=padding, **options)[0]]
    series = unpadded(one, checked_padding(padding),
                      channels=not isinstance(one, np.ndarray) or one.ndim == 3)
    return [computed_signatures(series[0][np.newaxis, ..., first:last + 1], level,
                                nan_padding="propagate", **options)[0]
            for first, last in window_bounds(series[0].shape[-1], estimator.windows)]


def fit_thresholds(estimator: Any, prepared: Any) -> None:
    """Sets estimator.thresholds_ when its pools compare with thresholds:
    each word's quantile of its values after every increment of the series
    of `prepared` (as _features takes them), from a bounded sample drawn
    with estimator.random_state (see tevra_features._signatures.pool); removes it
    otherwise."""
    estimator.__dict__.pop("thresholds_", None)
    if estimator.pool is None or not THRESHOLD_POOLS & set(checked_pools(estimator.pool)):
        return
    if isinstance(getattr(estimator, "decay", 0.0), (tuple, list)):
        raise ValueError("a tuple of decays does not take pools that compare with thresholds "
                         "(ppv, lspv) yet: give one decay")
    from sklearn.utils import check_random_state  # type: ignore[import-untyped]

    rng = check_random_state(estimator.random_state)
    count = len(prepared)
    chosen = np.sort(rng.choice(count, min(count, SAMPLE_SERIES), replace=False))
    steps = [sampled_steps(_cumulative_parts(estimator, prepared[i:i + 1] if isinstance(
        prepared, np.ndarray) else [prepared[i]]), rng) for i in chosen.tolist()]
    estimator.thresholds_ = learned_thresholds(np.concatenate(steps))


def _window_count(estimator: Any, prepared: Any) -> int:
    """The windows of each series of X, as its first series gives them (after
    any trimming of its padding)."""
    if estimator.windows is None:
        return 1
    padding = checked_padding(getattr(estimator, "nan_padding", "propagate"))
    first = unpadded(prepared[:1], padding, channels=not isinstance(prepared, np.ndarray) or prepared.ndim == 3)
    if len(first):
        points = first[0].shape[-1]
    elif isinstance(prepared, np.ndarray):
        points = prepared.shape[-1]
    else:
        return windows_of_no_series(estimator.windows)
    return len(window_bounds(points, estimator.windows))


def refuse_too_large(count: int, features: int) -> None:
    """ValueError giving the size when `count` series of `features`
    float64 features each would take more than this machine's memory."""
    size = 8 * count * features
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") if hasattr(os, "sysconf") else 2**62
    if size > memory:
        raise ValueError(f"the features of X would take {size} bytes ({count} series by "
                         f"{features} features), more than this machine's memory of {memory} "
                         f"bytes; feature_count() gives the features of a setting")


def fit_setting(estimator: Any, X: Any) -> None:
    """Checks X and the parameters on the first series, refuses a result
    too large for this machine, and records the channels."""
    steps = dilations(estimator)
    prepared = _prepared(estimator, X, steps[0])
    channels = _channels(prepared)
    count = len(prepared)
    draw_words(estimator, channels)
    words = words_of(estimator)
    per_window = len(words) if words is not None else word_count(checked_level(estimator.level), channels)
    windows = _window_count(estimator, prepared)
    refuse_too_large(count, per_window * windows * _pool_count(estimator)
                     * len(decays(getattr(estimator, "decay", 0.0)))
                     * len(cosine_sets(getattr(estimator, "gap_cosine", None))) * len(steps))
    if len(steps) > 1 and estimator.pool is not None and THRESHOLD_POOLS & set(checked_pools(estimator.pool)):
        raise ValueError("several dilations do not take pools that compare with thresholds "
                         "(ppv, lspv) yet: give one dilation")
    if count:
        fit_thresholds(estimator, prepared)
        for step in steps:
            _features(estimator, _prepared(estimator, X[:1], step))
    estimator.n_channels_ = channels
    if estimator.windows is not None:
        estimator.n_windows_ = windows
    if not estimator.channels_last:
        warn_of_layout(X)


def setting_features(estimator: Any, X: Any) -> npt.NDArray[np.float64]:
    """The features of X for a fitted estimator: the block of each dilation,
    side by side in the order of its dilations."""
    blocks = [_dilated_features(estimator, X, step) for step in dilations(estimator)]
    if not estimator.channels_last:
        warn_of_layout(X)
    return blocks[0] if len(blocks) == 1 else np.concatenate(blocks, axis=1)


def _dilated_features(estimator: Any, X: Any, dilation: int) -> npt.NDArray[np.float64]:
    prepared = _prepared(estimator, X, dilation)
    if _channels(prepared) != estimator.n_channels_:
        raise ValueError(f"X has {_channels(prepared)} channel(s) after augmentation, but "
                         f"{estimator.n_channels_} in fit")
    features = _features(estimator, prepared)
    windows = getattr(estimator, "n_windows_", 1)
    per_window = (len(_word_list(estimator, estimator.n_channels_)) * _pool_count(estimator)
                  * len(decays(getattr(estimator, "decay", 0.0)))
                  * len(cosine_sets(getattr(estimator, "gap_cosine", None))))
    if features.shape[1] != windows * per_window:
        raise ValueError(f"X gives {features.shape[1] // per_window} "
                         f"windows, but {windows} in fit: give series of the length seen in fit")
    return features


def collection_fit(options: Any, X: Any) -> None:
    """What a toolkit's transformer learns in fit (only when its words are
    "random" or its pools compare with thresholds): the words over the
    channels of X after augmentation, and the thresholds, from X as
    collection_features takes it."""
    steps = _checked_dilations(options)
    prepared = _prepared(options, X, steps[0])
    draw_words(options, _channels(prepared))
    if len(prepared):
        fit_thresholds(options, prepared)


def _checked_dilations(options: Any) -> List[int]:
    steps = dilations(options)
    if len(steps) > 1 and isinstance(options.windows, (tuple, list)):
        raise ValueError("dilations: windows of a length and stride give each dilation its own "
                         "number of windows, so they take one dilation")
    if len(steps) > 1 and options.pool is not None and THRESHOLD_POOLS & set(checked_pools(options.pool)):
        raise ValueError("several dilations do not take pools that compare with thresholds "
                         "(ppv, lspv) yet: give one dilation")
    return steps


def collection_features(options: Any, X: Any) -> npt.NDArray[np.float64]:
    """The features of X for an object of ISSFeatures' parameters (level or
    words, semiring, windows, augment, channels_last, n_jobs, decay,
    dilations, pool) after collection_fit: for toolkits that hand over
    (series, channels, points) arrays or lists of (channels, points)
    series. The block of each dilation, side by side in its order."""
    blocks = [_features(options, _prepared(options, X, step)) for step in _checked_dilations(options)]
    return blocks[0] if len(blocks) == 1 else np.concatenate(blocks, axis=1)


def collection_names(options: Any, channels: int, windows: int = 1) -> List[str]:
    """The names of collection_features' columns for series of `channels`
    channels after augmentation, cut into `windows` windows: each word's
    label (with its pool's suffix), after its window's name ("w0:") with
    windows, after its decay's place in a tuple of decays ("d0:"), and after
    its set's place in a list of sets of gap frequencies ("c0:")."""
    labels = [label(word, channels) for word in _word_list(options, channels)]
    pool = getattr(options, "pool", None)
    labels = pooled_labels(labels, None if pool is None else checked_pools(pool))
    if options.windows is not None:
        labels = [f"w{window}:{text}" for window in range(windows) for text in labels]
    labels = cosine_names(getattr(options, "gap_cosine", None),
                          decay_names(getattr(options, "decay", 0.0), labels))
    if getattr(options, "dilations", None) is None:
        return labels
    return [f"dil{step}:{text}" for step in dilations(options) for text in labels]


def decay_names(decay: Any, labels: List[str]) -> List[str]:
    """`labels` as they are for one decay, and once per decay of a tuple,
    each after "d0:", "d1:", ..."""
    if not isinstance(decay, (tuple, list)):
        return labels
    return [f"d{index}:{text}" for index in range(len(decay)) for text in labels]


def setting_names(estimator: Any) -> List[str]:
    """The word labels of the features, each after its window's name."""
    return collection_names(estimator, estimator.n_channels_, getattr(estimator, "n_windows_", 1))


def feature_count(level: Optional[SupportsIndex] = None, *, channels: int = 1,
                  words: Optional[Sequence[Any]] = None, augment: Union[str, Sequence[str]] = (),
                  windows: Optional[Any] = None, points: Optional[int] = None,
                  decay: Any = 0.0, pool: Optional[Any] = None, n_words: Optional[int] = None,
                  max_weight: int = 3, dilations: Optional[Any] = None,
                  thresholds: Optional[int] = None, gap_cosine: Any = None) -> int:
    """The number of features per series of a setting, before any work: the
    columns of :func:`signatures`, :func:`window_signatures`,
    :class:`ISSFeatures` and the aeon and sktime transformers.

    Every word of weight 1 to ``level`` is one feature per window: ``2**level
    - 1`` of them over one channel, but many more over several (level 5
    gives 31 over one channel, 2,161 over 3 and 49,412 over 6), and each
    takes 8 bytes per series.

    Parameters
    ----------
    level : int, optional
        The largest weight of a word. Give ``level`` or ``words``.
    channels : int, default 1
        The channels of each series, before augmentation.
    words : sequence of words or "random", optional
        Chosen words, as :func:`signatures` takes them: one feature each;
        ``"random"`` for the ``n_words`` random words of
        :class:`ISSFeatures`.
    augment : str or sequence of str, default ()
        The augmentations, as :class:`ISSFeatures` takes them: ``"time"``
        adds a channel and ``"leadlag"`` doubles them.
    windows : int or (int, int), optional
        As in :func:`window_signatures`: each window has its own features.
    points : int, optional
        The points of each series, before augmentation: needed for windows
        of ``(length, stride)``, whose number depends on it, and checked
        against a count of windows.
    decay : float or tuple of float, default 0.0
        As :class:`ISSFeatures` takes it: a tuple gives one block of
        features per decay.
    pool : str or sequence of str, optional
        As :class:`ISSFeatures` takes it: one feature per pool, word and
        window (one threshold per word).
    thresholds : int, optional
        ``Q``, the thresholds per word of ``"ppv"`` and ``"lspv"``, as
        :func:`word_labels` takes it: for :func:`signatures` with
        ``thresholds`` of shape (number of words, Q), where each of those
        two pools gives ``Q`` features per word. Only with ``pool``.
    n_words, max_weight : int, optional
        With ``words="random"``, as :class:`ISSFeatures` takes them: the
        number of words, checked against the words of weight up to
        ``max_weight`` over the channels after augmentation.
    dilations : int or sequence of int, optional
        As :class:`ISSFeatures` takes them: a block of features per
        dilation (whose windows of a length and stride count on the
        dilated points).
    gap_cosine : sequence of float, or list of them, optional
        As :class:`ISSFeatures` takes it: a list of sets of frequencies
        gives one block of features per set.

    Returns
    -------
    int
        The features of each series (exact below ``2**64``; above, some
        number of at least ``2**64``).

    Raises
    ------
    TypeError
        If neither or both of ``level`` and ``words`` are given, or
        ``points`` is missing for windows of ``(length, stride)``.
    ValueError
        If an argument is malformed, or the windows do not fit ``points``.

    Examples
    --------
    >>> feature_count(5)
    31
    >>> feature_count(5, channels=6)
    49412
    >>> feature_count(5, channels=6, windows=4)
    197648
    >>> feature_count(2, channels=2, augment="time", windows=(10, 5), points=30)
    90
    >>> feature_count(3, pool=("end", "max", "ppv"))
    21
    >>> feature_count(3, pool=("end", "ppv"), thresholds=9)
    70
    >>> feature_count(words="random", n_words=50, channels=3, pool=("end", "max"), dilations=(1, 2))
    200
    """
    count = checked_channels(channels)
    sets = cosine_sets(gap_cosine)
    for frequencies in sets:
        checked_gaps(None, None, gap_cosine=frequencies)
    blocks = len(decays(decay)) * len(sets)
    if (level is None) == (words is None):
        raise TypeError("give feature_count() either level or words")
    length = 2 if points is None else positive(points, "points")
    steps = _dilation_list(SimpleNamespace(dilations=dilations))
    channels_after = augmented(np.zeros((0, count, length)), augment).shape[1]
    if isinstance(words, str):
        words_of(SimpleNamespace(words=words, words_=None))  # ValueError for another string
        per_window = checked_draw(n_words, channels_after, max_weight)[0]
    elif words is not None:
        per_window = len(chosen_words(words, channels_after))
    else:
        per_window = word_count(checked_level(level), channels_after)  # type: ignore[arg-type]
    per_window *= blocks
    if thresholds is not None:
        if pool is None:
            raise ValueError("thresholds counts the columns of ppv and lspv: give pool as well")
        if isinstance(thresholds, bool) or not isinstance(thresholds, (int, np.integer)) or thresholds < 1:
            raise ValueError(f"thresholds must be a positive int (Q per word), got {thresholds!r}")
    if pool is not None:
        per_window = pooled_width(checked_pools(pool), per_window,
                                  None if thresholds is None else int(thresholds))
    if windows is None:
        return per_window * len(steps)
    if points is None:
        if isinstance(windows, (tuple, list)):
            raise TypeError("windows of (length, stride) give a number of windows that depends on "
                            "the series' length: give points")
        return per_window * windows_of_no_series(windows) * len(steps)
    return per_window * sum(
        len(window_bounds(augmented(np.zeros((0, count, (length - 1) // step + 1)), augment).shape[2],
                          windows)) for step in steps)
