"""An int too large for a double, as an operand or a keyword value: every
operation raises OverflowError itself, leaves no error pending and changes
no operand.  One fresh interpreter runs the whole table (a pending error
could otherwise crash or poison the test process) and reports each case."""
import json
import subprocess
import sys

import pytest

KINDS = ["var", "linterm", "quadterm", "expression", "quadexpr", "node", "nodesum", "product", "array"]

BINARY = ["a + B", "B + a", "a - B", "B - a", "a * B", "B * a", "a / B", "B / a", "a ** B", "B ** a",
          "a <= B", "a >= B", "B <= a", "B >= a"]
# The comparison == of an array goes through NumPy's own == fallback (see
# the array comparison cases below); every other kind builds constraints.
EQUALITY = ["a == B", "B == a"]
INPLACE = ["a += B", "a -= B", "a *= B", "a /= B", "a **= B"]
CUMULATED = ["v.Sum([a, B])", "v.Sum([B, a])", "v.Sum(t for t in (a, B))", "v.Prod([a, B])", "v.Prod([B, a])",
             "v.max(a, B)", "v.min(B, a)", "v.user(lambda *t: 0.0, a, B)"]

MODEL_CASES = [(kind, op) for kind in KINDS for op in BINARY + INPLACE] + \
              [(kind, op) for kind in KINDS if kind != "array" for op in EQUALITY + CUMULATED]

OTHER_CASES = [
    "v.var(lb=B)", "v.var(ub=-B)", "v.var(threshold=B)", "v.var('x', B)", "v.var(vartype=B)",
    "v.constraint(body=x, lb=B)", "v.constraint(body=x, ub=B)", "v.constraint(body=x, sense=v.leq, rhs=B)",
    "v.constraint(body=B, lb=0)", "v.vars(2, lb=B)", "v.vars(2, ub=B)",
    "v.sin(B)", "v.exp(Big(B))", "v.sqrt(np.array([B], dtype=object))",
    "v.Sum(B)", "v.Sum([B])", "v.Sum({1: x, 2: B})", "v.Prod([B])", "v.Prod(B)",
    "v.Dot(np.array([B], dtype=object), np.array([x], dtype=object))",
    "v.Dot(np.array([x, B], dtype=object), np.array([1.0, 2.0]))",
    "v.Dot(np.array([x, y], dtype=object), np.array([B, 1], dtype=object))",
    "x + Big(B)", "Big(B) * x", "x <= Big(B)",
    "x + np.array([B, 1], dtype=object)", "x / np.array([1, B], dtype=object)",
    "np.array([x, y]) <= B", "B >= np.array([x, y])",
    "p.addSOS(v.sos([x, y], [1, B]))",
    "v.var().lb = B", "(x <= 1).ub = B",
]

SCRIPT = """
import json, sys
import numpy as np
import veltralib as v

B = 10 ** 400
class Big(int):
    pass

x, y = v.var(name="x"), v.var(name="y")
p = v.problem()
p.addVariable(x, y)
MAKE = {
    "var": lambda: x,
    "linterm": lambda: 3 * x,
    "quadterm": lambda: x * y,
    "expression": lambda: x + 2 * y + 1,
    "quadexpr": lambda: x * y + x + 1,
    "node": lambda: v.sin(x),
    "nodesum": lambda: v.sin(x) + v.cos(y),
    "product": lambda: v.sin(x) * v.cos(y) * 2,
    "array": lambda: np.array([x, 2 * y], dtype=object),
}

def text(o):
    return str(list(o)) if isinstance(o, np.ndarray) else str(o)

def run(code, env):
    try:
        exec(code, env)
        outcome = "no error"
    except OverflowError:
        outcome = "OverflowError"
    except BaseException as e:
        outcome = "%s: %s" % (type(e).__name__, e)
    # The next statement runs as usual and finds nothing pending.
    probe = [1, 2][1]
    if sys.exc_info() != (None, None, None) or probe != 2:
        outcome += " (error left pending)"
    return outcome

def model_case(kind, op):
    a = MAKE[kind]()
    alias, before = a, text(a)
    outcome = run(op, {"a": a, "B": B, "v": v, "np": np})
    if text(alias) != before:
        outcome += " (operand changed: %s)" % text(alias)
    return outcome

for kind, op in json.loads(sys.argv[1]):
    try:
        outcome = model_case(kind, op)
    except BaseException as e:  # an error an earlier case left pending
        outcome = "after the case: %s: %s" % (type(e).__name__, e)
    print(json.dumps(["%s | %s" % (kind, op), outcome]), flush=True)
for code in json.loads(sys.argv[2]):
    print(json.dumps([code, run(code, {"x": x, "y": y, "p": p, "B": B, "Big": Big, "v": v, "np": np})]), flush=True)
print(json.dumps(["cols after", str(p.getAttrib("cols"))]), flush=True)
"""


class Outcomes(dict):
    """The reported outcome of each case; a case the interpreter never
    reached (it died on an earlier one) tells how it ended."""

    def __init__(self, done):
        super().__init__(json.loads(line) for line in done.stdout.splitlines())
        self.end = "interpreter ended with %d: %s" % (done.returncode, done.stderr[-2000:])

    def __missing__(self, case):
        return self.end


@pytest.fixture(scope="module")
def outcomes():
    done = subprocess.run([sys.executable, "-c", SCRIPT, json.dumps(MODEL_CASES), json.dumps(OTHER_CASES)],
                          capture_output=True, text=True, timeout=120)
    return Outcomes(done)


@pytest.mark.parametrize("kind,op", MODEL_CASES, ids=["%s | %s" % case for case in MODEL_CASES])
def test_operation_with_int_beyond_double_raises_overflow(outcomes, kind, op):
    assert outcomes["%s | %s" % (kind, op)] == "OverflowError"


@pytest.mark.parametrize("code", OTHER_CASES)
def test_construction_with_int_beyond_double_raises_overflow(outcomes, code):
    assert outcomes[code] == "OverflowError"


def test_failed_operations_leave_the_problem_as_it_was(outcomes):
    assert outcomes["cols after"] == "2"
