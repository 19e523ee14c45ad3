"""ISSClassifier and ISSRegressor: scikit-learn's checks, the features
against the definitions they are documented by, series of unequal lengths
and several channels, and the errors."""

import numpy as np
import pytest
from sklearn.utils.estimator_checks import parametrize_with_checks

from tevra_features import ISSClassifier, ISSRegressor, random_words, signatures, words
from tevra_features._classify import DECAYS, LEVELS, _dilations

from test_estimator_checks import listed


@listed(parametrize_with_checks([ISSClassifier(random_state=0), ISSRegressor(random_state=0, n_jobs=2)]))
def test_sklearn_estimator_checks(estimator, check):
    check(estimator)


def two_classes(rng, count, points, channels=1):
    t = np.linspace(0, 1, points)
    y = np.arange(count) % 2
    X = np.sin(2 * np.pi * (1 + y[:, None, None]) * t) + 0.2 * rng.normal(size=(count, channels, points))
    return X, y


@pytest.mark.parametrize("points, dilations", [(2, [1]), (8, [1]), (9, [1, 2]), (33, [1, 2, 4, 8]),
                                               (10_000, [1, 2, 4, 8])])
def test_dilations_keep_five_points_at_most_four(points, dilations):
    assert _dilations(points) == dilations


def test_features_are_the_documented_pools_of_the_documented_views():
    rng = np.random.default_rng(1)
    X, y = two_classes(rng, 12, 11)
    model = ISSClassifier(random_state=0).fit(X, y)
    mean, scale = X.mean(axis=(0, 2)), X.std(axis=(0, 2))
    expected = []
    for d in (1, 2):
        z = (X[:, :, ::d] - mean[:, None]) / scale[:, None]
        view = np.concatenate([np.zeros((12, 2, 1)), np.concatenate([z[:, :, 1:], np.diff(z)], axis=1)],
                              axis=2)
        for alpha, one in zip(DECAYS, [v for v in model.views_ if v.dilation == d]):
            assert one.words == words(3, 2)
            b = one.thresholds.reshape(len(one.words), len(LEVELS))
            c = signatures(view, words=one.words, cumulative=True, decay=alpha)[:, 1:]
            expected += [c[:, -1], c.sum(axis=1) / c.shape[1]]
            expected.append((c[:, :, :, None] > b).mean(axis=1).reshape(12, -1))
    features, positions = model._features(X)
    np.testing.assert_allclose(features, np.concatenate(expected, axis=1), rtol=1e-12, atol=1e-12)
    np.testing.assert_array_equal(positions, ((X - mean[:, None]) / scale[:, None])[:, 0])


def test_many_channels_take_random_words_and_lists_of_unequal_lengths_work():
    rng = np.random.default_rng(2)
    X, y = two_classes(rng, 20, 30, channels=6)
    model = ISSClassifier(random_state=0, n_jobs=2).fit(X, y)
    first = model.views_[0].words
    assert len(first) == 40 and len(set(first)) == 40 and set(first) <= set(words(3, 12))
    assert ISSClassifier(random_state=0).fit(X, y).views_[0].words == first
    assert model.score(X, y) == 1.0
    separate = [x[:, :20 + i] for i, x in enumerate(X)]
    fitted = ISSClassifier(random_state=0).fit(separate, y)
    assert fitted.predict(separate).shape == (20,)
    regressor = ISSRegressor(random_state=0).fit(separate, y.astype(float))
    assert regressor.score(separate, y) > 0.5


@pytest.mark.parametrize("fit_X, X, match", [
    (np.zeros((4, 1)), None, r"1 feature\(s\)"),
    ([np.zeros(40), np.ones(41)], [np.zeros((3, 40)), np.zeros((3, 9))], r"X has 3 channel\(s\), but 1 in fit"),
    (np.zeros((4, 40)), [np.zeros(40), np.zeros(16)], "too few for the dilation 8 used since fit, which needs 17"),
    ([np.zeros(9), np.full(10, np.nan)], None, "finite"),
])
def test_errors(fit_X, X, match):
    y = np.arange(len(fit_X)) % 2
    with pytest.raises(ValueError, match=match):
        model = ISSClassifier().fit(fit_X, y)
        model.predict(X)
