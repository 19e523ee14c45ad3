"""What a setting costs and how it is read: feature_count against the
columns that every entry point gives, one augmentation named by a string,
and the warning for a 3-D array that is most likely laid out channels last."""

import warnings

import numpy as np
import pytest

from tevra_features import (ISSFeatures, add_time, feature_count, lead_lag, signatures,
                            window_signatures, word_labels)

RNG = np.random.default_rng(17)

SETTINGS = [
    ({"level": 3}, 1, 20),
    ({"level": 5}, 6, 12),
    ({"level": 3, "augment": "leadlag"}, 2, 7),
    ({"level": 2, "augment": ("time", "leadlag", "basepoint"), "windows": 3}, 3, 9),
    ({"level": 2, "windows": (4, 3)}, 2, 17),
    ({"level": 1, "augment": ("leadlag",), "windows": (5, 2)}, 1, 8),
    ({"words": ["[1][2]", "[12]", "[1]"], "windows": 2}, 2, 6),
    ({"words": ["[3]"], "augment": "time"}, 2, 6),
    ({"level": 2, "pool": ("end", "max", "ppv")}, 2, 10),
    ({"level": 2, "pool": ("mean", "lspv"), "windows": 2}, 1, 9),
]


@pytest.mark.parametrize("options, channels, points", SETTINGS)
def test_feature_count_is_the_columns_of_every_entry_point(options, channels, points):
    X = RNG.standard_normal((3, channels, points)).cumsum(axis=2)
    count = feature_count(channels=channels, points=points, **options)
    features = ISSFeatures(**options).fit(X)
    assert features.transform(X).shape == (3, count) == (3, len(features.get_feature_names_out()))
    computed = {key: value for key, value in options.items() if key not in ("augment", "windows")}
    if "augment" not in options:
        direct = (window_signatures(X, windows=options["windows"], **computed) if "windows" in options
                  else signatures(X, **computed))
        assert direct.shape == (3, count)
    if "windows" not in options or isinstance(options["windows"], int):  # no points needed
        assert feature_count(channels=channels, **options) == count


@pytest.mark.parametrize("call, error, match", [
    (lambda: feature_count(), TypeError, "either level or words"),
    (lambda: feature_count(2, words=["[1]"]), TypeError, "either level or words"),
    (lambda: feature_count(2, windows=(4, 2)), TypeError, "give points"),
    (lambda: feature_count(2, windows=3, points=3), ValueError, "at least 4 points"),
    (lambda: feature_count(2, channels=0), ValueError, "channels must be at least 1"),
    (lambda: feature_count(2, augment="scale"), ValueError, "unknown augmentation 'scale'"),
    (lambda: feature_count(2, points=0), ValueError, "points must be a positive integer"),
    (lambda: feature_count(2, thresholds=3), ValueError, "give pool as well"),
    (lambda: feature_count(2, pool=("ppv",), thresholds=0), ValueError, "thresholds must be a positive int"),
])
def test_feature_count_refuses_a_malformed_setting(call, error, match):
    with pytest.raises(error, match=match):
        call()


@pytest.mark.parametrize("pool", [("ppv",), ("end", "lspv", "max", "ppv")])
@pytest.mark.parametrize("channels", [1, 2])
def test_feature_count_counts_q_thresholds_per_word(pool, channels):
    X = RNG.standard_normal((2, channels, 8)).cumsum(axis=2)
    count = feature_count(2, channels=channels, pool=pool, thresholds=3, decay=(0.0, 0.5))
    words = feature_count(2, channels=channels)
    columns = sum(signatures(X, 2, pool=pool, thresholds=np.zeros((words, 3)), decay=alpha).shape[1]
                  for alpha in (0.0, 0.5))
    assert count == columns == 2 * len(word_labels(2, channels=channels, pool=pool, thresholds=3))


def test_feature_count_of_large_settings_without_listing_them():
    assert feature_count(5, channels=6) == 49412 and feature_count(5, channels=6, windows=4) == 197648
    assert feature_count(40) == 2**40 - 1
    assert feature_count(60, channels=3) >= 2**64


def test_one_augmentation_is_named_by_a_string():
    X = RNG.standard_normal((4, 2, 9)).cumsum(axis=2)
    want = signatures(lead_lag(X), 2)
    assert np.array_equal(ISSFeatures(2, augment="leadlag").fit_transform(X), want)
    assert np.array_equal(ISSFeatures(2, augment="time").fit_transform(X), signatures(add_time(X), 2))
    with pytest.raises(TypeError, match="augment must be a name or a sequence of names"):
        ISSFeatures(2, augment=b"time").fit(X)


TSLEARN = RNG.standard_normal((5, 20, 3))  # (series, points, channels)


@pytest.mark.parametrize("call", [
    lambda X, **layout: signatures(X, 2, **layout),
    lambda X, **layout: signatures(X, 2, semiring="maxplus", **layout),
    lambda X, **layout: window_signatures(X, 1, windows=2, **layout),
    lambda X, **layout: ISSFeatures(2, **layout).fit_transform(X),
], ids=["signatures", "maxplus", "windows", "ISSFeatures"])
def test_more_channels_than_points_warns_to_pass_channels_last(call):
    with pytest.warns(UserWarning, match=r"shape \(5, 20, 3\).*20 channels of 3 points.*channels_last=True") \
            as caught:
        call(TSLEARN)
    # The warning names the line of the call, not a line of the package.
    assert {record.filename for record in caught} == {__file__}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        call(TSLEARN, channels_last=True)
        call(TSLEARN.transpose(0, 2, 1))  # as many channels as points or fewer: no warning
        call(list(TSLEARN))  # a list of series says what it holds


def test_transform_warns_too():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        features = ISSFeatures(1).fit(np.zeros((2, 20, 20)))
    with pytest.warns(UserWarning, match="channels_last=True"):
        features.transform(TSLEARN)


def test_toolkit_collections_do_not_warn():
    pytest.importorskip("aeon")
    from tevra_features.aeon import ISSTransformer

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert ISSTransformer(1).fit_transform(TSLEARN).shape == (5, 20)
