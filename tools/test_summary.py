"""Prints the outcome of each suite of a test run and one closing line.

Reads the directory that tools/suites.sh fills: for each suite NN, its label
(NN.label), its exit status (NN.status) and, when it wrote one, its JUnit XML
report (NN.xml, from pytest or CTest). Exits 1 when any suite failed.
"""
import pathlib
import sys
import xml.etree.ElementTree as ElementTree


def counts(report):
    """(passed, failed, skipped) over the test suites of a JUnit report."""
    root = ElementTree.parse(report).getroot()
    suites = [root] if root.tag == "testsuite" else root.iter("testsuite")
    passed = failed = skipped = 0
    for suite in suites:
        number = lambda name: int(suite.get(name, 0))
        bad = number("failures") + number("errors")
        skip = number("skipped") + number("disabled")
        passed += number("tests") - bad - skip
        failed += bad
        skipped += skip
    return passed, failed, skipped


def main(results):
    total_passed = total_failed = 0
    labels = sorted(results.glob("*.label"))
    width = max((len(label.read_text().strip()) for label in labels), default=0)
    print("\n== Summary")
    for label in labels:
        status_file = label.with_suffix(".status")
        status = int(status_file.read_text()) if status_file.exists() else None
        report = label.with_suffix(".xml")
        try:
            passed, failed, skipped = counts(report) if report.exists() else (int(status == 0), 0, 0)
        except ElementTree.ParseError:
            passed, failed, skipped = 0, 0, 0
        note = ""
        if status != 0 and failed == 0:
            # It stopped before any test could fail: a build or set-up step.
            failed = 1
            ended = "did not end" if status is None else f"ended with exit status {status}"
            note = f"  ({ended} before any test failed: a build or set-up step)"
        parts = [f"{passed} passed"] + [f"{failed} failed"] * bool(failed) + \
                [f"{skipped} skipped"] * bool(skipped)
        print(f"  {label.read_text().strip():<{width}}  {', '.join(parts)}{note}")
        total_passed += passed
        total_failed += failed
    print(f"{total_passed} passed, {total_failed} failed")
    return 1 if total_failed else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
