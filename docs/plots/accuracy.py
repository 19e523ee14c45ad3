"""Classification accuracy of ISSClassifier() beside aeon's MiniRocket
pipeline, one row per data set: the accuracies (the resample mean with its
standard deviation, and the shipped split), ISS's accuracy less MiniRocket's,
and the fit + predict time of the shipped split. Drawn from
docs/plots/classify_bench.json, the results of one run of
`python bench/classify_bench.py --json docs/plots/classify_bench.json` (the
benchmark is not run here); an older file with the shipped split alone
draws that alone. Run by the documentation build (matplotlib's plot
directive); `python docs/plots/accuracy.py out.png [results.json]` writes
the picture alone."""

import json
import os
import sys

import matplotlib.pyplot as plt
import numpy as np
from matplotlib.lines import Line2D
from matplotlib.ticker import MaxNLocator, NullFormatter

# The plot directive runs the script in its own folder, without __file__.
HERE = os.path.dirname(os.path.abspath(__file__)) if "__file__" in globals() else os.getcwd()
RESULTS = os.path.join(HERE, "classify_bench.json")
MODELS = (("iss", "ISSClassifier()", "o", "tab:blue"), ("minirocket", "MiniRocket + ridge", "s", "tab:orange"))
TIE = 0.005  # the benchmark's tie rule for accuracy


def entry(record, model):
    """One model's results on a set, in either layout: split score, seconds, resample scores."""
    if "methods" not in record:  # the older layout: the shipped split only
        return {"split": record[model]["score"], "seconds": record[model]["seconds"], "scores": []}
    found = record["methods"][model]
    scores = [s for s in found["resamples"]["scores"] if s is not None]
    return {"split": found["split"]["score"], "seconds": found["split"]["seconds"], "scores": scores}


def rows_of(run):
    """The classification sets on which both models have a score, ordered to draw ISS's largest loss on top."""
    rows = []
    for record in run["results"]:
        if record["metric"] != "accuracy":
            continue
        try:
            pair = {model: entry(record, model) for model, *_ in MODELS}
        except KeyError:
            continue
        if all(p["split"] is not None for p in pair.values()):
            rows.append({"name": record["data_set"], **pair})

    def gap(row):
        """ISS less MiniRocket, resample means where there are any."""
        return headline(row["iss"]) - headline(row["minirocket"])
    return sorted(rows, key=gap, reverse=True)  # row 0 is the bottom one: the largest loss on top


def headline(model):
    """The resample mean, or the shipped split's score when there are no resamples."""
    return float(np.mean(model["scores"])) if model["scores"] else model["split"]


def spread(values):
    """The sample standard deviation, or 0 for fewer than two values."""
    return float(np.std(values, ddof=1)) if len(values) > 1 else 0.0


def draw_accuracy(axes, rows, y, resampled):
    """Accuracy per set: the marker the resample mean, bar its sd; a stroke the shipped split."""
    for shift, (model, label, marker, colour) in zip((0.17, -0.17), MODELS):
        means = [headline(row[model]) for row in rows]
        sds = [spread(row[model]["scores"]) for row in rows]
        axes.errorbar(means, y + shift, xerr=sds, fmt=marker, color=colour, markersize=5,
                      capsize=2, linewidth=1, label=label, zorder=3)
        if resampled:
            axes.plot([row[model]["split"] for row in rows], y + shift, linestyle="", marker="|",
                      color=colour, markersize=11, markeredgewidth=1.5, zorder=4)
    axes.set_xlabel("test accuracy")
    axes.xaxis.set_major_locator(MaxNLocator(nbins=5))


def draw_difference(axes, rows, y, resampled):
    """ISS less MiniRocket per set; the tie band of 0.005 shaded."""
    paired = []
    for row in rows:
        ours, theirs = row["iss"]["scores"], row["minirocket"]["scores"]
        same = len(ours) == len(theirs) and ours
        paired.append(np.subtract(ours, theirs) if same else np.array([]))
    means = [headline(r["iss"]) - headline(r["minirocket"]) for r in rows]
    sds = [spread(d) for d in paired]
    axes.axvspan(-TIE, TIE, color="0.9", zorder=0)
    axes.axvline(0, color="0.5", linewidth=0.8, zorder=1)
    colours = ["tab:green" if m > TIE else "tab:red" if m < -TIE else "0.35" for m in means]
    for mean, sd, row, colour in zip(means, sds, y, colours):
        axes.errorbar(mean, row, xerr=sd, fmt="none", ecolor=colour, capsize=2, linewidth=1, zorder=2)
    axes.scatter(means, y, c=colours, marker="D", s=22, zorder=3)
    if resampled:
        axes.scatter([r["iss"]["split"] - r["minirocket"]["split"] for r in rows], y, marker="|",
                     color="0.2", s=110, linewidths=1.5, zorder=4)
    axes.margins(x=0.1)
    axes.set_xlabel("ISS accuracy less MiniRocket's")
    axes.xaxis.set_major_locator(MaxNLocator(nbins=5))


def log_ticks(values):
    """A few ticks at 1, 2 and 5 times powers of ten across the values (1 alone when they span far)."""
    low, high = np.log10(min(values)), np.log10(max(values))
    for steps in ((1, 2, 5), (1,), (1,)):
        ticks = [m * 10.0 ** k for k in range(int(np.floor(low)) - 1, int(np.ceil(high)) + 2) for m in steps]
        ticks = [t for t in ticks if 10 ** (low - 0.15) <= t <= 10 ** (high + 0.15)]
        if len(ticks) <= 5:
            return ticks
    return ticks[::2]


def draw_time(axes, rows, y):
    """Fit + predict seconds of the shipped split, log scale."""
    values = []
    for shift, (model, label, marker, colour) in zip((0.17, -0.17), MODELS):
        values += [row[model]["seconds"] for row in rows]
        axes.scatter(values[-len(rows):], y + shift, marker=marker, color=colour, s=22, zorder=3)
    axes.set_xscale("log")
    axes.set_xticks(log_ticks(values), [f"{t:g}" for t in log_ticks(values)])
    axes.xaxis.set_minor_formatter(NullFormatter())
    axes.set_xlabel("fit + predict, s (shipped split)")


def legend(figure, resampled):
    """One legend under the panels, clear of every marker."""
    handles = [Line2D([], [], marker=m, color=c, linestyle="", label=label) for _, label, m, c in MODELS]
    if resampled:
        handles.append(Line2D([], [], marker="o", color="0.3", label="resample mean ± sd"))
        handles.append(Line2D([], [], marker="|", color="0.3", linestyle="", markersize=11,
                              markeredgewidth=1.5, label="shipped split"))
    figure.legend(handles=handles, loc="lower center", ncol=len(handles), fontsize="small", frameon=False)


def draw(run):
    """The figure of a run: accuracy, difference and time, one row per classification set."""
    rows = rows_of(run)
    machine = run["machine"]
    resampled = any(row["iss"]["scores"] for row in rows)
    y = np.arange(len(rows), dtype=float)
    figure, panels = plt.subplots(1, 3, figsize=(10.0, 1.9 + 0.34 * len(rows)), sharey=True,
                                  gridspec_kw={"width_ratios": [1.3, 1.0, 0.9]})
    draw_accuracy(panels[0], rows, y, resampled)
    draw_difference(panels[1], rows, y, resampled)
    draw_time(panels[2], rows, y)
    panels[0].set_yticks(y, [row["name"] for row in rows], fontsize="small")
    panels[0].set_ylim(-0.6, len(rows) - 0.4)
    for axes in panels:
        axes.grid(axis="y", color="0.93", zorder=0)
        axes.tick_params(axis="x", labelsize="small")
    count = max((len(row["iss"]["scores"]) for row in rows), default=0)
    plural = "s" if count > 1 else ""
    basis = (f"the mean of {count} resample{plural} of train + test and the shipped split" if resampled
             else "the shipped train/test split")
    figure.suptitle("Test accuracy of ISSClassifier() and MiniRocket + ridge on the classification "
                    f"splits shipped in aeon and sktime\n{basis}; {machine['processor']}, "
                    f"{machine['engine_variant']} variant, {machine['threads']} threads each",
                    fontsize="medium")
    legend(figure, resampled)
    figure.tight_layout(rect=(0, 0.06, 1, 1))
    return figure


with open(sys.argv[2] if __name__ == "__main__" and len(sys.argv) > 2 else RESULTS, encoding="utf-8") as file:
    figure = draw(json.load(file))

if __name__ == "__main__" and len(sys.argv) > 1:
    figure.savefig(sys.argv[1], dpi=100)
