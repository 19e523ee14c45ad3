"""The signature of a series whose points arrive over time."""

from __future__ import annotations

from typing import Any, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from .. import _engine
from .letters import ChannelWord, checked_channels, signed_letter_table
from .multichannel import (_listed_words, checked_decay, checked_gaps, letter_functions,
                            normalisation_code, normalised, order_code, semiring_code)
from .results import BYTE_LIMIT, checked_out
from .words import checked_level


class SignatureStream:
    """The ISS of a series that grows by pushes of points.

    However a series is split into pushes, :meth:`signature` equals
    ``tevra.compute`` of the whole series so far, bit for bit, once it has
    ``level`` points; before that, the words of more letters than there are
    increments are 0. A push costs O(2**level) per point. Streams pickle and
    copy, and a restored stream goes on with the same bits.

    With ``channels``, ``words`` or another ``semiring``, the values are
    those of :func:`signatures` with the same options over the series so
    far, and a push costs one step per distinct prefix of the words per
    point.

    Parameters
    ----------
    level : int, optional
        The largest weight of a word. Give ``level`` or ``words``.
    words : sequence of words, optional
        Just these words, in this order, as :func:`signatures` takes them.
    channels : int, default 1
        The channels of each point.
    semiring : {"real", "maxplus", "minplus", "bayesian"}, default "real"
        As in :func:`signatures`; words of more letters than there are
        increments hold -inf (max-plus) or +inf (min-plus); a push that
        makes a "bayesian" stream fall is refused (ValueError) and leaves
        the stream as it was.
    decay : float, default 0.0
        A stream that forgets: the values of :func:`signatures` with this
        ``decay`` over the series so far, however it is split into pushes.
    order : {"strict", "nonstrict"}, default "strict"
        Sums over ``i1 < ... < ik`` or over ``i1 <= ... <= ik``, as in
        :func:`signatures`.
    normalisation : {None, "linear", "sqrt"}, default None
        :meth:`signature` divided by the increments so far, ``t``, or by
        ``sqrt(t)``, as in :func:`signatures`.
    letter_function : str or sequence of str, optional
        Each increment taken through ``"abs"``, ``"pos"``, ``"neg"`` or
        ``"sign"`` first, as in :func:`signatures`.
    gap_decay, gap_scale, gap_cosine : optional
        One rate (or cosine frequency) per gap, per ``gap_scale`` steps, as
        in :func:`signatures`; a stream, which does not know its length,
        needs ``gap_scale``.

    Examples
    --------
    >>> stream = SignatureStream(2)
    >>> stream.push([0.0, 1.0])
    >>> stream.push(3.0)
    >>> stream.signature()
    array([3., 5., 2.])
    >>> len(stream)
    3

    Points of several channels are pushed one at a time as 1-D arrays, or
    many at a time as rows of a 2-D array of shape (points, channels):

    >>> stream = SignatureStream(words=["[1][2]", "[12]"], channels=2, semiring="maxplus")
    >>> stream.push([[0.0, 0.0], [1.0, -1.0]])
    >>> stream.push([1.0, 2.0])
    >>> stream.signature()
    array([4., 3.])
    """

    __slots__ = ("_kind", "_normalisation")

    def __init__(self, level: Optional[int] = None, *, words: Optional[Sequence[Any]] = None,
                 channels: int = 1, semiring: str = "real", decay: float = 0.0,
                 order: str = "strict", normalisation: Optional[str] = None,
                 letter_function: Any = None, gap_decay: Any = None, gap_scale: Any = None,
                 gap_cosine: Any = None) -> None:
        normalisation_code(normalisation)  # checked
        self._kind = _stream_kind(level, words, channels, semiring, decay, order, letter_function,
                                  (gap_decay, gap_scale, gap_cosine))
        self._normalisation = normalisation

    @property
    def level(self) -> Optional[int]:
        """The largest weight of a word, or None when words were chosen."""
        return self._kind.level

    def push(self, points: Any) -> None:
        """Appends one number, or a 1-D array or sequence of numbers, to the
        series (converted as ``tevra.compute`` converts its items); with
        several channels, one point as a 1-D array of one value per channel,
        or several as a 2-D array of shape (points, channels)."""
        self._kind.push(points)

    def signature(self) -> npt.NDArray[np.float64]:
        """The current values as a new array: ``2**level - 1`` of them in
        the order of :func:`word_labels`, or one per word of the options."""
        out = checked_out(None, (self._kind.count,))
        points = self._kind.read(out)
        normalised(out[np.newaxis], np.array([points - 1]), self._normalisation)
        return out

    def __len__(self) -> int:
        return self._kind.native.points  # type: ignore[no-any-return]

    def __repr__(self) -> str:
        scaled = "" if self._normalisation is None else f", normalisation={self._normalisation!r}"
        return f"SignatureStream({self._kind.settings()}{scaled}) with {len(self)} point(s)"

    def __reduce__(self) -> Tuple[Any, ...]:
        if self._normalisation is None:
            return self._kind.reduced()
        return (_normalised_stream, (self._kind.reduced(), self._normalisation))


def _stream_kind(level: Optional[int], words: Optional[Sequence[Any]], channels: int,
                 semiring: str, decay: Any, order: str = "strict",
                 letter_function: Any = None,
                 gaps: Tuple[Any, Any, Any] = (None, None, None)) -> Union[_LevelStream, _WordStream]:
    """The engine's stream for these options: every word of one channel in
    the real semiring in strict order, or any words over channels in any
    semiring and order; either with any decay."""
    count = checked_channels(channels)
    semiring_code(semiring)  # checked
    order_code(order)  # checked
    letter_functions(letter_function, count)  # checked
    alpha = checked_decay(decay)
    checked_gaps(gaps[0], gaps[1], alpha, stream=True, gap_cosine=gaps[2], semiring=semiring)
    if (words is None and count == 1 and semiring == "real" and order == "strict"
            and letter_function is None and gaps[0] is None and gaps[2] is None):
        if level is None:
            raise TypeError("SignatureStream() needs level (or words)")
        return _LevelStream(checked_level(level), alpha)
    listed = _listed_words(level, words, count, 1)
    return _WordStream(_Options(None if level is None else checked_level(level), listed, count, semiring,
                                alpha, order, letter_function, gaps[0], gaps[1], gaps[2]))


class _LevelStream:
    """Every word up to a level of one channel, real sums: the engine's
    Stream, which takes single numbers without an array."""

    __slots__ = ("native", "count")

    def __init__(self, level: int, decay: float = 0.0) -> None:
        if 8 * 2**level >= BYTE_LIMIT:
            raise MemoryError(f"a stream of level {level} would take {2**level * 8} bytes")
        self.native: Any = _engine.Stream(level, decay)
        self.count = 2**level - 1

    @property
    def level(self) -> int:
        return self.native.level  # type: ignore[no-any-return]

    def push(self, points: Any) -> None:
        if type(points) is float or type(points) is int:
            # float() raises the OverflowError of an int beyond any double,
            # as the conversion of a sequence of them does.
            self.native.push_one(float(points))
            return
        array = points if isinstance(points, (list, tuple)) else np.asarray(points)
        if isinstance(array, np.ndarray) and array.ndim == 0:
            if array.dtype.kind not in "fiub":
                raise TypeError(f"a point must be a real number, not {type(points).__name__}")
            self.native.push_one(float(array))
            return
        if isinstance(array, np.ndarray) and array.ndim != 1:
            raise ValueError(f"points must be one number or a 1-D array, got shape {array.shape}")
        if isinstance(array, np.ndarray) and array.dtype.kind in "fiub":
            values = np.ascontiguousarray(array, dtype=np.float64)
        else:
            values = _engine.as_series(points)
        self.native.push(values)

    def read(self, out: npt.NDArray[np.float64]) -> int:
        """The values into out; returns the point count of the same moment."""
        points, _ = self.native.snapshot(out)
        return int(points)

    def settings(self) -> str:
        decay = self.native.decay
        return f"level={self.level}" + (f", decay={decay!r}" if decay else "")

    def reduced(self) -> Tuple[Any, ...]:
        values = checked_out(None, (self.count,))
        points, last_point = self.native.snapshot(values)
        if self.native.decay:
            return (_restored, (self.level, points, last_point, values, self.native.decay))
        return (_restored, (self.level, points, last_point, values))


class _WordStream:
    """Chosen words, or words over several channels, or another semiring:
    the engine's WordStream, which takes rows of one value per channel."""

    __slots__ = ("native", "count", "options")

    def __init__(self, options: _Options) -> None:
        letters, spelled, signs = signed_letter_table(options.words, options.channels)
        self.native: Any = _engine.WordStream(letters, spelled, semiring_code(options.semiring),
                                              options.decay, order_code(options.order),
                                              letter_functions(options.letter_function, options.channels),
                                              **checked_gaps(options.gap_decay, options.gap_scale,
                                                             gap_cosine=options.gap_cosine,
                                                             semiring=options.semiring),
                                              negative=signs)
        self.count = len(options.words)
        self.options = options

    @property
    def level(self) -> Optional[int]:
        return self.options.level

    def push(self, points: Any) -> None:
        self.native.push(_points(points, self.options.channels))

    def read(self, out: npt.NDArray[np.float64]) -> int:
        """The values into out; returns the point count of the same moment."""
        return int(self.native.read(out))

    def settings(self) -> str:
        shown = (f"level={self.options.level}" if self.options.level is not None
                 else f"words=<{len(self.options.words)} words>")
        decay = f", decay={self.options.decay!r}" if self.options.decay else ""
        order = f", order={self.options.order!r}" if self.options.order != "strict" else ""
        function = self.options.letter_function
        functions = f", letter_function={function!r}" if function is not None else ""
        gaps = f", gap_decay={self.options.gap_decay!r}" if self.options.gap_decay is not None else ""
        gaps += f", gap_cosine={self.options.gap_cosine!r}" if self.options.gap_cosine is not None else ""
        gaps += f", gap_scale={self.options.gap_scale!r}" if self.options.gap_scale is not None else ""
        return (f"{shown}, channels={self.options.channels}, semiring={self.options.semiring!r}"
                f"{decay}{order}{functions}{gaps}")

    def reduced(self) -> Tuple[Any, ...]:
        nodes = checked_out(None, (self.native.nodes,))
        last = checked_out(None, (self.options.channels,))
        points = self.native.snapshot(nodes, last)
        return (_restored_words, (self.options, nodes, last, points))


class _Options(NamedTuple):
    """What a stream of chosen words, channels or semiring was made with."""

    level: Optional[int]
    words: List[ChannelWord]
    channels: int
    semiring: str
    decay: float = 0.0
    order: str = "strict"
    letter_function: Any = None
    gap_decay: Any = None
    gap_scale: Any = None
    gap_cosine: Any = None


def _points(points: Any, channels: int) -> npt.NDArray[np.float64]:
    """Points as rows of an array of shape (points, channels)."""
    array = np.asarray(points)
    if array.dtype.kind not in "fiub":
        if channels == 1 and array.ndim <= 1:
            array = _engine.as_series(np.atleast_1d(array).tolist())
        else:
            raise TypeError(f"points must be real numbers, not {array.dtype}")
    array = array.astype(np.float64, copy=False)
    if channels == 1 and array.ndim <= 1:
        return array.reshape(-1, 1)
    # The shape given, not the one it would be read as, goes into the message.
    rows = array[np.newaxis, :] if array.ndim == 1 else array
    if rows.ndim != 2 or rows.shape[1] != channels:
        raise ValueError(f"points of {channels} channels must be a 1-D array of {channels} values "
                         f"or a 2-D array of shape (points, {channels}), got shape {array.shape}")
    return rows


def _normalised_stream(reduced: Tuple[Any, ...], normalisation: str) -> SignatureStream:
    stream: SignatureStream = reduced[0](*reduced[1])
    stream._normalisation = normalisation
    return stream


def _restored(level: int, points: int, last: float, values: npt.NDArray[np.float64],
              decay: float = 0.0) -> SignatureStream:
    stream = SignatureStream(level, decay=decay)
    stream._kind.native.restore(np.ascontiguousarray(values, dtype=np.float64), points, last)
    return stream


def _restored_words(options: _Options, nodes: npt.NDArray[np.float64],
                    last: npt.NDArray[np.float64], points: int) -> SignatureStream:
    stream = SignatureStream(options.level, words=None if options.level is not None else options.words,
                             channels=options.channels, semiring=options.semiring,
                             decay=options.decay, order=options.order,
                             letter_function=options.letter_function, gap_decay=options.gap_decay,
                             gap_scale=options.gap_scale, gap_cosine=options.gap_cosine)
    stream._kind.native.restore(np.ascontiguousarray(nodes, dtype=np.float64),
                           np.ascontiguousarray(last, dtype=np.float64), points)
    return stream


# Found (and pickled) under its public name.
SignatureStream.__module__ = "tevra_features"
