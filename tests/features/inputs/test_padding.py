"""Trailing NaN taken for padding: refused by default in signatures,
trimmed on request, kept as NaN sums with "propagate" (ISSFeatures'
default, as scikit-learn expects of an estimator that takes NaN)."""

import numpy as np
import pytest

import tevra
from tevra_features import ISSFeatures, signatures

RNG = np.random.default_rng(8)
LENGTHS = [7, 4, 9, 3]
SERIES = [RNG.standard_normal(n).cumsum() for n in LENGTHS]
PADDED = np.full((len(SERIES), 9), np.nan)
for i, row in enumerate(SERIES):
    PADDED[i, :len(row)] = row


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float64).view(np.uint64)


def expected(level):
    return np.array([tevra.compute(row.tolist(), level) for row in SERIES])


@pytest.mark.parametrize("data", [PADDED, list(PADDED), PADDED[:, np.newaxis, :],
                                  np.repeat(PADDED[:, np.newaxis, :], 2, axis=1)],
                         ids=["2-D", "list", "1 channel", "2 channels"])
def test_padding_is_refused_by_default_and_trimmed_on_request(data):
    with pytest.raises(ValueError, match=r"row 0 of X ends in NaN: .*nan_padding='trim'"):
        signatures(data, 3)
    trimmed = signatures(data, 3, nan_padding="trim")
    full = expected(3) if np.ndim(data) == 2 or np.shape(data)[1] == 1 else None
    if full is not None:
        assert np.array_equal(bits(trimmed), bits(full))
    else:  # two equal channels: compare with the series given unpadded
        assert np.array_equal(bits(trimmed), bits(signatures([np.vstack([s, s]) for s in SERIES], 3)))
    assert np.isnan(signatures(data, 3, nan_padding="propagate")[0]).all()


def test_trimmed_values_at_every_step_and_nan_inside():
    steps = signatures(PADDED, 2, nan_padding="trim", cumulative=True)
    assert [part.shape for part in steps] == [(n, 3) for n in LENGTHS]
    inside = PADDED.copy()
    inside[2, 1] = np.nan  # a missing value, not padding
    assert np.isnan(signatures(inside, 2, nan_padding="trim")[2]).all()
    one_channel_missing = np.stack([PADDED, np.nan_to_num(PADDED)], axis=1)
    assert np.isnan(signatures(one_channel_missing, 2, nan_padding="trim")[0, 0])  # not padding


def test_the_transformer_trims_or_refuses_padding_on_request():
    assert np.isnan(ISSFeatures(3).fit_transform(PADDED)[0]).all()
    assert np.array_equal(bits(ISSFeatures(3, nan_padding="trim").fit_transform(PADDED)), bits(expected(3)))
    with pytest.raises(ValueError, match="nan_padding='trim'"):
        ISSFeatures(3, nan_padding="error").fit_transform(PADDED)
    with pytest.raises(ValueError, match="nan_padding must be one of"):
        ISSFeatures(3, nan_padding="drop").fit(PADDED)
    with pytest.raises(ValueError, match="row 3 of X has 3 point"):
        signatures(PADDED, 4, nan_padding="trim")


@pytest.mark.parametrize("windows", [2, (4, 3)])
def test_the_transformer_windows_padded_series_and_nan_at_a_window_end(windows):
    from tevra_features import window_signatures

    at_end = np.array([[0, 1, np.nan, 3, 4.]])
    for padding in ("propagate", "trim", "error"):  # a NaN inside sums in every setting
        found = ISSFeatures(1, windows=windows, nan_padding=padding).fit_transform(at_end)
        assert np.array_equal(bits(found), bits(window_signatures(at_end, 1, windows=windows)))
    cut = PADDED[[0, 2]]  # 7 and 9 points: (4, 3) gives each 2 windows
    trimmed = ISSFeatures(2, windows=windows, nan_padding="trim").fit(cut)
    want = window_signatures([SERIES[0], SERIES[2]], 2, windows=windows)
    assert np.array_equal(bits(trimmed.transform(cut)), bits(want))
    assert np.array_equal(bits(trimmed.transform([SERIES[0], SERIES[2]])), bits(want))
    assert trimmed.n_windows_ == want.shape[1] // 3
    # By default the padding is part of the series (and of its last window).
    kept = window_signatures(cut, 2, windows=windows, nan_padding="propagate")
    assert np.array_equal(bits(ISSFeatures(2, windows=windows).fit_transform(cut)), bits(kept))
    assert np.isnan(kept[0]).any() == (windows == 2)
