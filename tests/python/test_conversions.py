"""Conversion of x into a series and of level into an unsigned 32-bit level,
with the interpreter's own exceptions passing through untouched."""

import array
import ctypes
import math
from decimal import Decimal
from fractions import Fraction

import pytest

import tevra
from support import TP_NAME_OFFSET, AsFloat

# The interpreter functions that the conversions use, called directly, give
# the exceptions that must come back unchanged.
_as_double = ctypes.pythonapi.PyFloat_AsDouble
_as_double.argtypes = (ctypes.py_object,)
_as_double.restype = ctypes.c_double
_as_unsigned = ctypes.pythonapi.PyLong_AsUnsignedLongLong
_as_unsigned.argtypes = (ctypes.py_object,)
_as_unsigned.restype = ctypes.c_ulonglong


def raised_by(function, *args):
    with pytest.raises(BaseException) as caught:
        function(*args)
    return caught.value


class Boom(Exception):
    pass


class AsIndex:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Series:
    """A sequence that can only be iterated: indexing or asking its length
    fails the test. Iteration yields `values`, then raises `error` if given."""

    def __init__(self, values, error=None):
        self.values, self.error = values, error

    def __getitem__(self, index):
        raise AssertionError("indexed")

    def __len__(self):
        raise AssertionError("length asked")

    def __iter__(self):
        yield from self.values
        if self.error is not None:
            raise self.error


@pytest.mark.parametrize(
    "x, series",
    [
        ((0, 1, 3), [0.0, 1.0, 3.0]),
        (bytes([0, 1, 3]), [0.0, 1.0, 3.0]),
        (bytearray([0, 1, 3]), [0.0, 1.0, 3.0]),
        (range(0, 6, 2), [0.0, 2.0, 4.0]),
        (array.array("d", [0.5, -2.0]), [0.5, -2.0]),
        ([1, True, 2.5], [1.0, 1.0, 2.5]),
        ([Fraction(1, 2), Decimal("2.5"), AsIndex(4)], [0.5, 2.5, 4.0]),
        # -1.0 is an ordinary value when no exception is pending.
        ([-1.0, -1, AsFloat(-1.0)], [-1.0, -1.0, -1.0]),
        (Series([0, 2.5, AsFloat(7.0)]), [0.0, 2.5, 7.0]),
    ],
)
def test_series_conversion(x, series):
    assert tevra.compute(x, len(series)) == tevra.compute(series, len(series))


@pytest.mark.parametrize("x", [5, 2.0, None, {1: 2}, {1, 2}, iter([1.0, 2.0]), (v for v in [1.0])])
def test_x_must_pass_the_sequence_test(x):
    with pytest.raises(TypeError) as caught:
        tevra.compute(x, 1)
    assert caught.value.args == (
        "Expected type that converts to PySequence but received " + type(x).__name__,)


def test_type_name_is_read_as_utf8_with_replacement():
    class Odd:
        pass

    # Points the type's tp_name (just after the object head) at raw bytes that
    # are not UTF-8; each invalid part must become one U+FFFD.
    raw = b"a\xffb\xe2\x82c\xed\xa0\x80d\xc0\xafe\xf0\x9f\x98\x80"
    name = ctypes.create_string_buffer(raw)
    slot = ctypes.c_void_p.from_address(id(Odd) + TP_NAME_OFFSET)
    original = slot.value
    slot.value = ctypes.addressof(name)
    try:
        error = raised_by(tevra.compute, Odd(), 1)
    finally:
        slot.value = original
    assert type(error) is TypeError
    assert error.args == (
        "Expected type that converts to PySequence but received " + raw.decode("utf-8", "replace"),)


@pytest.mark.parametrize("item", [None, "1", b"1", 10**400, [1.0]])
def test_item_errors_are_the_interpreters(item):
    expected = raised_by(_as_double, item)
    error = raised_by(tevra.compute, [0.0, item, 1.0], 1)
    assert type(error) is type(expected) and error.args == expected.args


def test_text_is_never_parsed():
    assert type(raised_by(tevra.compute, "12", 1)) is TypeError


def failing_arguments(error):
    """Arguments for each place where Python code run by a call raises `error`."""

    def fail(*_):
        raise error

    class BadIter:
        __getitem__ = lambda self, index: 0.0
        __iter__ = fail

    class BadFloat:
        __float__ = fail

    class BadLevel:
        __int__ = fail

    return {
        "iter": (BadIter(), 1),
        "first-next": (Series([], error), 1),
        "later-next": (Series([0.0, 1.0, 2.0], error), 1),
        "float": ([0.0, BadFloat()], 1),
        "level": ([0.0, 1.0], BadLevel()),
    }


@pytest.mark.parametrize("place", ["iter", "first-next", "later-next", "float", "level"])
def test_python_exceptions_pass_through_unchanged(place):
    error = Boom("from Python")
    caught = raised_by(tevra.compute, *failing_arguments(error)[place])
    assert caught is error
    assert caught.__context__ is None and caught.__cause__ is None
    innermost = caught.__traceback__
    while innermost.tb_next is not None:
        innermost = innermost.tb_next
    assert innermost.tb_frame.f_code.co_name in ("fail", "__iter__")


SERIES = [0, 1, 3, 6]


class ShadowInt(int):
    """An int whose conversions lie: its value must be read directly."""

    def __int__(self):
        return 3

    def __index__(self):
        return 3


@pytest.mark.parametrize(
    "level, same_as",
    [
        (True, 1),
        (False, 0),
        (ShadowInt(2), 2),
        (2.9, 2),
        (-0.5, 0),
        ("3", 3),
        (b" 2 ", 2),
        (Fraction(7, 2), 3),
        (Decimal("2.7"), 2),
        (AsIndex(4), 4),
    ],
)
def test_level_conversion(level, same_as):
    assert tevra.compute(SERIES, level) == tevra.compute(SERIES, same_as)


@pytest.mark.parametrize(
    "level", [-1, -(2**70), 2**64, 2**100, -1.5, "-3", "abc", None, [2], math.inf, math.nan])
def test_level_errors_are_the_interpreters(level):
    expected = raised_by(lambda: _as_unsigned(level if isinstance(level, int) else int(level)))
    error = raised_by(tevra.compute, SERIES, level)
    assert type(error) is type(expected) and error.args == expected.args
    assert error.__context__ is None


@pytest.mark.parametrize("level", [2**32, 2**64 - 1, 4294967296.0, "18446744073709551615"])
def test_level_of_2_to_the_32_or_more_is_a_bare_overflow(level):
    error = raised_by(tevra.compute, SERIES, level)
    assert type(error) is OverflowError
    assert error.args == () and str(error) == ""
