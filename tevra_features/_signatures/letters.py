"""Words over several channels: their order, their labels, and the words a
user chooses, as letter tables for the engine.

A letter is a tuple of one exponent per channel, not all zero (negative
ones in chosen words only); its weight is their sum. A word is a tuple of letters, and its weight is the
sum of theirs. The words of weight 1 to ``level`` come by weight, and within
one weight in lexicographic order of their letters, a letter before another
when its weight is larger, or, at equal weight, when its exponents are
lexicographically larger. With one channel this is the order of
``tevra.compute``: (3,), (2, 1), (1, 2), (1, 1, 1) at weight 3.
"""

from __future__ import annotations

import itertools
import math
import operator
import re
from functools import lru_cache
from typing import Any, Dict, List, Sequence, Tuple

import numpy as np
import numpy.typing as npt

Letter = Tuple[int, ...]
ChannelWord = Tuple[Letter, ...]

# More words than this are not listed: the list alone would take gigabytes.
WORD_LIMIT = 50_000_000
# About what one word takes in a list, as a tuple or a label.
_LABEL_BYTES = 100


def checked_channels(channels: Any) -> int:
    """`channels` as a positive int."""
    if isinstance(channels, bool):
        raise TypeError("channels must be an int, not bool")
    count = operator.index(channels)
    if count < 1:
        raise ValueError(f"channels must be at least 1, got {count}")
    return count


def letters_of_weight(weight: int, channels: int) -> List[Letter]:
    """Every letter of `weight` over `channels`, exponents descending."""
    found = [tuple(len(list(group)) for group in _split(bars, weight, channels))
             for bars in itertools.combinations(range(weight + channels - 1), channels - 1)]
    return sorted(found, reverse=True)


def _split(bars: Tuple[int, ...], weight: int, channels: int) -> List[range]:
    # Stars and bars: the gaps between the bars hold each channel's exponent.
    edges = (-1,) + bars + (weight + channels - 1,)
    return [range(edges[i] + 1, edges[i + 1]) for i in range(channels)]


def word_count(level: int, channels: int) -> int:
    """The number of words of weight 1 to `level` over `channels`, exactly
    while it is below 2**64; above that some number of at least 2**64 (the
    count at least doubles with each weight, so this ends by weight 64)."""
    of_weight = [1]  # the empty word
    for weight in range(1, level + 1):
        of_weight.append(sum(math.comb(k + channels - 1, channels - 1) * of_weight[weight - k]
                             for k in range(1, weight + 1)))
        if sum(of_weight) - 1 >= 2**64:
            break
    return sum(of_weight) - 1


def channel_words(level: int, channels: int) -> List[ChannelWord]:
    """Every word of weight 1 to `level` over `channels`, in order."""
    count = word_count(level, channels)
    if count > WORD_LIMIT:
        shown = f"{count}" if count < 2**64 else "2**64 or more"
        raise ValueError(f"level {level} over {channels} channel(s) has {shown} words, more than "
                         f"the {WORD_LIMIT} that can be listed (about {_LABEL_BYTES} bytes each)")
    return [word for weight in range(1, level + 1) for word in _words_of_weight(weight, channels)]


@lru_cache(maxsize=64)
def _words_of_weight(weight: int, channels: int) -> Tuple[ChannelWord, ...]:
    if weight == 0:
        return ((),)
    found: List[ChannelWord] = []
    for first in range(weight, 0, -1):
        for letter in letters_of_weight(first, channels):
            found.extend((letter,) + rest for rest in _words_of_weight(weight - first, channels))
    return tuple(found)


def label(word: ChannelWord, channels: int) -> str:
    """``[112][3]``: each letter in brackets, each channel's number (from 1)
    repeated by its exponent; with more than 9 channels the numbers are
    separated by commas, ``[1,1,12]``; a negative exponent ``-e`` of channel
    ``c`` is the item ``c^-e``, the items then separated by commas
    (``[1^-2,2]``)."""
    return "".join(_letter_label(letter, channels) for letter in word)


def _letter_label(letter: Letter, channels: int) -> str:
    if any(e < 0 for e in letter):
        return "[" + ",".join(f"{c + 1}^{e}" if e < 0 else ",".join([str(c + 1)] * e)
                              for c, e in enumerate(letter) if e) + "]"
    sep = "," if channels > 9 else ""
    return "[" + sep.join(str(c + 1) for c, e in enumerate(letter) for _ in range(e)) + "]"


_LETTER = re.compile(r"\[([0-9,^\-]*)\]")


def parse_label(text: str, channels: int) -> ChannelWord:
    """The word of a label as :func:`label` writes it; ValueError if none."""
    if not text or _LETTER.sub("", text):
        raise ValueError(f"{text!r} is not a word: write each letter as [...]")
    word = []
    for inside in _LETTER.findall(text):
        numbers = inside.split(",") if "," in inside or "^" in inside or channels > 9 else list(inside)
        exponents = [0] * channels
        for number in numbers:
            channel, power = number.split("^", 1) if "^" in number else (number, "1")
            if not channel.isdigit() or not 1 <= int(channel) <= channels or not re.fullmatch(
                    r"-?[0-9]+", power):
                raise ValueError(f"{text!r} is not a word over {channels} channel(s)")
            exponents[int(channel) - 1] += int(power)
        word.append(tuple(exponents))
    return _checked_word(tuple(word), channels, text)


# The engine holds an exponent in 32 bits.
_MAX_EXPONENT = 2**32 - 1


def _checked_word(word: Any, channels: int, shown: Any) -> ChannelWord:
    try:
        letters = tuple(tuple(operator.index(e) for e in letter) for letter in word)
    except TypeError:
        raise ValueError(f"{shown!r} is not a word: a word is a tuple of letters, "
                         f"each a tuple of {channels} exponents") from None
    if not letters or any(len(letter) != channels or max(map(abs, letter)) > _MAX_EXPONENT
                          or not any(letter) for letter in letters):
        raise ValueError(f"{shown!r} is not a word over {channels} channel(s): each letter needs "
                         f"{channels} exponents, integers of size below 2**32, not all zero")
    return letters


def chosen_words(words: Sequence[Any], channels: int) -> List[ChannelWord]:
    """Words given as tuples of letters or as labels, checked."""
    if isinstance(words, (str, bytes)):
        raise TypeError("words must be a sequence of words, not one string")
    return [parse_label(word, channels) if isinstance(word, str) else _checked_word(word, channels, word)
            for word in words]


def letter_table(words: Sequence[ChannelWord], channels: int
                 ) -> Tuple[npt.NDArray[np.uint32], List[List[int]]]:
    """The distinct letters of `words` as rows of exponents, and each word as
    indices into them, as the engine takes words."""
    table, spelled, _ = signed_letter_table(words, channels)
    return table, spelled


def signed_letter_table(words: Sequence[ChannelWord], channels: int
                        ) -> Tuple[npt.NDArray[np.uint32], List[List[int]], List[int]]:
    """letter_table's exponents (their magnitudes) and words, and for the
    rows of exponents, row-major, 1 where an exponent is negative, else 0:
    an empty list when none is."""
    index: Dict[Letter, int] = {}
    spelled = [[index.setdefault(letter, len(index)) for letter in word] for word in words]
    exponents = np.array(list(index) or np.zeros((0, channels)), dtype=np.int64).reshape(-1, channels)
    negative = exponents < 0
    if not negative.any():
        return exponents.astype(np.uint32), spelled, []
    return np.abs(exponents).astype(np.uint32), spelled, negative.ravel().astype(np.uint8).tolist()
