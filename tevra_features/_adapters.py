"""What the aeon and sktime transformers share: their parameters and the
documentation of them, their construction, the tags that the parameters
decide, and the parameters of the instances that each toolkit's checks run
on. Each toolkit's module derives its transformer from
``adapter_base(its base class)``."""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence, Union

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
words : sequence of words or labels, optional
    Compute just these words, in this order, instead of every word up to
    ``level`` (see :func:`signatures`).
semiring : {{"real", "maxplus", "minplus"}}, default "real"
    The semiring of the sums (see :func:`signatures`).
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
    named after ``"d0:"``, ``"d1:"``, ..."""

# One instance with the defaults, and one for each kind of option.
_TEST_PARAMETERS: List[Dict[str, Any]] = [
    {}, {"level": 3, "augment": ("time", "leadlag")},
    {"level": 1, "semiring": "maxplus", "windows": 2, "augment": ("basepoint",)},
    {"words": ("[1][1]", "[11]", "[1]"), "semiring": "minplus"},
    {"level": 2, "decay": 0.5, "augment": ("time",)},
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

        def __init__(self, level: int = 2, *, n_jobs: int = 1, words: Optional[Sequence[Any]] = None,
                     semiring: str = "real", windows: Optional[Any] = None,
                     augment: Union[str, Sequence[str]] = (), decay: Any = 0.0) -> None:
            self.level = level
            self.n_jobs = n_jobs
            self.words = words
            self.semiring = semiring
            self.windows = windows
            self.augment = augment
            self.decay = decay
            super().__init__()
            self._tag_lengths()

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
            self._tag_lengths()
            return self

        def _tag_lengths(self) -> None:
            # Windows of a length and stride give a number of windows that
            # depends on the length of a series.
            self.set_tags(**{"capability:unequal_length": not isinstance(self.windows, (tuple, list))})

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
