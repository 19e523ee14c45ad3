"""Random words: reproducible, distinct, within their weight, from the
documented distribution (by both ways of drawing), and their errors."""

import numpy as np
import pytest

from tevra_features import feature_count, random_words, signatures, window_signatures, words
from tevra_features._signatures.random_words import word_probability


@pytest.mark.parametrize("n_words, channels, max_weight", [(60, 24, 3), (5, 1, 4), (9, 2, 2), (15, 3, 2)])
def test_reproducible_distinct_and_within_weight(n_words, channels, max_weight):
    drawn = random_words(n_words, channels, max_weight, random_state=3)
    assert drawn == random_words(n_words, channels, max_weight, random_state=np.random.default_rng(3))
    assert len(set(drawn)) == n_words
    assert set(drawn) <= set(words(max_weight, channels))
    X = np.random.default_rng(0).normal(size=(2, channels, 30))
    assert signatures(X, words=drawn).shape == (2, n_words)
    if n_words < len(words(max_weight, channels)):
        assert any(random_words(n_words, channels, max_weight, random_state=seed) != drawn
                   for seed in range(4, 8))


def literal_probability(word, channels, max_weight):
    """The documented draw, counted out: weight uniform, each composition
    2**-(w-1), each assignment of the units to channels channels**-w."""
    import itertools
    weight = sum(map(sum, word))
    sizes = [sum(letter) for letter in word]
    hits = 0
    for units in itertools.product(range(channels), repeat=weight):
        start, letters = 0, []
        for size in sizes:
            letters.append(tuple(units[start:start + size].count(c) for c in range(channels)))
            start += size
        hits += tuple(letters) == word
    return hits / channels**weight / 2 ** (weight - 1) / max_weight


@pytest.mark.parametrize("n_words", [1, 3], ids=["drawn one by one", "drawn from the list"])
def test_first_word_follows_the_documented_distribution(n_words):
    listed = words(2, 2)
    expected = np.array([literal_probability(w, 2, 2) for w in listed])
    assert np.allclose(expected, [word_probability(w, 2, 2) for w in listed])
    assert np.isclose(expected.sum(), 1.0)
    draws = 3000
    firsts = [random_words(n_words, 2, 2, random_state=seed)[0] for seed in range(draws)]
    counts = np.array([firsts.count(w) for w in listed])
    sigma = np.sqrt(draws * expected * (1 - expected))
    assert np.all(np.abs(counts - draws * expected) < 4.5 * sigma), (counts, draws * expected)


@pytest.mark.parametrize("arguments, match", [
    ((10, 2, 2), "n_words is 10, but there are only 9 words"),
    ((0, 2, 2), "n_words must be a positive int"),
    ((3, 2, 0), "max_weight must be a positive int"),
    ((2.0, 2, 2), "n_words must be a positive int"),
])
def test_errors_name_the_argument(arguments, match):
    with pytest.raises(ValueError, match=match):
        random_words(*arguments)


@pytest.mark.parametrize("X, options, channels", [
    (np.random.default_rng(1).normal(size=(4, 2, 12)), {"augment": "time"}, 3),
    ([np.arange(6.0), np.arange(9.0) ** 2], {}, 1),
    (np.random.default_rng(2).normal(size=(3, 3, 20)), {"windows": 2, "pool": ("end", "max")}, 3),
], ids=["augmented", "one-channel-unequal", "windows-pools"])
def test_iss_features_of_random_words(X, options, channels):
    from tevra_features import ISSFeatures, feature_count
    from tevra_features._signatures.letters import label

    setting = dict(words="random", n_words=5, max_weight=3, random_state=7, **options)
    fitted = ISSFeatures(**setting).fit(X)
    assert fitted.words_ == random_words(5, channels, 3, random_state=7)
    assert fitted.words_ == ISSFeatures(**setting).fit(X).words_  # reproducible
    chosen = ISSFeatures(words=fitted.words_, **options).fit(X)
    assert np.array_equal(fitted.transform(X), chosen.transform(X), equal_nan=True)
    names = list(fitted.get_feature_names_out())
    assert names == list(chosen.get_feature_names_out())
    labels = [label(word, channels) for word in fitted.words_]
    assert names[:5] == ([f"w0:{text}:end" for text in labels] if "windows" in options else labels)
    points = None if isinstance(X, list) else X.shape[-1]
    count = feature_count(words="random", n_words=5, channels=channels if "augment" not in options else 2,
                          points=points, **options)
    assert fitted.transform(X).shape[1] == count == len(names)


@pytest.mark.parametrize("options, match", [
    ({"words": "random"}, "n_words must be a positive int, got None"),
    ({"words": "random", "n_words": 10, "max_weight": 2}, "n_words is 10, but there are only"),
    ({"words": "random", "n_words": 2, "max_weight": 1.5}, "max_weight must be a positive int"),
    ({"words": "randon", "n_words": 2}, 'words must be a sequence of words or "random"'),
])
def test_iss_features_random_word_errors(options, match):
    from tevra_features import ISSFeatures, feature_count

    X = np.zeros((2, 2, 5))
    with pytest.raises(ValueError, match=match):
        ISSFeatures(**options).fit(X)
    with pytest.raises(ValueError, match=match):
        feature_count(channels=2, **{key: value for key, value in options.items()})


_RNG = np.random.default_rng(11)


def _bits(result):
    """The bytes of a result, an array or a list of them."""
    return [part.tobytes() for part in result] if isinstance(result, list) else [result.tobytes()]


@pytest.mark.parametrize("function, X, channels, options", [
    (signatures, _RNG.normal(size=(3, 12)), 1, {}),
    (signatures, _RNG.normal(size=(3, 2, 15)), 2, {"pool": ("end", "max", "ppv"), "thresholds": [0.1] * 6}),
    (signatures, _RNG.normal(size=(2, 3, 9)), 3, {"cumulative": True, "decay": 0.5, "semiring": "maxplus"}),
    (signatures, _RNG.normal(size=(2, 9, 4)), 4, {"channels_last": True, "pool": ("mean", "lspv")}),
    (signatures, [_RNG.normal(size=7), _RNG.normal(size=12)], 1, {"pool": ("argmax",)}),
    (signatures, [_RNG.normal(size=(2, 8)), _RNG.normal(size=(2, 5))], 2, {"cumulative": True}),
    (signatures, [_RNG.normal(size=(6, 3)), _RNG.normal(size=(9, 3))], 3,
     {"channels_last": True, "semiring": "minplus"}),
    (window_signatures, _RNG.normal(size=(2, 2, 13)), 2, {"windows": 3, "pool": ("end", "min")}),
    (window_signatures, [_RNG.normal(size=(3, 9)), _RNG.normal(size=(3, 10))], 3, {"windows": (5, 4)}),
], ids=["one-channel", "pools", "cumulative-decay-maxplus", "channels-last-pools", "unequal-1d-pool",
        "unequal-channels-cumulative", "unequal-channels-last-minplus", "windows-pools",
        "unequal-strided-windows"])
@pytest.mark.parametrize("seed", [0, "generator"])
def test_random_form_equals_the_drawn_list(function, X, channels, options, seed):
    def state():
        return np.random.default_rng(5) if seed == "generator" else seed

    weight = 2 if channels > 1 else 4
    drawn = random_words(6, channels, weight, random_state=state())
    expected = function(X, words=drawn, **options)
    result = function(X, words="random", n_words=6, max_weight=weight, random_state=state(), **options)
    assert _bits(result) == _bits(expected)
    if not options.get("cumulative"):
        points = np.shape(X[0])[0 if options.get("channels_last") or np.ndim(X[0]) == 1 else -1]
        count = feature_count(words="random", n_words=6, max_weight=weight, channels=channels,
                              points=points, **{key: options[key] for key in ("windows", "pool") if key in options})
        assert np.shape(result)[1] == count


def test_random_form_is_reproducible_and_uses_max_weight_3_by_default():
    X = np.random.default_rng(3).normal(size=(4, 3, 10))
    first = signatures(X, words="random", n_words=8, random_state=2)
    assert _bits(first) == _bits(signatures(X, words="random", n_words=8, random_state=2))
    assert _bits(first) == _bits(signatures(X, words=random_words(8, 3, 3, random_state=2)))
    assert any(_bits(signatures(X, words="random", n_words=8, random_state=seed)) != _bits(first)
               for seed in range(3, 6))
    # A Generator goes on from where the last draw left it, as random_words does.
    rng, twin = np.random.default_rng(9), np.random.default_rng(9)
    for _ in range(2):
        assert _bits(signatures(X, words="random", n_words=8, random_state=rng)) == \
            _bits(signatures(X, words=random_words(8, 3, random_state=twin)))


@pytest.mark.parametrize("options, match", [
    ({"words": "randon", "n_words": 2}, 'words must be a sequence of words or "random", got \'randon\''),
    ({"words": "random", "n_words": 2, "level": 2}, 'level cannot be given with words="random"'),
    ({"level": 2, "n_words": 2}, 'n_words is used only with words="random"'),
    ({"level": 2, "max_weight": 3}, 'max_weight is used only with words="random"'),
    ({"words": ["[1]"], "random_state": 0}, 'random_state is used only with words="random"'),
    ({"words": "random"}, "n_words must be a positive int, got None"),
    ({"words": "random", "n_words": 2, "max_weight": 0}, "max_weight must be a positive int"),
    # Over the two channels of X: 9 words of weight 1 to 2.
    ({"words": "random", "n_words": 10, "max_weight": 2}, "n_words is 10, but there are only 9 words"),
])
@pytest.mark.parametrize("function", [signatures, window_signatures])
def test_random_form_errors_name_the_argument(function, options, match):
    extra = {"windows": 2} if function is window_signatures else {}
    with pytest.raises(ValueError, match=match):
        function(np.zeros((2, 2, 6)), **options, **extra)
