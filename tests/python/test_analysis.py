"""The analysis methods: irreducible infeasible sets, repair, sensitivity
ranges, dual range estimates, strong branching and MIP refinement."""
import pytest

from conftest import messages, two_row_lp

TOL = 1e-6


def infeasible(v):
    """c1: x >= 2 and c2: x <= 1 conflict; c3: x + y <= 10 is no part of it."""
    p = v.problem()
    x, y = v.var(name='x'), v.var(name='y')
    p.addVariable(x, y)
    c1, c2, c3 = x >= 2, x <= 1, x + y <= 10
    p.addConstraint(c1, c2, c3)
    p.setObjective(x + y)
    return p, x, y, c1, c2, c3


def lp(v):
    """The rows named r1 and r2 here; optimum at (1.6, 1.2)."""
    return two_row_lp(v)


def solution(p):
    p.solve()
    assert p.getProbStatusString() == "lp_optimal"
    return p.getSolution()


# Acceptance 1: the search, the set's rows and their isolation statuses.
def test_iis_of_two_conflicting_rows(v):
    p, x, y, c1, c2, c3 = infeasible(v)
    rowsizes = ['untouched']
    assert p.iisstatus(rowsizes, [], [], []) is None and rowsizes == ['untouched']
    status = p.iisfirst(1)
    assert status == 0 and type(status) is int
    r = []
    assert p.getiisdata(1, miisrow=r) is None
    assert r == [c1, c2] and r[0] is c1 and r[1] is c2
    iso = []
    p.getiisdata(1, isolationrows=iso)
    assert iso == ['-1', '-1']
    p.iisisolations(1)
    p.getiisdata(1, isolationrows=iso)
    assert iso == ['1', '1']
    assert p.getiisdata(1) is None
    q, *_ = lp(v)
    assert q.iisfirst(1) == 1


def test_iis_data_lists_and_status(v):
    p, x, y, c1, c2, c3 = infeasible(v)
    p.iisfirst(1)
    rows, cols, types, bndtypes, duals, rdcs = ['a', 'b', 'c'], ['z'], [], [], [], []
    p.getiisdata(1, rows, cols, types, bndtypes, duals, rdcs)
    assert rows == [c1, c2] and cols == [] and bndtypes == [] and rdcs == []
    assert types == ['G', 'L']
    # The Farkas multipliers of x >= 2 and x <= 1 cancel on x.
    assert abs(duals[0]) > TOL and duals[0] == pytest.approx(-duals[1], abs=TOL)
    rowsizes, colsizes, suminfeas, numinfeas = [], [], [9.0] * 5, None
    found = p.iisstatus(rowsizes, colsizes, suminfeas, numinfeas)
    assert found == 1 and type(found) is int
    assert len(rowsizes) == len(colsizes) == len(suminfeas) == 2 and all(type(n) is int for n in rowsizes)
    assert rowsizes[1] == 2 and colsizes[1] == 0
    # Relaxing the set costs one unit of violation at least and at most.
    assert suminfeas[1] == pytest.approx(1.0, abs=TOL)
    assert p.iisnext() == 2
    assert p.iisstatus(None, None, None, None) == 1
    p.iisclear()
    assert p.iisstatus([], [], [], []) is None
    p.iisall()
    assert p.iisstatus(None, [], None, None) == 1
    assert "no set 7" in messages(lambda: p.getiisdata(7, miisrow=[]))


def test_iis_mode_zero_and_write(v, tmp_path):
    p, x, y, c1, c2, c3 = infeasible(v)
    assert p.iisfirst(0) == 0
    r = []
    p.getiisdata(1, miisrow=r)
    # The Farkas ray of this problem touches the two conflicting rows only.
    assert len(r) == 2 and r[0] is c1 and r[1] is c2
    path = tmp_path / "iis.csv"
    p.iiswrite(1, str(path), 1, '')
    lines = path.read_text().strip().splitlines()
    assert len(lines) == 1 + len(r)
    with pytest.raises(RuntimeError):
        p.iiswrite(1, str(tmp_path / "bad"), 1, 'x')
    with pytest.raises(RuntimeError):
        p.iisisolations(9)


def widening(p):
    """How far the rows' sides and the columns' lower bounds of infeasible()
    moved (its upper bounds are infinite)."""
    rhs, lb = [], []
    p.getrhs(rhs, 0, 2)
    p.getlb(lb)
    return (2.0 - rhs[0]) + (rhs[1] - 1.0) + abs(rhs[2] - 10.0) + sum(abs(b) for b in lb)


# Acceptance 2: the repaired problem stays relaxed and solves.  Phase 2 may
# spend delta times the least violation on the original objective.
@pytest.mark.parametrize("delta", [0.001, 0.0])
def test_repairinfeas_widens_the_conflicting_rows(v, delta):
    p, x, y, c1, c2, c3 = infeasible(v)
    status = p.repairinfeas('c', 'o', 'n', 1.0, 1.0, 1.0, 1.0, delta)
    assert status == 0 and type(status) is int
    sol = solution(p)
    assert 1.0 - TOL <= sol[0] <= 2.0 + TOL
    assert 1.0 - TOL <= widening(p) <= 1.0 + delta + TOL
    for pflags in ('q', '\u0163'):  # a letter of no meaning, a character beyond one byte
        assert "penalty flag '" in messages(lambda: p.repairinfeas(pflags, 'o', 'n', 1.0, 1.0, 1.0, 1.0, 0.0))


def test_repairinfeas_phase_one_only(v):
    p, *_ = infeasible(v)
    assert p.repairinfeas('c', 'f', 'n', 1.0, 1.0, 1.0, 1.0, 0.0) == 0
    assert widening(p) == pytest.approx(1.0, abs=TOL)


# Acceptance 4 and the weighted forms.
def test_weighted_repair_lengths_and_result(v):
    p, x, y, r1, r2 = lp(v)
    assert messages(lambda: p.repairweightedinfeas([1.0] * 3, None, None, None, 'c', 0.0, '')) == \
        "Mismatched lengths in arguments: expected 2, found 3"
    assert messages(lambda: p.repairweightedinfeas(None, None, iter([1.0]), None, 'o', 0.0, '')) == \
        "Mismatched lengths in arguments: expected 2, found 1"
    assert messages(lambda: p.repairweightedinfeasbounds(None, None, None, None, [1.0] * 3, None, None, None,
                                                          'o', 0.0, '')) == \
        "Mismatched lengths in arguments: expected 2, found 3"
    q, x, y, c1, c2, c3 = infeasible(v)
    # Only c2 may move: its right-hand side rises to 2.
    assert q.repairweightedinfeas([0.0, 1.0, 0.0], [0.0, 0.0, 0.0], None, None, 'f', 0.0, '') == 0
    rhs = []
    q.getrhs(rhs, 0, 2)
    assert rhs == pytest.approx([2.0, 2.0, 10.0], abs=TOL)
    # With c2's violation held below 0.5 nothing repairs the problem.
    q2, *_ = infeasible(v)
    assert q2.repairweightedinfeasbounds([0.0, 1.0, 0.0], [0.0] * 3, None, None, [0.0, 0.5, 0.0], None, None, None,
                                         'f', 0.0, '') == 1


# Acceptance 3: ranges checked by re-solves at and beyond their ends.
def test_objsa_and_rhssa(v):
    p, x, y, r1, r2 = lp(v)
    assert solution(p) == pytest.approx([1.6, 1.2], abs=TOL)
    lo, up = [], []
    p.objsa([x], lo, up)
    assert lo == pytest.approx([0.5], abs=TOL) and up == pytest.approx([3.0], abs=TOL)
    p.rhssa([r1], lo, up)
    assert lo == pytest.approx([2.0], abs=TOL) and up == pytest.approx([12.0], abs=TOL)
    assert messages(lambda: p.objsa([x], lo, None)) == "Must provide arguments mindex, lower, and upper"
    assert messages(lambda: p.rhssa([x], lo, up)) == "Invalid constraint object x"

    def with_cost(c):
        q, qx, *_ = lp(v)
        q.chgobj([qx], [c])
        return solution(q)

    for c in (0.5 + 1e-3, 3.0 - 1e-3):
        assert with_cost(c) == pytest.approx([1.6, 1.2], abs=TOL)
    assert with_cost(0.5 - 1e-3) == pytest.approx([0.0, 2.0], abs=TOL)
    assert with_cost(3.0 + 1e-3) == pytest.approx([2.0, 0.0], abs=TOL)

    def with_rhs(b):
        q, qx, qy, q1, q2 = lp(v)
        q.chgrhs([q1], [b])
        s = solution(q)
        return abs(s[0] + 2 * s[1] - b) < 1e-7 and abs(3 * s[0] + s[1] - 6) < 1e-7 and min(s) > -1e-9

    assert with_rhs(2.0 + 1e-3) and with_rhs(12.0 - 1e-3)
    assert not with_rhs(2.0 - 1e-3) and not with_rhs(12.0 + 1e-3)


def test_sensitivity_needs_an_optimal_basis(v):
    p, x, y, r1, r2 = lp(v)
    with pytest.raises(RuntimeError):
        p.objsa([x], [], [])
    with pytest.raises(RuntimeError):
        p.rhssa([r1], [], [])


# Acceptance 5: strong branching, dual ranges and refinement.
def test_strongbranch(v):
    p, x, y, r1, r2 = lp(v)
    o, s = [], []
    assert p.strongbranch([x], ['U'], [1.0], 10, o, s) is None
    assert o == pytest.approx([2.5], abs=TOL) and s == [1] and type(s[0]) is int
    # y >= 2: x = 0, y = 2; the problem itself is unchanged after.
    p.strongbranch([x, y], ['U', 'L'], [1.0, 2.0], 10, o, s)
    assert o == pytest.approx([2.5, 2.0], abs=TOL) and s == [1, 1]
    assert solution(p) == pytest.approx([1.6, 1.2], abs=TOL)
    assert messages(lambda: p.strongbranch(iter([x]), ['U', 'L'], [1.0], 10, o, s)) == \
        "Mismatched lengths in arguments: expected 1, found 2"


def test_estimaterowdualranges(v):
    p, x, y, r1, r2 = lp(v)
    solution(p)
    assert messages(lambda: p.estimaterowdualranges([r1], 10, None, [])) == \
        "Must provide arguments minDualActivity, maxDualActivity"
    # A conversion error of the rows gives the same text.
    assert messages(lambda: p.estimaterowdualranges([x], 10, [], [])) == \
        "Must provide arguments minDualActivity, maxDualActivity"
    lo, up = [], ['old', 'old', 'old']
    p.estimaterowdualranges([r1, r2], 10, lo, up)
    assert lo == pytest.approx([0.0, 0.0], abs=TOL) and up == pytest.approx([1.0, 1.0], abs=TOL)

    # Re-solves just beyond the ends of r1's range [2, 12] give those duals.
    def dual_of_r1(b):
        q, qx, qy, q1, q2 = lp(v)
        q.chgrhs([q1], [b])
        solution(q)
        duals = []
        q.getlpsol(dual=duals)
        return duals[0]

    assert dual_of_r1(2.0 - 1e-3) == pytest.approx(up[0], abs=TOL)
    assert dual_of_r1(12.0 + 1e-3) == pytest.approx(lo[0], abs=TOL)


def test_refinemipsol(v):
    p = v.problem()
    x, y = v.var(name='x', vartype=v.integer), v.var(name='y', vartype=v.integer)
    p.addVariable(x, y)
    p.addConstraint(6 * x + 4 * y <= 24, x + 2 * y <= 6)
    p.setObjective(5 * x + 4 * y, sense=v.maximize)
    assert messages(lambda: p.refinemipsol(0, '', [4.0, 0.0], None)) == \
        "Must provide arguments solution and refined_solution"
    refined = []
    status = p.refinemipsol(0, '', [4.0, 0.0], refined)
    assert status == 0 and type(status) is int and refined == pytest.approx([4.0, 0.0], abs=TOL)
    # Near-integer values are rounded and fixed.
    p.refinemipsol(0, '', [3.9999, 0.0001], refined)
    assert refined == pytest.approx([4.0, 0.0], abs=TOL)
    assert messages(lambda: p.refinemipsol(0, '', [4.0], refined)) == \
        "Mismatched lengths in arguments: expected 2, found 1"
    q, *_ = lp(v)
    with pytest.raises(RuntimeError):
        q.refinemipsol(0, '', [1.0, 1.0], [])


def test_refinemipsol_solves_the_continuous_rest(v):
    p = v.problem()
    x, z = v.var(name='x', vartype=v.integer, ub=10), v.var(name='z', ub=10)
    p.addVariable(x, z)
    p.addConstraint(x + z <= 5.5)
    p.setObjective(x + 2 * z, sense=v.maximize)
    refined = []
    assert p.refinemipsol(0, '', [2.2, 0.0], refined) == 0
    assert refined == pytest.approx([2.0, 3.5], abs=TOL)


def test_isolation_of_a_member_shared_by_two_sets(v):
    """c1: x >= 2 conflicts with c2: x <= 1 and with c4: x <= 0.5."""
    p = v.problem()
    x = v.var(name='x')
    p.addVariable(x)
    c1, c2, c4 = x >= 2, x <= 1, x <= 0.5
    p.addConstraint(c1, c2, c4)
    p.iisall()
    assert p.iisstatus(None, None, None, None) == 2
    for num in (1, 2):
        p.iisisolations(num)
    members, statuses = {}, {}
    for num in (1, 2):
        r, iso = [], []
        p.getiisdata(num, miisrow=r, isolationrows=iso)
        members[num] = r
        for row, status in zip(r, iso):
            statuses[id(row)] = status
    assert {len(members[1]), len(members[2])} == {2}
    assert statuses == {id(c1): '0', id(c2): '1', id(c4): '1'}


def test_iis_written_as_an_lp_reads_back_infeasible(v, tmp_path):
    p, *_ = infeasible(v)
    p.iisfirst(1)
    path = tmp_path / "iis.lp"
    p.iiswrite(num=1, fn=str(path), type=0, typeflags='')
    q = v.problem()
    q.read(str(path))
    assert q.getAttrib('rows') == 2
    q.solve()
    assert q.getProbStatusString() == "lp_infeas"


def test_keywords_and_output_lists(v):
    p, x, y, r1, r2 = lp(v)
    solution(p)
    lo, up = ['old'] * 4, []
    p.objsa(mindex=iter([x, y]), lower=lo, upper=up)
    assert len(lo) == 2 and lo[0] == pytest.approx(0.5, abs=TOL) and up[0] == pytest.approx(3.0, abs=TOL)
    with pytest.raises(TypeError):
        p.objsa([x], lo)
    assert messages(lambda: p.rhssa([r1], (), [])) == "Argument of type List required"
