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
