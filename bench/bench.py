"""Benchmark of tevra.compute against the literal recurrence and numpy.

Runs every contender side by side in this one process on the same data and
prints medians and ratios. The literal recurrence is the C++ test oracle
built as a small library (cmake is run on first use); numpy is the version
a user would write: the powers once with np.power, then one np.cumsum per
word.

    python bench/bench.py            # all scenarios
    python bench/bench.py --quick    # fewer repeats, skips the slowest runs
    python bench/bench.py --plot docs/bench.png   # also time against level
"""
import argparse
import ctypes
import os
import pathlib
import statistics
import subprocess
import sys
import time

import numpy as np

import tevra

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIBRARY = ROOT / "build" / "bench" / "bench" / "libtevra_literal.so"


def load_literal():
    if not LIBRARY.exists():
        build = ROOT / "build" / "bench"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DTEVRA_BUILD_BENCH=ON",
                        "-DTEVRA_BUILD_MODULE=OFF", "-DBUILD_TESTING=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", str(build), "--target", "tevra_literal"],
                       check=True, stdout=subprocess.DEVNULL)
    lib = ctypes.CDLL(str(LIBRARY))
    lib.tevra_literal_iss.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint,
                                      ctypes.c_void_p]
    lib.tevra_literal_iss.restype = ctypes.c_int
    lib.tevra_pow_floor.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint]
    lib.tevra_pow_floor.restype = ctypes.c_double
    return lib


def literal(lib, x, level):
    out = np.empty((1 << level) - 1)
    if lib.tevra_literal_iss(x.ctypes.data, x.size, level, out.ctypes.data) != 0:
        raise MemoryError("literal recurrence failed")
    return out


def numpy_iss(x, level):
    """Depth-first over the words, one multiply and one cumsum per word."""
    z = np.diff(x)
    powers = [None] + [np.power(z, float(e)) for e in range(1, level + 1)]
    out = np.empty((1 << level) - 1)

    def expand(code, weight, row):
        for e in range(1, level - weight + 1):
            child = ((code << 1) | 1) << (e - 1)
            terms = powers[e] if row is None else powers[e] * row[:-1]
            child_row = np.concatenate(([0.0], np.cumsum(terms)))
            out[child - 1] = child_row[-1]
            if weight + e < level:
                expand(child, weight + e, child_row)

    expand(0, 0, None)
    return out


def median_seconds(run, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def peak_rss_growth(run):
    """Peak resident memory during run() above the resident memory before it."""
    def read(field):
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1]) * 1024
        return 0

    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")  # resets the peak to the current resident size
    before = read("VmRSS:")
    result = run()
    growth = read("VmHWM:") - before
    del result
    return growth


def scenario(name, series, level, lib, repeats, skip=()):
    """Times the contenders over all `series` (each one call) and prints a row."""
    lists = [s.tolist() for s in series]
    points = series[0].size
    contenders = {
        "tevra (list)": lambda: [tevra.compute(s, level) for s in lists],
        "tevra (ndarray)": lambda: [tevra.compute(s, level) for s in series],
        "literal": lambda: [literal(lib, s, level) for s in series],
        "numpy": lambda: [numpy_iss(s, level) for s in series],
        "pow floor": lambda: [lib.tevra_pow_floor(s.ctypes.data, s.size, level) for s in series],
    }
    times = {}
    for label, run in contenders.items():
        if label in skip:
            continue
        times[label] = median_seconds(run, 1 if label in ("literal", "numpy") and repeats > 1
                                      and name in ("(c)", "(d)") else repeats)
    if "literal" in times:
        same = all(np.array_equal(np.array(tevra.compute(s, level)), literal(lib, s, level),
                                  equal_nan=True) for s in series[:20])
        assert same, "tevra and the literal recurrence disagree"
    best = times["tevra (list)"]
    entries = ((1 << level) - 1) * points * len(series)
    pows = (level - 1) * (points - 1) * len(series)
    print(f"\n{name} {len(series)} x {points} points, level {level}")
    for label, seconds in times.items():
        ratio = "" if label.startswith("tevra") else f"  {seconds / best:8.1f}x tevra (list)"
        print(f"  {label:16s} {seconds * 1e3:11.3f} ms{ratio}")
    print(f"  tevra work rate: {entries / best / 1e9:.2f} G entries/s, "
          f"{pows / best / 1e6:.1f} M pow/s; pow floor is "
          f"{times['pow floor'] / best * 100:.0f}% of tevra's time")
    return times


def small_calls(repeats):
    x = [0.0, 1.0, 3.0]
    calls = 200_000
    compute = tevra.compute
    t_compute = median_seconds(lambda: [compute(x, 2) for _ in range(calls)], repeats) / calls
    t_convert = median_seconds(lambda: [list(map(float, x)) for _ in range(calls)], repeats) / calls
    print(f"\n(e) small calls, n = 3, level 2")
    print(f"  tevra.compute       {t_compute * 1e9:8.0f} ns per call")
    print(f"  list(map(float, x)) {t_convert * 1e9:8.0f} ns per call  "
          f"(tevra is {t_compute / t_convert:.2f}x)")


def conversions(repeats):
    """Level 0 computes nothing: what remains is reading x."""
    import array

    x = np.cumsum(np.random.default_rng(3).standard_normal(10**6))
    values = x.tolist()
    t_array = median_seconds(lambda: array.array("d", values), repeats)
    t_list = median_seconds(lambda: tevra.compute(values, 0), repeats)
    t_ndarray = median_seconds(lambda: tevra.compute(x, 0), repeats)
    t_strided = median_seconds(lambda: tevra.compute(x[::2], 0), repeats)
    print(f"\n(f) reading 10^6 floats (level 0)")
    print(f"  array.array('d', list) {t_array * 1e3:8.3f} ms")
    print(f"  compute(list, 0)       {t_list * 1e3:8.3f} ms  ({t_list / t_array:.2f}x array.array)")
    print(f"  compute(ndarray, 0)    {t_ndarray * 1e3:8.3f} ms  "
          f"(compute(list, 0) is {t_list / t_ndarray:.1f}x slower)")
    print(f"  compute(ndarray[::2], 0) {t_strided * 1e3:6.3f} ms  (half the points, strided)")


def plot(lib, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    x = np.cumsum(np.random.default_rng(1).standard_normal(2000))
    levels = list(range(1, 15))
    curves = {"tevra": [], "numpy": [], "literal": []}
    for level in levels:
        curves["tevra"].append(median_seconds(lambda: tevra.compute(x, level), 5))
        curves["numpy"].append(median_seconds(lambda: numpy_iss(x, level), 1))
        curves["literal"].append(median_seconds(lambda: literal(lib, x, level), 1))
    fig, ax = plt.subplots(figsize=(6, 4))
    for label, seconds in curves.items():
        ax.semilogy(levels, seconds, marker="o", label=label)
    ax.set_xlabel("level")
    ax.set_ylabel("seconds per call (2000 points)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    print(f"\nplot written to {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--plot", metavar="PNG")
    args = parser.parse_args()
    repeats = 3 if args.quick else 7
    lib = load_literal()
    rng = np.random.default_rng(2026)
    walk = lambda n: np.cumsum(rng.standard_normal(n))
    print(f"Python {sys.version.split()[0]}, numpy {np.__version__}, {os.cpu_count()} cpus")

    scenario("(a)", [walk(200) for _ in range(2000)], 6, lib, repeats)
    scenario("(b)", [walk(200_000)], 4, lib, repeats)
    scenario("(c)", [walk(2000)], 14, lib, repeats)
    d_series = walk(1000)
    scenario("(d)", [d_series], 20, lib, 1 if args.quick else 3,
             skip=("literal", "numpy") if args.quick else ("literal",))
    # The module builds its list as ndarray.tolist does: one float per entry.
    d_result = np.array(tevra.compute(d_series, 20))
    t_list = median_seconds(d_result.tolist, repeats)
    t_call = median_seconds(lambda: tevra.compute(d_series, 20), 3)
    print(f"  building a list of 2^20 - 1 floats: {t_list * 1e3:.1f} ms, "
          f"{t_list / t_call * 100:.0f}% of the call")
    growth = peak_rss_growth(lambda: tevra.compute(d_series, 20))
    print(f"  tevra peak memory growth at (d): {growth / 1e6:.1f} MB "
          f"(result list of 2^20 - 1 floats included)")
    small_calls(repeats)
    conversions(repeats)
    if args.plot:
        plot(lib, args.plot)


if __name__ == "__main__":
    main()
