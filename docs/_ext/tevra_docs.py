"""The site's own Sphinx pieces: the methods an estimator inherits from
another project and its capability tags, as tables
(``.. estimator-extras:: NAME``), the version that added each object
(``.. added-in:: NAME``), and the intersphinx inventories of numpy, scikit-learn,
aeon and sktime, written at build time from the objects these pages name,
so that the build links to those sites without reaching them."""

from __future__ import annotations

import dataclasses
import importlib
import os
import re
import sys
import zlib
from typing import Any, Dict, Iterable, List, Tuple

from docutils import nodes
from docutils.statemachine import StringList
from sphinx.util.docutils import SphinxDirective

# Where each project documents its objects, and the page of one object
# under that root ("$" stands for the object's name, as in inventories).
SITES: Dict[str, Tuple[str, str]] = {
    "numpy": ("https://numpy.org/doc/stable/", "reference/generated/$.html#$"),
    "sklearn": ("https://scikit-learn.org/stable/", "modules/generated/$.html#$"),
    "aeon": ("https://www.aeon-toolkit.org/en/stable/", "api_reference/auto_generated/$.html#$"),
    "sktime": ("https://www.sktime.net/en/stable/", "api_reference/auto_generated/$.html#$"),
    "skbase": ("https://skbase.readthedocs.io/en/latest/", "api_reference/auto_generated/$.html#$"),
}

# The objects of those projects that these pages and docstrings name.
LINKED: Dict[str, List[Tuple[str, str]]] = {
    "numpy": [("numpy.ndarray", "class"), ("numpy.float64", "attribute"),
              ("numpy.random.Generator", "class"), ("numpy.random.RandomState", "class"),
              ("numpy.quantile", "function"), ("numpy.logspace", "function")],
    "sklearn": [("sklearn.base.BaseEstimator", "class"), ("sklearn.base.TransformerMixin", "class"),
                ("sklearn.base.ClassifierMixin", "class"), ("sklearn.base.RegressorMixin", "class"),
                ("sklearn.pipeline.Pipeline", "class"), ("sklearn.pipeline.make_pipeline", "function"),
                ("sklearn.compose.ColumnTransformer", "class"),
                ("sklearn.linear_model.RidgeClassifierCV", "class"), ("sklearn.linear_model.RidgeCV", "class"),
                ("sklearn.linear_model.LogisticRegression", "class"),
                ("sklearn.preprocessing.StandardScaler", "class"),
                ("sklearn.model_selection.GridSearchCV", "class"),
                ("sklearn.model_selection.cross_val_score", "function"),
                ("sklearn.model_selection.StratifiedKFold", "class")],
    "aeon": [("aeon.base.BaseAeonEstimator", "class"),
             ("aeon.transformations.collection.BaseCollectionTransformer", "class"),
             ("aeon.classification.BaseClassifier", "class"), ("aeon.regression.BaseRegressor", "class"),
             ("aeon.pipeline.make_pipeline", "function"), ("aeon.datasets.load_gunpoint", "function"),
             ("aeon.datasets.load_basic_motions", "function"),
             ("aeon.transformations.collection.convolution_based.MiniRocket", "class")],
    "sktime": [("sktime.transformations.base.BaseTransformer", "class"),
               ("sktime.classification.base.BaseClassifier", "class"),
               ("sktime.regression.base.BaseRegressor", "class"),
               ("sktime.datasets.load_basic_motions", "function"),
               ("sktime.transformations.panel.rocket.MiniRocket", "class")],
    "skbase": [("skbase.base.BaseObject", "class")],
}


def write_inventory(path: str, project: str, objects: Iterable[Tuple[str, str]], page: str) -> None:
    """An intersphinx inventory (version 2) of `objects`, (name, role) pairs
    of the py domain, each on the page `page` gives it."""
    lines = [f"{name} py:{role} 1 {page.replace('$', name)} -" for name, role in objects]
    header = (f"# Sphinx inventory version 2\n# Project: {project}\n# Version: \n"
              "# The remainder of this file is compressed using zlib.\n").encode()
    with open(path, "wb") as inventory:
        inventory.write(header + zlib.compress(("\n".join(lines) + "\n").encode()))


def intersphinx_mapping(folder: str) -> Dict[str, Tuple[str, str]]:
    """The intersphinx_mapping of SITES, with each inventory written into
    `folder`."""
    os.makedirs(folder, exist_ok=True)
    mapping = {}
    for project, (root, page) in SITES.items():
        path = os.path.join(folder, f"{project}.inv")
        write_inventory(path, project, LINKED[project], page)
        mapping[project] = (root, path)
    return mapping


# The projects whose docstrings are theirs to render: their methods that an
# estimator inherits are listed in a table (their first line, where they
# come from), not rendered here, as their markup refers to their own
# glossaries and pages.
OTHERS = ("sklearn", "aeon", "sktime", "skbase")

# Of those inherited methods, the ones a user of the estimators calls.
INHERITED_SHOWN = ("fit", "predict", "predict_proba", "decision_function", "transform", "fit_transform",
                   "fit_predict", "score", "get_params", "set_params", "set_output",
                   "get_feature_names_out", "get_tag", "get_tags", "reset", "clone")


def _project(obj: Any) -> str:
    return (getattr(obj, "__module__", None) or "").split(".")[0]


def skip_member(app: Any, what: str, name: str, obj: Any, skip: bool, options: Any) -> Any:
    """Leaves out of a class's members those of other projects (see
    OTHERS): inherited_methods lists them."""
    if what == "class" and not skip and _project(obj) in OTHERS:
        return True
    return None


def inherited_methods(target: type) -> List[Tuple[str, str, str]]:
    """(name, defining class, first line of its docstring) of each method
    in INHERITED_SHOWN that `target` has from another project."""
    rows = []
    for name in INHERITED_SHOWN:
        method = getattr(target, name, None)
        if method is None or _project(method) not in OTHERS:
            continue
        owner = next(klass for klass in target.__mro__ if name in vars(klass))
        doc = (getattr(method, "__doc__", None) or "").strip().splitlines()
        rows.append((name, public_name(owner), doc[0].strip() if doc else ""))
    return rows


def public_name(klass: type) -> str:
    """The name by which the project documents `klass`: one of LINKED, else
    the shortest by which an imported module gives it
    ("aeon.base.BaseAeonEstimator" rather than the module it is defined in,
    "aeon.base._base")."""
    parts = klass.__module__.split(".")
    names = [f"{'.'.join(parts[:end])}.{klass.__qualname__}" for end in range(1, len(parts) + 1)
             if getattr(sys.modules.get(".".join(parts[:end])), klass.__qualname__, None) is klass]
    linked = {name for objects in LINKED.values() for name, _ in objects}
    return next((name for name in names if name in linked), names[0] if names else
                f"{klass.__module__}.{klass.__qualname__}")


# Tags of the toolkits that say nothing of what an estimator takes or does.
_UNSHOWN_TAG_PREFIXES = ("tests:", "python_", "env_marker", "sktime_version", "authors", "maintainers")


def capability_tags(target: Any) -> List[Tuple[str, str]]:
    """The tags of an estimator class, as (name, value) rows: scikit-learn's
    tags of a default instance, flattened (``input_tags.allow_nan``), or
    aeon's and sktime's class tags; none for other classes."""
    if hasattr(target, "get_class_tags"):
        tags = target.get_class_tags()
        return [(key, repr(value)) for key, value in tags.items()
                if not key.startswith(_UNSHOWN_TAG_PREFIXES)]
    if hasattr(target, "__sklearn_tags__"):
        rows: List[Tuple[str, str]] = []

        def flatten(prefix: str, value: Any) -> None:
            for field in dataclasses.fields(value):
                if field.name.startswith("_"):
                    continue
                item = getattr(value, field.name)
                if dataclasses.is_dataclass(item):
                    flatten(f"{prefix}{field.name}.", item)
                else:
                    rows.append((prefix + field.name, repr(item)))

        flatten("", target().__sklearn_tags__())
        return rows
    return []


def _plain(text: str) -> str:
    """A first line of another project's docstring as plain text: roles
    reduced to their text (":ref:`accuracy <accuracy_score>`" to
    "accuracy"), and no markup left."""
    text = re.sub(r":[\w:]+:`([^`<]*?)\s*(?:<[^>]*>)?`", r"\1", text)
    return re.sub(r"[`*|_\\]", "", text)


def _literal(text: str) -> str:
    """`text` as an inline literal of reST, whatever it holds."""
    return "``" + text.replace("`", "'") + "``" if text else ""


class EstimatorExtras(SphinxDirective):
    """``.. estimator-extras:: module.Class``: the methods the class inherits
    from scikit-learn, aeon or sktime, and a table of its capability tags,
    each under a rubric; nothing for a class without either."""

    required_arguments = 1

    def run(self) -> List[nodes.Node]:
        module_name, _, name = self.arguments[0].rpartition(".")
        target = getattr(importlib.import_module(module_name), name)
        text: List[str] = []
        methods = inherited_methods(target)
        if methods:
            text += [".. rubric:: Inherited methods", "",
                     "Documented by the project they come from:", "",
                     ".. list-table::", "   :header-rows: 1", "   :widths: 2 4 5", "",
                     "   * - method", "     - from", "     - what it does"]
            for method, owner, summary in methods:
                text += [f"   * - ``{method}``", f"     - :py:class:`{owner}`",
                         f"     - {_plain(summary)}" if summary else "     -"]
            text.append("")
        rows = capability_tags(target)
        if rows:
            source = ("aeon's and sktime's ``get_class_tags()``" if hasattr(target, "get_class_tags")
                      else "scikit-learn's ``__sklearn_tags__()`` of a default instance")
            text += [".. rubric:: Capability tags", "", f"From {source}:", "",
                     ".. list-table::", "   :header-rows: 1", "   :widths: 3 4", "",
                     "   * - tag", "     - value"]
            for key, value in rows:
                text += [f"   * - {_literal(key)}", f"     - {_literal(value)}"]
        if not text:
            return []
        container = nodes.container()
        self.state.nested_parse(StringList(text, source="estimator-extras"), self.content_offset, container)
        return container.children


# The version that added each public object, where it is not the first
# release's (docs/changelog.md lists what each version added).
FIRST_RELEASE = "0.1.0"
ADDED_IN: Dict[str, str] = {}


class AddedIn(SphinxDirective):
    """``.. added-in:: module.name``: the version note of an object."""

    required_arguments = 1

    def run(self) -> List[nodes.Node]:
        version = ADDED_IN.get(self.arguments[0], FIRST_RELEASE)
        container = nodes.container()
        self.state.nested_parse(StringList([f".. versionadded:: {version}", "",
                                            "   See the :doc:`/changelog`."], source="added-in"),
                                self.content_offset, container)
        return container.children


def setup(app: Any) -> Dict[str, Any]:
    app.add_directive("estimator-extras", EstimatorExtras)
    app.add_directive("added-in", AddedIn)
    app.connect("autodoc-skip-member", skip_member)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
