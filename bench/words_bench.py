"""Benchmark of series of several channels, chosen words and the max-plus
semiring in tevra_features, each against a baseline run side by side in this
process, on the same data, round by round; the figures are medians.

    python bench/words_bench.py            # every scenario, 5 repeats
    python bench/words_bench.py --quick    # 3 repeats

Scenarios:

  (mv)      1000 series x 6 channels x 100 points, every word of weight <= 4
            (5390 words), real semiring: entries per second on one thread
            and on every core, next to the one-channel engine's rate over the
            same number of entries (1316 series of 100 points at level 12,
            4095 words).
  (chosen)  50 random words of weight <= 6 over 3 channels against all
            words of weight <= 6, on 500 series of 200 points: the cost per
            distinct prefix, which should be about the same for both.
  (g)       the same 50 words on 1000 series x 3 channels x 500 points: time
            per distinct prefix and increment against the one-channel
            engine's time per entry in (mv).
  (maxplus) (mv) in the max-plus semiring against the real one.
  (rows)    each of the options beyond the plain sums (the Bayesian
            semiring, non-strict order, normalisation, letter functions, gap
            rates and cosines, and the words with negated exponents)
            at (mv) against the plain words on one thread,
            the series made to never fall so that every option takes them
            (goal: each at most 2 times the plain time).

Each goal is the variant's (GOALS; printed first with the variant that runs):
(mv) at most 2 times the one-channel walk's time per entry, (g) at most 4
times, max-plus at most 1.2 times real, for every variant so far.
  (decay)   decay=0.1 against the plain sums on one thread: 500 series x 3
            channels x 200 points, weight <= 4 (both a series per lane), and
            2000 series of 200 points at level 6 over one channel (discounted
            through the one-channel steps, plain through the tree walk).

A peer comparison with other iterated-sums packages is not run: this
project does not install or run other implementations of its system.
"""
import argparse
import os
import platform
import statistics
import sys
import time

import numpy as np

from tevra_features import _engine, signatures, words

MISSES = []

# The goals of each variant: (mv)'s time per entry against the one-channel
# walk's, (g)'s time per prefix and increment against the same, and
# max-plus against real at (mv), each at most. The same for every variant
# so far; a variant not listed takes the baseline's.
GOALS = {
    "avx512": {"mv": 2.0, "g": 4.0, "maxplus": 1.2},
    "avx2": {"mv": 2.0, "g": 4.0, "maxplus": 1.2},
    "baseline": {"mv": 2.0, "g": 4.0, "maxplus": 1.2},
}


def goals():
    """The goals of the variant this processor runs."""
    return GOALS.get(_engine.variant(), GOALS["baseline"])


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


def side_by_side(runs, repeats):
    """Median seconds of each run, the runs alternating round by round."""
    times = {name: [] for name in runs}
    for _ in range(repeats):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}


def goal(text, held):
    text = f"{text} (variant {_engine.variant()})"
    print(f"  goal: {text}: {'ok' if held else 'MISSED'}")
    if not held:
        MISSES.append(text)


def distinct_prefixes(listed):
    return len({word[:k] for word in listed for k in range(1, len(word) + 1)})


def multivariate(rng, repeats):
    X = rng.standard_normal((1000, 6, 100)).cumsum(axis=2)
    flat = rng.standard_normal((1316, 100)).cumsum(axis=1)
    entries, flat_entries = 1000 * 5390 * 99, 1316 * 4095 * 99
    t = side_by_side({
        "6 channels, 1 thread": lambda: signatures(X, 4),
        "1 channel, 1 thread": lambda: signatures(flat, 12),
        "6 channels, all cores": lambda: signatures(X, 4, n_jobs=-1),
        "1 channel, all cores": lambda: signatures(flat, 12, n_jobs=-1),
        "max-plus, 1 thread": lambda: signatures(X, 4, semiring="maxplus"),
        "max-plus, all cores": lambda: signatures(X, 4, semiring="maxplus", n_jobs=-1),
    }, repeats)
    print("\n(mv) 1000 series x 6 channels x 100 points, weight <= 4 (5390 words)")
    for name in ("6 channels, 1 thread", "6 channels, all cores"):
        flat_name = name.replace("6 channels", "1 channel")
        rate, flat_rate = entries / t[name], flat_entries / t[flat_name]
        print(f"  {name:22s} {t[name] * 1e3:8.1f} ms  {rate / 1e9:5.2f} G entries/s   "
              f"one channel at level 12: {flat_rate / 1e9:5.2f} G entries/s "
              f"({flat_rate / rate:.1f}x the rate)")
    per_entry = (t["6 channels, 1 thread"] / entries) / (t["1 channel, 1 thread"] / flat_entries)
    goal(f"(mv) time per entry {per_entry:.2f}x the one-channel walk's on one thread, "
         f"at most {goals()['mv']:g}x", per_entry <= goals()["mv"])
    print("\n(maxplus) the same in the max-plus semiring")
    for threads in ("1 thread", "all cores"):
        ratio = t[f"max-plus, {threads}"] / t[f"6 channels, {threads}"]
        print(f"  {threads:10s} {t[f'max-plus, {threads}'] * 1e3:8.1f} ms, {ratio:.2f}x real")
    ratio = t["max-plus, 1 thread"] / t["6 channels, 1 thread"]
    goal(f"max-plus {ratio:.2f}x real on one thread, at most {goals()['maxplus']:g}x",
         ratio <= goals()["maxplus"])
    return t["1 channel, 1 thread"] / flat_entries


def chosen(rng, repeats, flat_per_entry):
    X = rng.standard_normal((500, 3, 200)).cumsum(axis=2)
    G = rng.standard_normal((1000, 3, 500)).cumsum(axis=2)
    every = words(6, channels=3)
    picked = [every[i] for i in rng.choice(len(every), size=50, replace=False)]
    t = side_by_side({"chosen": lambda: signatures(X, words=picked),
                      "all": lambda: signatures(X, 6),
                      "(g)": lambda: signatures(G, words=picked)}, repeats)
    prefixes = {"chosen": distinct_prefixes(picked), "all": distinct_prefixes(every)}
    print(f"\n(chosen) 500 series x 3 channels x 200 points, weight <= 6")
    for name, count in (("chosen", 50), ("all", len(every))):
        per = t[name] / (prefixes[name] * 500 * 199)
        print(f"  {name:6s} {count:6d} words, {prefixes[name]:6d} distinct prefixes: "
              f"{t[name] * 1e3:9.2f} ms, {per * 1e9:.2f} ns per prefix and increment")
    print(f"  all / chosen: {t['all'] / t['chosen']:.0f}x the time for "
          f"{prefixes['all'] / prefixes['chosen']:.0f}x the prefixes")
    per = t["(g)"] / (prefixes["chosen"] * 1000 * 499)
    print(f"\n(g) the same 50 words, 1000 series x 3 channels x 500 points: {t['(g)'] * 1e3:.1f} ms, "
          f"{per * 1e9:.3f} ns per prefix and increment, {per / flat_per_entry:.2f}x the "
          f"one-channel walk's {flat_per_entry * 1e9:.3f} ns per entry (level 12, from (mv))")
    goal(f"(g) {per / flat_per_entry:.2f}x the one-channel walk's time per entry, at most "
         f"{goals()['g']:g}x", per <= goals()["g"] * flat_per_entry)


# The options beyond the plain sums that (rows) times, each as the
# keywords of signatures() over the words of weight <= 4 of (mv).
ROWS = {
    "bayesian semiring": {"semiring": "bayesian"},
    "non-strict order": {"order": "nonstrict"},
    "normalisation sqrt": {"normalisation": "sqrt"},
    "normalised pools": {"normalisation": "linear", "pool": ("end", "max")},
    "letter function abs": {"letter_function": "abs"},
    "gap rates": {"gap_decay": (0.5, 1.0, 2.0, 4.0)},
    "gap cosines": {"gap_cosine": (0.5, 1.0, 2.0, 4.0)},
}


def rows(rng, repeats):
    X = np.abs(rng.standard_normal((1000, 6, 100))).cumsum(axis=2)
    runs = {"plain": lambda: signatures(X, 4),
            "plain pools": lambda: signatures(X, 4, pool=("end", "max"))}
    for name, options in ROWS.items():
        runs[name] = lambda options=options: signatures(X, 4, **options)
    # The same words with every exponent negated: each negative power a call of pow.
    negated = [tuple(tuple(-e for e in letter) for letter in word) for word in words(4, channels=6)]
    runs["negative exponents"] = lambda: signatures(X, words=negated)
    t = side_by_side(runs, repeats)
    print("\n(rows) (mv) with each option, one thread, against the plain words (pools: the plain pools)")
    for name in ("plain", "plain pools"):
        print(f"  {name:24s} {t[name] * 1e3:8.1f} ms")
    for name in list(ROWS) + ["negative exponents"]:
        ratio = t[name] / t["plain pools" if "pool" in ROWS.get(name, {}) else "plain"]
        print(f"  {name:24s} {t[name] * 1e3:8.1f} ms, {ratio:.2f}x plain")
        goal(f"(rows) {name} at most 2x the plain words", ratio <= 2.0)


def decayed(rng, repeats):
    X = rng.standard_normal((500, 3, 200)).cumsum(axis=2)
    flat = rng.standard_normal((2000, 200)).cumsum(axis=1)
    t = side_by_side({"3 channels": lambda: signatures(X, 4),
                      "3 channels, decay": lambda: signatures(X, 4, decay=0.1),
                      "1 channel": lambda: signatures(flat, 6),
                      "1 channel, decay": lambda: signatures(flat, 6, decay=0.1)}, repeats)
    print("\n(decay) decay=0.1 against plain, one thread")
    for name in ("3 channels", "1 channel"):
        print(f"  {name:10s} plain {t[name] * 1e3:8.1f} ms, decay {t[name + ', decay'] * 1e3:8.1f} ms: "
              f"{t[name + ', decay'] / t[name]:.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    repeats = 3 if parser.parse_args().quick else 5
    print("tevra_features words benchmark")
    print(f"  processor {cpu_model()}, {cores()} cores available, engine variant "
          f"{_engine.variant()}, exact fast powers {'on' if _engine.exact_powers() else 'off'}")
    print(f"  {platform.python_implementation()} {platform.python_version()}, numpy {np.__version__}")
    print(f"  goals for variant {_engine.variant()}: (mv) at most {goals()['mv']:g}x the "
          f"one-channel walk's time per entry, (g) at most {goals()['g']:g}x, max-plus at most "
          f"{goals()['maxplus']:g}x real")
    rng = np.random.default_rng(2026)
    flat_per_entry = multivariate(rng, repeats)
    chosen(rng, repeats, flat_per_entry)
    rows(rng, repeats)
    decayed(rng, repeats)
    print("\npeers: not run (other implementations of the iterated-sums signature are not "
          "installed or run here)")
    if MISSES:
        print("\nmissed goals: " + "; ".join(MISSES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
