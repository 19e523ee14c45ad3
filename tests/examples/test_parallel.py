"""Why examples/parallel_features.py wraps tevra.compute, and that its
wrapper works in worker processes and on a dask.distributed cluster."""

import concurrent.futures
import functools
import multiprocessing
import os
import pickle

import cloudpickle
import dask.bag
import pytest
from dask.distributed import Client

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


def test_distributed_cluster_gives_the_serial_features():
    expected = [tevra.compute(row, LEVEL) for row in X]
    with example.local_cluster(2) as cluster, Client(cluster) as client:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        # Two workers, each a process of its own (not this one).
        pids = client.run(os.getpid)
        assert len(pids) == 2 and len(set(pids.values())) == 2 and os.getpid() not in pids.values()
        assert all(address.startswith("tcp://127.0.0.1:") for address in pids)
        # More tasks than rows leaves some batches empty; the order stays.
        for tasks in (1, 5, len(X) + 3):
            assert example.distributed_features(client, X, LEVEL, tasks) == expected
    assert example.with_distributed(X, LEVEL, workers=2) == expected
