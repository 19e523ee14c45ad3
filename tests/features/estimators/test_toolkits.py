"""The aeon and sktime transformers: each toolkit's own estimator checks, the
features bit for bit those of the functions in each toolkit's layouts,
unequal lengths, pipelines, and the error that names the extra when a
toolkit is missing. A toolkit's tests are skipped when it is not installed
(aeon needs numba, and neither installs on every CPython)."""

import doctest

import numpy as np
import pytest

from tevra_features import add_time, lead_lag, signatures, window_signatures

RNG = np.random.default_rng(11)
X3 = RNG.standard_normal((12, 3, 25)).cumsum(axis=2)
X3[4, 1, 10] = np.nan  # missing values reach the sums
UNEQUAL = [RNG.standard_normal((2, length)).cumsum(axis=1) for length in (5, 9, 3, 14)]


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


def version(module):
    return tuple(int(part) for part in module.__version__.split(".")[:2])


def aeon_adapter():
    """The aeon transformer, and X of each layout aeon hands it in."""
    pytest.importorskip("aeon")
    from tevra_features.aeon import ISSTransformer

    return ISSTransformer, {"numpy3D": lambda X: X, "np-list": list}


def sktime_adapter():
    """The sktime transformer, and X of each layout sktime hands it in."""
    pytest.importorskip("sktime")
    from sktime.datatypes import convert_to

    from tevra_features.sktime import ISSTransformer

    return ISSTransformer, {"numpy3D": lambda X: X,
                            "pd-multiindex": lambda X: convert_to(X, to_type="pd-multiindex")}


ADAPTERS = {"aeon": aeon_adapter, "sktime": sktime_adapter}


def as_array(features):
    return features.to_numpy() if hasattr(features, "to_numpy") else features


# The transformer's checks must see the data of each capability it claims;
# the estimators' too (their tags claim the same unequal length and
# multivariate collections).
@pytest.mark.parametrize("name, data", [
    ("ISSTransformer", ("UnequalLengthMultivariate", "MissingValues-Classification-numpy3D")),
    ("ISSClassifier", ("UnequalLengthMultivariate-Classification", "EqualLengthMultivariate")),
    ("ISSRegressor", ("UnequalLengthMultivariate-Regression", "EqualLengthMultivariate")),
])
def test_aeon_estimator_checks(monkeypatch, name, data):
    pytest.importorskip("aeon")
    import aeon
    from aeon.testing.estimator_checking import _yield_multithreading_checks, check_estimator

    import tevra_features.aeon

    # aeon runs its check that n_jobs leaves the results alone only on
    # request (its --enablethreading option); before 1.3 that check wanted
    # a fit that is not empty.
    if version(aeon) >= (1, 3):
        monkeypatch.setattr(_yield_multithreading_checks, "MULTITHREAD_TESTING", True)
    # every instance of _get_test_params
    results = check_estimator(getattr(tevra_features.aeon, name), raise_exceptions=False)
    failed = {check: outcome for check, outcome in results.items() if outcome != "PASSED"}
    assert results and not failed
    for wanted in data:
        assert any(wanted in check for check in results), wanted


@pytest.mark.parametrize("name", ["ISSTransformer", "ISSClassifier", "ISSRegressor"])
def test_sktime_estimator_checks(name):
    pytest.importorskip("sktime")
    from sktime.utils.estimator_checks import check_estimator

    import tevra_features.sktime

    # Its class docstring's example included (test_doctest_examples).
    results = check_estimator(getattr(tevra_features.sktime, name), raise_exceptions=False, verbose=False)
    failed = {check: outcome for check, outcome in results.items() if outcome != "PASSED"}
    assert results and not failed


@pytest.mark.parametrize("name", ["ISSTransformer", "ISSClassifier", "ISSRegressor"])
def test_aeon_docstring_example(name):
    pytest.importorskip("aeon")
    import tevra_features.aeon

    runner = doctest.DocTestRunner()
    for test in doctest.DocTestFinder().find(getattr(tevra_features.aeon, name), name):
        runner.run(test)
    outcome = runner.summarize(verbose=False)
    assert outcome.failed == 0 and outcome.attempted


@pytest.mark.parametrize("toolkit", ADAPTERS)
@pytest.mark.parametrize("options, expected", [
    ({"level": 3}, lambda X: signatures(X, 3)),
    ({"level": 2, "semiring": "maxplus", "n_jobs": 2}, lambda X: signatures(X, 2, semiring="maxplus")),
    ({"words": ["[1][23]", "[3]", "[1][23]"]}, lambda X: signatures(X, words=["[1][23]", "[3]", "[1][23]"])),
    ({"level": 2, "augment": ("time", "leadlag")}, lambda X: signatures(lead_lag(add_time(X)), 2)),
    ({"level": 2, "windows": (10, 5), "semiring": "minplus"},
     lambda X: window_signatures(X, 2, windows=(10, 5), semiring="minplus")),
], ids=["real", "maxplus-threads", "words", "augment", "strided-windows"])
def test_features_are_the_functions_own_in_every_layout(toolkit, options, expected):
    from tevra_features import ISSFeatures

    adapter, layouts = ADAPTERS[toolkit]()
    want = bits(expected(X3))
    assert np.isnan(want.view(np.float64)).any() and not np.isnan(want.view(np.float64)).all()
    for name, layout in layouts.items():
        features = adapter(**options).fit_transform(layout(X3))
        assert np.array_equal(bits(as_array(features)), want), name
        if hasattr(features, "columns"):  # sktime names the columns as ISSFeatures does
            assert list(features.columns) == list(ISSFeatures(**options).fit(X3).get_feature_names_out())


@pytest.mark.parametrize("toolkit", ADAPTERS)
@pytest.mark.parametrize("options", [
    {"level": 2, "pool": ("end", "ppv", "lspv", "argmax"), "random_state": 2},
    {"words": "random", "n_words": 6, "max_weight": 4, "random_state": 3, "augment": "time",
     "windows": 2, "pool": ("max", "mean")},
    {"level": 2, "decay": (0.0, 0.3), "dilations": (2, 1, 3), "augment": ("standardize", "increments")},
], ids=["thresholds", "random-words", "dilations"])
def test_fitted_options_are_iss_features_own(toolkit, options):
    from tevra_features import ISSFeatures

    adapter, layouts = ADAPTERS[toolkit]()
    reference = ISSFeatures(**options).fit(X3)
    want = bits(reference.transform(X3))
    for name, layout in layouts.items():
        fitted = adapter(**options).fit(layout(X3))
        assert fitted.get_tag("fit_is_empty") == ("random_state" not in options)
        features = fitted.transform(layout(X3))
        assert np.array_equal(bits(as_array(features)), want), name
        if hasattr(features, "columns"):
            assert list(features.columns) == list(reference.get_feature_names_out())


def unequal_for(toolkit):
    if toolkit == "aeon":
        return UNEQUAL
    import pandas as pd

    return pd.concat([pd.DataFrame(case.T, columns=["a", "b"]) for case in UNEQUAL],
                     keys=range(len(UNEQUAL)), names=["case", "time"])


@pytest.mark.parametrize("toolkit", ADAPTERS)
def test_unequal_lengths_one_row_each_and_refused_with_strided_windows(toolkit):
    adapter, _ = ADAPTERS[toolkit]()
    X = unequal_for(toolkit)
    # Each case augmented on its own: its time runs from 0 to 1.
    want = np.concatenate([signatures(add_time(case[np.newaxis]), 3) for case in UNEQUAL])
    features = adapter(3, augment="time", n_jobs=2).fit_transform(X)
    assert np.array_equal(bits(as_array(features)), bits(want))
    # A count of windows cuts each case by its own length.
    windowed = adapter(1).set_params(windows=2)
    assert adapter().get_tag("capability:unequal_length") and windowed.get_tag("capability:unequal_length")
    want = np.concatenate([window_signatures(case[np.newaxis], 1, windows=2) for case in UNEQUAL])
    assert np.array_equal(bits(as_array(windowed.fit_transform(X))), bits(want))
    strided = adapter(1).set_params(windows=(3, 2))
    assert not strided.get_tag("capability:unequal_length")  # what pipelines consult
    with pytest.raises(ValueError, match="unequal length"):
        strided.fit_transform(X)


def test_aeon_pipeline_classifies_unequal_lengths():
    pytest.importorskip("aeon")
    from aeon.pipeline import make_pipeline
    from sklearn.linear_model import RidgeClassifier
    from sklearn.preprocessing import StandardScaler

    from tevra_features.aeon import ISSTransformer

    X, y = drifting_cases()
    pipeline = make_pipeline(ISSTransformer(2), StandardScaler(), RidgeClassifier())
    assert type(pipeline).__name__ == "ClassifierPipeline"
    assert pipeline.get_tag("capability:unequal_length")
    assert pipeline.fit(X[:30], y[:30]).score(X[30:], y[30:]) >= 0.9


def test_sktime_pipeline_classifies_unequal_lengths():
    pytest.importorskip("sktime")
    import pandas as pd
    from sklearn.linear_model import RidgeClassifier
    from sklearn.preprocessing import StandardScaler

    from tevra_features.sktime import ISSTransformer

    cases, y = drifting_cases()
    X = pd.concat([pd.DataFrame(case.T, columns=["a", "b"]) for case in cases],
                  keys=range(len(cases)), names=["case", "time"])
    pipeline = ISSTransformer(2) * StandardScaler() * RidgeClassifier()
    assert pipeline.get_tag("capability:unequal_length")
    train, test = X.loc[list(range(30))], X.loc[list(range(30, 40))]
    assert (pipeline.fit(train, y[:30]).predict(test) == y[30:]).mean() >= 0.9


def drifting_cases():
    """Random walks of 15 to 30 points on two channels, the label's channel
    drifting upwards: the sums of level 1 tell the classes apart."""
    rng = np.random.default_rng(0)
    y = np.arange(40) % 2
    cases = []
    for label in y:
        case = rng.standard_normal((2, rng.integers(15, 31))).cumsum(axis=1)
        case[label] += np.linspace(0, 12, case.shape[1])
        cases.append(case)
    return cases, y


def layouts_of(toolkit, cases):
    """The cases of each layout the toolkit hands its estimators: aeon's
    list of arrays, sktime's multi-indexed DataFrame."""
    if toolkit == "aeon":
        return cases
    import pandas as pd

    return pd.concat([pd.DataFrame(case.T, columns=["a", "b"]) for case in cases],
                     keys=range(len(cases)), names=["case", "time"])


@pytest.mark.parametrize("toolkit", ADAPTERS)
@pytest.mark.parametrize("model", ["ISSClassifier", "ISSRegressor"])
@pytest.mark.parametrize("equal", [False, True], ids=["unequal", "equal"])
def test_estimators_predict_as_the_scikit_learn_ones(toolkit, model, equal):
    import importlib

    import tevra_features

    ADAPTERS[toolkit]()  # skips without the toolkit
    adapter = getattr(importlib.import_module(f"tevra_features.{toolkit}"), model)
    cases, y = drifting_cases()
    if equal:
        cases = [case[:, :15] for case in cases]
    target = y if model == "ISSClassifier" else np.array([case[0, -1] - case[1, -1] for case in cases])
    want = getattr(tevra_features, model)(random_state=3, n_jobs=-1).fit(cases[:30], target[:30]).predict(cases[30:])
    X = layouts_of(toolkit, cases)
    train, test = (X[:30], X[30:]) if toolkit == "aeon" else (X.loc[list(range(30))], X.loc[list(range(30, 40))])
    fitted = adapter(random_state=3, n_jobs=-1).fit(train, target[:30])
    assert np.array_equal(fitted.predict(test), want)
    assert fitted.get_tag("capability:unequal_length") and fitted.get_tag("capability:multivariate")
    assert not fitted.get_tag("capability:missing_values")


@pytest.mark.parametrize("blocked, toolkit", [("aeon", "aeon"), ("numba", "aeon"), ("sktime", "sktime")])
def test_missing_toolkit_names_the_extra(blocked, toolkit, run_python, tmp_path):
    # (in a folder of its own: the installed package, not the checkout's)
    done = run_python(f"import sys; sys.modules[{blocked!r}] = None\n"
                      f"from tevra_features.{toolkit} import ISSTransformer", cwd=tmp_path)
    assert done.returncode != 0
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith(f"ImportError: tevra_features.{toolkit}.ISSTransformer needs {toolkit}"), last
    assert f'pip install ".[{toolkit}]"' in last, last


def test_both_toolkits_take_the_same_parameters_documented_alike():
    pytest.importorskip("aeon")
    pytest.importorskip("sktime")
    from tevra_features.aeon import ISSTransformer as AeonTransformer
    from tevra_features.sktime import ISSTransformer as SktimeTransformer

    options = {"level": 3, "n_jobs": 2, "words": "random", "n_words": 4, "max_weight": 2,
               "semiring": "minplus", "windows": (4, 2), "augment": "time", "decay": (0.0, 0.5),
               "dilations": (1, 3), "pool": ("end", "ppv"), "random_state": 5, "order": "nonstrict",
               "normalisation": "linear", "letter_function": "abs", "gap_decay": None,
               "gap_scale": None, "gap_cosine": None}
    for adapter in (AeonTransformer, SktimeTransformer):
        assert adapter(**options).get_params() == options
    section = [doc.split("Parameters")[1].split("See Also")[0]
               for doc in (AeonTransformer.__doc__, SktimeTransformer.__doc__)]
    assert section[0].replace("case", "instance") == section[1] and "feature_count" in section[0]
    for model in ("ISSClassifier", "ISSRegressor"):
        import tevra_features.aeon
        import tevra_features.sktime

        pair = [getattr(toolkit, model) for toolkit in (tevra_features.aeon, tevra_features.sktime)]
        assert [adapter(n_jobs=2, random_state=4, max_features=7).get_params() for adapter in pair] == [
            {"n_jobs": 2, "random_state": 4, "max_features": 7}] * 2
        assert all(adapter().max_features == "auto" for adapter in pair)
        cases = np.random.default_rng(2).normal(size=(12, 1, 20))
        for adapter in pair:  # passed on to the estimator
            target = np.arange(12) % 2 if model == "ISSClassifier" else np.arange(12) / 7
            assert adapter(max_features=5).fit(cases, target).estimator_.n_features_out_ == 5
        section = [adapter.__doc__.split("Parameters")[1].split("Attributes")[0] for adapter in pair]
        assert section[0] == section[1] and "random_state" in section[0]
    assert AeonTransformer._get_test_params() == [
        {key: value for key, value in options.items() if key != "n_jobs"}
        for options in SktimeTransformer.get_test_params()]


@pytest.mark.parametrize("toolkit", ["aeon", "sktime"])
def test_classifiers_give_the_estimators_probabilities(toolkit):
    import importlib

    ADAPTERS[toolkit]()  # skips without the toolkit
    module = importlib.import_module(f"tevra_features.{toolkit}")
    rng = np.random.default_rng(5)
    t = np.linspace(0, 1, 30)
    y = np.array(["a", "b", "c"] * 8)
    X = np.sin(2 * np.pi * (1 + np.searchsorted(["a", "b", "c"], y))[:, None, None] * t)
    X = X + 0.5 * rng.normal(size=X.shape)
    model = module.ISSClassifier(random_state=0).fit(X[:18], y[:18])
    proba = model.predict_proba(X[18:])
    np.testing.assert_allclose(proba, model.estimator_.predict_proba(X[18:]))
    assert not np.isin(proba, (0.0, 1.0)).all()
