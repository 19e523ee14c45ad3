"""Calls of tevra_features as users write them, checked by mypy --strict
against the installed package (its inline annotations and py.typed), and by
running this file."""

from typing import Callable, List, Tuple

import numpy as np
import numpy.typing as npt
import pandas as pd  # type: ignore[import-untyped]
from typing_extensions import assert_type

import tevra_features
from tevra_features import (ISSFeatures, SignatureStream, signatures, signatures_from_long, word_labels,
                            words)


def accepted() -> None:
    assert_type(words(2), List[Tuple[int, ...]])
    assert_type(word_labels(2, sep="_"), List[str])
    rows = [[0.0, 1.0, 3.0], [0.0, -1.0, 1.0, 4.0]]
    assert_type(signatures(rows, 2), npt.NDArray[np.float64])
    assert signatures(np.array(rows[0])[np.newaxis], 2, n_jobs=1).tolist() == [[3.0, 5.0, 2.0]]
    assert signatures((np.asarray(row) for row in rows), np.int64(2)).shape == (2, 3)
    features = ISSFeatures(level=2, prefix="iss_", n_jobs=None)
    assert_type(features.fit(rows), ISSFeatures)
    assert_type(features.transform(rows), npt.NDArray[np.float64])
    assert list(features.get_feature_names_out()) == ["iss_1", "iss_2", "iss_1,1"]
    long = pd.DataFrame({"id": [0, 0, 0], "time": [0, 1, 2], "value": [0.0, 1.0, 3.0]})
    assert signatures_from_long(long, 2, time_column=None).shape == (1, 3)
    assert tevra_features.ISSFeatures is ISSFeatures
    out = np.empty((2, 3))
    assert_type(signatures(np.zeros((2, 4)), 2, n_jobs=-1, out=out), npt.NDArray[np.float64])
    steps = signatures(np.zeros((2, 4)), 2, cumulative=True)
    assert isinstance(steps, np.ndarray) and steps.shape == (2, 4, 3)
    assert_type(words(2, channels=3), List[Tuple[Tuple[int, ...], ...]])
    several = signatures(np.zeros((2, 3, 5)), words=["[12][3]", ((1, 0, 0),)], semiring="maxplus")
    assert several.shape == (2, 2)
    rising = signatures(np.zeros((2, 3, 5)), 2, semiring="bayesian", order="nonstrict",
                        normalisation="sqrt", letter_function=["abs", None, "sign"],
                        gap_decay=(0.5, 1.0), gap_scale=10.0)
    assert signatures(np.zeros((2, 3, 5)), 2, gap_cosine=[1.0, 2.0]).shape == rising.shape
    assert_type(rising, npt.NDArray[np.float64])
    assert SignatureStream(2, semiring="bayesian", order="nonstrict",
                           normalisation="linear").signature().shape == (3,)
    pooled = signatures(np.zeros((2, 4)), 2, pool=("end", "ppv"), thresholds=np.zeros(3))
    assert_type(pooled, npt.NDArray[np.float64])
    assert pooled.shape == (2, 6) and len(word_labels(2, pool=("end", "ppv"))) == 6
    stream = SignatureStream(2)
    stream.push(0.0)
    stream.push(np.array([1.0, 3.0]))
    assert_type(stream.signature(), npt.NDArray[np.float64])
    assert len(stream) == 3 and stream.level == 2
    assert_type(signatures(np.zeros((2, 4)), 2, decay=0.5), npt.NDArray[np.float64])
    drawn = signatures(np.zeros((2, 3, 5)), words="random", n_words=4, max_weight=2, random_state=0)
    assert_type(drawn, npt.NDArray[np.float64])
    assert drawn.shape == (2, 4)
    forgetting = SignatureStream(2, decay=0.1)
    forgetting.push([0.0, 1.0])
    assert forgetting.signature().shape == (3,)


def refused() -> None:
    calls: List[Callable[[], object]] = [
        lambda: words("2"),  # type: ignore[call-overload]
        lambda: word_labels(2, sep=1),  # type: ignore[arg-type]
        lambda: signatures([[0.0, 1.0]], 1.0),  # type: ignore[call-overload]
        lambda: signatures([[0.0, 1.0]], 1, n_jobs="2"),  # type: ignore[call-overload]
    ]
    for call in calls:
        try:
            call()
        except TypeError:
            continue
        raise AssertionError("accepted a call that the annotations refuse")


if __name__ == "__main__":
    accepted()
    refused()
    print("features usage: every call behaves as typed")
