"""Random words over channels, drawn without listing every word
(see random_words for their distribution)."""

from __future__ import annotations

import math
import numbers
from dataclasses import dataclass
from typing import Any, Dict, List, Tuple

import numpy as np

from .letters import ChannelWord, channel_words, checked_channels, word_count


def _positive(value: Any, name: str) -> int:
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < 1:
        raise ValueError(f"{name} must be a positive int, got {value!r}")
    return int(value)


def random_words(n_words: int, channels: int = 1, max_weight: int = 3,
                 random_state: Any = None) -> List[ChannelWord]:
    """``n_words`` distinct words over ``channels`` channels, of weight 1 to
    ``max_weight``, drawn at random: the words that
    ``signatures(X, words="random", ...)`` computes and that
    ``ISSFeatures(words="random")`` and the aeon and sktime transformers
    draw in ``fit``, in the format of :func:`words` with ``channels``.

    One draw of a word: its weight ``w`` is uniform on 1 .. ``max_weight``;
    each of the ``w - 1`` gaps between its ``w`` units is, with probability
    1/2, a cut between letters (a uniform composition of ``w``); each unit
    goes to a channel drawn uniformly, and a letter's exponent of a channel
    is the number of its units there. So a word of weight ``w`` whose
    letters have weights ``e_1 .. e_k`` has the probability
    ``1 / max_weight * 2**-(w - 1) * prod_j e_j! / (prod_c a_jc! *
    channels**e_j)``. Words are drawn until ``n_words`` distinct ones are
    found, a repeat dropped, and come in the order they were first drawn
    (successive sampling without replacement). When ``n_words`` is more
    than a quarter of all words, they are listed once with these
    probabilities and drawn from them in the same way.

    Parameters
    ----------
    n_words : int
        The number of words, at most the number of words of weight 1 to
        ``max_weight`` (:func:`feature_count` of ``max_weight``).
    channels : int, default 1
        The channels of the series.
    max_weight : int, default 3
        The largest weight of a word (and so its most letters).
    random_state : int, numpy Generator or RandomState, or None
        The seed: an int (or a Generator) gives the same words every time.

    Returns
    -------
    list of tuple of tuple of int
        The words, each a tuple of letters of one exponent per channel.

    Raises
    ------
    ValueError
        If ``n_words`` or ``max_weight`` is not a positive int, or
        ``n_words`` is more than the number of words.

    Examples
    --------
    >>> random_words(3, channels=2, random_state=0) == random_words(3, channels=2, random_state=0)
    True
    >>> len(set(random_words(9, channels=2, max_weight=2, random_state=1)))
    9
    """
    count, weight, width = checked_draw(n_words, channels, max_weight)
    total = word_count(weight, width)
    rng = _generator(random_state)
    if 4 * count >= total:
        return _drawn_from_list(count, width, weight, rng)
    return _drawn(count, width, weight, rng)


@dataclass(frozen=True)
class RandomDraw:
    """The arguments of random_words but the channels, for words drawn once
    the channels of the series are known."""

    n_words: Any
    max_weight: Any
    random_state: Any

    def words(self, channels: int) -> List[ChannelWord]:
        """random_words of these arguments over `channels` channels."""
        return random_words(self.n_words, channels, self.max_weight, self.random_state)


def checked_draw(n_words: Any, channels: Any, max_weight: Any) -> Tuple[int, int, int]:
    """n_words, max_weight and channels of random_words, checked: ValueError
    naming n_words or max_weight when it is not a positive int, or n_words
    is more than the number of words."""
    count = _positive(n_words, "n_words")
    weight = _positive(max_weight, "max_weight")
    width = checked_channels(channels)
    total = word_count(weight, width)
    if count > total:
        raise ValueError(f"n_words is {count}, but there are only {total} words of weight 1 to "
                         f"{weight} over {width} channel(s)")
    return count, weight, width


def _generator(random_state: Any) -> np.random.Generator:
    if isinstance(random_state, np.random.Generator):
        return random_state
    if isinstance(random_state, np.random.RandomState):
        return np.random.default_rng(random_state.randint(2**31))
    return np.random.default_rng(random_state)


def _drawn(count: int, channels: int, max_weight: int, rng: np.random.Generator) -> List[ChannelWord]:
    """Draws until `count` distinct words are found, in the order first
    drawn. The draws come in batches, each draw a row of a weight, the
    max_weight - 1 gaps' coins (its first weight - 1 used) and max_weight
    units' channels (its first weight used): the numbers of one draw are
    independent and uniform, as one at a time."""
    found: Dict[ChannelWord, None] = {}
    while len(found) < count:
        batch = max(16, 2 * (count - len(found)))
        weights = rng.integers(1, max_weight + 1, size=batch).tolist()
        cuts = (rng.random((batch, max_weight - 1)) < 0.5).tolist()
        units = rng.integers(0, channels, size=(batch, max_weight)).tolist()
        for weight, coins, channel_of in zip(weights, cuts, units):
            found.setdefault(_word(weight, coins, channel_of, channels))
            if len(found) == count:
                break
    return list(found)


def _word(weight: int, cuts: List[bool], units: List[int], channels: int) -> ChannelWord:
    """The word of `weight` units on the channels `units`, a letter ending
    after unit j where cuts[j] holds (and after the last)."""
    letters, counts = [], [0] * channels
    for at in range(weight):
        counts[units[at]] += 1
        if at == weight - 1 or cuts[at]:
            letters.append(tuple(counts))
            counts = [0] * channels
    return tuple(letters)


def word_probability(word: ChannelWord, channels: int, max_weight: int) -> float:
    """The probability of one draw of random_words giving `word`."""
    weight = sum(sum(letter) for letter in word)
    p = 1.0 / max_weight * 0.5 ** (weight - 1)
    for letter in word:
        units = sum(letter)
        p *= math.factorial(units) / math.prod(math.factorial(a) for a in letter) / channels**units
    return p


def _drawn_from_list(count: int, channels: int, max_weight: int,
                     rng: np.random.Generator) -> List[ChannelWord]:
    listed = channel_words(max_weight, channels)
    p = np.array([word_probability(word, channels, max_weight) for word in listed])
    order: List[int] = []
    left = np.ones(len(listed), dtype=bool)
    while len(order) < count:
        weights = np.where(left, p, 0.0)
        draws = rng.choice(len(listed), size=count - len(order), p=weights / weights.sum())
        for index in draws.tolist():
            if left[index]:
                left[index] = False
                order.append(index)
    return [listed[i] for i in order]
