"""The word of every entry of ``tevra.compute(x, level)``, and its label."""

from __future__ import annotations

import operator
from typing import Any, List, Optional, Sequence, SupportsIndex, Tuple, Union, overload

import numpy as np

from .letters import WORD_LIMIT, ChannelWord, channel_words, checked_channels, label
from .pool import checked_pools, pooled_labels

Word = Tuple[int, ...]


def listable_level(level: SupportsIndex) -> int:
    """``level`` checked as checked_level does, and refused (ValueError) when
    its 2**level - 1 words are too many to list."""
    value = checked_level(level)
    if value > 25:  # 2**26 - 1 > WORD_LIMIT
        raise ValueError(f"level {value} has 2**{value} - 1 words, more than the {WORD_LIMIT} that "
                         f"can be listed (about 100 bytes each)")
    return value


def checked_level(level: SupportsIndex) -> int:
    """``level`` as a non-negative int, as scikit-learn validates an integer
    parameter: TypeError if it is no integer or a bool, ValueError if it is
    negative."""
    if isinstance(level, bool) or not hasattr(type(level), "__index__"):
        raise TypeError(f"level must be an int, not {type(level).__name__}")
    value = operator.index(level)
    if value < 0:
        raise ValueError(f"level must be a non-negative integer, got {value}")
    return value


@overload
def words(level: SupportsIndex) -> List[Word]: ...


@overload
def words(level: SupportsIndex, channels: int) -> List[ChannelWord]: ...


def words(level: SupportsIndex, channels: Optional[int] = None) -> Union[List[Word], List[ChannelWord]]:
    """The word of each entry of ``tevra.compute(x, level)``, in order, or
    every word of weight 1 to ``level`` over ``channels`` channels.

    Parameters
    ----------
    level : int
        The largest weight of a word, as passed to ``tevra.compute``.
    channels : int, optional
        With it, each word is a tuple of letters, each letter a tuple of one
        exponent per channel, not all zero (the letter's weight is their
        sum): the columns of ``signatures(X, level)`` for ``X`` of that many
        channels. They come by weight, and within one weight in
        lexicographic order of their letters, a letter first when its weight
        is larger or, at equal weight, its exponents are lexicographically
        larger; with one channel this is the order without ``channels``.

    Returns
    -------
    list of tuple of int
        ``2**level - 1`` words, each a tuple of positive exponents. Entry
        ``i`` is the word whose code is ``i + 1``: reading the code's bits
        from the highest down, each letter of exponent ``e`` is a 1 bit
        followed by ``e - 1`` zero bits. So the words of weight ``w`` are
        entries ``2**(w-1) - 1`` to ``2**w - 2``, and the words of
        ``level - 1`` come first.

    Raises
    ------
    TypeError
        If ``level`` is not an integer.
    ValueError
        If ``level`` is negative, or has more words than can be listed
        (above level 25, or 50 million words over several channels).

    Examples
    --------
    >>> words(3)
    [(1,), (2,), (1, 1), (3,), (2, 1), (1, 2), (1, 1, 1)]
    >>> words(2, channels=2)
    [((1, 0),), ((0, 1),), ((2, 0),), ((1, 1),), ((0, 2),), ((1, 0), (1, 0)), ((1, 0), (0, 1)), ((0, 1), (1, 0)), ((0, 1), (0, 1))]
    """
    if channels is not None:
        return channel_words(checked_level(level), checked_channels(channels))
    count = 2 ** listable_level(level)
    # Code 2h + 1 appends a letter (1) to the word of code h, and code 2h
    # raises the last exponent of the word of h by one; code 1 is (1,).
    table: List[Word] = [()]
    for code in range(1, count):
        parent = table[code >> 1]
        if code & 1:
            table.append(parent + (1,))
        else:
            table.append(parent[:-1] + (parent[-1] + 1,))
    return table[1:]


def word_labels(level: SupportsIndex, sep: str = ",", channels: Optional[int] = None,
                pool: Optional[Sequence[str]] = None, thresholds: Optional[int] = None) -> List[str]:
    """The words of :func:`words` as strings, usable as column names.

    Parameters
    ----------
    level : int
        The largest weight of a word, as passed to ``tevra.compute``.
    sep : str, default ","
        The text between two exponents (without ``channels``).
    channels : int, optional
        With it, the words over that many channels in the literature's
        form: each letter in brackets, each channel's number (from 1)
        repeated by its exponent, so the word ``((2, 1, 0), (0, 0, 1))`` is
        ``"[112][3]"``; with more than 9 channels the numbers are separated
        by commas (``"[1,1,12]"``). ``signatures(X, words=...)`` takes these
        labels too.
    pool : sequence of str, optional
        The labels of ``signatures(X, level, pool=pool)``'s columns: for
        each pool in turn, every label followed by ``":"`` and the pool's
        name (``"1,2:max"``).
    thresholds : int, optional
        With ``pool``, the labels of ``signatures(X, level, pool=pool,
        thresholds=b)`` for ``b`` of shape (number of words, Q) and this Q:
        each label of ``"ppv"`` and ``"lspv"`` comes Q times in a row, with
        ``"@q"`` after it for threshold ``q = 0 .. Q-1`` (``"1,2:ppv@0"``);
        without it, one threshold per word and no suffix.

    Returns
    -------
    list of str
        ``2**level - 1`` labels, in the order of the entries of
        ``tevra.compute(x, level)``: the exponents of each word joined by
        ``sep``, so ``(1, 2)`` is ``"1,2"``; ``len(pool)`` times as many
        with ``pool``.

    Examples
    --------
    >>> word_labels(2)
    ['1', '2', '1,1']
    >>> word_labels(3, sep="_")[-3:]
    ['2_1', '1_2', '1_1_1']
    >>> word_labels(2, channels=2)
    ['[1]', '[2]', '[11]', '[12]', '[22]', '[1][1]', '[1][2]', '[2][1]', '[2][2]']
    >>> word_labels(2, pool=("end", "max"))
    ['1:end', '2:end', '1,1:end', '1:max', '2:max', '1,1:max']
    >>> word_labels(1, pool=("mean", "ppv"), thresholds=3)
    ['1:mean', '1:ppv@0', '1:ppv@1', '1:ppv@2']
    """
    if not isinstance(sep, str):
        raise TypeError(f"sep must be a str, not {type(sep).__name__}")
    pools = None if pool is None else checked_pools(pool)
    if channels is not None:
        count = checked_channels(channels)
        labels = [label(word, count) for word in channel_words(checked_level(level), count)]
    else:
        labels = [sep.join(map(str, word)) for word in words(listable_level(level))]
    if thresholds is not None and (isinstance(thresholds, bool) or not isinstance(
            thresholds, (int, np.integer)) or thresholds < 1):
        raise ValueError(f"thresholds must be a positive int (Q per word), got {thresholds!r}")
    return pooled_labels(labels, pools, None if thresholds is None else int(thresholds))
