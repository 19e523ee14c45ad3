"""The sktime panel transformer. Importing this module imports sktime."""

from __future__ import annotations

from types import ModuleType
from typing import Any, Dict, List, Optional, Sequence

import numpy as np

from ._augment import augmented
from ._general import collection_features, collection_names
from ._optional import require


def _toolkit() -> ModuleType:
    """sktime's transformers, or ImportError naming the extra that installs
    sktime."""
    return require("sktime.transformations.base", "tevra_features.sktime.ISSTransformer", extra="sktime",
                   package="sktime")


BaseTransformer: Any = _toolkit().BaseTransformer

import pandas as pd  # type: ignore[import-untyped]  # noqa: E402  (sktime needs it)


class ISSTransformer(BaseTransformer):  # type: ignore[misc]
    """Iterated-sums signature (ISS) features of panel data, for sktime.

    Each instance, a series of one or more variables, becomes one row of
    iterated sums over its increments: every word of weight 1 to ``level``
    over its variables (``2**level - 1`` words for one variable), or the
    chosen ``words``, as :func:`tevra_features.signatures` computes them.

    Parameters
    ----------
    level : int, default 2
        The largest weight of a word. Every instance needs at least
        ``level`` time points (after augmentation, and in each window).
    n_jobs : int, default 1
        Native threads for ``transform``, as in :func:`signatures`: 1
        computes on one thread, -1 on every available core. The features
        have the same bits either way.
    words : sequence of words or labels, optional
        Compute just these words, in this order, instead of every word up to
        ``level`` (see :func:`signatures`).
    semiring : {"real", "maxplus", "minplus"}, default "real"
        The semiring of the sums (see :func:`signatures`).
    windows : int or (int, int), optional
        The features of each window side by side (see
        :func:`window_signatures`): a count of equal windows, or windows of a
        length every stride points. The instances then need one length.
    augment : sequence of str, default ()
        Augmentations applied in order before the sums: ``"time"``,
        ``"leadlag"``, ``"basepoint"``, ``"cumsum"``.

    See Also
    --------
    tevra_features.ISSFeatures : the same features for scikit-learn.
    tevra_features.aeon.ISSTransformer : the same features for aeon.

    Notes
    -----
    ``fit`` learns nothing; ``transform`` returns a DataFrame of one row per
    instance and one float64 column per word, named by its label (with the
    window's name before it, ``"w0:[1]"``, with ``windows``). The columns do
    not depend on the lengths of the instances, so they may differ. Missing
    values (NaN) are taken and show in the sums that see them.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features.sktime import ISSTransformer
    >>> X = np.array([[[0.0, 1.0, 3.0]], [[0.0, -1.0, 1.0]]])
    >>> ISSTransformer(level=2).fit_transform(X)
       [1]  [11]  [1][1]
    0  3.0   5.0     2.0
    1  1.0   5.0    -2.0
    """

    _tags = {
        "authors": "tevra developers",
        "maintainers": "tevra developers",
        "scitype:transform-input": "Series",
        "scitype:transform-output": "Primitives",
        "scitype:instancewise": True,
        # A 3-D array is read as it is; any other panel becomes a list of
        # DataFrames, which may differ in length (sktime converts to the
        # first of these that is not the input's own).
        "X_inner_mtype": ["df-list", "numpy3D"],
        "y_inner_mtype": "None",
        "fit_is_empty": True,
        "capability:multivariate": True,
        "capability:unequal_length": True,
        "capability:unequal_length:removes": True,
        "capability:missing_values": True,
    }

    # A 3-D array comes as (instances, variables, time points).
    channels_last = False

    def __init__(self, level: int = 2, *, n_jobs: int = 1, words: Optional[Sequence[Any]] = None,
                 semiring: str = "real", windows: Optional[Any] = None,
                 augment: Sequence[str] = ()) -> None:
        self.level = level
        self.n_jobs = n_jobs
        self.words = words
        self.semiring = semiring
        self.windows = windows
        self.augment = augment
        super().__init__()
        # Windows cut every instance at the same points. (set_params runs
        # __init__ again, which sets this anew.)
        self.set_tags(**{"capability:unequal_length": windows is None})

    def _transform(self, X: Any, y: Any = None) -> pd.DataFrame:
        """The features of each instance, named by the words' labels.

        Parameters
        ----------
        X : ndarray of shape (n_instances, n_variables, n_timepoints) or list
            The instances: a 3-D array, or a list of DataFrames of one row
            per time point and one column per variable.
        y : ignored
            Not used; present for the API.

        Returns
        -------
        pandas.DataFrame
            One row per instance, one float64 column per feature, in the
            order of the words.
        """
        if isinstance(X, list):
            X = _cases(X, one_length=self.windows is not None)
        features = collection_features(self, X)
        channels = X.shape[1] if isinstance(X, np.ndarray) else (X[0].shape[0] if X else 1)
        return pd.DataFrame(features, columns=self._names(channels, features.shape[1]))

    def _names(self, channels: int, width: int) -> List[str]:
        """The column names of features of `width` columns over `channels`
        variables before augmentation."""
        if self.augment:
            channels = augmented(np.zeros((1, channels, 2)), self.augment).shape[1]
        per_window = len(collection_names(self, channels))
        return collection_names(self, channels, width // per_window if self.windows else 1)

    @classmethod
    def get_test_params(cls, parameter_set: str = "default") -> List[Dict[str, Any]]:
        """Parameters of the instances that sktime's checks run on.

        Parameters
        ----------
        parameter_set : str, default "default"
            The name of the set; there is one.

        Returns
        -------
        list of dict
            The parameters of each instance.
        """
        return [{}, {"level": 3, "augment": ("time", "leadlag"), "n_jobs": 2},
                {"level": 1, "semiring": "maxplus", "windows": 2, "augment": ("basepoint",)},
                {"words": ("[1][1]", "[11]", "[1]"), "semiring": "minplus"}]


def _cases(X: List[Any], *, one_length: bool) -> Any:
    """A list of DataFrames (time points by variables) as (variables, time
    points) cases: one 3-D array when they have one length, which windows
    need (ValueError otherwise)."""
    cases = [np.asarray(frame, dtype=np.float64).T for frame in X]
    lengths = sorted({case.shape[1] for case in cases})
    if len(lengths) > 1:
        if one_length:
            raise ValueError(f"windows need instances of one length, but X has unequal length "
                             f"series (lengths from {lengths[0]} to {lengths[-1]})")
        return cases
    return np.stack(cases) if cases else cases
