"""The classifier's and regressor's ridge heads from statistics of their
features gathered part by part: a first pass over the series gathers the
scatter of the features and targets and the features' range, a second
the leave-one-out terms. Each pass is a function of one part of the
series and small fitted objects, so that the parts can be computed in
chunks on one machine or in partitions on a cluster; their results are
merged in the series' order."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Iterable, List, Sequence

import numpy as np
import numpy.typing as npt
from threadpoolctl import threadpool_limits  # type: ignore[import-untyped]

from .ridge import BorderedRidge, Scatter, StreamedRidge
from .views import Featurizer, Series, constant_columns

Array = npt.NDArray[np.float64]


@dataclass
class PartStatistics:
    """The scatter of one part's features and targets side by side, its
    features' least and greatest values, and the width of its pooled
    block (the values kept in place follow it)."""

    scatter: Scatter
    low: Array
    high: Array
    split: int

    def merged(self, other: "PartStatistics") -> "PartStatistics":
        """The statistics of both parts."""
        return PartStatistics(self.scatter.merged(other.scatter), np.minimum(self.low, other.low),
                              np.maximum(self.high, other.high), self.split)


def part_statistics(features: Featurizer, part: Series, targets: Array) -> PartStatistics:
    """The first pass over one part of the series (on the features'
    threads, BLAS's included, wherever it runs)."""
    with threadpool_limits(limits=features.threads):
        pooled, kept = features.raw(part)
        return statistics_of(np.concatenate([pooled, kept], axis=1), targets, pooled.shape[1])


def statistics_of(rows: Array, targets: Array, split: int) -> PartStatistics:
    """The statistics of unscaled feature rows (both blocks side by side,
    the first `split` columns the pooled words) and their targets."""
    return PartStatistics(Scatter.of(np.concatenate([rows, targets], axis=1)), rows.min(axis=0),
                          rows.max(axis=0), split)


def merged(parts: Iterable[PartStatistics]) -> PartStatistics:
    """The statistics of every part, merged in order as they come (one
    part's p x p statistics held at a time beside the total)."""
    found = iter(parts)
    total = next(found)
    for part in found:
        total = total.merged(part)
    return total


def heads(features: Featurizer, stats: PartStatistics, alphas: Array,
          position_weight: float) -> List[Any]:
    """The scaling of `features` from the statistics, and the ridge head
    of each candidate input: the pooled block alone, and both blocks with
    the values kept in place at `position_weight` times their scale."""
    width = len(stats.low)
    scatter = stats.scatter.scatter
    features.scaling_from(stats.scatter.mean[:width],
                          np.sqrt(np.diag(scatter)[:width] / stats.scatter.count),
                          stats.low, stats.high, stats.split, stats.scatter.count)
    deviation = np.concatenate(features.deviations)
    weights = np.concatenate([np.ones(stats.split), np.full(width - stats.split, position_weight)])
    scale = weights / deviation
    first, second = slice(0, stats.split), slice(stats.split, width)

    def block(rows: slice, columns: slice) -> Array:
        part = scatter[rows, columns].copy()
        part *= scale[rows, None]
        part *= scale[None, columns]
        return part
    pooled = StreamedRidge(block(first, first), scatter[first, width:] * scale[first, None],
                           stats.scatter.count, stats.scatter.mean[width:], alphas)
    both = BorderedRidge(pooled, block(first, second), block(second, second),
                         scatter[second, width:] * scale[second, None])
    return [pooled, both]


def part_loo(features: Featurizer, found: Sequence[Any], part: Series, targets: Array,
             position_weight: float) -> List[Array]:
    """The second pass over one part: each head's leave-one-out
    predictions of its series (on the features' threads)."""
    with threadpool_limits(limits=features.threads):
        return loo_of(features, found, features.raw(part), targets, position_weight)


def loo_of(features: Featurizer, found: Sequence[Any], blocks: List[Array],
           targets: Array, position_weight: float) -> List[Array]:
    """Each head's leave-one-out predictions of the rows of unscaled
    `blocks` (pooled words, values in place), which are scaled in place;
    `found` as `heads` gives them, the second bordering the first."""
    pooled, kept = features.scaled(blocks)
    both: List[Array] = found[1].loo_pair(np.concatenate([pooled, position_weight * kept], axis=1),
                                          targets)
    return both


def raw_in_parts(features: Featurizer, series: Series, size: int) -> List[Array]:
    """`features.raw(series)`, computed `size` series at a time into one
    array per block, so that the engine's blocks of all the series are
    never held beside their concatenation."""
    found: List[Array] = []
    for start in range(0, len(series), size):
        part = features.raw(series[start:start + size])
        if not found:
            found = [np.empty((len(series), block.shape[1])) for block in part]
        for whole, block in zip(found, part):
            whole[start:start + len(block)] = block
    return found


def screened_sample(features: Featurizer, sample: Series, targets: Array, width: int,
                    size: int) -> List[Array]:
    """The unscaled blocks of the sampled series, after `features` is
    made to give only the `width` pooled columns that `screened_columns`
    chooses on them (their features computed `size` series at a time)."""
    pooled, kept = raw_in_parts(features, sample, size)
    features.select(screened_columns(pooled, targets, width))
    return [np.ascontiguousarray(pooled[:, features.selected]), kept]


def fits_on_sample(features: Featurizer, stats: PartStatistics, sample: List[Array],
                   targets: Array, alphas: Array, position_weight: float,
                   one_se: bool) -> List[Any]:
    """The candidates' ridge fits from the statistics of every training
    row, their penalty chosen by the exact leave-one-out error of the
    sampled rows alone (`sample`: their unscaled blocks, scaled in place;
    `targets`: theirs)."""
    found = heads(features, stats, alphas, position_weight)
    loo = loo_of(features, found, sample, targets, position_weight)
    return [head.fit(targets, one, one_se=one_se) for head, one in zip(found, loo)]


def screened_columns(rows: Array, targets: Array, count: int) -> npt.NDArray[np.intp]:
    """The `count` columns of `rows` whose squared correlations with the
    targets' columns sum highest (the first of equals), ascending; a column
    constant up to rounding scores 0."""
    means = rows.mean(axis=0)
    centred = rows - means
    norms = np.sqrt(np.einsum("ij,ij->j", centred, centred))
    constant = constant_columns(norms / np.sqrt(len(rows)), means, len(rows))
    aims = targets - targets.mean(axis=0)
    aim_norms = np.sqrt(np.einsum("ij,ij->j", aims, aims))
    correlation = centred.T @ (aims / np.where(aim_norms > 0, aim_norms, np.inf))
    correlation /= np.where(constant | (norms == 0), np.inf, norms)[:, None]
    score = np.einsum("ij,ij->i", correlation, correlation)
    return np.sort(np.argsort(-score, kind="stable")[:count])


class RowSample:
    """A uniform sample of at most `size` rows of unscaled features and
    their targets, kept as batches arrive (reservoir sampling: each row
    seen so far is kept with the same chance)."""

    def __init__(self, size: int, rng: np.random.Generator) -> None:
        self.size = size
        self.rng = rng
        self.seen = 0
        self.rows = np.zeros((0, 0))
        self.targets = np.zeros((0, 0))

    def add(self, rows: Array, targets: Array) -> None:
        """Offers every row of a batch to the sample."""
        room = max(0, min(self.size - self.seen, len(rows)))
        if room:
            first = rows[:room], targets[:room]
            self.rows = first[0].copy() if self.seen == 0 else np.concatenate([self.rows, first[0]])
            self.targets = (first[1].copy() if self.seen == 0
                            else np.concatenate([self.targets, first[1]]))
        places = self.rng.integers(0, self.seen + np.arange(room, len(rows)) + 1)
        taken = places < self.size
        # A later row of the batch overwrites an earlier one drawn to the same place.
        self.rows[places[taken]] = rows[room:][taken]
        self.targets[places[taken]] = targets[room:][taken]
        self.seen += len(rows)
