"""What a nonlinear solve reports: problems with quadratic rows are solved by
the LP, MIP and nonlinear calls alike; the objective is the objective at the
point reported; the rows hold at that point to the feasibility tolerance
(1e-6).  Optima are checked against closed forms: the hanging chain's
equilibrium (a one-dimensional root of its horizontal tension), Rosenbrock's
chain (0 at x = 1) and HS071 (17.0140172891519)."""
import math

import pytest

FEASTOL = 1e-6


def chain_optimum(n, length, span):
    """min the sum of the heights of n + 1 points, the ends at (0, 0) and
    (span, 0), links at most length / n long: every link taut, the tension's
    horizontal part H the same in every link and its vertical part rising by
    the unit weight of each point, V_k = k - (n - 1) / 2 by symmetry; H is the
    root of sum_k dx_k(H) = span."""
    h = length / n
    vertical = [k - (n - 1) / 2 for k in range(n)]
    lo, hi = 1e-9, 1e9
    for _ in range(200):
        mid = math.sqrt(lo * hi)
        if sum(h * mid / math.hypot(mid, t) for t in vertical) < span:
            lo = mid
        else:
            hi = mid
    tension = math.sqrt(lo * hi)
    y, total = 0.0, 0.0
    for t in vertical[:-1]:
        y += h * t / math.hypot(tension, t)
        total += y
    return total


def chain(v, n, length, span, kind, start=True):
    """The chain with its link rows written as kind: 'quadratic' for
    dx^2 + dy^2 <= h^2, 'sqrt' and 'power' for sqrt(dx^2 + dy^2) <= h and
    (dx^2 + dy^2) ** 0.5 <= h."""
    h = length / n
    p = v.problem()
    xs = [v.var(name="x%d" % i, lb=-10, ub=10) for i in range(n + 1)]
    ys = [v.var(name="y%d" % i, lb=-10, ub=10) for i in range(n + 1)]
    p.addVariable(xs, ys)
    p.addConstraint(xs[0] == 0, ys[0] == 0, xs[n] == span, ys[n] == 0)
    rows = []
    for i in range(n):
        square = (xs[i + 1] - xs[i]) ** 2 + (ys[i + 1] - ys[i]) ** 2
        rows.append({"quadratic": lambda: square <= h * h,
                     "sqrt": lambda: v.sqrt(square) <= h,
                     "power": lambda: square ** 0.5 <= h}[kind]())
    p.addConstraint(rows)
    p.setObjective(v.Sum(ys))
    if start:
        # A sagging start: sqrt has no derivative where a link has length 0.
        for i in range(n + 1):
            p.chgvar(p.getIndex(xs[i]), initvalue=span * i / n)
            p.chgvar(p.getIndex(ys[i]), initvalue=-0.5 * length * (i / n) * (1 - i / n))
    return p, xs, ys, h


def longest_link_excess(p, xs, ys, h):
    x, y = p.getSolution(xs), p.getSolution(ys)
    return max(math.hypot(x[i + 1] - x[i], y[i + 1] - y[i]) - h for i in range(len(xs) - 1))


@pytest.mark.parametrize("call, status", [("solve", "lp_optimal"), ("nlpoptimize", "lp_optimal")])
def test_quadratic_rows_are_solved_by_every_call(v, call, status):
    n, length, span = 20, 2.0, 1.0
    p, xs, ys, h = chain(v, n, length, span, "quadratic", start=False)
    getattr(p, call)()
    assert p.getProbStatusString() == status
    best = chain_optimum(n, length, span)
    assert abs(p.getObjVal() - best) <= 1e-6 * abs(best)
    assert abs(p.getObjVal() - sum(p.getSolution(ys))) < 1e-12
    # Rows as given: dx^2 + dy^2 <= h^2 within the tolerance.
    assert longest_link_excess(p, xs, ys, h) * 2 * h <= FEASTOL
    slack = p.getSlack(p.getConstraint()[4:])
    x, y = p.getSolution(xs), p.getSolution(ys)
    for i, s in enumerate(slack):
        assert abs(h * h - (x[i + 1] - x[i]) ** 2 - (y[i + 1] - y[i]) ** 2 - s) < 1e-12


@pytest.mark.parametrize("kind", ["sqrt", "power"])
def test_chain_with_formula_rows_reaches_the_equilibrium(v, kind):
    n, length, span = 20, 2.0, 1.0
    p, xs, ys, h = chain(v, n, length, span, kind)
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    best = chain_optimum(n, length, span)
    assert abs(p.getObjVal() - best) <= 1e-6 * abs(best)
    assert abs(p.getObjVal() - sum(p.getSolution(ys))) < 1e-12
    assert longest_link_excess(p, xs, ys, h) <= FEASTOL


def test_chain_from_a_point_where_sqrt_has_no_derivative_raises(v):
    # Every point at the origin: the sqrt rows have no gradient there, and
    # the solve meets points where they cannot be evaluated.
    p, xs, ys, h = chain(v, 100, 1.5, 1.0, "sqrt", start=False)
    with pytest.raises(RuntimeError) as caught:
        p.solve()
    assert "cannot be evaluated (a value or a derivative is not finite)" in str(caught.value)
    assert p.getProbStatusString() == "nlp_unstarted"


def rosenbrock(x):
    return sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(len(x) - 1))


def test_objective_is_the_objective_at_the_point(v):
    n = 40
    p = v.problem()
    x = [v.var(name="x%d" % i, lb=-10, ub=10) for i in range(n)]
    p.addVariable(x)
    p.setObjective(v.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)))
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    point = p.getSolution(x)
    assert max(abs(t - 1) for t in point) < 1e-4
    # The objective's constant, linear and quadratic parts cancel at x = 1:
    # what is left is rounding of a sum of n terms near 1.
    assert abs(p.getObjVal() - rosenbrock(point)) < 1e-13


def test_sum_of_squares_of_a_user_function_is_not_negative(v):
    p = v.problem()
    x, y = v.var(name="x", lb=-5, ub=5), v.var(name="y", lb=-5, ub=5)
    p.addVariable(x, y)
    shifted = lambda a, b: (a - 1) * (b + 2)
    p.setObjective(v.user(shifted, x, y) ** 2)
    p.solve()
    point = p.getSolution([x, y])
    assert p.getObjVal() >= 0
    assert abs(p.getObjVal() - shifted(*point) ** 2) < 1e-12


def hs071(v):
    p = v.problem()
    x = [v.var(name="x%d" % i, lb=1, ub=5) for i in range(4)]
    p.addVariable(x)
    p.addConstraint(x[0] * x[1] * x[2] * x[3] >= 25, x[0] ** 2 + x[1] ** 2 + x[2] ** 2 + x[3] ** 2 == 40)
    p.setObjective(x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2])
    for j, s in enumerate([1, 5, 5, 1]):
        p.chgvar(p.getIndex(x[j]), initvalue=s)
    return p, x


@pytest.mark.parametrize("call", ["solve", "nlpoptimize"])
def test_hs071_holds_its_rows(v, call):
    p, x = hs071(v)
    getattr(p, call)()
    assert p.getProbStatusString() == "nlp_solution"
    a = p.getSolution(x)
    assert a[0] * a[1] * a[2] * a[3] >= 25 - FEASTOL
    assert abs(sum(t * t for t in a) - 40) <= FEASTOL
    f = a[0] * a[3] * (a[0] + a[1] + a[2]) + a[2]
    assert abs(p.getObjVal() - f) < 1e-12
    assert abs(p.getObjVal() - 17.0140172891519) < 1e-6
    known = [1.0, 4.742999637, 3.821149984, 1.379408291]
    assert max(abs(s - t) for s, t in zip(a, known)) < 1e-5
    slack = p.getSlack(p.getConstraint())
    assert abs(slack[1] - (40 - sum(t * t for t in a))) < 1e-12
