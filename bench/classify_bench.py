"""ISSClassifier and ISSRegressor against the fast methods of aeon, side by
side in one process, on every classification and regression split shipped
inside the aeon and sktime wheels (their datasets/data/*/NAME_TRAIN.ts files,
found by globbing both wheels; no downloads).

    python bench/classify_bench.py [--resamples 10] [--repeats 1]
        [--methods iss,minirocket,...] [--sets GunPoint,Covid3Month,...]
        [--quick] [--json PATH]

Methods (--methods picks a subset, in this order):
  iss               tevra_features.ISSClassifier / ISSRegressor(n_jobs=4, random_state=0)
  minirocket        aeon MiniRocket -> StandardScaler(with_mean=False) -> RidgeClassifierCV / RidgeCV
  multirocket       aeon MultiRocket, the same scaler and ridge
  hydra             aeon HydraClassifier / HydraRegressor                  (needs torch)
  multirocket-hydra aeon MultiRocketHydraClassifier / ...Regressor         (needs torch)
  quant             aeon QUANTClassifier / QUANTRegressor, its default
                    extra trees given n_jobs=4                              (needs torch)
The ridges search alphas np.logspace(-3, 3, 10); every method gets
random_state=0 and 4 threads (thread limits set before any import, not
pinning); the torch methods are left out, with a note, when torch does not
import. numba's kernels (and torch's first calls) are compiled on UnitTest
once before anything is timed.

Unequal lengths: ISS takes the list of series as it is; every other method
gets the series zero-padded at the end to the longest length in train and
test (padding is done once, outside the timing).

Resamples: resample 0 is the shipped split; resamples 1..N (--resamples N)
draw train and test again from train + test with np.random.RandomState(r):
per class as many training cases as the shipped split has (the UCR
archive's resampling protocol), a plain random split of the same training
size for regression. resample(name, r) gives one, for other scripts:

    sys.path.insert(0, "bench"); from classify_bench import resample
    X_train, y_train, X_test, y_test = resample("GunPoint", 3)

Scores: accuracy; RMSE for regression, beside the RMSE of predicting the
training mean. Per set: the shipped split's score, and the mean and sample
standard deviation over resamples 1..N. Times are fit + predict in seconds:
the median of --repeats runs on the shipped split; each resample once.
Wins/ties/losses of ISS against each method count the sets on the resample
means (the shipped split when N is 0); a tie is an accuracy within 0.005,
or an RMSE within 1% of the other method's.

--quick: a smoke run of four small sets and one regression set with 2
resamples, in well under a minute. --json writes the run to PATH as well:
the machine (processor, cores, load, engine variant, versions) and one
record per data set with every method's per-resample scores and times,
which docs/plots/accuracy.py draws.
"""

import os

for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "NUMBA_NUM_THREADS"):
    os.environ.setdefault(_name, "4")

import argparse  # noqa: E402
import functools  # noqa: E402
import glob  # noqa: E402
import json  # noqa: E402
import platform  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402

THREADS = 4
ALPHAS = np.logspace(-3, 3, 10)
METHODS = ["iss", "minirocket", "multirocket", "hydra", "multirocket-hydra", "quant"]
TORCH_METHODS = {"hydra", "multirocket-hydra", "quant"}
LABELS = {"iss": "ISS", "minirocket": "MiniRocket", "multirocket": "MultiRocket", "hydra": "Hydra",
          "multirocket-hydra": "MultiRocket-Hydra", "quant": "QUANT"}
QUICK_SETS = ["UnitTest", "GunPoint", "ItalyPowerDemand", "PickupGestureWiimoteZ", "Covid3Month"]
ACCURACY_TIE = 0.005
RMSE_TIE = 0.01


def _header(path):
    """The @key value lines before @data of a .ts file, keys lowercased."""
    fields = {}
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            line = line.strip()
            if line.lower().startswith("@data"):
                break
            if line.startswith("@"):
                key, _, value = line[1:].partition(" ")
                fields[key.lower()] = value.strip().lower()
    return fields


@functools.lru_cache(maxsize=None)
def shipped():
    """Every plain train/test split in the aeon and sktime wheels: name -> (train path, task, wheel)."""
    import aeon
    import sktime
    found = {}
    for wheel in (aeon, sktime):
        data = os.path.join(os.path.dirname(wheel.__file__), "datasets", "data")
        for train in sorted(glob.glob(os.path.join(data, "*", "*_TRAIN.ts"))):
            name = os.path.basename(train)[: -len("_TRAIN.ts")]
            fields = _header(train)
            if name in found or not os.path.exists(train[: -len("_TRAIN.ts")] + "_TEST.ts"):
                continue
            if fields.get("timestamps", "false").startswith("true"):
                continue  # a variant with time stamps, not a plain split
            task = "regression" if fields.get("targetlabel", "").startswith("true") else "classification"
            found[name] = (train, task, wheel.__name__)
    return found


def task(name):
    """'classification' or 'regression', from the split's header."""
    return shipped()[name][1]


@functools.lru_cache(maxsize=None)
def load(name):
    """The shipped split of a set: X_train, y_train, X_test, y_test (float64 series; a list if unequal)."""
    from aeon.datasets import load_from_ts_file
    train = shipped()[name][0]
    out = []
    for path in (train, train[: -len("_TRAIN.ts")] + "_TEST.ts"):
        X, y = load_from_ts_file(path)
        X = X.astype(np.float64) if isinstance(X, np.ndarray) else [np.asarray(x, np.float64) for x in X]
        out += [X, y.astype(np.float64) if task(name) == "regression" else y]
    return tuple(out)


def _take(X, indices):
    """The cases of X (array or list) at indices."""
    return X[indices] if isinstance(X, np.ndarray) else [X[i] for i in indices]


def _join(A, B):
    """Train and test cases in one collection (array if both are arrays)."""
    if isinstance(A, np.ndarray) and isinstance(B, np.ndarray):
        return np.concatenate([A, B])
    return list(A) + list(B)


def resample(name, r):
    """Resample r of a shipped set (0: the shipped split): X_train, y_train, X_test, y_test."""
    X_train, y_train, X_test, y_test = load(name)
    if r == 0:
        return X_train, y_train, X_test, y_test
    rng = np.random.RandomState(r)
    X, y = _join(X_train, X_test), np.concatenate([y_train, y_test])
    if task(name) == "regression":
        chosen = rng.permutation(len(y))[: len(y_train)]
    else:
        labels, counts = np.unique(y_train, return_counts=True)
        parts = []
        for label, count in zip(labels, counts):
            indices = np.flatnonzero(y == label)
            rng.shuffle(indices)
            parts.append(indices[:count])
        chosen = np.concatenate(parts)
    train = np.zeros(len(y), bool)
    train[chosen] = True  # both parts keep the order of train + test
    test = np.flatnonzero(~train)
    train = np.flatnonzero(train)
    return _take(X, train), y[train], _take(X, test), y[test]


def pad(X_train, X_test):
    """Both parts as 3D arrays, unequal series zero-padded at the end to the longest of either."""
    if isinstance(X_train, np.ndarray) and isinstance(X_test, np.ndarray):
        return X_train, X_test
    cases = list(X_train) + list(X_test)
    longest = max(x.shape[-1] for x in cases)
    out = np.zeros((len(cases), cases[0].shape[0], longest))
    for i, x in enumerate(cases):
        out[i, :, : x.shape[-1]] = x
    return out[: len(X_train)], out[len(X_train):]


def _ridge_pipeline(transformer, regression):
    """transformer -> StandardScaler(with_mean=False) -> RidgeClassifierCV / RidgeCV."""
    from sklearn.linear_model import RidgeClassifierCV, RidgeCV
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    head = RidgeCV(alphas=ALPHAS) if regression else RidgeClassifierCV(alphas=ALPHAS)
    return make_pipeline(transformer, StandardScaler(with_mean=False), head)


def make(method, regression):
    """A fresh, unfitted model of a method for the task."""
    if method == "iss":
        from tevra_features import ISSClassifier, ISSRegressor
        return (ISSRegressor if regression else ISSClassifier)(n_jobs=THREADS, random_state=0)
    if method in ("minirocket", "multirocket"):
        from aeon.transformations.collection.convolution_based import MiniRocket, MultiRocket
        kind = MiniRocket if method == "minirocket" else MultiRocket
        return _ridge_pipeline(kind(n_jobs=THREADS, random_state=0), regression)
    if method == "quant":
        from aeon.classification.interval_based import QUANTClassifier
        from aeon.regression.interval_based import QUANTRegressor
        from sklearn.ensemble import ExtraTreesClassifier, ExtraTreesRegressor
        if regression:  # aeon's default trees, with threads
            trees = ExtraTreesRegressor(n_estimators=200, max_features=0.1, n_jobs=THREADS, random_state=0)
            return QUANTRegressor(estimator=trees, random_state=0)
        trees = ExtraTreesClassifier(n_estimators=200, max_features=0.1, criterion="entropy",
                                     n_jobs=THREADS, random_state=0)
        return QUANTClassifier(estimator=trees, random_state=0)
    from aeon.classification.convolution_based import HydraClassifier, MultiRocketHydraClassifier
    from aeon.regression.convolution_based import HydraRegressor, MultiRocketHydraRegressor
    kinds = {"hydra": (HydraClassifier, HydraRegressor),
             "multirocket-hydra": (MultiRocketHydraClassifier, MultiRocketHydraRegressor)}
    return kinds[method][regression](n_jobs=THREADS, random_state=0)


def available(methods):
    """The methods that can run here, and a note on those left out."""
    if not TORCH_METHODS & set(methods):
        return methods, None
    try:
        import torch
        torch.set_num_threads(THREADS)
    except ImportError:
        left = [m for m in methods if m in TORCH_METHODS]
        return [m for m in methods if m not in TORCH_METHODS], f"left out (torch does not import): {', '.join(left)}"
    return methods, None


def score(predicted, truth, regression):
    """RMSE for regression, else accuracy."""
    if regression:
        return float(np.sqrt(np.mean((np.asarray(predicted, float) - truth) ** 2)))
    return float(np.mean(np.asarray(predicted) == truth))


def measure(method, data, regression, repeats):
    """(score, median fit + predict seconds over repeats, error message or None) of a method on a split."""
    X_train, y_train, X_test, y_test = data
    times = []
    try:
        for _ in range(repeats):
            model = make(method, regression)
            start = time.perf_counter()
            predicted = model.fit(X_train, y_train).predict(X_test)
            times.append(time.perf_counter() - start)
    except Exception as error:  # a method that cannot take a set is reported, not fatal
        return None, None, f"{type(error).__name__}: {error}"[:200]
    return score(predicted, y_test, regression), float(np.median(times)), None


def _describe(name):
    """Sizes of a set: cases, channels, shortest and longest series, classes."""
    X_train, y_train, X_test, _ = load(name)
    lengths = [x.shape[-1] for x in list(X_train) + list(X_test)]
    return {"data_set": name, "wheel": shipped()[name][2], "task": task(name),
            "metric": "rmse" if task(name) == "regression" else "accuracy",
            "n_train": len(y_train), "n_test": len(X_test), "channels": int(X_train[0].shape[0]),
            "lengths": [min(lengths), max(lengths)],
            "classes": None if task(name) == "regression" else int(np.unique(y_train).size)}


def _summarise(entry):
    """Adds the mean and sample standard deviation of the resample scores to a method's entry."""
    scores = [s for s in entry["resamples"]["scores"] if s is not None]
    entry["mean"] = float(np.mean(scores)) if scores else None
    entry["sd"] = float(np.std(scores, ddof=1)) if len(scores) > 1 else None
    return entry


def bench_set(name, methods, resamples, repeats):
    """One set's record: every method's shipped-split and per-resample scores and times."""
    record = _describe(name)
    regression = record["task"] == "regression"
    record["padded_to"] = record["lengths"][1] if record["lengths"][0] < record["lengths"][1] else None
    record["methods"] = {m: {"resamples": {"scores": [], "seconds": []}} for m in methods}
    baseline = []
    for r in range(resamples + 1):
        data = resample(name, r)
        padded = pad(data[0], data[2]) if record["padded_to"] else None
        if regression:
            baseline.append(score(np.full(len(data[3]), np.mean(data[1])), data[3], True))
        for method in methods:
            split = data if method == "iss" or padded is None else (padded[0], data[1], padded[1], data[3])
            value, seconds, error = measure(method, split, regression, repeats if r == 0 else 1)
            entry = record["methods"][method]
            if r == 0:
                entry["split"] = {"score": value, "seconds": seconds}
            else:
                entry["resamples"]["scores"].append(value)
                entry["resamples"]["seconds"].append(seconds)
            if error:
                entry.setdefault("errors", []).append(f"resample {r}: {error}")
    for entry in record["methods"].values():
        _summarise(entry)
    if regression:
        record["training_mean"] = _summarise({"split": {"score": baseline[0]},
                                              "resamples": {"scores": baseline[1:]}})
    return record


def _cell(value, width, digits=4):
    """A number right-aligned in width, or a dash."""
    return f"{'-':>{width}s}" if value is None else f"{value:{width}.{digits}f}"


def print_set(record):
    """One set's block: sizes, then a line per method."""
    lo, hi = record["lengths"]
    length = f"length {lo}" if lo == hi else f"lengths {lo}-{hi}, zero-padded to {hi} but for ISS"
    classes = f", {record['classes']} classes" if record["classes"] else ""
    print(f"\n{record['data_set']} ({record['wheel']}; {record['task']}, {record['metric']}): "
          f"{record['n_train']} train, {record['n_test']} test, {record['channels']} channel(s), "
          f"{length}{classes}")
    print(f"  {'method':18s} {'split':>7s} {'mean':>7s} {'sd':>7s} {'split s':>8s} {'resample s':>10s}")
    rows = list(record["methods"].items())
    if "training_mean" in record:
        rows.append(("training mean", record["training_mean"]))
    for method, entry in rows:
        seconds = [s for s in entry["resamples"].get("seconds", []) if s is not None]
        print(f"  {LABELS.get(method, method):18s} {_cell(entry['split']['score'], 7)} "
              f"{_cell(entry['mean'], 7)} {_cell(entry['sd'], 7)} "
              f"{_cell(entry['split'].get('seconds'), 8, 3)} "
              f"{_cell(np.mean(seconds) if seconds else None, 10, 3)}")
        for error in entry.get("errors", [])[:1]:
            print(f"    failed on {error}")
    print(end="", flush=True)


def _headline(entry, resamples):
    """The score that wins and losses are counted on: the resample mean, or the split's."""
    return entry["mean"] if resamples else entry["split"]["score"]


def _outcome(ours, theirs, regression):
    """+1, 0 or -1: ISS wins, ties or loses against the other score (tie rule in the docstring)."""
    if regression:
        if abs(ours - theirs) <= RMSE_TIE * theirs:
            return 0
        return 1 if ours < theirs else -1
    if abs(ours - theirs) <= ACCURACY_TIE:
        return 0
    return 1 if ours > theirs else -1


def _mean(values):
    """The mean of the values that are there, or None."""
    values = [v for v in values if v is not None]
    return float(np.mean(values)) if values else None


def _relative(entries, baselines, key):
    """The mean over sets of a method's RMSE over the training mean's, for key 'split' or 'mean'."""
    pick = (lambda e: e["split"]["score"]) if key == "split" else (lambda e: e["mean"])
    ratios = [pick(e) / pick(b) for e, b in zip(entries, baselines)
              if pick(e) is not None and pick(b)]
    return _mean(ratios)


def print_means(rows, methods, kind, resamples):
    """Mean score and total seconds per method over one task's sets (regression: also over the mean's RMSE)."""
    regression = kind == "regression"
    print(f"\n{kind}, {len(rows)} set{'s' if len(rows) > 1 else ''}, mean {'RMSE' if regression else 'accuracy'}"
          f"{'; rel: RMSE over the training mean RMSE, averaged over the sets' if regression else ''}:")
    extra = f" {'split rel':>9s} {'resample rel':>12s}" if regression else ""
    print(f"  {'method':18s} {'split':>7s} {'resample':>8s} {'split s':>9s} {'resample s':>10s}{extra}")
    baselines = [r["training_mean"] for r in rows] if regression else []
    for method in methods + (["training_mean"] if regression else []):
        entries = [r["methods"][method] if method in methods else r[method] for r in rows]
        timed = method in methods
        split_s = sum(e["split"].get("seconds") or 0 for e in entries) if timed else None
        resample_s = sum(s or 0 for e in entries for s in e["resamples"]["seconds"]) if timed and resamples else None
        relative = (f" {_cell(_relative(entries, baselines, 'split'), 9, 3)} "
                    f"{_cell(_relative(entries, baselines, 'mean'), 12, 3)}") if regression else ""
        print(f"  {LABELS.get(method, 'training mean'):18s} {_cell(_mean(e['split']['score'] for e in entries), 7)} "
              f"{_cell(_mean(e['mean'] for e in entries), 8)} {_cell(split_s, 9, 2)} "
              f"{_cell(resample_s, 10, 2)}{relative}")


def print_wins(rows, methods, kind, resamples):
    """ISS's wins, ties and losses against each other method over one task's sets."""
    basis = "resample means" if resamples else "the shipped split"
    rule = "RMSE within 1% of the other's" if kind == "regression" else "accuracy within 0.005"
    print(f"  ISS against each, wins / ties / losses on the {basis} (tie: {rule}):")
    for method in [m for m in methods if m != "iss"]:
        counts = {1: 0, 0: 0, -1: 0}
        for r in rows:
            ours, theirs = (_headline(r["methods"][m], resamples) for m in ("iss", method))
            if ours is not None and theirs is not None:
                counts[_outcome(ours, theirs, kind == "regression")] += 1
        print(f"    {LABELS[method]:18s} {counts[1]:2d} / {counts[0]:2d} / {counts[-1]:2d}")


def print_task(records, methods, kind, resamples):
    """The summary of one task's sets: means, times and, with ISS in the run, its wins and losses."""
    rows = [r for r in records if r["task"] == kind]
    if rows:
        print_means(rows, methods, kind, resamples)
    if rows and "iss" in methods:
        print_wins(rows, methods, kind, resamples)


def processor():
    """The processor's model name."""
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def _digest(package):
    """A short hash of an installed package's files, to tell one build of it from another."""
    import hashlib
    folder, digest = os.path.dirname(package.__file__), hashlib.sha1()
    for path in sorted(glob.glob(os.path.join(folder, "*.py")) + glob.glob(os.path.join(folder, "..", "tevra.*"))):
        with open(path, "rb") as file:
            digest.update(file.read())
    return digest.hexdigest()[:12]


def machine(options, methods):
    """The machine and software of the run, for the figures' reader."""
    import aeon
    import sklearn
    import sktime
    import tevra_features
    info = tevra_features.engine_info()
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    load_average = os.getloadavg()[0] if hasattr(os, "getloadavg") else None
    versions = {"python": platform.python_version(), "tevra": info["version"],
                "tevra_files": _digest(tevra_features), "aeon": aeon.__version__,
                "sktime": sktime.__version__, "scikit_learn": sklearn.__version__, "numpy": np.__version__}
    if TORCH_METHODS & set(methods):
        import torch
        versions["torch"] = torch.__version__
    return {"processor": processor(), "cores_available": cores, "load_average_1min": load_average,
            "threads": THREADS, "engine_variant": info["variant"], "repeats": options.repeats,
            "resamples": options.resamples, "methods": methods, **versions}


def warm_up(methods):
    """Fits and predicts every method once on one and on several channels, so compiling is not timed."""
    X_train, y_train = load("UnitTest")[:2]
    several = np.random.RandomState(0).normal(size=(2 * len(y_train), 3, X_train.shape[-1]))
    for X, y in ((X_train, y_train), (several[: len(y_train)], y_train)):
        for method in methods:
            for regression in (False, True):
                target = np.arange(len(y), dtype=float) if regression else y
                make(method, regression).fit(X, target).predict(several[len(y):, : X.shape[1]])


def options_from(argv=None):
    """The command line's options, --quick applied."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("--resamples", type=int, default=10, help="resamples after the shipped split")
    parser.add_argument("--repeats", type=int, default=1, help="timed runs of the shipped split")
    parser.add_argument("--methods", help="comma-separated methods (default: all; with --scale: "
                        "iss, minirocket-ridge, minirocket-sgd)")
    parser.add_argument("--sets", help="comma-separated names (default: every shipped split)")
    parser.add_argument("--quick", action="store_true", help="a smoke run: few sets, 2 resamples")
    parser.add_argument("--json", metavar="PATH", help="also write the run to PATH as JSON")
    parser.add_argument("--scale", action="store_true",
                        help="fit time and memory as the training series grow (bench/scale_bench.py)")
    parser.add_argument("--sizes", default="1000x500,5000x1000,20000x500,100000x500",
                        help="with --scale: series x points of each run")
    options = parser.parse_args(argv)
    if options.quick:
        options.resamples = min(options.resamples, 2)
        options.sets = options.sets or ",".join(QUICK_SETS)
    if options.scale:
        import scale_bench
        known = scale_bench.METHODS
    else:
        known = METHODS
    options.methods = options.methods or ",".join(known)
    unknown = set(options.methods.split(",")) - set(known)
    sets = options.sets.split(",") if options.sets else list(shipped())
    missing = set(sets) - set(shipped())
    if unknown or missing:
        parser.error(f"unknown: {', '.join(sorted(unknown | missing))}")
    options.sets = sets
    return options


def main():
    """Runs the benchmark and prints (and optionally writes) its results."""
    options = options_from()
    if options.scale:
        import scale_bench
        import tevra_features
        print(f"processor: {processor()}; cores available: {len(os.sched_getaffinity(0))}; "
              f"threads: 4 per method; engine variant: {tevra_features.engine_info()['variant']}")
        scale_bench.run(options.sizes, options.methods)
        return
    methods, note = available([m for m in METHODS if m in options.methods.split(",")])
    run = {"layout": 2, "machine": machine(options, methods), "results": []}
    m = run["machine"]
    print(f"processor: {m['processor']}; cores available: {m['cores_available']}; threads: {THREADS} "
          f"per method; engine variant: {m['engine_variant']}; load (1 min): {m['load_average_1min']:.1f}")
    names = ("tevra", "tevra_files", "aeon", "sktime", "scikit_learn", "numpy", "torch")
    print(", ".join(f"{k} {m[k]}" for k in names if k in m))
    runs = f"{options.repeats} timed run{'s' if options.repeats > 1 else ''}"
    print(f"shipped split (the median of {runs}) and resamples 1..{options.resamples} "
          f"(each timed once); seconds are fit + predict")
    if note:
        print(note)
    start = time.perf_counter()
    warm_up(methods)
    print(f"warm-up (compiling, untimed in the tables): {time.perf_counter() - start:.1f} s")
    for name in options.sets:
        run["results"].append(bench_set(name, methods, options.resamples, options.repeats))
        print_set(run["results"][-1])
    for kind in ("classification", "regression"):
        print_task(run["results"], methods, kind, options.resamples)
    if options.json:
        with open(options.json, "w", encoding="utf-8") as file:
            json.dump(run, file, indent=1)
            file.write("\n")


if __name__ == "__main__":
    main()
