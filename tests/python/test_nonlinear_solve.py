"""Nonlinear constraint bodies and objectives: their conversion into formula
tokens, the objective's auxiliary column and row, and nonlinear solves.
Optima are checked to 1e-6 against their closed forms."""
import math

import pytest

from conftest import messages, run_fresh

probe = pytest.importorskip("veltra_conv_probe")

TOL = 1e-6
END, CONST, COL, BRACKET, FUN, OP = 0, 1, 10, 22, 12, 31
SIN, COS, LOG, EXP, TAN, MAX = 27, 28, 15, 16, 29, 34
PLUS, TIMES, UMINUS, MINUS, DIVIDE = 5, 3, 1, 6, 4


def slp_lines(p, tmp_path):
    """The coefficient lines the library writes for p: (row, col, factor, text)."""
    path = str(tmp_path / "nl.lp")
    p.write(path, "l")
    lines = [line.split(" ", 4) for line in open(path).read().splitlines() if line.startswith("COEF ")]
    return [(int(r), int(c), float(f), text) for _, r, c, f, text in lines]


def scaled(p, f):
    p *= f
    return p


def tokens(coef):
    return [(t, v) for t, v in coef[2]]


def test_worked_example_tokens_and_counts(conv):
    v, p, (x, y, z, w) = conv
    counts, constant, lin, quad, nl = probe.convert(p, v.sin(x) + x * v.log(y) - 3)
    assert constant == -3.0 and lin == [] and quad == []
    # The equals column of the stand-in is -1; the product hands x to the column.
    assert [(c[0], c[1]) for c in nl] == [(-1, 1.0), (0, 1.0)]
    assert tokens(nl[0]) == [(BRACKET, 0), (COL, 0), (FUN, SIN), (END, 0)]
    assert tokens(nl[1]) == [(BRACKET, 0), (COL, 1), (FUN, LOG), (END, 0)]
    # The counting form bounds what the filling form writes.
    assert counts[2] == 2 and counts[3] >= 8


@pytest.mark.parametrize("make, col, factor, expected", [
    # max as a balanced tree of two-operand calls, each with one bracket
    (lambda v, x, y, z, w: v.max(x, y, z, w), -1, 1.0,
     [BRACKET, BRACKET, (COL, 0), (COL, 1), MAX, BRACKET, (COL, 2), (COL, 3), MAX, MAX]),
    (lambda v, x, y, z, w: v.max(x, y, z), -1, 1.0,
     [BRACKET, BRACKET, (COL, 0), (COL, 1), MAX, (COL, 2), MAX]),
    # a top-level product: first variable to the column, numbers to the factor
    (lambda v, x, y, z, w: scaled(x * v.sin(y), 3), 0, 3.0, [BRACKET, (COL, 1), (FUN, SIN)]),
    # unary minus writes no bracket; a binary operator neither
    (lambda v, x, y, z, w: -v.sin(x), -1, 1.0, [BRACKET, (COL, 0), (FUN, SIN), (OP, UMINUS)]),
    (lambda v, x, y, z, w: v.sin(x) / y, -1, 1.0, [BRACKET, (COL, 0), (FUN, SIN), (COL, 1), (OP, DIVIDE)]),
    # an expression inside a formula: constant, linear terms, quadratic terms, balanced
    (lambda v, x, y, z, w: v.exp(2.5 * x - y + 4), -1, 1.0,
     [BRACKET, (CONST, 4.0), (CONST, 2.5), (COL, 0), (OP, TIMES), (OP, PLUS), (COL, 1), (OP, UMINUS), (OP, PLUS),
      (FUN, EXP)]),
    (lambda v, x, y, z, w: v.exp(2 * x * y), -1, 1.0,
     [BRACKET, (CONST, 2.0), (COL, 0), (COL, 1), (OP, TIMES), (OP, TIMES), (FUN, EXP)]),
])
def test_formula_patterns(conv, make, col, factor, expected):
    v, p, xs = conv
    counts, constant, lin, quad, nl = probe.convert(p, make(v, *xs))
    assert len(nl) == 1 and nl[0][0] == col and nl[0][1] == factor
    want = [(t if isinstance(t, tuple) else {BRACKET: (22, 0), MAX: (12, MAX)}[t]) for t in expected] + [(END, 0)]
    assert tokens(nl[0]) == want
    assert counts[3] >= len(want)


def test_eight_term_sum_is_balanced(conv):
    v, p, (x, y, z, w) = conv
    terms = [v.sin(x), v.cos(x), v.sin(y), v.cos(y), v.sin(z), v.cos(z), v.sin(w), v.cos(w)]
    body = terms[0]
    for t in terms[1:]:
        body = body + t
    counts, _, _, _, nl = probe.convert(p, v.exp(body))
    shape = "".join("+" if t == (OP, PLUS) else "a" if t[0] == FUN and t[1] in (SIN, COS) else ""
                    for t in tokens(nl[0]))
    assert shape == "aa+aa++aa+aa+++"
    assert len(tokens(nl[0])) == 34 and counts[3] >= 34


def test_minus_splits_and_negates(conv):
    v, p, (x, y, z, w) = conv
    _, constant, lin, quad, nl = probe.convert(p, v.sin(x) - (2 * y + v.cos(z)))
    assert constant == 0.0 and lin == [] and quad == []
    assert [(c[0], c[1]) for c in nl] == [(-1, 1.0), (-1, -1.0)]
    assert tokens(nl[1]) == [(BRACKET, 0), (COL, 2), (FUN, COS), (CONST, 2.0), (COL, 1), (OP, TIMES), (OP, PLUS),
                             (END, 0)]
    # A linear right side goes to the linear part with its sign.
    _, constant, lin, _, nl = probe.convert(p, v.sin(x) - (2 * y + 1))
    assert constant == -1.0 and lin == [(1, -2.0)] and len(nl) == 1


@pytest.mark.parametrize("make, text", [
    (lambda v, x, stray: v.sin(stray) <= 1, "Variable in nonlinear part of constraint has not been added to problem yet"),
    (lambda v, x, stray: v.sin(x * stray) <= 1, "Variable in nonlinear expression has not been added to problem yet"),
    (lambda v, x, stray: v.sin(x) + stray <= 1,
     "Variable in linear part of constraint has not been added to problem yet"),
    (lambda v, x, stray: v.user(5, x) <= 1, "First argument of a user() operator must be the function itself"),
])
def test_bad_bodies_change_nothing(v, make, text):
    p = v.problem()
    x, stray = v.var(name="x"), v.var(name="stray")
    p.addVariable(x)
    p.addConstraint(x <= 4)
    assert messages(lambda: p.addConstraint(x >= 0, make(v, x, stray))) == text
    assert len(p.getConstraint()) == 1 and p.getAttrib("originalrows") == 1
    p.setObjective(-x)
    p.solve()
    assert abs(p.getSolution(x) - 4.0) < TOL


def test_nonlinear_objective_solves_and_keeps_its_pair_last(v, tmp_path):
    p = v.problem()
    x = v.var(name="x", ub=5)
    p.addVariable(x)
    p.setObjective(v.exp(x) - 2 * x)
    assert p.getAttrib("originalcols") == len(p.getVariable()) + 1
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    assert abs(p.getSolution(x) - math.log(2)) < TOL
    assert abs(p.getObjVal() - (2 - 2 * math.log(2))) < TOL
    # A variable and a row added under the nonlinear objective come before
    # its auxiliary column and row.
    nv = v.var(name="nv", lb=1, ub=2)
    p.addVariable(nv)
    assert p.getIndex(nv) == len(p.getVariable()) - 1
    p.addConstraint(x + nv <= 1.5)
    assert p.getIndex(p.getConstraint()[-1]) == 0
    assert p.getAttrib("originalcols") == len(p.getVariable()) + 1
    assert p.getAttrib("originalrows") == len(p.getConstraint()) + 1
    assert [line[:3] for line in slp_lines(p, tmp_path)] == [(1, -1, 1.0)]
    p.solve()
    # x = ln 2 is cut off by x + nv <= 1.5 with nv >= 1: x = 0.5.
    assert abs(p.getSolution(x) - 0.5) < TOL and abs(p.getSolution(nv) - 1.0) < TOL
    assert abs(p.getObjVal() - (math.exp(0.5) - 1.0)) < TOL
    # A linear objective takes the pair out again.
    p.setObjective(-x)
    assert p.getAttrib("originalcols") == len(p.getVariable())
    assert p.getAttrib("originalrows") == len(p.getConstraint())
    p.solve()
    assert p.getProbStatusString() == "lp_optimal"
    assert abs(p.getSolution(x) - 0.5) < TOL


def test_nonlinear_objective_maximised(v):
    p = v.problem()
    x = v.var(name="x", ub=5)
    p.addVariable(x)
    p.setObjective(2 * x - v.exp(x), sense=v.maximize)
    p.solve()
    assert abs(p.getSolution(x) - math.log(2)) < TOL
    assert abs(p.getObjVal() - (2 * math.log(2) - 2)) < TOL


def test_nonlinear_constraint_row_and_solve(v, tmp_path):
    p = v.problem()
    x = v.var(name="x", ub=5)
    y = v.var(name="y", lb=0.5, ub=4)
    p.addVariable(x, y)
    c = v.sin(x) + x * v.log(y) - 3 <= 0
    d = x + y <= 20
    p.addConstraint(c, d)
    rhs = []
    p.getrhs(rhs, 0, 1)
    assert rhs == [3.0, 20.0]
    # Two coefficients on c's row, one in the equals column, one at x.
    lines = slp_lines(p, tmp_path)
    assert [(r, col) for r, col, _, _ in lines] == [(0, -1), (0, 0)]
    assert [t for _, _, _, t in lines] == ["sin(#0)", "log(#1)"]
    p.setObjective(-x - y)
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    # x = 5 at its bound; the row is then tight: log y = (3 - sin 5) / 5.
    assert abs(p.getSolution(x) - 5.0) < TOL
    assert abs(p.getSolution(y) - math.exp((3 - math.sin(5)) / 5)) < TOL


@pytest.mark.parametrize("sizes", [[0, 1, 3, 7, 12, 0, 30], [30, 12, 0, 7, 3, 1, 0]])
def test_one_call_of_unlike_rows_keeps_every_coefficient(v, tmp_path, sizes):
    """A batch sizes its arrays from its first row: rows with more or fewer
    terms than that one, or none of a kind, still arrive whole."""
    p = v.problem()
    xs = [v.var(name="x%d" % i) for i in range(10)]
    p.addVariable(xs)
    rows = []
    for j, m in enumerate(sizes):
        linear = [(i + 1) * xs[i] for i in range(min(10, m + 1))]
        nonlinear = [(k + 1) * v.cos(xs[k % 10]) for k in range(m)]
        rows.append(v.Sum(nonlinear + linear) <= j)
    p.addConstraint(rows)
    expected = [(j, -1, float(k + 1), "cos(#%d)" % (k % 10)) for j, m in enumerate(sizes) for k in range(m)]
    assert slp_lines(p, tmp_path) == expected
    starts, cols, vals = [], [], []
    p.getrows(starts, cols, vals, 200, 0, len(sizes) - 1)
    for j, m in enumerate(sizes):
        entries = sorted((p.getIndex(cols[k]), vals[k]) for k in range(starts[j], starts[j + 1]))
        assert entries == [(i, float(i + 1)) for i in range(min(10, m + 1))]
    rhs = []
    p.getrhs(rhs, 0, len(sizes) - 1)
    assert rhs == [float(j) for j in range(len(sizes))]


def test_deletions_below_nonlinear_rows_and_the_pair(v):
    p = v.problem()
    x = v.var(name="x", lb=-10, ub=10)
    y = v.var(name="y", lb=-10, ub=10)
    w = v.var(name="w")
    p.addVariable(w, x, y)
    cut = x + y <= 0.5
    disc = (x - 1) ** 2 + v.exp(y - 2) - 2 * y <= 4
    p.addConstraint(cut, x + y <= 2, disc)
    # The distance to (1, 2), a nonlinear objective with its auxiliary pair.
    p.setObjective(v.sqrt((x - 1) ** 2 + (y - 2) ** 2))
    p.solve()
    # Projection of (1, 2) on x + y = 0.5.
    assert abs(p.getObjVal() - 2.5 / math.sqrt(2)) < TOL
    # The nonlinear row, the objective's column and row are all behind
    # the deleted constraint and the deleted variable.
    p.delConstraint(cut)
    p.delVariable(w)
    assert p.getAttrib("originalcols") == len(p.getVariable()) + 1
    assert p.getAttrib("originalrows") == len(p.getConstraint()) + 1
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    # Projection on x + y = 2: (0.5, 1.5); disc holds there.
    assert abs(p.getSolution(x) - 0.5) < 1e-5 and abs(p.getSolution(y) - 1.5) < 1e-5
    assert abs(p.getObjVal() - 1 / math.sqrt(2)) < TOL
    # Deleting the nonlinear row takes its formula with it; columns added
    # afterwards still come before the pair.
    p.delConstraint(disc)
    nv = v.var(name="nv", lb=1, ub=1)
    p.addVariable(nv)
    assert p.getIndex(nv) == len(p.getVariable()) - 1
    p.solve()
    assert abs(p.getObjVal() - 1 / math.sqrt(2)) < TOL


def test_addcols_and_addrows_come_before_the_pair(v):
    p = v.problem()
    x = v.var(name="x", ub=5)
    p.addVariable(x)
    p.setObjective(v.exp(x) - 2 * x)
    # A column z in [1, 2] with objective 1, and the row x + z <= 1.5.
    p.addcols([1.0], [0, 0], [], [], [1.0], [2.0], names=["z"])
    z = p.getVariable(1)
    assert p.getIndex(z) == 1 and p.getAttrib("originalcols") == 3
    p.addrows(["L"], [1.5], [0, 2], [x, z], [1.0, 1.0], names=["cut"])
    cut = p.getConstraint(0)
    assert p.getIndex(cut) == 0 and p.getAttrib("originalrows") == 2
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    assert abs(p.getSolution(x) - 0.5) < TOL and abs(p.getSolution(z) - 1.0) < TOL
    assert abs(p.getObjVal() - (math.exp(0.5) - 1.0 + 1.0)) < TOL
    # A failing add leaves the pair in place.
    with pytest.raises(RuntimeError):
        p.addrows(["L"], [1.0], [0, 1], [7], [1.0])
    assert len(p.getConstraint()) == 1 and p.getAttrib("originalrows") == 2
    p.solve()
    assert abs(p.getObjVal() - math.exp(0.5)) < TOL


def test_without_the_nonlinear_part_lps_still_solve():
    out = run_fresh("""
        import veltralib as v
        p = v.problem()
        x = v.var(name="x", ub=3)
        p.addVariable(x)
        for add in (lambda: p.addConstraint(v.sin(x) <= 1), lambda: p.setObjective(v.exp(x))):
            try:
                add()
            except RuntimeError as e:
                print(e)
        print(len(p.getConstraint()), p.getAttrib("originalcols"))
        p.setObjective(-x)
        p.solve()
        print(p.getSolution(x))
    """, {"VLTR_SLP_ABSENT": "1"})
    text = "Nonlinear constraints and objectives need the nonlinear part of the optimizer library"
    assert out.splitlines() == [text, text, "0 1", "3.0"]


def test_indicator_with_nonlinear_body_comes_before_the_pair(v):
    p = v.problem()
    x = v.var(name="x", ub=5)
    b = v.var(name="b", vartype=v.binary)
    p.addVariable(x, b)
    p.setObjective(v.exp(x) - 2 * x)
    p.addIndicator(b == 1, v.exp(x) <= 1.5)
    assert p.getIndex(p.getConstraint()[-1]) == 0
    assert p.getAttrib("originalcols") == 3 and p.getAttrib("originalrows") == 2
    # The row reached the nonlinear part, which refuses indicator rows.
    assert "indicator row" in messages(p.solve)


def test_objective_changes_on_a_solved_nonlinear_problem(v):
    p = v.problem()
    x = v.var(name="x", ub=5)
    p.addVariable(x)
    p.setObjective(v.exp(x) - 2 * x)
    p.solve()
    assert p.getAttrib("slp_presolvestate") & 1
    # exp(x) + 2x: its minimum on [0, 5] is at 0.
    p.chgobj([x], [2.0])
    assert not p.getAttrib("slp_presolvestate") & 1
    p.solve()
    assert abs(p.getSolution(x)) < TOL and abs(p.getObjVal() - 1.0) < TOL
    p.chgobjsense(-1)
    p.solve()
    assert abs(p.getSolution(x) - 5.0) < TOL and abs(p.getObjVal() - (math.exp(5) + 10)) < TOL
    # setObjective's sense reaches the nonlinear part too.
    p.setObjective(v.exp(x) - 2 * x, sense=v.minimize)
    assert p.getControl("slp_objsense") == 1.0
    p.solve()
    assert abs(p.getSolution(x) - math.log(2)) < TOL


def test_user_function_objective_and_rows(v):
    p = v.problem()
    x = v.var(name="x", lb=-10, ub=10)
    p.addVariable(x)
    calls = []

    def f(a):
        calls.append(a)
        return (a - 3) ** 2, 2 * (a - 3)

    p.setObjective(v.user(f, x))
    p.solve()
    assert p.getProbStatusString() == "nlp_solution" and calls
    assert abs(p.getSolution(x) - 3.0) < TOL and abs(p.getObjVal()) < TOL
    # f again in a row registers nothing new; a second callable does.
    g = lambda a: (a - 1) ** 2  # value only: the library differences it
    p.addConstraint(v.user(g, x) <= 1, v.user(f, x) <= 100)
    assert p.getAttrib("slp_userfunctions") == 2
    p.solve()
    assert abs(p.getSolution(x) - 2.0) < 1e-5


@pytest.mark.parametrize("bad, cause", [
    (lambda a: 1 / 0, ZeroDivisionError),
    (lambda a: (), ValueError),
    (lambda a: "not a number", TypeError),
])
def test_failing_user_function_raises_after_the_solve(v, bad, cause):
    p = v.problem()
    y = v.var(name="y", ub=3)
    p.addVariable(y)
    p.setObjective(v.user(bad, y) + y)
    with pytest.raises(RuntimeError, match="Problem encountered in user function") as caught:
        p.solve()
    assert isinstance(caught.value.__cause__, cause)
    # The error is raised once; a fixed model solves again.
    p.setObjective(y)
    p.solve()
    assert abs(p.getSolution(y)) < TOL


def test_copy_keeps_the_nonlinear_model(v):
    import gc
    p = v.problem()
    x = v.var(name="x", lb=-10, ub=10)
    p.addVariable(x)
    p.setObjective(v.user(lambda a: ((a - 3) ** 2, 2 * (a - 3)), x) + v.exp(x / 10))
    p.addConstraint(v.sin(x) + x <= 10)
    p.solve()
    objective = p.getObjVal()
    p2 = p.copy()
    del p
    gc.collect()
    p2.solve()
    assert p2.getProbStatusString() == "nlp_solution"
    assert abs(p2.getObjVal() - objective) < TOL
    # The copy knows its auxiliary pair: a new variable comes before it, and
    # a linear objective takes it out.
    nv = v.var(name="nv")
    p2.addVariable(nv)
    assert p2.getIndex(nv) == 1 and p2.getAttrib("originalcols") == 3
    p2.setObjective(x)
    assert p2.getAttrib("originalcols") == 2


def test_write_and_read_back_a_nonlinear_model(v, tmp_path):
    p = v.problem()
    x = v.var(name="x", ub=5)
    p.addVariable(x)
    p.addConstraint(v.exp(x) + x <= 10)
    p.setObjective(v.exp(x) - 2 * x)
    path = str(tmp_path / "nl.lp")
    p.write(path, "l")
    q = v.problem()
    q.read(path)
    # The auxiliary pair is read as the objective's, without objects.
    assert [str(a) for a in q.getVariable()] == ["x"] and len(q.getConstraint()) == 1
    assert q.getAttrib("originalcols") == 2 and q.getAttrib("originalrows") == 2
    q.solve()
    assert q.getProbStatusString() == "nlp_solution"
    assert abs(q.getSolution(q.getVariable(0)) - math.log(2)) < TOL
    assert abs(q.getObjVal() - (2 - 2 * math.log(2))) < TOL
    q.setObjective(-q.getVariable(0))
    assert q.getAttrib("originalcols") == 1 and q.getAttrib("originalrows") == 1
    q.solve()
    # exp(x) + x <= 10 bounds x by its root near 2.07.
    x_max = q.getSolution(q.getVariable(0))
    assert abs(math.exp(x_max) + x_max - 10) < 1e-6


def test_a_pair_read_in_front_of_other_columns_moves_last(v, tmp_path):
    p = v.problem()
    x = v.var(name="x", ub=5)
    y = v.var(name="y", lb=-3, ub=3)
    p.addVariable(x, y)
    p.addConstraint(x + y <= 3, y >= -1)
    p.setObjective(v.exp(x) - 2 * x + v.exp(y) - y)
    p.solve()
    optimum = 2 - 2 * math.log(2) + 1
    assert abs(p.getObjVal() - optimum) < TOL
    path = str(tmp_path / "front.lp")
    p.write(path, "l")
    # The writer names columns by first appearance: the objective's column
    # comes before x in the file.
    q = v.problem()
    q.read(path)
    assert sorted(str(a) for a in q.getVariable()) == ["x", "y"] and len(q.getConstraint()) == 2
    assert q.getIndexFromName(2, "objtransfercol") == 2 and q.getIndexFromName(1, "objtransferrow") == 2
    q.solve()
    assert q.getProbStatusString() == "nlp_solution"
    assert abs(q.getObjVal() - optimum) < TOL
    xq = [a for a in q.getVariable() if str(a) == "x"][0]
    assert abs(q.getSolution(xq) - math.log(2)) < 1e-5


# Every order of: nonlinear objective (N), one more variable (V), one more
# constraint (C), a linear objective in its place (L), deleting a variable
# and a constraint (D) and a solve (S), then a solve.  The model:
#   x, y in [-10, 10], w = 0.5, z = 4 (fixed), c0: x + y <= 50, c1: y <= 2
#   N: min exp(x - 1) - x + (y - 3)**2, optimum x = 1, y = 2 (3 without c1),
#      value 1 (0 without c1), dual of c1 -2
#   L: min x + y, optimum x = y = -10, value -20, reduced costs 1 for x, y
# V adds z, C adds c1, D deletes w and c0.
def pair_model(v):
    p = v.problem()
    x, y = v.var(name="x", lb=-10, ub=10), v.var(name="y", lb=-10, ub=10)
    w, z = v.var(name="w", lb=0.5, ub=0.5), v.var(name="z", lb=4, ub=4)
    c0, c1 = x + y <= 50, y <= 2
    p.addVariable(x, y, w)
    p.addConstraint(c0)
    return p, dict(x=x, y=y, w=w, z=z), dict(c0=c0, c1=c1)


def expected_results(objective, variables, constraints):
    """(solution, reduced costs, slacks, duals, objective value) by name,
    None where the optimum leaves a value open (no objective yet)."""
    if objective is None:
        return None
    if objective == "N":
        y = 2.0 if "c1" in constraints else 3.0
        sol = dict(x=1.0, y=y, w=0.5, z=4.0)
        rcost = dict(x=0.0, y=0.0, w=0.0, z=0.0)
        dual = dict(c0=0.0, c1=-2.0)
        value = (y - 3) ** 2
    else:
        sol = dict(x=-10.0, y=-10.0, w=0.5, z=4.0)
        rcost = dict(x=1.0, y=1.0, w=0.0, z=0.0)
        dual = dict(c0=0.0, c1=0.0)
        value = -20.0
    slack = dict(c0=50 - sol["x"] - sol["y"], c1=2 - sol["y"])
    return ([sol[n] for n in variables], [rcost[n] for n in variables], [slack[n] for n in constraints],
            [dual[n] for n in constraints], value)


def check_results(v, p, objective, variables, constraints, vs, cs):
    tol = 1e-5
    results = [p.getSolution(), p.getRCost(), p.getSlack(), p.getDual()]
    assert [len(r) for r in results] == [len(variables)] * 2 + [len(constraints)] * 2
    assert len(p.getVariable()) == len(variables) and len(p.getConstraint()) == len(constraints)
    # Objects and names give the same entries as the full vectors.
    assert p.getSolution([vs[n] for n in variables]) == results[0]
    assert p.getSolution(list(variables)) == results[0]
    assert p.getSlack([cs[n] for n in constraints]) == results[2]
    for call in (lambda: p.getSolution("objtransfercol"), lambda: p.getRCost("objtransfercol"),
                 lambda: p.getSlack("objtransferrow"), lambda: p.getDual("objtransferrow"),
                 lambda: p.getSolution(len(variables)), lambda: p.getSlack(len(constraints))):
        assert messages(call) == "Index out of range"
    expected = expected_results(objective, variables, constraints)
    if expected is None:
        return
    for got, want in zip(results + [p.getObjVal()], expected):
        assert got == pytest.approx(want, abs=tol)


PAIR_STEPS = ["".join(order) for order in __import__("itertools").permutations("NVCLDS")]


@pytest.mark.parametrize("steps", PAIR_STEPS)
def test_results_hold_only_the_users_columns_and_rows(v, steps):
    p, vs, cs = pair_model(v)
    x, y = vs["x"], vs["y"]
    variables, constraints, objective = ["x", "y", "w"], ["c0"], None
    for step in steps + "S":
        if step == "N":
            p.setObjective(v.exp(x - 1) - x + (y - 3) ** 2)
            objective = "N"
        elif step == "L":
            p.setObjective(x + y)
            objective = "L"
            # The auxiliary pair's names went with it.
            unknown = p.getIndexFromName(2, "no such column"), p.getIndexFromName(1, "no such row")
            assert (p.getIndexFromName(2, "objtransfercol"), p.getIndexFromName(1, "objtransferrow")) == unknown
        elif step == "V":
            p.addVariable(vs["z"])
            variables.append("z")
        elif step == "C":
            p.addConstraint(cs["c1"])
            constraints.append("c1")
        elif step == "D":
            p.delVariable(vs["w"])
            p.delConstraint(cs["c0"])
            variables.remove("w")
            constraints.remove("c0")
        else:
            p.solve()
            check_results(v, p, objective, variables, constraints, vs, cs)
    # Back to the nonlinear objective after all the edits.
    p.setObjective(v.exp(x - 1) - x + (y - 3) ** 2)
    p.solve()
    check_results(v, p, "N", variables, constraints, vs, cs)
