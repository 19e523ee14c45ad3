"""The arrays that results are written to."""

from __future__ import annotations

from typing import Any, Tuple

import numpy as np
import numpy.typing as npt

# No result of this many bytes or more is attempted: numpy refuses such
# shapes with a ValueError, not a MemoryError.
BYTE_LIMIT = 2**62


def checked_out(out: Any, shape: Tuple[int, ...]) -> npt.NDArray[np.float64]:
    """`out` if it can take a result of `shape`, else a new array; raises
    MemoryError for a result too large to allocate."""
    if out is None:
        size = 8
        for extent in shape:
            size *= extent
        if size >= BYTE_LIMIT:
            raise MemoryError(f"a result of shape {shape} would take {size} bytes")
        return np.empty(shape, dtype=np.float64)
    if not isinstance(out, np.ndarray) or out.dtype != np.float64:
        raise ValueError(f"out must be a numpy array of float64, got {_describe(out)}")
    if out.shape != shape:
        raise ValueError(f"out must have shape {shape}, got {out.shape}")
    if not out.flags.c_contiguous or not out.flags.writeable:
        raise ValueError("out must be C-contiguous and writable")
    if not out.flags.aligned:
        raise ValueError("out must be aligned: its data at an address that a float64 may have "
                         "(a multiple of 8), not a buffer wrapped at an odd offset")
    return out


def _describe(value: Any) -> str:
    dtype = getattr(value, "dtype", None)
    return f"an array of {dtype}" if dtype is not None else type(value).__name__
