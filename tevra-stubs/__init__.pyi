"""Types of the tevra extension module: the iterated-sums signature (ISS) of
a one-dimensional series."""

from typing import Any, Iterator, Protocol, Sequence, SupportsFloat, SupportsIndex, SupportsInt, Union

# An item of the series: anything that float() takes without parsing text,
# such as float, int, bool, Fraction, Decimal and numpy's scalars.
_Number = Union[SupportsFloat, SupportsIndex]

class _Array(Protocol):
    """An array that indexes and iterates over its items, such as a
    one-dimensional numpy.ndarray or pandas.Series."""

    def __array__(self) -> Any: ...
    def __getitem__(self, index: int, /) -> Any: ...
    def __iter__(self) -> Iterator[_Number]: ...

# The series: a sequence (list, tuple, range, bytes, array.array, memoryview,
# ...) or an array of numbers. An iterator, a generator, a set or a mapping is
# refused at run time, and so is a str.
_Series = Union[Sequence[_Number], _Array]

# The level: anything that int() takes, as int() takes it (a float is
# truncated, a str or bytes is parsed).
_Level = Union[SupportsInt, SupportsIndex, str, bytes, bytearray]

def compute(x: _Series, level: _Level) -> list[float]:
    """The iterated sums of every word of weight 1 to `level` over the
    increments of `x`: a new list of 2**level - 1 floats, in the order of the
    words' codes."""
