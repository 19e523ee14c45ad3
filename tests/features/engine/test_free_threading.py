"""Many Python threads at once on shared arrays, streams and an estimator,
against the same calls made on one thread; and, on a free-threaded CPython,
that the engine leaves the GIL off."""

import os
import subprocess
import sys
import sysconfig
import threading

import numpy as np
import pytest

from tevra_features import ISSFeatures, SignatureStream, signatures, window_signatures

THREADS = 16
ROUNDS = 12  # calls of each kind per thread
PUSHES = 30  # pushes to each stream per thread
WORDS = ["[1][2]", "[12]", "[11][2]", "[2][1][2]"]


def same_bits(actual, expected):
    actual, expected = np.asarray(actual), np.asarray(expected)
    return actual.shape == expected.shape and actual.dtype == expected.dtype and bool(
        np.all(actual.view(np.uint64) == expected.view(np.uint64)))


def run_together(work):
    """Runs work(thread) on THREADS threads started at once; re-raises the
    first error any of them met."""
    start = threading.Barrier(THREADS)
    errors = []

    def run(thread):
        try:
            start.wait()
            work(thread)
        except BaseException as error:  # re-raised below, on the test's thread
            errors.append(error)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if errors:
        raise errors[0]


def test_shared_arrays_and_estimator_give_the_single_threaded_bits():
    rng = np.random.default_rng(7)
    X = rng.standard_normal((24, 150)).cumsum(axis=1)
    X.setflags(write=False)
    views = [X, np.asfortranarray(X), X[::-1, ::2], X.astype(np.float32)]
    paths = rng.standard_normal((9, 2, 80)).cumsum(axis=2)
    estimator = ISSFeatures(level=4, n_jobs=2).fit(X)
    calls = [
        *[lambda view=view: signatures(view, 5) for view in views],
        lambda: signatures(X, 6, n_jobs=3),
        lambda: signatures(X, 4, cumulative=True),
        lambda: signatures(paths, words=WORDS, semiring="maxplus"),
        lambda: window_signatures(X, 3, windows=4),
        lambda: estimator.transform(X),
    ]
    expected = [call() for call in calls]
    differences = []

    def work(thread):
        order = np.random.default_rng(thread).permutation(len(calls) * ROUNDS) % len(calls)
        for i in order:
            if not same_bits(calls[i](), expected[i]):
                differences.append(i)

    run_together(work)
    assert differences == []


def test_shared_streams_hold_a_whole_state_at_every_read():
    # Every thread pushes the same points, so the series after k pushes is
    # the same whichever thread made them; each read between pushes must be
    # the state after some whole number of pushes.
    rng = np.random.default_rng(3)
    part = rng.standard_normal(300).cumsum()
    step = rng.standard_normal((5, 2)).cumsum(axis=0)
    plain, spelled = SignatureStream(10), SignatureStream(words=WORDS, channels=2)
    after_plain, after_spelled = [plain.signature()], [spelled.signature()]
    for _ in range(THREADS * PUSHES):
        plain.push(part)
        spelled.push(step)
        after_plain.append(plain.signature())
        after_spelled.append(spelled.signature())
    known_plain = {value.tobytes() for value in after_plain}
    known_spelled = {value.tobytes() for value in after_spelled}
    plain, spelled = SignatureStream(10), SignatureStream(words=WORDS, channels=2)
    unknown = []

    def work(thread):
        for _ in range(PUSHES):
            plain.push(part)
            spelled.push(step)
            if plain.signature().tobytes() not in known_plain:
                unknown.append("plain")
            if spelled.signature().tobytes() not in known_spelled:
                unknown.append("words")

    run_together(work)
    assert unknown == []
    assert len(plain) == THREADS * PUSHES * len(part)
    assert same_bits(plain.signature(), after_plain[-1])
    assert same_bits(spelled.signature(), after_spelled[-1])


@pytest.mark.skipif(not sysconfig.get_config_var("Py_GIL_DISABLED"),
                    reason="needs a free-threaded CPython (built with --disable-gil)")
def test_the_engine_leaves_the_gil_off(tmp_path):
    # CPython turns the GIL back on, with a RuntimeWarning, when it loads a
    # module that does not declare that it runs without it, as the tevra
    # module does not.
    code = """
import sys, warnings
warnings.simplefilter("error")
import tevra_features
stream = tevra_features.SignatureStream(2)
stream.push([0.0, 1.0, 3.0])
print(tevra_features.signatures([[0.0, 1.0, 3.0]], 2, n_jobs=2)[0], stream.signature())
print(sys._is_gil_enabled())
try:
    import tevra
except RuntimeWarning as warning:
    print(sys._is_gil_enabled(), "GIL" in str(warning))
"""
    environment = {k: v for k, v in os.environ.items() if k != "PYTHON_GIL"}
    # Away from the checkout, whose tevra_features has no engine.
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           env=environment, cwd=tmp_path, timeout=120)  # a guard against a hang
    assert (child.returncode, child.stderr) == (0, "")
    assert child.stdout.splitlines() == ["[3. 5. 2.] [3. 5. 2.]", "False", "True True"]
