"""The classifier's and regressor's fit and predictions over a dask array
of series, partition by partition wherever dask runs its tasks (a
dask.distributed cluster, or threads or processes on one machine): the
features are computed where the partitions are, and only their p x p
statistics, leave-one-out predictions and decision values come back, to
be merged in the series' order. The model is that of the fit in memory,
up to rounding."""

from __future__ import annotations

import importlib
from typing import Any, List, Tuple

import numpy as np
import numpy.typing as npt

from .streamed import fits_on_sample, heads, part_loo, part_statistics, screened_sample
from .views import Featurizer

Array = npt.NDArray[np.float64]


def is_dask_array(X: Any) -> bool:
    """Whether X is a dask array (told without importing dask)."""
    return type(X).__module__.startswith("dask.") and hasattr(X, "chunks") and hasattr(X, "dask")


def rows_of(X: Any) -> Any:
    """X as a float64 (series, channels, points) dask array in partitions
    of whole series (chunks along the first axis only)."""
    if X.ndim == 2:
        X = X[:, None, :]
    if X.ndim != 3:
        raise ValueError(f"X must be 2-D (series, points) or 3-D (series, channels, points), "
                         f"got a {X.ndim}-D dask array")
    return X.astype(np.float64).rechunk({1: -1, 2: -1})


def _dask() -> Any:
    """dask, imported only where a dask array was given (so it is there)."""
    return importlib.import_module("dask")


def _delayed(value: Any) -> Any:
    return _dask().delayed(value, pure=True)


def _shared(value: Any) -> Any:
    """`value` for every task: sent once to each worker of the
    dask.distributed client in use, else embedded once in the graph."""
    try:
        client = importlib.import_module("distributed").get_client()
    except (ImportError, ValueError):
        return _delayed(value)
    return client.scatter(value, broadcast=True, hash=False)


def _compute(tasks: List[Any]) -> Tuple[Any, ...]:
    return tuple(_dask().compute(*tasks))


def learn_views(features: Featurizer, X: Any, rng: np.random.Generator) -> None:
    """The views of `features` from the dask array X: the channels' mean
    and scale reduced where the partitions are, the series that learn the
    thresholds brought here."""
    mean, scale = _dask().compute(X.mean(axis=(0, 2)), X.std(axis=(0, 2)))
    count, _, points = X.shape

    def take(chosen: npt.NDArray[np.intp]) -> Array:
        return np.ascontiguousarray(X[chosen].compute())
    features.fit_from([points] * count, np.asarray(mean), np.where(scale > 0, scale, 1.0),
                      take, rng)


def _partitions(X: Any) -> Tuple[Any, List[Tuple[int, int]]]:
    """The delayed partitions of X and the rows each spans."""
    ends = np.cumsum((0,) + tuple(X.chunks[0]))
    return X.to_delayed().ravel(), list(zip(ends[:-1], ends[1:]))


def _statistics(features: Featurizer, X: Any, coded: Array) -> Any:
    """The first pass: every partition's statistics, merged."""
    blocks, spans = _partitions(X)
    shared = _shared(features)
    return _tree_merged([_delayed(part_statistics)(shared, block, coded[a:b])
                         for block, (a, b) in zip(blocks, spans)])


def fits_of(features: Featurizer, X: Any, coded: Array, alphas: Array, weight: float,
            one_se: bool) -> List[Any]:
    """The candidates' ridge fits, as the fit from statistics computes
    them, with each pass over the partitions run as dask tasks."""
    stats = _statistics(features, X, coded)
    blocks, spans = _partitions(X)
    found = heads(features, stats, alphas, weight)
    scaled, heads_there = _shared(features), _shared(found)
    loo = _compute([_delayed(part_loo)(scaled, heads_there, block, coded[a:b], weight)
                    for block, (a, b) in zip(blocks, spans)])
    return [head.fit(coded, np.concatenate([part[k] for part in loo]), one_se=one_se)
            for k, head in enumerate(found)]


def screened_fits_of(features: Featurizer, X: Any, coded: Array, width: int,
                     sample: npt.NDArray[np.intp], alphas: Array, weight: float,
                     one_se: bool, chunk: int) -> List[Any]:
    """The candidates' fits as the screened fit on one machine computes
    them: the sampled series brought here screen the pooled features and
    choose the penalty; one pass over the partitions gathers the
    statistics of the screened features. The sample's features are
    computed `chunk` series at a time."""
    blocks = screened_sample(features, np.ascontiguousarray(X[sample].compute()), coded[sample],
                             width, chunk)
    stats = _statistics(features, X, coded)
    return fits_on_sample(features, stats, blocks, coded[sample], alphas, weight, one_se)


def _tree_merged(parts: List[Any]) -> Any:
    """The partitions' statistics merged in order on the cluster, in pairs
    (a tree), so that only the total comes back."""
    while len(parts) > 1:
        pairs = [_delayed(_merge_pair)(parts[i], parts[i + 1]) for i in range(0, len(parts) - 1, 2)]
        parts = pairs + parts[len(parts) - len(parts) % 2:]
    return _compute(parts)[0]


def _merge_pair(first: Any, second: Any) -> Any:
    return first.merged(second)


def decisions_of(model: Any, X: Any) -> Array:
    """The decision values of `model` for each series of the dask array X,
    computed partition by partition."""
    shared = _shared(model)
    tasks = [_delayed(_decision)(shared, block) for block in X.to_delayed().ravel()]
    return np.concatenate(_compute(tasks))


def _decision(model: Any, block: Array) -> Array:
    values: Array = model._decision(block)
    return values
