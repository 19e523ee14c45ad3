"""What is installed and which code runs: the version and the engine's
instruction-set variant and powers."""

from __future__ import annotations

from typing import Dict, Union

from . import _engine


def _version() -> str:
    try:
        from importlib.metadata import PackageNotFoundError, version
    except ImportError:  # pragma: no cover - CPython 3.8 and older
        return "unknown"
    try:
        return version("tevra")
    except PackageNotFoundError:  # run from a build tree, not installed
        return "unknown"


__version__ = _version()


def engine_info() -> Dict[str, Union[str, bool]]:
    """Which code computes on this machine, as the benchmarks report it.

    Returns
    -------
    dict
        ``"version"``: the installed distribution's version;
        ``"variant"``: the instruction set of the kernels this processor
        runs (``"avx512"``, ``"avx2"`` or ``"baseline"``, the last on every
        other architecture); ``"fast_powers"``: whether the powers skip
        ``pow`` where glibc's error bound proves its bits (with glibc 2.28
        or later and hardware fma; in the default floating-point
        environment only).

    Examples
    --------
    >>> sorted(engine_info())
    ['fast_powers', 'variant', 'version']
    """
    return {"version": __version__, "variant": _engine.variant(),
            "fast_powers": bool(_engine.exact_powers())}
