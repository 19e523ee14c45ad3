import os
import shlex
import subprocess
import sys
import textwrap

import pytest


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
    sets it, so that reports have their plain form.
    """

    def run(code, env=None, timeout=600):
        environment = {k: v for k, v in os.environ.items() if k != "TEVRA_BACKTRACE"}
        environment.update(env or {})
        return subprocess.run(
            [*child_python(), "-c", textwrap.dedent(code)],
            capture_output=True,
            text=True,
            env=environment,
            timeout=timeout,  # a guard against a hung child, not a measurement
        )

    return run
