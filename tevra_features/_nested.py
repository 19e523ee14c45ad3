"""sktime's nested DataFrame (one row per series, one column per channel,
each cell a pandas Series of that channel's points) read as series."""

from __future__ import annotations

from typing import Any, List

import numpy as np
import numpy.typing as npt


def _is_nested(X: Any) -> bool:
    """Whether X is a non-empty DataFrame whose first cell is a Series."""
    if type(X).__name__ != "DataFrame" or not hasattr(X, "iloc") or 0 in X.shape:
        return False
    first = X.iloc[0, 0]
    return type(first).__name__ == "Series" and hasattr(first, "to_numpy")


def unnested(X: Any) -> Any:
    """X itself, unless it is a nested DataFrame: then its series, as a list
    of 1-D arrays for one column and of (channels, points) arrays for
    several; ValueError naming the row when a row's cells are not all
    Series of one length."""
    if not _is_nested(X):
        return X
    series: List[npt.NDArray[Any]] = []
    for row in range(X.shape[0]):
        cells = [X.iloc[row, column] for column in range(X.shape[1])]
        if not all(type(cell).__name__ == "Series" for cell in cells):
            raise ValueError(f"row {row} of the nested DataFrame X holds a cell that is not a "
                             "pandas Series, as every cell of sktime's nested layout is")
        points = [np.asarray(cell.to_numpy()) for cell in cells]
        if len({len(channel) for channel in points}) != 1:
            raise ValueError(f"row {row} of the nested DataFrame X has channels of different "
                             f"lengths {[len(channel) for channel in points]}; the channels of "
                             "a series must have one length")
        series.append(points[0] if len(points) == 1 else np.stack(points))
    return series
