"""Calls leave the reference counts of everything they were given as they
found them, on success and on every kind of failure."""

import sys

import pytest

import tevra
from support import AsFloat


class Series:
    """Yields its points, then raises a new ValueError if `fails`."""

    def __init__(self, points, fails):
        self.points, self.fails = points, fails

    def __getitem__(self, index):
        return self.points[index]

    def __iter__(self):
        yield from self.points
        if self.fails:
            raise ValueError("series broke")


class Level(int):
    pass


class BadLevel:
    def __int__(self):
        raise ValueError("no level")


POINTS = [AsFloat(0.0), AsFloat(1.0), AsFloat(3.0)]

CASES = {
    # name: (positional arguments, keyword arguments, expected exception)
    "success": ((POINTS, Level(2)), {}, None),
    "success-keywords": ((), {"x": POINTS, "level": 2.0}, None),
    "too-many": ((POINTS, Level(2), POINTS), {}, TypeError),
    "named-and-positional": ((POINTS,), {"x": POINTS}, TypeError),
    "missing-level": ((POINTS,), {}, TypeError),
    "not-a-sequence": ((AsFloat(1.0), Level(2)), {}, TypeError),
    "bad-item": (([AsFloat(1.0), object()],), {"level": Level(1)}, TypeError),
    "series-raises": ((Series(POINTS, fails=True), Level(1)), {}, ValueError),
    "level-raises": ((POINTS, BadLevel()), {}, ValueError),
    "level-negative": ((POINTS, -(2**70)), {}, OverflowError),
    "level-too-large": ((POINTS, 2**40), {}, OverflowError),
    "internal-failure": ((Series(POINTS, fails=False), Level(5)), {}, SystemError),
}


def counts(objects):
    return [sys.getrefcount(o) for o in objects]


@pytest.mark.parametrize("case", CASES)
def test_calls_keep_reference_counts(case):
    args, kwargs, expected = CASES[case]
    watched = [args, kwargs, *args, *kwargs.values(), *POINTS, TypeError, ValueError,
               OverflowError, SystemError]
    for arg in (*args, *kwargs.values()):
        if isinstance(arg, list):
            watched.extend(arg)
    before = counts(watched)
    for _ in range(50):
        try:
            tevra.compute(*args, **kwargs)
        except Exception as error:
            assert type(error) is expected
        else:
            assert expected is None
    assert counts(watched) == before
