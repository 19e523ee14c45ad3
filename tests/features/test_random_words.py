"""Random words: reproducible, distinct, within their weight, from the
documented distribution (by both ways of drawing), and their errors."""

import numpy as np
import pytest

from tevra_features import random_words, signatures, words
from tevra_features._random_words import word_probability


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
    from tevra_features._letters import label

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
