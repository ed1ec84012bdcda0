"""Building and solving LPs, QPs and MIPs through veltra.problem, and reading
the results back.  Known optima are checked to 1e-6."""
import numpy as np
import pytest

from conftest import messages, two_row_lp

TOL = 1e-6


@pytest.fixture
def lp(v):
    return two_row_lp(v)


def test_lp(v, lp):
    p, x, y, c1, c2 = lp
    assert p.getProbStatusString() == "lp_unstarted"
    p.solve()
    assert p.getProbStatusString() == "lp_optimal" and p.getProbStatus() == v.lp_optimal
    assert p.getObjVal() == pytest.approx(2.8, abs=TOL)
    assert p.getSolution() == pytest.approx([1.6, 1.2], abs=TOL)
    assert isinstance(p.getSolution(x), float) and p.getSolution(x) == pytest.approx(1.6, abs=TOL)
    assert p.getSolution("x") == pytest.approx([1.6], abs=TOL)
    assert p.getSolution([x, y]) == pytest.approx([1.6, 1.2], abs=TOL)
    assert p.getSolution(x, y) == pytest.approx([1.6, 1.2], abs=TOL)
    assert p.getSolution(1) == pytest.approx(1.2, abs=TOL)
    assert messages(lambda: p.getSolution(5)) == "Index out of range"
    assert messages(lambda: p.getSolution(c1)) == "Incorrect object(s) passed: need index, variable, constraint, or SOS"
    assert messages(lambda: p.getSolution(v.var())) == "Index out of range"
    # Both rows are tight; duals 0.4 and 0.2 (x + y = 0.4 (x + 2y) + 0.2 (3x + y)).
    assert len(p.getDual()) == 2
    assert p.getDual(c1, c2) == pytest.approx([0.4, 0.2], abs=TOL)
    assert p.getSlack() == pytest.approx([0, 0], abs=TOL)
    assert p.getRCost() == pytest.approx([0, 0], abs=TOL)
    assert str(p) == "noname"
    p.solve(flags=5)
    assert p.getObjVal() == pytest.approx(2.8, abs=TOL)
    p.solve(flags="")
    assert p.getProbStatusString() == "lp_optimal"


@pytest.mark.parametrize("getter", ["getSolution", "getRCost", "getSlack", "getDual"])
def test_minus_two_is_out_of_range_like_any_negative_index(v, lp, getter):
    p = lp[0]
    p.solve()
    call = getattr(p, getter)
    assert messages(lambda: call(-2)) == "Index out of range"
    assert messages(lambda: call([0, -2])) == "Index out of range"


def test_row_query_refuses_a_set(v, lp):
    p, x, y, c1, c2 = lp
    s = v.sos([x, y], [1, 2])
    p.addSOS(s)
    p.solve()
    # The set's index 0 would otherwise read the slack of the first row.
    text = "Incorrect object(s) passed: need index, variable, constraint, or SOS"
    assert messages(lambda: p.getSlack(s)) == text
    assert messages(lambda: p.getSlack([c1, s])) == text


def test_row_types_and_constants(v):
    p = v.problem()
    x, y = v.var(ub=10), v.var(ub=10)
    p.addVariable(x, y)
    # x + 1 in [2, 5] is a range row x in [1, 4]; 2 <= y - 1 an 'G' row y >= 3.
    p.addConstraint(v.constraint(body=x + 1, lb=2, ub=5), y - 1 >= 2, x + y + 0 == 5)
    p.setObjective(x - y + 3)
    p.solve()
    assert p.getSolution() == pytest.approx([1, 4], abs=TOL)
    assert p.getObjVal() == pytest.approx(0.0, abs=TOL)
    p.setObjective(-x + 3, sense=v.minimize)
    p.solve()
    assert p.getSolution(x) == pytest.approx(2, abs=TOL) and p.getObjVal() == pytest.approx(1, abs=TOL)


def test_mip(v):
    p = v.problem()
    x, y = v.var(vartype=v.integer, name="x"), v.var(vartype=v.integer, name="y")
    p.addVariable(x, y)
    p.addConstraint(6 * x + 4 * y <= 24, x + 2 * y <= 6)
    p.setObjective(5 * x + 4 * y, sense=v.maximize)
    p.solve()
    assert p.getProbStatusString() == "mip_optimal"
    assert p.getObjVal() == pytest.approx(20, abs=TOL)
    assert p.getSolution() == pytest.approx([4, 0], abs=TOL)
    assert p.getSlack() == pytest.approx([0, 2], abs=TOL)
    assert messages(p.getDual) == "Cannot retrieve dual variables in a MIP"
    assert messages(p.getRCost) == "Cannot retrieve reduced cost in a MIP"


def test_sos_alone_makes_a_mip(v):
    p = v.problem()
    x, y = v.var(ub=10), v.var(ub=10)
    p.addVariable(x, y)
    p.addConstraint(x + y <= 10)
    p.addSOS(v.sos([x, y], [1, 2]))
    p.setObjective(-x - 2 * y)
    p.solve()
    assert p.getProbStatusString() == "mip_optimal"
    assert p.getSolution() == pytest.approx([0, 10], abs=TOL)
    assert p.getSOS()[0] is not None and p.getAttrib("sets") == 1
    assert messages(lambda: p.addSOS(p.getSOS(0))) == "SOS already added to problem"
    assert messages(lambda: p.addSOS(x)) == "Object added is not a SOS"
    assert messages(lambda: p.addSOS(v.sos([v.var()], [1]))) == "SOS contains variable that was not added to the problem"


def test_indicators(v):
    cases = [(lambda b: b == 1, 24.0, 1.0), (lambda b: b == 0, 40.0, 1.0)]
    for condition, objective, flag_value in cases:
        p = v.problem()
        b = v.var(vartype=v.binary)
        x, y = v.var(ub=10), v.var(ub=10)
        p.addVariable(b, x, y)
        # b == 1 makes x + y <= 4 bind when b is 1 (24 = 4 + 20); b == 0
        # leaves it free at b = 1 (40 = 20 + 20).
        p.addIndicator(condition(b), x + y <= 4)
        p.setObjective(x + y + 20 * b, sense=v.maximize)
        p.solve()
        assert p.getObjVal() == pytest.approx(objective, abs=TOL)
        assert p.getSolution(b) == pytest.approx(flag_value, abs=TOL)
        assert len(p.getConstraint()) == 1


def test_indicator_refusals(v):
    p = v.problem()
    b, x, y = v.var(vartype=v.binary), v.var(), v.var()
    p.addVariable(b, x, y)
    cases = [
        ((v.constraint(body=2 * b, lb=1, ub=1), x + y <= 4),
         "Invalid indicator expression. Must be var==0 or var==1, where var is a binary variable"),
        ((2 * b == 1, x + y <= 4), "Indicator variable must have coefficient 1"),
        ((b + x == 1, x + y <= 4), "Invalid condition for indicator constraints: there must be exactly one variable"),
        ((b == 2, x + y <= 4),
         "Invalid condition for indicator constraints: must be <variable_name> == 0 or <variable_name> == 1"),
        ((v.var() == 1, x + y <= 4), "Indicator variable has not been added to problem yet"),
        ((b == 1,), "Invalid declaration of indicator constraints."),
        ((b == 1, x + v.var() <= 4), "Variable in linear part of constraint has not been added to problem yet"),
    ]
    for args, text in cases:
        assert messages(lambda: p.addIndicator(*args)) == text
    assert p.getConstraint() == [] and p.getAttrib("originalrows") == 0
    p.addIndicator((b == 1, x <= 1), (b == 0, y <= 1))
    assert len(p.getConstraint()) == 2 and p.getAttrib("originalrows") == 2


def test_quadratic_objective_replaced_whole(v):
    p = v.problem()
    x, y = v.var(lb=-10), v.var(lb=-10)
    p.addVariable(x, y)
    p.setObjective((x - 1) ** 2 + (y - 2) ** 2)
    p.solve()
    assert p.getSolution() == pytest.approx([1, 2], abs=1e-5)
    assert p.getObjVal() == pytest.approx(0.0, abs=1e-8)
    q = v.problem()
    a, b = v.var(), v.var()
    q.addVariable(a, b)
    q.setObjective((a - 1) ** 2 + (b - 2) ** 2)
    q.setObjective(a + b)
    q.solve()
    assert q.getSolution() == pytest.approx([0, 0], abs=TOL)
    assert q.getObjVal() == pytest.approx(0.0, abs=TOL)
    assert messages(lambda: q.setObjective(a, sense=0)) == "Invalid optimization sense"


def test_quadratic_cross_term(v):
    # min x^2 + x*y + y^2 - 3x: gradient 2x + y = 3, x + 2y = 0 gives (2, -1), value -3.
    p = v.problem()
    x, y = v.var(lb=-10), v.var(lb=-10)
    p.addVariable(x, y)
    p.setObjective(x * x + x * y + y * y - 3 * x)
    p.solve()
    assert p.getSolution() == pytest.approx([2, -1], abs=1e-5)
    assert p.getObjVal() == pytest.approx(-3, abs=1e-6)


def test_objective_refusals(v):
    p = v.problem()
    x = v.var()
    p.addVariable(x)
    p.setObjective(2 * x + 1)
    cases = [
        (lambda: p.setObjective(np.array([])), "Invalid object set as objective"),
        (lambda: p.setObjective(np.array([x, x])), "Only one objective can be set, passed a sequence or NumPy array"),
        (lambda: p.setObjective("x"), "Invalid object set as objective"),
        (lambda: p.setObjective(x + v.var()),
         "Variable in linear part of constraint has not been added to problem yet"),
    ]
    for call, text in cases:
        assert messages(call) == text
    # Nothing of the refused calls reached the problem.
    p.solve()
    assert p.getObjVal() == pytest.approx(1.0, abs=TOL)
    y = v.var(ub=2)
    q = v.problem()
    q.addVariable(y)
    q.setObjective(np.array([3 * y]), sense=v.maximize)
    q.solve()
    assert q.getObjVal() == pytest.approx(6.0, abs=TOL)


def test_quadratic_rows_reach_the_library(v):
    p = v.problem()
    x, y = v.var(), v.var()
    p.addVariable(x, y)
    p.addConstraint(x * x + 4 * x * y <= 3, x + y <= 1)
    assert p.getAttrib("originalrows") == 2
    assert p.getIndex(p.getConstraint(1)) == 1


def test_added_columns(v):
    p = v.problem()
    xs = [v.var(name="n%03d" % i, lb=i, ub=i + 1) for i in range(300)]
    b1 = v.var(vartype=v.integer, ub=1)
    i2 = v.var(vartype=v.integer, ub=2)
    p.addVariable(xs, b1, i2)
    assert p.getAttrib("originalcols") == 302 and p.getIndex(xs[299]) == 299
    assert p.getSolution.__doc__.startswith("Purpose:")
    long_name = v.var(name="z" * 200)
    p.addVariable(long_name)
    assert p.getIndex(long_name) == 302
    cases = [
        (lambda: p.addVariable(v.var(vartype=7)), "Incorrect variable type passed to addVariable()"),
        (lambda: p.addVariable(v.var(vartype=v.semicontinuous, threshold=5, ub=3)),
         "Incorrect semi-continuous, semi-integer, or partially integer variable; check that its threshold is "
         "between its lower and upper bounds"),
        (lambda: p.addConstraint(5), "Invalid constraint"),
        (lambda: p.addConstraint(xs[0] + v.var() <= 1),
         "Variable in linear part of constraint has not been added to problem yet"),
    ]
    for call, text in cases:
        assert messages(call) == text
    assert p.getAttrib("originalcols") == 303 and len(p.getVariable()) == 303
    # The library knows the names: a name query finds column 150.
    p.setObjective(xs[150])
    p.solve()
    assert p.getSolution("n150") == pytest.approx([150.0], abs=TOL)
    assert p.getSolution(b1) == pytest.approx(0.0, abs=TOL)


@pytest.mark.parametrize("kinds", ["llqlq", "qllq", "lllll"])
def test_quadratic_parts_land_on_their_rows_in_a_batch(v, kinds):
    # Rows go to the library in one batch; each quadratic part must arrive
    # on its own row, whatever linear rows come before or between.
    p = v.problem()
    x, y = v.var(ub=5), v.var(ub=5)
    p.addVariable(x, y)
    p.addConstraint([x * x + y <= 4 if k == "q" else x + y <= 10 for k in kinds])
    p.setObjective(x + y, sense=v.maximize)
    p.setControl("outputlog", 0)
    quadratic = [i for i, k in enumerate(kinds) if k == "q"]
    rows = len(kinds)
    for _ in range(len(quadratic)):
        # max x + 4 - x^2: x = 1/2, y = 15/4; the slack of each row tells
        # whether its quadratic part is on it.
        p.solve()
        assert p.getProbStatusString() == "lp_optimal"
        assert p.getObjVal() == pytest.approx(4.25, abs=TOL)
        a, b = p.getSolution(x), p.getSolution(y)
        assert (a, b) == pytest.approx((0.5, 3.75), abs=1e-5)
        slack = p.getSlack(list(range(rows)))
        for i in range(rows):
            want = 4 - a * a - b if i in quadratic else 10 - a - b
            assert slack[i] == pytest.approx(want, abs=1e-9)
        p.delConstraint(quadratic[0])
        quadratic = [i - 1 for i in quadratic[1:]]
        rows -= 1
    p.solve()
    assert p.getObjVal() == pytest.approx(10.0, abs=TOL)
