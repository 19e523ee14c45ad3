import os
import shlex
import signal
import subprocess
import sys
import textwrap

import pytest

# The tests run against the installed package, but `python -m pytest` puts
# the working directory on the path, where the checkout's tevra_features
# (without its engine, which only the install builds) would shadow it.
_CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path[:] = [entry for entry in sys.path if os.path.abspath(entry or os.curdir) != _CHECKOUT]


def child_python():
    """The command that starts a child interpreter.

    TEVRA_CHILD_PYTHON, split like a shell line, when it is set (for example
    an emulator followed by the interpreter it runs); else this interpreter.
    """
    command = os.environ.get("TEVRA_CHILD_PYTHON")
    return shlex.split(command) if command else [sys.executable]


@pytest.fixture
def run_python():
    """Runs `code` in a fresh interpreter and returns the finished process.

    The stack-trace setting is removed from the environment unless `env`
    sets it, so that reports have their plain form. With `sigint_ignored`
    the child starts with SIGINT ignored, as a shell starts a command put in
    the background with `&` or `nohup`.
    """

    def run(code, env=None, timeout=600, cwd=None, sigint_ignored=False):
        environment = {k: v for k, v in os.environ.items() if k != "TEVRA_BACKTRACE"}
        environment.update(env or {})
        return subprocess.run(
            [*child_python(), "-c", textwrap.dedent(code)],
            capture_output=True,
            text=True,
            env=environment,
            cwd=cwd,
            timeout=timeout,  # a guard against a hung child, not a measurement
            preexec_fn=_ignore_sigint if sigint_ignored else None,
        )

    return run


def _ignore_sigint():
    signal.signal(signal.SIGINT, signal.SIG_IGN)
