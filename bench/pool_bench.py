"""Benchmark of pooling over time in the engine against the plain call.

Both run side by side in this one process, on the same data, round by
round, and the figures are medians; the memory figures come from fresh
child processes.

    python bench/pool_bench.py            # 9 repeats
    python bench/pool_bench.py --quick    # 3 repeats

Scenarios:

  (a)    2000 random walks of 200 points, level 6: the plain call against
         pool=("end", "max", "ppv") (goal: at most 1.5 times the plain
         call), on one thread and on every core, and each pool alone.
  (levels) the same walks at levels 1 to 8: the plain call against
         pool=("end", "max", "ppv") on one thread (goal with AVX-512: at
         most 1.5 times the plain call at every level; figures only for the
         other variants).
  (mem)  peak resident memory growth of one pooled call on every core, next
         to the size of its result (goal: the result plus O(threads x
         words), here well under 1 MB beyond it).
  (w)    the classifier's pooled call: chosen words of weight <= 3 over
         prepared channels, pools end, mean and ppv at 9 thresholds per
         word, decay 0.1, on one thread: the plain call; each word listed
         9 times with one threshold each (as the classifier did); 9
         thresholds per word, one series at a time; and 9 thresholds per
         word, a series per vector lane (the default for equal lengths).

Each goal is the variant's (GOALS), printed first with the variant that
runs.

The run stops before measuring anything if the pools differ in a single
bit from pooling the cumulative=True array.
"""
import argparse
import json
import os
import subprocess
import sys
import textwrap

import numpy as np

import tevra_features
from engine_bench import MISSES, cores, cpu_model, goal, ms, race, row

POOLS = ("end", "max", "ppv")

# The goals of each variant, as times the plain call's at most: (a), and
# every level of (levels) where the variant has that goal (None: figures
# only); a variant not listed takes the baseline's.
GOALS = {
    "avx512": {"a": 1.5, "levels": 1.5},
    "avx2": {"a": 1.5, "levels": None},
    "baseline": {"a": 1.5, "levels": None},
}


def variant():
    return tevra_features.engine_info()["variant"]


def goals():
    """The goals of the variant this processor runs."""
    return GOALS.get(variant(), GOALS["baseline"])


def machine():
    print(f"processor: {cpu_model()}; variant: {variant()}; cores available: {cores()}")
    levels = goals()["levels"]
    print(f"goals for variant {variant()}: pool={POOLS} at most {goals()['a']:g}x the plain call "
          f"at (a), " + (f"and at most {levels:g}x at every level of (levels)" if levels else
                         "none at the levels of (levels) (figures only)"))


def literal(cumulative, thresholds):
    """("end", "max", "ppv") of each row from the cumulative array."""
    values = cumulative[:, 1:, :]
    return np.concatenate([values[:, -1], values.max(axis=1),
                           (values > thresholds).sum(axis=1) / values.shape[1]], axis=1)


def bit_identity(X, level, thresholds):
    got = tevra_features.signatures(X[:50], level, pool=POOLS, thresholds=thresholds)
    expected = literal(tevra_features.signatures(X[:50], level, cumulative=True), thresholds)
    if not np.array_equal(got.view(np.uint64), expected.view(np.uint64)):
        sys.exit("the pools differ from pooling the cumulative array: not measuring")


def scenario_a(X, level, thresholds, repeats):
    print(f"\n(a) {X.shape[0]} walks of {X.shape[1]} points, level {level}, median of {repeats}")
    for threads in (1, cores()):
        times = race({
            "plain": lambda: tevra_features.signatures(X, level, n_jobs=threads),
            "pooled": lambda: tevra_features.signatures(X, level, n_jobs=threads, pool=POOLS,
                                                        thresholds=thresholds),
        }, repeats)
        ratio = times["pooled"] / times["plain"]
        row(f"plain call, {threads} thread(s)", ms(times["plain"]))
        row(f"pool={POOLS}", ms(times["pooled"]),
            f"{ratio:.2f}x the plain call   " + goal(
                f"(a) pooled / plain, {threads} thread(s), variant {variant()}", ratio,
                goals()["a"], False))
    times = race({name: (lambda name=name: tevra_features.signatures(
        X, level, pool=(name,), thresholds=thresholds))
        for name in ("end", "max", "min", "mean", "ppv", "lspv", "argmax")}, repeats)
    for name, seconds in times.items():
        row(f"pool=({name!r},), 1 thread", ms(seconds))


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
    pools = ("end", "max", "ppv")
    tevra_features.signatures(X[:, :10], 2, n_jobs=-1, pool=pools)  # loads everything once
    try:
        with open("/proc/self/clear_refs", "w") as clear:
            clear.write("5")  # the peak starts again from the current size
        method, before = "VmHWM - VmRSS", status("VmRSS:")
    except OSError:
        method, before = "ru_maxrss", resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    result = tevra_features.signatures(X, level, n_jobs=-1, pool=pools)
    if method == "ru_maxrss":
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    else:
        peak = status("VmHWM:")
    print(json.dumps({"growth": peak - before, "output": result.nbytes, "method": method}))
""")


def scenario_mem():
    print(f"\n(mem) peak resident growth of one pooled call on {cores()} cores, fresh process")
    print(f"  {'call':<40s}{'growth':>14s}   {'output':>9s}   beyond the output")
    for count, points, level in ((2000, 200, 6), (200, 20000, 8)):
        done = subprocess.run([sys.executable, "-c", CHILD, str(count), str(points), str(level)],
                              capture_output=True, text=True, check=True, env=os.environ.copy(),
                          # not the checkout, whose tevra_features would hide the installed one
                          cwd=os.path.dirname(os.path.abspath(__file__)))
        figures = json.loads(done.stdout)
        growth, output = figures["growth"], figures["output"]
        # The cumulative array of the same call, which the pools never hold.
        held = 8 * count * points * (2**level - 1)
        row(f"{count} x {points} points, level {level}", f"{growth / 1e6:9.1f} MB",
            f"{output / 1e6:6.1f} MB   {(growth - output) / 1e6:+7.1f} MB ({figures['method']}); "
            f"cumulative=True would hold {held / 1e6:.0f} MB")
        # Per thread: the series as doubles (as the plain call holds it) and
        # the state, powers and accumulators of the words.
        ok = growth - output < 1e6 + cores() * (8 * points + 64 * 2**level + 8 * 256 * level)
        if not ok:
            MISSES.append(f"(mem) {count} x {points}: {growth - output} bytes beyond the output")


def scenario_levels(X, repeats):
    print(f"\n(levels) {X.shape[0]} walks of {X.shape[1]} points, pool={POOLS}, 1 thread, "
          f"variant {variant()}, median of {repeats}")
    rng = np.random.default_rng(11)
    for level in range(1, 9):
        thresholds = rng.standard_normal(2**level - 1)
        times = race({
            "plain": lambda: tevra_features.signatures(X, level, n_jobs=1),
            "pooled": lambda: tevra_features.signatures(X, level, n_jobs=1, pool=POOLS,
                                                        thresholds=thresholds),
        }, repeats)
        ratio = times["pooled"] / times["plain"]
        target = goals()["levels"]
        row(f"level {level}: plain {ms(times['plain'])}", ms(times["pooled"]),
            f"{ratio:.2f}x the plain call   " + (goal(
                f"(levels) level {level} pooled / plain, variant {variant()}", ratio, target,
                False) if target else "no goal for this variant"))


def scenario_words(repeats):
    from tevra_features import _engine
    from tevra_features._classifier.views import view_words as _words
    from tevra_features._signatures.letters import letter_table
    from tevra_features._signatures.multichannel import semiring_code
    from tevra_features._signatures.pool import pooled_width

    print(f"\n(w) the classifier's pooled call, 1 thread, median of {repeats}")
    rng = np.random.default_rng(9)
    real, codes = semiring_code("real"), [0, 3, 4]  # end, mean, ppv
    for channels, points, count in ((2, 150, 200), (6, 100, 40), (24, 30, 300)):
        words = _words(channels, 3, rng)
        letters, spelled = letter_table(words, channels)
        repeated_letters, repeated = letter_table([w for w in words for _ in range(9)], channels)
        X = np.ascontiguousarray(rng.standard_normal((count, channels, points)).cumsum(2))
        b = rng.standard_normal((len(words), 9))
        width = pooled_width(("end", "mean", "ppv"), len(words), 9)
        Batching = _engine.Batching

        def pooled(batching):
            out = np.empty((count, width))
            _engine.pooled_word_signatures_of_array(X, letters, spelled, real, 1, out, codes, b,
                                                    decay=0.1, batching=batching)
            return out

        def listed():
            out = np.empty((count, 3 * len(repeated)))
            _engine.pooled_word_signatures_of_array(X, repeated_letters, repeated, real, 1, out,
                                                    codes, np.ascontiguousarray(b.ravel()),
                                                    decay=0.1, batching=Batching.series)
            return out

        def plain():
            out = np.empty((count, len(words)))
            _engine.word_signatures_of_array(X, letters, spelled, real, 1, out, False, decay=0.1)
            return out

        lanes, series = pooled(Batching.lanes), pooled(Batching.series)
        if not np.array_equal(lanes.view(np.uint64), series.view(np.uint64)):
            sys.exit("the lanes' pools differ from one series at a time: not measuring")
        times = race({"plain": plain, "listed": listed, "series": lambda: pooled(Batching.series),
                      "lanes": lambda: pooled(Batching.lanes)}, repeats)
        print(f"  {count} series of {channels} channels x {points} points, {len(words)} words")
        row("plain call", ms(times["plain"]))
        for name, label in (("listed", "each word 9 times, 1 threshold"),
                            ("series", "9 thresholds, one series at a time"),
                            ("lanes", "9 thresholds, a series per lane")):
            row(label, ms(times[name]), f"{times[name] / times['plain']:.2f}x the plain call, "
                f"{times['listed'] / times[name]:.2f}x faster than listed")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="3 repeats")
    parser.add_argument("--only", choices=("a", "levels", "mem", "w"), help="one scenario alone")
    args = parser.parse_args()
    repeats = 3 if args.quick else 9
    rng = np.random.default_rng(2026)
    walks = rng.standard_normal((2000, 200)).cumsum(1)
    thresholds = rng.standard_normal(2**6 - 1)
    machine()
    bit_identity(walks, 6, thresholds)
    if args.only in (None, "a"):
        scenario_a(walks, 6, thresholds, repeats)
    if args.only in (None, "levels"):
        scenario_levels(walks, repeats)
    if args.only in (None, "mem"):
        scenario_mem()
    if args.only in (None, "w"):
        scenario_words(repeats)
    print("\ngoals missed:" + ("" if MISSES else " none"))
    for miss in MISSES:
        print(f"  {miss}")


if __name__ == "__main__":
    main()
