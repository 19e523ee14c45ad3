"""Ridge regression with its penalty chosen by exact leave-one-out error,
from a spectrum of the centred features that either the n x n Gram matrix
or the p x p scatter matrix gives (whichever is smaller), so that the cost
is that of the smaller side.

With the centred features written Xc = Q diag(sqrt(s)) V^T (Q orthonormal,
n x r, over the directions of nonzero variance), the fit at penalty a is
Yhat = Q diag(s / (s + a)) Q^T Yc + mean(Y), and the diagonal of its hat
matrix, the intercept included, is h_i = sum_k Q_ik^2 s_k / (s_k + a) + 1/n.
The leave-one-out residual of sample i is (y_i - yhat_i) / (1 - h_i), for
every penalty from the one spectrum. The intercept is not penalised.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import List, Optional, Tuple

import numpy as np
import numpy.typing as npt

Array = npt.NDArray[np.float64]

# Eigenvalues below this fraction of the largest are taken as zero: their
# directions carry rounding, not data.
_RANK_TOLERANCE = 1e-12


@dataclass
class Scatter:
    """Sufficient statistics of a set of rows: their count, mean and
    centred scatter matrix (X - mean)^T (X - mean)."""

    count: int
    mean: Array
    scatter: Array

    @staticmethod
    def of(rows: Array) -> "Scatter":
        """The statistics of `rows` (n x p)."""
        mean = rows.mean(axis=0)
        centred = rows - mean
        return Scatter(len(rows), mean, centred.T @ centred)

    def merged(self, other: "Scatter") -> "Scatter":
        """The statistics of both sets of rows (Chan's pairwise update, which
        keeps the scatter centred instead of subtracting large sums)."""
        if self.count == 0:
            return other
        count = self.count + other.count
        delta = other.mean - self.mean
        mean = self.mean + delta * (other.count / count)
        scatter = self.scatter + other.scatter
        spread = np.outer(delta, delta)
        spread *= self.count * other.count / count
        scatter += spread
        return Scatter(count, mean, scatter)


@dataclass
class Spectrum:
    """The centred features' spectrum: Xc = Q diag(sqrt(s)) V^T, with
    either `right`, V diag(1 / sqrt(s)), which maps Q^T Yc to coefficients,
    or the centred features themselves as blocks of columns, from which
    the coefficients are Xc^T Q diag(1 / s) (Q^T Yc scaled)."""

    q: Array  # n x r
    s: Array  # r
    right: Optional[Array]  # p x r
    mean: Array  # p
    count: int
    centred: Optional[List[Array]] = None  # n x p, in blocks of columns

    def coefficients(self, weights: Array) -> Array:
        """V diag(1 / sqrt(s)) `weights` (r x t): the coefficients of the fit
        whose shrunk Q^T Yc is `weights`."""
        if self.right is not None:
            return self.right @ weights
        assert self.centred is not None
        u = self.q @ (weights / self.s[:, None])
        return np.concatenate([block.T @ u for block in self.centred])


def _kept(values: Array) -> npt.NDArray[np.bool_]:
    top = values.max(initial=0.0)
    keep: npt.NDArray[np.bool_] = np.greater(values, max(top, 0.0) * _RANK_TOLERANCE)
    return keep


def spectrum(rows: Array) -> Spectrum:
    """The spectrum of `rows` (n x p), from the smaller of the Gram and the
    scatter matrix."""
    count, width = rows.shape
    mean = rows.mean(axis=0)
    centred = rows - mean
    if count <= width:
        return _of_gram(centred @ centred.T, [centred], mean)
    return spectrum_of_scatter(Scatter(count, mean, centred.T @ centred), centred, centred=True)


def _of_gram(gram: Array, centred: List[Array], mean: Array) -> Spectrum:
    values, vectors = np.linalg.eigh(gram)
    keep = _kept(values)
    return Spectrum(vectors[:, keep], values[keep], None, mean, len(gram), centred)


def nested_spectra(first: Array, second: Array) -> List[Spectrum]:
    """The spectra of `first` (n x p) and of `first` and `second` side by
    side, as `spectrum` gives them, with the Gram matrix of `first` made
    once when there are at most as many rows as columns."""
    count = len(first)
    if count > first.shape[1]:
        return [spectrum(first), spectrum(np.concatenate([first, second], axis=1))]
    means = [first.mean(axis=0), second.mean(axis=0)]
    centred = [first - means[0], second - means[1]]
    gram = centred[0] @ centred[0].T
    both = gram + centred[1] @ centred[1].T
    return [_of_gram(gram, centred[:1], means[0]),
            _of_gram(both, centred, np.concatenate(means))]


def spectrum_of_scatter(stats: Scatter, rows: Optional[Array] = None, *,
                        centred: bool = False) -> Spectrum:
    """The spectrum from p x p statistics; Q comes from `rows` (the same rows
    the statistics were made of) when given, else it is left empty and the
    leave-one-out terms must be gathered row by row (see `loo_terms`)."""
    s, right = _scaled_eigenvectors(stats.scatter)
    q = np.empty((0, len(s)))
    if rows is not None:
        q = (rows if centred else rows - stats.mean) @ right
    return Spectrum(q, s, right, stats.mean, stats.count)


def _scaled_eigenvectors(scatter: Array) -> Tuple[Array, Array]:
    """The nonzero eigenvalues s of a p x p scatter matrix and V diag(1 /
    sqrt(s)) of their eigenvectors V, divided in place (one p x r matrix
    held beside the eigendecomposition's)."""
    values, vectors = np.linalg.eigh(scatter)
    keep = _kept(values)
    right = vectors[:, keep] if not keep.all() else vectors
    s = values[keep]
    right /= np.sqrt(s)
    return s, right


@dataclass
class RidgeFit:
    """The chosen penalty, its coefficients and intercept, the mean squared
    leave-one-out error at every penalty, and the leave-one-out
    predictions at the chosen one."""

    alpha: float
    index: int
    coef: Array  # p x t
    intercept: Array  # t
    loo_errors: Array  # one per penalty
    loo_predictions: Array  # n x t
    loo_spread: Array  # the standard error of each penalty's loo_errors


def loo_errors(spec: Spectrum, targets: Array, alphas: Array) -> Tuple[Array, Array, Array]:
    """The mean squared leave-one-out error at each penalty, its standard
    error (of the mean over samples), and Q^T Yc."""
    centred = targets - targets.mean(axis=0)
    projected = spec.q.T @ centred
    errors = np.empty(len(alphas))
    spread = np.empty(len(alphas))
    for j, alpha in enumerate(alphas):
        shrink = spec.s / (spec.s + alpha)
        fitted = spec.q @ (shrink[:, None] * projected)
        leverage = (spec.q ** 2) @ shrink + 1.0 / spec.count
        residual = (centred - fitted) / (1.0 - leverage)[:, None]
        each = np.mean(residual ** 2, axis=1)
        errors[j] = np.mean(each)
        spread[j] = np.std(each) / np.sqrt(len(each))
    return errors, spread, projected


def _chosen(errors: Array, spread: Array, one_se: bool) -> int:
    index = int(np.argmin(errors))
    if one_se:
        index = int(np.flatnonzero(errors <= errors[index] + spread[index])[-1])
    return index


def _loo_choice(targets: Array, loo: Array, one_se: bool) -> Tuple[Array, Array, int]:
    """The mean squared leave-one-out error at each penalty of `loo` (rows
    x targets x penalties), its standard error, and the chosen penalty's
    index."""
    each = np.mean((targets[:, :, None] - loo) ** 2, axis=1)  # rows x penalties
    errors = each.mean(axis=0)
    spread = each.std(axis=0) / np.sqrt(len(each))
    return errors, spread, _chosen(errors, spread, one_se)


def fit_ridge(spec: Spectrum, targets: Array, alphas: Array, *, one_se: bool = False) -> RidgeFit:
    """Ridge of `targets` (n x t) on the features of `spec`, at the penalty
    of `alphas` with the least leave-one-out error (the first of equals),
    or, with `one_se`, at the largest penalty whose error is within one
    standard error of the least (the one-standard-error rule, which
    prefers the simpler model when the data cannot tell them apart);
    `alphas` ascending."""
    errors, spread, projected = loo_errors(spec, targets, alphas)
    index = _chosen(errors, spread, one_se)
    alpha = float(alphas[index])
    means = targets.mean(axis=0)
    shrink = spec.s / (spec.s + alpha)
    fitted = spec.q @ (shrink[:, None] * projected)
    leverage = (spec.q ** 2) @ shrink + 1.0 / spec.count
    centred = targets - means
    loo = targets - (centred - fitted) / (1.0 - leverage)[:, None]
    coef = spec.coefficients(shrink[:, None] * projected)
    intercept = means - spec.mean @ coef
    return RidgeFit(alpha, index, coef, intercept, errors, loo, spread)


class StreamedRidge:
    """The ridge fit of `fit_ridge` from p x p statistics: the scatter of
    the centred features and their cross products with the centred
    targets. The leave-one-out terms are computed part by part from the
    same rows (`loo_part`, which needs only this object and the rows, so
    that parts can be computed anywhere), and `fit` takes them in the rows'
    order; no n x p or n x n matrix is held."""

    def __init__(self, scatter: Array, cross: Array, count: int, target_means: Array,
                 alphas: Array) -> None:
        self.s, self.right = _scaled_eigenvectors(scatter)
        self.cross = cross
        self.projected = self.right.T @ cross  # Q^T Yc
        self.count = count
        self.means = target_means
        self.alphas = alphas
        self.shrink = self.s[:, None] / (self.s[:, None] + alphas[None, :])  # r x penalties

    def loo_part(self, centred_rows: Array, targets: Array) -> Array:
        """The leave-one-out predictions of these rows (centred features,
        and their targets) at every penalty: rows x targets x penalties."""
        q = centred_rows @ self.right
        leverage = (q ** 2) @ self.shrink + 1.0 / self.count  # rows x penalties
        centred = targets - self.means
        part = np.empty((len(q), targets.shape[1], len(self.alphas)))
        for j in range(len(self.alphas)):
            fitted = q @ (self.shrink[:, j, None] * self.projected)
            part[:, :, j] = targets - (centred - fitted) / (1.0 - leverage[:, j, None])
        return part

    def fit(self, targets: Array, loo: Array, *, one_se: bool = False) -> RidgeFit:
        """The fit at the chosen penalty, from every row's `loo_part` (in the
        rows' order); the features' mean is taken as 0 (the rows came
        centred)."""
        errors, spread, index = _loo_choice(targets, loo, one_se)
        coef = self.right @ (self.shrink[:, index, None] * self.projected)
        return RidgeFit(float(self.alphas[index]), index, coef, self.means.copy(), errors,
                        loo[:, :, index], spread)

    def gcv_fit(self, target_scatter: Array) -> RidgeFit:
        """The fit at the penalty of the least generalised cross-validation
        error, (RSS / n) / (1 - df / n)^2 with df the hat matrix's trace
        (the intercept included), all from the statistics; `target_scatter`
        is Yc^T Yc. No leave-one-out terms are needed, nor given back."""
        total = float(np.trace(target_scatter))
        energy = np.sum(self.projected ** 2, axis=1)  # r
        rss = total - (2 * self.shrink - self.shrink ** 2).T @ energy
        df = self.shrink.sum(axis=0) + 1.0
        errors = (rss / (self.count * target_scatter.shape[0])) / (1.0 - df / self.count) ** 2
        index = int(np.argmin(errors))
        coef = self.right @ (self.shrink[:, index, None] * self.projected)
        return RidgeFit(float(self.alphas[index]), index, coef, self.means.copy(), errors,
                        np.zeros((0, len(self.means))), np.zeros_like(errors))


class BorderedRidge:
    """The ridge fit of `StreamedRidge` on the columns of `first` and k more
    beside them, from `first`'s eigendecomposition and a k x k system per
    penalty instead of an eigendecomposition of the (p + k) x (p + k)
    scatter. In `first`'s eigenbasis V (eigenvalues s) the penalised
    scatter is [[diag(s + a), C], [C^T, D + a]] with C = V^T B, B the
    cross scatter of the first columns with the new ones and D theirs; its
    inverse follows from the Schur complement S = D + a - C^T diag(1 / (s +
    a)) C. Directions of no variance among the first columns are left out,
    as `StreamedRidge` leaves them out; the data has no part in them."""

    def __init__(self, first: StreamedRidge, border: Array, scatter: Array, cross: Array) -> None:
        self.first = first
        self.basis = first.right * np.sqrt(first.s)  # V, p x r
        self.c = self.basis.T @ border  # r x k
        self.top = self.basis.T @ first.cross  # V^T G1, r x t
        self.cross = cross  # G2, k x t
        self.alphas = first.alphas
        self.count = first.count
        self.means = first.means
        self.solved = [self._solved(alpha, scatter) for alpha in self.alphas]

    def _solved(self, alpha: float, scatter: Array) -> Tuple[Array, Array, Array]:
        """E = diag(1 / (s + a)) C, S^-1 and the rotated coefficients at one
        penalty: the first columns' in V's basis (r x t), the new ones' (k x t)."""
        e = self.c / (self.first.s + alpha)[:, None]
        schur = scatter - self.c.T @ e
        schur[np.diag_indices_from(schur)] += alpha
        inverse = np.linalg.inv(schur)
        inverse = (inverse + inverse.T) / 2
        second = inverse @ (self.cross - e.T @ self.top)
        rotated = self.top / (self.first.s + alpha)[:, None] - e @ second
        return e, inverse, np.concatenate([rotated, second])

    def loo_pair(self, centred_rows: Array, targets: Array) -> List[Array]:
        """The leave-one-out predictions of these rows (of both sets of
        columns), as `StreamedRidge.loo_part` gives them, under `first` and
        under this head, from one projection onto V."""
        width = len(self.basis)
        z = centred_rows[:, :width] @ self.basis
        w = centred_rows[:, width:]
        centred = targets - self.means
        parts = [np.empty((len(z), targets.shape[1], len(self.alphas))) for _ in range(2)]
        squares = z * z
        for j, (alpha, (e, inverse, rotated)) in enumerate(zip(self.alphas, self.solved)):
            shrink = 1.0 / (self.first.s + alpha)
            leverage = squares @ shrink + 1.0 / self.count
            fitted = z @ (self.top * shrink[:, None])
            parts[0][:, :, j] = targets - (centred - fitted) / (1.0 - leverage[:, None])
            residual = w - z @ e
            leverage += np.einsum("ij,ij->i", residual @ inverse, residual)
            fitted = np.concatenate([z, w], axis=1) @ rotated
            parts[1][:, :, j] = targets - (centred - fitted) / (1.0 - leverage[:, None])
        return parts

    def fit(self, targets: Array, loo: Array, *, one_se: bool = False) -> RidgeFit:
        """As `StreamedRidge.fit`."""
        errors, spread, index = _loo_choice(targets, loo, one_se)
        rotated = self.solved[index][2]
        rank = self.basis.shape[1]
        coef = np.concatenate([self.basis @ rotated[:rank], rotated[rank:]])
        return RidgeFit(float(self.alphas[index]), index, coef, self.means.copy(), errors,
                        loo[:, :, index], spread)

