"""Calls of tevra.compute as users write them, checked twice: by mypy --strict
against the installed stubs, and by running this file against the module.

Every call that the module accepts must type-check, with a list of floats as
its result. Every call marked `type: ignore[arg-type]` must fail both ways:
mypy must reject it (under --strict an ignore that silences nothing is an
error) and the module must raise TypeError.
"""

import array
from decimal import Decimal
from fractions import Fraction
from typing import Callable, List

import numpy as np
from typing_extensions import assert_type

import tevra

EXPECTED = [3.0, 5.0, 2.0]


class Index:
    """An integer-like item with no __float__: float() takes its __index__."""

    def __init__(self, value: int) -> None:
        self.value = value

    def __index__(self) -> int:
        return self.value


def accepted() -> None:
    assert_type(tevra.compute([0.0, 1.0, 3.0], 2), List[float])
    assert tevra.compute([0.0, 1.0, 3.0], 2) == EXPECTED
    assert tevra.compute((0, 1, 3), 2) == EXPECTED
    assert tevra.compute([False, True, 3], 2) == EXPECTED
    assert tevra.compute([Index(0), Index(1), Index(3)], 2) == EXPECTED
    assert tevra.compute([Fraction(0), Decimal(1), np.float32(3)], 2) == EXPECTED
    assert tevra.compute(range(0, 4, 1), 1) == [3.0]
    assert tevra.compute(bytes([0, 1, 3]), 2) == EXPECTED
    assert tevra.compute(memoryview(bytes([0, 1, 3])), 2) == EXPECTED
    assert tevra.compute(array.array("d", [0.0, 1.0, 3.0]), 2) == EXPECTED
    assert tevra.compute(np.array([0.0, 1.0, 3.0]), 2) == EXPECTED
    assert tevra.compute(np.array([0, 1, 3], dtype=np.int8), 2) == EXPECTED
    assert tevra.compute(np.arange(3.0)[::-1], 1) == [-2.0]
    # The level, as int() takes it.
    for level in (2, True, 2.9, np.int64(2), "2", b"2", bytearray(b"2")):
        assert tevra.compute(x=[0.0, 1.0, 3.0], level=level)[:1] == [3.0]
    # The function as a value, for map() and the like.
    signature: Callable[[List[float], int], List[float]] = tevra.compute
    assert signature([0.0, 1.0, 3.0], 2) == EXPECTED


def refused() -> None:
    calls: List[Callable[[], object]] = [
        lambda: tevra.compute("013", 2),  # type: ignore[arg-type]
        lambda: tevra.compute(5, 2),  # type: ignore[arg-type]
        lambda: tevra.compute({0: 1.0, 1: 3.0}, 2),  # type: ignore[arg-type]
        lambda: tevra.compute({0.0, 1.0}, 1),  # type: ignore[arg-type]
        lambda: tevra.compute(iter([0.0, 1.0]), 1),  # type: ignore[arg-type]
        lambda: tevra.compute((v for v in [0.0, 1.0]), 1),  # type: ignore[arg-type]
        lambda: tevra.compute([0.0, None], 1),  # type: ignore[list-item]
        lambda: tevra.compute([0.0, "1"], 1),  # type: ignore[list-item]
        lambda: tevra.compute([0.0, 1.0], None),  # type: ignore[arg-type]
        lambda: tevra.compute([0.0, 1.0], [1]),  # type: ignore[arg-type]
    ]
    for call in calls:
        try:
            call()
        except TypeError:
            continue
        raise AssertionError("accepted a call that the stubs refuse")


if __name__ == "__main__":
    accepted()
    refused()
    print("usage: every call behaves as typed")
