"""examples/parallel_features.py: every path gives the bits of tevra.compute
row by row, its tasks can reach worker processes, and --quick runs."""

import functools
import os
import pickle
import re
import subprocess
import sys

import cloudpickle
import numpy as np
import pytest
from dask.distributed import Client

import parallel_features as example
import tevra
from conftest import EXAMPLES
from tevra_features import signatures, word_labels

LEVEL = 4
# 13 rows, so that blocks of 2 or 5 rows leave a shorter last block.
X = example.random_walks(13, 30)
EXPECTED = np.array([tevra.compute(row, LEVEL) for row in X])


@pytest.mark.parametrize("dumps", [pickle.dumps, cloudpickle.dumps], ids=["pickle", "cloudpickle"])
def test_only_the_module_level_function_pickles(dumps):
    for bare in (tevra.compute, functools.partial(tevra.compute, level=LEVEL)):
        with pytest.raises(pickle.PicklingError, match="compute_py"):
            dumps(bare)
    # By reference: the worker imports the module and finds the same function.
    assert pickle.loads(dumps(signatures)) is signatures


@pytest.mark.parametrize("features", [
    lambda: signatures(X, LEVEL, n_jobs=-1),
    lambda: example.with_dask(X, LEVEL, threads=1),
    lambda: example.with_dask(X, LEVEL, threads=3),
    lambda: example.feature_blocks(X, LEVEL, rows_per_block=5, n_jobs=2).compute(scheduler="threads"),
    lambda: example.feature_blocks(X, LEVEL, rows_per_block=len(X) + 3, n_jobs=1).compute(scheduler="sync"),
], ids=["engine threads", "dask 1 thread", "dask 3 threads", "blocks of 5", "one block"])
def test_threaded_paths_give_the_serial_bits(features):
    result = features()
    assert result.dtype == np.float64 and np.array_equal(result, EXPECTED)


def test_distributed_cluster_gives_the_serial_bits():
    with example.local_cluster(2) as cluster, Client(cluster) as client:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        # Two workers, each a process of its own (not this one).
        pids = client.run(os.getpid)
        assert len(pids) == 2 and len(set(pids.values())) == 2 and os.getpid() not in pids.values()
        for rows_per_block, n_jobs in [(1, 1), (5, 2), (len(X) + 3, 4)]:
            assert np.array_equal(example.distributed_features(client, X, LEVEL, rows_per_block, n_jobs), EXPECTED)
    features, started, seconds = example.with_distributed(X, LEVEL, workers=2, runs=2)
    assert np.array_equal(features, EXPECTED) and started > 0 and seconds > 0


def test_quick_run_prints_every_path_and_the_table():
    done = subprocess.run([sys.executable, str(EXAMPLES / "parallel_features.py"), "--quick"],
                          capture_output=True, text=True, timeout=600)  # a guard against a hang
    assert done.returncode == 0, done.stderr
    for pattern in [r"^engine, 1 thread +\d+\.\d+ s$", r"^engine, \d+ threads +\d+\.\d+ s$",
                    r"^dask\.array, \d+ threads +\d+\.\d+ s$",
                    r"^dask\.distributed +\d+\.\d+ s on 2 worker processes",
                    r"^all 4 give the same features$", r"^dask\.distributed against one process: ",
                    r"^a table of 40 series by 15 words"]:
        assert re.search(pattern, done.stdout, re.M), (pattern, done.stdout)
    # The table's columns are the words, in the order of word_labels.
    header = done.stdout.split("the first ones:\n")[1].splitlines()[0]
    assert header.split() == word_labels(LEVEL)[:6]
