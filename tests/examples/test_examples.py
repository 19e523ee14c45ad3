"""The examples in --quick mode, the window features of the classification
example, and the README's section on numpy, pandas and scikit-learn."""

import doctest
import pathlib
import re
import subprocess
import sys

import numpy as np
import pytest

import classify
import tevra
from conftest import EXAMPLES

README = EXAMPLES.parent / "README.md"


@pytest.mark.parametrize("script, expected", [
    ("classify.py", [r"GunPoint: 20 training and 30 test series",
                     r"ISS features, logistic regression +test accuracy [01]\.\d{3}",
                     r"raw series, 1-nearest neighbour +test accuracy [01]\.\d{3}"]),
    ("parallel_features.py", [r"dask\.bag +\d", r"all three give the same features",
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


def section(title):
    text = README.read_text(encoding="utf-8")
    match = re.search(rf"^## {re.escape(title)}\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    assert match, f"README has no section {title!r}"
    # A fence ends the expected output of the example before it.
    return re.sub(r"^```.*$", "", match.group(1), flags=re.M)


def test_readme_numpy_pandas_sklearn():
    namespace = {"tevra": tevra}
    parser = doctest.DocTestParser()
    test = parser.get_doctest(section("With numpy, pandas and scikit-learn"), namespace,
                              "README numpy, pandas and scikit-learn", str(README), 0)
    runner = doctest.DocTestRunner(optionflags=doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
    assert len(test.examples) >= 10
