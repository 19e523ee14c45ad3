"""The aeon collection transformer. Importing this module imports aeon."""

from __future__ import annotations

from types import ModuleType
from typing import Any

import numpy as np
import numpy.typing as npt

from ._adapters import adapter_base, parameters
from ._transform import collection_features
from ._optional import require


def _toolkit() -> ModuleType:
    """aeon's collection transformers, or ImportError naming the extra that
    installs aeon (and numba, which they need)."""
    return require("aeon.transformations.collection", "tevra_features.aeon.ISSTransformer", extra="aeon",
                   package="aeon")


_Base: Any = adapter_base(_toolkit().BaseCollectionTransformer)


class ISSTransformer(_Base):  # type: ignore[misc]
    __doc__ = f"""Iterated-sums signature (ISS) features of a collection, for aeon.

    Each case of shape ``(n_channels, n_timepoints)`` becomes one row of
    iterated sums over its increments: every word of weight 1 to ``level``
    over its channels (``2**level - 1`` words for one channel), or the
    chosen ``words``, as :func:`tevra_features.signatures` computes them.

    Parameters
    ----------
    {parameters("case")}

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
        return collection_features(self, X)
