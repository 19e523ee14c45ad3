"""Imports of the optional dependencies, with an error that names the extra."""

from __future__ import annotations

import importlib
from types import ModuleType


def require(module: str, user: str) -> ModuleType:
    """Imports `module` for `user` (the name of what needs it), or raises
    ImportError saying how to install it."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        package = {"sklearn": "scikit-learn"}.get(module, module)
        raise ImportError(
            f"{user} needs {package}, which cannot be imported ({error}); "
            f"install it with: pip install 'tevra[sklearn]'",
            name=module) from error
