"""The modelling algebra under hostile or careless use: trees nested far
deeper than the C stack, infinite right-hand sides, unknown senses,
constraints taken as truth values, NumPy integer arrays and Dot writing
over its own factors.  Cases that once crashed the interpreter run in a
fresh one with a time limit."""
import math

import numpy as np
import pytest

from conftest import messages, run_fresh

DEPTH_MESSAGE = "The expression is nested too deeply: more than 10000 levels"
TRUTH_MESSAGE = ("The truth value of a constraint is undefined: a comparison of modelling objects builds a "
                 "constraint, not a truth value")
EQUALITY_MESSAGE = ("Invalid constraint: an equality cannot have an infinite right-hand side (a bound of 1e20 or "
                    "more in size means no bound)")
SENSE_MESSAGE = "Invalid sense of constraint: it must be leq, geq, eq or range"
INF = float("inf")

# Chains of one step repeated: each step nests the tree one level deeper.
CHAIN = """
import veltralib as v
x, y = v.var(lb=1, ub=2, name="x"), v.var(lb=1, ub=2, name="y")
p = v.problem()
p.addVariable(x, y)
e = x
for i in range(%(depth)d):
    e = %(step)s
"""

STEPS = {
    "sin": "v.sin(e)",
    "times sin": "e * v.sin(y)",
    "power": "e ** 1.0001",
    "divide": "v.sin(e) / y if i == 0 else e / y",
    "minus": "-v.sin(e) if i == 0 else -e",
}


def run_script(code, timeout=240):
    return run_fresh(code, timeout=timeout).split("\n")[:-1]


# A Debug build overflowed the C stack at 10^5 levels, a Release one by 10^6.
@pytest.mark.parametrize("depth, step", [(100000, "v.sin(e)"), (100000, "v.sin(e) * 2"), (100000, "e * v.sin(y)"),
                                         (100000, "-v.sin(e) if i == 0 else -e"), (100000, "e / y"),
                                         (1000000, "v.sin(e)")])
def test_a_very_deep_tree_is_freed_without_recursion(depth, step):
    out = run_script(CHAIN % dict(depth=depth, step=step) + """
del e
print("freed")
""")
    assert out == ["freed"]


@pytest.mark.parametrize("use", ["p.setObjective(e)", "p.addConstraint(e <= 5)", "p.addConstraint(5 >= e)"])
@pytest.mark.parametrize("kind", sorted(STEPS))
def test_a_tree_too_deep_to_convert_raises_recursion_error(kind, use):
    out = run_script(CHAIN % dict(depth=30000, step=STEPS[kind]) + """
try:
    %s
    print("converted")
except RecursionError as err:
    print(str(err))
print(p.getAttrib("rows"))
(e <= 5).copy()
print("copied")
""" % use)
    assert out == [DEPTH_MESSAGE, "0", "copied"]


# Over an expression the caller still holds, no step of a copy may share the
# tree, so a copy walks every level: each use either works or stops with
# the RecursionError, and the tree is freed after.
def test_every_use_of_a_deep_tree_over_a_held_expression_works_or_raises_recursion_error():
    uses = ["e <= 5", "e + 1", "1 - e", "2 * e", "e * x", "-e", "e ** 2", "v.sin(e)", "p.setObjective(e)",
            "p.addConstraint(e >= -1)", "str(e)", "v.constraint(body=e, sense=v.leq, rhs=1)", "(e <= 5).copy()"]
    out = run_script(CHAIN.replace("e = x\n", "s = x + y\ne = s\n") % dict(depth=30000, step="v.sin(e)") + """
for use in %r:
    try:
        eval(use)
        print("works")
    except RecursionError as err:
        print(str(err))
print(p.getAttrib("rows"))
del e
print("freed")
""" % uses)
    assert len(out) == len(uses) + 2 and out[-2:] == ["0", "freed"]
    for use, outcome in zip(uses, out):
        assert outcome in ("works", DEPTH_MESSAGE), use
    assert out[uses.index("str(e)")] == "works"
    assert out[uses.index("p.setObjective(e)")] == DEPTH_MESSAGE


# s += cos(s) puts s into its own list: a copy of it would never end.
@pytest.mark.parametrize("use", ["s + 1", "t * 2 + 1", "s <= 3", "p.setObjective(s)", "p.addConstraint(t >= 0)"])
def test_a_tree_that_holds_itself_stops_with_recursion_error(use):
    out = run_script("""
import gc
import veltralib as v
x, y = v.var(name="x"), v.var(name="y")
p = v.problem()
p.addVariable(x, y)
s = v.sin(x) + y
t = v.cos(s)
s += t
try:
    %s
    print("works")
except RecursionError as err:
    print(str(err))
del s, t
gc.collect()
print(p.getAttrib("rows"))
""" % use, timeout=60)
    assert out == [DEPTH_MESSAGE, "0"]


@pytest.mark.parametrize("use", ["u + 1", "2 * u + 1", "v.sin(u) + 1", "u <= 3"])
def test_a_tree_over_a_loop_no_one_else_holds_stops_or_works(use):
    # Only the nodes of the loop hold each other once s and t are gone.
    out = run_script("""
import veltralib as v
x, y = v.var(name="x"), v.var(name="y")
s = v.sin(x) + y
t = v.cos(s)
s += t
u = v.exp(s) * 2
del s, t
try:
    %s
    print("works")
except RecursionError as err:
    print(str(err))
""" % use, timeout=60)
    assert out in (["works"], [DEPTH_MESSAGE])


def test_a_deep_tree_within_the_limit_converts_and_solves():
    # min abs(abs(...abs(x))) over x in [1, 2]: 1 at x = 1.
    out = run_script(CHAIN % dict(depth=3000, step="v.abs(e)") + """
p.setObjective(e)
p.solve()
print(p.getSolution(x), p.getObjVal())
""")
    solution, objective = map(float, out[0].split())
    assert abs(solution - 1) < 1e-6 and abs(objective - 1) < 1e-6


def test_a_copy_shares_only_what_no_change_can_reach(v):
    x, y, z = v.var(name="x"), v.var(name="y"), v.var(name="z")
    s = v.sin(x) + y
    e = s
    for _ in range(15):
        e = v.sin(e) * 2  # products hold s itself, so its changes reach e
    copy = e + 1  # a copy: it holds s's state of now
    s += z
    assert "z" in str(e) and "z" not in str(copy) and str(copy).count("sin (x)") == 1
    before = str(e)
    copy += 5
    assert str(e) == before


def test_a_deep_copy_still_copies_the_parts_that_can_change(v):
    # Deeper than the levels below which a copy asks afresh at each level:
    # the expression s, held by the caller, and the node t, held twice in
    # the tree, are copied however deep they sit.
    x, y, z = v.var(name="x"), v.var(name="y"), v.var(name="z")
    s = x + y
    t = v.sin(s)
    t += x  # a sum over sin(s) itself
    e = t * v.cos(t)
    for i in range(20):
        e = v.sin(e) * 2 if i % 2 else v.cos(e)  # steps that hold e itself
    copy = e + 1
    before = str(copy)
    assert before.endswith(" + 1)") and before.count("x + y") == 2
    s += z
    t += 7
    assert "z" in str(e) and "7" in str(e) and "[MAX RECURS LEV]" not in str(e)
    assert str(copy) == before and "z" not in before and "7" not in before


def test_a_long_recurrence_copies_one_level_per_step(v):
    x = v.var(name="x")
    e = v.sin(x)
    for _ in range(3000):
        e = 2 * e + 1
    c = e <= 4  # the body is a copy of the whole tree
    assert c.ub == 4 - 1 and str(c.body).count("*") == str(e).count("*")


# An infinite right-hand side once reached the LP engine, which asserts on
# it and aborts the process: each row is tried in a fresh interpreter.
@pytest.mark.parametrize("row", [
    "x + y >= inf",
    "x + y >= 1e20",
    "x + y >= 1e30",
    "x + y <= -inf",
    "inf <= x + y",
    "v.constraint(body=x + y, sense=v.geq, rhs=inf)",
    "v.constraint(body=x + y, lb=1e25, ub=inf)",
    "v.constraint(body=x + y, lb=-inf, ub=inf)",
    "v.constraint(constraint=(x + y >= 1e20))",
    "v.sin(x) + y >= inf",
    "v.sin(x) + y >= 1e20",
    "v.sin(x) + y >= -1e20",
    "v.sin(x) + y <= -inf",
    "inf <= v.sin(x) + y",
    "v.sin(x) >= inf",
    "edited(x + y <= 3, 1e20, 1e20)",
    "edited(v.sin(x) + y == 3, -inf, inf)",
])
def test_an_infinite_bound_is_no_bound(row):
    # max x + y, x, y <= 10, x - y <= 4, with the infinite row: 20 (the row
    # is free).
    out = run_script("""
import veltralib as v
inf = float("inf")
def edited(c, lb, ub):
    c.lb, c.ub = lb, ub
    return c
p = v.problem()
x, y = v.var(ub=10), v.var(ub=10)
p.addVariable(x, y)
p.addConstraint(%s, x - y <= 4)
p.setObjective(x + y, sense=v.maximize)
p.solve()
types = []
p.getrowtype(types, 0, 1)
print(*types)
print(repr(p.getObjVal()))
""" % row, timeout=60)
    assert out[0] == "N L"
    assert abs(float(out[1]) - 20) < 1e-9


@pytest.mark.parametrize("build", [
    lambda v, x: x + 1 == INF,
    lambda v, x: x == -INF,
    lambda v, x: v.sin(x) == 1e20,
    lambda v, x: v.sin(x) + x == INF,
    lambda v, x: v.constraint(body=x, sense=v.range, rhs=-1e30),
    lambda v, x: v.constraint(body=x, sense=v.eq, rhs=1e30),
    lambda v, x: v.constraint(body=x, lb=-1e20, ub=-1e20),
])
def test_an_equality_with_an_infinite_right_hand_side_is_refused(v, build):
    x = v.var()
    assert messages(lambda: build(v, x)) == EQUALITY_MESSAGE


def test_bounds_of_no_size_are_kept_as_given(v):
    # Each bound of 1e20 or more in size is no bound on its own: a record
    # of lb = ub = 1e20 (from x >= 1e20) is a free row, not an equality, and
    # may be copied and edited.
    x = v.var()
    c = x >= 1e20
    assert (c.lb, c.ub) == (1e20, 1e20)
    copy = v.constraint(constraint=c)
    assert (copy.lb, copy.ub) == (1e20, 1e20)
    c.ub = 1e20
    c.lb = INF
    assert (c.lb, c.ub) == (INF, 1e20)


@pytest.mark.parametrize("sense", [99, -1, 5])
def test_an_unknown_sense_is_refused(v, sense):
    x = v.var()
    assert messages(lambda: v.constraint(body=x, sense=sense, rhs=1)) == SENSE_MESSAGE
    assert messages(lambda: v.constraint(body=x, sense=sense, lb=0)) == SENSE_MESSAGE


@pytest.mark.parametrize("sense, bounds", [("leq", (-1e20, 1.0)), ("geq", (1.0, 1e20)), ("eq", (1.0, 1.0)),
                                           ("range", (1.0, 1.0))])
def test_the_known_senses_still_make_their_bounds(v, sense, bounds):
    c = v.constraint(body=v.var(), sense=getattr(v, sense), rhs=1)
    assert (c.lb, c.ub) == bounds


@pytest.mark.parametrize("use", [
    lambda v, x, y: bool(x <= 1),
    lambda v, x, y: [y, x].index(x),
    lambda v, x, y: x in [y],
    lambda v, x, y: [y, x].remove(x),
    lambda v, x, y: 1 if x + y == 2 else 0,
    lambda v, x, y: not (v.sin(x) >= 0),
])
def test_a_constraint_has_no_truth_value(v, use):
    x, y = v.var(), v.var()
    with pytest.raises(TypeError) as caught:
        use(v, x, y)
    assert str(caught.value) == TRUTH_MESSAGE


def test_lists_of_variables_still_find_the_same_object(v):
    x, y = v.var(), v.var()
    items = [x, y]
    assert x in items and items.index(x) == 0
    items.remove(x)
    assert items == [y]


@pytest.mark.parametrize("name, reference", [
    ("exp", np.exp), ("log", np.log), ("log10", np.log10), ("sqrt", np.sqrt), ("asin", np.arcsin),
    ("acos", np.arccos), ("atan", np.arctan), ("sin", np.sin), ("cos", np.cos), ("tan", np.tan),
    ("abs", np.abs), ("sign", np.sign), ("erf", np.vectorize(math.erf)), ("erfc", np.vectorize(math.erfc)),
])
@pytest.mark.parametrize("values", [
    np.array([[0, 1], [2, 7]], dtype=np.int64),
    np.array([-3, 0, 1, 5], dtype=np.int32),
    np.array([0, 1, 2, 200], dtype=np.uint8),
    np.array([10, 1000], dtype=np.uint64),
    np.array([True, False]),
], ids=["int64", "int32", "uint8", "uint64", "bool"])
def test_math_functions_on_integer_arrays_compute_in_double(v, name, reference, values):
    given = values.copy()
    result = getattr(v, name)(values)
    assert result.dtype == np.float64 and result.shape == values.shape
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        expected = reference(values.astype(np.float64))
    # Out of the domain (log of 0 or -3, asin of 2) both give inf or NaN.
    assert np.allclose(result, expected, rtol=1e-12, atol=0, equal_nan=True), (result, expected)
    assert values.dtype == given.dtype and values.tolist() == given.tolist()


def test_dot_into_one_of_its_factors_uses_the_factors_as_they_were(v):
    x, y = v.var(name="x"), v.var(name="y")
    m = np.array([[1.0, 2.0], [3.0, 4.0]])
    a = np.array([x, y], dtype=object)
    r = v.Dot(m, a, out=a)
    assert r is a and [str(e) for e in a] == [str(x + 2 * y), str(3 * x + 4 * y)]
    b = np.array([1.0, 2.0])
    assert v.Dot(m, b, out=b) is b and b.tolist() == [5.0, 11.0]
    n = np.array([[1, 2], [3, 4]])
    assert v.Dot(n, n, out=n) is n and n.tolist() == [[7, 10], [15, 22]]


# out as the last, the first or the only factor of a chain of products.
@pytest.mark.parametrize("factors", [
    lambda m, n, a: (m, a),
    lambda m, n, a: (a, m),
    lambda m, n, a: (m, n, a),
    lambda m, n, a: (a, m, n),
    lambda m, n, a: (a,),
    lambda m, n, a: ([m, a],),
], ids=["m a", "a m", "m n a", "a m n", "a", "list"])
def test_dot_into_a_factor_of_a_chain_gives_the_product_of_the_factors_as_they_were(v, factors):
    m = np.array([[1.0, 2.0], [3.0, 4.0]])
    n = np.array([[0.5, -1.0], [2.0, 0.25]])
    a = np.array([1.0, -2.0])
    chain = factors(m, n, a)
    items = chain[0] if isinstance(chain[0], list) else chain
    expected = items[0].copy()
    for factor in items[1:]:
        expected = np.dot(expected, factor)
    given = [f.copy() for f in (m, n)]
    assert v.Dot(*chain, out=a) is a
    assert np.allclose(a, expected, rtol=1e-15, atol=0)
    assert m.tolist() == given[0].tolist() and n.tolist() == given[1].tolist()


def test_a_failing_dot_leaves_out_unchanged(v):
    x = v.var()
    a = np.array([x, "text"], dtype=object)
    out = np.array([x, x], dtype=object)
    with pytest.raises(RuntimeError):
        v.Dot(np.array([[1.0, 2.0], [3.0, 4.0]]), a, out=out)
    assert out[0] is x and out[1] is x
