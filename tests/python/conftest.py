"""Shared helpers of the veltralib tests."""
import os
import subprocess
import sys
import textwrap

import pytest


def run_fresh(code, env_changes=None):
    """Runs code in a fresh interpreter (serials start at 1 there) and
    returns its standard output; a failure of the script fails the test."""
    env = dict(os.environ)
    for key, value in (env_changes or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def messages(call):
    """The text of the RuntimeError that call raises."""
    with pytest.raises(RuntimeError) as caught:
        call()
    return str(caught.value)


@pytest.fixture(scope="session")
def v():
    import veltralib
    return veltralib
