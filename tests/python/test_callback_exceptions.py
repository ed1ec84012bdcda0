"""A callable that raises inside a callback: the trampoline names its event
on standard error, the optimization stops, no later Python callback of that
call runs, and the call that started it raises the callable's own exception.
Each case runs in a fresh interpreter, so that standard error can be read
and a crash cannot take pytest with it."""
import os
import subprocess
import sys
import textwrap

import pytest

PRELUDE = """
import veltralib as v
from test_callbacks import iterating_lp


class CallbackFailure(Exception):
    pass


calls = []


def boom(*args):
    calls.append(len(args))
    raise CallbackFailure("raised by the callable")


def branching_mip():
    # Solved after a dozen nodes, with two incumbents.
    p = v.problem()
    xs = [v.var(name="x%d" % i, vartype=v.integer, ub=10) for i in range(6)]
    p.addVariable(*xs)
    p.addConstraint(v.Sum((i + 2.5) * xs[i] for i in range(6)) <= 17.3,
                    v.Sum((7 - i) * 1.3 * xs[i] for i in range(6)) <= 19.1)
    p.setObjective(v.Sum((i + 1.7) * xs[i] for i in range(6)), sense=v.maximize)
    return p


def cascade_model():
    # x is determined by the linear row x - y == 1, y by the row y + sin(y) <= 3,
    # in which it is nonlinear (its cascade fails).
    p = v.problem()
    x, y = v.var(name="x", ub=10), v.var(name="y", ub=10)
    p.addVariable(x, y)
    c1, c2 = x - y == 1, y + v.sin(y) <= 3
    p.addConstraint(c1, c2)
    p.setObjective(x + y)
    p.chgvar(x, detrow=c1)
    p.chgvar(y, detrow=c2)
    return p, c2


def nonlinear():
    # Two local minima of x^4 - 4x^2 + x, reached from the two jobs.
    p = v.problem()
    x = v.var(name="x", lb=-3, ub=3)
    p.addVariable(x)
    p.setObjective(x ** 4 - 4 * x ** 2 + x)
    return p, x


def multistart():
    p, x = nonlinear()
    p.msaddjob("right", [x], [1.5], {}, None)
    p.msaddjob("left", [x], [-1.5], {}, None)
    return p


def failing_evaluation():
    # A user function without a value: the row's evaluation fails.
    p = v.problem()
    y = v.var(name="y", ub=3)
    p.addVariable(y)
    p.addConstraint(v.user(lambda a: float("nan"), y) + y <= 2)
    p.setObjective(y)
    return p
"""

GENERIC = "Problem in callback, stopping optimization"


def named(event):
    return "Problem in %s() callback, stopping optimization" % event


# (event, message, set-up that registers boom and defines trigger()).
CASES = [
    ("chgbranchobject", named("chgbranchobject"),
     "p = branching_mip(); p.addcbchgbranchobject(boom); trigger = p.solve"),
    ("gapnotify", named("gapnotify"), "p = branching_mip(); p.addcbgapnotify(boom); trigger = p.solve"),
    ("message", named("message"),
     "p = iterating_lp(v); p.setControl('outputlog', 1); p.addcbmessage(boom); trigger = p.solve"),
    ("newnode", named("newnode"), "p = branching_mip(); p.addcbnewnode(boom); trigger = p.solve"),
    ("preintsol", named("preintsol"), "p = branching_mip(); p.addcbpreintsol(boom); trigger = p.solve"),
    ("usersolnotify", named("usersolnotify"),
     "p = branching_mip(); p.addmipsol([0.0] * 6, solname='zero'); p.addcbusersolnotify(boom); trigger = p.solve"),
    ("cascadevar", named("cascadevar"), "p, c = cascade_model(); p.setcbcascadevar(boom); trigger = p.cascade"),
    ("cascadevarfail", named("cascadevarfail"),
     "p, c = cascade_model(); p.setcbcascadevarfail(boom); trigger = p.cascade"),
    ("drcol", named("drcol"), "p, c = cascade_model(); p.setcbdrcol(boom); trigger = p.cascade"),
    ("coefevalerror", named("coefevalerror"),
     "p = failing_evaluation(); p.setcbcoefevalerror(boom); trigger = p.solve"),
    ("formula", named("formula"),
     "p, c = cascade_model(); p.setcbformula(boom); trigger = lambda: p.evaluatecoef(c, -1)"),
    ("itervar", named("itervar"), "p, x = nonlinear(); p.setcbitervar(boom); trigger = p.solve"),
    ("msjobstart", named("msjobstart"), "p = multistart(); p.setcbmsjobstart(boom); trigger = p.solve"),
    ("msjobend", named("msjobend"), "p = multistart(); p.setcbmsjobend(boom); trigger = p.solve"),
    ("mswinner", named("mswinner"), "p = multistart(); p.setcbmswinner(boom); trigger = p.solve"),
    # Generic trampolines of both parts.
    ("intsol", GENERIC, "p = branching_mip(); p.addcbintsol(boom); trigger = p.solve"),
    ("lplog", GENERIC, "p = iterating_lp(v); p.addcblplog(boom); trigger = p.solve"),
    ("iterend", GENERIC, "p, x = nonlinear(); p.setcbiterend(boom); trigger = p.solve"),
    ("cascadestart", GENERIC, "p, c = cascade_model(); p.setcbcascadestart(boom); trigger = p.cascade"),
]

RUN = """
try:
    trigger()
except CallbackFailure as e:
    print("raised", type(e).__name__, e)
else:
    print("returned")
print("calls", len(calls))
"""


def run_case(setup):
    # The script takes the problems of the callback tests from beside this file.
    here = "import sys; sys.path.insert(0, %r)\n" % os.path.dirname(os.path.abspath(__file__))
    code = here + PRELUDE + "\n" + setup + "\n" + textwrap.dedent(RUN)
    done = subprocess.run([sys.executable, "-c", code], env=dict(os.environ), capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines(), done.stderr.splitlines()


@pytest.mark.parametrize("event,message,setup", CASES, ids=[c[0] for c in CASES])
def test_a_raising_callable_names_its_event_and_its_exception_surfaces(event, message, setup):
    out, err = run_case(setup)
    assert out[0] == "raised CallbackFailure raised by the callable", (out, err)
    # The first raise stops the call: no later Python callback runs.
    assert out[1] == "calls 1", (out, err)
    assert err.count(message) == 1, err
