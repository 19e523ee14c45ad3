"""Why examples/parallel_features.py wraps tevra.compute, and that its
wrapper works in worker processes."""

import concurrent.futures
import functools
import multiprocessing
import pickle

import cloudpickle
import dask.bag
import pytest

import parallel_features as example
import tevra

LEVEL = 4
X = example.random_walks(12, 30)


@pytest.mark.parametrize("dumps", [pickle.dumps, cloudpickle.dumps], ids=["pickle", "cloudpickle"])
def test_only_the_wrapper_pickles(dumps):
    for bare in (tevra.compute, functools.partial(tevra.compute, level=LEVEL)):
        with pytest.raises(pickle.PicklingError, match="compute_py"):
            dumps(bare)
    # By reference: the worker imports the module and finds the same function.
    assert pickle.loads(dumps(example.iss_features)) is example.iss_features


def test_wrapper_runs_in_worker_processes():
    expected = [tevra.compute(row, LEVEL) for row in X]
    # A spawned worker starts from nothing: it must import the wrapper's module.
    spawn = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=spawn) as pool:
        assert list(pool.map(example.iss_features, X, [LEVEL] * len(X))) == expected
        with pytest.raises(pickle.PicklingError):
            pool.submit(tevra.compute, X[0], LEVEL).result()
    assert example.with_futures(X, LEVEL, workers=2) == expected
    assert example.with_dask(X, LEVEL, workers=2) == expected
    with pytest.raises(pickle.PicklingError):
        dask.bag.from_sequence(list(X), npartitions=2).map(tevra.compute, LEVEL).compute(
            scheduler="processes", num_workers=2)
