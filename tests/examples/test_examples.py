"""The examples in --quick mode and the window features of the
classification example."""

import re
import subprocess
import sys

import numpy as np
import pytest

import classify
import tevra
from conftest import EXAMPLES


@pytest.mark.parametrize("script, expected", [
    ("classify.py", [r"GunPoint: 20 training and 30 test series",
                     r"ISS features, logistic regression +test accuracy [01]\.\d{3}",
                     r"raw series, 1-nearest neighbour +test accuracy [01]\.\d{3}"]),
    ("basic_motions.py", [r"BasicMotions: 80 cases, 6 channels, 100 points",
                          r"ISSFeatures\(3\) per channel +accuracy [01]\.\d{3}",
                          r"multichannel ISS \(level=2, semiring='maxplus'\), [\w-]+ +accuracy [01]\.\d{3}"]),
    ("parallel_features.py", [r"dask\.array, \d+ threads +\d", r"dask\.distributed +\d", r"all 4 give the same features",
                              r"a table of 40 series by 15 words"]),
])
def test_quick_run(script, expected):
    done = subprocess.run([sys.executable, str(EXAMPLES / script), "--quick"], capture_output=True,
                          text=True, timeout=600)  # a guard against a hang, not a measurement
    assert done.returncode == 0, done.stderr
    for pattern in expected:
        assert re.search(pattern, done.stdout), (pattern, done.stdout)


def test_windows_hold_every_increment_once():
    # A one-letter word sums a power of each increment, so its values over the
    # windows add up to its value over the whole series when no increment is
    # dropped or counted twice. Integer steps keep the sums exact.
    X = np.random.default_rng(1).integers(-3, 4, size=(3, 23)).cumsum(axis=1)
    level, windows = 3, 4
    features = classify.window_features(level, windows, X.shape[1]).fit_transform(X)
    features = features.reshape(len(X), windows, 2**level - 1)
    one_letter = [2**(e - 1) - 1 for e in range(1, level + 1)]  # entries of (1), (2), (3)
    for row, parts in zip(X, features):
        assert list(parts[:, one_letter].sum(axis=0)) == [tevra.compute(row, level)[i] for i in one_letter]

