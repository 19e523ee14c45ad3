"""Conveniences around ``tevra.compute``: word labels, the signatures of a
batch of series on native threads, streams, a scikit-learn transformer and
long-form pandas data.

- :func:`words` and :func:`word_labels`: the word of each entry of
  ``tevra.compute(x, level)``, as tuples or as strings for column names.
- :func:`signatures`: a 2-D array of one signature per series (or the
  values after every increment), computed by a native engine on threads
  (``n_jobs``), with the bits of ``tevra.compute``.
- :class:`SignatureStream`: the signature of a series that grows by pushes.
- :func:`window_signatures`, and the augmentations :func:`add_time`,
  :func:`lead_lag`, :func:`add_basepoint` and :func:`cumulative_sum`.
- :class:`ISSFeatures`: the scikit-learn transformer (needs scikit-learn);
  ``tevra_features.aeon`` and ``tevra_features.sktime``: the same for those
  toolkits.
- ``__version__`` and :func:`engine_info`: the installed version, and the
  instruction-set variant and powers the engine runs with.
- :func:`signatures_from_long`: one feature row per id of a long-form
  pandas DataFrame (needs pandas).

numpy is required; scikit-learn and pandas are imported only when the part
that needs them is used (``pip install 'tevra[sklearn]'``, or
``pip install '.[sklearn]'`` from a checkout).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any

from ._augment import add_basepoint, add_time, cumulative_sum, lead_lag, window_signatures
from ._batch import signatures
from ._info import __version__, engine_info
from ._long import signatures_from_long
from ._stream import SignatureStream
from ._words import word_labels, words

if TYPE_CHECKING:
    from ._sklearn import ISSFeatures

__all__ = ["ISSFeatures", "SignatureStream", "add_basepoint", "add_time", "cumulative_sum",
           "engine_info", "lead_lag", "window_signatures", "signatures", "signatures_from_long",
           "word_labels", "words"]


def __getattr__(name: str) -> Any:
    # ISSFeatures derives from scikit-learn's classes, so it exists only once
    # scikit-learn is imported, on first use.
    if name == "ISSFeatures":
        from ._sklearn import ISSFeatures

        return ISSFeatures
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(set(globals()) | {"ISSFeatures"})
