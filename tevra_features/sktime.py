"""The sktime panel transformer, classifier and regressor. Importing this
module imports sktime."""

from __future__ import annotations

from types import ModuleType
from typing import Any, List

import numpy as np

from ._adapters import adapter_base, estimator_base, estimator_parameters, parameters, toolkit_cases
from ._augment import augmented
from ._optional import require
from ._signatures.transform import collection_features, collection_names


def _toolkit() -> ModuleType:
    """sktime's transformers, or ImportError naming the extra that installs
    sktime."""
    return require("sktime.transformations.base", "tevra_features.sktime.ISSTransformer", extra="sktime",
                   package="sktime")


_Base: Any = adapter_base(_toolkit().BaseTransformer)

import pandas as pd  # type: ignore[import-untyped]  # noqa: E402  (sktime needs it)


class ISSTransformer(_Base):  # type: ignore[misc]
    __doc__ = f"""Iterated-sums signature (ISS) features of panel data, for sktime.

    Each instance, a series of one or more variables, becomes one row of
    iterated sums over its increments: every word of weight 1 to ``level``
    over its variables (``2**level - 1`` words for one variable), or the
    chosen ``words``, as :func:`tevra_features.signatures` computes them.

    Parameters
    ----------
    {parameters("instance")}

    See Also
    --------
    tevra_features.ISSFeatures : the same features for scikit-learn.
    tevra_features.aeon.ISSTransformer : the same features for aeon.

    Notes
    -----
    ``fit`` learns nothing, but the random words with ``words="random"``
    and the thresholds of ``"ppv"`` and ``"lspv"``; ``transform`` returns
    a DataFrame of one row per instance and one float64 column per word
    (and pool), named by its label (with the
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
        "capability:random_state": True,
    }
    _learning_tags = {True: {"property:randomness": "derandomized"},
                      False: {"property:randomness": "deterministic"}}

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
        X = toolkit_cases(X)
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



# sktime's estimator bases (sktime imports, as _toolkit() found it), looked
# up at run time so that the typing check needs no sktime.
BaseClassifier: Any = require("sktime.classification.base", "tevra_features.sktime.ISSClassifier",
                              extra="sktime", package="sktime").BaseClassifier
BaseRegressor: Any = require("sktime.regression.base", "tevra_features.sktime.ISSRegressor",
                             extra="sktime", package="sktime").BaseRegressor

from ._classifier.estimators import ISSClassifier as _Classifier  # noqa: E402
from ._classifier.estimators import ISSRegressor as _Regressor  # noqa: E402

# What the classifier and the regressor can take: ISSClassifier's inputs.
_ESTIMATOR_TAGS = {
    "authors": "tevra developers",
    "maintainers": "tevra developers",
    # A 3-D array is read as it is; any other panel becomes a list of
    # DataFrames, which may differ in length.
    "X_inner_mtype": ["df-list", "numpy3D"],
    "y_inner_mtype": "numpy1D",
    "capability:multivariate": True,
    "capability:unequal_length": True,
    "capability:missing_values": False,
    "capability:multithreading": True,
    "capability:categorical_in_X": False,
    "capability:random_state": True,
    "property:randomness": "derandomized",
}


class ISSClassifier(estimator_base(BaseClassifier, _Classifier)):  # type: ignore[misc]
    __doc__ = f"""A time-series classifier for sktime: :class:`tevra_features.ISSClassifier`.

    Pooled iterated-sums signature features of prepared views of each
    instance, scaled, then ``RidgeClassifierCV``, as
    :class:`tevra_features.ISSClassifier` computes and fits them (its
    ``estimator_``), for instances of any variables and lengths.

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
    tevra_features.aeon.ISSClassifier : the same classifier for aeon.

    Notes
    -----
    ``predict_proba`` gives the classifier's probabilities (a softmax of
    its decision values at a temperature fitted to its leave-one-out
    decision values). Missing values (NaN) are
    refused.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features.sktime import ISSClassifier
    >>> t = np.linspace(0, 1, 30)
    >>> X = np.array([[np.sin(2 * np.pi * (k + 1) * t)] for k in (0, 1) * 6])
    >>> y = np.array([0, 1] * 6)
    >>> ISSClassifier(random_state=0).fit(X, y).predict(X[:4])
    array([0, 1, 0, 1])
    """

    _tags = _ESTIMATOR_TAGS


class ISSRegressor(estimator_base(BaseRegressor, _Regressor)):  # type: ignore[misc]
    __doc__ = f"""A time-series regressor for sktime: :class:`tevra_features.ISSRegressor`.

    The features of :class:`ISSClassifier`, scaled, then ``RidgeCV``, as
    :class:`tevra_features.ISSRegressor` computes and fits them (its
    ``estimator_``), for instances of any variables and lengths.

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
    tevra_features.aeon.ISSRegressor : the same regressor for aeon.

    Examples
    --------
    >>> import numpy as np
    >>> from tevra_features.sktime import ISSRegressor
    >>> amplitude = np.linspace(1, 2, 20)
    >>> X = amplitude[:, None, None] * np.sin(np.linspace(0, 6, 40))
    >>> model = ISSRegressor(random_state=0).fit(X, amplitude)
    >>> bool(np.allclose(model.predict(X[:3]), amplitude[:3], atol=0.05))
    True
    """

    _tags = _ESTIMATOR_TAGS
