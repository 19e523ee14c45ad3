"""ISS features of many series, computed by tevra_features.signatures on one
thread and on all cores, mapped over the blocks of a dask array on dask's
threaded scheduler and on a dask.distributed cluster, then gathered into a
pandas DataFrame with a column per word.

tevra_features.signatures runs a native engine: it reads a 2-D array of one
series per row in place and computes the rows on n_jobs native threads with
the GIL released, each with the bits of tevra.compute. One process thus uses
every core (n_jobs=-1), and dask's threads run its calls side by side, a
block of rows per call.

A dask.distributed cluster runs the same calls in worker processes that may
sit on other machines: here a LocalCluster, a scheduler and worker processes
that talk over TCP on loopback; with_distributed says how to connect to a
running cluster instead (its workers need tevra installed). A task reaches
its worker pickled, and pickle stores a function by reference, by its module
and name: tevra_features.signatures pickles so, tevra.compute not at all
(its __module__ is None and its __name__ "compute_py"); hence tasks of
signatures on a block of rows.

Each worker is a process of one dask thread that computes one block at a
time on its share of the cores (n_jobs = cores // workers): the engine
splits a block over its threads at no cost per row, where more dask threads
would add tasks and more processes copies of the rows. Two blocks per worker
leave the scheduler some room to balance them. (dask's nanny starts its
workers with MALLOC_TRIM_THRESHOLD_=65536, under which glibc returns freed
memory to the kernel at once; the engine keeps its memory on each thread
from row to row, so that this costs it no system calls per row.)

On this project's build machine (8 cores of an AMD EPYC), the fastest of 3
runs, on a running LocalCluster of 2 workers, with the time it took to start:

    series x points, level     1 thread   8 threads  LocalCluster   its start
    200 x 150, levels 4 and 8  0.5-3 ms   0.4-1 ms   40-55 ms       1.0-1.2 s
    2000 x 2000, level 8       0.18 s     0.030 s    0.12 s         1.0 s
    20000 x 2000, level 8      1.68 s     0.26 s     0.86 s         0.95 s
    20000 x 2000, level 10     5.67 s     0.76 s     1.71 s         0.94 s
    40000 x 4000, level 8      6.94 s     0.94 s     2.40 s         0.75 s

On one machine a cluster never beats one process on all its cores: it
computes on the same cores, and on top pays for pickling the blocks, moving
them through the scheduler to the workers (8 bytes a point) and their
features back (8 bytes a word per series): at 20000 x 2000, level 8, that
alone took 0.44 s of some 0.9 s, measured with no features computed. It
beats one thread, 1.4 to 3.3 times, once the work takes a tenth of a second
or more there, and pays back its start only beyond 2 to 3 s of it.
On data of GunPoint's size (200 series of 150 points) it can only lose: the
features take milliseconds, so timings of seconds there measure imports and
start-up. A cluster pays when it adds machines, and more so when its workers
load the rows themselves (from shared storage, say) rather than receive them
from the client. With 1, 4 or 8 workers instead of 2, the cluster took 0.69,
0.93 and 0.92 s at 20000 x 2000, level 8: fewer processes copy less, and one
worker per machine on all of its cores is the setting for a real cluster.

    python examples/parallel_features.py [--series N] [--length N] [--level N] [--workers N]
                                         [--runs N] [--quick]
"""

import argparse
import math
import os
import time
import warnings

import numpy as np
import pandas as pd

from tevra_features import signatures, word_labels


def random_walks(count, length, seed=0):
    return np.random.default_rng(seed).standard_normal((count, length)).cumsum(axis=1)


def cores():
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def feature_blocks(X, level, rows_per_block, n_jobs):
    """A dask array of the features of the rows of X, one call of signatures
    (on n_jobs engine threads) per block of consecutive rows."""
    import dask.array

    # from_array copies X, and by default also hashes all of it to name the
    # array (0.2 s for 320 MB); name=False names it at random instead.
    blocks = dask.array.from_array(X, chunks=(rows_per_block, -1), name=False)
    # The exact row counts of the blocks, the last one included, and all
    # the words of a row in one block.
    return blocks.map_blocks(signatures, level, n_jobs=n_jobs, chunks=(blocks.chunks[0], (2**level - 1,)),
                             dtype=float)


def with_dask(X, level, threads):
    """The features of X on dask's threaded scheduler: two blocks per dask
    thread, each computed on one engine thread; the engine releases the GIL,
    so the dask threads compute side by side."""
    rows_per_block = max(1, math.ceil(len(X) / (2 * threads)))
    return feature_blocks(X, level, rows_per_block, n_jobs=1).compute(scheduler="threads", num_workers=threads)


def local_cluster(workers):
    """A dask.distributed cluster on this machine: a scheduler and `workers`
    worker processes of one thread each, talking over TCP on loopback."""
    from dask.distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address="127.0.0.1:0")


def distributed_features(client, X, level, rows_per_block, n_jobs):
    """The features of the rows of X, computed by the cluster of `client` in
    blocks of rows_per_block rows, each on n_jobs engine threads."""
    with warnings.catch_warnings():
        # The blocks of X travel inside the task graph, which dask warns of
        # beyond 10 MB: here on purpose, since sending them is part of what
        # the example measures.
        warnings.filterwarnings("ignore", message="Sending large graph")
        return client.compute(feature_blocks(X, level, rows_per_block, n_jobs)).result()


def best_of(runs, run):
    """The result of run() and the fewest seconds it took in `runs` runs."""
    seconds = []
    for _ in range(runs):
        start = time.perf_counter()
        result = run()
        seconds.append(time.perf_counter() - start)
    return result, min(seconds)


def with_distributed(X, level, workers, runs=1):
    """The features of X on a dask.distributed cluster, two blocks per worker,
    each worker computing on its share of this machine's cores, with the
    seconds the cluster took to start and the fewest seconds of `runs`
    computations on it."""
    from dask.distributed import Client

    rows_per_block = max(1, math.ceil(len(X) / (2 * workers)))
    # On a running cluster, set this to the cores each worker may use.
    n_jobs = max(1, cores() // workers)
    start = time.perf_counter()
    # On a running cluster, the one line below becomes
    #     with Client("tcp://scheduler:8786") as client:
    with local_cluster(workers) as cluster, Client(cluster) as client:
        started = time.perf_counter() - start
        features, seconds = best_of(runs, lambda: distributed_features(client, X, level, rows_per_block, n_jobs))
    return features, started, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--series", type=int, default=20_000, help="number of series (default 20000)")
    parser.add_argument("--length", type=int, default=2000, help="points per series (default 2000)")
    parser.add_argument("--level", type=int, default=8, help="largest word weight (default 8)")
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the cluster, sharing the cores (default 2)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each path, the fastest counts (default 3)")
    parser.add_argument("--quick", action="store_true",
                        help="a smoke test: 40 series of 50 points, level 4, 2 workers, one run")
    args = parser.parse_args()
    if args.quick:
        args.series, args.length, args.level, args.workers, args.runs = 40, 50, 4, 2, 1

    X = random_walks(args.series, args.length)
    threads = cores()
    words = 2**args.level - 1
    print(f"{args.series} random walks of {args.length} points, ISS up to level {args.level} "
          f"({X.nbytes / 1e6:.3g} MB in, {8 * words * args.series / 1e6:.3g} MB out), {threads} cores, "
          f"fastest of {args.runs} run(s)")
    results, seconds = {}, {}
    for name, run in [("engine, 1 thread", lambda: signatures(X, args.level)),
                      (f"engine, {threads} threads", lambda: signatures(X, args.level, n_jobs=-1)),
                      (f"dask.array, {threads} threads", lambda: with_dask(X, args.level, threads))]:
        results[name], seconds[name] = best_of(args.runs, run)
        print(f"{name:<28} {seconds[name]:8.3f} s")
    name = "dask.distributed"
    results[name], started, seconds[name] = with_distributed(X, args.level, args.workers, args.runs)
    print(f"{name:<28} {seconds[name]:8.3f} s on {args.workers} worker processes of "
          f"{max(1, threads // args.workers)} engine threads, after {started:.2f} s to start them")
    serial = results["engine, 1 thread"]
    assert all(np.array_equal(result, serial) for result in results.values())
    print(f"all {len(results)} give the same features")
    print(f"dask.distributed against one process: {seconds['engine, 1 thread'] / seconds[name]:.3g} times "
          f"the speed of 1 thread, {seconds[f'engine, {threads} threads'] / seconds[name]:.3g} times "
          f"that of {threads} threads (with the start: "
          f"{seconds['engine, 1 thread'] / (seconds[name] + started):.3g} and "
          f"{seconds[f'engine, {threads} threads'] / (seconds[name] + started):.3g})")

    table = pd.DataFrame(serial, columns=word_labels(args.level))
    print(f"a table of {table.shape[0]} series by {table.shape[1]} words; the first ones:")
    print(table.iloc[:3, :6].to_string(float_format="{:.4g}".format))


if __name__ == "__main__":
    main()
