"""The aeon collection transformer. Importing this module imports aeon."""

from __future__ import annotations

from types import ModuleType
from typing import Any, Dict, List, Optional, Sequence

import numpy as np
import numpy.typing as npt

from ._general import collection_features
from ._optional import require


def _toolkit() -> ModuleType:
    """aeon's collection transformers, or ImportError naming the extra that
    installs aeon (and numba, which they need)."""
    return require("aeon.transformations.collection", "tevra_features.aeon.ISSTransformer", extra="aeon",
                   package="aeon")


BaseCollectionTransformer: Any = _toolkit().BaseCollectionTransformer


class ISSTransformer(BaseCollectionTransformer):  # type: ignore[misc]
    """Iterated-sums signature (ISS) features of a collection, for aeon.

    Each case of shape ``(n_channels, n_timepoints)`` becomes one row of
    iterated sums over its increments: every word of weight 1 to ``level``
    over its channels (``2**level - 1`` words for one channel), or the
    chosen ``words``, as :func:`tevra_features.signatures` computes them.

    Parameters
    ----------
    level : int, default 2
        The largest weight of a word. Every case needs at least ``level``
        time points (after augmentation, and in each window).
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
        length every stride points. The cases then need one length: with
        windows the transformer does not take unequal length collections.
    augment : sequence of str, default ()
        Augmentations applied in order before the sums: ``"time"``,
        ``"leadlag"``, ``"basepoint"``, ``"cumsum"``.

    See Also
    --------
    tevra_features.ISSFeatures : the same features for scikit-learn.

    Notes
    -----
    ``fit`` learns nothing; ``transform`` returns a float64 array of shape
    ``(n_cases, n_features)``, whose columns do not depend on the lengths of
    the cases, so unequal length collections (a list of 2-D arrays) are
    taken as they are. Missing values (NaN) are taken too and show in the
    sums that see them.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features.aeon import ISSTransformer
    >>> X = np.array([[[0.0, 1.0, 3.0]], [[0.0, -1.0, 1.0]]])
    >>> ISSTransformer(level=2).fit_transform(X)
    array([[ 3.,  5.,  2.],
           [ 1.,  5., -2.]])
    """

    _tags = {
        "output_data_type": "Tabular",
        "X_inner_type": ["np-list", "numpy3D"],
        "fit_is_empty": True,
        "algorithm_type": "feature",
        "capability:multivariate": True,
        "capability:unequal_length": True,
        "capability:missing_values": True,
        "capability:multithreading": True,
        "removes_unequal_length": True,
    }

    # aeon hands every case as (channels, timepoints).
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
        self._tag_lengths()

    def set_params(self, **params: Any) -> ISSTransformer:
        """Sets the parameters, as scikit-learn does, and the tags they decide.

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
        # Windows cut every case at the same points.
        self.set_tags(**{"capability:unequal_length": self.windows is None})

    def _transform(self, X: Any, y: Any = None) -> npt.NDArray[np.float64]:
        """The features of each case: ``tevra_features.signatures`` of X.

        Parameters
        ----------
        X : ndarray of shape (n_cases, n_channels, n_timepoints) or list
            The cases, each of shape (n_channels, n_timepoints_i).
        y : ignored
            Not used; present for the API.

        Returns
        -------
        ndarray of float64, shape (n_cases, n_features)
            One row per case, its columns in the order of the words.
        """
        if self.windows is not None and isinstance(X, list):
            X = _one_length(X)
        return collection_features(self, X)

    @classmethod
    def _get_test_params(cls, parameter_set: str = "default") -> List[Dict[str, Any]]:
        """Parameters of the instances that aeon's checks run on.

        Parameters
        ----------
        parameter_set : str, default "default"
            The name of the set; there is one.

        Returns
        -------
        list of dict
            The parameters of each instance.
        """
        return [{}, {"level": 3, "augment": ("time", "leadlag")},
                {"level": 1, "semiring": "maxplus", "windows": 2, "augment": ("basepoint",)},
                {"words": ("[1][1]", "[11]", "[1]"), "semiring": "minplus"}]


def _one_length(X: List[Any]) -> Any:
    """A list of cases as one 3-D array, for windows; ValueError if their
    lengths differ."""
    lengths = sorted({np.shape(case)[-1] for case in X})
    if len(lengths) > 1:
        raise ValueError(f"windows need cases of one length, but X has unequal length series "
                         f"(lengths from {lengths[0]} to {lengths[-1]})")
    return np.stack(X) if X else X

