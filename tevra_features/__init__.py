"""Iterated-sums signature (ISS) features of time series: of one series or
a batch, of one channel or several, on native threads.

- :func:`signatures`: one row of iterated sums per series (or the values
  after every increment), for every word up to a level or chosen words,
  in the real, max-plus or min-plus semiring, computed by the native engine
  on ``n_jobs`` threads; with one channel, the bits of ``tevra.compute``.
- :func:`feature_count`: the number of features of a setting, before any
  work.
- :func:`words` and :func:`word_labels`: the word of each column, as tuples
  or as strings for column names; :func:`random_words`: words drawn at
  random, reproducibly.
- :func:`window_signatures`: the signatures of windows of each series; the
  augmentations :func:`add_time`, :func:`lead_lag`, :func:`add_basepoint`,
  :func:`cumulative_sum`, :func:`standardize` and :func:`increments`.
- :class:`SignatureStream`: the signature of a series that grows by pushes.
- :class:`ISSFeatures`: the scikit-learn transformer (needs scikit-learn);
  :class:`ISSClassifier` and :class:`ISSRegressor`: pooled features of
  prepared views, then a ridge model;
  ``tevra_features.aeon`` and ``tevra_features.sktime``: the same for those
  toolkits.
- :func:`signatures_from_long`: one feature row per id of a long-form
  pandas DataFrame (needs pandas).
- ``__version__`` and :func:`engine_info`: the installed version, and the
  instruction-set variant and powers the engine runs with.

numpy is required; scikit-learn and pandas are imported only when the part
that needs them is used (``pip install 'tevra[sklearn]'``, or
``pip install '.[sklearn]'`` from a checkout).
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, List


def _engine_missing(error: ImportError) -> ImportError:
    """The error for a package without its native engine: most often the
    source folder of a checkout, found first on sys.path, which hides the
    installed package."""
    import importlib.machinery
    import os

    folder = os.path.dirname(os.path.abspath(__file__))
    built = any(name.startswith("_engine.") and name.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))
                for name in os.listdir(folder))
    if built:  # built, but it does not load: that error says why
        return error
    checkout = os.path.isfile(os.path.join(os.path.dirname(folder), "pyproject.toml"))
    where = ("the source folder of a checkout, which hides the installed package when Python runs "
             "from the checkout's root" if checkout else "an installation without it")
    return ImportError(
        f"tevra_features cannot be imported from {folder}: that folder holds no built engine "
        f"(_engine), as it is {where}. Run Python from another folder (for example `cd /tmp`), "
        f"where it finds the installed tevra_features, after installing it with `pip install .` "
        f"from the checkout.", name="tevra_features._engine", path=folder)


try:
    from . import _engine  # noqa: F401  (first, for the error above)
except ImportError as _error:
    raise _engine_missing(_error) from None

from ._augment import (add_basepoint, add_time, cumulative_sum, increments, lead_lag,  # noqa: E402
                       standardize)
from ._batch import signatures  # noqa: E402
from ._info import __version__, engine_info  # noqa: E402
from ._long import signatures_from_long  # noqa: E402
from ._random_words import random_words  # noqa: E402
from ._stream import SignatureStream  # noqa: E402
from ._transform import feature_count  # noqa: E402
from ._windows import window_signatures  # noqa: E402
from ._words import word_labels, words  # noqa: E402

if TYPE_CHECKING:
    from ._classify import ISSClassifier, ISSRegressor
    from ._sklearn import ISSFeatures

__all__ = ["ISSClassifier", "ISSFeatures", "ISSRegressor", "SignatureStream", "add_basepoint", "add_time", "cumulative_sum",
           "engine_info", "feature_count", "increments", "lead_lag", "random_words",
           "window_signatures", "signatures", "signatures_from_long", "standardize", "word_labels", "words"]


def __getattr__(name: str) -> Any:
    # ISSFeatures derives from scikit-learn's classes, so it exists only once
    # scikit-learn is imported, on first use.
    if name == "ISSFeatures":
        from ._sklearn import ISSFeatures

        return ISSFeatures
    if name in ("ISSClassifier", "ISSRegressor"):
        from . import _classify

        return getattr(_classify, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> List[str]:
    # The public names, not the modules and typing names of this file.
    return sorted(__all__ + ["__version__"])
