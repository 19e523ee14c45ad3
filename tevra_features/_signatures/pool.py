"""Pools over time: the names the engine knows them by, their thresholds,
and the labels of their columns."""

from __future__ import annotations

from typing import Any, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

# The pools, by the engine's code (their index here).
POOLS = ("end", "max", "min", "mean", "ppv", "lspv", "argmax")
# The pools that compare each value with its word's threshold.
THRESHOLD_POOLS = frozenset({"ppv", "lspv"})


def checked_pools(pool: Any) -> Tuple[str, ...]:
    """`pool` as a tuple of pool names (one name alone counts as a tuple of
    it): ValueError naming ``pool`` for no pool, an unknown one or one
    given twice."""
    if isinstance(pool, (bytes, bytearray)):
        # Iterating bytes gives ints: name the bytes instead.
        raise ValueError(f"pool must be a pool name or a sequence of them from {POOLS}, "
                         f"got {pool!r} (bytes, not str)")
    names = (pool,) if isinstance(pool, str) else pool
    try:
        names = tuple(names)
    except TypeError:
        raise ValueError(f"pool must be a sequence of pool names from {POOLS}, got {pool!r}") from None
    if not names:
        raise ValueError(f"pool must name at least one pool from {POOLS}")
    for name in names:
        if not isinstance(name, str) or name not in POOLS:
            raise ValueError(f"pool: unknown pool {name!r}; choose from {POOLS}")
    if len(set(names)) != len(names):
        raise ValueError(f"pool names a pool twice: {names!r}")
    return names


def pool_codes(pools: Sequence[str]) -> List[int]:
    return [POOLS.index(name) for name in pools]


def checked_thresholds(thresholds: Any, words: int) -> npt.NDArray[np.float64]:
    """The thresholds of `words` words as a contiguous float64 array of shape
    (words,), one per word, or (words, Q), Q >= 1 per word: 0.0 for each
    when None; ValueError naming ``thresholds`` for any other shape."""
    if thresholds is None:
        return np.zeros(words)
    given = np.asarray(thresholds)
    if given.dtype == object and any(item is None for item in given.flat):
        # As a series refuses None: no number, not a missing value (NaN).
        raise TypeError("thresholds must be real numbers, not None")
    try:
        array = np.ascontiguousarray(given, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise ValueError(f"thresholds must be real numbers, one per word: {error}") from None
    if array.shape != (words,) and not (array.ndim == 2 and array.shape[0] == words
                                        and array.shape[1] >= 1):
        shown = "a scalar" if given.ndim == 0 else f"shape {given.shape}"
        raise ValueError(f"thresholds must have shape ({words},), one per word, or ({words}, Q) "
                         f"with Q >= 1, Q per word, got {shown}")
    return array


def per_word(thresholds: npt.NDArray[np.float64]) -> Optional[int]:
    """Q of checked thresholds of shape (words, Q); None for (words,)."""
    return int(thresholds.shape[1]) if thresholds.ndim == 2 else None


def pooled_width(pools: Sequence[str], words: int, thresholds: Optional[int]) -> int:
    """The columns of `pools` over `words` words with `thresholds` (Q, or
    None for one) per word: ``words`` per pool, ``words * Q`` for each that
    compares with thresholds."""
    return sum(words * (thresholds or 1) if name in THRESHOLD_POOLS else words for name in pools)


def pooled_labels(labels: Sequence[str], pools: Optional[Sequence[str]],
                  thresholds: Optional[int] = None) -> List[str]:
    """The labels of pooled columns, pool-major: every label with
    ``":" + pools[0]`` after it, then with ``pools[1]``, ...; the labels
    themselves without pools. With ``thresholds`` Q, each label of a pool
    that compares with thresholds comes Q times, word-major, with
    ``"@q"`` after it for its threshold q = 0 .. Q-1 (``"1,2:ppv@0"``)."""
    if pools is None:
        return list(labels)
    if thresholds is None:
        return [f"{text}:{name}" for name in pools for text in labels]
    return [label for name in pools for text in labels
            for label in ([f"{text}:{name}@{q}" for q in range(thresholds)]
                          if name in THRESHOLD_POOLS else [f"{text}:{name}"])]


# Thresholds learned at fit: from at most this many training series, drawn
# without replacement, and at most this many steps t of each, drawn without
# replacement, so that the sample's memory is bounded whatever the data.
SAMPLE_SERIES = 64
SAMPLE_STEPS = 64
# Word j (from 0, in the columns' order) takes the quantile at level
# frac((j + 1) * (sqrt(5) - 1) / 2) of its sampled values: the
# low-discrepancy sequence of MiniRocket's biases, so that the words' levels
# spread over (0, 1) and repeated words get different ones.
_GOLDEN = (5**0.5 - 1) / 2


def quantile_levels(words: int) -> npt.NDArray[np.float64]:
    """The quantile level of each of `words` words."""
    return np.asarray((np.arange(1, words + 1) * _GOLDEN) % 1.0, dtype=np.float64)


def sampled_steps(parts: Sequence[npt.NDArray[np.float64]], rng: np.random.Generator
                  ) -> npt.NDArray[np.float64]:
    """At most SAMPLE_STEPS rows (steps t >= 1, or t = 0 of a one-point
    series) of one series' cumulative values, given as the arrays of its
    windows (steps by words), drawn without replacement."""
    steps: npt.NDArray[np.float64] = np.concatenate(
        [part[1:] if len(part) > 1 else part for part in parts])
    if len(steps) <= SAMPLE_STEPS:
        return steps
    chosen: npt.NDArray[np.float64] = steps[np.sort(rng.choice(len(steps), SAMPLE_STEPS,
                                                              replace=False))]
    return chosen


def learned_thresholds(values: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    """Each word's quantile (quantile_levels) of its sampled values (steps by
    words), NaN left out, taking a sampled value itself (the lower of two
    neighbours), so that infinite values give no NaN; NaN for a word whose
    values are all NaN."""
    thresholds = np.full(values.shape[1], np.nan)
    for j, level in enumerate(quantile_levels(values.shape[1])):
        column = values[:, j]
        column = column[~np.isnan(column)]
        if column.size:
            thresholds[j] = np.quantile(column, level, method="lower")
    return thresholds
