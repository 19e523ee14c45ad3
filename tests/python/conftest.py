import os
import subprocess
import sys
import textwrap

import pytest


@pytest.fixture
def run_python():
    """Runs `code` in a fresh interpreter and returns the finished process.

    The stack-trace setting is removed from the environment unless `env`
    sets it, so that reports have their plain form.
    """

    def run(code, env=None):
        environment = {k: v for k, v in os.environ.items() if k != "TEVRA_BACKTRACE"}
        environment.update(env or {})
        return subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True,
            text=True,
            env=environment,
            timeout=600,  # a guard against a hung child, not a measurement
        )

    return run
