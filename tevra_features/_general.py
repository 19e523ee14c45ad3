"""ISSFeatures beyond univariate real sums: several channels, chosen words,
other semirings, windows and augmentations."""

from __future__ import annotations

import os
from typing import Any, List

import numpy as np
import numpy.typing as npt

from ._augment import augmented, window_bounds, window_signatures
from ._batch import signatures
from ._letters import channel_words, chosen_words, label, word_count
from ._padding import checked_padding, unpadded
from ._words import checked_level


def _prepared(estimator: Any, X: Any) -> Any:
    """X as signatures takes it: (series, channels, points), augmented."""
    if isinstance(X, (list, tuple)) and X and not all(np.ndim(item) >= 1 for item in X):
        raise ValueError("X must hold series")
    array = np.asarray(X) if not isinstance(X, (list, tuple)) else None
    if array is not None and array.ndim in (2, 3):
        if array.ndim == 3 and estimator.channels_last:
            array = array.transpose(0, 2, 1)
        return augmented(array, estimator.augment) if estimator.augment else array
    series = [np.asarray(item, dtype=np.float64) for item in X]
    series = [item[np.newaxis] if item.ndim == 1 else (item.T if estimator.channels_last else item)
              for item in series]
    if estimator.augment:
        series = [augmented(item[np.newaxis], estimator.augment)[0] for item in series]
    return series


def _channels(prepared: Any) -> int:
    if isinstance(prepared, np.ndarray):
        return 1 if prepared.ndim == 2 else prepared.shape[1]
    return prepared[0].shape[0] if prepared else 1


def _word_list(estimator: Any, channels: int) -> List[Any]:
    if estimator.words is not None:
        return chosen_words(estimator.words, channels)
    return channel_words(checked_level(estimator.level), channels)


def _features(estimator: Any, prepared: Any) -> npt.NDArray[np.float64]:
    level = None if estimator.words is not None else estimator.level
    padding = getattr(estimator, "nan_padding", "propagate")
    if estimator.windows is not None:
        if not isinstance(prepared, np.ndarray) or padding == "trim":
            raise ValueError("windows need series of one length, as one array (and no "
                             "nan_padding='trim')")
        unpadded(prepared, checked_padding(padding), channels=prepared.ndim == 3)
        return window_signatures(prepared, level, windows=estimator.windows, words=estimator.words,
                                 semiring=estimator.semiring, n_jobs=estimator.n_jobs)
    if isinstance(prepared, np.ndarray) and prepared.ndim == 2:
        prepared = prepared[:, np.newaxis, :]
    return signatures(prepared, level, words=estimator.words, semiring=estimator.semiring,
                      n_jobs=estimator.n_jobs, nan_padding=padding)


def fit_general(estimator: Any, X: Any) -> None:
    """Checks X and the parameters on the first series, refuses a result
    too large for this machine, and records the channels."""
    prepared = _prepared(estimator, X)
    channels = _channels(prepared)
    count = len(prepared)
    per_window = len(estimator.words) if estimator.words is not None else word_count(
        checked_level(estimator.level), channels)
    windows = 1
    if estimator.windows is not None:
        if not isinstance(prepared, np.ndarray):
            raise ValueError("windows need series of one length, as one array")
        windows = len(window_bounds(prepared.shape[-1], estimator.windows))
    size = 8 * count * per_window * windows
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") if hasattr(os, "sysconf") else 2**62
    if size > memory:
        raise ValueError(f"the features of X would take {size} bytes ({count} series by "
                         f"{per_window * windows} features), more than this machine's memory")
    if count:
        _features(estimator, prepared[:1])
    estimator.n_channels_ = channels
    if estimator.windows is not None:
        estimator.n_windows_ = windows


def general_features(estimator: Any, X: Any) -> npt.NDArray[np.float64]:
    prepared = _prepared(estimator, X)
    if _channels(prepared) != estimator.n_channels_:
        raise ValueError(f"X has {_channels(prepared)} channel(s) after augmentation, but "
                         f"{estimator.n_channels_} in fit")
    features = _features(estimator, prepared)
    windows = getattr(estimator, "n_windows_", 1)
    if features.shape[1] != windows * len(_word_list(estimator, estimator.n_channels_)):
        raise ValueError(f"X gives {features.shape[1] // len(_word_list(estimator, estimator.n_channels_))} "
                         f"windows, but {windows} in fit: give series of the length seen in fit")
    return features


def collection_features(options: Any, X: Any) -> npt.NDArray[np.float64]:
    """The features of X for an object of ISSFeatures' parameters (level,
    words, semiring, windows, augment, channels_last, n_jobs), without a
    fit: for toolkits that hand over (series, channels, points) arrays or
    lists of (channels, points) series."""
    return _features(options, _prepared(options, X))


def collection_names(options: Any, channels: int, windows: int = 1) -> List[str]:
    """The names of collection_features' columns for series of `channels`
    channels after augmentation, cut into `windows` windows."""
    labels = [label(word, channels) for word in _word_list(options, channels)]
    if options.windows is None:
        return labels
    return [f"w{window}:{text}" for window in range(windows) for text in labels]


def general_names(estimator: Any) -> List[str]:
    """The word labels of the features, each after its window's name."""
    return collection_names(estimator, estimator.n_channels_, getattr(estimator, "n_windows_", 1))
