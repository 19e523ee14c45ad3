"""Sphinx configuration of tevra's documentation: guide pages in MyST
Markdown, the API reference from the docstrings of the installed
tevra_features (autodoc with napoleon, for their numpy-style sections;
autosummary gives each public object a page of its own, in generated/),
links to numpy, scikit-learn, aeon and sktime (intersphinx), a copy button
on code, and the pictures made at build time by the scripts in plots/."""

import os
import sys
import tempfile

# autodoc documents the installed package: the checkout's tevra_features has
# no engine (only an install builds it), so the source folder must not
# shadow it when the build runs from the repository root.
_CHECKOUT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# An empty entry is the working directory, which may be the checkout.
sys.path[:] = [entry for entry in sys.path if entry and os.path.abspath(entry) != _CHECKOUT]

import tevra_features  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "_ext"))
import tevra_docs  # noqa: E402

project = "tevra"
author = "the tevra developers"
copyright = "the tevra developers"
release = tevra_features.__version__
version = release

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "sphinx.ext.napoleon",
    "sphinx.ext.intersphinx",
    "sphinx_copybutton",
    "matplotlib.sphinxext.plot_directive",
    "tevra_docs",
]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_build", "plots", "_templates", "_ext"]
templates_path = ["_templates"]
myst_heading_anchors = 3

# One page per public object (the api page's autosummary tables), written
# into generated/ at each build.
autosummary_generate = True
autosummary_imported_members = True

autodoc_member_order = "bysource"
autodoc_typehints = "none"
autodoc_default_options = {"members": True}
napoleon_google_docstring = False
napoleon_numpy_docstring = True
napoleon_use_rtype = False

# No network at build time: the inventories of the objects these pages
# name are written here (docs/_ext/tevra_docs.py), with each project's
# address, so that the links go to its own pages.
intersphinx_mapping = tevra_docs.intersphinx_mapping(tempfile.mkdtemp(prefix="tevra-inventories-"))

# Copying a doctest copies its code alone, without prompts and output.
copybutton_prompt_text = r">>> |\.\.\. |\$ "
copybutton_prompt_is_regexp = True
copybutton_only_copy_prompt_lines = True

plot_basedir = os.path.dirname(os.path.abspath(__file__))
plot_include_source = False
plot_html_show_source_link = False
plot_html_show_formats = False
plot_formats = [("png", 100)]

html_theme = "alabaster"
html_title = f"tevra {release}"
html_static_path = ["_static"]
html_css_files = ["tevra.css"]


def _skip_metadata_requests(app, what, name, obj, skip, options):
    """scikit-learn makes set_{method}_request methods of its own for
    metadata routing; their docstrings refer to scikit-learn's glossary,
    which this site lacks, and they are no part of tevra's API."""
    if name.startswith("set_") and name.endswith("_request"):
        return True
    return None


def setup(app):
    app.connect("autodoc-skip-member", _skip_metadata_requests)
