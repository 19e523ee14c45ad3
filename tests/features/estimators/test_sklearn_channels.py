"""ISSFeatures over several channels, with chosen words, another semiring,
windows and augmentations: the features are the functions' own, in every
input layout, named by their words, and refused input names the fault."""

import pickle

import numpy as np
import pytest
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from tevra_features import ISSFeatures, add_time, lead_lag, signatures, window_signatures, word_labels

RNG = np.random.default_rng(5)
X3 = RNG.standard_normal((12, 3, 25)).cumsum(axis=2)
Y = (X3[:, 0, -1] > X3[:, 1, -1]).astype(int)


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


@pytest.mark.parametrize("options, expected", [
    ({"level": 3}, lambda X: signatures(X, 3)),
    ({"level": 2, "semiring": "maxplus"}, lambda X: signatures(X, 2, semiring="maxplus")),
    ({"words": ["[1][23]", "[3]", "[1][23]"]}, lambda X: signatures(X, words=["[1][23]", "[3]", "[1][23]"])),
    ({"level": 2, "augment": ("time", "leadlag")}, lambda X: signatures(lead_lag(add_time(X)), 2)),
    ({"level": 2, "windows": 3}, lambda X: window_signatures(X, 2, windows=3)),
    ({"level": 2, "windows": (10, 5), "semiring": "minplus"},
     lambda X: window_signatures(X, 2, windows=(10, 5), semiring="minplus")),
], ids=["real", "maxplus", "words", "augment", "windows", "strided-minplus"])
def test_features_are_the_functions_own_in_every_layout(options, expected):
    want = bits(expected(X3))
    layouts = {
        "channels first": (X3, {}),
        "channels last": (np.ascontiguousarray(X3.transpose(0, 2, 1)), {"channels_last": True}),
        "list of series": (list(X3), {}),
        "fortran order": (np.asfortranarray(X3), {}),
    }
    for name, (data, layout) in layouts.items():
        features = ISSFeatures(**options, **layout, n_jobs=2)
        assert np.array_equal(bits(features.fit_transform(data)), want), name
        assert features.get_feature_names_out().shape == (want.shape[1],), name


def test_names_follow_the_words_and_windows():
    features = ISSFeatures(2, prefix="iss_", windows=2, augment=("time",)).fit(X3)
    assert (features.n_channels_, features.n_windows_) == (4, 2)
    labels = word_labels(2, channels=4)
    assert list(features.get_feature_names_out()) == (
        [f"iss_w0:{label}" for label in labels] + [f"iss_w1:{label}" for label in labels])
    chosen = ISSFeatures(words=[((1, 0, 0), (0, 2, 1)), "[3][3]"]).fit(X3)
    assert list(chosen.get_feature_names_out()) == ["[1][223]", "[3][3]"]


def test_one_channel_options_keep_the_checks_of_a_2d_array():
    X = X3[:, 0, :]
    features = ISSFeatures(2, semiring="maxplus").fit(X)
    assert features.n_features_in_ == 25
    with pytest.raises(ValueError, match="25 features"):
        features.transform(X[:, :20])


def test_ragged_multichannel_series():
    series = [RNG.standard_normal((2, n)).cumsum(axis=1) for n in (5, 9, 30)]
    features = ISSFeatures(3).fit_transform(series)
    for row, one in zip(features, series):
        assert np.array_equal(bits(row), bits(signatures(one[np.newaxis], 3)[0]))


def test_pipeline_scores_and_pickles():
    pipeline = make_pipeline(ISSFeatures(2, augment=("time",)), StandardScaler(), LogisticRegression())
    scores = cross_val_score(pipeline, X3, Y, cv=3)
    assert scores.shape == (3,)
    fitted = pipeline.fit(X3, Y)
    again = pickle.loads(pickle.dumps(fitted))
    assert np.array_equal(again.predict_proba(X3), fitted.predict_proba(X3))


@pytest.mark.parametrize("make, fit_data, data, match", [
    (lambda: ISSFeatures(2), X3, X3[:, :2], "2 channel\\(s\\) after augmentation, but 3 in fit"),
    (lambda: ISSFeatures(2, windows=(10, 5)), X3, X3[..., :20], "windows, but 4 in fit"),
    (lambda: ISSFeatures(2, windows=(10, 5)), X3, [X3[0], X3[1, :, :15]],
     "different numbers of windows: row 0 of X gives 4, row 1 gives 2"),
    (lambda: ISSFeatures(words=["[4]"]), X3, None, "'\\[4\\]' is not a word over 3 channel"),
    (lambda: ISSFeatures(2, semiring="tropical"), X3, None, "semiring must be one of"),
    (lambda: ISSFeatures(2, augment=("scale",)), X3, None, "unknown augmentation 'scale'"),
    (lambda: ISSFeatures(6), X3[..., :4], None, "row 0 of X has 4 point\\(s\\), but its longest word needs at least 6"),
    (lambda: ISSFeatures(30), X3, None, "more than this machine's memory"),
])
def test_refused_input_names_the_fault(make, fit_data, data, match):
    with pytest.raises(ValueError, match=match):
        features = make().fit(fit_data)
        features.transform(data)
