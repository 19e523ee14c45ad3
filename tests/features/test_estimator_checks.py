"""scikit-learn's own checks of ISSFeatures, every one of them run: none is
marked as not applying (the array API check runs too, see conftest.py)."""

from sklearn.utils.estimator_checks import parametrize_with_checks

from tevra_features import ISSFeatures


@parametrize_with_checks([ISSFeatures(), ISSFeatures(level=1, prefix="iss_"), ISSFeatures(n_jobs=2),
                          ISSFeatures(level=1, semiring="maxplus", augment=("time",))])
def test_sklearn_estimator_checks(estimator, check):
    check(estimator)
