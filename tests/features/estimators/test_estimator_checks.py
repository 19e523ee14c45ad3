"""scikit-learn's own checks of ISSFeatures, every one of them run: none is
marked as not applying (the array API check runs too, see conftest.py)."""

import pytest
from sklearn.utils.estimator_checks import parametrize_with_checks

from tevra_features import ISSFeatures


def listed(parametrize):
    """The same parametrize mark with its cases in a list: scikit-learn
    before 1.9 hands pytest a generator, which pytest 9 deprecates (an error
    here, where warnings are errors)."""
    names, cases = parametrize.args
    return pytest.mark.parametrize(names, list(cases), **parametrize.kwargs)


@listed(parametrize_with_checks([ISSFeatures(), ISSFeatures(level=1, prefix="iss_"), ISSFeatures(n_jobs=2),
                                 ISSFeatures(level=1, semiring="maxplus", augment=("time",)),
                                 ISSFeatures(level=2, pool=("end", "max", "ppv", "lspv"),
                                             random_state=0),
                                 ISSFeatures(level=2, decay=(0.0, 0.5)),
                                 ISSFeatures(words="random", n_words=1, max_weight=1, random_state=0)]))
def test_sklearn_estimator_checks(estimator, check):
    check(estimator)
