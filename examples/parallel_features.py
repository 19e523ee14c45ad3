"""ISS features of many series, computed across processes with
tevra_features.signatures (n_jobs, on concurrent.futures) and with dask.bag.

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--series", type=int, default=1000, help="number of series (default 1000)")
    parser.add_argument("--length", type=int, default=10_000, help="points per series (default 10000)")
    parser.add_argument("--level", type=int, default=10, help="largest word weight (default 10)")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2,
                        help="processes (default: one per core)")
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
                      ("dask.bag", lambda: with_dask(X, args.level, args.workers))]:
        start = time.perf_counter()
        results[name] = run()
        print(f"{name:<20} {time.perf_counter() - start:8.2f} s")
    assert all(np.array_equal(result, results["serial"]) for result in results.values())
    print("all three give the same features")

    table = pd.DataFrame(results["serial"], columns=word_labels(args.level))
    print(f"a table of {table.shape[0]} series by {table.shape[1]} words; the first ones:")
    print(table.iloc[:3, :6].to_string(float_format="{:.4g}".format))


if __name__ == "__main__":
    main()
