"""What the aeon and sktime transformers, classifiers and regressors share:
their parameters and the documentation of them, their construction, the
tags that the parameters decide, and the parameters of the instances that
each toolkit's checks run on. Each toolkit's module derives its transformer
from ``adapter_base(its base class)`` and its classifier and regressor from
``estimator_base(its base class, ISSClassifier or ISSRegressor)``."""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence, Union

import numpy as np

from ._signatures.batch import thread_count
from ._signatures.pool import THRESHOLD_POOLS
from ._signatures.transform import collection_fit

# The parameters' documentation; {case} is what the toolkit calls one
# series of the collection.
_PARAMETERS = """level : int, default 2
    The largest weight of a word. Every {case} needs at least ``level`` time
    points (after augmentation, and in each window). Over several channels
    there are far more than ``2**level - 1`` words (49,412 at level 5 over 6
    channels): :func:`tevra_features.feature_count` gives the features of
    a setting.
n_jobs : int, default 1
    Native threads for ``transform``, as in :func:`signatures`: 1 computes
    on one thread, -1 on every available core. The features have the same
    bits either way.
words : sequence of words or labels, or "random", optional
    Compute just these words, in this order, instead of every word up to
    ``level`` (see :func:`signatures`); ``"random"`` draws ``n_words``
    words of weight 1 to ``max_weight`` in ``fit`` over the channels after
    augmentation, with ``random_state`` (see :func:`random_words`).
n_words : int, optional
    The number of random words, with ``words="random"``.
max_weight : int, default 3
    The largest weight of a random word, with ``words="random"``.
semiring : {{"real", "maxplus", "minplus", "bayesian"}}, default "real"
    The semiring of the sums (see :func:`signatures`).
order : {{"strict", "nonstrict"}}, default "strict"
    Sums over ``i1 < ... < ik`` or over ``i1 <= ... <= ik`` (see
    :func:`signatures`).
normalisation : {{None, "linear", "sqrt"}}, default None
    The values divided by the increments ``t`` or by ``sqrt(t)`` (see
    :func:`signatures`).
letter_function : str or sequence of str, optional
    ``"abs"``, ``"pos"``, ``"neg"`` or ``"sign"`` of each increment before
    its power, for every channel or one per channel (see
    :func:`signatures`).
gap_decay : sequence of float, optional
    One rate per gap between a word's letters, inner to outer, per the
    {case}'s increments or ``gap_scale`` steps (see :func:`signatures`);
    not with ``decay``.
gap_scale : float, optional
    The steps of ``gap_decay``'s rates or ``gap_cosine``'s frequencies (see
    :func:`signatures`).
gap_cosine : sequence of float, or list of them, optional
    One frequency per gap, each tuple weighted by the cosines of its gaps
    (see :func:`signatures`); real sums only. A list of sets of
    frequencies gives a block of features per set, named after ``"c0:"``,
    ``"c1:"``, ...
windows : int or (int, int), optional
    The features of each window side by side (see
    :func:`window_signatures`): a count of equal windows of each {case}, by
    its own length, or windows of a length every stride points. With the
    latter, {case}s of unequal length would give different numbers of
    windows, so the transformer does not take unequal length collections.
augment : str or sequence of str, default ()
    Augmentations applied in order before the sums: ``"time"``,
    ``"leadlag"``, ``"basepoint"``, ``"cumsum"``, ``"standardize"``,
    ``"increments"``; one name alone may be a string.
decay : float or tuple of float, default 0.0
    Discounting, as :class:`tevra_features.ISSFeatures` takes it: each index
    tuple ``i_1 < ... < i_k`` weighted by ``exp(-decay * (t - i_1 + 1 - k))``
    after ``t`` increments; a tuple gives one block of features per decay,
    named after ``"d0:"``, ``"d1:"``, ...
dilations : int or sequence of int, optional
    The features of ``x[::d]`` of each {case} for each dilation ``d``, side
    by side in the given order, named after ``"dil{{d}}:"`` (see
    :class:`tevra_features.ISSFeatures`); with several, windows are counts
    of windows.
pool : sequence of str, optional
    Pools over time of each word's values after every increment, in the
    same pass (see :func:`signatures`): ``"end"``, ``"max"``, ``"min"``,
    ``"mean"``, ``"ppv"``, ``"lspv"``, ``"argmax"``, pool-major, named after
    the word's label (``"[1]:max"``). The thresholds of ``"ppv"`` and
    ``"lspv"`` are learned in ``fit`` (``thresholds_``), as
    :class:`tevra_features.ISSFeatures` learns them.
random_state : int, RandomState instance or None, default None
    Draws the random words and the thresholds' sample in ``fit``; an int
    makes ``fit`` reproducible. Without either, ``fit`` learns nothing."""

# One instance with the defaults, and one for each kind of option.
_TEST_PARAMETERS: List[Dict[str, Any]] = [
    {}, {"level": 3, "augment": ("time", "leadlag")},
    {"level": 1, "semiring": "maxplus", "windows": 2, "augment": ("basepoint",)},
    {"words": ("[1][1]", "[11]", "[1]"), "semiring": "minplus", "order": "nonstrict",
     "letter_function": "pos", "gap_decay": (0.5, 0.0, 2.0)},
    {"level": 2, "decay": 0.5, "augment": ("time",), "normalisation": "sqrt"},
    {"level": 2, "gap_cosine": (3.0, 1.0), "gap_scale": 8.0},
    {"level": 2, "pool": ("end", "max", "ppv", "lspv"), "random_state": 0, "augment": "increments"},
    {"words": "random", "n_words": 5, "random_state": 1, "decay": (0.0, 0.5), "dilations": (1, 2),
     "windows": 2, "pool": ("mean", "argmax")},
]


def parameters(case: str) -> str:
    """The Parameters section of a transformer's docstring, whose toolkit
    calls one series a `case`."""
    return _PARAMETERS.format(case=case).replace("\n", "\n    ")


def adapter_base(toolkit_base: Any) -> Any:
    """The base class of a toolkit's transformer: `toolkit_base`, with the
    parameters of ISSFeatures that a toolkit's collections use."""

    class Adapter(toolkit_base):  # type: ignore[misc]
        # The toolkits hand every series as (channels, time points).
        channels_last = False
        # The toolkit's tags of a fit that learns (True) or not (False).
        _learning_tags: Dict[bool, Dict[str, Any]] = {True: {}, False: {}}

        def __init__(self, level: int = 2, *, n_jobs: int = 1, words: Optional[Any] = None,
                     n_words: Optional[int] = None, max_weight: int = 3, semiring: str = "real",
                     windows: Optional[Any] = None, augment: Union[str, Sequence[str]] = (),
                     decay: Any = 0.0, dilations: Optional[Any] = None,
                     pool: Optional[Sequence[str]] = None, random_state: Any = None,
                     order: str = "strict", normalisation: Optional[str] = None,
                     letter_function: Any = None, gap_decay: Any = None,
                     gap_scale: Any = None, gap_cosine: Any = None) -> None:
            self.level = level
            self.n_jobs = n_jobs
            self.words = words
            self.n_words = n_words
            self.max_weight = max_weight
            self.semiring = semiring
            self.windows = windows
            self.augment = augment
            self.decay = decay
            self.dilations = dilations
            self.pool = pool
            self.random_state = random_state
            self.order = order
            self.normalisation = normalisation
            self.letter_function = letter_function
            self.gap_decay = gap_decay
            self.gap_scale = gap_scale
            self.gap_cosine = gap_cosine
            super().__init__()
            self._tag_parameters()

        def set_params(self, **params: Any) -> Any:
            """Sets the parameters, as scikit-learn does, and the tags they
            decide.

            Parameters
            ----------
            **params : dict
                The parameters by name.

            Returns
            -------
            ISSTransformer
                This transformer.
            """
            super().set_params(**params)
            self._tag_parameters()
            return self

        def _fit(self, X: Any, y: Any = None) -> Any:
            self._n_jobs = thread_count(self.n_jobs)  # as aeon's checks look for it
            collection_fit(self, toolkit_cases(X))
            return self

        def _tag_parameters(self) -> None:
            # Windows of a length and stride give a number of windows that
            # depends on the length of a series; random words and
            # thresholds are learned in fit, from a random draw.
            pools = {self.pool} if isinstance(self.pool, str) else set(self.pool or ())
            learns = bool(self.words == "random" or THRESHOLD_POOLS & pools)
            self.set_tags(**{"capability:unequal_length": not isinstance(self.windows, (tuple, list)),
                             "fit_is_empty": not learns, **self._learning_tags[learns]})

        @classmethod
        def get_test_params(cls, parameter_set: str = "default") -> List[Dict[str, Any]]:
            """Parameters of the instances that the toolkit's checks run on.

            Parameters
            ----------
            parameter_set : str, default "default"
                The name of the set; there is one.

            Returns
            -------
            list of dict
                The parameters of each instance.
            """
            # sktime's name: its checks run one instance on two threads.
            sets = cls._get_test_params(parameter_set)
            sets[1]["n_jobs"] = 2
            return sets

        @classmethod
        def _get_test_params(cls, parameter_set: str = "default") -> List[Dict[str, Any]]:
            # aeon's name: its checks want n_jobs at its default in these,
            # and run their own instances on threads.
            return [dict(options) for options in _TEST_PARAMETERS]

    return Adapter


# The estimators' parameters; {model} is "classifier" or "regressor".
_ESTIMATOR_PARAMETERS = """n_jobs : int, default 1
    Native threads for the features, as in :func:`signatures`: 1 computes
    on one thread, -1 on every available core. The features have the same
    bits either way.
random_state : int, RandomState instance or None, default None
    Draws the random words and the sample that the thresholds are learned
    from, as in :class:`tevra_features.ISS{Model}`: an int makes ``fit``
    reproducible.
max_features : "auto", int or None, default "auto"
    The pooled features the ridge head takes, as in
    :class:`tevra_features.ISS{Model}`: ``"auto"`` takes them all up to
    4096 training cases, else the 2560 that correlate most with the
    targets, so that a large fit grows linearly with the cases."""

_ESTIMATOR_TEST_PARAMETERS: List[Dict[str, Any]] = [{"random_state": 0}, {"random_state": 1}]


def estimator_parameters(model: str) -> str:
    """The Parameters section of an estimator's docstring, for a `model` of
    "classifier" or "regressor"."""
    return _ESTIMATOR_PARAMETERS.format(Model=model.capitalize()).replace("\n", "\n    ")


def toolkit_cases(X: Any) -> Any:
    """The cases a toolkit hands over as ISSClassifier takes them: a 3-D
    array as it is; a list of 2-D arrays (channels, points) as it is; a list
    of DataFrames (points by variables) as (variables, points) arrays,
    stacked when they have one length. Arrays come C-contiguous, as the
    toolkits' conversions may not give them, so that the reductions of the
    augmentations (standardize) see one layout and give one result."""
    if isinstance(X, np.ndarray):
        return np.ascontiguousarray(X)
    if not isinstance(X, list) or not X:
        return X
    if isinstance(X[0], np.ndarray):
        return [np.ascontiguousarray(case) for case in X]
    cases = [np.ascontiguousarray(np.asarray(frame, dtype=np.float64).T) for frame in X]
    if len({case.shape[1] for case in cases}) > 1:
        return cases
    return np.stack(cases)


def estimator_base(toolkit_base: Any, estimator: Any) -> Any:
    """The base class of a toolkit's classifier or regressor: `toolkit_base`
    fitting and predicting through `estimator` (ISSClassifier or
    ISSRegressor), which it keeps as ``estimator_``."""

    class EstimatorAdapter(toolkit_base):  # type: ignore[misc]
        def __init__(self, *, n_jobs: int = 1, random_state: Any = None,
                     max_features: Any = "auto") -> None:
            self.n_jobs = n_jobs
            self.random_state = random_state
            self.max_features = max_features
            super().__init__()

        def _fit(self, X: Any, y: Any) -> Any:
            # The threads, as aeon's checks look for them.
            self._n_jobs = thread_count(self.n_jobs)
            self.estimator_ = estimator(n_jobs=self._n_jobs, random_state=self.random_state,
                                        max_features=self.max_features)
            self.estimator_.fit(toolkit_cases(X), y)
            return self

        def _predict(self, X: Any) -> Any:
            return self.estimator_.predict(toolkit_cases(X))

        def _predict_proba(self, X: Any) -> Any:
            # The classifier's own probabilities, over the classes in the
            # order of its classes_, which are the toolkit's (both sorted).
            return self.estimator_.predict_proba(toolkit_cases(X))

        @classmethod
        def get_test_params(cls, parameter_set: str = "default") -> List[Dict[str, Any]]:
            """Parameters of the instances that the toolkit's checks run on.

            Parameters
            ----------
            parameter_set : str, default "default"
                The name of the set; there is one.

            Returns
            -------
            list of dict
                The parameters of each instance.
            """
            sets = cls._get_test_params(parameter_set)
            sets[1]["n_jobs"] = 2
            return sets

        @classmethod
        def _get_test_params(cls, parameter_set: str = "default") -> List[Dict[str, Any]]:
            return [dict(options) for options in _ESTIMATOR_TEST_PARAMETERS]

    return EstimatorAdapter
