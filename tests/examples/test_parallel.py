"""Why examples/parallel_features.py sends tevra_features.signatures to its
workers rather than tevra.compute, and that it works there: in worker
processes and on a dask.distributed cluster."""

import concurrent.futures
import functools
import multiprocessing
import os
import pickle

import cloudpickle
import dask.bag
import numpy as np
import pytest
from dask.distributed import Client

import parallel_features as example
import tevra
from tevra_features import signatures

LEVEL = 4
X = example.random_walks(12, 30)


@pytest.mark.parametrize("dumps", [pickle.dumps, cloudpickle.dumps], ids=["pickle", "cloudpickle"])
def test_only_the_module_level_function_pickles(dumps):
    for bare in (tevra.compute, functools.partial(tevra.compute, level=LEVEL)):
        with pytest.raises(pickle.PicklingError, match="compute_py"):
            dumps(bare)
    # By reference: the worker imports the module and finds the same function.
    assert pickle.loads(dumps(signatures)) is signatures


def test_signatures_run_in_worker_processes():
    expected = np.array([tevra.compute(row, LEVEL) for row in X])
    # A spawned worker starts from nothing: it must import the function's module.
    spawn = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=spawn) as pool:
        assert np.array_equal(np.concatenate(list(pool.map(signatures, [X[:5], X[5:]], [LEVEL] * 2))), expected)
        with pytest.raises(pickle.PicklingError):
            pool.submit(tevra.compute, X[0], LEVEL).result()
    assert np.array_equal(example.with_futures(X, LEVEL, workers=2), expected)
    assert np.array_equal(example.with_dask(X, LEVEL, workers=2), expected)
    with pytest.raises(pickle.PicklingError):
        dask.bag.from_sequence(list(X), npartitions=2).map(tevra.compute, LEVEL).compute(
            scheduler="processes", num_workers=2)


def test_distributed_cluster_gives_the_serial_features():
    expected = np.array([tevra.compute(row, LEVEL) for row in X])
    with example.local_cluster(2) as cluster, Client(cluster) as client:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        # Two workers, each a process of its own (not this one).
        pids = client.run(os.getpid)
        assert len(pids) == 2 and len(set(pids.values())) == 2 and os.getpid() not in pids.values()
        assert all(address.startswith("tcp://127.0.0.1:") for address in pids)
        # More tasks than rows leaves some batches empty; the order stays.
        for tasks in (1, 5, len(X) + 3):
            assert np.array_equal(example.distributed_features(client, X, LEVEL, tasks), expected)
    assert np.array_equal(example.with_distributed(X, LEVEL, workers=2), expected)
