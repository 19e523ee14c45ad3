"""One rule for `level` everywhere in tevra_features, as scikit-learn
validates an integer parameter: an integer (numpy's too), not a bool, not
negative."""

import numpy as np
import pandas as pd
import pytest

from tevra_features import ISSFeatures, SignatureStream, signatures, signatures_from_long, word_labels, words

X = np.array([[0.0, 1.0, 3.0], [1.0, 0.0, 2.0]])
LONG = pd.DataFrame({"id": [0, 0, 0], "time": [0, 1, 2], "value": [0.0, 1.0, 3.0]})

ENTRY_POINTS = {
    "signatures": lambda level: signatures(X, level),
    "signatures, list": lambda level: signatures(list(X), level),
    "signatures, channels": lambda level: signatures(X[:, np.newaxis], level, semiring="maxplus"),
    "words": words,
    "word_labels": word_labels,
    "SignatureStream": SignatureStream,
    "ISSFeatures": lambda level: ISSFeatures(level).fit(X),
    "signatures_from_long": lambda level: signatures_from_long(LONG, level),
}


@pytest.mark.parametrize("name", ENTRY_POINTS)
@pytest.mark.parametrize("level, error", [(True, TypeError), (2.0, TypeError), ("2", TypeError),
                                          (None, TypeError), (-1, ValueError)])
def test_level_is_a_non_negative_integer_not_bool(name, level, error):
    with pytest.raises(error, match="level"):
        ENTRY_POINTS[name](level)


@pytest.mark.parametrize("name", ENTRY_POINTS)
def test_numpy_integers_are_integers(name):
    ENTRY_POINTS[name](np.int64(2))


@pytest.mark.parametrize("missing", [None, pd.NA], ids=["None", "pd.NA"])
@pytest.mark.parametrize("kind", ["list", "ragged list", "object array", "DataFrame"])
@pytest.mark.parametrize("call", [lambda X: signatures(X, 2), lambda X: ISSFeatures(2).fit_transform(X)],
                         ids=["signatures", "ISSFeatures"])
def test_none_and_pd_na_are_no_numbers_anywhere(missing, kind, call):
    # Missing values are NaN; None and pd.NA are refused as tevra.compute
    # refuses them, naming the row.
    rows = [[0.0, 1.0, 3.0, 2.0], [1.0, 2.0, missing, 4.0]]
    X = {"list": rows, "ragged list": [rows[0][:3], rows[1]],
         "object array": np.array(rows, dtype=object),
         "DataFrame": pd.DataFrame(rows, dtype="Float64" if missing is pd.NA else object)}[kind]
    with pytest.raises(TypeError, match="row 1 of X: must be real number"):
        call(X)
