"""The signature of a series whose points arrive over time."""

from __future__ import annotations

from typing import Any, Tuple

import numpy as np
import numpy.typing as npt

from . import _engine
from ._results import checked_out
from ._words import checked_level


class SignatureStream:
    """The ISS of a series that grows by pushes of points.

    However a series is split into pushes, :meth:`signature` equals
    ``tevra.compute`` of the whole series so far, bit for bit, once it has
    ``level`` points; before that, the words of more letters than there are
    increments are 0. A push costs O(2**level) per point. Streams pickle and
    copy, and a restored stream goes on with the same bits.

    Parameters
    ----------
    level : int
        The largest weight of a word.

    Examples
    --------
    >>> stream = SignatureStream(2)
    >>> stream.push([0.0, 1.0])
    >>> stream.push(3.0)
    >>> stream.signature()
    array([3., 5., 2.])
    >>> len(stream)
    3
    """

    __slots__ = ("_native",)

    def __init__(self, level: int) -> None:
        depth = checked_level(level)
        if depth > 61:
            raise MemoryError(f"a stream of level {depth} would take {2**depth * 8} bytes")
        self._native = _engine.Stream(depth)

    @property
    def level(self) -> int:
        """The largest weight of a word."""
        return self._native.level

    def push(self, points: Any) -> None:
        """Appends one number, or a 1-D array or sequence of numbers, to the
        series (converted as ``tevra.compute`` converts its items)."""
        if type(points) is float or type(points) is int:
            self._native.push_one(points)
            return
        array = points if isinstance(points, (list, tuple)) else np.asarray(points)
        if isinstance(array, np.ndarray) and array.ndim == 0:
            if array.dtype.kind not in "fiub":
                raise TypeError(f"a point must be a real number, not {type(points).__name__}")
            self._native.push_one(float(array))
            return
        if isinstance(array, np.ndarray) and array.ndim != 1:
            raise ValueError(f"points must be one number or a 1-D array, got shape {array.shape}")
        if isinstance(array, np.ndarray) and array.dtype.kind in "fiub":
            values = np.ascontiguousarray(array, dtype=np.float64)
        else:
            values = _engine.as_series(points)
        self._native.push(values)

    def signature(self) -> npt.NDArray[np.float64]:
        """The current values, ``2**level - 1`` of them in the order of
        :func:`word_labels`, as a new array."""
        out = checked_out(None, (2**self.level - 1,))
        self._native.read(out)
        return out

    def __len__(self) -> int:
        return self._native.points

    def __repr__(self) -> str:
        return f"SignatureStream(level={self.level}) with {len(self)} point(s)"

    def __reduce__(self) -> Tuple[Any, ...]:
        values = checked_out(None, (2**self.level - 1,))
        points, last = self._native.snapshot(values)
        return (_restored, (self.level, points, last, values))


def _restored(level: int, points: int, last: float,
              values: npt.NDArray[np.float64]) -> SignatureStream:
    stream = SignatureStream(level)
    stream._native.restore(np.ascontiguousarray(values, dtype=np.float64), points, last)
    return stream


# Found (and pickled) under its public name.
SignatureStream.__module__ = "tevra_features"
