"""Failure paths of the module that only exhausted memory or a broken index
map reach.  The probe fails the k-th allocation of one call (the
interpreter's general and object allocations and the module heap), for every
k until the call no longer allocates that often; each case runs in a fresh
interpreter, since a fault on such a path may bring the interpreter down."""
import json

import pytest

from conftest import run_fresh

pytest.importorskip("veltra_conv_probe")

# Runs the case's operation() -> (callable, args, kwargs) once plainly, then
# with each of its allocations failing in turn, then the whole sweep again
# many times to see that nothing stays behind.
SWEEP = """
import gc, json, operator, sys
import veltra_conv_probe as probe
v = probe.veltra
x, y = v.var(name="x"), v.var(name="y")
{setup}

def text(error):
    return "ok" if error is None else "%s: %s" % (type(error).__name__, error)

def sweep():
    seen, k = [], 1
    while True:
        f, args, kwargs = operation()
        refs = [sys.getrefcount(o) for o in watched]
        fired, result, error = probe.call_failing(k, f, *args, **kwargs)
        failed, outcome = error is not None, text(error) if fired else str(result)
        del result, error
        # A failed call holds on to nothing of what it was given.
        assert not failed or [sys.getrefcount(o) for o in watched] == refs, (k, outcome)
        if not fired:
            return seen, outcome
        seen.append(outcome)
        k += 1

f, args, kwargs = operation()
reference = str(f(*args, **kwargs))
del f, args, kwargs
gc.disable()
seen, final = sweep()
gc.collect()
blocks, heap = sys.getallocatedblocks(), probe.heap_blocks()
for _ in range(50):
    again, _ = sweep()
gc.collect()
print(json.dumps({{"seen": seen, "again": again, "final": final, "reference": reference,
                  "blocks": sys.getallocatedblocks() - blocks, "heap": probe.heap_blocks() - heap}}))
"""

TYPESET = ["RuntimeError: Could not typeset constant part of expression",
           "RuntimeError: Could not typeset linear part of expression",
           "RuntimeError: Could not typeset quadratic part of expression"]


def problem_with(method, count):
    """Setup of a problem holding count variables and count rows."""
    return """
p = v.problem()
xs = [v.var() for _ in range({count})]
p.addVariable(xs)
p.addConstraint([c <= 1 for c in xs])
watched = [p] + xs
def operation():
    return p.{method}, (), {{"first": 1, "last": 3}}
""".format(method=method, count=count)


def binary(op, left, right):
    return """
watched = [x, y]
def operation():
    return operator.{op}, ({left}, {right}), {{}}
""".format(op=op, left=left, right=right)


# (operation, setup, the messages the failing allocations must give)
CASES = [
    ("linear term + variable", binary("add", "2 * x", "y"),
     ["RuntimeError: Error creating expression as sum of linear term and variable"]),
    ("variable - linear term", binary("sub", "x", "3 * y"),
     ["RuntimeError: Error creating expression as sum of linear term and variable"]),
    ("linear term + linear term", binary("add", "2 * x", "3 * y"),
     ["RuntimeError: Error creating expression as sum of two linear terms"]),
    ("linear term + number", binary("add", "2 * x", "1"), ["RuntimeError: Error creating expression"]),
    ("number - quadratic term", binary("sub", "1", "x * y"), ["RuntimeError: Error creating expression"]),
    ("quadratic term + variable", binary("add", "x * y", "x"),
     ["RuntimeError: Error creating expression as sum of quadratic term and variable"]),
    ("linear term - quadratic term", binary("sub", "2 * x", "x * y"),
     ["RuntimeError: Error creating expression as sum of linear term and quadratic term"]),
    ("quadratic term + quadratic term", binary("add", "x * y", "x * x"),
     ["RuntimeError: Error creating expression as sum of two quadratic terms"]),
    ("str of an expression", """
e = (x + 1) * (x + 2)
watched = [x, e]
def operation():
    return str, (e,), {}
""", TYPESET),
    ("getVariable range", problem_with("getVariable", 5), ["RuntimeError: Cannot add element to list"]),
    ("getConstraint range", problem_with("getConstraint", 5), ["RuntimeError: Cannot add element to list"]),
    # No message of its own: a failed allocation leaves the problem whole.
    ("delVariable of a list", """
xs = [v.var() for _ in range(5)]
watched = xs
# No comprehension over p here: the interpreter itself keeps the argument of
# a function whose first allocation, the cell of a closure, fails.
def delete(p):
    try:
        p.delVariable([1, 3])
    except MemoryError:
        held = p.getVariable()
        assert len(held) == 5 and p.attributes.cols == 5, "a variable went"
        for i in range(5):
            assert held[i] is xs[i] and p.getIndex(xs[i]) == i, "the problem changed"
        raise
def operation():
    p = v.problem()
    p.addVariable(xs)
    return delete, (p,), {}
""", ["MemoryError: "]),
]


@pytest.mark.parametrize("setup, expected", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_failed_allocations_raise_the_named_message_and_leak_nothing(setup, expected):
    report = json.loads(run_fresh(SWEEP.format(setup=setup)))
    for seen in (report["seen"], report["again"]):
        assert set(expected) <= set(seen), seen
        # Every other failure is the allocation's own, or no failure at all.
        assert set(seen) <= set(expected) | {"MemoryError: ", "ok"}, seen
    assert report["final"] == report["reference"]
    # 50 sweeps of several failing calls each: a leak of one block per
    # failing call would show as hundreds.
    assert report["blocks"] < 25 and report["heap"] == 0, report


# (method, kind of the map, what replaces the map)
BROKEN_MAPS = [
    ("delVariable", 1, "None"),
    ("delVariable", 1, "{}"),
    ("delConstraint", 0, "None"),
    ("delConstraint", 0, "v.var()"),
]


@pytest.mark.parametrize("method, kind, replacement", BROKEN_MAPS)
def test_deletion_with_an_unusable_map_raises_cannot_delete_item(method, kind, replacement):
    report = json.loads(run_fresh("""
        import gc, json, sys
        import veltra_conv_probe as probe
        v = probe.veltra
        p = v.problem()
        xs = [v.var() for _ in range(200)]
        p.addVariable(xs)
        p.addConstraint([x <= 1 for x in xs])
        replacement = {replacement}
        def failing_delete():
            held = probe.set_map(p, {kind}, replacement)
            try:
                p.{method}(0)
            except RuntimeError as error:
                return str(error)
            finally:
                probe.set_map(p, {kind}, held)
        first = failing_delete()
        probe.call_failing(1, lambda: None)  # lays the counting heap in place
        gc.collect()
        refs, blocks, heap = sys.getrefcount(replacement), sys.getallocatedblocks(), probe.heap_blocks()
        texts = {{failing_delete() for _ in range(100)}}
        gc.collect()
        p.{method}(0)
        print(json.dumps({{"first": first, "texts": sorted(texts), "refs": sys.getrefcount(replacement) - refs,
                          "blocks": sys.getallocatedblocks() - blocks, "heap": probe.heap_blocks() - heap,
                          "left": len(p.getVariable() if {kind} == 1 else p.getConstraint())}}))
    """.format(method=method, kind=kind, replacement=replacement)))
    assert report["first"] == "Cannot delete item" and report["texts"] == ["Cannot delete item"]
    assert report["refs"] == 0 and report["heap"] == 0 and report["blocks"] < 25, report
    # The 100 failing deletions and the last one each took one object out.
    assert report["left"] == 200 - 102
