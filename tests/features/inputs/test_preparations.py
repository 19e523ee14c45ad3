"""The preparations (standardize, increments, dilations) against literal
numpy versions, composed with the other augmentations, and their errors."""

import numpy as np
import pytest

from tevra_features import ISSFeatures, add_basepoint, increments, signatures, standardize


def literal_standardize(x):
    """Point by point: (x - mean) / std of each series' channel, 0 where
    every point of it is the same."""
    out = np.empty_like(x)
    for i in range(x.shape[0]):
        for c in range(x.shape[1]):
            v = x[i, c]
            if np.all(v == v[0]):
                out[i, c] = 0.0
            else:
                out[i, c] = (v - np.mean(v)) / np.std(v)
    return out


def literal_increments(x):
    return np.stack([[[s[c, k + 1] - s[c, k] for k in range(x.shape[2] - 1)]
                      for c in range(x.shape[1])] for s in x]).reshape(x.shape[0], x.shape[1], -1)


RNG = np.random.default_rng(7)
CASES = {
    "random": RNG.normal(size=(4, 3, 9)),
    "constant channel": np.array([[[0.1, 0.1, 0.1], [1.0, 2.0, 4.0]]]),
    "nan": np.array([[[0.0, np.nan, 1.0], [3.0, 3.0, 3.0]]]),
    "one channel 2-D": RNG.integers(-3, 4, size=(5, 6)).astype(float),
}


@pytest.mark.parametrize("x", CASES.values(), ids=CASES.keys())
def test_preparations_are_their_literal_versions(x):
    x3 = x[:, np.newaxis] if x.ndim == 2 else x
    np.testing.assert_array_equal(standardize(x), literal_standardize(x3))
    np.testing.assert_array_equal(increments(x), literal_increments(x3))


def test_standardize_gives_the_same_bits_in_every_layout():
    # numpy's sums depend on the memory layout they run over: a long series
    # (pairwise summation in blocks) read in place from a Fortran-ordered
    # or strided array must give the bits of its contiguous copy.
    x = np.random.default_rng(3).normal(size=(3, 2, 1000)) * 1e3
    expected = standardize(np.ascontiguousarray(x)).view(np.uint64)
    for view in (np.asfortranarray(x), np.repeat(x, 2, axis=2)[:, :, ::2]):
        assert np.array_equal(standardize(view).view(np.uint64), expected)


@pytest.mark.parametrize("augment, literal", [
    (("standardize", "increments", "basepoint"),
     lambda x: add_basepoint(literal_increments(literal_standardize(x)))),
    ("increments", literal_increments),
    (("increments", "increments"), lambda x: literal_increments(literal_increments(x))),
])
@pytest.mark.parametrize("dilation_set", [None, (1, 2, 4), 3])
def test_dilations_and_preparations_compose(augment, literal, dilation_set):
    x = RNG.normal(size=(3, 2, 13))
    steps = [1] if dilation_set is None else ([dilation_set] if isinstance(dilation_set, int) else dilation_set)
    features = ISSFeatures(2, augment=augment, dilations=dilation_set).fit(x)
    expected = np.concatenate([signatures(literal(x[:, :, ::d]), 2) for d in steps], axis=1)
    np.testing.assert_array_equal(features.transform(x), expected)
    names = features.get_feature_names_out()
    assert len(names) == expected.shape[1]
    if dilation_set is not None:
        assert names[0] == f"dil{steps[0]}:[1]" and names[-1].startswith(f"dil{steps[-1]}:")
    # Series of other lengths, in a list, take each dilation of their own.
    separate = [x[0], np.concatenate([x[1], x[2]], axis=1)]
    expected = np.concatenate([np.concatenate([signatures(literal(s[np.newaxis, :, ::d]), 2)
                                               for d in steps], axis=1) for s in separate])
    np.testing.assert_array_equal(features.transform(separate), expected)


@pytest.mark.parametrize("options, X, match", [
    ({"dilations": (1, 5)}, np.zeros((2, 5)), "dilations: dilation 5 needs series of more than 5"),
    ({"dilations": 0}, np.zeros((2, 5)), "dilations must be distinct positive ints"),
    ({"dilations": (2, 2)}, np.zeros((2, 5)), "dilations must be distinct positive ints"),
    ({"dilations": 1.5}, np.zeros((2, 5)), "dilations must be"),
    ({"augment": "standardise"}, np.zeros((2, 5)), "unknown augmentation 'standardise'"),
    ({"dilations": (1, 2), "pool": ("ppv",)}, np.zeros((2, 5)), "several dilations"),
])
def test_errors_name_the_argument(options, X, match):
    with pytest.raises(ValueError, match=match):
        ISSFeatures(2, **options).fit(X)


@pytest.mark.parametrize("given", [np.int64(2), (np.int64(2),), [2]])
def test_a_dilation_of_any_int_type_alone_or_in_a_sequence(given):
    X = np.arange(14.0).reshape(2, 7) ** 2
    np.testing.assert_array_equal(ISSFeatures(2, dilations=given).fit_transform(X),
                                  ISSFeatures(2, dilations=2).fit_transform(X))


def test_dilation_too_large_in_transform_names_the_argument():
    features = ISSFeatures(1, dilations=(1, 3)).fit(np.zeros((2, 8)))
    with pytest.raises(ValueError, match="dilations: dilation 3"):
        features.transform([np.zeros(9), np.zeros(3)])
