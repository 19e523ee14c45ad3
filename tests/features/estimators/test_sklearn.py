"""ISSFeatures in use: the features, their names, pandas output, pickling,
pipelines in GridSearchCV with worker processes, its errors and its help."""

import doctest
import pickle
import pydoc

import joblib
import numpy as np
import pandas as pd
import pytest
from sklearn.exceptions import NotFittedError
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

import tevra
import tevra_features
from tevra_features import ISSFeatures, signatures, word_labels

RNG = np.random.default_rng(11)
X = RNG.standard_normal((40, 16)).cumsum(axis=1)
Y = (X[:, -1] > X[:, 0]).astype(int)
RAGGED = [RNG.standard_normal(n).cumsum() for n in RNG.integers(4, 30, size=40)]


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("n_jobs", [None, 2])
@pytest.mark.parametrize("data", [X, RAGGED, [row.tolist() for row in RAGGED]], ids=["array", "ragged", "lists"])
def test_transform_is_compute_of_each_series(data, n_jobs):
    features = ISSFeatures(level=3, n_jobs=n_jobs).fit(data)
    expected = np.array([tevra.compute(row, 3) for row in data])
    assert np.array_equal(bits(features.transform(data)), bits(expected))
    assert np.array_equal(bits(ISSFeatures(level=3).fit_transform(data)), bits(expected))


def test_series_of_other_lengths_after_fit():
    # An array fixes the number of points, as for any scikit-learn feature
    # count; a list of series may hold any lengths.
    features = ISSFeatures(level=2).fit(X)
    assert features.n_features_in_ == X.shape[1]
    with pytest.raises(ValueError, match="16 features.*lists of 1-D series"):
        features.transform(X[:, :10])
    assert np.array_equal(features.transform(list(X[:, :10])), signatures(X[:, :10], 2))
    refit = features.fit(RAGGED)
    assert not hasattr(refit, "n_features_in_")
    assert np.array_equal(refit.transform(X[:, :10]), signatures(X[:, :10], 2))


def test_feature_names_and_pandas_output():
    frame = pd.DataFrame(X, index=[f"s{i}" for i in range(len(X))], columns=[f"t{i}" for i in range(16)])
    features = ISSFeatures(level=3, prefix="iss_").set_output(transform="pandas")
    out = features.fit_transform(frame)
    names = ["iss_" + label for label in word_labels(3)]
    assert list(features.get_feature_names_out()) == names == list(out.columns)
    assert list(out.index) == list(frame.index)
    assert np.array_equal(bits(out.to_numpy()), bits(signatures(X, 3)))
    assert list(features.get_feature_names_out(frame.columns)) == names
    with pytest.raises(ValueError, match="not equal to feature_names_in_"):
        features.get_feature_names_out([f"u{i}" for i in range(16)])
    ragged = features.transform(RAGGED)
    assert list(ragged.columns) == names and list(ragged.index) == list(range(len(RAGGED)))


def roundtrip(obj, how, tmp_path):
    if how == "pickle":
        return pickle.loads(pickle.dumps(obj))
    joblib.dump(obj, tmp_path / "model.joblib")
    return joblib.load(tmp_path / "model.joblib")


@pytest.mark.parametrize("how", ["pickle", "joblib"])
def test_fitted_pipeline_pickles(how, tmp_path):
    model = make_pipeline(ISSFeatures(level=3, n_jobs=2), StandardScaler(), LogisticRegression()).fit(X, Y)
    again = roundtrip(model, how, tmp_path)
    assert type(again[0]) is ISSFeatures and again[0].get_params() == model[0].get_params()
    assert np.array_equal(again.predict_proba(X), model.predict_proba(X))
    # By its public name, which stays when the module that defines it moves.
    assert b"_sklearn" not in pickle.dumps(ISSFeatures())
    assert pickle.loads(pickle.dumps(ISSFeatures)) is ISSFeatures


@pytest.mark.parametrize("outer, inner", [(2, None), (2, 2), (None, 2)])
def test_grid_search_with_worker_processes(outer, inner):
    # Each candidate fits in a worker of GridSearchCV, which may start
    # workers of its own for the features.
    def search(outer_jobs, inner_jobs, data):
        pipeline = make_pipeline(ISSFeatures(n_jobs=inner_jobs), StandardScaler(), LogisticRegression())
        return GridSearchCV(pipeline, {"issfeatures__level": [1, 2, 3]}, cv=4, n_jobs=outer_jobs).fit(data, Y)

    for data in (X, RAGGED):
        serial, parallel = search(None, None, data), search(outer, inner, data)
        assert parallel.best_params_ == serial.best_params_
        assert np.array_equal(parallel.cv_results_["mean_test_score"], serial.cv_results_["mean_test_score"])
        assert np.array_equal(parallel.predict_proba(data), serial.predict_proba(data))


@pytest.mark.parametrize("make, data, error, match", [
    (lambda: ISSFeatures(level=5), X[:, :4], ValueError, "level 5 needs at least 5 points per series, but X has 4"),
    (lambda: ISSFeatures(level=5), RAGGED[:3] + [[1.0, 2.0]], ValueError, "series 3 has 2 feature"),
    (lambda: ISSFeatures(), [[1.0, 2.0], [[1.0, 2.0]]], ValueError, "series 1 has shape \\(1, 2\\)"),
    (lambda: ISSFeatures(), [[1.0, 2.0], ["a", "b", "c"]], ValueError, "series 1 is not numeric"),
    (lambda: ISSFeatures(), [[1.0, 2.0], [1j, 2j, 3j]], ValueError, "series 1 is not numeric"),
    (lambda: ISSFeatures(), [[1.0, 2.0], 5.0], ValueError, "series 1 has shape \\(\\)"),
    (lambda: ISSFeatures(), np.zeros((3, 0)), ValueError, "0 feature"),
    (lambda: ISSFeatures(level=-1), X, ValueError, "non-negative"),
    (lambda: ISSFeatures(level=2.0), X, TypeError, "level must be an int"),
    (lambda: ISSFeatures(prefix=1), X, TypeError, "prefix must be a str"),
    (lambda: ISSFeatures(n_jobs=0), X, ValueError, "n_jobs == 0"),
    # 8 * (2**40 - 1) bytes a series: more than any machine's memory, at fit.
    (lambda: ISSFeatures(level=40), np.zeros((2, 50)), ValueError, "more than this machine's memory"),
    (lambda: ISSFeatures(level=40), [np.zeros(50)] * 2, ValueError, "more than this machine's memory"),
    (lambda: ISSFeatures(level=40), [np.zeros(50), np.zeros(51)], ValueError, "more than this machine's memory"),
])
def test_refused_input_and_parameters(make, data, error, match):
    with pytest.raises(error, match=match):
        make().fit_transform(data)


def test_not_fitted():
    for call in (lambda f: f.transform(X), lambda f: f.get_feature_names_out()):
        with pytest.raises(NotFittedError):
            call(ISSFeatures())


def test_help_explains_level_cost_and_order():
    text = pydoc.render_doc(ISSFeatures, renderer=pydoc.plaintext)
    for phrase in ["class ISSFeatures", "2**level - 1", "8 * (2**level - 1)", "bytes per series",
                   "order of the words' codes", "n_jobs", "prefix", "fit(self, X", "transform(self, X"]:
        assert phrase in " ".join(text.split()), phrase


@pytest.mark.parametrize("name", tevra_features.__all__)
def test_docstring_examples(name):
    found = doctest.DocTestFinder().find(getattr(tevra_features, name), name)
    runner = doctest.DocTestRunner()
    for test in found:
        runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
    assert any(test.examples for test in found)


def nested(series):
    """sktime's nested DataFrame of (channels, points) series: a pandas
    Series of points in each cell, one column per channel."""
    return pd.DataFrame({f"dim_{c}": [pd.Series(s[c]) for s in series] for c in range(len(series[0]))})


@pytest.mark.parametrize("channels", [1, 3])
def test_a_nested_dataframe_is_read_as_its_series(channels):
    series = [RNG.standard_normal((channels, n)).cumsum(axis=1) for n in (6, 9, 7)]
    frame = nested(series)
    given = [s[0] for s in series] if channels == 1 else series
    assert np.array_equal(signatures(frame, 2), signatures(given, 2))
    features = ISSFeatures(2).fit(frame)
    assert np.array_equal(features.transform(frame), ISSFeatures(2).fit(given).transform(given))
    assert list(features.get_feature_names_out()) == word_labels(2, channels=None if channels == 1 else channels)


def test_a_nested_dataframe_of_channels_of_different_lengths_names_the_row():
    frame = nested([np.zeros((2, 5)), np.zeros((2, 5))])
    frame.iloc[1, 1] = pd.Series(np.zeros(4))
    with pytest.raises(ValueError, match="row 1 of the nested DataFrame X has channels of different lengths"):
        signatures(frame, 2)
