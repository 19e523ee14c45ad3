"""Imports of the optional dependencies, with an error that names the extra."""

from __future__ import annotations

import importlib
from types import ModuleType
from typing import Optional


def require(module: str, user: str, extra: str = "sklearn", package: Optional[str] = None) -> ModuleType:
    """Imports `module` for `user` (the name of what needs it), or raises
    ImportError saying how to install `package` (the distribution that has
    it): by the project's `extra` from a checkout (tevra is not on PyPI),
    or by its own name."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        shown = package or {"sklearn": "scikit-learn"}.get(module, module)
        raise ImportError(
            f"{user} needs {shown}, which cannot be imported ({error}); install it with "
            f"tevra's extra, from the root of a checkout of tevra: pip install \".[{extra}]\" "
            f"(or by its own name: pip install {shown})",
            name=module) from error
