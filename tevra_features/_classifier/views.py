"""The classifier's and regressor's features: prepared views of each series
(dilated, scaled, values, their running sums or their increments, and the
increments of those after a basepoint), the pools of their words'
discounted sums, the values kept in place, and the scaling and clipping
learned at fit. Everything is learned from the training series alone and
applies to any batch of series, so that features can be computed chunk by
chunk."""

from __future__ import annotations

import math
from typing import Any, Iterable, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from .. import _engine
from .._signatures.letters import ChannelWord, channel_words, label, letter_table, word_count
from .._signatures.multichannel import semiring_code
from .._signatures.pool import THRESHOLD_POOLS, pool_codes, pooled_width
from .._signatures.random_words import random_words

Array = npt.NDArray[np.float64]
Series = Any  # a (series, channels, points) array, or a list of (channels, points) arrays

DECAYS = (0.0, 0.1, 0.3, 1.0)
# Each dilation's views: the real semiring under every decay of DECAYS, and
# max-plus and min-plus (the largest and smallest sums of the words'
# letters over increasing indices) under one decay.
SEMIRINGS = (("real", DECAYS), ("maxplus", (0.3,)), ("minplus", (0.3,)))
# The views, as (semiring, decay), that the classifier takes of the running
# sums of the scaled values (the series' integral) in place of the values:
# those of the decay 0.3. Their words then weigh the levels held over whole
# stretches rather than at single points, beside the views of the values
# under the other decays.
SUMMED = frozenset({("real", 0.3), ("maxplus", 0.3), ("minplus", 0.3)})
# The views that the regressor takes of the increments of the scaled values
# (their first differences) in place of the values: that of the real
# semiring under the decay 1.0. Its words then weigh the slopes and the
# changes of slope near each point, which the values' views see only
# through their one channel of increments.
STEPPED = frozenset({("real", 1.0)})
# What a view is taken of.
TAKEN = ("values", "sums", "steps")
POOLS = ("end", "mean", "argmax", "ppv", "lspv")
LEVELS = np.linspace(0.1, 0.9, 5)
MAX_WEIGHT = 3
ALL_WORDS = 40  # all words of weight <= 3 if at most this many, else this many random words
MIN_POINTS = 5  # points of x[::d] for dilation d to be used
MAX_DILATIONS = 4
SAMPLE = 8192  # values per word that a view's thresholds are learned from
POSITIONS = 64  # values of each channel kept where they are


def lengths(series: Series) -> List[int]:
    """The points of each series."""
    if isinstance(series, np.ndarray):
        return [series.shape[2]] * series.shape[0]
    return [item.shape[1] for item in series]


def channels(series: Series) -> int:
    """The channels of every series."""
    return int(series.shape[1] if isinstance(series, np.ndarray) else series[0].shape[0])


def dilations(points: int) -> List[int]:
    """1, 2, 4, ... while x[::d] keeps MIN_POINTS points, at most MAX_DILATIONS."""
    steps = [1]
    while len(steps) < MAX_DILATIONS and (points - 1) // (2 * steps[-1]) + 1 >= MIN_POINTS:
        steps.append(2 * steps[-1])
    return steps


def view(series: Series, dilation: int, mean: Array, scale: Array, of: str = "values") -> Series:
    """Every dilation-th point, each channel scaled by the training set's
    statistics, as channels [x_t, x_t - x_{t-1}] for t >= 1, after a point
    of 0 (the basepoint). `of` says what x_t is: "values", the scaled
    value z_t; "sums", the running sum of the scaled values up to t divided
    by the square root of the points taken (so that series of several
    lengths give sums of one scale), whose increments are the scaled
    values so divided; "steps", the increment z_t - z_{t-1} (0 at t = 0),
    whose increments are the changes of the increments."""
    if of not in TAKEN:
        raise ValueError(f"a view is of one of {TAKEN}, not {of!r}")

    def prepared(x: Array) -> Array:
        # Written in place into one array: the scaled values z_0..z_m (or
        # their running sums, or their increments) in the first channels,
        # their differences beside them, and z_0 then overwritten by the
        # basepoint.
        taken = x[..., ::dilation]
        count = taken.shape[-2]
        out = np.empty(taken.shape[:-2] + (2 * count, taken.shape[-1]))
        values, steps = out[..., :count, :], out[..., count:, :]
        np.subtract(taken, mean[:, None], out=values)
        np.divide(values, scale[:, None], out=values)
        if of == "sums":
            np.cumsum(values, axis=-1, out=values)
            values /= math.sqrt(taken.shape[-1])
        elif of == "steps":
            # The increments, computed beside the values, then moved over
            # them; the first is 0, as if z_{-1} were z_0.
            np.subtract(values[..., 1:], values[..., :-1], out=steps[..., 1:])
            values[..., 1:] = steps[..., 1:]
            values[..., 0] = 0.0
        np.subtract(values[..., 1:], values[..., :-1], out=steps[..., 1:])
        out[..., 0] = 0.0
        return out
    if isinstance(series, np.ndarray):
        return prepared(series)
    return [prepared(item) for item in series]


def positions(series: Series, count: int, mean: Array, scale: Array) -> Array:
    """The scaled values of each channel at `count` points spread evenly
    over each series (rounded indices of numpy.linspace), channel-major."""
    def kept(x: Array) -> Array:
        at = np.round(np.linspace(0, x.shape[-1] - 1, count)).astype(np.intp)
        z: Array = (x[..., at] - mean[:, None]) / scale[:, None]
        flat: Array = z.reshape(z.shape[:-2] + (-1,))
        return flat
    if isinstance(series, np.ndarray):
        return kept(series)
    return np.stack([kept(item) for item in series])


def finite(values: Array) -> Array:
    """values with NaN and infinities as 0, in place (one pass to find
    them, then only they are written)."""
    bad = ~np.isfinite(values)
    if bad.any():
        values[bad] = 0.0
    return values


def view_words(prepared: int, weight: int, rng: np.random.Generator) -> List[ChannelWord]:
    """Every word of weight at most `weight` over `prepared` channels when
    there are at most ALL_WORDS, else ALL_WORDS random words."""
    if word_count(weight, prepared) <= ALL_WORDS:
        return channel_words(weight, prepared)
    return random_words(ALL_WORDS, prepared, weight, rng)


class View:
    """One prepared view: a dilation, a decay, its words and their
    thresholds (the quantiles at LEVELS of the training values after every
    increment), of the values, their running sums or their increments, as
    `of` (one of TAKEN) says.
    The engine is called directly with the words' letter table, built once:
    the words are the estimator's own, checked when drawn."""

    def __init__(self, dilation: int, decay: float, words: List[ChannelWord], prepared: int,
                 semiring: str = "real", of: str = "values") -> None:
        if of not in TAKEN:
            raise ValueError(f"a view is of one of {TAKEN}, not {of!r}")
        self.semiring = semiring
        self.of = of
        self.dilation = dilation
        self.decay = decay
        self.words = words
        self.prepared = prepared
        self.letters, self.spelled = letter_table(words, prepared)
        # The thresholds of each word, one row per word: the engine pools
        # ppv at each of them in the one pass.
        self.thresholds = np.zeros((len(words), len(LEVELS)))

    @staticmethod
    def sampled(count: int, steps: int, rng: np.random.Generator) -> npt.NDArray[np.intp]:
        """The series, of `count` whose shortest view has `steps` steps, that
        the thresholds are learned from (sorted)."""
        return np.sort(rng.choice(count, min(count, max(1, math.ceil(SAMPLE / max(steps, 1)))),
                                  replace=False))

    def fit(self, part: Series, rng: np.random.Generator, threads: int) -> None:
        """Learns the thresholds from a sample of the training values of
        `part`, the prepared views of the series `sampled` chose."""
        threads = max(1, min(threads, len(part)))
        code = semiring_code(self.semiring)
        if isinstance(part, np.ndarray):
            part = np.ascontiguousarray(part)
            values = np.empty((len(part), part.shape[2], len(self.words)))
            _engine.word_signatures_of_array(part, self.letters, self.spelled, code, threads,
                                             values, True, decay=self.decay)
            rows = values[:, 1:].reshape(-1, len(self.words))
        else:
            items = list(part)
            blocks = [np.empty((item.shape[1], len(self.words))) for item in items]
            _engine.word_signatures_of_series(items, self.letters, self.spelled, code, threads,
                                              blocks, True, decay=self.decay)
            rows = np.concatenate([block[1:] for block in blocks])
        if len(rows) > SAMPLE:
            rows = rows[rng.choice(len(rows), SAMPLE, replace=False)]
        # numpy's quantile with method="lower", of each word's sorted values.
        at = np.floor(LEVELS * (len(rows) - 1) + 1e-9).astype(np.intp)
        ranked = np.sort(rows.T, axis=1)
        # A tropical word not reached yet is -inf (+inf for min-plus): such
        # a threshold is taken as 0, as is NaN.
        self.thresholds = np.ascontiguousarray(
            np.nan_to_num(ranked[:, at], nan=0.0, posinf=0.0, neginf=0.0))

    def features(self, prepared: Series, threads: int) -> Array:
        """The POOLS of each word, pool-major; ppv and lspv at each of the
        word's thresholds (word-major within the pool)."""
        pooled = np.empty((len(prepared), pooled_width(POOLS, len(self.words), len(LEVELS))))
        call = (_engine.pooled_word_signatures_of_array if isinstance(prepared, np.ndarray)
                else _engine.pooled_word_signatures_of_series)
        call(prepared, self.letters, self.spelled, semiring_code(self.semiring),
            max(1, min(threads, len(prepared))), pooled, pool_codes(POOLS), self.thresholds,
            decay=self.decay)
        return pooled

    def names(self) -> List[str]:
        """The names of `features`' columns."""
        ring = "" if self.semiring == "real" else f"{self.semiring}:"
        taken = "" if self.of == "values" else f"{self.of}:"
        head = f"d{self.dilation}:{ring}{taken}decay{self.decay:g}:"
        words = [label(word, self.prepared) for word in self.words]
        return [name for pool in POOLS for text in words
                for name in ([f"{head}{text}:{pool}@{level:.1f}" for level in LEVELS]
                             if pool in THRESHOLD_POOLS else [f"{head}{text}:{pool}"])]


def constant_columns(deviations: Array, means: Array, count: int) -> npt.NDArray[np.bool_]:
    """Whether each column is constant up to rounding: its variance within
    what rounding `count` values near its mean gives, as scikit-learn's
    StandardScaler tells."""
    eps = np.finfo(np.float64).eps
    variance = deviations ** 2
    constant: npt.NDArray[np.bool_] = variance <= count * eps * variance + (count * means * eps) ** 2
    return constant


def unit_if_constant(deviations: Array, means: Array, count: int) -> Array:
    """The deviations, 1 for a column that is constant up to rounding, so
    that rounding is not scaled up into a feature."""
    return np.where(constant_columns(deviations, means, count), 1.0, deviations)


class Featurizer:
    """The features of a fitted set of views, scaled by the training
    columns' mean and deviation and clipped to the training columns' range,
    so that a series unlike any in training gives features no larger than
    the training ones. Two blocks: the pooled words, and the values kept in
    place (with the log of the length when the training series had several
    lengths). Each series is taken at its own length. The views named, as
    (semiring, decay), in `summed` are of the running sums of the values,
    those in `stepped` of their increments."""

    # The pooled columns given (ascending), or None for all: set by `select`
    # when the head takes a screened subset.
    selected: Optional[npt.NDArray[np.intp]] = None

    def __init__(self, weight: int, threads: int,
                 summed: Iterable[Tuple[str, float]] = (),
                 stepped: Iterable[Tuple[str, float]] = ()) -> None:
        self.weight = weight
        self.threads = threads
        self.summed = frozenset(summed)
        self.stepped = frozenset(stepped)
        if self.summed & self.stepped:
            raise ValueError(f"views both of the running sums and of the increments: "
                             f"{sorted(self.summed & self.stepped)}")
        self.views: List[View] = []
        self.varied = False

    def fit(self, series: Series, rng: np.random.Generator) -> None:
        """Learns the views and the channels' scaling; the dilations are
        those of the shortest series."""
        flat = (series.transpose(1, 0, 2).reshape(channels(series), -1)
                if isinstance(series, np.ndarray) else np.concatenate(series, axis=1))
        scale = flat.std(axis=1)

        def take(chosen: npt.NDArray[np.intp]) -> Series:
            return series[chosen] if isinstance(series, np.ndarray) else [series[i] for i in chosen]
        self.fit_from(lengths(series), flat.mean(axis=1), np.where(scale > 0, scale, 1.0), take, rng)

    def fit_from(self, sizes: Sequence[int], mean: Array, scale: Array, take: Any,
                 rng: np.random.Generator) -> None:
        """Learns the views from the series' lengths, the channels' mean and
        scale, and `take`, which gives the series of some indices (a batch),
        so that the series themselves need not be at hand."""
        self.varied = len(set(sizes)) > 1
        self.channels = len(mean)
        self.mean, self.scale = mean, scale
        shortest = min(sizes)
        self.points = min(POSITIONS, shortest)
        prepared = 2 * self.channels
        for dilation in dilations(shortest):
            steps = -(-shortest // dilation) - 1
            for semiring, decays in SEMIRINGS:
                for decay in decays:
                    item = View(dilation, decay, view_words(prepared, self.weight, rng), prepared,
                                semiring, self.taken(semiring, decay))
                    chosen = View.sampled(len(sizes), steps, rng)
                    item.fit(view(take(chosen), dilation, mean, scale, item.of), rng,
                             self.threads)
                    self.views.append(item)

    def taken(self, semiring: str, decay: float) -> str:
        """What the view of this semiring and decay is of (one of TAKEN)."""
        if (semiring, decay) in self.summed:
            return "sums"
        return "steps" if (semiring, decay) in self.stepped else "values"

    def raw(self, series: Series) -> List[Array]:
        """The unscaled blocks: pooled words, and values in place."""
        need = (self.weight - 1) * max(view.dilation for view in self.views) + 1
        shortest = min(lengths(series))
        if shortest < need:
            raise ValueError(f"a series has {shortest} points, too few for the dilations "
                             f"used since fit, which need {need}")
        blocks = []
        for dilation in sorted({item.dilation for item in self.views}):
            # The dilation's series prepared once for its views of each of
            # the values, the running sums and the increments that it has.
            mine = [item for item in self.views if item.dilation == dilation]
            prepared = {of: view(series, dilation, self.mean, self.scale, of)
                        for of in {item.of for item in mine}}
            blocks += [item.features(prepared[item.of], self.threads) for item in mine]
        kept = positions(series, self.points, self.mean, self.scale)
        if self.varied:
            sizes = np.log(np.asarray(lengths(series), dtype=np.float64))
            kept = np.concatenate([kept, sizes[:, None]], axis=1)
        pooled = np.concatenate(blocks, axis=1)
        if self.selected is not None:
            pooled = pooled[:, self.selected]
        return [finite(pooled), finite(kept)]

    def select(self, columns: npt.NDArray[np.intp]) -> None:
        """From now on, only these pooled columns (ascending indices into
        the full pooled block) are given."""
        self.selected = np.asarray(columns, dtype=np.intp)

    def learn_scaling(self, blocks: Sequence[Array]) -> None:
        """The mean, deviation and range of each training column."""
        self.centres = [block.mean(axis=0) for block in blocks]
        self.deviations = [unit_if_constant(block.std(axis=0), c, len(block))
                           for block, c in zip(blocks, self.centres)]
        self.low = [(block.min(axis=0) - c) / d
                    for block, c, d in zip(blocks, self.centres, self.deviations)]
        self.high = [(block.max(axis=0) - c) / d
                     for block, c, d in zip(blocks, self.centres, self.deviations)]

    def scaling_from(self, centres: Array, deviations: Array, low: Array, high: Array,
                     split: int, count: int) -> None:
        """The scaling of `learn_scaling` from the columns' statistics
        gathered elsewhere (both blocks side by side, the first `split`
        columns the pooled words)."""
        deviations = unit_if_constant(deviations, centres, count)
        parts = [slice(0, split), slice(split, len(centres))]
        self.centres = [centres[part] for part in parts]
        self.deviations = [deviations[part] for part in parts]
        self.low = [(low[part] - centres[part]) / deviations[part] for part in parts]
        self.high = [(high[part] - centres[part]) / deviations[part] for part in parts]

    def scaled(self, blocks: Sequence[Array]) -> List[Array]:
        """The blocks scaled and clipped, in place."""
        for block, c, d, low, high in zip(blocks, self.centres, self.deviations, self.low,
                                          self.high):
            block -= c
            block /= d
            np.clip(block, low, high, out=block)
        return list(blocks)

    def widths(self) -> List[int]:
        """The number of columns of each block."""
        pooled = (sum(pooled_width(POOLS, len(item.words), len(LEVELS)) for item in self.views)
                  if self.selected is None else len(self.selected))
        return [pooled, self.channels * self.points + int(self.varied)]

    def names(self) -> List[List[str]]:
        """The names of both blocks' columns."""
        pooled = [name for item in self.views for name in item.names()]
        if self.selected is not None:
            pooled = [pooled[i] for i in self.selected]
        kept = [f"x{c + 1}@{i}" for c in range(self.channels) for i in range(self.points)]
        return [pooled, kept + (["log_length"] if self.varied else [])]
