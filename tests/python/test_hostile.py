"""Hostile arguments thrown at compute. Whatever they are, the call does what
a plain model of it predicts (the literal signature, or a documented
exception with the same value), and leaves the reference counts of
everything it was given, and the heap, as it found them."""

import array
import ctypes
import gc
import math
import sys
import warnings
from decimal import Decimal

from hypothesis import HealthCheck, Phase, given, settings
from hypothesis import strategies as st

import tevra
from support import TP_NAME_OFFSET
from test_values import bits, literal_signature

# The interpreter functions that the call is made of, for the model.
_api = ctypes.pythonapi
_as_double = _api.PyFloat_AsDouble
_as_double.argtypes = (ctypes.py_object,)
_as_double.restype = ctypes.c_double
_as_unsigned = _api.PyLong_AsUnsignedLongLong
_as_unsigned.argtypes = (ctypes.py_object,)
_as_unsigned.restype = ctypes.c_ulonglong
_is_sequence = _api.PySequence_Check
_is_sequence.argtypes = (ctypes.py_object,)
_is_sequence.restype = ctypes.c_int

NATIVE_FAILURE = (SystemError, ["tevra: native code failed"])


def type_name(obj):
    """tp_name of the object's type, which for some types (decimal.Decimal)
    is not the type's __name__."""
    slot = ctypes.c_char_p.from_address(id(type(obj)) + TP_NAME_OFFSET)
    return slot.value.decode("utf-8", "replace")


def bind(args, kwargs):
    """The bound [x, level], or the binding error as (type, [args])."""
    given_count = len(args) + len(kwargs)
    if given_count > 2:
        return TypeError, [f"compute_py() takes at most 2 arguments ({given_count} given)"]
    bound = []
    for position, name in enumerate(("x", "level"), start=1):
        if name in kwargs:
            if position <= len(args):
                return TypeError, [f"Argument given by name ('{name}') and position ({position})"]
            bound.append(kwargs[name])
        elif position <= len(args):
            bound.append(args[position - 1])
        else:
            return TypeError, [f"Required argument ('{name}') (pos {position}) not found"]
    return bound


def model(args, kwargs):
    """What compute(*args, **kwargs) must give, as (list, bits of the values)
    or (exception type, [exception args]). The args are copied into a list:
    a tuple may be the interpreter's shared empty one, which is watched."""
    bound = bind(args, kwargs)
    if type(bound) is tuple:
        return bound
    x, level = bound
    if not _is_sequence(x):
        return TypeError, ["Expected type that converts to PySequence but received " + type_name(x)]
    try:
        series = [_as_double(item) for item in iter(x)]
        number = _as_unsigned(level if issubclass(type(level), int) else int(level))
    except Exception as error:  # the interpreter's own, passed through
        return type(error), list(error.args)
    if number >= 2**32:
        return OverflowError, []
    n = len(series)
    if n == 0 or number >= 62 or (2**number - 1) * n >= 2**61 or number > n:
        return NATIVE_FAILURE
    return list, bits(literal_signature(series, number))


def outcome(args, kwargs):
    try:
        result = tevra.compute(*args, **kwargs)
    except Exception as error:
        return type(error), list(error.args)
    assert type(result) is list and all(type(value) is float for value in result)
    return list, bits(result)


# Conversions return these shared objects, so a reference leaked on them
# would go unseen among the arguments.
SMALL_INTS = list(range(-5, 257))


def watched(args, kwargs):
    """Every object the call is handed, one level into containers, what the
    hostile numbers among them return, and the small ints."""
    objects = [args, *args, *kwargs.values()]
    for obj in list(objects[1:]):
        if isinstance(obj, (HostileSeries, OldProtocol)):
            objects.extend(obj.items)
        elif isinstance(obj, (list, tuple)):
            objects.extend(obj)
    objects.extend(obj.result for obj in list(objects)
                   if isinstance(obj, (FloatLike, IndexLike, IntLike)))
    return objects + SMALL_INTS


def check_call(args, kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # deprecations raise, the same way for both
        expected = model(args, kwargs)
        objects = watched(args, kwargs)
        # Kept as machine integers: a list of counts would itself hold
        # references to the small ints it contains, and those may be among
        # the objects counted. The collector stays off meanwhile, since its
        # callbacks (hypothesis has one) handle small ints too.
        gc.disable()
        try:
            before = array.array("q", (sys.getrefcount(o) for o in objects))
            actual = outcome(args, kwargs)
            after = array.array("q", (sys.getrefcount(o) for o in objects))
        finally:
            gc.enable()
    assert actual == expected
    assert after == before


class Boom(Exception):
    """Raised by hostile objects, always a fresh instance: a stored one would
    tie its traceback to the object in a cycle."""


RAISES = "<raises>"


class FloatSub(float):
    pass


class IntSub(int):
    pass


class FloatLike:
    def __init__(self, result):
        self.result = result

    def __float__(self):
        if self.result is RAISES:
            raise Boom("__float__")
        return self.result

    def __repr__(self):
        return f"FloatLike({self.result!r})"


class IndexLike:
    def __init__(self, result):
        self.result = result

    def __index__(self):
        if self.result is RAISES:
            raise Boom("__index__")
        return self.result

    def __repr__(self):
        return f"IndexLike({self.result!r})"


class IntLike:
    def __init__(self, result):
        self.result = result

    def __int__(self):
        if self.result is RAISES:
            raise Boom("__int__")
        return self.result

    def __repr__(self):
        return f"IntLike({self.result!r})"


class LyingInt(int):
    """An int whose conversions disagree with its value."""

    def __int__(self):
        return 3

    def __index__(self):
        return 3


class PosingAsInt:
    """Claims to be an int through __class__; its type is not one."""

    __class__ = property(lambda self: int)

    def __int__(self):
        return 2

    # For hypothesis's printer, which believes __class__ too.
    def __abs__(self):
        return 0

    def __repr__(self):
        return "PosingAsInt()"


class HostileSeries:
    """A sequence that iterates over `items`, raising a fresh Boom before
    item `breaks_at` (-1: in __iter__ itself; None: never). Its length and
    indexing lie, and must not be used."""

    def __init__(self, items, breaks_at):
        self.items, self.breaks_at = items, breaks_at

    def __getitem__(self, index):
        raise Boom("indexed")

    def __len__(self):
        return len(self.items) + 7

    def __iter__(self):
        if self.breaks_at == -1:
            raise Boom("__iter__")
        return self._generate()

    def _generate(self):
        for i, item in enumerate(self.items):
            if i == self.breaks_at:
                raise Boom(f"item {i}")
            yield item

    def __repr__(self):
        return f"HostileSeries({self.items!r}, breaks_at={self.breaks_at})"


class OldProtocol:
    """Iterated through __getitem__ alone; raises a fresh Boom at `breaks_at`."""

    def __init__(self, items, breaks_at):
        self.items, self.breaks_at = items, breaks_at

    def __getitem__(self, index):
        if index == self.breaks_at:
            raise Boom(f"index {index}")
        return self.items[index]

    def __repr__(self):
        return f"OldProtocol({self.items!r}, breaks_at={self.breaks_at})"


class NotAnIterator:
    def __getitem__(self, index):
        return 0.0

    def __iter__(self):
        return 5


class ReversedList(list):
    """A list whose iteration, the only reading that counts, runs backwards."""

    def __iter__(self):
        return reversed(list(super().__iter__()))


class ReversedTuple(tuple):
    def __iter__(self):
        return reversed(tuple(super().__iter__()))


class Values(list):
    """A list subclass that changes nothing."""


any_float = st.floats(allow_nan=True, allow_infinity=True) | st.sampled_from(
    [0.0, -0.0, math.inf, -math.inf, math.nan, 5e-324, -1.0, 1e308])
odd_results = st.one_of(
    st.just(RAISES), st.none(), st.text(max_size=2), st.builds(FloatSub, any_float),
    st.builds(IntSub, st.integers(-5, 5)), st.booleans(), st.integers(-5, 5), any_float,
    st.just(10**400))
# Items that convert, some through Python methods, and items that may not.
good_items = st.one_of(
    any_float, st.integers(-(2**70), 2**70), st.booleans(), st.builds(FloatSub, any_float),
    st.builds(FloatLike, any_float), st.builds(IndexLike, st.integers(-(2**60), 2**60)),
    st.fractions(max_denominator=5), st.decimals(allow_nan=False, places=None))
bad_items = st.one_of(
    st.builds(FloatLike, odd_results), st.builds(IndexLike, odd_results),
    st.builds(IntLike, odd_results), st.none(), st.text(max_size=2),
    st.complex_numbers(max_magnitude=10), st.just(10**400), st.builds(object),
    st.decimals(allow_nan=True, places=None) | st.just(Decimal("sNaN")))


@st.composite
def item_lists(draw):
    """Convertible items, with one that may not be in half the lists."""
    values = draw(st.lists(good_items, max_size=8))
    if draw(st.booleans()):
        values.insert(draw(st.integers(0, len(values))), draw(bad_items))
    return values


SIZED = (list, tuple, bytes, bytearray, array.array, range, str, memoryview)


@st.composite
def series_and_level(draw):
    """A series of some kind (or an object that only looks like one) and a
    level from 0 to one more than its length."""
    kind = draw(st.sampled_from(
        ["list", "tuple", "hostile", "old", "reversed-list", "reversed-tuple", "list-subclass",
         "bytes", "bytearray", "array", "range", "str", "memoryview", "not-iterator"]))
    values = draw(item_lists())
    breaks_at = draw(st.none() | st.integers(-1, len(values)))
    floats = draw(st.lists(any_float, max_size=8))
    small = draw(st.lists(st.integers(0, 100), max_size=8))
    code = draw(st.sampled_from("dfbBhHiIlLqQ"))
    make = {
        "list": lambda: values,
        "tuple": lambda: tuple(values),
        "hostile": lambda: HostileSeries(values, breaks_at),
        "old": lambda: OldProtocol(values, breaks_at),
        "reversed-list": lambda: ReversedList(values),
        "reversed-tuple": lambda: ReversedTuple(values),
        "list-subclass": lambda: Values(values),
        "bytes": lambda: bytes(small),
        "bytearray": lambda: bytearray(small),
        "array": lambda: array.array(code, floats if code in "df" else small),
        "range": lambda: range(len(small) - 3, 2 * len(floats), 1 + len(values) % 3),
        "str": lambda: "".join(map(str, small))[:3],
        "memoryview": lambda: memoryview(array.array("d", floats)),
        "not-iterator": NotAnIterator,
    }
    x = make[kind]()
    size = len(x) if isinstance(x, SIZED) else len(values)
    return x, draw(st.integers(0, size + 1))


def series():
    return series_and_level().map(lambda pair: pair[0])


levels = st.one_of(
    st.integers(0, 9),
    st.integers(-(2**70), 2**70),
    st.sampled_from([61, 62, 63, 64, 2**32 - 1, 2**32, 2**64 - 1, 2**64, -1, -(2**64)]),
    any_float,
    st.booleans(),
    st.none(),
    st.text(alphabet="0123456789 -+_x", max_size=4),
    st.binary(max_size=3),
    st.builds(IntLike, odd_results),
    st.builds(IndexLike, odd_results),
    st.builds(LyingInt, st.integers(0, 9)),
    st.builds(IntSub, st.integers(-3, 70)),
    st.builds(PosingAsInt),
    st.decimals(allow_nan=True, places=None),
    st.fractions(max_denominator=3),
    st.complex_numbers(max_magnitude=5),
)
random_objects = st.one_of(
    st.none(), st.integers(), any_float, st.text(max_size=3), st.binary(max_size=3),
    st.dictionaries(st.integers(0, 3), st.integers(0, 3), max_size=2),
    st.sets(st.integers(0, 3), max_size=3), st.just(iter([1.0, 2.0])), st.builds(object),
    st.just(object), st.just(len))
arguments = st.one_of(series(), levels, random_objects)


@st.composite
def argument_mixes(draw):
    """x and level, either of them replaced now and then by a random object,
    passed in each way that binds them, or in any other: up to three
    positional arguments, then keywords that may repeat them, name something
    else or leave one out."""
    x, level = draw(series_and_level())
    if draw(st.booleans()):
        x = draw(random_objects)
    if draw(st.booleans()):
        level = draw(levels)
    bound = st.sampled_from([(2, []), (1, ["level"]), (0, ["x", "level"]), (0, ["level", "x"])])
    anyhow = st.tuples(st.integers(0, 3), st.lists(
        st.sampled_from(["x", "level", "lvl", "X", "extra"]), unique=True, max_size=3))
    positional, names = draw(bound | anyhow)
    args = (x, level, draw(arguments))[:positional]
    parameters = {"x": x, "level": level}
    kwargs = {name: parameters[name] if name in parameters else draw(arguments)
              for name in names}
    return args, kwargs


HOSTILE = settings(
    max_examples=300, deadline=None, database=None, phases=set(Phase) - {Phase.explain},
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much])


@HOSTILE
@given(call=series_and_level(), by_keyword=st.booleans())
def test_hostile_series(call, by_keyword):
    x, level = call
    check_call(*(((x,), {"level": level}) if by_keyword else ((x, level), {})))


@HOSTILE
@given(x=st.lists(any_float, max_size=8), level=levels)
def test_hostile_levels(x, level):
    check_call((x, level), {})


@HOSTILE
@given(call=argument_mixes())
def test_argument_mixes(call):
    check_call(*call)


# One call of each kind in turn, 10**5 times, after a warm-up that fills the
# interpreter's caches: what the heap holds must not grow. The heap is read
# from AddressSanitizer when it is loaded (it keeps freed blocks aside for a
# while, so the resident size would grow), else from the C library; objects
# of the interpreter's own allocator are counted by sys.getallocatedblocks.
GROWTH = """
    import ctypes, sys, tevra

    libc = ctypes.CDLL(None)
    if hasattr(libc, "__sanitizer_get_current_allocated_bytes"):
        heap = libc.__sanitizer_get_current_allocated_bytes
        heap.restype = ctypes.c_size_t
    else:
        class MallInfo2(ctypes.Structure):
            _fields_ = [(name, ctypes.c_size_t) for name in (
                "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                "uordblks", "fordblks", "keepcost")]
        libc.mallinfo2.restype = MallInfo2
        def heap():
            info = libc.mallinfo2()
            return info.uordblks + info.hblkhd

    class Boom(Exception):
        pass

    class Breaks:
        def __getitem__(self, index):
            return 0.0
        def __iter__(self):
            yield 1.0
            raise Boom()

    class BadFloat:
        def __float__(self):
            raise Boom()

    points = [float(i % 7) for i in range(50)]
    CALLS = [
        ((points, 3), {}),
        ((), {"x": tuple(points), "level": 2}),
        ((range(50), 2.5), {}),
        ((bytes(range(50)), "2"), {}),
        ((points,), {"x": points}),
        ((points, 2), {"extra": 1}),
        ((Breaks(), 1), {}),
        (([1.0, BadFloat()], 1), {}),
        ((points, "many"), {}),
        ((points, 2**40), {}),
        ((points, 2.0**40), {}),  # made an int first, then refused
        ((points, -1), {}),
        ((points, 51), {}),   # more letters than points: an internal failure
        (([], 0), {}),
        ((5, 1), {}),
    ]

    def run(calls):
        for i in range(calls):
            args, kwargs = CALLS[i % len(CALLS)]
            try:
                tevra.compute(*args, **kwargs)
            except Exception:
                pass

    run(10**4)
    blocks, used = sys.getallocatedblocks(), heap()
    run(10**5)
    print(sys.getallocatedblocks() - blocks, heap() - used)
"""


def test_memory_does_not_grow_over_many_calls(run_python):
    child = run_python(GROWTH)
    assert child.returncode == 0, child.stderr[-4000:]
    blocks, heap_bytes = map(int, child.stdout.split())
    # A single object or buffer kept by one call kind in 14 would be
    # 7000 blocks or hundreds of kilobytes.
    assert blocks < 100 and heap_bytes < 64 * 1024, (blocks, heap_bytes)
