"""The signatures of a batch of series, on the native engine's threads."""

from __future__ import annotations

import operator
import os
import sys
import warnings
from types import FrameType
from typing import (Any, Iterable, List, Literal, Optional, Sequence, SupportsIndex, Tuple, Union,
                    overload)

import numpy as np
import numpy.typing as npt

from .. import _engine
from .multichannel import (IN_PLACE, checked_decay, checked_gaps, has_channels, normalisation_code,
                            order_code, word_signatures)
from .._padding import checked_padding, unpadded
from .._nested import unnested
from .pool import checked_pools, checked_thresholds, per_word, pool_codes, pooled_width
from .random_words import RandomDraw
from .results import BYTE_LIMIT, checked_out
from .words import checked_level

# The words of signatures(): chosen ones (tuples of letters or labels), or
# "random" for words drawn over the channels of the series.
Words = Union[Literal["random"], Sequence[Any], None]
# A batch: a 2-D array of one series per row, or an iterable of series.
Batch = Union[npt.ArrayLike, Iterable[Any]]
Features = npt.NDArray[np.float64]
# The series of a batch as the engine takes them: a 2-D array of numbers,
# or separate float64 series.
Rows = Union[Sequence[Any], npt.NDArray[Any]]

# More threads than this are not started, however many n_jobs asks for
# (nor more than one per series).
_MAX_THREADS = 1024



@overload
def signatures(X: Batch, level: Optional[SupportsIndex] = None, *, n_jobs: Optional[int] = None,
               out: Optional[Features] = None, cumulative: Literal[False] = False,
               words: Words = None, semiring: str = "real",
               channels_last: bool = False, nan_padding: str = "error",
               pool: Optional[Sequence[str]] = None, thresholds: Any = None,
               decay: float = 0.0, n_words: Optional[int] = None,
               max_weight: Optional[int] = None, random_state: Any = None,
               order: str = "strict", normalisation: Optional[str] = None,
               letter_function: Any = None, gap_decay: Any = None,
               gap_scale: Any = None, gap_cosine: Any = None) -> Features: ...


@overload
def signatures(X: Batch, level: Optional[SupportsIndex] = None, *, n_jobs: Optional[int] = None,
               out: Optional[Features] = None, cumulative: bool = False,
               words: Words = None, semiring: str = "real",
               channels_last: bool = False, nan_padding: str = "error",
               pool: Optional[Sequence[str]] = None,
               thresholds: Any = None,
               decay: float = 0.0, n_words: Optional[int] = None,
               max_weight: Optional[int] = None,
               random_state: Any = None, order: str = "strict",
               normalisation: Optional[str] = None,
               letter_function: Any = None, gap_decay: Any = None,
               gap_scale: Any = None, gap_cosine: Any = None) -> Union[Features, List[Features]]: ...


def signatures(X: Batch, level: Optional[SupportsIndex] = None, *, n_jobs: Optional[int] = None,
               out: Optional[Features] = None, cumulative: bool = False,
               words: Words = None, semiring: str = "real",
               channels_last: bool = False, nan_padding: str = "error",
               pool: Optional[Sequence[str]] = None,
               thresholds: Any = None,
               decay: float = 0.0, n_words: Optional[int] = None,
               max_weight: Optional[int] = None,
               random_state: Any = None, order: str = "strict",
               normalisation: Optional[str] = None,
               letter_function: Any = None, gap_decay: Any = None,
               gap_scale: Any = None, gap_cosine: Any = None) -> Union[Features, List[Features]]:
    """The ISS of each series of a batch, one row per series.

    Parameters
    ----------
    X : array-like or iterable of series
        A 2-D array (numpy array, pandas DataFrame, ...) of one series per
        row, read in place when it holds float64, float32 or integers (in
        any memory layout), or any iterable of series of any lengths, each a
        sequence or a 1-D array that ``tevra.compute`` takes (list, tuple,
        numpy array, pandas Series, ...), each converted once. A 1-D object
        array of series counts as such an iterable; a 1-D array of numbers
        is refused (pass ``[x]`` for one series). Series of several
        channels: a 3-D array of shape (series, channels, points), as aeon
        and sktime lay them out (read in place), or a list of 2-D arrays of
        shape (channels, points) of any lengths. sktime's nested DataFrame
        (a pandas Series of points in each cell, one column per channel)
        is read as the list of its rows' series.
    level : int
        The largest weight of a word: all words of weight 1 to ``level``
        (see :func:`words`). Every series needs at least ``level`` points
        (and at least one). Give ``level`` or ``words``, not both.
    n_jobs : int or None, default None
        Native threads, as in scikit-learn: None or 1 computes on one
        thread, -1 on every available core, -2 on all but one, and so on.
        The interpreter lock is released meanwhile. The result has the same
        bits for every value. At most one thread per series is started, and
        at most 1024. ``X`` and ``out`` are read and written in place until
        the call returns: other Python threads may read them meanwhile, but
        must not free their memory. ``ndarray.resize(refcheck=False)`` does
        that: numpy leaves the safety of that call to its caller, and no
        check can tell it happened, so the threads would read and write
        freed memory.
    out : ndarray of float64, optional
        A C-contiguous, aligned, writable array of the result's shape to
        write the result to (and return), instead of a new one. Not with
        ``cumulative`` for separate series.
    cumulative : bool, default False
        Return the values after every increment: entry ``[i, t]`` holds the
        sums over the first ``t`` increments of series ``i`` (+0.0 at
        ``t = 0``, and for words of more than ``t`` letters), which is
        ``tevra.compute(X[i, :t + 1], level)`` once ``t + 1 >= level``. In
        the max-plus and min-plus semirings, words of more than ``t``
        letters hold -inf and +inf (0 in the Bayesian one).

    words : sequence of words, or "random", optional
        Just these words, in this order (duplicates allowed): each a tuple
        of letters, a letter a tuple of one exponent per channel (each of
        size below 2**32; a negative one is a negative power, where a zero
        increment gives IEEE's infinities), or a label as
        :func:`word_labels` writes it with ``channels`` (``"[112][3]"``,
        ``"[1^-2,2]"``). Words that share a prefix share its
        computation. Every series needs as many points as the longest word
        has letters. ``"random"``: the words of ``random_words(n_words,
        channels, max_weight, random_state)`` over the channels of ``X``
        (as ``channels_last`` reads it), the same bits as passing that list
        (see :func:`random_words` for their distribution); no ``level``
        then.
    semiring : {"real", "maxplus", "minplus", "bayesian"}, default "real"
        "real" sums products of powers of the increments; "maxplus" takes
        the largest sum of letters' values ``a[c] * z[c][i]`` over all index
        tuples (and "minplus" the smallest): features invariant under time
        warping, in linear time. "bayesian" takes the largest product of
        the letters' powers (max as the sum, the product as the product)
        and needs series that never fall (every increment >= 0, else a
        ValueError names the first fall). A NaN anywhere gives NaN.
    order : {"strict", "nonstrict"}, default "strict"
        "strict" sums over the index tuples ``i1 < i2 < ... < ik``;
        "nonstrict" over ``i1 <= i2 <= ... <= ik``, where letters may share
        an increment (so a word of ``k`` letters has a value from the first
        increment on), in every semiring, with the same options. Every
        series still needs as many points as its longest word has letters.
    normalisation : {None, "linear", "sqrt"}, default None
        Each value after ``t >= 1`` increments divided by ``t`` ("linear")
        or by ``sqrt(t)`` ("sqrt", the root rounded once, then one rounded
        division): the end values by ``T`` or ``sqrt(T)`` for a series of
        ``T`` increments, the values after every increment (and so the
        pools over them) each by its own ``t``; values after no increment
        are left as they are. In every semiring and order.
    letter_function : str or sequence of str, optional
        Each increment taken through a function before a letter's power
        of it (or multiple, in the max-plus and min-plus semirings):
        ``"abs"`` (``|z|``), ``"pos"`` (the positive part ``max(z, 0)``),
        ``"neg"`` (the negative part ``max(-z, 0)``) or ``"sign"`` (-1, 0
        or 1), zeros giving +0.0 and NaN staying NaN; one name for every
        channel, or one per channel (None: the increment itself). The
        powers are then one call of ``pow`` each. With "bayesian", the
        channels of "abs", "pos" and "neg" may fall.
    gap_decay : sequence of float, optional
        One rate ``a_j >= 0`` per gap, inner to outer (gap ``j`` follows
        letter ``j``; the last gap of a word of ``k`` letters runs from its
        last index to ``t``): each strict index tuple is weighted by
        ``exp(-q_j * (i_{j+1} - i_j - 1))`` over its gaps ``j < k`` and by
        ``exp(-q_k * (t - i_k))``, with ``q_j = a_j / T`` (``T`` the
        series' increments, or ``gap_scale``), rounded once; gaps past the
        rates, or of rate 0, are not weighted (so ``k - 1`` rates leave a
        word's last gap unweighted). In max-plus and min-plus the
        exponents are added. Equal rates with ``gap_scale=1`` give the bits
        of ``decay`` at that rate. Not with ``decay``.
    gap_scale : float, optional
        The steps that ``gap_decay``'s rates (or ``gap_cosine``'s
        frequencies) are per, in place of each series' increments (a
        stream needs it).
    gap_cosine : sequence of float, optional
        One frequency ``f_j`` per gap, inner to outer, as ``gap_decay``:
        each tuple weighted by the product of ``cos(w_j * g_j)`` over its
        gaps, ``w_j = f_j / T`` (or ``/ gap_scale``) and ``g_j`` the steps
        that ``gap_decay`` counts; gaps past the frequencies, or of
        frequency 0, are not weighted. Each weighted depth keeps two
        states, the parts of its sums with ``exp(i * w_j * g_j)``, so the
        recurrence is one pass; real sums only, not with ``decay`` or
        ``gap_decay``.
    nan_padding : {"error", "trim", "propagate"}, default "error"
        Series of unequal lengths padded to one length with trailing NaN
        (tslearn's convention, and that of wide tables) would give rows of
        NaN, so a series that ends in NaN is refused with a ValueError;
        with "trim", trailing NaN ends the series (with several channels, a
        point where every channel is NaN), and the rest is computed as a
        series of that length; with "propagate" it gives NaN sums, as in
        ``tevra.compute``. NaN inside a series always gives NaN.
    channels_last : bool, default False
        Take a 3-D ``X`` as (series, points, channels), as tslearn and Keras
        lay it out, or the series of a list as (points, channels); read in
        place all the same. Without it, a 3-D array of more channels than
        points gives a UserWarning that names this option: such an array is
        most likely laid out the other way round.
    pool : sequence of str, optional
        Pool each word's values over time instead of taking the last one,
        in the same pass, without holding the values after every
        increment. For a series of ``T >= 2`` points, ``c_t`` is the word's
        value after ``t`` increments (the ``cumulative=True`` column, less
        its row ``t = 0``) for ``t = 1 .. T-1``, and ``n = T - 1``; a
        series of one point has the one value ``c_0`` with ``n = 1`` and
        ``t = 0``. With ``b`` the word's threshold:

        - ``"end"``: ``c_{T-1}``, the value without ``pool``;
        - ``"max"``, ``"min"``: the largest and smallest ``c_t``, NaN if
          any ``c_t`` is NaN; of equal values (-0.0 and +0.0) the first;
        - ``"mean"``: ``c_1 + c_2 + ... + c_n``, added in order of ``t``
          (each sum rounded), then divided by ``n`` once; NaN if any
          ``c_t`` is;
        - ``"ppv"`` (the proportion of positive values, of ``c_t - b``):
          the number of ``t`` with ``c_t > b``, divided by ``n``; a NaN
          ``c_t`` (or ``b``) is not above;
        - ``"lspv"`` (the longest stretch of positive values): the number
          of steps of the longest run of
          consecutive ``t`` with ``c_t > b``, divided by ``n``;
        - ``"argmax"``: the first ``t`` with ``c_t`` equal to the max,
          divided by ``n``; NaN when the max is.

        The columns are pool-major: all words for ``pool[0]``, then all
        for ``pool[1]``, ... (labels: :func:`word_labels` with ``pool``),
        so ``pool=("end",)`` gives the result without ``pool``. Each pool
        at most once. Not with ``cumulative``.
    thresholds : array-like of float, optional
        ``b`` of each word, shape (number of words,), in the order of the
        words; 0.0 for each when not given. Used by "ppv" and "lspv", and
        so given only with ``pool``. Or
        ``Q`` thresholds per word, shape (number of words, Q): then
        ``"ppv"`` and ``"lspv"`` each take ``Q`` columns per word,
        word-major (word 0 at ``b[0, 0] .. b[0, Q-1]``, then word 1, ...:
        column ``j * Q + q`` of the pool's block is word ``j`` at ``b[j,
        q]``), the same bits as ``Q`` calls with ``b[:, q]`` each, while
        the other pools keep one column per word, computed once (labels:
        :func:`word_labels` with ``pool`` and ``thresholds=Q``).
    decay : float, default 0.0
        Discounting: a finite ``alpha >= 0`` that weights each index tuple
        ``i_1 < ... < i_k`` (increments counted from 1) by
        ``exp(-alpha * (t - i_1 + 1 - k))`` after ``t`` increments, one
        factor ``exp(-alpha)`` per step from ``i_1`` to ``t`` that is not in
        the tuple, so that older patterns fade. Every word's value,
        one-letter words included, follows ``v(t) = d * v(t - 1) + f(z_t) *
        v_parent(t - 1)`` with ``d = exp(-alpha)`` rounded once (each
        product rounded, then the sum); in max-plus ``max(v(t - 1) - alpha,
        u(z_t) + v_parent(t - 1))`` and in min-plus the same with min (there
        the discount favours the older tuples). Words of more letters than
        increments keep their start value. ``decay=0`` gives the plain
        values bit for bit. Columns and labels are those without it; it
        composes with ``pool`` (the pools of the discounted values).
    n_words : int, optional
        The number of random words, with ``words="random"`` only: at most
        the number of words of weight 1 to ``max_weight`` over the channels
        of ``X``.
    max_weight : int, optional
        The largest weight of a random word, with ``words="random"`` only;
        3 when not given.
    random_state : int, numpy Generator or RandomState, or None
        The seed of the random words, with ``words="random"`` only: an int
        gives the same words every time.

    Returns
    -------
    numpy.ndarray of float64, or list of them
        Shape (number of series, 2**level - 1): row ``i`` holds
        ``tevra.compute(X[i], level)``, bit for bit, its columns in the
        order of :func:`word_labels`. With ``cumulative``, shape (number of
        series, points, 2**level - 1) for a 2-D array, and a list of arrays
        of shape (points of series i, 2**level - 1) for separate series.
        With several channels, ``words`` or another semiring, shape (number
        of series, number of words), in the order of :func:`words` with
        ``channels`` or of ``words``; with one channel and the real semiring
        the values are those of ``tevra.compute``, bit for bit; with
        ``cumulative``, shape (number of series, points, number of words),
        or a list for separate series. :func:`feature_count` gives the
        number of columns of a setting before any work: it grows fast with
        the channels, 49,412 words at level 5 over 6 channels. With ``pool``, shape (number of
        series, len(pool) * number of words), with ``Q`` columns per word
        for "ppv" and "lspv" when ``thresholds`` has shape (number of
        words, Q).

    Raises
    ------
    ValueError
        If a series has fewer points than ``level`` (or none), naming its
        row; if ``X`` is a 1-D array of numbers or has more than two
        dimensions; if ``level`` is negative; if ``n_jobs`` is 0; if
        ``out`` has the wrong shape, dtype or layout; if ``pool`` names an
        unknown pool, none or one twice, or comes with ``cumulative``; if
        ``thresholds`` has another shape than (number of words,) or (number
        of words, Q) with Q >= 1, or comes without ``pool``; if ``decay``
        is negative, NaN, infinite or no number; if ``words`` is a string
        other than ``"random"``; or, naming the argument, if ``n_words``,
        ``max_weight`` or ``random_state`` comes without
        ``words="random"``, ``level`` with it, or ``n_words`` or
        ``max_weight`` is not a positive int or asks for more words than
        there are.
    TypeError
        If ``level`` or ``n_jobs`` is not an integer, or a series (or
        ``thresholds``) holds something that is not a number, ``None``
        included, or is no series at all.
    MemoryError
        If the result cannot be allocated, before any work starts.
    KeyboardInterrupt
        On Ctrl-C, within about 0.1 s once the rows being computed end.

    Warns
    -----
    UserWarning
        For a 3-D array of more channels than points without
        ``channels_last``.

    Examples
    --------
    >>> signatures([[0.0, 1.0, 3.0], [0.0, -1.0, 1.0, 4.0]], 2)
    array([[ 3.,  5.,  2.],
           [ 4., 14.,  1.]])
    >>> signatures([[0.0, 2.0, 1.0, 3.0]], 1, pool=("end", "max", "argmax", "ppv"),
    ...            thresholds=[1.5])
    array([[3.        , 3.        , 1.        , 0.66666667]])
    >>> from tevra_features import random_words
    >>> X = np.random.default_rng(0).normal(size=(2, 3, 10))  # 2 series of 3 channels
    >>> np.array_equal(signatures(X, words="random", n_words=5, random_state=0),
    ...                signatures(X, words=random_words(5, 3, random_state=0)))
    True
    """
    X = unnested(X)
    chosen = word_choice(words, level, n_words, max_weight, random_state)
    result = computed_signatures(X, level, n_jobs=n_jobs, out=out, cumulative=cumulative, words=chosen,
                                 semiring=semiring, channels_last=channels_last, nan_padding=nan_padding,
                                 pool=pool, thresholds=thresholds, decay=decay, order=order,
                                 normalisation=normalisation, letter_function=letter_function,
                                 gap_decay=gap_decay, gap_scale=gap_scale, gap_cosine=gap_cosine)
    if not channels_last:
        warn_of_layout(X)
    return result


def computed_signatures(X: Batch, level: Optional[SupportsIndex] = None, *, n_jobs: Optional[int] = None,
                        out: Optional[Features] = None, cumulative: bool = False,
                        words: Union[Sequence[Any], RandomDraw, None] = None, semiring: str = "real",
                        channels_last: bool = False, nan_padding: str = "error",
                        pool: Optional[Sequence[str]] = None, thresholds: Any = None, decay: float = 0.0,
                        order: str = "strict", normalisation: Optional[str] = None,
                        letter_function: Any = None, gap_decay: Any = None,
                        gap_scale: Any = None, gap_cosine: Any = None) -> Union[Features, List[Features]]:
    """signatures() without its warning about the layout, for X that the
    package has already laid out, and with words="random" as word_choice
    gives it."""
    threads = thread_count(n_jobs)
    padding = checked_padding(nan_padding)
    alpha = checked_decay(decay)
    order_code(order)  # checked
    normalisation_code(normalisation)  # checked
    checked_gaps(gap_decay, gap_scale, alpha, gap_cosine=gap_cosine, semiring=semiring)
    if thresholds is not None and pool is None:
        raise ValueError('thresholds are compared with by the pools "ppv" and "lspv" only: '
                         'give pool as well, for example pool=("ppv",)')
    # Pools of discounted sums of separate series come from the words' walk,
    # which pools any decay; those of a 2-D array's rows, from its lanes.
    if (words is not None or semiring != "real" or order != "strict" or normalisation is not None
            or letter_function is not None or gap_decay is not None or gap_cosine is not None
            or channels_last or has_channels(X)
            or (alpha != 0.0 and pool is not None and not _pooled_in_lanes(X, padding))):
        return word_signatures(X, level, words, semiring, channels_last, threads, out,
                               bool(cumulative), padding, pool, thresholds, alpha, order, normalisation,
                               letter_function, gap_decay, gap_scale, gap_cosine)
    if level is None:
        raise TypeError("signatures() needs level (or words)")
    pools = None if pool is None else checked_pools(pool)
    if pools is not None and cumulative:
        raise ValueError("pool cannot be given with cumulative=True")
    depth = checked_level(level)
    rows = unpadded(batch_rows(X, depth), padding)
    if pools is not None:
        return _pooled_signatures(rows, depth, threads, out, pools, thresholds, alpha)
    if isinstance(rows, np.ndarray):
        return _signatures_of_array(rows, depth, threads, out, bool(cumulative), alpha)
    return _signatures_of_series(rows, depth, threads, out, bool(cumulative), alpha)


def _pooled_in_lanes(X: Any, padding: str) -> bool:
    """Whether the pools of X, with a decay, come from the engine's pools of
    a 2-D array, a series per vector lane: a 2-D array of numbers (not
    objects) of at least 2 points per row, none of which is to be trimmed;
    any other call with a decay goes through the words' walk."""
    return bool(isinstance(X, np.ndarray) and X.ndim == 2 and X.dtype.kind in "biuf"
                and X.shape[1] >= 2
                and (padding == "propagate" or X.dtype.kind != "f" or X.shape[0] == 0
                     or not np.isnan(X[:, -1]).any()))


def word_choice(words: Any, level: Optional[SupportsIndex], n_words: Any, max_weight: Any,
                random_state: Any) -> Union[Sequence[Any], RandomDraw, None]:
    """The words of signatures() as computed_signatures takes them: a
    RandomDraw for words="random" (max_weight 3 when None), else `words`;
    ValueError naming the argument that does not go with them."""
    if isinstance(words, str):
        if words != "random":
            raise ValueError(f'words must be a sequence of words or "random", got {words!r}')
        if level is not None:
            raise ValueError('level cannot be given with words="random": max_weight bounds the '
                             'weight of the random words')
        return RandomDraw(n_words, 3 if max_weight is None else max_weight, random_state)
    for name, value in (("n_words", n_words), ("max_weight", max_weight), ("random_state", random_state)):
        if value is not None:
            raise ValueError(f'{name} is used only with words="random", got {name}={value!r}')
    return words  # type: ignore[no-any-return]


def warn_of_layout(X: Any) -> None:
    """A UserWarning naming channels_last for a 3-D array of more channels
    than points: most likely a (series, points, channels) array, as tslearn
    and Keras lay them out, read the other way round."""
    shape = getattr(X, "shape", None)
    if isinstance(X, (list, tuple)) or not isinstance(shape, tuple) or len(shape) != 3:
        return
    if shape[1] > shape[2]:
        warnings.warn(
            f"X of shape {shape} was read as {shape[0]} series of {shape[1]} channels of {shape[2]} "
            f"points each, more channels than points; if it is laid out as (series, points, "
            f"channels), as tslearn and Keras do, pass channels_last=True", UserWarning,
            stacklevel=caller_level())


def caller_level() -> int:
    """The stack level of warnings.warn, called by the caller of this
    function, that names the user's line: the first frame outside this
    package and scikit-learn (whose wrappers call transform)."""
    frame: Optional[FrameType] = sys._getframe(1)
    level = 1
    while frame is not None and frame.f_globals.get("__name__", "").startswith(_CALLERS):
        frame, level = frame.f_back, level + 1
    return level


_CALLERS = ("tevra_features.", "sklearn.")


def thread_count(n_jobs: Optional[int]) -> int:
    """The threads that n_jobs asks for, as scikit-learn counts them."""
    if n_jobs is None:
        return 1
    if isinstance(n_jobs, bool):
        raise TypeError("n_jobs must be an int or None, not bool")
    count = operator.index(n_jobs)
    if count == 0:
        raise ValueError("n_jobs == 0 has no meaning: use None or 1 for one thread")
    if count < 0:
        count = max(1, available_cores() + 1 + count)
    return min(count, _MAX_THREADS)


def available_cores() -> int:
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def batch_rows(X: Batch, level: int) -> Union[npt.NDArray[Any], List[npt.NDArray[np.float64]]]:
    """The series of a batch: a 2-D array that the engine reads in place, or
    a list of float64 series, each converted and checked for `level` in
    turn, so that the first bad row is the one reported."""
    if isinstance(X, (list, tuple)):
        return [one_series(row, index, level) for index, row in enumerate(X)]
    if hasattr(X, "__array__"):
        array = np.asarray(X)
        if array.ndim == 2 and array.dtype != object:
            return _readable(array)
        if array.ndim == 2 or (array.ndim == 1 and array.dtype == object):
            return [one_series(row, index, level) for index, row in enumerate(array)]
        hint = "; for one series x, pass [x]" if array.ndim == 1 else ""
        raise ValueError(
            f"X must be 2-D, one series per row, or an iterable of series; "
            f"got a {array.ndim}-D array{hint}")
    return [one_series(row, index, level) for index, row in enumerate(X)]  # type: ignore[arg-type]


def _readable(array: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """A 2-D array of numbers as the engine reads it: itself where it can,
    else converted as ``tevra.compute`` converts its items."""
    if array.dtype.kind == "b":
        return array.view(np.uint8)
    if array.dtype.kind not in "fiu":
        raise TypeError(f"X holds {array.dtype} values, not real numbers")
    if array.dtype not in IN_PLACE:  # another byte order or width
        return array.astype(np.float64)
    if any(stride % array.itemsize for stride in array.strides):
        return np.ascontiguousarray(array)
    return array


def one_series(row: Any, index: int, level: int) -> npt.NDArray[np.float64]:
    """One series as a float64 array, converted as ``tevra.compute``
    converts it, with at least the points that `level` needs."""
    series = None
    if hasattr(row, "__array__") and not isinstance(row, (list, tuple)):
        array = np.asarray(row)
        if array.ndim != 1:
            raise ValueError(f"row {index} of X is not one series: its shape is {array.shape}")
        if array.dtype.kind in "fiub":
            series = array.astype(np.float64, copy=False)
    if series is None:
        try:
            series = _engine.as_series(row)
        except TypeError as error:
            raise TypeError(f"row {index} of X: {error}") from error
    _check_lengths([len(series)], level, first=index)
    return series


def _check_lengths(lengths: Iterable[int], level: int, first: int = 0) -> None:
    for index, points in enumerate(lengths, start=first):
        if points < max(level, 1):
            raise ValueError(
                f"row {index} of X has {points} point(s), but level {level} needs at least "
                f"{max(level, 1)}")


def _check_row_size(level: int) -> None:
    """ValueError for a level whose single row no array can hold (numpy
    refuses arrays of 2**63 bytes or more, even empty ones)."""
    if level >= 60:
        raise ValueError(f"level {level} gives 2**{level} - 1 values per series, 8 bytes each: "
                         f"more than any array can hold")


def _signatures_of_array(X: npt.NDArray[Any], level: int, threads: int, out: Any,
                         cumulative: bool, decay: float = 0.0) -> Features:
    count, points = X.shape
    _check_lengths([points] * min(count, 1), level)
    _check_row_size(level)
    words = 2**level - 1
    result = checked_out(out, (count, points, words) if cumulative else (count, words))
    if out is not None and np.may_share_memory(result, X):
        raise ValueError("out must not share memory with X")
    if level > 0 and count > 0:
        _engine.signatures_of_array(X, level, min(threads, count), result, cumulative, decay=decay)
    return result


def _signatures_of_series(series: List[npt.NDArray[np.float64]], level: int, threads: int,
                          out: Any, cumulative: bool, decay: float = 0.0) -> Union[Features, List[Features]]:
    _check_lengths([len(row) for row in series], level)  # again, after any trimming
    _check_row_size(level)
    words = 2**level - 1
    if cumulative:
        if out is not None:
            raise ValueError("out cannot be given with cumulative=True for separate series")
        total = 8 * words * sum(len(row) for row in series)
        if total >= BYTE_LIMIT:
            raise MemoryError(f"the results would take {total} bytes")
        results = [checked_out(None, (len(row), words)) for row in series]
        if level > 0 and series:
            _engine.signatures_of_series(series, level, min(threads, len(series)), results, True,
                                         decay=decay)
        return results
    result = checked_out(out, (len(series), words))
    if out is not None and any(np.may_share_memory(result, row) for row in series):
        raise ValueError("out must not share memory with X")
    if level > 0 and series:
        _engine.signatures_of_series(series, level, min(threads, len(series)), [result], False,
                                     decay=decay)
    return result


def _pooled_signatures(rows: Rows, level: int, threads: int, out: Any, pools: Tuple[str, ...],
                       thresholds: Any, decay: float = 0.0) -> Features:
    """The pools of a 2-D array's rows or of separate series (signatures
    with ``pool``), pool-major; a decay for a 2-D array only."""
    count = len(rows)
    lengths = [rows.shape[1]] * min(count, 1) if isinstance(rows, np.ndarray) else [len(r) for r in rows]
    _check_lengths(lengths, level)  # again, after any trimming
    _check_row_size(level)
    words = 2**level - 1
    bounds = checked_thresholds(thresholds, words)
    width = pooled_width(pools, words, per_word(bounds))
    if width * 8 >= BYTE_LIMIT:
        raise MemoryError(f"{len(pools)} pools of 2**{level} - 1 words are too many to hold")
    result = checked_out(out, (count, width))
    arrays = [rows] if isinstance(rows, np.ndarray) else rows
    if out is not None and any(np.may_share_memory(result, row) for row in arrays):
        raise ValueError("out must not share memory with X")
    if level == 0 or count == 0:
        return result
    if isinstance(rows, np.ndarray):
        _engine.pooled_signatures_of_array(rows, level, min(threads, count), result,
                                           pool_codes(pools), bounds, decay=decay)
    else:
        _engine.pooled_signatures_of_series(rows, level, min(threads, count), result,
                                            pool_codes(pools), bounds)
    return result
