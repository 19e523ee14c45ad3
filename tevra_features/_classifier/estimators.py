"""ISSClassifier and ISSRegressor: pooled ISS features of prepared views of
each series (tevra_features._classifier.views), scaled and clipped, then a ridge model
whose penalty and input are chosen by exact leave-one-out error
(tevra_features._classifier.ridge). Importing this module imports scikit-learn."""

from __future__ import annotations

from typing import Any, Dict, FrozenSet, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

from .._signatures.batch import thread_count, warn_of_layout
from .._info import __version__
from .._nested import unnested
from .._optional import require
from .ridge import fit_ridge, nested_spectra
from .distributed import (decisions_of, fits_of, is_dask_array, learn_views, rows_of,
                           screened_fits_of)
from .streamed import (PartStatistics, RowSample, fits_on_sample, heads, merged, part_loo,
                        part_statistics, screened_columns, screened_sample, statistics_of)
from .views import STEPPED, SUMMED, Featurizer, Series, channels, lengths

require("sklearn", "tevra_features.ISSClassifier")

from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin  # type: ignore[import-untyped]  # noqa: E402
from sklearn.preprocessing import LabelBinarizer  # type: ignore[import-untyped]  # noqa: E402
from threadpoolctl import threadpool_limits  # type: ignore[import-untyped]  # noqa: E402
from sklearn.utils import check_random_state  # type: ignore[import-untyped]  # noqa: E402
from sklearn.utils.multiclass import check_classification_targets  # type: ignore[import-untyped]  # noqa: E402
from sklearn.utils.validation import check_array, check_is_fitted, column_or_1d  # type: ignore[import-untyped]  # noqa: E402

try:  # scikit-learn 1.6 and newer
    from sklearn.utils.validation import validate_data as _validate_data  # noqa: E402
except ImportError:  # older: the estimator's own method
    def _validate_data(estimator: Any, *arrays: Any, **options: Any) -> Any:
        return estimator._validate_data(*arrays, **options)

Array = npt.NDArray[np.float64]

# The penalties tried, wide enough that the choice is rarely at an edge;
# the regressor adds an infinite one (the training mean).
ALPHAS = np.logspace(-3, 6, 19)
POSITION_WEIGHT = 30.0  # the weight of the values kept in place, in the second candidate input
CHUNK = 1024  # series whose features are computed at once, when fitted from statistics
SAMPLE_ROWS = 4096  # training rows that choose the penalty when the head is fitted from a sample
# With max_features="auto", beyond LARGE training series the head takes the
# SCREENED pooled features that correlate most with the targets: the p x p
# statistics cost n p^2, which all 10,000 or so features make the bulk of a
# large fit.
LARGE = 4096
SCREENED = 2560


def _series(estimator: Any, X: Any, y: Any, fitting: bool) -> Tuple[Series, Any]:
    """X as a float64 (series, channels, points) array or a list of
    (channels, points) arrays, checked finite; y checked with it. A 2-D
    array is a table of points as scikit-learn takes one (its columns
    checked against fit's); 3-D arrays and lists of series may have other
    lengths than in fit, equal or not."""
    X = unnested(X)
    if getattr(estimator, "channels_last", False):
        X = _channels_first(X)
    else:
        warn_of_layout(X)
    if isinstance(X, (list, tuple)) and X and np.ndim(X[0]) >= 1 and len(
            {np.shape(item)[-1] for item in X}) > 1:
        return _unequal(X, y)
    dimensions = X.ndim if isinstance(X, np.ndarray) else None
    if dimensions is not None and dimensions > 3:
        raise ValueError(f"X must be 2-D (series, points) or 3-D (series, channels, points), "
                         f"got a {dimensions}-D array")
    options: Dict[str, Any] = {"dtype": np.float64, "allow_nd": True, "reset": fitting}
    if (dimensions == 3 or isinstance(X, (list, tuple))) and not fitting:
        # Series may have other lengths than in fit; channels are checked later.
        array = check_array(X, dtype=np.float64, allow_nd=True)
    elif y is None:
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


def _channels_first(X: Any) -> Any:
    """(series, points, channels) data as (series, channels, points)."""
    if isinstance(X, (list, tuple)):
        return [np.asarray(item, dtype=np.float64).T for item in X]
    array = np.asarray(X, dtype=np.float64)
    if array.ndim != 3:
        raise ValueError(f"channels_last=True takes 3-D (series, points, channels) arrays, got a "
                         f"{array.ndim}-D array")
    return np.ascontiguousarray(array.transpose(0, 2, 1))


def _unequal(X: Any, y: Any) -> Tuple[Series, Any]:
    """A list of series of several lengths, each (channels, points)."""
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


class _ISSRidge(BaseEstimator):  # type: ignore[misc]
    """What the classifier and the regressor share: the features and the
    choice of the model."""

    _one_se = False
    # The views, as (semiring, decay), taken of the running sums of the
    # values (views.SUMMED for the classifier). The regressor keeps those
    # views of the values: with the running sums its error over resamples
    # of the shipped regression splits was larger (Tecator's RMSE 0.94
    # against 0.87).
    _summed: FrozenSet[Tuple[str, float]] = frozenset()
    # The views taken of the increments of the values (views.STEPPED for
    # the regressor): over resamples of the shipped regression splits
    # Tecator's RMSE fell from 0.87 to 0.77 with them; the classifier's
    # accuracy did not rise.
    _stepped: FrozenSet[Tuple[str, float]] = frozenset()
    _statistics: PartStatistics  # what partial_fit has gathered

    def _keep(self, n_jobs: Optional[int], random_state: Any, verbose: int,
              channels_last: bool, max_features: Any) -> None:
        self.max_features = max_features
        self.n_jobs = n_jobs
        self.random_state = random_state
        self.verbose = verbose
        self.channels_last = channels_last

    def __getstate__(self) -> Any:
        state = super().__getstate__()
        state["_tevra_version"] = __version__
        return state

    def __setstate__(self, state: Any) -> None:
        # A fitted model holds this version's features and head: one fitted
        # by another version is refused rather than predicting wrongly.
        fitted = any(key.endswith("_") and not key.startswith("_") for key in state)
        version = state.get("_tevra_version")
        if fitted and version != __version__:
            raise ValueError(f"this {type(self).__name__} was fitted by tevra "
                             f"{version or 'before 0.1.0'} and cannot be used by tevra "
                             f"{__version__}: fit it again")
        super().__setstate__(state)

    def _start(self, series: Series) -> np.random.Generator:
        """Checks the series and learns the features' views from them."""
        sizes = lengths(series)
        if not sizes:
            raise ValueError("X holds no series")
        shortest = min(sizes)
        if shortest < 2:
            raise ValueError(f"each series needs at least 2 points, but one has {shortest} "
                             f"feature(s) (points)")
        rng = self._new_features(shortest)
        self.features_.fit(series, rng)
        self._say(f"{len(self.features_.views)} views learned from {len(sizes)} series")
        return rng

    def _new_features(self, shortest: int) -> np.random.Generator:
        """An unfitted Featurizer for series of at least `shortest` points
        (words of weight 3, or 2 for series of 2 points), and the random
        generator that draws its words and samples."""
        self.features_ = Featurizer(3 if shortest >= 3 else 2, thread_count(self.n_jobs),
                                    self._summed, self._stepped)
        return np.random.default_rng(check_random_state(self.random_state).randint(2**31))

    def _fit(self, X: Any, y: Any, targets: Any) -> Any:
        """Fits the features and the head; returns the targets of the rows
        whose leave-one-out predictions the head keeps (all of them, or
        the sample that chose the penalty)."""
        self._check_max_features()
        # The linear algebra takes n_jobs threads as the features do: more
        # BLAS threads than cores free slow an eigendecomposition many times
        # over on a busy machine. (BLAS's sums then depend on n_jobs, in the
        # last bits of the model; the features do not.)
        for gathered in ("_sample", "_statistics"):  # a fit starts over
            self.__dict__.pop(gathered, None)
        with threadpool_limits(limits=thread_count(self.n_jobs)):
            return self._fit_here(X, y, targets)

    def _check_max_features(self) -> None:
        chosen = self.max_features
        if chosen is None or (isinstance(chosen, str) and chosen == "auto"):
            return
        if isinstance(chosen, (bool, np.bool_)) or not isinstance(chosen, (int, np.integer)):
            raise ValueError(f"max_features must be 'auto', None or an int, got {chosen!r}")
        if chosen < 1:
            raise ValueError(f"max_features must be at least 1, got {chosen}")

    def _screened_width(self, count: int) -> Optional[int]:
        """The pooled features that the head of `count` training series
        takes, screened, or None for all of them."""
        chosen = self.max_features
        if isinstance(chosen, str):
            chosen = SCREENED if count > LARGE else None
        if chosen is None or chosen >= self.features_.widths()[0]:
            return None
        return int(chosen)

    def _fit_here(self, X: Any, y: Any, targets: Any) -> Any:
        if is_dask_array(X):
            return self._fit_dask(X, y, targets)
        series, y = _series(self, X, y, fitting=True)
        sizes = lengths(series)
        rng = self._start(series)
        coded = targets(y)
        width = self._screened_width(len(sizes))
        if width is not None:
            sample = np.sort(rng.choice(len(sizes), min(len(sizes), SAMPLE_ROWS), replace=False))
            self._keep_best(self._fit_screened(series, coded, width, sample))
            return y[sample]
        if _streams(len(sizes), sum(self.features_.widths())):
            fits = self._fit_streamed(series, coded)
        else:
            blocks = self.features_.raw(series)
            self.features_.learn_scaling(blocks)
            pooled, kept = self.features_.scaled(blocks)
            fits = [fit_ridge(one, coded, ALPHAS, one_se=self._one_se)
                    for one in nested_spectra(pooled, POSITION_WEIGHT * kept)]
        self._keep_best(fits)
        return y

    def _fit_dask(self, X: Any, y: Any, targets: Any) -> Any:
        """The fit over a dask array of series, its features computed where
        its partitions are (tevra_features._classifier.distributed)."""
        self.n_features_in_ = X.shape[1]
        X = rows_of(X)
        y = column_or_1d(np.asarray(y), warn=True)
        if len(y) != X.shape[0]:
            raise ValueError(f"X has {X.shape[0]} series but y has {len(y)} values")
        if X.shape[2] < 2:
            raise ValueError(f"each series needs at least 2 points, but they have {X.shape[2]}")
        rng = self._new_features(X.shape[2])
        learn_views(self.features_, X, rng)
        self._say(f"{len(self.features_.views)} views learned from {X.shape[0]} series")
        coded = targets(y)
        width = self._screened_width(X.shape[0])
        if width is not None:
            sample = np.sort(rng.choice(X.shape[0], min(X.shape[0], SAMPLE_ROWS), replace=False))
            self._keep_best(screened_fits_of(self.features_, X, coded, width, sample, ALPHAS,
                                             POSITION_WEIGHT, self._one_se, CHUNK))
            return y[sample]
        self._keep_best(fits_of(self.features_, X, coded, ALPHAS, POSITION_WEIGHT, self._one_se))
        return y

    def _keep_best(self, fits: List[Any]) -> None:
        """The candidate fit of the least leave-one-out error."""
        self.chosen_ = int(np.argmin([fit.loo_errors[fit.index] for fit in fits]))
        self.ridge_ = fits[self.chosen_]
        self.alpha_ = self.ridge_.alpha
        self.n_features_out_ = self.features_.widths()[0]

    def _partial_fit(self, X: Any, y: Any, targets: Any) -> Tuple[Array, Array]:
        self._check_max_features()
        with threadpool_limits(limits=thread_count(self.n_jobs)):
            return self._partial_fit_here(X, y, targets)

    def _partial_fit_here(self, X: Any, y: Any, targets: Any) -> Tuple[Array, Array]:
        """Adds a batch to the statistics and refits the head from them: the
        views are learned from the first batch; the penalty and the input
        are chosen by the exact leave-one-out error of a uniform sample of
        at most SAMPLE_ROWS training rows (all of them while they are
        fewer). Returns the sample's targets and coded targets."""
        first = not hasattr(self, "_sample")
        series, y = _series(self, X, y, fitting=first)
        if first:
            self._sample = RowSample(SAMPLE_ROWS, self._start(series))
        elif channels(series) != self.features_.channels:
            raise ValueError(f"X has {channels(series)} channel(s), but "
                             f"{self.features_.channels} in the first batch")
        coded = targets(y)
        self.features_.threads = thread_count(self.n_jobs)
        pooled, kept = self.features_.raw(series)
        width = self._screened_width(len(pooled)) if first else None
        if width is not None:  # screened once, on the first batch
            self.features_.select(screened_columns(pooled, coded, width))
            pooled = np.ascontiguousarray(pooled[:, self.features_.selected])
        rows = np.concatenate([pooled, kept], axis=1)
        part = statistics_of(rows, coded, pooled.shape[1])
        self._statistics = part if first else self._statistics.merged(part)
        self._sample.add(rows, coded)
        sample, split = self._sample.rows, pooled.shape[1]
        self._keep_best(fits_on_sample(self.features_, self._statistics,
                                       [sample[:, :split].copy(), sample[:, split:].copy()],
                                       self._sample.targets, ALPHAS, POSITION_WEIGHT,
                                       self._one_se))
        return self._sample.targets, coded

    def _fit_screened(self, series: Series, coded: Array, width: int,
                      sample: npt.NDArray[np.intp]) -> List[Any]:
        """The candidates' fits on the `width` pooled features that
        correlate most with the targets over the sampled rows, from p x p
        statistics of every row gathered in one pass of CHUNK series at a
        time, the penalty chosen by the sampled rows' exact leave-one-out
        error. Each series' features are computed once."""
        full = self.features_.widths()[0]
        pooled, kept = screened_sample(self.features_, _taken(series, sample), coded[sample], width,
                                       CHUNK)
        self._say(f"{width} of {full} pooled features screened on {len(sample)} series")
        stats = statistics_of(np.concatenate([pooled, kept], axis=1), coded[sample], width)
        rest = np.setdiff1d(np.arange(len(coded)), sample)
        parts = [rest[start:start + CHUNK] for start in range(0, len(rest), CHUNK)]
        for part in self._progress(parts, "statistics"):
            stats = stats.merged(part_statistics(self.features_, _taken(series, part), coded[part]))
        return fits_on_sample(self.features_, stats, [pooled, kept], coded[sample], ALPHAS,
                              POSITION_WEIGHT, self._one_se)

    def _fit_streamed(self, series: Series, coded: Array) -> List[Any]:
        """The candidates' fits from p x p statistics of the features,
        computed CHUNK series at a time in two passes; the model is that of
        the fit in memory, up to rounding."""
        parts = [(start, series[start:start + CHUNK]) for start in range(0, len(series), CHUNK)]
        stats = merged(part_statistics(self.features_, part, coded[start:start + len(part)])
                       for start, part in self._progress(parts, "statistics"))
        found = heads(self.features_, stats, ALPHAS, POSITION_WEIGHT)
        loo = [part_loo(self.features_, found, part, coded[start:start + len(part)],
                        POSITION_WEIGHT) for start, part in self._progress(parts, "leave-one-out")]
        return [head.fit(coded, np.concatenate([one[k] for one in loo]), one_se=self._one_se)
                for k, head in enumerate(found)]

    def _progress(self, parts: List[Any], what: str) -> Any:
        """`parts`, reporting each as it is taken when verbose: a tqdm bar
        where tqdm is installed, else a line per part."""
        if not self.verbose:
            return parts
        try:
            from tqdm.auto import tqdm  # type: ignore[import-untyped]
        except ImportError:
            return self._lines(parts, what)
        return tqdm(parts, desc=what, unit="chunk")

    def _lines(self, parts: List[Any], what: str) -> Any:
        for number, part in enumerate(parts):
            self._say(f"{what}: chunk {number + 1} of {len(parts)}")
            yield part

    def _say(self, text: str) -> None:
        if self.verbose:
            print(f"[{type(self).__name__}] {text}", flush=True)

    def _decision(self, X: Any) -> Array:
        """The ridge model's values for each series of X (series x targets)."""
        check_is_fitted(self)
        with threadpool_limits(limits=thread_count(self.n_jobs)):
            return self._decision_here(X)

    def _decision_here(self, X: Any) -> Array:
        if is_dask_array(X):
            return decisions_of(self, rows_of(X))
        series, _ = _series(self, X, None, fitting=False)
        if len(series) and channels(series) != self.features_.channels:
            raise ValueError(f"X has {channels(series)} channel(s), but "
                             f"{self.features_.channels} in fit")
        self.features_.threads = thread_count(self.n_jobs)
        pooled, kept = self.features_.scaled(self.features_.raw(series))
        coef = self.ridge_.coef
        values: Array = pooled @ coef[:pooled.shape[1]] + self.ridge_.intercept
        if self.chosen_ == 1:  # the second input: the values kept in place too
            values += (POSITION_WEIGHT * kept) @ coef[pooled.shape[1]:]
        return values

    def get_feature_names_out(self, input_features: Any = None) -> Any:
        """The names of the model's inputs: ``d{dilation}:decay{decay}:{word}:{pool}``
        for each pooled word (``d{dilation}:maxplus:decay{decay}:...`` in
        another semiring, and ``sums:`` before the decay in a view of the
        running sums, ``steps:`` in one of the increments), where the
        word's channels are the view's: 1 to C the scaled values (or their
        running sums, or their increments) of the C channels, C+1 to 2C
        the increments of those;
        then, when the model keeps them, ``x{channel}@{i}`` for the values
        kept in place (and ``log_length`` for series of several lengths)."""
        check_is_fitted(self)
        pooled, kept = self.features_.names()
        return np.asarray(pooled + (kept if self.chosen_ == 1 else []), dtype=object)

    def __sklearn_tags__(self) -> Any:
        tags = super().__sklearn_tags__()
        tags.input_tags.three_d_array = True
        return tags


def _taken(series: Series, rows: npt.NDArray[np.intp]) -> Series:
    """The series at these indices."""
    return series[rows] if isinstance(series, np.ndarray) else [series[i] for i in rows]


def _streams(count: int, width: int) -> bool:
    """Whether `count` series of `width` features are fitted from p x p
    statistics, chunk by chunk: when there are more series than features
    and than a chunk."""
    return count > max(width, CHUNK)


def _scores(values: Array) -> Array:
    """Decision values as one score per class: [-v, v] for two classes."""
    return np.concatenate([-values, values], axis=1) if values.shape[1] == 1 else values


def _softmax(scores: Array) -> Array:
    shifted = np.exp(scores - scores.max(axis=1, keepdims=True))
    return shifted / shifted.sum(axis=1, keepdims=True)  # type: ignore[no-any-return]


def _temperature(scores: Array, truth: npt.NDArray[np.intp]) -> float:
    """The factor of `scores` whose softmax has the least mean log loss on
    the classes `truth` (golden-section search over its logarithm, in
    [1e-3, 1e3])."""
    def loss(log_t: float) -> float:
        scaled = np.exp(log_t) * scores
        top = scaled.max(axis=1)
        total = np.log(np.exp(scaled - top[:, None]).sum(axis=1)) + top
        return float(np.mean(total - scaled[np.arange(len(truth)), truth]))
    low, high = np.log(1e-3), np.log(1e3)
    ratio = (5**0.5 - 1) / 2
    for _ in range(60):
        a, b = high - ratio * (high - low), low + ratio * (high - low)
        if loss(a) <= loss(b):
            high = b
        else:
            low = a
    return float(np.exp((low + high) / 2))


class ISSClassifier(ClassifierMixin, _ISSRidge):  # type: ignore[misc]
    """A time-series classifier: pooled iterated-sums signature features of
    prepared views of each series, scaled and clipped, then ridge
    regression on the classes (as ``RidgeClassifierCV``).

    Features (one default, not tuned per data set):

    - series of several lengths are each taken at their own length, with
      the log of the length kept as a feature, and the dilations those of
      the shortest training series;
    - each channel scaled by its mean and standard deviation over the
      training set;
    - views: dilations ``d = 1, 2, 4, ...`` while ``x[::d]`` keeps 5
      points (at most 4), each as the channels ``[x_t, x_t - x_{t-1}]``
      after a basepoint, under each decay of 0, 0.1, 0.3 and 1 (real
      semiring);
    - words: every word of weight at most 3 over those channels when they
      are at most 40, else 40 words of :func:`random_words` per view;
    - views in the max-plus and min-plus semirings too, one of each per
      dilation, under the decay 0.3;
    - the three views of the decay 0.3 (real, max-plus, min-plus) take,
      in place of the scaled values, their running sums (divided by the
      square root of the points of ``x[::d]``), with those values so
      divided as the increments: the levels held over whole stretches;
    - pools of each word: ``"end"``, ``"mean"``, ``"argmax"``, and at 5
      thresholds ``"ppv"`` (the proportion of steps whose value is above
      the threshold) and ``"lspv"`` (the longest stretch of such steps);
      the thresholds are the quantiles 0.1, 0.3, ..., 0.9 of the word's
      training values after every increment (from at most 8192 sampled
      values); non-finite features become 0;
    - every feature standardised on the training set and, for new series,
      clipped to the training range, so that a series unlike any in
      training cannot give extreme decision values.

    The model:

    - two candidate inputs: the features alone, and with each channel's
      scaled values at up to 64 evenly spread points added at 30 times
      their scale (for classes that differ by when something happens);
    - for each, ridge regression on the classes coded -1/+1, at the
      penalty of ``np.logspace(-3, 6, 19)`` with the least exact
      leave-one-out error; the candidate of the lesser error is kept;
    - ``predict_proba``: a softmax of the decision values at the
      temperature that minimises the log loss of the training set's
      leave-one-out decision values.

    Parameters
    ----------
    n_jobs : int or None, default None
        Native threads for the features, as in :func:`signatures`.
    random_state : int, RandomState instance or None, default None
        Draws the random words and the thresholds' sample.
    verbose : int, default 0
        When positive, ``fit`` reports its steps on standard output.
    channels_last : bool, default False
        Take 3-D arrays as (series, points, channels), as tslearn and Keras
        lay them out (and lists of (points, channels) arrays).
    max_features : "auto", int or None, default "auto"
        The pooled features the ridge head takes. An int keeps that many:
        those whose squared correlations with the coded targets sum
        highest over a uniform sample of at most 4096 training series,
        which also chooses the penalty and the input by its exact
        leave-one-out error under the model of every series; the fit then
        computes each series' features once and holds p x p statistics, so
        that its time and memory grow linearly with the series. ``None``
        keeps them all, with the leave-one-out error of every series (its
        cost grows with n p^2 plus p^3, or n^2 p when n < p). ``"auto"`` is
        ``None`` up to 4096 training series, else 2560. In
        :meth:`partial_fit` the screening is decided on the first batch,
        by its size, and made on its series.

    Attributes
    ----------
    classes_ : ndarray
        The class labels.
    n_features_out_ : int
        The number of pooled features per series.
    chosen_ : int
        0 for the model of the pooled features alone, 1 with the values kept
        in place.
    alpha_ : float
        The chosen penalty.
    temperature_ : float
        The factor of the decision values in ``predict_proba``.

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
    >>> model.predict_proba(X[:2]).round(2)
    array([[1., 0.],
           [0., 1.]])
    >>> name, weight = model.explain(top=1)[1][0]  # what weighs most for class 1
    >>> name in model.get_feature_names_out() and weight > 0
    True
    """

    _classifier = True
    _summed = SUMMED

    def __init__(self, *, n_jobs: Optional[int] = None, random_state: Any = None,
                 verbose: int = 0, channels_last: bool = False,
                 max_features: Any = "auto") -> None:
        self._keep(n_jobs, random_state, verbose, channels_last, max_features)

    def fit(self, X: Any, y: Any) -> ISSClassifier:
        """Learns the scaling, words, thresholds, the ridge model and the
        temperature of its probabilities.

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
        y = y.compute() if is_dask_array(y) else y
        labels = np.asarray(y)
        if labels.dtype.kind == "f" and not np.isfinite(labels).all():
            raise ValueError("Input y contains NaN or infinity.")
        check_classification_targets(y)
        if len(np.unique(column_or_1d(labels, warn=False))) < 2:
            raise ValueError("ISSClassifier needs at least 2 classes in y, but y holds 1 class")
        self._encoder = LabelBinarizer(neg_label=-1, pos_label=1)

        def targets(labels: Any) -> Array:
            self._encoder.fit(labels)
            self.classes_ = self._encoder.classes_
            return np.asarray(self._encoder.transform(labels), dtype=np.float64)
        y = self._fit(X, y, targets)
        truth = np.searchsorted(self.classes_, y)
        self.temperature_ = _temperature(_scores(self.ridge_.loo_predictions), truth)
        return self

    def partial_fit(self, X: Any, y: Any, classes: Any = None) -> ISSClassifier:
        """Adds a batch of series to the model, for data that arrives in
        batches or does not fit in memory at once.

        The views (scaling, words, thresholds) are learned from the first
        batch; every batch adds to p x p statistics of the features, from
        which the ridge head is refitted after each call (an
        eigendecomposition of a p x p matrix: pass batches of thousands of
        series). The penalty, the input and the temperature are chosen on a
        uniform sample of at most 4096 training series, by their exact
        leave-one-out values under the model of all batches. With one batch
        of at most 4096 series, fewer than the features, it is :meth:`fit`,
        up to rounding; the screening of ``max_features`` is decided by the
        first batch's size and made on its series.
        After :meth:`fit`, a call starts a new model from its batch, with
        the classes of the fit.

        Parameters
        ----------
        X : array of shape (series, points) or (series, channels, points), or list
            A batch of series.
        y : array-like of shape (series,)
            Their classes.
        classes : array-like, default None
            Every class, on the first call (as scikit-learn's ``partial_fit``
            asks); not needed after it.

        Returns
        -------
        ISSClassifier
            This classifier, updated.
        """
        if not hasattr(self, "_sample"):
            classes = getattr(self, "classes_", None) if classes is None else classes
            if classes is None:
                raise ValueError("classes must be passed on the first call to partial_fit")
            if len(np.unique(classes)) < 2:
                raise ValueError("ISSClassifier needs at least 2 classes")
            self._encoder = LabelBinarizer(neg_label=-1, pos_label=1).fit(np.unique(classes))
            self.classes_ = self._encoder.classes_
        elif classes is not None and not np.array_equal(np.unique(classes), self.classes_):
            raise ValueError(f"classes {np.unique(classes)!r} differ from those of the first call, "
                             f"{self.classes_!r}")

        def targets(labels: Any) -> Array:
            unknown = np.setdiff1d(np.unique(labels), self.classes_)
            if len(unknown):
                raise ValueError(f"y holds classes not declared on the first call: {unknown!r}")
            return np.asarray(self._encoder.transform(labels), dtype=np.float64)
        sample, _ = self._partial_fit(X, y, targets)
        truth = np.argmax(_scores(sample), axis=1)
        self.temperature_ = _temperature(_scores(self.ridge_.loo_predictions), truth)
        return self

    def decision_function(self, X: Any) -> Any:
        """The ridge model's decision values: one per series for two
        classes (positive for ``classes_[1]``), else one per class."""
        values = self._decision(X)
        return values[:, 0] if values.shape[1] == 1 else values

    def predict(self, X: Any) -> Any:
        """The class of each series."""
        scores = _scores(self._decision(X))
        return self.classes_[np.argmax(scores, axis=1)]

    def predict_proba(self, X: Any) -> Any:
        """Each class's probability for each series: a softmax of the
        decision values at the temperature that fits the training set's
        leave-one-out decision values best (least log loss).

        Returns
        -------
        ndarray of shape (series, classes)
            Rows sum to 1, in the order of ``classes_``.
        """
        scores = _scores(self._decision(X))
        return _softmax(self.temperature_ * scores)

    def predict_log_proba(self, X: Any) -> Any:
        """The log of :meth:`predict_proba`."""
        return np.log(self.predict_proba(X))

    def explain(self, top: int = 10) -> Dict[Any, List[Tuple[str, float]]]:
        """The inputs that weigh most for each class: for each of
        ``classes_``, the `top` names of :meth:`get_feature_names_out` with
        the largest coefficients towards that class, with their
        coefficients, largest first. The inputs are scaled to unit variance
        on the training set, so a coefficient is the change in the class's
        decision value per training standard deviation of its feature.
        With two classes, ``classes_[0]`` takes the negated coefficients."""
        check_is_fitted(self)
        names = self.get_feature_names_out()
        coef = self.ridge_.coef
        columns = np.concatenate([-coef, coef], axis=1) if coef.shape[1] == 1 else coef
        found = {}
        for k, label in enumerate(self.classes_):
            order = np.argsort(-columns[:, k], kind="stable")[:top]
            found[label] = [(str(names[i]), float(columns[i, k])) for i in order]
        return found

class ISSRegressor(RegressorMixin, _ISSRidge):  # type: ignore[misc]
    """A time-series regressor: the features of :class:`ISSClassifier`,
    with views of the values in place of those of their running sums, and
    the real view of the decay 1.0 of the values' increments (their first
    differences), scaled and clipped, then ridge regression.

    The penalty and the input (with or without the values kept in place)
    are chosen by exact leave-one-out error, among the penalties
    ``np.logspace(-3, 6, 19)`` and an infinite one, which predicts the
    training mean: where no model beats the mean in leave-one-out error,
    the regressor predicts the mean (``alpha_`` is then ``inf``).
    Predictions are clipped to the range of the training targets, so that a
    series unlike any in training cannot give a target far outside it.

    Parameters
    ----------
    n_jobs : int or None, default None
        Native threads for the features.
    random_state : int, RandomState instance or None, default None
        Draws the random words and the thresholds' sample.
    verbose : int, default 0
        When positive, ``fit`` reports its steps on standard output.
    channels_last : bool, default False
        Take 3-D arrays as (series, points, channels), as tslearn and Keras
        lay them out (and lists of (points, channels) arrays).
    max_features : "auto", int or None, default "auto"
        The pooled features the ridge head takes. An int keeps that many:
        those whose squared correlations with the coded targets sum
        highest over a uniform sample of at most 4096 training series,
        which also chooses the penalty and the input by its exact
        leave-one-out error under the model of every series; the fit then
        computes each series' features once and holds p x p statistics, so
        that its time and memory grow linearly with the series. ``None``
        keeps them all, with the leave-one-out error of every series (its
        cost grows with n p^2 plus p^3, or n^2 p when n < p). ``"auto"`` is
        ``None`` up to 4096 training series, else 2560. In
        :meth:`partial_fit` the screening is decided on the first batch,
        by its size, and made on its series.

    Attributes
    ----------
    alpha_ : float
        The chosen penalty (``inf`` for the training mean).
    chosen_ : int
        0 for the model of the pooled features alone, 1 with the values kept
        in place.
    n_features_out_ : int
        The number of pooled features per series.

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

    _stepped = STEPPED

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
        y = y.compute() if is_dask_array(y) else y

        def targets(values: Any) -> Array:
            column = np.asarray(values, dtype=np.float64).reshape(-1, 1)
            self.range_ = (float(column.min()), float(column.max()))
            return column
        y = self._fit(X, y, targets)
        self._fall_back_to_mean(np.asarray(y, dtype=np.float64), float(np.mean(y)))
        return self

    def partial_fit(self, X: Any, y: Any) -> ISSRegressor:
        """Adds a batch of series to the model, as
        :meth:`ISSClassifier.partial_fit` does; the training mean that the
        regressor may fall back to, and the range its predictions are
        clipped to, are those of every batch.

        Parameters
        ----------
        X : array of shape (series, points) or (series, channels, points), or list
            A batch of series.
        y : array-like of shape (series,)
            Their targets.

        Returns
        -------
        ISSRegressor
            This regressor, updated.
        """
        def targets(values: Any) -> Array:
            column = np.asarray(values, dtype=np.float64).reshape(-1, 1)
            low, high = float(column.min()), float(column.max())
            if hasattr(self, "range_"):
                low, high = min(low, self.range_[0]), max(high, self.range_[1])
            self.range_ = (low, high)
            return column
        sample, _ = self._partial_fit(X, y, targets)
        self._fall_back_to_mean(sample[:, 0], float(self._statistics.scatter.mean[-1]))
        return self

    def __init__(self, *, n_jobs: Optional[int] = None, random_state: Any = None,
                 verbose: int = 0, channels_last: bool = False,
                 max_features: Any = "auto") -> None:
        self._keep(n_jobs, random_state, verbose, channels_last, max_features)

    _one_se = False

    def _fall_back_to_mean(self, y: Array, mean: float) -> None:
        """The training mean in place of the ridge model when its
        leave-one-out error (on the targets `y`) is within one standard
        error of the least (the mean's leave-one-out residuals are the
        residuals times n / (n - 1))."""
        count = len(y)
        if count < 2:
            return
        residual = (y - mean) * (count / (count - 1))
        best = int(np.argmin(self.ridge_.loo_errors))
        if np.mean(residual ** 2) <= self.ridge_.loo_errors[best] + self.ridge_.loo_spread[best]:
            self.ridge_.coef = np.zeros_like(self.ridge_.coef)
            self.ridge_.intercept = np.array([mean])
            self.alpha_ = float("inf")

    def predict(self, X: Any) -> Any:
        """The predicted target of each series, within the training targets'
        range."""
        return np.clip(self._decision(X)[:, 0], *self.range_)


ISSClassifier.__module__ = "tevra_features"
ISSRegressor.__module__ = "tevra_features"
