"""The word of every entry of ``tevra.compute(x, level)``, and its label."""

from __future__ import annotations

import operator
from typing import List, SupportsIndex, Tuple

Word = Tuple[int, ...]


def checked_level(level: SupportsIndex) -> int:
    """``level`` as a non-negative int; TypeError if it is no integer,
    ValueError if it is negative."""
    value = operator.index(level)
    if value < 0:
        raise ValueError(f"level must be a non-negative integer, got {value}")
    return value


def words(level: SupportsIndex) -> List[Word]:
    """The word of each entry of ``tevra.compute(x, level)``, in order.

    Parameters
    ----------
    level : int
        The largest weight of a word, as passed to ``tevra.compute``.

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
        If ``level`` is negative.

    Examples
    --------
    >>> words(3)
    [(1,), (2,), (1, 1), (3,), (2, 1), (1, 2), (1, 1, 1)]
    """
    count = 2 ** checked_level(level)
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


def word_labels(level: SupportsIndex, sep: str = ",") -> List[str]:
    """The words of :func:`words` as strings, usable as column names.

    Parameters
    ----------
    level : int
        The largest weight of a word, as passed to ``tevra.compute``.
    sep : str, default ","
        The text between two exponents.

    Returns
    -------
    list of str
        ``2**level - 1`` labels, in the order of the entries of
        ``tevra.compute(x, level)``: the exponents of each word joined by
        ``sep``, so ``(1, 2)`` is ``"1,2"``.

    Examples
    --------
    >>> word_labels(2)
    ['1', '2', '1,1']
    >>> word_labels(3, sep="_")[-3:]
    ['2_1', '1_2', '1_1_1']
    """
    if not isinstance(sep, str):
        raise TypeError(f"sep must be a str, not {type(sep).__name__}")
    return [sep.join(map(str, word)) for word in words(level)]
