"""The documentation's pages (docs/, Markdown): every Python example on
every page runs as a doctest against the installed packages, one namespace
per page, so that the pages cannot drift from the code; and the change the
batches page gives to reach a running cluster applies to the example it
names."""

import doctest
import re

import pytest

from conftest import EXAMPLES

DOCS = EXAMPLES.parent / "docs"
PAGES = sorted(DOCS.rglob("*.md"))
FENCED = re.compile(r"^```(\w*)\n(.*?)^```$", re.M | re.S)


def blocks(page, language):
    return [body for kind, body in FENCED.findall(page.read_text(encoding="utf-8")) if kind == language]


def test_every_guide_page_is_found():
    names = {page.relative_to(DOCS).as_posix() for page in PAGES}
    assert {"index.md", "quickstart.md", "install.md", "overview.md", "api.md", "contributing.md",
            "guide/words.md", "guide/module.md"} <= names


# The toolkits that a page's examples import, which install from CPython
# 3.10 on only: a page that imports one runs where it is installed.
TOOLKIT_IMPORT = re.compile(r"^>>> (?:from|import) (aeon|sktime)\b", re.M)


@pytest.mark.parametrize("page", PAGES, ids=lambda page: page.relative_to(DOCS).as_posix())
def test_page_examples_give_what_they_show(page):
    # Code without prompts is not run, and would drift unseen.
    for body in blocks(page, "python"):
        assert doctest.DocTestParser().get_examples(body), body
    text = page.read_text(encoding="utf-8")
    for toolkit in sorted(set(TOOLKIT_IMPORT.findall(text))):
        pytest.importorskip(toolkit)
    test = doctest.DocTestParser().get_doctest(text, {}, page.name, str(page), 0)
    # With no option flags, as `python -m doctest page.md` runs it: an
    # example whose output pandas pads with spaces says so itself.
    runner = doctest.DocTestRunner()
    report = []
    failed, _ = runner.run(test, out=report.append)
    assert failed == 0, "".join(report)


def test_cluster_change_applies_to_the_example():
    # The line that the batches page replaces to reach a running cluster.
    diffs = blocks(DOCS / "guide" / "batches.md", "diff")
    assert diffs
    example = (EXAMPLES / "parallel_features.py").read_text(encoding="utf-8").splitlines()
    for body in diffs:
        removed = [line[1:] for line in body.splitlines() if line.startswith("-")]
        assert removed and all(line in example for line in removed), body


def test_api_page_documents_every_public_name():
    import importlib

    import tevra_features

    api = (DOCS / "api.md").read_text(encoding="utf-8")
    # The names of the autosummary tables, each under its module's
    # currentmodule.
    listed = []
    for module, table in re.findall(r"^\.\. currentmodule:: tevra_features(\.\w+)?\n(.*?)^```$", api, re.M | re.S):
        for name in re.findall(r"^   (\w+)$", table, re.M):
            listed.append(module[1:] + "." + name if module else name)
    documented = set(listed)
    assert len(listed) == len(documented), "a name documented twice"
    public = set(tevra_features.__all__)
    for kit in ("aeon", "sktime"):
        # The classes each toolkit module defines, where the toolkit installs.
        try:
            module = importlib.import_module(f"tevra_features.{kit}")
        except ImportError:
            public |= {name for name in documented if name.startswith(f"{kit}.")}
            continue
        public |= {f"{kit}.{name}" for name, value in vars(module).items()
                   if isinstance(value, type) and value.__module__ == module.__name__ and not name.startswith("_")}
    assert documented == public
