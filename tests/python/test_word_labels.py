"""The word labels of the documentation's page on words: its table of codes
and the `words` that its snippet uses (tevra_features.words) to list the
word of every result entry, checked against literal words and against the
iterated sums that compute returns."""

import doctest
import itertools
import math
import pathlib
import re

import pytest

import tevra

PAGE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "guide" / "words.md"

# The first fifteen words by code, written out by hand.
FIRST_WORDS = [(1,), (2,), (1, 1), (3,), (2, 1), (1, 2), (1, 1, 1), (4,), (3, 1), (2, 2),
               (2, 1, 1), (1, 3), (1, 2, 1), (1, 1, 2), (1, 1, 1, 1)]


@pytest.fixture(scope="module")
def section():
    text = PAGE.read_text(encoding="utf-8")
    match = re.search(r"^## Word labels\n(.*?)(?=^## )", text, re.M | re.S)
    assert match, "the page on words has no section 'Word labels'"
    return match.group(1)


@pytest.fixture(scope="module")
def words(section):
    # The function that the section's examples call, got by running their
    # own prompts (they import it from tevra_features).
    blocks = re.findall(r"^```python\n(.*?)^```$", section, re.M | re.S)
    namespace = {"tevra": tevra}
    for block in blocks:
        for example in doctest.DocTestParser().get_examples(block):
            exec(example.source, namespace)
    assert callable(namespace.get("words")), "the page's word labels use no `words`"
    return namespace["words"]


def test_snippet_lists_the_words_by_code(words):
    assert words(0) == []
    assert words(4) == FIRST_WORDS
    listed = words(10)
    assert len(listed) == 2**10 - 1
    assert (listed[0], listed[2**9 - 1], listed[-1]) == ((1,), (10,), (1,) * 10)
    # Every composition of every weight up to the level, once, weight by weight.
    assert [sum(word) for word in listed] == [code.bit_length() for code in range(1, 2**10)]
    assert len(set(listed)) == len(listed) and all(min(word) >= 1 for word in listed)


def test_table_matches_the_snippet(words, section):
    rows = re.findall(r"^\| (\d+) \| ([01]+) \| \(([\d, ]+)\) \| (\d+) \|$", section, re.M)
    assert len(rows) == 15
    for (code, bits, word, weight), expected in zip(rows, words(4)):
        assert bin(int(code))[2:] == bits
        assert tuple(int(e) for e in word.split(",")) == expected
        assert int(weight) == sum(expected)
    assert [int(code) for code, *_ in rows] == list(range(1, 16))


def iterated_sum(word, z):
    """The sum of z[i1]**e1 * ... * z[ik]**ek over all i1 < ... < ik."""
    return sum(math.prod(z[i] ** e for i, e in zip(indices, word))
               for indices in itertools.combinations(range(len(z)), len(word)))


@pytest.mark.parametrize("x", [[0, 1, 3], [2, -1, 0, 4, 3, 5, 1], [0, 2, 2, -3, 1, 1]])
def test_each_entry_is_its_words_iterated_sum(words, x):
    # Small integers keep every sum exact in floating point.
    level = len(x)
    z = [b - a for a, b in zip(x, x[1:])]
    result = tevra.compute(x, level)
    assert result == [float(iterated_sum(word, z)) for word in words(level)]
    assert tevra.compute(x, level - 1) == result[:2**(level - 1) - 1]


def test_page_examples(words, section):
    # A fence ends the expected output of the example before it.
    text = re.sub(r"^```.*$", "", section, flags=re.M)
    test = doctest.DocTestParser().get_doctest(
        text, {"tevra": tevra}, "word labels", str(PAGE), 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    runner.run(test)
    assert runner.summarize(verbose=False).failed == 0
    assert len(test.examples) == 4  # the import of words and word_labels, then three uses
