"""Benchmark of tevra.compute against the literal recurrence and numpy.

Runs every contender side by side in this one process on the same data and
prints medians and ratios. The literal recurrence is the C++ test oracle
built as a small library (cmake is run on first use); numpy is the version
a user would write: the powers once with np.power, then one np.cumsum per
word.

    python bench/bench.py            # all scenarios
    python bench/bench.py --quick    # fewer repeats, skips the slowest runs
    python bench/bench.py --plot docs/bench.png --readme docs/guide/performance.md

--plot draws the time per call against the level at 2000 points, and
--readme rewrites the figures of the performance page (between its bench
markers); both come from the measurements printed above them, so scenario
(c) is the plot's last level.
"""
import argparse
import ctypes
import math
import os
import pathlib
import platform
import re
import statistics
import subprocess
import sys
import textwrap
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


def seconds_of(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def median_seconds(run, repeats):
    return statistics.median(seconds_of(run) for _ in range(repeats))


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


def measure(series, level, lib, repeats, skip=(), slow_repeats=None):
    """Median seconds of each contender over all `series` (each one call),
    and the number of runs behind each median. `slow_repeats` replaces
    `repeats` for the literal recurrence and numpy."""
    lists = [s.tolist() for s in series]
    contenders = {
        "tevra (list)": lambda: [tevra.compute(s, level) for s in lists],
        "tevra (ndarray)": lambda: [tevra.compute(s, level) for s in series],
        "literal": lambda: [literal(lib, s, level) for s in series],
        "numpy": lambda: [numpy_iss(s, level) for s in series],
        "pow floor": lambda: [lib.tevra_pow_floor(s.ctypes.data, s.size, level) for s in series],
    }
    runs = {label: slow_repeats if slow_repeats and label in ("literal", "numpy") else repeats
            for label in contenders if label not in skip}
    # Round by round, each contender once per round, so that a machine that
    # speeds up or slows down during the run affects them all alike.
    samples = {label: [] for label in runs}
    for round_ in range(max(runs.values())):
        for label, count in runs.items():
            if round_ < count:
                samples[label].append(seconds_of(contenders[label]))
    times = {label: statistics.median(values) for label, values in samples.items()}
    if "literal" in times:
        same = all(np.array_equal(np.array(tevra.compute(s, level)), literal(lib, s, level),
                                  equal_nan=True) for s in series[:20])
        assert same, "tevra and the literal recurrence disagree"
    return {"series": len(series), "points": series[0].size, "level": level,
            "times": times, "runs": runs}


def show(name, row):
    """Prints the figures of one scenario, as measured by measure()."""
    times, level, points, count = row["times"], row["level"], row["points"], row["series"]
    best = times["tevra (ndarray)"]
    entries = ((1 << level) - 1) * points * count
    pows = (level - 1) * (points - 1) * count
    print(f"\n{name} {count} x {points} points, level {level}")
    for label, seconds in times.items():
        ratio = "" if label.startswith("tevra") else f"  {seconds / best:8.1f}x tevra (ndarray)"
        print(f"  {label:16s} {seconds * 1e3:11.3f} ms{ratio}  (median of {row['runs'][label]})")
    print(f"  tevra work rate: {entries / best / 1e9:.2f} G entries/s, "
          f"{pows / best / 1e6:.1f} M pow/s; pow floor is "
          f"{times['pow floor'] / best * 100:.0f}% of tevra's time")


def scenario(name, series, level, lib, repeats, skip=(), slow_repeats=None):
    row = measure(series, level, lib, repeats, skip, slow_repeats)
    row["name"] = name
    show(name, row)
    return row


def level_sweep(name, x, levels, lib, repeats):
    """Scenario `name` at every level of `levels` on the one series x: the
    plot's points, and the last one the table's row."""
    rows = [measure([x], level, lib, repeats, skip=("pow floor",) if level < levels[-1] else ())
            for level in levels]
    rows[-1]["name"] = name
    show(name, rows[-1])
    print("  by level (ms): " + ", ".join(
        f"{row['level']}: {row['times']['tevra (ndarray)'] * 1e3:.3g}" for row in rows))
    return rows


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
    return {"compute": t_compute, "convert": t_convert}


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
    return {"array": t_array, "list": t_list, "ndarray": t_ndarray}


def cpu_description():
    """The processor's name, its widest vector instructions and its clock as
    the kernel reports it (Linux), else what the platform module knows."""
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            lines = info.read().splitlines()
    except OSError:
        return cpu

    def first(key):
        values = [line.split(":", 1)[1].strip() for line in lines if line.startswith(key)]
        return values[0] if values else None

    cpu = first("model name") or cpu
    flags = set((first("flags") or "").split())
    if flags:
        cpu += (", AVX-512" if "avx512f" in flags else ", AVX2, no AVX-512" if "avx2" in flags
                else ", no AVX2")
    mhz = first("cpu MHz")
    if mhz:
        cpu += f", {float(mhz) / 1000:.2f} GHz as reported"
    return cpu


def machine():
    """The processor, the number of cpus, and the versions measured."""
    import tevra_features

    info = tevra_features.engine_info()
    return (f"{cpu_description()}, {os.cpu_count()} cpus, variant {info['variant']}, fast powers "
            f"{'on' if info['fast_powers'] else 'off'}, tevra {info['version']}, CPython "
            f"{platform.python_version()}, numpy {np.__version__}")


def plot(path, sweep):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    levels = [row["level"] for row in sweep]
    runs = sweep[-1]["runs"]
    fig, ax = plt.subplots(figsize=(7, 5))
    for label in ("tevra (ndarray)", "tevra (list)", "numpy", "literal"):
        seconds = [row["times"][label] for row in sweep]
        ax.semilogy(levels, seconds, marker="o", label=f"{label}, median of {runs[label]}")
        if label != "tevra (list)":  # it would sit on top of the ndarray's label
            ax.annotate(seconds_text(seconds[-1]), (levels[-1], seconds[-1]),
                        textcoords="offset points", xytext=(6, -3), fontsize=8)
    points = sweep[-1]["points"]
    ax.set_title(f"time per call of compute(x, level), x {points} floats as an ndarray or a list\n"
                 f"(a random walk of standard normal steps)", fontsize=10)
    ax.set_xlabel("level")
    ax.set_ylabel("seconds per call")
    ax.set_xlim(levels[0] - 0.5, levels[-1] + 1.5)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    # Wrapped to the figure's width (about 120 characters of 7 points over 7
    # inches), with room below the axes for every line.
    note = textwrap.wrap("literal: the plain recurrence in C++ (the tests' reference); numpy: "
                         "np.power once, then one multiply and np.cumsum per word. " + machine()
                         + ". One run of bench/bench.py: level 14 is scenario (c) of its table.",
                         width=120)
    fig.text(0.01, 0.01, "\n".join(note), fontsize=7, va="bottom")
    fig.tight_layout(rect=(0, 0.025 + 0.022 * len(note), 1, 1))
    fig.savefig(path, dpi=100)
    print(f"\nplot written to {path}")


def seconds_text(seconds):
    """Three significant digits in s, ms or µs."""
    for scale, unit in ((1, "s"), (1e-3, "ms"), (1e-6, "µs")):
        if seconds >= scale or unit == "µs":
            value = seconds / scale
            decimals = max(0, 2 - math.floor(math.log10(value))) if value >= 1 else 2
            return f"{value:.{decimals}f} {unit}"


def ratio_text(ratio):
    return f"{ratio:.1f}x" if ratio < 10 else f"{ratio:.0f}x"


# The contenders in the README's table: their labels in measure() and names.
COLUMNS = {"tevra (ndarray)": "tevra", "tevra (list)": "tevra on lists", "literal": "literal",
           "numpy": "numpy", "pow floor": "pow floor"}

SCENARIOS = {
    "(a)": "{series} series of {points} points, level {level}",
    "(b)": "1 series of {points} points, level {level}",
    "(c)": "{points} points, level {level}",
    "(d)": "{points} points, level {level}",
}


def figures_markdown(rows, peak, small, reading, list_share):
    """The README's figures: what was measured, the scenarios, the small calls."""
    base = rows[0]["runs"]["tevra (ndarray)"]
    fewer = []
    for row in rows:
        by_count = {}
        for label, name in COLUMNS.items():
            if label in row["runs"] and row["runs"][label] != base:
                by_count.setdefault(row["runs"][label], []).append(name)
        if by_count:
            fewer.append(f"at {row['name']}: " + ", ".join(
                f"{count} of {' and '.join(names)}" for count, names in by_count.items()))
    lines = [textwrap.fill(
        f"Figures from one run of `python bench/bench.py` ({machine()}), medians of {base} "
        f"runs{' (' + '; '.join(fewer) + ')' if fewer else ''}, all contenders in one "
        "process pinned to one core, on the same data:", 78), "",
             "| scenario | tevra | tevra, list input | literal | numpy | pow floor |",
             "|---|---|---|---|---|---|"]
    for row in rows:
        times = row["times"]
        best = times["tevra (ndarray)"]
        label = SCENARIOS[row["name"]].format(
            series=row["series"], level=row["level"],
            points=f"{row['points']:,}".replace(",", " ") if row["points"] >= 10**4 else row["points"])
        cells = [seconds_text(best), seconds_text(times["tevra (list)"])]
        if row["name"] == "(d)":
            cells[0] += f", +{peak / 1e6:.0f} MB peak"
        for contender in ("literal", "numpy"):
            if contender in times:
                seconds = times[contender]
                cells.append(f"{seconds_text(seconds)} ({ratio_text(seconds / best)})")
            elif contender == "literal":
                table = 8 * ((1 << row["level"]) - 1) * row["points"]
                cells.append(f"({table / 1e9:.1f} GB table)")
            else:
                cells.append("(not run)")
        floor = times["pow floor"]
        cells.append(f"{seconds_text(floor)} ({ratio_text(floor / best)})")
        lines.append(f"| {row['name']} {label} | " + " | ".join(cells) + " |")
    rates = [((1 << row["level"]) - 1) * row["points"] * row["series"]
             / row["times"]["tevra (ndarray)"] for row in rows if row["name"] in ("(c)", "(d)")]
    shares = [row["times"]["pow floor"] / row["times"]["tevra (ndarray)"]
              for row in rows if row["name"] in ("(a)", "(b)")]
    lines += ["", textwrap.fill(
        "Ratios are against tevra on the numpy array, the same data the other contenders "
        "read; a list input adds the reading of one float object per point. At (c) and (d) "
        "tevra fills " + " and ".join(f"{r / 1e9:.1f}" for r in rates)
        + " billion table entries per second, and at (d) building the result list of "
        f"2^20 - 1 floats takes {list_share:.0%} of the call; at (a) and (b) the `pow` calls "
        "alone take " + " and ".join(f"{s:.0%}" for s in shares) + " of tevra's time. "
        "Smaller figures from the same run:", 78), "", "| | |", "|---|---|",
              f"| `compute([0.0, 1.0, 3.0], 2)` | {seconds_text(small['compute'])} per call, "
              f"{small['compute'] / small['convert']:.2f}x `list(map(float, x))` on the same list |",
              f"| `compute(list, 0)` of 10^6 floats | {seconds_text(reading['list'])}, "
              f"{reading['list'] / reading['array']:.2f}x `array.array('d', list)` |",
              f"| `compute(ndarray, 0)` of 10^6 floats | {seconds_text(reading['ndarray'])}, "
              f"{reading['list'] / reading['ndarray']:.1f}x faster than the same values as a list |"]
    return "\n".join(lines) + "\n"


BEGIN = "<!-- figures written by bench/bench.py --readme -->\n"
END = "<!-- end of the figures written by bench/bench.py -->\n"


def write_readme(path, text):
    """Replaces the figures between the README's markers with `text`."""
    readme = pathlib.Path(path)
    old = readme.read_text(encoding="utf-8")
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    if not pattern.search(old):
        raise SystemExit(f"{path} has no figures between {BEGIN.strip()} and {END.strip()}")
    readme.write_text(pattern.sub(lambda _: BEGIN + text + END, old), encoding="utf-8")
    print(f"figures written to {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--plot", metavar="PNG", help="write the plot against the level here")
    parser.add_argument("--readme", metavar="MD", help="rewrite the figures in this page (docs/guide/performance.md)")
    args = parser.parse_args()
    repeats = 3 if args.quick else 7
    lib = load_literal()
    rng = np.random.default_rng(2026)
    walk = lambda n: np.cumsum(rng.standard_normal(n))
    # One core for every contender: the cores of a shared or virtual machine
    # can differ in speed, and a process moved between them mid-run would
    # skew the ratios.
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    print(f"Python {sys.version.split()[0]}, numpy {np.__version__}, {os.cpu_count()} cpus")

    rows = [scenario("(a)", [walk(200) for _ in range(2000)], 6, lib, repeats),
            scenario("(b)", [walk(200_000)], 4, lib, repeats)]
    sweep = level_sweep("(c)", walk(2000), list(range(1, 15)), lib, repeats)
    rows.append(sweep[-1])
    d_series = walk(1000)
    rows.append(scenario("(d)", [d_series], 20, lib, 1 if args.quick else 3,
                         skip=("literal", "numpy") if args.quick else ("literal",), slow_repeats=1))
    # The module builds its list as ndarray.tolist does: one float per entry.
    d_result = np.array(tevra.compute(d_series, 20))
    t_list = median_seconds(d_result.tolist, repeats)
    t_call = rows[-1]["times"]["tevra (ndarray)"]
    print(f"  building a list of 2^20 - 1 floats: {t_list * 1e3:.1f} ms, "
          f"{t_list / t_call * 100:.0f}% of the call")
    growth = peak_rss_growth(lambda: tevra.compute(d_series, 20))
    print(f"  tevra peak memory growth at (d): {growth / 1e6:.1f} MB "
          f"(result list of 2^20 - 1 floats included)")
    small = small_calls(repeats)
    reading = conversions(repeats)
    figures = figures_markdown(rows, growth, small, reading, t_list / t_call)
    print("\n" + figures, end="")
    if args.plot:
        plot(args.plot, sweep)
    if args.readme:
        write_readme(args.readme, figures)


if __name__ == "__main__":
    main()
