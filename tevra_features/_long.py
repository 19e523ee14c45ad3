"""Long-form pandas data to one feature row per id."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Hashable, Optional

import numpy as np

from . import _engine
from ._signatures.batch import signatures
from ._optional import require
from ._signatures.words import checked_level, word_labels

if TYPE_CHECKING:
    import pandas  # type: ignore[import-untyped]


def signatures_from_long(data: pandas.DataFrame, level: int, *, id_column: Hashable = "id",
                         time_column: Optional[Hashable] = "time", value_column: Hashable = "value",
                         prefix: str = "", n_jobs: Optional[int] = None) -> pandas.DataFrame:
    """The ISS of each series of a long-form table, one row per id.

    Parameters
    ----------
    data : pandas.DataFrame
        One observation per row: the id of its series, its time and its
        value, in any order of rows.
    level : int
        The largest weight of a word. Every series needs at least ``level``
        observations.
    id_column : column label, default "id"
        The column of ``data`` that holds the id of each observation's
        series: one row of the result per id.
    time_column : column label or None, default "time"
        The column that orders the observations of a series (observations
        with equal times keep their order); with None each series is taken
        in the order of its rows.
    value_column : column label, default "value"
        The column of the observed values.
    prefix : str, default ""
        Put before every column name of the result.
    n_jobs : int or None, default None
        Native threads, as in :func:`signatures`.

    Returns
    -------
    pandas.DataFrame
        One row per id that has observations (an unused category of a
        categorical id gives none), in sorted order of the ids, indexed by
        them (the index is named after ``id_column``), with one float64 column per word
        named by :func:`word_labels` after ``prefix``.

    Raises
    ------
    ImportError
        If pandas is not installed (``pip install ".[sklearn]"`` from a checkout).
    KeyError
        If a column is missing.
    ValueError
        If the id or time column has missing values, if two of the columns
        are the same, or if a series has fewer observations than ``level``
        (naming its id).
    TypeError
        If a series is not numeric (naming its id): ``None`` and ``pd.NA``
        (in a nullable ``Float64`` column too) are no numbers, as in
        :func:`signatures`; a missing value is NaN, and gives NaN sums.

    Examples
    --------
    >>> import pandas as pd
    >>> data = pd.DataFrame({"id": ["b", "a", "a", "b", "a", "b"], "time": [0, 2, 0, 1, 1, 2],
    ...                      "value": [5.0, 3.0, 0.0, 4.0, 1.0, 4.5]})
    >>> signatures_from_long(data, 2)  # doctest: +NORMALIZE_WHITESPACE
          1     2  1,1
    id
    a   3.0  5.00  2.0
    b  -0.5  1.25 -0.5
    """
    pd: Any = require("pandas", "tevra_features.signatures_from_long")
    for name, label in (("id_column", id_column), ("value_column", value_column),
                        ("time_column", time_column)):
        if not isinstance(label, Hashable):
            raise TypeError(f"{name} must be one column label, not a {type(label).__name__}: "
                            f"the series of one id are the values of one column")
    columns = [id_column, value_column] + ([] if time_column is None else [time_column])
    if len(set(columns)) < len(columns):
        raise ValueError(f"id_column, value_column and time_column must be different columns, "
                         f"got {columns!r}")
    frame = data[columns]
    for column, what in ((id_column, "ids"), (time_column, "times")):
        if column is not None and frame[column].isna().any():
            raise ValueError(f"column {column!r} has missing {what}")
    if time_column is not None:
        frame = frame.sort_values(time_column, kind="stable")
    depth = checked_level(level)
    ids, series = [], []
    # observed=True: a category of the ids that no row has is no series.
    for key, group in frame.groupby(id_column, sort=True, observed=True)[value_column]:
        ids.append(key)
        series.append(_one_series(key, group, depth))
    # A NaN is a missing value, at the end of a series too: it gives NaN sums.
    features = signatures(series, depth, n_jobs=n_jobs, nan_padding="propagate")
    return pd.DataFrame(features, index=pd.Index(ids, name=id_column),
                        columns=[prefix + label for label in word_labels(depth)])


def _one_series(key: Any, values: Any, level: int) -> Any:
    """The values of the series of id `key` (a pandas Series) as float64,
    checked for `level`, with errors that name the id. As in
    :func:`signatures`, NaN is a missing value, and ``None`` and ``pd.NA``
    (of a nullable column too) are no numbers."""
    if len(values) < max(level, 1):
        raise ValueError(f"the series of id {key!r} has {len(values)} observation(s), but level "
                         f"{level} needs at least {max(level, 1)}")
    dtype = values.dtype
    if isinstance(dtype, np.dtype) and dtype.kind in "fiub":
        return values.to_numpy(dtype=np.float64)
    try:
        if getattr(dtype, "kind", "O") in "fiub" and not values.isna().any():
            return values.to_numpy(dtype=np.float64)  # a nullable column without pd.NA
        return _engine.as_series(values.to_numpy(dtype=object))
    except (TypeError, ValueError) as error:
        raise TypeError(f"the series of id {key!r} is not numeric: {error}") from error
