"""The scikit-learn transformer. Importing this module imports scikit-learn."""

from __future__ import annotations

import inspect
import numbers
from typing import Any, Dict, List, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from ._signatures.batch import Batch, Features, Rows, one_series, signatures
from ._signatures.transform import (cosine_names, cosine_sets, decay_names, decays, dilations, fit_setting,
                         fit_thresholds, refuse_too_large, setting_features, setting_names)
from ._nested import unnested
from ._optional import require
from ._signatures.multichannel import checked_gaps, checked_letter_function, normalisation_code, order_code
from ._padding import checked_padding
from ._signatures.pool import checked_pools
from ._signatures.words import word_labels

require("sklearn", "tevra_features.ISSFeatures")

from sklearn.base import BaseEstimator, TransformerMixin  # type: ignore[import-untyped]  # noqa: E402
from sklearn.utils.validation import check_array, check_is_fitted  # type: ignore[import-untyped]  # noqa: E402

try:  # scikit-learn 1.6 and newer
    from sklearn.utils.validation import validate_data as _validate_data
except ImportError:  # older: the estimator's own method
    def _validate_data(estimator: Any, X: Any, **options: Any) -> Any:
        return estimator._validate_data(X, **options)

# NaN and infinity pass through to the sums, as in tevra.compute. The option
# that allows them was renamed in scikit-learn 1.6.
_FINITE_OPTION = ("ensure_all_finite" if "ensure_all_finite" in inspect.signature(check_array).parameters
                  else "force_all_finite")
_ARRAY_OPTIONS: Dict[str, Any] = {"dtype": "numeric", _FINITE_OPTION: False}


class ISSFeatures(TransformerMixin, BaseEstimator):  # type: ignore[misc]
    """Iterated-sums signature (ISS) features of series, for scikit-learn.

    Each series (one row of ``X``) becomes the ``2**level - 1`` values of
    ``tevra.compute(series, level)``: one iterated sum per word of weight 1
    to ``level`` over the increments ``x[i+1] - x[i]``. A word is a tuple of
    positive exponents and its weight is their sum; the word ``(e1, ...,
    ek)`` sums ``z[i1]**e1 * ... * z[ik]**ek`` over all ``i1 < ... < ik``.

    Parameters
    ----------
    level : int, default 2
        The largest weight of a word. Every series needs at least ``level``
        points. The cost doubles with each level: ``2**level - 1`` features
        per series (level 5 gives 31, level 10 gives 1023, level 20 over a
        million), and the result of ``transform`` takes
        ``8 * (2**level - 1)`` bytes per series, for example 8 MB per series
        at level 20. The time per series grows with ``2**level`` times its
        length. Over several channels the words are many more, and with
        ``windows`` each window has its own: level 5 over 6 channels gives
        49,412 features per window, 197,648 with 4 windows.
        :func:`feature_count` gives the count of a setting before any work.
    prefix : str, default ""
        Put before every name of :meth:`get_feature_names_out`, for example
        ``"iss_"``.
    n_jobs : int or None, default None
        Native threads for ``transform``, as in :func:`signatures`: None or
        1 computes on one thread, -1 on every available core. The features
        have the same bits either way; the GIL is released meanwhile.
    words : sequence of words or labels, or "random", optional
        Compute just these words, in this order, instead of every word up to
        ``level`` (see :func:`signatures`): tuples of letters, each a tuple
        of one exponent per channel, or labels such as ``"[12][2]"``.
        ``"random"`` draws ``n_words`` words in ``fit`` over the channels
        after augmentation, of weight 1 to ``max_weight``, with
        ``random_state`` (``words_``; see :func:`random_words` for their
        distribution); ``level`` is then unused.
    n_words : int, optional
        The number of random words, with ``words="random"`` (unused
        otherwise): at most the number of words of weight up to
        ``max_weight``.
    max_weight : int, default 3
        The largest weight of a random word, with ``words="random"``
        (unused otherwise).
    semiring : {"real", "maxplus", "minplus", "bayesian"}, default "real"
        The semiring of the sums (see :func:`signatures`).
    order : {"strict", "nonstrict"}, default "strict"
        Sums over ``i1 < ... < ik`` or over ``i1 <= ... <= ik`` (see
        :func:`signatures`).
    normalisation : {None, "linear", "sqrt"}, default None
        The values divided by the increments ``t`` or by ``sqrt(t)`` (see
        :func:`signatures`).
    letter_function : str or sequence of str, optional
        ``"abs"``, ``"pos"``, ``"neg"`` or ``"sign"`` of each increment
        before its power, for every channel or one per channel (see
        :func:`signatures`).
    gap_decay : sequence of float, optional
        One rate per gap between a word's letters, inner to outer, per
        the series' increments or ``gap_scale`` steps (see
        :func:`signatures`); not with ``decay``.
    gap_scale : float, optional
        The steps of ``gap_decay``'s rates or ``gap_cosine``'s frequencies
        (see :func:`signatures`).
    gap_cosine : sequence of float, or list of them, optional
        One frequency per gap, each tuple weighted by the cosines of its
        gaps (see :func:`signatures`); real sums only. A list of sets of
        frequencies gives a block of features per set, named after
        ``"c0:"``, ``"c1:"``, ...
    windows : int or (int, int), optional
        The features of each window side by side (see
        :func:`window_signatures`): a count of equal windows of each series,
        by its own length, or windows of a length every stride points, which
        must give every series the number of windows seen in ``fit``.
    augment : str or sequence of str, default ()
        Augmentations applied in order before the sums: ``"time"``,
        ``"leadlag"``, ``"basepoint"``, ``"cumsum"``, ``"standardize"``,
        ``"increments"``, as :func:`add_time`, :func:`lead_lag`,
        :func:`add_basepoint`, :func:`cumulative_sum`, :func:`standardize`
        and :func:`increments`; one name alone may be a string.
    dilations : int or sequence of int, optional
        The features of ``x[::d]`` for each dilation ``d`` (every ``d``-th
        point from the first), each block as without ``dilations``, side by
        side in the given order, named after ``"dil{d}:"``; the
        augmentations apply to each dilated series. Each series needs more
        than ``d`` points. Pools that compare with thresholds take one
        dilation only.
    channels_last : bool, default False
        Whether a 3-D ``X`` is ``(series, points, channels)`` rather than
        ``(series, channels, points)``. Without it, a 3-D array of more
        channels than points gives a UserWarning naming this option: it is
        most likely laid out as tslearn and Keras do.
    nan_padding : {"propagate", "error", "trim"}, default "propagate"
        What a series that ends in NaN means (see :func:`signatures`): by
        default NaN anywhere shows in the sums, as scikit-learn expects of
        an estimator that takes NaN; "trim" takes trailing NaN for the
        padding of a shorter series, "error" refuses such a series. So
        series padded to one length with NaN (tslearn's layout, or a wide
        table) give rows of NaN by default, which an estimator after this
        one may refuse (``RidgeClassifierCV``: "Input X contains NaN"):
        pass ``nan_padding="trim"`` for them.
    decay : float or tuple of float, default 0.0
        Discounting (see :func:`signatures`): each index tuple
        ``i_1 < ... < i_k`` weighted by ``exp(-decay * (t - i_1 + 1 - k))``
        after ``t`` increments, so recent patterns count most; 0 gives
        the plain features. A tuple gives one block of columns per decay,
        side by side in its order, each block as a single decay gives it
        (with windows, window by window; with pools, pool by pool), its
        names after ``"d0:"``, ``"d1:"``, ... (the decay's place in the
        tuple). Pools that compare with thresholds take one decay only.
    pool : sequence of str, optional
        Pools over time of each word's values after every increment, in the
        same pass (see :func:`signatures`): ``"end"``, ``"max"``, ``"min"``,
        ``"mean"``, ``"ppv"`` (the proportion of positive values: of steps
        where the value is above its word's threshold), ``"lspv"`` (the
        longest stretch of positive values: the longest run of such steps,
        as a fraction of the steps), ``"argmax"``; the features are
        pool-major (within each window). The thresholds of ``"ppv"`` and
        ``"lspv"`` are learned in ``fit`` (``thresholds_``).
    random_state : int, RandomState instance or None, default None
        Draws the random words (with ``words="random"``) and the sample
        that ``fit`` learns the thresholds from (only with ``"ppv"`` or
        ``"lspv"`` in ``pool``); an int makes ``fit`` reproducible.

    Attributes
    ----------
    n_features_in_ : int
        The number of points of each series seen in ``fit``, when ``X`` was
        a 2-D array; ``transform`` then wants the same of a 2-D array. Not
        set when ``X`` was a list of series, nor with several channels or
        any of the options from ``words`` on.
    n_channels_ : int
        The channels of each series after augmentation, set with several
        channels or any of the options from ``words`` on; ``transform``
        wants the same.
    n_windows_ : int
        The windows per series, set when ``windows`` is given.
    words_ : list of words
        The words drawn in ``fit`` with ``words="random"``, each a tuple of
        letters of one exponent per channel (after augmentation), in the
        order of the features; named by their labels (``"[12][3]"``).
    thresholds_ : ndarray of float64, shape (number of words,)
        The threshold ``b`` of each word (in the order of the features of
        one pool), set when ``pool`` holds ``"ppv"`` or ``"lspv"``: from at
        most 64 training series, drawn without replacement, and at most 64
        of the steps ``t >= 1`` of each (over all its windows), the values
        ``c_t`` of word ``j`` (from 0) give their quantile at level
        ``frac((j + 1) * (sqrt(5) - 1) / 2)`` (MiniRocket's low-discrepancy
        levels: 0.618, 0.236, 0.854, 0.472, ...), NaN left out, taking a
        sampled value itself (numpy's ``method="lower"``); NaN for a word
        whose sampled values are all NaN.
    feature_names_in_ : ndarray of str
        The column names of ``X`` in ``fit``, when it was a DataFrame with
        string column names.

    See Also
    --------
    tevra_features.signatures : the same features as a function.
    tevra_features.word_labels : the feature names without the prefix.

    Notes
    -----
    The features come in the order of the words' codes: reading the code's
    bits from the highest down, each letter of exponent ``e`` is a 1 bit
    followed by ``e - 1`` zero bits, and feature ``i`` is the word of code
    ``i + 1``. So the words of weight 1 come first, then those of weight 2,
    and so on, and the features of ``level - 1`` are the first
    ``2**(level - 1) - 1`` of ``level``. Level 3 gives the words ``(1)``,
    ``(2)``, ``(1, 1)``, ``(3)``, ``(2, 1)``, ``(1, 2)``, ``(1, 1, 1)``,
    named ``"1"``, ``"2"``, ``"1,1"``, ``"3"``, ``"2,1"``, ``"1,2"``,
    ``"1,1,1"``.

    ``X`` is a 2-D array of one series per row (numpy array, DataFrame,
    ...), or a list, tuple or 1-D object array of 1-D series of any lengths.
    The number of features does not depend on the length of a series, but a
    2-D array's number of points is recorded in ``fit`` and checked in
    ``transform``, as scikit-learn does for any count of features; a list of
    series may hold any lengths, in ``fit`` and in ``transform``. NaN and
    infinite values are allowed and show in the sums; ``None`` and ``pd.NA``
    are no numbers (TypeError naming the row), as in :func:`signatures`. Word values grow like
    the increments to the power of the weight, so scale the features
    (``StandardScaler``) before a linear model.

    Examples
    --------
    >>> from tevra_features import ISSFeatures
    >>> ISSFeatures(level=2).fit_transform([[0.0, 1.0, 3.0], [0.0, -1.0, 1.0, 4.0]])
    array([[ 3.,  5.,  2.],
           [ 4., 14.,  1.]])
    >>> ISSFeatures(level=2, prefix="iss_").fit([[0.0, 1.0, 3.0]]).get_feature_names_out()
    array(['iss_1', 'iss_2', 'iss_1,1'], dtype=object)

    Several channels, shape (series, channels, points), name their words by
    letters in brackets:

    >>> import numpy as np
    >>> ISSFeatures(level=2).fit(np.zeros((1, 2, 3))).get_feature_names_out()
    array(['[1]', '[2]', '[11]', '[12]', '[22]', '[1][1]', '[1][2]', '[2][1]',
           '[2][2]'], dtype=object)

    Series padded with trailing NaN give NaN by default; "trim" ends each
    series at its padding:

    >>> padded = [[0.0, 1.0, 3.0], [0.0, 2.0, np.nan]]
    >>> ISSFeatures(level=1).fit_transform(padded)
    array([[ 3.],
           [nan]])
    >>> ISSFeatures(level=1, nan_padding="trim").fit_transform(padded)
    array([[3.],
           [2.]])
    """

    def __init__(self, level: int = 2, *, prefix: str = "", n_jobs: Optional[int] = None,
                 words: Optional[Sequence[Any]] = None, semiring: str = "real",
                 windows: Optional[Any] = None, augment: Union[str, Sequence[str]] = (),
                 channels_last: bool = False, nan_padding: str = "propagate",
                 pool: Optional[Sequence[str]] = None, random_state: Any = None,
                 decay: Any = 0.0, dilations: Optional[Any] = None, n_words: Optional[int] = None,
                 max_weight: int = 3, order: str = "strict",
                 normalisation: Optional[str] = None, letter_function: Any = None,
                 gap_decay: Any = None, gap_scale: Any = None, gap_cosine: Any = None) -> None:
        self.level = level
        self.prefix = prefix
        self.n_jobs = n_jobs
        self.words = words
        self.semiring = semiring
        self.windows = windows
        self.augment = augment
        self.channels_last = channels_last
        self.nan_padding = nan_padding
        self.pool = pool
        self.random_state = random_state
        self.decay = decay
        self.dilations = dilations
        self.n_words = n_words
        self.max_weight = max_weight
        self.order = order
        self.normalisation = normalisation
        self.letter_function = letter_function
        self.gap_decay = gap_decay
        self.gap_scale = gap_scale
        self.gap_cosine = gap_cosine

    def fit(self, X: Batch, y: Any = None) -> ISSFeatures:
        """Checks the series and the parameters, and records the input.

        Parameters
        ----------
        X : array-like of 2 or 3 dimensions, or list of series
            The series: a 2-D array of one series per row, a 3-D array
            ``(series, channels, points)`` (``(series, points, channels)``
            with ``channels_last``), or a list of 1-D series or of 2-D
            ``(channels, points)`` series, which may differ in length.
        y : ignored
            Not used; present for the pipeline API.

        Returns
        -------
        ISSFeatures
            This transformer, fitted.

        Raises
        ------
        ValueError
            If a series is shorter than ``level`` or empty, or is not
            numeric; if an array has another number of dimensions than 2
            or 3, or a list mixes 1-D and 2-D series; if ``level`` is
            negative or another parameter is malformed (the message names
            it); or if the features of ``X`` would take more than this
            machine's memory (the message gives their size).
        TypeError
            If ``level`` is not an int or ``prefix`` is not a str, or a
            series holds something that is not a number (``None``,
            ``pd.NA``).
        """
        self._check_parameters()
        X = unnested(X)
        for attribute in ("n_features_in_", "feature_names_in_", "n_channels_", "n_windows_",
                          "thresholds_"):
            self.__dict__.pop(attribute, None)
        if self._beyond_one_channel(X):
            fit_setting(self, self._univariate_checked(X, fitting=True))
        else:
            rows = self._checked_series(X, fitting=True)
            # Before any sums: fit_thresholds computes some. (Beyond level 64
            # the count only grows past any memory.)
            pools = 1 if self.pool is None else len(checked_pools(self.pool))
            refuse_too_large(len(rows), (2**min(self.level, 64) - 1) * pools * len(decays(self.decay)))
            if len(rows):
                fit_thresholds(self, rows)
        self._fitted = True
        return self

    def transform(self, X: Batch) -> Features:
        """The features of each series: ``signatures(X, level)`` with the
        options of this transformer.

        Parameters
        ----------
        X : array-like of 2 or 3 dimensions, or list of series
            As in :meth:`fit`, with the channels seen there (and, for a
            2-D array, its number of points); the series of a list may be
            of any lengths of at least ``level``.

        Returns
        -------
        ndarray of float64, shape (n_series, n_features)
            One row per series, its columns named by
            :meth:`get_feature_names_out`. With one channel and no options,
            ``n_features`` is ``2**level - 1`` and row ``i`` is
            ``tevra.compute(X[i], level)``, bit for bit; with several
            channels, pools, windows, decays or dilations, it is
            :func:`feature_count` of the setting.
        """
        check_is_fitted(self)
        self._check_parameters()
        X = unnested(X)
        if hasattr(self, "n_channels_"):
            return setting_features(self, self._univariate_checked(X, fitting=False))
        series = self._checked_series(X, fitting=False)
        blocks = [signatures(series, self.level, n_jobs=self.n_jobs, nan_padding=self.nan_padding,
                             pool=self.pool, thresholds=getattr(self, "thresholds_", None),
                             decay=alpha) for alpha in decays(self.decay)]
        return blocks[0] if len(blocks) == 1 else np.concatenate(blocks, axis=1)

    def get_feature_names_out(self, input_features: Optional[Sequence[str]] = None) -> npt.NDArray[np.object_]:
        """The names of the features: ``prefix`` and the word labels.

        Parameters
        ----------
        input_features : sequence of str, optional
            Checked against the input seen in ``fit`` (its number of points
            and its column names) and otherwise unused: the names of the
            features depend on ``level`` (and pools and a tuple of decays)
            only.

        Returns
        -------
        ndarray of str, shape (n_features,)
            ``prefix`` followed by each feature's label, in the order of
            the features: with one channel, the exponents of its word
            joined by commas (``"1"``, ``"2"``, ``"1,1"``, ...; ``2**level
            - 1`` of them); with several channels, its letters in brackets
            (``"[12][2]"``); after ``"w0:"``, ``"d0:"`` or ``"dil2:"`` for
            its window, decay or dilation, and before ``":max"`` for its
            pool (see :func:`word_labels`).
        """
        check_is_fitted(self)
        if input_features is not None:
            self._check_input_features(input_features)
        self._check_parameters()
        if hasattr(self, "n_channels_"):
            return np.asarray([self.prefix + name for name in setting_names(self)], dtype=object)
        labels = cosine_names(self.gap_cosine,
                              decay_names(self.decay, word_labels(self.level, pool=self.pool)))
        return np.asarray([self.prefix + label for label in labels], dtype=object)

    def _beyond_one_channel(self, X: Any) -> bool:
        """Whether X or the parameters need more than univariate real sums."""
        return (self.words is not None or self.semiring != "real" or self.order != "strict"
                or self.normalisation is not None or self.letter_function is not None
                or self.gap_decay is not None or self.gap_cosine is not None
                or self.windows is not None
                or bool(self.augment) or bool(self.channels_last) or self.dilations is not None
                or _several_channels(X))

    def _univariate_checked(self, X: Any, *, fitting: bool) -> Any:
        """X checked as one channel per series, as without the options,
        when it is not several channels per series."""
        if _several_channels(X):
            return X
        return self._checked_series(X, fitting=fitting)

    def __sklearn_is_fitted__(self) -> bool:
        return getattr(self, "_fitted", False)

    def __sklearn_tags__(self) -> Any:
        tags = super().__sklearn_tags__()
        tags.input_tags.allow_nan = True
        return tags

    def _more_tags(self) -> Dict[str, Any]:  # scikit-learn before 1.6
        return {"allow_nan": True}

    def _check_parameters(self) -> None:
        if not isinstance(self.level, numbers.Integral) or isinstance(self.level, bool):
            raise TypeError(f"level must be an int, not {type(self.level).__name__}")
        if self.level < 0:
            raise ValueError(f"level must be a non-negative integer, got {self.level}")
        if not isinstance(self.prefix, str):
            raise TypeError(f"prefix must be a str, not {type(self.prefix).__name__}")
        checked_padding(self.nan_padding)
        order_code(self.order)
        normalisation_code(self.normalisation)
        checked_letter_function(self.letter_function)
        for alpha in decays(self.decay):
            for frequencies in cosine_sets(self.gap_cosine):
                checked_gaps(self.gap_decay, self.gap_scale, alpha, gap_cosine=frequencies,
                             semiring=self.semiring)
        decays(self.decay)
        dilations(self)
        if self.pool is not None:
            checked_pools(self.pool)

    def _checked_series(self, X: Batch, *, fitting: bool) -> Rows:
        """The series of X, checked: a 2-D array, whose number of points is
        recorded in fit and checked in transform as scikit-learn does for
        any feature count, or a list of 1-D arrays of any lengths."""
        separate = _separate_series(X)
        if separate is None:
            _refuse_non_numbers(X)
            try:
                array = _validate_data(self, X, reset=fitting, **_ARRAY_OPTIONS)
            except ValueError as error:
                if fitting or "features, but" not in str(error):
                    raise
                # scikit-learn's message, which its checks match, then how
                # to give series of other lengths.
                raise ValueError(f"{error} A 2-D array fixes the series' length in fit; for "
                                 "series of other lengths, fit and transform lists of "
                                 "1-D series instead.") from None
            self._check_length(array.shape[1], "X has")
            return array  # type: ignore[no-any-return]
        try:
            lengths = {len(row) for row in separate}
        except TypeError:  # an unsized row, refused below
            lengths = set()
        if len(lengths) == 1:
            # Series of one length are checked in one go, as an array, but
            # their length is neither recorded nor checked.
            _refuse_non_numbers(separate)
            array = check_array(separate, estimator=self, **_ARRAY_OPTIONS)
            self._check_length(array.shape[1], "X has")
            return array  # type: ignore[no-any-return]
        return [self._checked_one_series(row, index) for index, row in enumerate(separate)]

    def _checked_one_series(self, row: Any, index: int) -> Any:
        array = np.asarray(row)
        if array.ndim != 1:
            raise ValueError(f"each series must be one-dimensional; series {index} has shape {array.shape}")
        # As scikit-learn's checks take a numeric array, at a fraction of
        # their cost per call, which would dwarf the sums of a short series.
        if array.dtype.kind == "O":
            # As signatures and tevra.compute convert it: None and pd.NA are
            # no numbers (TypeError), not missing values.
            array = one_series(array, index, 0)
        elif array.dtype.kind not in "biuf":
            raise ValueError(f"series {index} is not numeric: its dtype is {array.dtype}")
        self._check_length(len(array), f"series {index} has")
        return array

    def _check_length(self, points: int, subject: str) -> None:
        # Chosen words have their own lengths, checked with the sums.
        if self.words is None and points < self.level:
            raise ValueError(
                f"level {self.level} needs at least {self.level} points per series, but {subject} "
                f"{points} feature(s) (points)")

    def _check_input_features(self, input_features: Sequence[str]) -> None:
        # The messages are scikit-learn's own for the same checks.
        names = np.asarray(input_features, dtype=object)
        known = getattr(self, "feature_names_in_", None)
        if known is not None and not np.array_equal(names, known):
            raise ValueError("input_features is not equal to feature_names_in_")
        count = getattr(self, "n_features_in_", None)
        if count is not None and len(names) != count:
            raise ValueError(
                f"input_features should have length equal to number of features ({count}), "
                f"got {len(names)}")


def _several_channels(X: Any) -> bool:
    """Whether X holds series of several channels: a 3-D array, or a list
    or tuple of 2-D (channels, points) series."""
    if isinstance(X, (list, tuple)):
        return bool(X) and all(np.ndim(item) == 2 for item in X)
    if hasattr(X, "tocsr") or not hasattr(X, "__array__"):
        return False
    ndim = getattr(X, "ndim", None)
    return (np.asarray(X).ndim if ndim is None else ndim) == 3


def _refuse_non_numbers(X: Any) -> None:
    """TypeError naming the row, as signatures raises it, when X holds
    objects that are no numbers (None, pd.NA): scikit-learn's checks would
    read them as NaN, where signatures and tevra.compute refuse them."""
    if hasattr(X, "tocsr") or isinstance(X, np.ndarray) and X.dtype != object:
        return
    array = np.asarray(X.to_numpy(dtype=object) if hasattr(X, "to_numpy") else X)
    if array.dtype != object or array.ndim != 2:
        return
    # Other objects go to scikit-learn's checks, which refuse them as it does.
    missing = np.frompyfunc(lambda item: item is None or type(item).__name__ == "NAType", 1, 1)
    found = np.argwhere(missing(array).astype(bool))
    if found.size:
        row, column = (int(i) for i in found[0])
        # The message of signatures (and tevra.compute) for the same item.
        raise TypeError(f"row {row} of X: must be real number, not {type(array[row, column]).__name__}")


def _separate_series(X: Any) -> Optional[List[Any]]:
    """The series of X when X is a list or tuple of them, or a 1-D object
    array of them; None for an array, which scikit-learn checks as a whole."""
    if isinstance(X, (list, tuple)):
        return list(X)
    if hasattr(X, "__array__") and not hasattr(X, "tocsr"):
        array = np.asarray(X)
        if array.ndim == 1 and array.dtype == object:
            return list(array)
    return None


# Found (and pickled) under its public name, whichever module defines it.
ISSFeatures.__module__ = "tevra_features"
