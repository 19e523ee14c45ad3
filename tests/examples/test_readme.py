"""The README's Python examples, run as one doctest against the installed
module (as `python -m doctest README.md` would), so that the README cannot
drift from the code."""

import doctest
import re

from conftest import EXAMPLES

README = EXAMPLES.parent / "README.md"
FENCED = re.compile(r"^```(\w*)\n(.*?)^```$", re.M | re.S)


def test_every_python_block_has_examples():
    # Code without prompts is not run, and would drift unseen.
    blocks = [body for language, body in FENCED.findall(README.read_text(encoding="utf-8"))
              if language == "python"]
    assert blocks
    for body in blocks:
        assert doctest.DocTestParser().get_examples(body), body


def test_readme_examples_give_what_they_show():
    text = README.read_text(encoding="utf-8")
    test = doctest.DocTestParser().get_doctest(text, {}, "README.md", str(README), 0)
    # With no option flags, as `python -m doctest README.md` runs it.
    runner = doctest.DocTestRunner()
    report = []
    failed, attempted = runner.run(test, out=report.append)
    assert failed == 0, "".join(report)
    assert attempted > 0

