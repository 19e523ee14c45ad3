"""The classifier's and regressor's ridge heads from statistics of their
features gathered part by part: a first pass over the series gathers the
scatter of the features and targets and the features' range, a second
the leave-one-out terms. Each pass is a function of one part of the
series and small fitted objects, so that the parts can be computed in
chunks on one machine or in partitions on a cluster; their results are
merged in the series' order."""

from __future__ import annotations

from dataclasses import dataclass
from typing import List, Sequence

import numpy as np
import numpy.typing as npt

from ._ridge import Scatter, StreamedRidge
from ._views import Featurizer, Series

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
    """The first pass over one part of the series."""
    pooled, kept = features.raw(part)
    rows = np.concatenate([pooled, kept], axis=1)
    return PartStatistics(Scatter.of(np.concatenate([rows, targets], axis=1)), rows.min(axis=0),
                          rows.max(axis=0), pooled.shape[1])


def merged(parts: Sequence[PartStatistics]) -> PartStatistics:
    """The statistics of every part, merged in order."""
    total = parts[0]
    for part in parts[1:]:
        total = total.merged(part)
    return total


def heads(features: Featurizer, stats: PartStatistics, alphas: Array,
          position_weight: float) -> List[StreamedRidge]:
    """The scaling of `features` from the statistics, and the ridge head
    of each candidate input: the pooled block alone, and both blocks with
    the values kept in place at `position_weight` times their scale."""
    width = len(stats.low)
    scatter = stats.scatter.scatter
    features.scaling_from(stats.scatter.mean[:width],
                          np.sqrt(np.diag(scatter)[:width] / stats.scatter.count),
                          stats.low, stats.high, stats.split)
    deviation = np.concatenate(features.deviations)
    weights = np.concatenate([np.ones(stats.split), np.full(width - stats.split, position_weight)])
    found = []
    for columns in (np.arange(stats.split), np.arange(width)):
        scale = weights[columns] / deviation[columns]
        found.append(StreamedRidge(scatter[np.ix_(columns, columns)] * np.outer(scale, scale),
                                   scatter[columns, width:] * scale[:, None], stats.scatter.count,
                                   stats.scatter.mean[width:], alphas))
    return found


def part_loo(features: Featurizer, found: Sequence[StreamedRidge], part: Series, targets: Array,
             position_weight: float) -> List[Array]:
    """The second pass over one part: each head's leave-one-out
    predictions of its series."""
    pooled, kept = features.scaled(features.raw(part))
    inputs = [pooled, np.concatenate([pooled, position_weight * kept], axis=1)]
    return [head.loo_part(one, targets) for head, one in zip(found, inputs)]
