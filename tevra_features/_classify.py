"""ISSClassifier and ISSRegressor: pooled ISS features of prepared views of
each series, scaled, then a ridge model. Importing this module imports
scikit-learn."""

from __future__ import annotations

import math
from typing import Any, Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _engine
from ._batch import thread_count
from ._letters import ChannelWord, channel_words, letter_table, word_count
from ._multichannel import semiring_code
from ._pool import pool_codes
from ._optional import require
from ._random_words import random_words

require("sklearn", "tevra_features.ISSClassifier")

from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin  # type: ignore[import-untyped]  # noqa: E402
from sklearn.linear_model import RidgeClassifierCV, RidgeCV  # type: ignore[import-untyped]  # noqa: E402
from sklearn.preprocessing import StandardScaler  # type: ignore[import-untyped]  # noqa: E402
from sklearn.utils import check_random_state  # type: ignore[import-untyped]  # noqa: E402
from sklearn.utils.multiclass import check_classification_targets  # type: ignore[import-untyped]  # noqa: E402
from sklearn.utils.validation import check_is_fitted, column_or_1d  # type: ignore[import-untyped]  # noqa: E402

try:  # scikit-learn 1.6 and newer
    from sklearn.utils.validation import validate_data as _validate_data  # noqa: E402
except ImportError:  # older: the estimator's own method
    def _validate_data(estimator: Any, *arrays: Any, **options: Any) -> Any:
        return estimator._validate_data(*arrays, **options)

Array = npt.NDArray[np.float64]
Series = Any  # a (series, channels, points) array, or a list of (channels, points) arrays

ALPHAS = np.logspace(-3, 3, 10)
DECAYS = (0.0, 0.1, 0.3, 1.0)
POOLS = ("end", "mean", "ppv")
LEVELS = np.linspace(0.1, 0.9, 9)
MAX_WEIGHT = 3
ALL_WORDS = 40  # all words of weight <= 3 if at most this many, else this many random words
MIN_POINTS = 5  # points of x[::d] for dilation d to be used
MAX_DILATIONS = 4
SAMPLE = 8192  # values per word that a view's thresholds are learned from
POSITIONS = 64  # values of each channel kept where they are
POSITION_WEIGHT = 30.0  # the weight of the values kept in place, in the second candidate model


def _series(estimator: Any, X: Any, y: Any, fitting: bool) -> Tuple[Series, Any]:
    """X as a float64 (series, channels, points) array or a list of
    (channels, points) arrays, checked finite; y checked with it."""
    if isinstance(X, (list, tuple)) and X and np.ndim(X[0]) >= 1 and len(
            {np.shape(item)[-1] for item in X}) > 1:
        series = [np.asarray(item, dtype=np.float64) for item in X]
        series = [item[np.newaxis] if item.ndim == 1 else item for item in series]
        if any(item.ndim != 2 or not np.isfinite(item).all() for item in series):
            raise ValueError("each series must be 1-D or 2-D (channels, points) and finite")
        if len({item.shape[0] for item in series}) > 1:
            raise ValueError("every series must have the same number of channels")
        if y is not None:
            y = column_or_1d(y, warn=True)
            if len(y) != len(series):
                raise ValueError(f"X has {len(series)} series but y has {len(y)} values")
        return series, y
    options: Dict[str, Any] = {"dtype": np.float64, "allow_nd": True, "reset": fitting}
    if y is None:
        array = _validate_data(estimator, X, **options)
    else:
        array, y = _validate_data(estimator, X, y, y_numeric=not hasattr(estimator, "_classifier"),
                                  **options)
    if array.ndim == 2:
        array = array[:, np.newaxis, :]
    if array.ndim != 3:
        raise ValueError(f"X must be 2-D (series, points) or 3-D (series, channels, points), "
                         f"got a {array.ndim}-D array")
    return array, y


def _lengths(series: Series) -> List[int]:
    if isinstance(series, np.ndarray):
        return [series.shape[2]] * series.shape[0]
    return [item.shape[1] for item in series]


def _channels(series: Series) -> int:
    return int(series.shape[1] if isinstance(series, np.ndarray) else series[0].shape[0])


def _view(series: Series, dilation: int, mean: Array, scale: Array) -> Series:
    """Every dilation-th point, each channel scaled by the training set's
    statistics, as channels [x_t, x_t - x_{t-1}] for t >= 1, after a point
    of 0 (the basepoint)."""
    def prepared(x: Array) -> Array:
        z = (x[..., ::dilation] - mean[:, None]) / scale[:, None]
        values = np.concatenate([z[..., 1:], np.diff(z, axis=-1)], axis=-2)
        start = np.zeros(values.shape[:-1] + (1,))
        return np.ascontiguousarray(np.concatenate([start, values], axis=-1))
    if isinstance(series, np.ndarray):
        return prepared(series)
    return [prepared(item) for item in series]


def _positions(series: Series, count: int, mean: Array, scale: Array) -> Array:
    """The scaled values of each channel at `count` points spread evenly
    over each series (rounded indices of numpy.linspace)."""
    def kept(x: Array) -> Array:
        at = np.round(np.linspace(0, x.shape[-1] - 1, count)).astype(np.intp)
        z: Array = (x[..., at] - mean[:, None]) / scale[:, None]
        flat: Array = z.reshape(z.shape[:-2] + (-1,))
        return flat
    if isinstance(series, np.ndarray):
        return kept(series)
    return np.stack([kept(item) for item in series])


def _finite(values: Array) -> Array:
    """values with NaN and infinities as 0, in place (it checks first: most
    feature arrays have none)."""
    if not np.isfinite(values).all():
        np.nan_to_num(values, copy=False, nan=0.0, posinf=0.0, neginf=0.0)
    return values


def _dilations(points: int) -> List[int]:
    """1, 2, 4, ... while x[::d] keeps MIN_POINTS points, at most MAX_DILATIONS."""
    steps = [1]
    while len(steps) < MAX_DILATIONS and (points - 1) // (2 * steps[-1]) + 1 >= MIN_POINTS:
        steps.append(2 * steps[-1])
    return steps


def _words(channels: int, weight: int, rng: np.random.Generator) -> List[ChannelWord]:
    if word_count(weight, channels) <= ALL_WORDS:
        return channel_words(weight, channels)
    return random_words(ALL_WORDS, channels, weight, rng)


class _View:
    """One prepared view: a dilation, a decay, its words and their
    thresholds (the quantiles at LEVELS of the training values after every
    increment). The engine is called directly with the words' letter table,
    built once: the words are the estimator's own, checked when drawn."""

    def __init__(self, dilation: int, decay: float, words: List[ChannelWord], channels: int) -> None:
        self.dilation = dilation
        self.decay = decay
        self.words = words
        self.letters, self.spelled = letter_table(words, channels)
        # The thresholds of each word, one row per word: the engine pools
        # ppv at each of them in the one pass.
        self.thresholds = np.zeros((len(words), len(LEVELS)))

    def fit(self, view: Series, rng: np.random.Generator, threads: int) -> None:
        count = len(view)
        steps = min(_lengths(view)) - 1
        chosen = np.sort(rng.choice(count, min(count, max(1, math.ceil(SAMPLE / max(steps, 1)))),
                                    replace=False))
        threads = max(1, min(threads, len(chosen)))
        code = semiring_code("real")
        if isinstance(view, np.ndarray):
            part = np.ascontiguousarray(view[chosen])
            values = np.empty((len(part), part.shape[2], len(self.words)))
            _engine.word_signatures_of_array(part, self.letters, self.spelled, code, threads, values,
                                             True, decay=self.decay)
            rows = values[:, 1:].reshape(-1, len(self.words))
        else:
            items = [view[i] for i in chosen.tolist()]
            blocks = [np.empty((item.shape[1], len(self.words))) for item in items]
            _engine.word_signatures_of_series(items, self.letters, self.spelled, code, threads,
                                              blocks, True, decay=self.decay)
            rows = np.concatenate([block[1:] for block in blocks])
        if len(rows) > SAMPLE:
            rows = rows[rng.choice(len(rows), SAMPLE, replace=False)]
        # numpy's quantile with method="lower", of each word's sorted values.
        at = np.floor(LEVELS * (len(rows) - 1) + 1e-9).astype(np.intp)
        ranked = np.sort(rows.T, axis=1)
        self.thresholds = np.ascontiguousarray(np.nan_to_num(ranked[:, at]))

    def features(self, view: Series, threads: int) -> Array:
        """end and mean of each word, then ppv at each of its thresholds
        (word-major)."""
        pooled = np.empty((len(view), (len(POOLS) - 1 + len(LEVELS)) * len(self.words)))
        call = (_engine.pooled_word_signatures_of_array if isinstance(view, np.ndarray)
                else _engine.pooled_word_signatures_of_series)
        call(view, self.letters, self.spelled, semiring_code("real"),
             max(1, min(threads, len(view))), pooled, pool_codes(POOLS), self.thresholds,
             decay=self.decay)
        return pooled


class _ISSRidge(BaseEstimator):  # type: ignore[misc]
    """What the classifier and the regressor share: the features and the
    choice of the model."""

    def __init__(self, *, n_jobs: Optional[int] = None, random_state: Any = None) -> None:
        self.n_jobs = n_jobs
        self.random_state = random_state

    def _fit(self, X: Any, y: Any) -> Any:
        series, y = _series(self, X, y, fitting=True)
        lengths = _lengths(series)
        if not lengths:
            raise ValueError("X holds no series")
        shortest = min(lengths)
        if shortest < 2:
            raise ValueError(f"each series needs at least 2 points, but one has {shortest} "
                             f"feature(s) (points)")
        rng = np.random.default_rng(check_random_state(self.random_state).randint(2**31))
        flat = series.transpose(1, 0, 2).reshape(_channels(series), -1) if isinstance(
            series, np.ndarray) else np.concatenate(series, axis=1)
        self.mean_ = flat.mean(axis=1)
        scale = flat.std(axis=1)
        self.scale_ = np.where(scale > 0, scale, 1.0)
        weight = self.weight_ = MAX_WEIGHT if shortest >= 3 else 2
        self.positions_ = min(POSITIONS, shortest)
        self.views_: List[_View] = []
        for dilation in _dilations(shortest):
            view = _view(series, dilation, self.mean_, self.scale_)
            for decay in DECAYS:
                one = _View(dilation, decay, _words(2 * _channels(series), weight, rng),
                            2 * _channels(series))
                one.fit(view, rng, self._threads())
                self.views_.append(one)
        features, positions = self._features(series)
        self.scaler_ = StandardScaler().fit(features)
        self.position_scaler_ = StandardScaler().fit(positions)
        candidates = [self._head().fit(inputs, y) for inputs in self._inputs(features, positions)]
        self.chosen_ = int(np.argmax([model.best_score_ for model in candidates]))
        self.model_ = candidates[self.chosen_]
        self.n_features_out_ = features.shape[1]
        return self

    def _threads(self) -> int:
        # -1 for every core, as signatures counts n_jobs.
        return thread_count(self.n_jobs)

    def _features(self, series: Series) -> Tuple[Array, Array]:
        blocks = []
        for dilation in sorted({view.dilation for view in self.views_}):
            # x[::d] as a view of points with a basepoint, for words of up
            # to weight_ letters.
            need = (self.weight_ - 1) * dilation + 1
            if min(_lengths(series)) < need:
                raise ValueError(f"a series has {min(_lengths(series))} points, too few for the "
                                 f"dilation {dilation} used since fit, which needs {need}")
            prepared = _view(series, dilation, self.mean_, self.scale_)
            blocks += [view.features(prepared, self._threads()) for view in self.views_
                       if view.dilation == dilation]
        return _finite(np.concatenate(blocks, axis=1)), _finite(
            _positions(series, self.positions_, self.mean_, self.scale_))

    def _inputs(self, features: Array, positions: Array) -> List[Array]:
        """The two candidate inputs: the scaled pooled features, and those
        with the values kept in place at POSITION_WEIGHT times their scale;
        `features` is scaled in place."""
        scaled: Array = self.scaler_.transform(features, copy=False)
        return [scaled, self._with_positions(scaled, positions)]

    def _with_positions(self, scaled: Array, positions: Array) -> Array:
        kept = POSITION_WEIGHT * self.position_scaler_.transform(positions)
        return np.concatenate([scaled, kept], axis=1)

    def _input(self, features: Array, positions: Array, chosen: int) -> Array:
        """Candidate input `chosen` of _inputs alone (`features` scaled in
        place)."""
        scaled: Array = self.scaler_.transform(features, copy=False)
        return scaled if chosen == 0 else self._with_positions(scaled, positions)

    def _head(self) -> Any:
        raise NotImplementedError

    def _model_input(self, X: Any) -> Array:
        check_is_fitted(self)
        series, _ = _series(self, X, None, fitting=False)
        if _channels(series) != len(self.mean_):
            raise ValueError(f"X has {_channels(series)} channel(s), but {len(self.mean_)} in fit")
        return self._input(*self._features(series), self.chosen_)

    def __sklearn_tags__(self) -> Any:
        tags = super().__sklearn_tags__()
        tags.input_tags.three_d_array = True
        return tags


class ISSClassifier(ClassifierMixin, _ISSRidge):  # type: ignore[misc]
    """A time-series classifier: pooled iterated-sums signature features of
    prepared views of each series, scaled, then ``RidgeClassifierCV``.

    Features (one default, not tuned per data set):

    - each channel scaled by its mean and standard deviation over the
      training set;
    - views: dilations ``d = 1, 2, 4, ...`` while ``x[::d]`` keeps 5
      points (at most 4), each as the channels ``[x_t, x_t - x_{t-1}]``
      after a basepoint, under each decay of 0, 0.1, 0.3 and 1 (real
      semiring);
    - words: every word of weight at most 3 over those channels when they
      are at most 40, else 40 words of :func:`random_words` per view;
    - pools of each word: ``"end"``, ``"mean"``, and ``"ppv"`` at 9
      thresholds, the quantiles 0.1 .. 0.9 of the word's training values
      after every increment (from at most 8192 sampled values); non-finite
      features become 0.

    Two ridge models are fitted on the scaled features: one on them alone,
    one with each channel's scaled values at up to 64 evenly spread points
    added at 30 times their scale (so that sets whose classes differ by
    position keep it); the model of the better leave-one-out score is kept.

    Parameters
    ----------
    n_jobs : int or None, default None
        Native threads for the features, as in :func:`signatures`.
    random_state : int, RandomState instance or None, default None
        Draws the random words and the thresholds' sample.

    Attributes
    ----------
    classes_ : ndarray
        The class labels.
    n_features_out_ : int
        The number of pooled features per series.
    chosen_ : int
        0 for the model of the pooled features alone, 1 with the values kept
        in place.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features import ISSClassifier
    >>> rng = np.random.default_rng(0)
    >>> t = np.linspace(0, 1, 40)
    >>> X = np.array([np.sin(2 * np.pi * (k + 1) * t) + 0.1 * rng.normal(size=40)
    ...               for k in (0, 1) * 10])
    >>> y = np.array([0, 1] * 10)
    >>> model = ISSClassifier(random_state=0).fit(X, y)
    >>> model.score(X, y)
    1.0
    """

    _classifier = True

    def fit(self, X: Any, y: Any) -> ISSClassifier:
        """Learns the scaling, words, thresholds and the ridge model.

        Parameters
        ----------
        X : array of shape (series, points) or (series, channels, points), or list
            The series; a list may hold series of different lengths.
        y : array-like of shape (series,)
            The class of each series.

        Returns
        -------
        ISSClassifier
            This classifier, fitted.
        """
        if y is None:
            raise ValueError("ISSClassifier requires y to be passed, but the target y is None")
        labels = np.asarray(y)
        if labels.dtype.kind == "f" and not np.isfinite(labels).all():
            raise ValueError("Input y contains NaN or infinity.")
        check_classification_targets(y)
        self._fit(X, y)
        self.classes_ = self.model_.classes_
        return self

    def predict(self, X: Any) -> Any:
        """The class of each series."""
        inputs = self._model_input(X)
        return self.model_.predict(inputs)

    def decision_function(self, X: Any) -> Any:
        """The ridge model's decision values."""
        inputs = self._model_input(X)
        return self.model_.decision_function(inputs)

    def _head(self) -> Any:
        return RidgeClassifierCV(alphas=ALPHAS)


class ISSRegressor(RegressorMixin, _ISSRidge):  # type: ignore[misc]
    """A time-series regressor: the features of :class:`ISSClassifier`,
    scaled, then ``RidgeCV(alphas=np.logspace(-3, 3, 10))``, of the two
    candidate inputs the one of the better leave-one-out error.

    Parameters
    ----------
    n_jobs : int or None, default None
        Native threads for the features.
    random_state : int, RandomState instance or None, default None
        Draws the random words and the thresholds' sample.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features import ISSRegressor
    >>> rng = np.random.default_rng(0)
    >>> amplitude = rng.uniform(1, 2, size=30)
    >>> X = amplitude[:, None] * np.sin(np.linspace(0, 6, 50)) + 0.01 * rng.normal(size=(30, 50))
    >>> ISSRegressor(random_state=0).fit(X, amplitude).score(X, amplitude) > 0.99
    True
    """

    def fit(self, X: Any, y: Any) -> ISSRegressor:
        """Learns the scaling, words, thresholds and the ridge model.

        Parameters
        ----------
        X : array of shape (series, points) or (series, channels, points), or list
            The series.
        y : array-like of shape (series,)
            The target of each series.

        Returns
        -------
        ISSRegressor
            This regressor, fitted.
        """
        if y is None:
            raise ValueError("ISSRegressor requires y to be passed, but the target y is None")
        return self._fit(X, y)  # type: ignore[no-any-return]

    def predict(self, X: Any) -> Any:
        """The predicted target of each series."""
        inputs = self._model_input(X)
        return self.model_.predict(inputs)

    def _head(self) -> Any:
        return RidgeCV(alphas=ALPHAS)


ISSClassifier.__module__ = "tevra_features"
ISSRegressor.__module__ = "tevra_features"
