"""ISS features of many series, computed across processes with
tevra_features.signatures (n_jobs, on concurrent.futures), with dask.bag,
and on a dask.distributed cluster.

A call of tevra.compute holds the GIL from start to end, so threads run one
call at a time; processes run as many calls as there are cores.

A process pool sends each task to a worker by pickling its function, and
pickle stores a function by reference: its module and its name, which the
worker imports and looks up again. tevra.compute has neither a module nor the
name it is found under (its __module__ is None, its __name__ "compute_py"), so
pickling it fails with PicklingError, under pickle and under cloudpickle
(which dask uses) alike. (functools.partial(tevra.compute, ...) fails the
same way, since it pickles the function inside it.) Hence
tevra_features.signatures for the tasks: it pickles as a reference to its
module, and it takes a whole chunk of series per task.

dask.distributed runs the same work on a cluster whose workers may sit on
other machines: here a LocalCluster, a scheduler and one worker process per
core that talk over TCP on loopback; with_distributed says how to connect to
a running cluster instead (its workers need tevra installed). Each task costs
the scheduler and the network a millisecond or more, and its series travels
with it: on this project's build machine, 2000 tasks of one series each on 4
workers took 1.5 ms of wall time per task for 50 points at level 4, and 2.6 ms
for 1000 points at level 6, where tevra.compute takes 6 us and 130 us. So
wherever a series computes in less time than its task costs, one series per
task spends nearly all its time on shipping: the rows go in batches instead,
a few per worker, sent to the workers once with scatter.

    python examples/parallel_features.py [--series N] [--length N] [--level N] [--workers N] [--quick]
"""

import argparse
import os
import time

import numpy as np
import pandas as pd

from tevra_features import signatures, word_labels


def random_walks(count, length, seed=0):
    return np.random.default_rng(seed).standard_normal((count, length)).cumsum(axis=1)


def serial(X, level):
    return signatures(X, level)


def with_futures(X, level, workers):
    # Chunks of rows in a concurrent.futures process pool.
    return signatures(X, level, n_jobs=workers)


def with_dask(X, level, workers):
    import dask.bag

    # A partition of rows per task keeps the pickling overhead small.
    bag = dask.bag.from_sequence(list(X), npartitions=4 * workers)
    rows = bag.map_partitions(signatures, level).compute(scheduler="processes", num_workers=workers)
    return np.array(rows).reshape(len(X), 2**level - 1)


def local_cluster(workers):
    """A dask.distributed cluster on this machine: a scheduler and `workers`
    worker processes of one thread each, talking over TCP on loopback."""
    from dask.distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address=None)


def distributed_features(client, X, level, tasks):
    """The features of the rows of X, computed by the cluster of `client` in
    `tasks` batches of consecutive rows."""
    batches = client.scatter(np.array_split(np.asarray(X), tasks))
    # One call of signatures per batch: it pickles as a reference to its
    # module, which each worker imports.
    futures = client.map(signatures, batches, level=level)
    return np.concatenate(client.gather(futures))


def with_distributed(X, level, workers):
    from dask.distributed import Client

    # On a running cluster, the one line below becomes
    #     with Client("tcp://scheduler:8786") as client:
    with local_cluster(workers) as cluster, Client(cluster) as client:
        return distributed_features(client, X, level, tasks=4 * workers)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--series", type=int, default=1000, help="number of series (default 1000)")
    parser.add_argument("--length", type=int, default=10_000, help="points per series (default 10000)")
    parser.add_argument("--level", type=int, default=10, help="largest word weight (default 10)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2,
                        help="worker processes (default: one per core)")
    parser.add_argument("--quick", action="store_true",
                        help="a smoke test: 40 series of 50 points, level 4, 2 workers")
    args = parser.parse_args()
    if args.quick:
        args.series, args.length, args.level, args.workers = 40, 50, 4, 2

    X = random_walks(args.series, args.length)
    print(f"{args.series} random walks of {args.length} points, ISS up to level {args.level}, "
          f"{args.workers} worker processes")
    results = {}
    for name, run in [("serial", lambda: serial(X, args.level)),
                      ("concurrent.futures", lambda: with_futures(X, args.level, args.workers)),
                      ("dask.bag", lambda: with_dask(X, args.level, args.workers)),
                      ("dask.distributed", lambda: with_distributed(X, args.level, args.workers))]:
        start = time.perf_counter()
        results[name] = run()
        print(f"{name:<20} {time.perf_counter() - start:8.2f} s")
    assert all(np.array_equal(result, results["serial"]) for result in results.values())
    print(f"all {len(results)} give the same features")

    table = pd.DataFrame(results["serial"], columns=word_labels(args.level))
    print(f"a table of {table.shape[0]} series by {table.shape[1]} words; the first ones:")
    print(table.iloc[:3, :6].to_string(float_format="{:.4g}".format))


if __name__ == "__main__":
    main()
