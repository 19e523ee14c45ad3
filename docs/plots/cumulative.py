"""A series and its cumulative signature: the values of a few words after
every increment, as signatures(..., cumulative=True) gives them. Run by the
documentation build (matplotlib's plot directive); `python
docs/plots/cumulative.py out.png` writes the picture alone."""

import sys

import matplotlib.pyplot as plt
import numpy as np

from tevra_features import signatures

WORDS = ["[1]", "[11]", "[1][1]", "[1][11]"]
CAPTIONS = ["(1): the sum of the increments", "(2): the sum of their squares",
            "(1, 1): pairs of increments", "(1, 2): an increment, then a square"]

rng = np.random.default_rng(7)
t = np.linspace(0.0, 1.0, 120)
series = np.sin(2 * np.pi * 1.5 * t) + 0.15 * rng.standard_normal(t.size)
steps = signatures(series[np.newaxis], words=WORDS, cumulative=True)[0]

figure, (top, bottom) = plt.subplots(2, 1, figsize=(7.0, 5.0), sharex=True)
top.plot(series, color="black")
top.set_ylabel("series")
for column, caption in zip(steps.T, CAPTIONS):
    bottom.plot(column, label=caption)
bottom.set_xlabel("point t")
bottom.set_ylabel("value after t increments")
bottom.legend(fontsize="small")
figure.tight_layout()

if __name__ == "__main__" and len(sys.argv) > 1:
    figure.savefig(sys.argv[1], dpi=100)
