"""Trailing NaN as padding: the convention of tslearn and of wide tables
for series of unequal lengths, refused by default (it would turn every sum
of the row into NaN) or trimmed."""

from __future__ import annotations

from typing import Any, List, Union

import numpy as np
import numpy.typing as npt

PADDINGS = ("error", "trim", "propagate")

Rows = Union[npt.NDArray[Any], List[npt.NDArray[Any]]]


def checked_padding(nan_padding: Any) -> str:
    if not isinstance(nan_padding, str) or nan_padding not in PADDINGS:
        raise ValueError(f"nan_padding must be one of {PADDINGS}, got {nan_padding!r}")
    return nan_padding


def _refuse(index: int) -> None:
    raise ValueError(
        f"row {index} of X ends in NaN: for series padded to one length with trailing NaN, pass "
        f"nan_padding='trim' (trailing NaN then ends the series); NaN inside a series stays NaN")


def _padding_lengths(missing: npt.NDArray[np.bool_]) -> npt.NDArray[np.intp]:
    """The points before each row's trailing run of True (rows by points)."""
    points = missing.shape[1]
    present = ~missing
    last = points - np.argmax(present[:, ::-1], axis=1)
    return np.where(present.any(axis=1), last, 0)


def unpadded(rows: Rows, nan_padding: str, channels: bool = False) -> Rows:
    """The series of `rows` without their trailing NaN points ("trim"), or
    `rows` itself after checking that none ends in NaN ("error"), or as
    they are ("propagate": a trailing NaN gives NaN sums). Rows are
    a 2-D array or a list of 1-D series, or with `channels` a 3-D array or a
    list of (channels, points) series, whose padding points are those where
    every channel is NaN."""
    if nan_padding == "propagate":
        return rows
    if isinstance(rows, np.ndarray):
        if rows.dtype.kind != "f" or rows.shape[-1] == 0 or rows.shape[0] == 0:
            return rows
        # Only the last point of every row is read, and the rows that end in
        # NaN in full: a broadcast array may stand for far more data.
        last = np.isnan(rows[..., -1])
        ends = np.flatnonzero(last.all(axis=1) if channels else last)
        if not ends.size:
            return rows
        if nan_padding == "error":
            _refuse(int(ends[0]))
        trimmed = list(rows)
        for index in ends.tolist():
            trimmed[index] = _trimmed(rows[index], channels)
        return trimmed
    found = []
    for index, row in enumerate(rows):
        padded = row.shape[-1] > 0 and row.dtype.kind == "f" and bool(np.isnan(row[..., -1]).all())
        if padded and nan_padding == "error":
            _refuse(index)
        found.append(_trimmed(row, channels) if padded else row)
    return found


def _trimmed(row: npt.NDArray[Any], channels: bool) -> npt.NDArray[Any]:
    """`row` without its trailing points of NaN (in every channel)."""
    missing = np.isnan(row).all(axis=0) if channels else np.isnan(row)
    return row[..., :int(_padding_lengths(missing[np.newaxis])[0])]
