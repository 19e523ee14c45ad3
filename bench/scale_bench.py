"""Fit time and peak memory of ISSClassifier as the number of training
series grows, beside MiniRocket with RidgeClassifierCV and with a
logistic head (SGDClassifier, log loss), on synthetic 3-class sines with
noise; 4 threads each. Each fit runs in a process of its own, so that its
peak memory (the process's maximum resident size, less its size once the
data is made) is its own. Accuracy is on 2000 held-out series.

    python bench/classify_bench.py --scale [--sizes 1000x500,5000x1000,20000x500,100000x500]
                                           [--methods iss,minirocket-ridge,minirocket-sgd]
"""

import json
import os
import resource
import subprocess
import sys
import time

SIZES = "1000x500,5000x1000,20000x500,100000x500"
METHODS = ("iss", "minirocket-ridge", "minirocket-sgd")
TEST = 2000


def sines(count, points, seed):
    """`count` series of `points`: a sine of 1, 2 or 3 periods (the class)
    at a random phase and amplitude 1 to 2, plus noise of deviation 0.5."""
    import numpy as np

    rng = np.random.default_rng(seed)
    y = rng.integers(0, 3, count)
    t = np.linspace(0, 1, points)
    phase = rng.uniform(0, 2 * np.pi, (count, 1))
    amplitude = rng.uniform(1, 2, (count, 1))
    X = amplitude * np.sin(2 * np.pi * (1 + y[:, None]) * t + phase) + 0.5 * rng.normal(size=(count, points))
    return X.astype(np.float64), y


def model(method):
    """A fresh estimator of `method`, on 4 threads."""
    if method == "iss":
        from tevra_features import ISSClassifier
        return ISSClassifier(n_jobs=4, random_state=0)
    from aeon.transformations.collection.convolution_based import MiniRocket
    from sklearn.linear_model import RidgeClassifierCV, SGDClassifier
    from sklearn.pipeline import make_pipeline
    from sklearn.preprocessing import StandardScaler
    import numpy as np
    if method == "minirocket-ridge":
        head = RidgeClassifierCV(alphas=np.logspace(-3, 3, 10))
        return make_pipeline(MiniRocket(n_jobs=4, random_state=0), StandardScaler(with_mean=False), head)
    head = SGDClassifier(loss="log_loss", random_state=0)
    return make_pipeline(MiniRocket(n_jobs=4, random_state=0), StandardScaler(), head)


def peak_bytes():
    """The process's maximum resident size so far (Linux counts kB)."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def current_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def one(method, count, points):
    """Fits `method` on `count` series of `points` in this process and
    prints its record as JSON."""
    import numpy as np
    if method != "iss":  # numba compiles MiniRocket's kernels once, untimed
        model(method).fit(*sines(60, points, 2))
    X, y = sines(count, points, 0)
    Xt, yt = sines(TEST, points, 1)
    before = current_bytes()
    start = time.perf_counter()
    fitted = model(method).fit(X, y)
    seconds = time.perf_counter() - start
    accuracy = float(np.mean(fitted.predict(Xt) == yt))
    print(json.dumps({"method": method, "series": count, "points": points, "seconds": seconds,
                      "accuracy": accuracy, "data_mb": X.nbytes / 1e6,
                      "beyond_data_mb": (peak_bytes() - before) / 1e6}))


def run(sizes=SIZES, methods=",".join(METHODS), limit=900):
    """Each method at each size, a process each, printed as a table."""
    env = dict(os.environ)
    for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "NUMBA_NUM_THREADS"):
        env[name] = "4"
    print(f"{'series x points':>16s} {'method':18s} {'fit s':>9s} {'accuracy':>9s} {'data MB':>8s} "
          f"{'peak beyond data MB':>20s}")
    for size in sizes.split(","):
        count, points = (int(part) for part in size.split("x"))
        for method in methods.split(","):
            try:
                done = subprocess.run([sys.executable, __file__, "--one", method, str(count), str(points)],
                                      env=env, capture_output=True, text=True, timeout=limit)
            except subprocess.TimeoutExpired:
                print(f"{size:>16s} {method:18s} {'> ' + str(limit):>9s}", flush=True)
                continue
            if done.returncode != 0:
                reason = (done.stderr.strip().splitlines() or ["failed"])[-1][:60]
                print(f"{size:>16s} {method:18s} failed: {reason}", flush=True)
                continue
            record = json.loads(done.stdout.strip().splitlines()[-1])
            print(f"{size:>16s} {method:18s} {record['seconds']:9.2f} {record['accuracy']:9.4f} "
                  f"{record['data_mb']:8.0f} {record['beyond_data_mb']:20.0f}", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--one":
        one(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        run(*sys.argv[1:])
