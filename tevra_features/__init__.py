"""Iterated-sums signature (ISS) features of time series: of one series or
a batch, of one channel or several, on native threads.

- :func:`signatures`: one row of iterated sums per series (or the values
  after every increment), for every word up to a level or chosen words,
  in the real, max-plus, min-plus or Bayesian semiring, computed by the
  native engine on ``n_jobs`` threads; with one channel, the bits of
  ``tevra.compute``.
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
that needs them is used (``pip install ".[sklearn]"`` from the root of a
checkout of tevra, which is not on PyPI).

The package is imported in the main interpreter only: numpy does not
support sub-interpreters, and a batch there would never return, so the
import refuses them with an ImportError.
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


def _sub_interpreter() -> bool:
    """Whether this runs in a sub-interpreter, as CPython's own module for
    them tells where it has one (before 3.13 under its older name)."""
    import importlib

    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            interpreters = importlib.import_module(name)
        except ImportError:
            continue
        current, main = interpreters.get_current(), interpreters.get_main()
        # 3.13 gives (id, whence) pairs, older versions the ids alone.
        return bool((current[0] if isinstance(current, tuple) else current)
                    != (main[0] if isinstance(main, tuple) else main))
    return False


if _sub_interpreter():
    # Refused before the engine loads, so that the main interpreter can
    # still load it (it is loaded once per process).
    raise ImportError(
        "tevra_features cannot be imported in a sub-interpreter: numpy does not support them, and "
        "the engine's results, handed over as numpy arrays, would wait there forever for the "
        "interpreter lock. Import it in the main interpreter.", name="tevra_features")

try:
    from . import _engine  # noqa: F401  (first, for the error above)
except ImportError as _error:
    raise _engine_missing(_error) from None

from ._augment import (add_basepoint, add_time, cumulative_sum, increments, lead_lag,  # noqa: E402
                       standardize)
from ._signatures.batch import signatures  # noqa: E402
from ._info import __version__, engine_info  # noqa: E402
from ._long import signatures_from_long  # noqa: E402
from ._signatures.random_words import random_words  # noqa: E402
from ._signatures.stream import SignatureStream  # noqa: E402
from ._signatures.transform import feature_count  # noqa: E402
from ._signatures.windows import window_signatures  # noqa: E402
from ._signatures.words import word_labels, words  # noqa: E402

if TYPE_CHECKING:
    from ._classifier.estimators import ISSClassifier, ISSRegressor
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
        from ._classifier import estimators as _classify

        return getattr(_classify, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> List[str]:
    # The public names, not the modules and typing names of this file.
    return sorted(__all__ + ["__version__"])
