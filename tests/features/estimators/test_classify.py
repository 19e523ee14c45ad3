"""ISSClassifier and ISSRegressor: scikit-learn's checks, the features
against the definitions they are documented by, the ridge head against
scikit-learn's ridge, probabilities, names and explanations, series of
unequal lengths and several channels, and the errors."""

import numpy as np
import pytest
from sklearn.linear_model import RidgeClassifierCV, RidgeCV
from sklearn.preprocessing import LabelBinarizer
from sklearn.utils.estimator_checks import parametrize_with_checks

from tevra_features import ISSClassifier, ISSRegressor, signatures, words
from tevra_features._classifier.ridge import Scatter, fit_ridge, spectrum, spectrum_of_scatter
from tevra_features._classifier.views import POOLS, SEMIRINGS, Featurizer, dilations, view

from test_estimator_checks import listed


@listed(parametrize_with_checks([ISSClassifier(random_state=0), ISSRegressor(random_state=0, n_jobs=2)]))
def test_sklearn_estimator_checks(estimator, check):
    check(estimator)


def two_classes(rng, count, points, channels=1):
    t = np.linspace(0, 1, points)
    y = np.arange(count) % 2
    X = np.sin(2 * np.pi * (1 + y[:, None, None]) * t) + 0.2 * rng.normal(size=(count, channels, points))
    return X, y


@pytest.mark.parametrize("points, expected", [(2, [1]), (8, [1]), (9, [1, 2]), (33, [1, 2, 4, 8]),
                                              (10_000, [1, 2, 4, 8])])
def test_dilations_keep_five_points_at_most_four(points, expected):
    assert dilations(points) == expected


# The classifier's views of the running sums, as (semiring, decay); the
# regressor has none.
RUNNING_SUMS = {ISSClassifier: {("real", 0.3), ("maxplus", 0.3), ("minplus", 0.3)},
                ISSRegressor: set()}
# The regressor's views of the increments; the classifier has none.
INCREMENTS = {ISSClassifier: set(), ISSRegressor: {("real", 1.0)}}


def literal_features(X, model):
    """Each view's pools, from signatures' values at every step in its
    semiring (the pools themselves are checked against their definitions
    in test_pool.py), of each series alone: its scaled values at every
    d-th point, or their running sums over the square root of those
    points, or their increments (0 first), with their increments after a
    basepoint; and the values in place, unscaled, for an array of series."""
    flat = np.concatenate(list(X), axis=1)
    mean, scale = flat.mean(axis=1), flat.std(axis=1)
    expected = []
    for one in model.features_.views:
        views = []
        for x in X:
            z = (x[:, ::one.dilation] - mean[:, None]) / scale[:, None]
            if (one.semiring, one.decay) in RUNNING_SUMS[type(model)]:
                z = np.cumsum(z, axis=1) / np.sqrt(z.shape[1])
            elif (one.semiring, one.decay) in INCREMENTS[type(model)]:
                z = np.concatenate([np.zeros((len(x), 1)), np.diff(z)], axis=1)
            views.append(np.concatenate([np.zeros((2 * len(x), 1)),
                                         np.concatenate([z[:, 1:], np.diff(z)])], axis=1))
        expected.append(signatures(views, words=one.words, semiring=one.semiring, decay=one.decay,
                                   pool=POOLS, thresholds=one.thresholds))
    kept = ((X - mean[:, None]) / scale[:, None])[:, 0] if isinstance(X, np.ndarray) else None
    return np.concatenate(expected, axis=1), kept


@pytest.mark.parametrize("model", [ISSClassifier, ISSRegressor])
def test_features_are_the_documented_pools_of_the_documented_views_scaled_and_clipped(model):
    rng = np.random.default_rng(1)
    X, y = two_classes(rng, 12, 11)
    model = model(random_state=0).fit(X, y)
    assert [(v.dilation, v.semiring, v.decay) for v in model.features_.views] == [
        (d, ring, decay) for d in (1, 2) for ring, decays in SEMIRINGS for decay in decays]
    assert all(v.words == words(3, 2) for v in model.features_.views)
    pooled, kept = literal_features(X, model)
    raw = model.features_.raw(X)
    np.testing.assert_allclose(raw[0], np.nan_to_num(pooled, nan=0.0, posinf=0.0, neginf=0.0),
                               rtol=1e-12, atol=1e-12)
    np.testing.assert_array_equal(raw[1], kept)
    # A series far outside the training ones gives features inside their range.
    far = model.features_.scaled(model.features_.raw(100 * X[:2]))
    train = model.features_.scaled(model.features_.raw(X))
    for block, seen in zip(far, train):
        assert (block >= seen.min(axis=0) - 1e-12).all() and (block <= seen.max(axis=0) + 1e-12).all()
    # Series of several lengths: each one's sums over its own points.
    longer, _ = two_classes(rng, 12, 13)
    separate = [x[:, :9 + i % 5] for i, x in enumerate(longer)]
    model.fit(separate, y)
    pooled, _ = literal_features(separate, model)
    np.testing.assert_allclose(model.features_.raw(separate)[0],
                               np.nan_to_num(pooled, nan=0.0, posinf=0.0, neginf=0.0),
                               rtol=1e-12, atol=1e-12)


@pytest.mark.parametrize("count, width", [(30, 80), (120, 20)])
def test_the_ridge_head_is_scikit_learns_ridge_with_its_leave_one_out_choice(count, width):
    rng = np.random.default_rng(count)
    X = rng.normal(size=(count, width)) * rng.uniform(0.1, 10, width) + 5
    alphas = np.logspace(-3, 6, 19)
    y = X[:, 0] - 2 * X[:, 1] + rng.normal(size=count)
    labels = rng.integers(0, 3, count)
    encoded = LabelBinarizer(neg_label=-1).fit_transform(labels).astype(float)
    for targets, reference in ((y[:, None], RidgeCV(alphas=alphas).fit(X, y)),
                               (encoded, RidgeClassifierCV(alphas=alphas).fit(X, labels))):
        fit = fit_ridge(spectrum(X), targets, alphas)
        assert fit.alpha == reference.alpha_
        np.testing.assert_allclose(fit.coef.T.reshape(np.shape(reference.coef_)), reference.coef_,
                                   rtol=1e-7, atol=1e-12)
        np.testing.assert_allclose(fit.intercept, reference.intercept_, rtol=1e-9, atol=1e-12)
        np.testing.assert_allclose(-fit.loo_errors[fit.index], reference.best_score_, rtol=1e-9)
        # The same model from statistics gathered in parts (the p x p path).
        halves = Scatter.of(X[: count // 3]).merged(Scatter.of(X[count // 3:]))
        again = fit_ridge(spectrum_of_scatter(halves, X), targets, alphas)
        assert again.alpha == fit.alpha
        np.testing.assert_allclose(again.coef, fit.coef, rtol=1e-6, atol=1e-10)
        np.testing.assert_allclose(again.loo_predictions, fit.loo_predictions, rtol=1e-6, atol=1e-9)


@pytest.mark.parametrize("count, width, more", [(200, 30, 5), (80, 40, 12)])
def test_columns_added_beside_a_fitted_head_are_the_head_of_all_columns(count, width, more):
    from tevra_features._classifier.ridge import BorderedRidge, StreamedRidge

    rng = np.random.default_rng(width)
    X = rng.normal(size=(count, width + more)) * rng.uniform(0.1, 10, width + more)
    X[:, width + 1] = X[:, 0] - X[:, 3]  # a new column that the first ones give exactly
    X -= X.mean(axis=0)
    targets = np.stack([X[:, 2] - X[:, width] + rng.normal(size=count), rng.normal(size=count)], axis=1)
    means = targets.mean(axis=0)
    cross, scatter = X.T @ (targets - means), X.T @ X
    alphas = np.logspace(-3, 6, 19)
    first = StreamedRidge(scatter[:width, :width], cross[:width], count, means, alphas)
    whole = StreamedRidge(scatter, cross, count, means, alphas)
    bordered = BorderedRidge(first, scatter[:width, width:], scatter[width:, width:], cross[width:])
    expected, found = whole.loo_part(X, targets), bordered.loo_pair(X, targets)
    np.testing.assert_allclose(found[0], first.loo_part(X[:, :width], targets), rtol=1e-7, atol=1e-9)
    found = found[1]
    np.testing.assert_allclose(found, expected, rtol=1e-7, atol=1e-9)
    for one_se in (False, True):
        a, b = whole.fit(targets, expected, one_se=one_se), bordered.fit(targets, found, one_se=one_se)
        assert a.alpha == b.alpha
        np.testing.assert_allclose(b.coef, a.coef, rtol=1e-7, atol=1e-9)


def test_probabilities_names_and_explanations():
    rng = np.random.default_rng(3)
    t = np.linspace(0, 1, 30)
    y = np.arange(45) % 3
    X = np.sin(2 * np.pi * (1 + y[:, None]) * t) + 0.3 * rng.normal(size=(45, 30))
    model = ISSClassifier(random_state=0).fit(X[:30], y[:30])
    proba = model.predict_proba(X[30:])
    assert proba.shape == (15, 3)
    np.testing.assert_allclose(proba.sum(axis=1), 1.0)
    np.testing.assert_array_equal(model.classes_[proba.argmax(axis=1)], model.predict(X[30:]))
    np.testing.assert_allclose(model.predict_log_proba(X[30:]), np.log(proba))
    assert 1e-3 < model.temperature_ < 1e3
    names = model.get_feature_names_out()
    assert len(names) == model.ridge_.coef.shape[0] == len(set(names))
    assert [len(block) for block in model.features_.names()] == model.features_.widths()
    assert names[0] == "d1:decay0:[1]:end"
    assert {"d2:decay0.1:[1][2]:ppv@0.5", "d2:sums:decay0.3:[1][2]:ppv@0.5",
            "d1:maxplus:sums:decay0.3:[2]:lspv@0.9"} <= set(names)
    explained = model.explain(top=4)
    assert list(explained) == list(model.classes_)
    for k, label in enumerate(model.classes_):
        weights = [w for _, w in explained[label]]
        assert weights == sorted(weights, reverse=True) and len(weights) == 4
        assert weights[0] == model.ridge_.coef[:, k].max()
    binary = ISSClassifier(random_state=0).fit(X[:30], y[:30] == 1)
    top = binary.explain(top=1)
    assert top[True][0][1] == binary.ridge_.coef.max() and top[False][0][1] == -binary.ridge_.coef.min()
    np.testing.assert_array_equal(binary.predict_proba(X[30:]).argmax(axis=1),
                                  binary.decision_function(X[30:]) > 0)


def test_the_regressor_predicts_the_mean_of_noise_and_stays_within_the_training_targets():
    rng = np.random.default_rng(4)
    X = rng.normal(size=(40, 30))
    noise = rng.normal(size=40)
    model = ISSRegressor(random_state=0).fit(X, noise)
    assert model.alpha_ == np.inf
    np.testing.assert_allclose(model.predict(X[:5]), noise.mean())
    amplitude = rng.uniform(1, 2, size=40)
    series = amplitude[:, None] * np.sin(np.linspace(0, 6, 30)) + 0.01 * rng.normal(size=(40, 30))
    fitted = ISSRegressor(random_state=0).fit(series, amplitude)
    assert np.isfinite(fitted.alpha_) and fitted.score(series, amplitude) > 0.9
    names = set(fitted.get_feature_names_out())
    assert {"d1:steps:decay1:[1][2]:ppv@0.5", "d2:decay0.3:[2]:end",
            "d1:maxplus:decay0.3:[1]:mean"} <= names
    assert not any(":sums:" in name for name in names)
    far = fitted.predict(50 * series[:3])
    assert (far >= amplitude.min()).all() and (far <= amplitude.max()).all()


def test_a_view_is_of_the_values_their_running_sums_or_their_increments():
    x = np.array([[1.0, 3.0, 2.0, 6.0]])
    mean, scale = np.array([2.0]), np.array([2.0])
    z = (x - 2.0) / 2.0
    steps = np.array([[0.0, 1.0, -0.5, 2.0]])
    for of, levels in [("values", z), ("sums", np.cumsum(z, axis=1) / 2.0), ("steps", steps)]:
        expected = np.concatenate([np.concatenate([[[0.0]], levels[:, 1:]], axis=1),
                                   np.concatenate([[[0.0]], np.diff(levels)], axis=1)])
        np.testing.assert_allclose(view(x, 1, mean, scale, of), expected, rtol=0, atol=1e-15)
        np.testing.assert_allclose(view([x, x[:, :3]], 1, mean, scale, of)[0], expected,
                                   rtol=0, atol=1e-15)
    with pytest.raises(ValueError, match="one of"):
        view(x, 1, mean, scale, "logs")
    with pytest.raises(ValueError, match="both"):
        Featurizer(3, 1, summed=[("real", 1.0)], stepped=[("real", 1.0)])


def test_many_channels_take_random_words_and_lists_of_unequal_lengths_work():
    rng = np.random.default_rng(2)
    X, y = two_classes(rng, 20, 30, channels=6)
    model = ISSClassifier(random_state=0, n_jobs=2).fit(X, y)
    first = model.features_.views[0].words
    assert len(first) == 40 and len(set(first)) == 40 and set(first) <= set(words(3, 12))
    assert ISSClassifier(random_state=0).fit(X, y).features_.views[0].words == first
    assert model.score(X, y) == 1.0
    separate = [x[:, :20 + i] for i, x in enumerate(X)]
    fitted = ISSClassifier(random_state=0).fit(separate, y)
    assert fitted.features_.names()[1][-1] == "log_length"
    # Each series is taken at its own length, a row as if alone.
    np.testing.assert_array_equal(fitted.features_.raw(separate)[0][3], fitted.features_.raw(separate[3:4])[0][0])
    np.testing.assert_array_equal(fitted.features_.raw(separate)[1][:, -1], np.log([len(x[0]) for x in separate]))
    assert fitted.predict(separate).shape == (20,)
    regressor = ISSRegressor(random_state=0).fit(separate, y.astype(float))
    assert regressor.score(separate, y) > 0.5


@pytest.mark.parametrize("fit_X, X, match", [
    (np.zeros((4, 1)), None, r"1 feature\(s\)"),
    ([np.zeros(40), np.ones(41)], [np.zeros((3, 40)), np.zeros((3, 9))], r"X has 3 channel\(s\), but 1 in fit"),
    (np.zeros((4, 40)), [np.zeros(40), np.zeros(16)], "too few for the dilations used since fit, which need 17"),
    ([np.zeros(9), np.full(10, np.nan)], None, "finite"),
])
def test_errors(fit_X, X, match):
    y = np.arange(len(fit_X)) % 2
    with pytest.raises(ValueError, match=match):
        model = ISSClassifier().fit(fit_X, y)
        model.predict(X)


@pytest.mark.parametrize("value", ["all", 0, 2.5, True])
def test_max_features_is_checked_before_anything_is_computed(value):
    with pytest.raises(ValueError, match="max_features must be"):
        ISSClassifier(max_features=value).fit(np.zeros((4, 10)), [0, 1, 0, 1])


def test_screened_columns_are_those_of_the_greatest_summed_squared_correlation():
    from tevra_features._classifier.streamed import screened_columns

    rng = np.random.default_rng(8)
    targets = LabelBinarizer(neg_label=-1).fit_transform(rng.integers(0, 3, 50)).astype(float)
    rows = rng.normal(size=(50, 30)) * rng.uniform(0.01, 100, 30)
    rows[:, 3] = 7.0 + 1e-15 * rng.normal(size=50)  # constant but for rounding: scores 0
    rows[:, 5] = rows[:, 9] = 2 * targets[:, 1] + 3  # a tie: the first of equals goes first
    literal = np.array([0.0 if j == 3 else
                        sum(np.corrcoef(rows[:, j], targets[:, t])[0, 1] ** 2 for t in range(3))
                        for j in range(30)])
    for count in (1, 7, 30):
        order = sorted(range(30), key=lambda j: (-round(literal[j], 12), j))
        np.testing.assert_array_equal(screened_columns(rows, targets, count), sorted(order[:count]))
    assert screened_columns(rows, targets, 1).tolist() == [5]


def test_one_class_is_refused():
    with pytest.raises(ValueError, match="at least 2 classes"):
        ISSClassifier().fit(np.zeros((4, 10)), [1, 1, 1, 1])



@pytest.fixture
def few_features(monkeypatch):
    """Views of one dilation, decay and semiring and 6 values in place: a
    few hundred features, so that a test can fit more series than that."""
    from tevra_features._classifier import views as _views

    monkeypatch.setattr(_views, "SEMIRINGS", (("real", (0.0,)),))
    monkeypatch.setattr(_views, "MAX_DILATIONS", 1)
    monkeypatch.setattr(_views, "POSITIONS", 6)
    rng = np.random.default_rng(6)
    y = rng.integers(0, 3, 600)
    X = np.sin(2 * np.pi * (1 + y[:, None]) * np.linspace(0, 1, 12)) + 0.9 * rng.normal(size=(600, 12))
    return X, y, y + 0.3 * rng.normal(size=600)


@pytest.mark.parametrize("model", [ISSClassifier, ISSRegressor])
def test_a_screened_head_is_the_ridge_of_its_columns_chosen_on_a_sample(monkeypatch, few_features, model):
    from tevra_features._classifier import estimators as _classify
    from tevra_features._classifier.ridge import nested_spectra

    X, labels, values = few_features
    target = labels if model is ISSClassifier else values
    # Every row sampled: the screened head is the ridge in memory of the
    # screened columns, whatever the chunks.
    whole = model(random_state=0, max_features=40).fit(X, target)
    monkeypatch.setattr(_classify, "CHUNK", 64)
    monkeypatch.setattr(_classify, "SAMPLE_ROWS", 1000)
    chunked = model(random_state=0, max_features=40).fit(X, target)
    features = chunked.features_
    assert chunked.n_features_out_ == 40 and len(features.names()[0]) == 40
    coded = (LabelBinarizer(neg_label=-1).fit_transform(target).astype(float) if model is ISSClassifier
             else target[:, None])
    full = features.selected
    features.selected = None
    raw = features.raw(X[:, None])
    features.selected = full
    assert full.tolist() == _classify.screened_columns(raw[0], coded, 40).tolist()
    blocks = [raw[0][:, full], raw[1]]
    features.learn_scaling(blocks)
    pooled, kept = features.scaled(blocks)
    fits = [fit_ridge(one, coded, _classify.ALPHAS)
            for one in nested_spectra(pooled, _classify.POSITION_WEIGHT * kept)]
    best = int(np.argmin([fit.loo_errors[fit.index] for fit in fits]))
    for fitted in (whole, chunked):
        assert (fitted.chosen_, fitted.alpha_) == (best, fits[best].alpha) or np.isinf(fitted.alpha_)
        np.testing.assert_allclose(fitted.ridge_.loo_errors, fits[best].loo_errors, rtol=1e-7)
    # Fewer rows sampled: the penalty is chosen on them alone, and "auto"
    # screens beyond LARGE series only.
    monkeypatch.setattr(_classify, "SAMPLE_ROWS", 150)
    monkeypatch.setattr(_classify, "LARGE", 500)
    monkeypatch.setattr(_classify, "SCREENED", 30)
    sampled = model(random_state=0).fit(X, target)
    assert sampled.n_features_out_ == 30 and len(sampled.ridge_.loo_predictions) == 150
    assert model(random_state=0).fit(X[:500], target[:500]).features_.selected is None


@pytest.mark.parametrize("model", [ISSClassifier, ISSRegressor])
def test_the_fit_from_statistics_in_chunks_is_the_fit_in_memory(monkeypatch, few_features, model):
    from tevra_features._classifier import estimators as _classify

    X, labels, values = few_features
    target = labels if model is ISSClassifier else values
    monkeypatch.setattr(_classify, "CHUNK", 10**9)
    whole = model(random_state=0).fit(X, target)
    monkeypatch.setattr(_classify, "CHUNK", 64)
    chunked = model(random_state=0, verbose=1).fit(X, target)
    assert len(whole.get_feature_names_out()) < len(X)
    assert (chunked.alpha_, chunked.chosen_) == (whole.alpha_, whole.chosen_)
    np.testing.assert_allclose(chunked.ridge_.loo_errors, whole.ridge_.loo_errors, rtol=1e-8)
    np.testing.assert_allclose(chunked.ridge_.loo_predictions, whole.ridge_.loo_predictions,
                               rtol=1e-8, atol=1e-10)
    np.testing.assert_allclose(chunked._decision(X), whole._decision(X), rtol=1e-8, atol=1e-10)
    if model is ISSClassifier:
        np.testing.assert_allclose(chunked.temperature_, whole.temperature_, rtol=1e-6)


def test_layouts_and_refusals_that_a_new_user_meets(monkeypatch):
    import pickle
    import warnings

    import pandas as pd

    from tevra_features._classifier import estimators as _classify

    rng = np.random.default_rng(7)
    X, y = two_classes(rng, 12, 20, channels=2)
    model = ISSClassifier(random_state=0).fit(X, y)
    with pytest.raises(TypeError, match=r"(ISSClassifier\.)?__init__\(\) got an unexpected keyword argument 'level'"):
        ISSClassifier(level=3)
    with pytest.raises(ValueError, match="3-D .series, channels, points., got a 4-D array"):
        ISSClassifier().fit(X[:, :, None], y)
    with pytest.raises(ValueError, match=r"X has 1 channel\(s\), but 2 in fit"):
        model.predict(X[:, :1])
    one = ISSClassifier(random_state=0).fit(X[:, 0], y)
    assert one.predict([x for x in X[:4, 0, :15]]).shape == (4,)  # shorter, one length
    # (series, points, channels): a warning naming channels_last, which reads it.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ISSClassifier(random_state=0).fit(X.transpose(0, 2, 1), y)
    assert any("channels_last=True" in str(w.message) for w in caught)
    last = ISSClassifier(random_state=0, channels_last=True).fit(X.transpose(0, 2, 1), y)
    np.testing.assert_array_equal(last.decision_function(X.transpose(0, 2, 1)), model.decision_function(X))
    # sktime's nested DataFrame: a row per series, a cell per channel.
    nested = pd.DataFrame({f"dim_{c}": [pd.Series(row[c]) for row in X] for c in range(2)})
    np.testing.assert_array_equal(model.decision_function(nested), model.decision_function(X))
    # A fitted model of another version is refused when loaded.
    saved = pickle.dumps(model)
    assert pickle.loads(saved).predict(X).tolist() == model.predict(X).tolist()
    monkeypatch.setattr(_classify, "__version__", "0.0.1")
    with pytest.raises(ValueError, match="fitted by tevra .* cannot be used by tevra 0.0.1: fit it again"):
        pickle.loads(saved)
    pickle.loads(pickle.dumps(ISSClassifier(n_jobs=2)))  # an unfitted one carries no model


@pytest.mark.parametrize("max_features", [None, 40])
@pytest.mark.parametrize("model", [ISSClassifier, ISSRegressor])
def test_partial_fit_of_one_batch_is_fit_and_batches_add_up(few_features, model, max_features):
    X, labels, values = few_features
    X, labels, values = X[:60], labels[:60], values[:60]  # fewer series than features
    target = labels if model is ISSClassifier else values
    options = {"classes": [0, 1, 2]} if model is ISSClassifier else {}
    whole = model(random_state=0, max_features=max_features).fit(X, target)
    once = model(random_state=0, max_features=max_features).partial_fit(X, target, **options)
    assert (once.alpha_, once.chosen_, once.n_features_out_) == (whole.alpha_, whole.chosen_,
                                                                 whole.n_features_out_)
    np.testing.assert_allclose(once._decision(X), whole._decision(X), rtol=1e-6, atol=1e-8)
    # The same rows in other batches (the views, and the screening, are the
    # first batch's in both).
    three, two = (model(random_state=0, max_features=max_features) for _ in range(2))
    for batch in (slice(0, 20), slice(20, 35), slice(35, 60)):
        three.partial_fit(X[batch], target[batch], **options)
    for batch in (slice(0, 20), slice(20, 60)):
        two.partial_fit(X[batch], target[batch], **options)
    assert three._sample.seen == 60 and (three.alpha_, three.chosen_) == (two.alpha_, two.chosen_)
    np.testing.assert_allclose(three._decision(X), two._decision(X), rtol=1e-6, atol=1e-8)
    if model is ISSRegressor:
        assert three.range_ == (target.min(), target.max())


def test_partial_fit_refusals(few_features):
    X, y, _ = few_features
    X, y = X[:10], y[:10] % 2
    with pytest.raises(ValueError, match="classes must be passed on the first call"):
        ISSClassifier().partial_fit(X, y)
    model = ISSClassifier().partial_fit(X, y, classes=[0, 1])
    with pytest.raises(ValueError, match="not declared on the first call"):
        model.partial_fit(X, y + 1)
    with pytest.raises(ValueError, match="differ from those of the first call"):
        model.partial_fit(X, y, classes=[0, 1, 2])
    with pytest.raises(ValueError, match=r"X has 2 channel\(s\), but 1 in the first batch"):
        model.partial_fit(np.stack([X, X], axis=1), y)
