"""Accuracy and fit + predict time of ISSClassifier() against aeon's
MiniRocket -> StandardScaler(with_mean=False) -> RidgeClassifierCV, on the
train/test splits shipped inside the aeon and sktime wheels (no downloads),
4 threads each (thread limits, not pinning), numba compiled once before
timing; a regression row (RMSE) with ISSRegressor against MiniRocket ->
RidgeCV. Times are the median of --repeats runs.

    python bench/classify_bench.py [--repeats 3] [--sets GunPoint,ArrowHead,...] [--json PATH]

--json writes the run to PATH as well: the machine (processor, cores, load,
engine variant, versions) and one record per data set, which
docs/plots/accuracy.py draws.
"""

import os

for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "NUMBA_NUM_THREADS"):
    os.environ.setdefault(_name, "4")

import argparse  # noqa: E402
import json  # noqa: E402
import platform  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

NAMED = ["GunPoint", "ArrowHead", "ItalyPowerDemand", "BasicMotions", "JapaneseVowels_eq"]
OTHER = ["OSULeaf", "ACSF1", "UnitTest", "PickupGestureWiimoteZ_eq"]
REGRESSION = ["Covid3Month"]
ALPHAS = np.logspace(-3, 3, 10)


def path(name, split):
    import aeon
    import sktime
    folder = name[:-3] if name.endswith("_eq") else name
    for root in (aeon.__file__, sktime.__file__):
        candidate = os.path.join(os.path.dirname(root), "datasets", "data", folder, f"{name}_{split}.ts")
        if os.path.exists(candidate):
            return candidate
    raise FileNotFoundError(f"{name}_{split}.ts is in neither wheel")


def load(name):
    from aeon.datasets import load_from_ts_file
    out = []
    for split in ("TRAIN", "TEST"):
        X, y = load_from_ts_file(path(name, split))
        X = X.astype(np.float64) if isinstance(X, np.ndarray) else [np.asarray(x, np.float64) for x in X]
        out += [X, y]
    return out


def minirocket(regression):
    from aeon.transformations.collection.convolution_based import MiniRocket
    from sklearn.linear_model import RidgeClassifierCV, RidgeCV
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    head = RidgeCV(alphas=ALPHAS) if regression else RidgeClassifierCV(alphas=ALPHAS)
    return make_pipeline(MiniRocket(n_jobs=4, random_state=0), StandardScaler(with_mean=False), head)


def iss(regression):
    from tevra_features import ISSClassifier, ISSRegressor
    return (ISSRegressor if regression else ISSClassifier)(n_jobs=4, random_state=0)


def measure(make, data, repeats, regression):
    Xtr, ytr, Xte, yte = data
    times = []
    for _ in range(repeats):
        model = make(regression)
        start = time.perf_counter()
        predicted = model.fit(Xtr, ytr).predict(Xte)
        times.append(time.perf_counter() - start)
    if regression:
        score = float(np.sqrt(np.mean((predicted - yte.astype(float)) ** 2)))
    else:
        score = float(np.mean(predicted == yte))
    return score, float(np.median(times))


def processor():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def machine(repeats):
    """The machine and software of the run, for the figures' reader."""
    import aeon
    import sklearn
    import tevra_features
    info = tevra_features.engine_info()
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else None
    return {"processor": processor(), "cores_available": cores, "load_average_1min": load,
            "threads": 4, "engine_variant": info["variant"], "repeats": repeats,
            "python": platform.python_version(), "tevra": info["version"], "aeon": aeon.__version__,
            "scikit_learn": sklearn.__version__, "numpy": np.__version__}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--sets", default=",".join(NAMED + OTHER + REGRESSION))
    parser.add_argument("--json", metavar="PATH", help="also write the run to PATH as JSON")
    options = parser.parse_args()
    run = {"machine": machine(options.repeats), "results": []}
    print(f"processor: {run['machine']['processor']}; cores available: "
          f"{run['machine']['cores_available']}; threads: 4; engine variant: "
          f"{run['machine']['engine_variant']}")
    warm = load("UnitTest")  # numba compiles MiniRocket's kernels here, once
    measure(minirocket, warm, 1, False)
    measure(iss, warm, 1, False)
    print(f"{'data set':26s} {'ISS acc':>8s} {'MR acc':>8s} {'ISS s':>7s} {'MR s':>7s}")
    named = []
    for name in options.sets.split(","):
        regression = name in REGRESSION
        data = load(name)
        if regression:
            data[1], data[3] = data[1].astype(float), data[3].astype(float)
        ours = measure(iss, data, options.repeats, regression)
        theirs = measure(minirocket, data, options.repeats, regression)
        kind = " (RMSE)" if regression else ""
        print(f"{name + kind:26s} {ours[0]:8.4f} {theirs[0]:8.4f} {ours[1]:7.3f} {theirs[1]:7.3f}", flush=True)
        run["results"].append({"data_set": name, "task": "regression" if regression else "classification",
                               "metric": "rmse" if regression else "accuracy",
                               "iss": {"score": ours[0], "seconds": ours[1]},
                               "minirocket": {"score": theirs[0], "seconds": theirs[1]}})
        if name in NAMED:
            named.append((ours, theirs))
    if named:
        print(f"{'mean of the named sets':26s} {np.mean([o[0] for o, _ in named]):8.4f} "
              f"{np.mean([t[0] for _, t in named]):8.4f} {sum(o[1] for o, _ in named):7.3f} "
              f"{sum(t[1] for _, t in named):7.3f}  (times: sums)")
    if options.json:
        with open(options.json, "w", encoding="utf-8") as file:
            json.dump(run, file, indent=1)
            file.write("\n")


if __name__ == "__main__":
    main()
