"""Every direct reading of x (exact lists and tuples, buffers) against the
same items sent through the iteration protocol: same bits, same exceptions,
same reference counts."""

import array
import struct
import sys
import warnings

import pytest

import tevra
from support import AsFloat

np = pytest.importorskip("numpy")

SPECIAL = [0.0, -0.0, 1.5, -1.0, float("inf"), float("-inf"), float("nan"), 5e-324, 1e308,
           -2.5e-310]


class Iterated:
    """Passes the sequence test but can only be iterated, over `source`."""

    def __init__(self, source):
        self.source = source

    def __getitem__(self, index):
        raise AssertionError("indexed")

    def __iter__(self):
        return iter(self.source)


def outcome(x, level=3):
    try:
        return "value", [struct.pack("<d", v) for v in tevra.compute(x, level)]
    except Exception as error:  # the exception is part of the outcome
        return "raised", type(error), str(error)


def same_as_iteration(x, level=3):
    assert outcome(x, level) == outcome(Iterated(x), level)


class Raising:
    def __float__(self):
        raise ZeroDivisionError("item")


ITEM_LISTS = {
    "floats": SPECIAL,
    "ints and bools": [0, 1, True, False, -7, 2**53 + 1, -(2**63), 2**64 + 1],
    "objects": [1.0, AsFloat(2.5), AsFloat(-1.0), 4],
    "float subclass": [1.0, type("F", (float,), {})(2.0), 3.0],
    "huge int": [1.0, 10**400, 2.0],
    "str item": [1.0, "2.0", 3.0],
    "None item": [1.0, None],
    "raising item": [1.0, 2.0, Raising(), 4.0],
    "float returns int": [1.0, AsFloat(3), 2.0],
    "empty": [],
}


@pytest.mark.parametrize("items", ITEM_LISTS.values(), ids=ITEM_LISTS.keys())
@pytest.mark.parametrize("kind", [list, tuple])
def test_list_and_tuple_match_iteration(kind, items):
    same_as_iteration(kind(items))


def test_float_that_mutates_the_list_matches_iteration():
    class Mutator:
        def __init__(self, action):
            self.action = action
            self.target = None

        def __float__(self):
            self.action(self.target)
            return 1.0

    actions = {
        "clear": lambda l: l.clear(),
        "append": lambda l: l.append(9.0) if len(l) < 8 else None,
        "shrink": lambda l: l.pop(),
        "replace": lambda l: l.__setitem__(slice(None), [AsFloat(2.0)] * 3),
    }
    for name, action in actions.items():
        results = []
        for kind in (list, type("L", (list,), {})):  # exact list, iterated subclass
            mutator = Mutator(action)
            items = kind([0.0, mutator, 3.0, 5.0])
            mutator.target = items
            results.append(outcome(items, 1))
        assert results[0] == results[1], name


INTEGER_DTYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"]


def dtype_values(dtype):
    if dtype in INTEGER_DTYPES:
        info = np.iinfo(dtype)
        return np.array([info.min, info.max, 0, 1, info.max - 1, 3, info.min + 1], dtype=dtype)
    return np.array(SPECIAL, dtype="float64").astype(dtype)


ARRAY_DTYPES = ["float64", "float32", *INTEGER_DTYPES, ">f8", "<f8", "float16", "bool",
                "complex128", "object", "longdouble"]


@pytest.mark.parametrize("dtype", ARRAY_DTYPES)
def test_ndarray_matches_iteration(dtype):
    with np.errstate(all="ignore"):
        values = dtype_values(dtype if dtype not in ("bool", "object") else "float64")
        base = values.astype(dtype)
    for view in (base, base[::2], base[::-3], base[:0], np.repeat(base, 3)[1::3]):
        same_as_iteration(view)


@pytest.mark.parametrize("shape", [(), (2, 3), (1, 4), (0, 2)])
def test_ndarray_not_one_dimensional_matches_iteration(shape):
    same_as_iteration(np.arange(float(np.prod(shape))).reshape(shape))


def test_ndarray_subclass_iterates_its_own_way():
    class Reversed(np.ndarray):
        def __iter__(self):
            return iter(np.asarray(self)[::-1].tolist())

    forward = np.array([0.0, 1.0, 3.0, 7.0])
    assert tevra.compute(forward.view(Reversed), 2) == tevra.compute([7.0, 3.0, 1.0, 0.0], 2)


def impostors():
    """Objects whose type is named like a type that the buffer shortcut
    reads but is not that type; each iterates over its points backwards."""
    points = [0.0, 1.0, 3.0, 7.0]
    methods = {"__iter__": lambda self: reversed(self.tolist())}
    plain = {
        **methods,
        "tolist": lambda self: points,
        "__getitem__": lambda self, index: points[index],
        "__buffer__": lambda self, flags: memoryview(array.array("d", points)),  # 3.12+
    }
    return {
        "array.array subclass": type("array.array", (array.array,), methods)("d", points),
        "numpy.ndarray subclass": np.array(points).view(type("numpy.ndarray", (np.ndarray,), methods)),
        "class named array.array": type("array.array", (), plain)(),
        "class named numpy.ndarray": type("numpy.ndarray", (), plain)(),
    }


@pytest.mark.parametrize("name", impostors().keys())
def test_type_named_like_a_buffer_type_iterates_its_own_way(name):
    x = impostors()[name]
    assert type(x).__name__ in ("array.array", "numpy.ndarray")
    assert tevra.compute(x, 2) == tevra.compute([7.0, 3.0, 1.0, 0.0], 2)


@pytest.mark.parametrize("typecode", list("bBhHiIlLqQfd") + ["u"])
def test_array_array_matches_iteration(typecode):
    if typecode == "u":
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)  # "u" is deprecated in 3.13
            data = array.array("u", "abc")
    elif typecode in "fd":
        data = array.array(typecode, SPECIAL)
    else:
        size = array.array(typecode).itemsize * 8
        low = -(2 ** (size - 1)) if typecode.islower() else 0
        high = 2 ** (size - 1) - 1 if typecode.islower() else 2**size - 1
        data = array.array(typecode, [low, high, 0, 1, high - 1, low + 1])
    same_as_iteration(data)


def memoryviews():
    doubles = memoryview(array.array("d", SPECIAL))
    return {
        "bytes": memoryview(bytes(range(250, 256)) + b"\x00\x07"),
        "doubles": doubles,
        "strided": doubles[::3],
        "reversed": doubles[::-1],
        "cast to signed": memoryview(bytes(range(0, 256, 17))).cast("b"),
        "cast to 2-d": memoryview(bytes(6)).cast("B", shape=[2, 3]),
        "bools": memoryview(bytes([0, 1, 1, 0])).cast("?"),
        "chars": memoryview(bytes(4)).cast("c"),
        "0-d": memoryview(array.array("d", [1.0])).cast("B").cast("d", shape=[]),
    }


@pytest.mark.parametrize("name", memoryviews().keys())
def test_memoryview_matches_iteration(name):
    same_as_iteration(memoryviews()[name])


@pytest.mark.parametrize("data", [b"", b"\x00\x01\x03\xff", bytearray(b"\x05\x00\x09\x02")],
                         ids=["empty bytes", "bytes", "bytearray"])
def test_bytes_match_iteration(data):
    same_as_iteration(data)


def test_fast_paths_keep_reference_counts():
    inputs = [
        [0.0, 1.0, 3.0],
        (0.0, AsFloat(1.0), 3.0),
        np.array([0.0, 1.0, 3.0]),
        np.array([0, 1, 3], dtype="int16")[::-1],
        array.array("d", [0.0, 1.0, 3.0]),
        memoryview(b"\x00\x01\x03"),
        bytearray(b"\x00\x01\x03"),
        [0.0, Raising()],
    ]
    for x in inputs:
        items = list(x) if isinstance(x, (list, tuple)) else []
        before = sys.getrefcount(x), [sys.getrefcount(item) for item in items]
        for _ in range(100):
            outcome(x, 2)
        assert (sys.getrefcount(x), [sys.getrefcount(item) for item in items]) == before
