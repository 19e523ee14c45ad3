"""The aeon collection transformer, classifier and regressor. Importing this
module imports aeon."""

from __future__ import annotations

from types import ModuleType
from typing import Any

import numpy as np
import numpy.typing as npt

from ._adapters import adapter_base, estimator_base, estimator_parameters, parameters, toolkit_cases
from ._signatures.transform import collection_features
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
    ``fit`` learns nothing, but the random words with ``words="random"``
    and the thresholds of ``"ppv"`` and ``"lspv"``; ``transform`` returns
    a float64 array of shape ``(n_cases, n_features)``, whose columns do not depend on the lengths of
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
        return collection_features(self, toolkit_cases(X))


# aeon's estimator bases (aeon imports, as _toolkit() found it), looked up
# at run time so that the typing check needs no aeon.
BaseClassifier: Any = require("aeon.classification", "tevra_features.aeon.ISSClassifier",
                              extra="aeon", package="aeon").BaseClassifier
BaseRegressor: Any = require("aeon.regression", "tevra_features.aeon.ISSRegressor",
                             extra="aeon", package="aeon").BaseRegressor

from ._classifier.estimators import ISSClassifier as _Classifier  # noqa: E402
from ._classifier.estimators import ISSRegressor as _Regressor  # noqa: E402

# What the classifier and the regressor can take: ISSClassifier's inputs.
_ESTIMATOR_TAGS = {
    "X_inner_type": ["np-list", "numpy3D"],
    "algorithm_type": "feature",
    "capability:multivariate": True,
    "capability:unequal_length": True,
    "capability:missing_values": False,
    "capability:multithreading": True,
}


class ISSClassifier(estimator_base(BaseClassifier, _Classifier)):  # type: ignore[misc]
    __doc__ = f"""A time-series classifier for aeon: :class:`tevra_features.ISSClassifier`.

    Pooled iterated-sums signature features of prepared views of each case,
    scaled, then ``RidgeClassifierCV``, as
    :class:`tevra_features.ISSClassifier` computes and fits them (its
    ``estimator_``), for cases of any channels and lengths.

    Parameters
    ----------
    {estimator_parameters("classifier")}

    Attributes
    ----------
    estimator_ : tevra_features.ISSClassifier
        The fitted scikit-learn classifier.

    See Also
    --------
    tevra_features.ISSClassifier : the same classifier for scikit-learn.

    Notes
    -----
    ``predict_proba`` gives the classifier's probabilities (a softmax of
    its decision values at a temperature fitted to its leave-one-out
    decision values). Missing values (NaN) are
    refused.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features.aeon import ISSClassifier
    >>> t = np.linspace(0, 1, 30)
    >>> X = np.array([[np.sin(2 * np.pi * (k + 1) * t)] for k in (0, 1) * 6])
    >>> y = np.array([0, 1] * 6)
    >>> ISSClassifier(random_state=0).fit(X, y).predict(X[:4])
    array([0, 1, 0, 1])
    """

    _tags = _ESTIMATOR_TAGS


class ISSRegressor(estimator_base(BaseRegressor, _Regressor)):  # type: ignore[misc]
    __doc__ = f"""A time-series regressor for aeon: :class:`tevra_features.ISSRegressor`.

    The features of :class:`ISSClassifier`, scaled, then ``RidgeCV``, as
    :class:`tevra_features.ISSRegressor` computes and fits them (its
    ``estimator_``), for cases of any channels and lengths.

    Parameters
    ----------
    {estimator_parameters("regressor")}

    Attributes
    ----------
    estimator_ : tevra_features.ISSRegressor
        The fitted scikit-learn regressor.

    See Also
    --------
    tevra_features.ISSRegressor : the same regressor for scikit-learn.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features.aeon import ISSRegressor
    >>> amplitude = np.linspace(1, 2, 20)
    >>> X = amplitude[:, None, None] * np.sin(np.linspace(0, 6, 40))
    >>> model = ISSRegressor(random_state=0).fit(X, amplitude)
    >>> bool(np.allclose(model.predict(X[:3]), amplitude[:3], atol=0.05))
    True
    """

    _tags = _ESTIMATOR_TAGS
