"""Accuracy against fit + predict time, ISSClassifier() beside aeon's
MiniRocket pipeline, one point per data set and model, a line joining the
two of a data set. Drawn from docs/plots/classify_bench.json, the results of
one run of `python bench/classify_bench.py --json docs/plots/classify_bench.json`
(the benchmark is not run here). Run by the documentation build
(matplotlib's plot directive); `python docs/plots/accuracy.py out.png`
writes the picture alone."""

import json
import os
import sys

import matplotlib.pyplot as plt

# The plot directive runs the script in its own folder, without __file__.
HERE = os.path.dirname(os.path.abspath(__file__)) if "__file__" in globals() else os.getcwd()
RESULTS = os.path.join(HERE, "classify_bench.json")

with open(RESULTS, encoding="utf-8") as file:
    run = json.load(file)
machine = run["machine"]
rows = [row for row in run["results"] if row["metric"] == "accuracy"]

figure, axes = plt.subplots(figsize=(7.0, 4.6))
for row in rows:
    ours, theirs = row["iss"], row["minirocket"]
    axes.plot([ours["seconds"], theirs["seconds"]], [ours["score"], theirs["score"]],
              color="lightgray", zorder=1)
    # Named at the faster of its two points, above it.
    first = min(ours, theirs, key=lambda model: model["seconds"])
    axes.annotate(row["data_set"].removesuffix("_eq"), (first["seconds"], first["score"]),
                  textcoords="offset points", xytext=(0, 5), ha="center", fontsize="x-small")
for model, label, marker in (("iss", "ISSClassifier()", "o"), ("minirocket", "MiniRocket + ridge", "s")):
    axes.scatter([row[model]["seconds"] for row in rows], [row[model]["score"] for row in rows],
                 label=label, marker=marker, zorder=2)
axes.set_xscale("log")
axes.set_xlabel("fit + predict time, s (median, 4 threads)")
axes.set_ylabel("test accuracy")
axes.margins(x=0.08, y=0.08)
axes.set_title(f"{machine['processor']}, {machine['engine_variant']} variant, "
               f"{machine['threads']} threads (one run)", fontsize="small")
axes.legend(loc="lower left", fontsize="small")
figure.tight_layout()

if __name__ == "__main__" and len(sys.argv) > 1:
    figure.savefig(sys.argv[1], dpi=100)
