"""The signatures of a batch of series, in this process or across processes."""

from __future__ import annotations

import concurrent.futures
import operator
import os
from typing import Any, Iterable, List, Optional, Sequence, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

import tevra

from ._words import checked_level

# A batch: a 2-D array of one series per row, or an iterable of series.
Batch = Union[npt.ArrayLike, Iterable[Any]]
Features = npt.NDArray[np.float64]
# The series of a batch, in order; a slice of it is a chunk for a worker.
Rows = Union[Sequence[Any], npt.NDArray[Any]]

# Chunks per worker process: enough to even out rows of unequal cost, few
# enough that pickling and scheduling stay cheap next to the sums.
_CHUNKS_PER_WORKER = 4


def signatures(X: Batch, level: SupportsIndex, *, n_jobs: Optional[int] = None) -> Features:
    """The ISS of each series of a batch, one row per series.

    Parameters
    ----------
    X : 2-D array-like or iterable of 1-D series
        A 2-D array (numpy array, pandas DataFrame, ...) of one series per
        row, or any iterable of series of any lengths, each a sequence or a
        1-D array that ``tevra.compute`` takes (list, tuple, numpy array,
        pandas Series, ...). A 1-D object array of series counts as such an
        iterable; a 1-D array of numbers is refused (pass ``[x]`` for one
        series).
    level : int
        The largest weight of a word. Every series needs at least ``level``
        points.
    n_jobs : int or None, default None
        Worker processes: None or 1 computes in the calling process, -1 uses
        every available core, -2 all but one, and so on. The rows go to the
        workers in chunks, under the default start method of
        ``multiprocessing``; the result has the same bits as the serial run.

    Returns
    -------
    numpy.ndarray of float64, shape (number of series, 2**level - 1)
        Row ``i`` holds ``tevra.compute(X[i], level)``, bit for bit, its
        columns in the order of :func:`word_labels`. It takes
        ``8 * (2**level - 1)`` bytes per series.

    Raises
    ------
    Exception
        Whatever ``tevra.compute`` raises for a series, with the same type
        and message, also from a worker process. On Python 3.11 and newer it
        carries a note naming the row (``e.__notes__``).
    TypeError
        If ``level`` or ``n_jobs`` is not an integer.
    ValueError
        If ``X`` is a 1-D array of numbers or has more than two dimensions,
        if ``level`` is negative, or if ``n_jobs`` is 0.

    Examples
    --------
    >>> signatures([[0.0, 1.0, 3.0], [0.0, -1.0, 1.0, 4.0]], 2)
    array([[ 3.,  5.,  2.],
           [ 4., 14.,  1.]])
    """
    depth = checked_level(level)
    workers = _worker_count(n_jobs)
    rows = _rows(X)
    if workers == 1 or len(rows) < 2:
        return _signature_rows(rows, depth, 0)
    return _signature_rows_in_pool(rows, depth, workers)


def _rows(X: Batch) -> Rows:
    """The series of a batch, as a sequence that can be sliced into chunks."""
    if isinstance(X, (list, tuple)):
        return X
    if hasattr(X, "__array__"):
        array = np.asarray(X)
        if array.ndim == 2 or (array.ndim == 1 and array.dtype == object):
            return array
        hint = "; for one series x, pass [x]" if array.ndim == 1 else ""
        raise ValueError(
            f"X must be 2-D, one series per row, or an iterable of series; "
            f"got a {array.ndim}-D array{hint}")
    return list(X)  # type: ignore[arg-type]


def _worker_count(n_jobs: Optional[int]) -> int:
    if n_jobs is None:
        return 1
    count = operator.index(n_jobs)
    if count == 0:
        raise ValueError("n_jobs == 0 has no meaning: use None or 1 to compute in this process")
    if count < 0:
        count = max(1, _available_cores() + 1 + count)
    return count


def _available_cores() -> int:
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def _signature_rows(rows: Rows, level: int, first: int) -> Features:
    """The signatures of `rows`, which are rows `first`, `first + 1`, ... of
    the whole batch. Runs in the calling process and in the workers."""
    result: Optional[Features] = None
    for index, row in enumerate(rows):
        try:
            values = tevra.compute(row, level)
        except Exception as error:
            _note_row(error, first + index)
            raise
        if result is None:
            # Allocated after the first call, so that a level the module
            # refuses fails there, as it does for a single series.
            result = np.empty((len(rows), len(values)), dtype=np.float64)
        result[index] = values
    if result is None:
        result = np.empty((0, 2**level - 1), dtype=np.float64)
    return result


def _note_row(error: BaseException, row: int) -> None:
    """Adds the failing row to the exception's notes (Python 3.11 and newer)."""
    add_note = getattr(error, "add_note", None)
    if add_note is not None:
        add_note(f"in row {row} of X (tevra_features.signatures)")


def _chunks(count: int, parts: int) -> List[Tuple[int, int]]:
    """`parts` consecutive (start, stop) ranges over `count` items, in order,
    their sizes differing by one at most."""
    size, extra = divmod(count, parts)
    bounds = [0]
    for part in range(parts):
        bounds.append(bounds[-1] + size + (part < extra))
    return list(zip(bounds[:-1], bounds[1:]))


def _signature_rows_in_pool(rows: Rows, level: int, workers: int) -> Features:
    chunks = _chunks(len(rows), min(len(rows), workers * _CHUNKS_PER_WORKER))
    pool = concurrent.futures.ProcessPoolExecutor(min(workers, len(chunks)))
    try:
        futures = [pool.submit(_signature_rows, rows[start:stop], level, start)
                   for start, stop in chunks]
        # In row order, so that the first failing row is the one a serial
        # run would have failed on.
        parts = [future.result() for future in futures]
    except BaseException:
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown(wait=True)
    return np.concatenate(parts)
