"""Signatures of chosen words, of series of several channels, and in the
max-plus, min-plus and Bayesian semirings, on the engine."""

from __future__ import annotations

import math
import numbers
from typing import Any, Dict, List, Optional, Sequence, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

from .. import _engine
from .letters import ChannelWord, channel_words, chosen_words, signed_letter_table, word_count
from .._padding import unpadded
from .random_words import RandomDraw
from .pool import checked_pools, checked_thresholds, per_word, pool_codes, pooled_width
from .results import BYTE_LIMIT, checked_out
from .words import checked_level


# Element types the engine reads in place (its own list).
IN_PLACE = frozenset(np.dtype(name) for name in _engine.in_place_dtypes())

# A batch of series of several channels: a 3-D array, (series, channels,
# points), or separate float64 arrays of shape (channels, points).
Channels = Union[npt.NDArray[Any], List[npt.NDArray[np.float64]]]


def has_channels(X: Any) -> bool:
    """Whether X holds series of several channels: a 3-D array, or a list of
    2-D arrays."""
    if isinstance(X, np.ndarray):
        return X.ndim == 3
    if isinstance(X, (list, tuple)) and X:
        return all(isinstance(item, np.ndarray) and item.ndim == 2 for item in X)
    return False


def word_signatures(X: Any, level: Optional[SupportsIndex], words: Union[Sequence[Any], RandomDraw, None],
                    semiring: str, channels_last: bool, threads: int, out: Any,
                    cumulative: bool = False, nan_padding: str = "error",
                    pool: Optional[Sequence[str]] = None, thresholds: Any = None, decay: float = 0.0,
                    order: str = "strict", normalisation: Optional[str] = None,
                    letter_function: Any = None, gap_decay: Any = None, gap_scale: Any = None,
                    gap_cosine: Any = None,
                    ) -> Union[npt.NDArray[np.float64], List[npt.NDArray[np.float64]]]:
    """signatures() for chosen words (or words drawn over the channels of
    X), several channels or another semiring, or pooled over time, or with
    a decay (checked by checked_decay), or non-strict sums, or normalised,
    or with letter functions, or with gap rates or cosines."""
    code = semiring_code(semiring)
    ordering = order_code(order)
    scaling = normalisation_code(normalisation)
    gaps = checked_gaps(gap_decay, gap_scale, decay, gap_cosine=gap_cosine, semiring=semiring)
    if pool is not None:
        pool = checked_pools(pool)
        if cumulative:
            raise ValueError("pool cannot be given with cumulative=True")
    series, channels = _channel_series(X, bool(channels_last))
    series = unpadded(series, nan_padding, channels=True)
    functions = letter_functions(letter_function, channels)
    if semiring == "bayesian":
        checked_no_fall(series, functions)
    lengths = _lengths(series)
    listed = _listed_words(level, words, channels, sum(lengths) if cumulative else len(lengths))
    longest = max((len(word) for word in listed), default=0)
    for index, points in enumerate(lengths):
        if points < max(longest, 1):
            raise ValueError(f"row {index} of X has {points} point(s), but its longest word needs "
                             f"at least {max(longest, 1)}")
    letters, spelled, signs = signed_letter_table(listed, channels)
    count = max(1, min(threads, len(lengths)))
    if pool is not None:
        return _pooled(series, lengths, letters, spelled, code, count, out, pool,
                       checked_thresholds(thresholds, len(listed)), decay,
                       dict(order=ordering, normalisation=scaling, functions=functions, negative=signs,
                            **gaps))
    if cumulative and not isinstance(series, np.ndarray):
        if out is not None:
            raise ValueError("out cannot be given with cumulative=True for separate series")
        results = [checked_out(None, (points, len(listed))) for points in lengths]
        if listed and results:
            _engine.word_signatures_of_series(series, letters, spelled, code, count, results, True,
                                              decay=decay, order=ordering,
                                          functions=functions, negative=signs, **gaps)
        for part in results:
            normalised(part, np.arange(part.shape[0]), normalisation)
        return results
    # Separate series with cumulative returned above; an array has its
    # points even when it has no series.
    shape = ((len(lengths), series.shape[2], len(listed)) if cumulative and isinstance(series, np.ndarray)
             else (len(lengths), len(listed)))
    result = checked_out(out, shape)
    if out is not None and any(np.may_share_memory(result, s) for s in _arrays(series)):
        raise ValueError("out must not share memory with X")
    if not listed or not lengths:
        return result
    if isinstance(series, np.ndarray):
        _engine.word_signatures_of_array(series, letters, spelled, code, count, result, cumulative,
                                         decay=decay, order=ordering,
                                          functions=functions, negative=signs, **gaps)
    else:
        _engine.word_signatures_of_series(series, letters, spelled, code, count, [result], False,
                                          decay=decay, order=ordering,
                                          functions=functions, negative=signs, **gaps)
    if cumulative:
        normalised(result.transpose(1, 0, 2), np.arange(result.shape[1]), normalisation)
    else:
        normalised(result, np.array(lengths) - 1, normalisation)
    return result


def normalised(values: npt.NDArray[np.float64], steps: npt.NDArray[Any],
               normalisation: Optional[str]) -> None:
    """Divides values[i] (the values after steps[i] increments) in place by
    steps[i] ("linear") or by its square root rounded once ("sqrt"), one
    rounded division each; values after no increment are left as they are."""
    if normalisation is None or values.size == 0:
        return
    t = np.maximum(np.asarray(steps, dtype=np.float64), 1.0)
    divisor = t if normalisation == "linear" else np.sqrt(t)
    np.divide(values, divisor.reshape((-1,) + (1,) * (values.ndim - 1)), out=values)


def _pooled(series: Channels, lengths: List[int], letters: npt.NDArray[np.uint32],
            spelled: List[List[int]], code: Any, threads: int, out: Any, pool: Sequence[str],
            thresholds: npt.NDArray[np.float64], decay: float,
            options: Any) -> npt.NDArray[np.float64]:
    result = checked_out(out, (len(lengths), pooled_width(pool, len(spelled), per_word(thresholds))))
    if out is not None and any(np.may_share_memory(result, s) for s in _arrays(series)):
        raise ValueError("out must not share memory with X")
    if not spelled or not lengths:
        return result
    if isinstance(series, np.ndarray):
        _engine.pooled_word_signatures_of_array(series, letters, spelled, code, threads, result,
                                                pool_codes(pool), thresholds, decay=decay, **options)
    else:
        _engine.pooled_word_signatures_of_series(series, letters, spelled, code, threads, result,
                                                 pool_codes(pool), thresholds, decay=decay, **options)
    return result


# The letter functions whose values are never below 0.
NEVER_NEGATIVE = frozenset(("abs", "pos", "neg"))


def checked_no_fall(series: Channels, functions: Sequence[Any] = ()) -> None:
    """Refuses (ValueError) series of the Bayesian semiring whose points fall
    anywhere (an increment below 0), naming the first, in the channels whose
    letter function (of `functions`, the engine's) can be negative; NaN is
    no fall. Each channel is compared point to point, so unsigned integers
    do not wrap."""
    checked = [i for i, f in enumerate(functions) if f.name in NEVER_NEGATIVE]
    for index, item in enumerate(_arrays(series)):
        falls = item[..., 1:] < item[..., :-1]
        if checked:
            falls[..., checked, :] = False
        if not falls.any():
            continue
        first = tuple(int(i) for i in np.argwhere(falls)[0])
        row = first[0] if item.ndim == 3 else index
        place = first if item.ndim == 3 else (first[0], first[1])
        before, after = float(item[place]), float(item[place[:-1] + (place[-1] + 1,)])
        raise ValueError(f"semiring 'bayesian' takes series that never fall (increments >= 0), but row "
                         f"{row} of X falls in channel {place[-2] + 1} from {before!r} to {after!r} "
                         f"at point {place[-1] + 1}")


def checked_decay(decay: Any) -> float:
    """``decay`` as a float: a real number (not a bool), finite and >= 0,
    else ValueError naming it."""
    if isinstance(decay, bool) or not isinstance(decay, numbers.Real):
        raise ValueError(f"decay must be a real number >= 0, not {type(decay).__name__}")
    value = float(decay)
    if not (math.isfinite(value) and value >= 0.0):
        raise ValueError(f"decay must be a finite number >= 0, got {decay!r}")
    return value


def semiring_code(semiring: Any) -> Any:
    """The engine's Semiring of a semiring's name."""
    names = _engine.Semiring.__members__
    if not isinstance(semiring, str) or semiring not in names:
        raise ValueError(f"semiring must be one of {sorted(names)}, got {semiring!r}")
    return names[semiring]


def order_code(order: Any) -> Any:
    """The engine's Order of an order's name: "strict" sums over i_1 < ...
    < i_k, "nonstrict" over i_1 <= ... <= i_k."""
    names = _engine.Order.__members__
    if not isinstance(order, str) or order not in names:
        raise ValueError(f"order must be one of {sorted(names)}, got {order!r}")
    return names[order]


def letter_functions(letter_function: Any, channels: int) -> List[Any]:
    """The engine's LetterFunction of each channel: none for None (every
    increment itself), one name for every channel, or a sequence of one
    name (or None) per channel; ValueError naming letter_function
    otherwise."""
    names = _engine.LetterFunction.__members__
    known = sorted(name for name in names if name != "identity")
    if letter_function is None:
        return []
    given = [letter_function] * channels if isinstance(letter_function, str) else letter_function
    if not isinstance(given, (list, tuple)) or len(given) != max(channels, 1):
        raise ValueError(f"letter_function must be None, one of {known} or a sequence of one of them "
                         f"(or None) per channel ({channels}), got {letter_function!r}")
    for item in given:
        if item is not None and (not isinstance(item, str) or item not in known):
            raise ValueError(f"letter_function must name one of {known} (or None) for each channel, "
                             f"got {item!r}")
    return [names["identity" if item is None else item] for item in given]


def checked_gaps(gap_decay: Any, gap_scale: Any, decay: float = 0.0, stream: bool = False,
                 gap_cosine: Any = None, semiring: str = "real") -> Dict[str, Any]:
    """The engine's gap_rates, gap_cosines and gap_scale of gap_decay (None,
    or a non-empty sequence of finite rates >= 0, one per gap, inner to
    outer), gap_cosine (None, or a non-empty sequence of finite
    frequencies, real sums only) and gap_scale (None: each series'
    increments; else a finite number > 0, which a stream needs);
    ValueError naming the parameter otherwise, or for gap_decay or
    gap_cosine with a decay, or both together."""
    rates = _checked_gap_numbers(gap_decay, "gap_decay", "rates", minimum=0.0)
    cosines = _checked_gap_numbers(gap_cosine, "gap_cosine", "frequencies")
    if not rates and not cosines:
        if gap_scale is not None:
            raise ValueError("gap_scale is the scale of gap_decay or gap_cosine: give one as well")
        return {"gap_rates": [], "gap_scale": 0.0, "gap_cosines": []}
    if rates and cosines:
        raise ValueError("gap_decay and gap_cosine weight the same gaps: give one of them")
    if decay != 0.0:
        raise ValueError(f"{'gap_decay' if rates else 'gap_cosine'} cannot be given with decay "
                         "(decay is one rate for every gap)")
    if cosines and semiring != "real":
        raise ValueError(f"gap_cosine weights real sums only, not semiring={semiring!r}")
    scale = 0.0
    if gap_scale is None and stream:
        raise ValueError("a stream does not know its length: give gap_scale with gap_decay or gap_cosine")
    if gap_scale is not None:
        if isinstance(gap_scale, bool) or not isinstance(gap_scale, numbers.Real) or not (
                math.isfinite(float(gap_scale)) and float(gap_scale) > 0.0):
            raise ValueError(f"gap_scale must be a finite number > 0, got {gap_scale!r}")
        scale = float(gap_scale)
    return {"gap_rates": rates, "gap_scale": scale, "gap_cosines": cosines}


def _checked_gap_numbers(values: Any, name: str, what: str,
                         minimum: Optional[float] = None) -> List[float]:
    """values as floats: [] for None, else a non-empty list or tuple of
    finite numbers (>= minimum when given); ValueError naming `name`."""
    if values is None:
        return []
    if not isinstance(values, (list, tuple)) or not values:
        raise ValueError(f"{name} must be a non-empty sequence of {what}, one per gap, got {values!r}")
    out = []
    for value in values:
        if isinstance(value, bool) or not isinstance(value, numbers.Real) or not math.isfinite(float(value)) \
                or (minimum is not None and float(value) < minimum):
            bound = "" if minimum is None else f" >= {minimum:g}"
            raise ValueError(f"{name} must hold finite numbers{bound}, got {value!r}")
        out.append(float(value))
    return out


def checked_letter_function(letter_function: Any) -> None:
    """ValueError naming letter_function unless it is None, a name of
    letter_functions or a list or tuple of them (or None); the count of
    channels is checked where the series are known."""
    if isinstance(letter_function, (list, tuple)):
        letter_functions(letter_function, len(letter_function))
    else:
        letter_functions(letter_function, 1)


def normalisation_code(normalisation: Any) -> Any:
    """The engine's Normalisation of None, "linear" or "sqrt"."""
    if normalisation is None:
        return _engine.Normalisation.none
    if not isinstance(normalisation, str) or normalisation not in ("linear", "sqrt"):
        raise ValueError(f"normalisation must be None, 'linear' or 'sqrt', got {normalisation!r}")
    return _engine.Normalisation.__members__[normalisation]


def _listed_words(level: Optional[SupportsIndex], words: Union[Sequence[Any], RandomDraw, None],
                  channels: int, count: int) -> List[ChannelWord]:
    if (level is None) == (words is None):
        raise TypeError("give signatures() either level or words")
    if isinstance(words, RandomDraw):
        return words.words(channels)
    if words is not None:
        return chosen_words(words, channels)
    depth = checked_level(level)  # type: ignore[arg-type]
    listed = word_count(depth, channels)
    size = 8 * count * listed
    if size >= BYTE_LIMIT:
        shown = f"{listed} words" if listed < 2**64 else "2**64 words or more"
        raise MemoryError(f"the result ({count} series by {shown}) would take {size} bytes"
                          f"{'' if listed < 2**64 else ' or more'}")
    return channel_words(depth, channels)


def _channel_series(X: Any, channels_last: bool) -> Tuple[Channels, int]:
    """The series of X as the engine reads them, and their channel count."""
    if isinstance(X, (list, tuple)) or not hasattr(X, "__array__"):
        items = [_one_series(item, index, channels_last) for index, item in enumerate(X)]
        channels = {item.shape[0] for item in items}
        if len(channels) > 1:
            raise ValueError(f"the series of X differ in their number of channels: {sorted(channels)}")
        return items, channels.pop() if channels else 1
    array = np.asarray(X)
    if array.ndim == 2:
        array = array[:, np.newaxis, :]  # one channel per series
    elif array.ndim == 3 and channels_last:
        array = array.transpose(0, 2, 1)
    elif array.ndim != 3:
        raise ValueError(f"X must be 2-D or 3-D (series, channels, points), got a {array.ndim}-D array")
    if array.dtype.kind == "b":
        array = array.view(np.uint8)
    elif array.dtype.kind not in "fiu":
        raise TypeError(f"X holds {array.dtype} values, not real numbers")
    elif array.dtype not in IN_PLACE or any(s % array.itemsize for s in array.strides):
        array = array.astype(np.float64)
    return array, array.shape[1]


def _one_series(item: Any, index: int, channels_last: bool) -> npt.NDArray[np.float64]:
    array = np.asarray(item)
    if array.ndim == 1:
        array = array[np.newaxis, :]
    elif array.ndim == 2 and channels_last:
        array = array.T
    if array.ndim != 2:
        raise ValueError(f"row {index} of X is not a series of channels: its shape is {array.shape}")
    if array.dtype.kind not in "fiub":
        raise TypeError(f"row {index} of X holds {array.dtype} values, not real numbers")
    return array.astype(np.float64, copy=False)


def _lengths(series: Channels) -> List[int]:
    if isinstance(series, np.ndarray):
        return [series.shape[2]] * series.shape[0]
    return [item.shape[1] for item in series]


def _arrays(series: Channels) -> List[Any]:
    return [series] if isinstance(series, np.ndarray) else list(series)
