"""Benchmark of the batch engine of tevra_features against the row loop.

The row loop is what tevra_features.signatures did before it had an engine
(its serial path, kept here as it was): ``tevra.compute`` of each row, each
result list written into a row of a preallocated array. Both run side by
side in this one process, on the same data, round by round, and the figures
are medians; the memory figures come from fresh child processes. A timed
call includes the allocation of its result (and its page faults) but not
its release, which happens after the clock stops.

    python bench/engine_bench.py            # every scenario, 7 repeats
    python bench/engine_bench.py --quick    # 3 repeats, smaller stream runs
    python bench/engine_bench.py --threads  # only (small) and (a)
    python bench/engine_bench.py --lanes    # only (lanes)

Scenarios:

  (a)      2000 random walks of 200 points, level 6: row loop, engine on
           1 thread, and how the engine scales with threads.
  (small)  10 random walks of 200 points, level 6: n_jobs=4 against
           n_jobs=1, calls back to back and calls 10 ms apart (the pool's
           threads asleep by then).
  (e)      256 series of 10 000 float32 points, level 3, on all cores.
  (cum)    cumulative=True at (a) against the plain call, with a new result
           per call and with one preallocated ``out=`` array.
  (stream) SignatureStream at level 8: chunks of 1000 points, and single
           Python floats.
  (lanes)  rows of 20 to 2000 points at levels 1 to 6 through each of the
           engine's two kernels for a 2-D array (a series per vector lane,
           one series at a time), and which one the engine takes.
  (mem)    peak resident memory growth of one call, next to the result size.

Every goal is printed next to its figure with "ok" or "MISSED", and the
misses are listed again at the end. The run stops before measuring anything
if the engine and the row loop differ in a single bit.
"""
import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import textwrap
import time

import numpy as np

import tevra
import tevra_features

MISSES = []


def cores():
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine()


def row_loop(X, level):
    """The serial path of signatures before the engine."""
    result = None
    for index, series in enumerate(X):
        values = tevra.compute(series, level)
        if result is None:
            result = np.empty((len(X), len(values)), dtype=np.float64)
        result[index] = values
    return result


def seconds_of(run):
    """Seconds of run(), its result freed only after the clock stops."""
    start = time.perf_counter()
    result = run()
    elapsed = time.perf_counter() - start
    del result
    return elapsed


def race(contenders, repeats):
    """Median seconds of each contender. After one untimed warm-up round,
    every round runs each contender once, so that a shared machine that
    speeds up or slows down meanwhile affects them all alike."""
    for run in contenders.values():
        run()
    samples = {label: [] for label in contenders}
    for _ in range(repeats):
        for label, run in contenders.items():
            samples[label].append(seconds_of(run))
    return {label: statistics.median(values) for label, values in samples.items()}


def ms(seconds):
    return f"{seconds * 1e3:10.2f} ms"


def row(label, value, note=""):
    print(f"  {label:<40s}{value:>14s}   {note}".rstrip())


def goal(name, ratio, target, at_least=True):
    """The ratio against its goal, as a note; a miss is also kept for the end."""
    met = ratio >= target if at_least else ratio <= target
    if not met:
        MISSES.append(f"{name}: {ratio:.2f} (goal {'>=' if at_least else '<='} {target:g})")
    return f"goal {'>=' if at_least else '<='} {target:<5g} {'ok' if met else 'MISSED'}"


def header(title, repeats):
    print(f"\n{title}  (medians of {repeats})")


def machine():
    print("tevra_features engine benchmark")
    print(f"  processor      {cpu_model()}")
    print(f"  cores          {cores()} available to this process (of {os.cpu_count()})")
    info = tevra_features.engine_info()
    print(f"  engine         variant {info['variant']}, fast powers {info['fast_powers']}")
    print(f"  Python         {platform.python_implementation()} {platform.python_version()}")
    print(f"  numpy          {np.__version__}")
    if hasattr(os, "getloadavg"):
        print("  load average   " + ", ".join(f"{load:.1f}" for load in os.getloadavg())
              + " (1, 5, 15 min; the machine may be shared)")


def bit_identity(walks, floats, level_a, level_e):
    """Aborts unless the engine gives the row loop's bits, plain and cumulative."""
    checks = [
        ("(a) data, 1 thread", walks, level_a, 1),
        ("(a) data, all cores", walks, level_a, -1),
        ("(e) data (float32), all cores", floats, level_e, -1),
    ]
    print("\nbit identity: engine against the row loop")
    for label, X, level, jobs in checks:
        expected = row_loop(X, level)
        got = tevra_features.signatures(X, level, n_jobs=jobs)
        if not np.array_equal(got.view(np.uint64), expected.view(np.uint64)):
            raise SystemExit(f"ABORT: engine and row loop differ in bits on {label}")
        row(label, "identical")
    X = walks[:16]
    cumulative = tevra_features.signatures(X, level_a, cumulative=True)
    last = cumulative[:, -1, :]
    if not np.array_equal(last.view(np.uint64), row_loop(X, level_a).view(np.uint64)):
        raise SystemExit("ABORT: the last cumulative values differ from the row loop")
    row("cumulative, last point", "identical")


def thread_counts():
    available = cores()
    counts = [k for k in (2, 4, 8) if k <= available]
    if available > 1 and available not in counts and available < 8:
        counts.append(available)
    return counts


def scenario_a(X, level, repeats):
    header(f"(a) {X.shape[0]} random walks x {X.shape[1]} points, float64, level {level}", repeats)
    signatures = tevra_features.signatures
    contenders = {"row loop": lambda: row_loop(X, level),
                  "calls": lambda: [tevra.compute(series, level) for series in X],
                  1: lambda: signatures(X, level, n_jobs=1)}
    for k in thread_counts():
        contenders[k] = lambda k=k: signatures(X, level, n_jobs=k)
    times = race(contenders, repeats)
    loop, one = times["row loop"], times[1]
    row("row loop (tevra.compute per row)", ms(loop))
    speedup = loop / one
    row("engine, 1 thread", ms(one),
        f"{speedup:5.2f}x row loop     " + goal("(a) 1 thread vs row loop", speedup, 3))
    for k in thread_counts():
        scale = one / times[k]
        row(f"engine, {k} threads", ms(times[k]),
            f"{scale:5.2f}x 1 thread     " + goal(f"(a) {k} threads vs 1", scale, 0.6 * k))
    count = X.shape[0]
    print(f"  (per series: engine on 1 thread {one / count * 1e6:.2f} µs, row loop "
          f"{loop / count * 1e6:.2f} µs, of which the tevra.compute calls alone take "
          f"{times['calls'] / count * 1e6:.2f} µs)")
    return times


def scenario_small(X, level, repeats, calls=200):
    header(f"(small) {X.shape[0]} random walks x {X.shape[1]} points, level {level}, "
           f"{calls} calls a sample", repeats)
    signatures = tevra_features.signatures

    def back_to_back(jobs):
        return lambda: [signatures(X, level, n_jobs=jobs) for _ in range(calls)]

    times = race({1: back_to_back(1), 4: back_to_back(4)}, repeats)
    ratio = times[4] / times[1]
    row("n_jobs=1, per call", f"{times[1] / calls * 1e6:11.1f} µs")
    row("n_jobs=4, per call", f"{times[4] / calls * 1e6:11.1f} µs",
        f"{ratio:5.2f}x n_jobs=1      " + goal("(small) n_jobs=4 vs 1", ratio, 1.2, False))

    def apart(jobs):
        def run():
            total = 0.0
            for _ in range(calls // 10):
                time.sleep(0.01)
                total += seconds_of(lambda: signatures(X, level, n_jobs=jobs))
            return total
        return run

    for run in (apart(1), apart(4)):
        run()
    one = statistics.median(apart(1)() for _ in range(repeats))
    four = statistics.median(apart(4)() for _ in range(repeats))
    row("10 ms apart: n_jobs=4 against 1", f"{four / one:11.2f}x",
        f"({one / (calls // 10) * 1e6:.1f} µs and {four / (calls // 10) * 1e6:.1f} µs per call)")


def scenario_e(X, level, repeats):
    header(f"(e) {X.shape[0]} series x {X.shape[1]} points, {X.dtype}, level {level}", repeats)
    signatures = tevra_features.signatures
    times = race({"row loop": lambda: row_loop(X, level),
                  1: lambda: signatures(X, level, n_jobs=1),
                  -1: lambda: signatures(X, level, n_jobs=-1)}, repeats)
    loop, one, every = times["row loop"], times[1], times[-1]
    row("row loop (same float32 array)", ms(loop))
    row("engine, 1 thread", ms(one), f"{loop / one:5.2f}x row loop")
    row(f"engine, all {cores()} cores", ms(every),
        f"{loop / every:5.2f}x row loop     " + goal("(e) all cores vs row loop", loop / every, 10))
    row("published: another signature library", "5.30 ms",
        "256 x 10,000 float32 on 20 threads (other machine)")
    points = X.size
    print(f"  (engine on all cores: {points / every / 1e6:.0f} M points/s; "
          f"{cores()} cores here against 20 threads there)")
    return times


def scenario_cum(X, level, repeats):
    shape = X.shape + (2**level - 1,)
    size = np.prod(shape) * 8
    header(f"(cum) cumulative=True at (a): output {shape}, {size / 1e6:.0f} MB", repeats)
    signatures = tevra_features.signatures
    out = np.empty(shape)
    for jobs, label in ((1, "1 thread"), (-1, f"all {cores()} cores")):
        times = race({
            "plain": lambda: signatures(X, level, n_jobs=jobs),
            "new": lambda: signatures(X, level, n_jobs=jobs, cumulative=True),
            "out": lambda: signatures(X, level, n_jobs=jobs, cumulative=True, out=out),
        }, repeats)
        plain = times["plain"]
        row(f"plain, {label}", ms(plain))
        ratio = times["new"] / plain
        row(f"cumulative, new result, {label}", ms(times["new"]),
            f"{ratio:5.2f}x plain        " + goal(f"(cum) new result, {label}", ratio, 2, False))
        row(f"cumulative, out= reused, {label}", ms(times["out"]),
            f"{times['out'] / plain:5.2f}x plain        (compute without page faults)")
        print(f"  ({label}: writing the result runs at {size / times['out'] / 1e9:.1f} GB/s "
              f"into out=, {size / times['new'] / 1e9:.1f} GB/s into a new array)")


def scenario_stream(level, points, chunk, singles, repeats):
    header(f"(stream) SignatureStream, level {level}", repeats)
    rng = np.random.default_rng(11)
    chunks = list(rng.standard_normal((points // chunk, chunk)).cumsum(None).reshape(-1, chunk))
    values = rng.standard_normal(singles).tolist()

    def pushes_of_chunks():
        stream = tevra_features.SignatureStream(level)
        for part in chunks:
            stream.push(part)
        assert len(stream) == points

    def pushes_of_floats():
        push = tevra_features.SignatureStream(level).push
        for value in values:
            push(value)

    def empty_loop():
        for value in values:
            pass

    times = race({"chunks": pushes_of_chunks, "floats": pushes_of_floats,
                  "empty": empty_loop}, repeats)
    rate = points / times["chunks"]
    row(f"{points:,} points in chunks of {chunk}", f"{rate / 1e6:8.2f} M/s",
        f"{times['chunks'] * 1e3:.1f} ms              " + goal("(stream) chunks, M points/s",
                                                          rate / 1e6, 5))
    per_push = times["floats"] / singles * 1e6
    row(f"{singles:,} pushes of one Python float", f"{per_push:8.3f} µs",
        "per push            " + goal("(stream) µs per single push", per_push, 2, False))
    print(f"  (the bare Python loop over the floats takes {times['empty'] / singles * 1e9:.0f} "
          f"ns per item; push is a bound method)")


CHILD = textwrap.dedent("""
    import json, resource, sys
    import numpy as np
    import tevra_features

    def status(field):
        with open("/proc/self/status") as lines:
            for line in lines:
                if line.startswith(field):
                    return int(line.split()[1]) * 1024
        return 0

    count, points, level = map(int, sys.argv[1:4])
    X = np.random.default_rng(5).standard_normal((count, points)).cumsum(1)
    tevra_features.signatures(X[:, :10], 2, n_jobs=-1)  # loads everything once
    try:
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")  # the peak starts again from the current size
        method, before = "VmHWM - VmRSS", status("VmRSS:")
    except OSError:
        method, before = "ru_maxrss", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    result = tevra_features.signatures(X, level, n_jobs=-1)
    if method == "ru_maxrss":
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    else:
        peak = status("VmHWM:")
    print(json.dumps({"growth": peak - before, "output": result.nbytes, "method": method}))
""")


def scenario_lanes(rng, repeats):
    """The two kernels of a 2-D array against each other, and the engine's
    choice between them (lanes_suit)."""
    from tevra_features import _engine
    header("(lanes) a series per vector lane against one series at a time, 1 thread", repeats)
    print("  time of the lanes over one series at a time; * where the engine takes the lanes")
    wrong = []
    for points in (20, 100, 500, 2000):
        count = max(64, 400_000 // points)
        X = rng.standard_normal((count, points)).cumsum(1)
        cells = []
        for level in range(1, 7):
            out = np.empty((count, 2**level - 1))
            contenders = {kind: lambda kind=kind: _engine.signatures_of_array(
                X, level, 1, out, False, getattr(_engine.Batching, kind))
                for kind in ("series", "lanes", "by_shape")}
            times = race(contenders, repeats)
            ratio = times["lanes"] / times["series"]
            chose_lanes = abs(times["by_shape"] - times["lanes"]) < abs(times["by_shape"] - times["series"])
            cells.append(f"L{level} {ratio:4.2f}{'*' if chose_lanes else ' '}")
            if min(times["lanes"], times["series"]) < 0.9 * times["by_shape"]:
                wrong.append(f"{points} points, level {level}")
        print(f"  {points:5d} points ({count:5d} series)  " + "  ".join(cells))
    if wrong:
        MISSES.append("(lanes) the engine's choice is 10% or more slower than the other kernel at "
                      + ", ".join(wrong))


def peak_growth(count, points, level):
    """Peak resident growth of one call on all cores, in a fresh process."""
    done = subprocess.run([sys.executable, "-c", CHILD, str(count), str(points), str(level)],
                          capture_output=True, text=True, check=True, env=os.environ.copy(),
                          # not the checkout, whose tevra_features would hide the installed one
                          cwd=os.path.dirname(os.path.abspath(__file__)))
    return json.loads(done.stdout)


def scenario_mem():
    print("\n(mem) peak resident memory growth of one call on all cores, fresh process")
    print(f"  {'call':<40s}{'growth':>14s}   {'output':>9s}   beyond the output")
    for count, points, level in ((2000, 200, 6), (8, 1000, 20)):
        figures = peak_growth(count, points, level)
        growth, output = figures["growth"], figures["output"]
        extra = growth - output
        row(f"{count} x {points} points, level {level}", f"{growth / 1e6:9.1f} MB",
            f"{output / 1e6:6.1f} MB   {extra / 1e6:+7.1f} MB ({figures['method']})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="3 repeats and shorter stream runs")
    parser.add_argument("--threads", action="store_true", help="only (small) and (a)")
    parser.add_argument("--lanes", action="store_true", help="only (lanes)")
    args = parser.parse_args()
    repeats = 3 if args.quick else 7
    rng = np.random.default_rng(2026)
    if args.lanes:
        machine()
        scenario_lanes(rng, repeats)
        finish()
        return
    walks = rng.standard_normal((2000, 200)).cumsum(1)
    floats = rng.standard_normal((256, 10_000)).cumsum(1).astype(np.float32)
    machine()
    bit_identity(walks, floats, 6, 3)
    scenario_small(walks[:10], 6, repeats)
    scenario_a(walks, 6, repeats)
    if args.threads:
        finish()
        return
    scenario_e(floats, 3, repeats)
    scenario_cum(walks, 6, repeats)
    scenario_stream(8, 10**6, 1000, 10**5 if not args.quick else 2 * 10**4, repeats)
    scenario_lanes(rng, repeats)
    scenario_mem()
    finish()


def finish():
    print("\ngoals missed:" + ("" if MISSES else " none"))
    for miss in MISSES:
        print(f"  {miss}")


if __name__ == "__main__":
    main()
