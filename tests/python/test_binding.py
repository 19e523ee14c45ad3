"""Binding of compute(x, level): positional and keyword arguments, and the
order in which the checks run."""

import pytest

import tevra

SIGNATURE = [3.0, 5.0, 2.0]  # of [0, 1, 3] at level 2


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (([0, 1, 3], 2), {}),
        (([0, 1, 3],), {"level": 2}),
        ((), {"x": [0, 1, 3], "level": 2}),
        ((), {"level": 2, "x": [0, 1, 3]}),
    ],
)
def test_binds_by_position_and_keyword(args, kwargs):
    assert tevra.compute(*args, **kwargs) == SIGNATURE


MISSING_X = "Required argument ('x') (pos 1) not found"
MISSING_LEVEL = "Required argument ('level') (pos 2) not found"
NOT_A_SEQUENCE = "Expected type that converts to PySequence but received int"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((), {}, MISSING_X),
        ((), {"level": 2}, MISSING_X),
        (([1, 2],), {}, MISSING_LEVEL),
        # An unknown keyword is never named while at most two arguments are given.
        (([1, 2],), {"lvl": 2}, MISSING_LEVEL),
        ((), {"X": [1, 2], "level": 2}, MISSING_X),
        (([1, 2], 2, 3), {}, "compute_py() takes at most 2 arguments (3 given)"),
        (([1, 2], 2), {"extra": 1}, "compute_py() takes at most 2 arguments (3 given)"),
        (([1, 2], 2), {"level": 2}, "compute_py() takes at most 2 arguments (3 given)"),
        ((1, 2, 3, 4, 5, 6, 7, 8, 9, 10), {}, "compute_py() takes at most 2 arguments (10 given)"),
        (([1, 2],), {"x": [3]}, "Argument given by name ('x') and position (1)"),
        # Binding runs before any conversion, and x is converted before level.
        ((5, -1, 0), {}, "compute_py() takes at most 2 arguments (3 given)"),
        ((5,), {"x": 5}, "Argument given by name ('x') and position (1)"),
        ((5,), {}, MISSING_LEVEL),
        ((5, -1), {}, NOT_A_SEQUENCE),
        ((), {"level": None, "x": 5}, NOT_A_SEQUENCE),
    ],
)
def test_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        tevra.compute(*args, **kwargs)
    assert type(caught.value) is TypeError
    assert caught.value.args == (message,)
    assert caught.value.__context__ is None and caught.value.__cause__ is None
