"""Methods of the problem and the modelling constructors, run many times:
they keep no reference to None, True, False, small ints or their operands
beyond what the problem itself holds, and their memory goes with the
problem."""
import gc
import sys
import tracemalloc

import numpy as np
import pytest

import veltralib as v

N = 1000
SHARED = {"None": None, "True": True, "False": False, "0": 0, "1": 1, "-1": -1, "2": 2}
# Memory that a run of N calls may leave once the problem is gone (about
# 2 KiB of interpreter caches and free lists here): half of what N leaked
# objects of the smallest size (16 bytes) would take.
MEMORY_SLACK = 8 * 1024


def problem_with_solution():
    p = v.problem()
    xs = [v.var(name="x%d" % i, ub=10) for i in range(3)]
    p.addVariable(*xs)
    p.addConstraint(xs[0] + xs[1] <= 3)
    p.setObjective(xs[0] + 2 * xs[1])
    p.controls.outputlog = 0
    p.solve()
    return p, xs


def added_and_deleted_variable(p):
    x = v.var()
    p.addVariable(x)
    p.delVariable(x)


def added_and_deleted_constraint(p, xs):
    c = xs[0] <= 5
    p.addConstraint(c)
    p.delConstraint(c)


def added_and_deleted_sos(p, xs):
    s = v.sos([xs[0], xs[1]], [1.0, 2.0])
    p.addSOS(s)
    p.delSOS(s)


def indicator(p, xs):
    b = v.var(vartype=v.binary)
    p.addVariable(b)
    p.addIndicator(b == 1, xs[0] + xs[1] <= 1)


def indicator_pairs(p, xs):
    b = v.var(vartype=v.binary)
    p.addVariable(b)
    p.addIndicator((b == 1, xs[0] <= 1), (b == 0, xs[1] <= 2))


def refused_adds(p, xs):
    for call in (lambda: p.addVariable(xs[0]), lambda: p.addConstraint(xs[0] + v.var() <= 1),
                 lambda: p.addSOS(v.sos([v.var()], [1.0]))):
        with pytest.raises(RuntimeError):
            call()


def algebra(p, xs):
    x, y = xs[0], xs[1]
    return (x + y, 2 * x - 1, x * y, x / 2, x ** 2, -x, abs(x), x <= 1, x == y, v.sin(x) * 2 + 1,
            v.Sum([x, y, 1]), v.Prod([x, 2]), v.Dot(np.array([x, y]), np.array([1.0, 2.0])), v.max(x, 1),
            x ** 0, x / x, (x + 1) ** 1, (x * y) * 0, True * x)


def algebra_in_place(p, xs):
    e = xs[0] + xs[1]
    e += 1
    e *= 2
    e -= xs[1]
    e /= 2
    e **= 1
    n = v.sin(xs[0]) + 1
    n += 1
    n *= 2
    n /= 2


def overflowing_operations(p, xs):
    for call in (lambda: xs[0] + 10 ** 400, lambda: v.Sum([xs[0], 10 ** 400]), lambda: xs[0] <= 10 ** 400,
                 lambda: v.max(xs[0], 10 ** 400)):
        with pytest.raises(OverflowError):
            call()


OPERATIONS = {
    "addVariable": lambda p, xs: p.addVariable(v.var()),
    "addVariable list": lambda p, xs: p.addVariable([v.var(), v.var()]),
    "addConstraint": lambda p, xs: p.addConstraint(xs[0] + xs[1] <= 1),
    "addConstraint nested": lambda p, xs: p.addConstraint([xs[0] <= 1, (xs[1] >= 0,)]),
    "addConstraint quadratic": lambda p, xs: p.addConstraint(xs[0] * xs[1] + xs[0] <= 1),
    "addConstraint nonlinear": lambda p, xs: p.addConstraint(v.sin(xs[0]) + xs[1] <= 1),
    "addSOS": lambda p, xs: p.addSOS(v.sos([xs[0], xs[1]], [1.0, 2.0])),
    "addIndicator": indicator,
    "addIndicator pairs": indicator_pairs,
    "setObjective": lambda p, xs: p.setObjective(xs[0] + 3 * xs[2]),
    "setObjective quadratic": lambda p, xs: p.setObjective(xs[0] * xs[2] + xs[1], sense=v.minimize),
    "delVariable": lambda p, xs: added_and_deleted_variable(p),
    "delConstraint": added_and_deleted_constraint,
    "delSOS": added_and_deleted_sos,
    "refused adds": refused_adds,
    "getVariable": lambda p, xs: (p.getVariable(), p.getVariable(0), p.getVariable(first=0, last=1),
                                  p.getVariable([0, 1])),
    "getConstraint": lambda p, xs: (p.getConstraint(), p.getConstraint(0), p.getConstraint([0])),
    "getSOS": lambda p, xs: p.getSOS(),
    "getIndex": lambda p, xs: p.getIndex(xs[0]),
    "getSolution": lambda p, xs: (p.getSolution(), p.getSolution(xs[0]), p.getSolution(0),
                                  p.getSolution([xs[0], 1])),
    "getSlack": lambda p, xs: (p.getSlack(), p.getSlack(0), p.getSlack([0])),
    "getDual": lambda p, xs: (p.getDual(), p.getDual([0])),
    "getRCost": lambda p, xs: (p.getRCost(), p.getRCost([xs[0]])),
    "getObjVal": lambda p, xs: p.getObjVal(),
    "getProbStatus": lambda p, xs: (p.getProbStatus(), p.getProbStatusString()),
    "getAttrib": lambda p, xs: (p.getAttrib("cols"), p.getAttrib()),
    "getControl": lambda p, xs: (p.getControl("feastol"), p.getControl()),
    "setControl": lambda p, xs: (p.setControl("feastol", 1e-6), p.setControl({"feastol": 1e-6})),
    "solve": lambda p, xs: p.solve(),
    "var": lambda p, xs: (v.var(lb=-1, ub=2, name="a", vartype=0, threshold=0), v.var("a", -1, 2, 0, 0)),
    "constraint": lambda p, xs: (v.constraint(body=xs[0], lb=0, ub=1), v.constraint(body=xs[0], sense=v.leq, rhs=1),
                                 v.constraint(constraint=xs[0] <= 1)),
    "sos": lambda p, xs: v.sos([xs[0]], [1.0], type=1, name="s"),
    "vars": lambda p, xs: v.vars(3, ["a", "b"], lb=-1),
    "algebra": algebra,
    "algebra in place": algebra_in_place,
    "overflowing operations": overflowing_operations,
}


def counts(objects):
    return {name: sys.getrefcount(o) for name, o in objects.items()}


def changed(before, after):
    return {name: after[name] - before[name] for name in before if after[name] != before[name]}


@pytest.mark.parametrize("name", list(OPERATIONS))
def test_repeated_operation_keeps_no_reference(name):
    op = OPERATIONS[name]
    # A first round settles what first calls cache (interned texts, lookups).
    p, xs = problem_with_solution()
    op(p, xs)
    del p, xs
    p, xs = problem_with_solution()
    op(p, xs)
    operands = {"x%d" % i: x for i, x in enumerate(xs)}
    tracemalloc.start()
    try:
        gc.collect()
        memory_before = tracemalloc.get_traced_memory()[0]
        shared_before, operands_before = counts(SHARED), counts(operands)
        for _ in range(N):
            op(p, xs)
        gc.collect()
        shared_after, operands_after = counts(SHARED), counts(operands)
        # What the problem holds goes with it.
        del p, xs, operands
        gc.collect()
        memory_after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    assert changed(shared_before, shared_after) == {}
    if not name.startswith("add"):
        # Operations that add keep what they add while the problem lives;
        # the others hold nothing of their operands afterwards.
        assert changed(operands_before, operands_after) == {}
    assert memory_after - memory_before < MEMORY_SLACK


def test_added_objects_are_released_with_the_problem():
    x = v.var()
    c = x <= 1
    s = v.sos([x], [1.0])
    refs = {"x": x, "c": c, "s": s}
    before = counts(refs)
    p = v.problem()
    for _ in range(N):
        p.addVariable(v.var())
    p.addVariable(x)
    p.addConstraint(c)
    p.addSOS(s)
    del p
    gc.collect()
    assert changed(before, counts(refs)) == {}
