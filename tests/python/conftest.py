"""Shared helpers of the veltralib tests."""
import os
import subprocess
import sys
import textwrap

import pytest


def run_fresh(code, env_changes=None, timeout=120):
    """Runs code in a fresh interpreter (serials start at 1 there) and
    returns its standard output; a failure of the script fails the test."""
    env = dict(os.environ)
    for key, value in (env_changes or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout


def messages(call):
    """The text of the RuntimeError that call raises."""
    with pytest.raises(RuntimeError) as caught:
        call()
    return str(caught.value)


def two_row_lp(v):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6 (optimum 2.8 at x = 1.6,
    y = 1.2): the problem, x, y and the two rows."""
    p = v.problem()
    x, y = v.var(name="x"), v.var(name="y")
    p.addVariable(x, y)
    c1, c2 = x + 2 * y <= 4, 3 * x + y <= 6
    p.addConstraint(c1, c2)
    p.setObjective(x + y, sense=v.maximize)
    return p, x, y, c1, c2


@pytest.fixture(scope="session")
def v():
    import veltralib
    return veltralib


@pytest.fixture
def conv():
    """A problem of the conversion probe's module with columns x, y, z, w = 0..3."""
    v = pytest.importorskip("veltra_conv_probe").veltra
    p = v.problem()
    xs = [v.var(name=n) for n in "xyzw"]
    p.addVariable(*xs)
    return v, p, xs
