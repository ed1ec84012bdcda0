"""The problem methods that wrap single library functions: argument tests,
shared counts, output lists, the array interface that creates objects and
whole loads."""
import re

import pytest

from conftest import messages


def lp(v):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6 (optimum 2.8 at x = 1.6, y = 1.2)."""
    p = v.problem()
    x, y = v.var(name='x'), v.var(name='y')
    p.addVariable(x, y)
    c1 = x + 2 * y <= 4
    c2 = 3 * x + y <= 6
    p.addConstraint(c1, c2)
    p.setObjective(x + y)
    return p, x, y, c1, c2


# Acceptance 1: Must-provide texts and shared counts, before any library call.
@pytest.mark.parametrize("call, text", [
    (lambda p: p.chgbounds([0, 1], ['U', 'L'], None), "Must provide arguments mindex, qbtype, bnd"),
    (lambda p: p.chgbounds([0, 1], ['U'], [1.0, 2.0]), "Mismatched lengths in arguments: expected 2, found 1"),
    (lambda p: p.chgmcoef([0]), "Must provide arguments mrow, mcol, dval"),
    (lambda p: p.calcobjective(iter([1.0])), "Mismatched lengths in arguments: expected 2, found 1"),
    (lambda p: p.chgrhs([0, 1], [1.0]), "Mismatched lengths in arguments: expected 2, found 1"),
    (lambda p: p.chgcoltype([0], None), "Must provide arguments mindex, qctype"),
    (lambda p: p.chgobj(None, [1.0]), "Must provide arguments mindex, obj"),
    (lambda p: p.chgmqobj([0], [0], None), "Must provide arguments mqcol1, mqcol2, dval"),
    (lambda p: p.chgrowtype([0], None), "Must provide arguments mindex and qrtype"),
    (lambda p: p.getcoltype(None, 0, 1), "Must provide argument coltype"),
    (lambda p: p.getrowtype(None, 0, 1), "Must provide argument qrtype"),
    (lambda p: p.getrhs(None, 0, 1), "Must provide argument: rhs or range"),
    (lambda p: p.getqrows(None), "Must provide argument qcrows"),
    (lambda p: p.calcslacks([1.0, 2.0], None), "Must provide arguments solution and calculatedslacks"),
    (lambda p: p.calcsolinfo([1.0, 2.0], None, 0), "Must provide arguments solution and dual"),
    (lambda p: p.loadmipsol(None), "Must provide argument dsol"),
    (lambda p: p.getpresolvemap(None, []), "Must provide argument rowmap and colmap"),
])
def test_argument_errors(v, call, text):
    p, *_ = lp(v)
    assert messages(lambda: call(p)) == text


def test_chgbounds_failure_changes_nothing(v):
    p, *_ = lp(v)
    with pytest.raises(RuntimeError):
        p.chgbounds([0, 1], ['U', 'L'], None)
    ub = []
    p.getub(ub)
    assert ub == [1e20, 1e20]


def test_rows_by_object_and_name(v):
    p, x, y, c1, c2 = lp(v)
    p.chgrhs([c1, 1], [5.0, 7.0])
    rhs = []
    p.getrhs(rhs, 0, 1)
    assert rhs == [5.0, 7.0]
    p.chgcoef(c2, y, 2.5)
    assert p.getcoef(1, 'y') == 2.5
    assert messages(lambda: p.chgrhs([v.constraint(x <= 1)], [1.0])).endswith("not in problem")


# Acceptance 2: getters.
def test_getters(v):
    p, x, y, c1, c2 = lp(v)
    lb = []
    p.getlb(lb)
    assert lb == [0.0, 0.0]
    lb = ['keep']
    assert p.getlb(lb, 3, 2) is None and lb == ['keep']
    assert messages(lambda: p.getobj([], 3, 2)) == "Empty range of columns requested"
    assert messages(lambda: p.getrows([], [], [], 10, 1, 0)) == "Empty range of rows requested"
    assert messages(lambda: p.getcols(None, None, None, 1, 0, 0)) == \
        "Must provide at least one of arguments mstart, mrwind, dmatval"
    assert isinstance(p.getIndexFromName(2, 'y'), int) and p.getIndexFromName(2, 'y') == 1
    obj = []
    p.getobj(obj, 0, 1)
    assert obj == [1.0, 1.0]


def test_sparse_getters_cut_at_size(v):
    p = v.problem()
    xs = [v.var() for _ in range(3)]
    p.addVariable(xs)
    p.addConstraint(xs[0] + xs[1] + xs[2] <= 1, xs[0] + xs[1] >= -5)
    p.setObjective(xs[0] * xs[0] + xs[1] * xs[1] + xs[0] * xs[1] + xs[2])
    mstart, mrwind, dmatval = [], [], []
    assert p.getcols(mstart, mrwind, dmatval, 2, 0, 2) is None
    assert mstart == [0, 2, 4, 5]
    assert len(mrwind) == 2 and len(dmatval) == 2
    assert mrwind[0] is p.getConstraint(0)
    mstart, mclind, dobjval = [], [], []
    # Q has (0,0), (1,1), (0,1) twice over both triangles: 4 entries of 2 columns.
    assert p.getmqobj(mstart, mclind, dobjval, 2, 0, 1) == 4
    assert len(mclind) == 2 and mstart == [0, 2, 4]
    rs, rc, rv = [], [], []
    p.getrows(rs, rc, rv, 10, 0, 1)
    assert rs == [0, 3, 5] and rc[:3] == xs and rv == [1.0] * 5


def test_getlpsol_fills_only_given_lists(v):
    p, x, y, c1, c2 = lp(v)
    p.chgobjsense(0)
    p.lpoptimize()
    d = []
    p.getlpsol(dual=d)
    assert len(d) == 2
    assert messages(lambda: p.getlpsol(x=())) == "Argument of type List required"
    sol = [0.0] * 5
    p.getlpsol(sol)
    assert sol == pytest.approx([1.6, 1.2], abs=1e-9)
    assert p.calcobjective(sol) == pytest.approx(2.8, abs=1e-9)
    slacks = []
    p.calcslacks(sol, slacks)
    assert slacks == pytest.approx([0.0, 0.0], abs=1e-9)
    assert p.calcsolinfo(sol, d, v.solinfo_absprimalinfeas) == pytest.approx(0.0, abs=1e-9)
    assert p.calcsolinfo([10.0, 0.0], d, v.solinfo_absprimalinfeas) == pytest.approx(24.0)
    djs = []
    p.calcreducedcosts(d, sol, djs)
    assert djs == pytest.approx([0.0, 0.0], abs=1e-9)


def test_basis_and_presolve_state(v):
    p, *_ = lp(v)
    p.lpoptimize()
    r, c = [], []
    p.getbasis(r, c)
    pr, pc = [], []
    p.getpresolvebasis(pr, pc)
    assert (r, c) == (pr, pc) and len(r) == 2 and len(c) == 2
    rowmap, colmap = [], []
    p.getpresolvemap(rowmap, colmap)
    assert rowmap == [0, 1] and colmap == [0, 1]
    assert messages(lambda: p.loadbasis([0], c)) == "Mismatched lengths in arguments: expected 2, found 1"
    p.loadbasis(r, c)
    p.postsolve()


# Acceptance 3: addcols and addrows make objects.
def three_by_two(v):
    p = v.problem()
    xs = [v.var() for _ in range(3)]
    p.addVariable(xs)
    p.addConstraint(xs[0] + xs[1] <= 3, xs[1] + xs[2] >= 1)
    return p, xs


def test_addcols_makes_variables(v):
    p, xs = three_by_two(v)
    p.addcols([1, 2], [0, 1, 2], [0, 1], [1.0, 1.0], [0, 0], [10, 10])
    new = p.getVariable()[3:]
    assert len(new) == 2
    assert [p.getIndex(x) for x in new] == [3, 4]
    serials = [int(re.fullmatch(r"C(\d+)", x.name).group(1)) for x in new]
    assert serials[1] == serials[0] + 1
    assert all(x.lb == 0 and x.ub == 1e20 for x in new)
    ub = []
    p.getub(ub, 3, 4)
    assert ub == [10.0, 10.0]


@pytest.mark.parametrize("kwargs, text", [
    (dict(names=['a']), "Incorrect length of variable name list"),
    (dict(names=['a', 'b', 'c']), "Incorrect length of variable name list"),
    (dict(types=['I', 'X']), "Incorrect variable type"),
    (dict(types=['I']), "Incorrect length of variable type list"),
    (dict(types=['I', 'C', 'B']), "Incorrect length of variable type list"),
    (dict(types='I'), "Incorrect length of variable type list"),
    (dict(types=[]), "Incorrect length of variable type list"),
    # The names list is checked first.
    (dict(names=['a'], types=['I']), "Incorrect length of variable name list"),
    (dict(names=['a', 'b'], types=['I']), "Incorrect length of variable type list"),
])
def test_addcols_refused_before_the_library(v, kwargs, text):
    p, xs = three_by_two(v)
    assert messages(lambda: p.addcols([1, 2], [0, 1, 2], [0, 1], [1.0, 1.0], [0, 0], [10, 10], **kwargs)) == text
    assert len(p.getVariable()) == 3 and p.getAttrib('cols') == 3


def test_addcols_errors(v):
    p, xs = three_by_two(v)
    assert messages(lambda: p.addcols(None, [0, 1, 2], [0, 1], [1.0, 1.0], [0, 0], [10, 10])) == \
        "Must provide arguments objx, mstart, mrwind, dmatval, bdl, bdu"
    assert messages(lambda: p.addcols([1, 2], [0, 1, 2], [0, 1], [1.0, 1.0], None, [10, 10], types=['I'])) == \
        "Must provide arguments objx, mstart, mrwind, dmatval, bdl, bdu"
    # Row 7 does not exist: the library refuses and the objects go again.
    with pytest.raises(RuntimeError):
        p.addcols([1, 2], [0, 1, 2], [0, 7], [1.0, 1.0], [0, 0], [10, 10])
    assert len(p.getVariable()) == 3
    p.addcols([1], [0, 1], [1], [2.0], [0], [5], names=['z'], types=['I'])
    z = p.getVariable(3)
    assert z.name == 'z' and z.vartype == v.integer and p.getIndexFromName(2, 'z') == 3


def test_addrows_makes_constraints(v):
    p, xs = three_by_two(v)
    p.addrows(['L'], [4.0], [0, 2], [xs[0], xs[2]], [1.0, 1.0], names=['cap'])
    c = p.getConstraint(2)
    assert c.name == 'cap' and c.lb == -1e20 and c.ub == 1e20
    assert p.getIndex(c) == 2 and p.getIndexFromName(1, 'cap') == 2
    assert messages(lambda: p.addrows(['L'], None, [0, 1], [0], [1.0])) == \
        "Must provide arguments qrtype, rhs, mstart, mclind, dmatval"
    with pytest.raises(RuntimeError):
        p.addrows(['X'], [4.0], [0, 1], [0], [1.0])
    assert len(p.getConstraint()) == 3


def test_addqmatrix_and_quadratic_rows(v):
    p, xs = three_by_two(v)
    p.addqmatrix(0, [0, 1], [0, 2], [2.0, 3.0])
    assert p.getqrowcoeff(0, 1, 2) == 3.0
    rows = []
    p.getqrows(rows)
    assert rows == [p.getConstraint(0)]
    q1, q2, q = [], [], []
    p.getqrowqmatrixtriplets(0, q1, q2, q)
    assert q == [2.0, 3.0] and q1 == [xs[0], xs[1]]
    p.delqmatrix(0)
    rows = [1]
    p.getqrows(rows)
    assert rows == []
    other = v.constraint(xs[0] <= 1)
    assert messages(lambda: p.delqmatrix(other)) == "Constraint %s not in problem" % other


# Acceptance 4: loadproblem.
def test_loadproblem_replaces_objects(v):
    q = v.problem()
    q.addVariable([v.var() for _ in range(3)])
    q.loadproblem('lp', ['L'], [1.0], None, [1.0, 2.0], [0, 1, 2], None, [0, 0], [1.0, 1.0], None, None)
    assert len(q.getVariable()) == 2 and len(q.getConstraint()) == 1
    assert [q.getIndex(x) for x in q.getVariable()] == [0, 1]
    assert q.getAttrib('cols') == 2 and q.getAttrib('rows') == 1
    q.chgobjsense(v.maximize)
    q.lpoptimize()
    assert q.getAttrib('lpobjval') == pytest.approx(2.0)


@pytest.mark.parametrize("extra, text", [
    (dict(mqcol1=[0], mqcol2=[0]), "Incomplete list of parameters specified for the quadratic objective component"),
    (dict(dlim=[1.0]), "Incomplete list of parameters specified for the global entities"),
    (dict(qcrows=[0]), "Incomplete list of parameters specified for the quadratic rows component"),
    (dict(qstype=['1']), "Incomplete list of parameters specified for the SOS"),
    (dict(colnames=['a']), "Incorrect length of variable name list"),
])
def test_loadproblem_component_errors(v, extra, text):
    q = v.problem()
    assert messages(lambda: q.loadproblem('lp', ['L'], [1.0], None, [1.0, 2.0], [0, 1, 2], None, [0, 0], [1.0, 1.0],
                                          None, None, **extra)) == text
    assert q.getAttrib('cols') == 0 and len(q.getVariable()) == 0


def test_loadproblem_global_and_failure(v):
    q = v.problem()
    q.loadproblem('g', ['L'], [4.5], None, [-1.0, -1.0], [0, 1, 2], None, [0, 0], [1.0, 1.0], None, [10, 10],
                  qgtype=['I', 'S'], mgcols=[0, 1], dlim=[0.0, 2.0], colnames=['a', 'b'], rownames=['r'])
    a, b = q.getVariable()
    assert (a.name, a.vartype, b.vartype, b.threshold) == ('a', v.integer, v.semicontinuous, 2.0)
    assert q.getIndexFromName(1, 'r') == 0
    qgtype, mgcols, dlim = [], [], []
    q.getglobal(qgtype, mgcols, dlim, None, None, None, None)
    assert qgtype == ['I', 'S'] and mgcols == [0, 1] and dlim[1] == 2.0
    q.mipoptimize()
    x = []
    q.getmipsol(x)
    assert sum(x) == pytest.approx(4.5) and x[0] == pytest.approx(round(x[0]))
    # A load the library refuses keeps the old problem and its objects.
    with pytest.raises(RuntimeError):
        q.loadproblem('bad', ['L'], [1.0], None, [1.0], [0, 1], None, [5], [1.0], None, None)
    assert len(q.getVariable()) == 2 and q.getAttrib('cols') == 2


# Acceptance 5: problem-state and change methods.
def test_objective_sense_and_flags(v):
    p, *_ = lp(v)
    p.chgobjsense(0)
    p.lpoptimize()
    assert p.getAttrib('lpobjval') == pytest.approx(2.8)
    p.chgobjsense(1)
    p.lpoptimize()
    assert p.getAttrib('lpobjval') == pytest.approx(0.0)


def integer_problem(v):
    """max x s.t. 2x <= 7, x integer in [0, 10]."""
    p = v.problem()
    x = v.var(vartype=v.integer, ub=10)
    p.addVariable(x)
    p.addConstraint(2 * x <= 7)
    p.setObjective(x, sense=v.maximize)
    return p


@pytest.mark.parametrize("flag, fixed", [(True, 3.0), (1, 3.0 - 4e-7), (False, 3.0 - 4e-7)])
def test_fixglobals_rounds_only_for_true(v, flag, fixed):
    p = integer_problem(v)
    # An incumbent within the integrality tolerance of 3 but not 3.
    assert p.loadmipsol([3.0 - 4e-7]) == 0
    p.fixglobals(flag)
    lb = []
    p.getlb(lb)
    assert lb == [fixed]


def test_state_method_errors(v):
    p, x, y, c1, c2 = lp(v)
    assert messages(lambda: p.copycontrols(None)) == "A problem must be passed for copying controls"
    assert messages(lambda: p.setdefaultcontrol('LPITERLIMIT')) == "Incorrect control name"
    p.setControl('lpiterlimit', 7)
    p.setdefaultcontrol('lpiterlimit')
    assert p.getControl('lpiterlimit') != 7
    q = v.problem()
    q.setControl('lpiterlimit', 9)
    p.copycontrols(q)
    assert p.getControl('lpiterlimit') == 9
    assert p.getcontrolinfo('lpiterlimit') == (8007, 1)
    assert p.getattribinfo('cols') == (1018, 1)
    with pytest.raises(RuntimeError) as caught:
        p.chgbounds([5], ['U'], [1.0])
    assert p.getlasterror() == str(caught.value) and isinstance(p.getlasterror(), str)
    with pytest.raises(OverflowError):
        p.chgobjsense(2 ** 40)
    with pytest.raises(ValueError):
        p.setprobname('a\0b')
    p.setmessagestatus(12, 0)
    assert p.getmessagestatus(12) == 0


def test_lpoptimize_raises_callback_exception(v):
    p, *_ = lp(v)
    p.chgobjsense(v.maximize)
    p.setControl("presolve", 0)

    def log(prob, data):
        raise KeyError('from lplog')

    p.addcblplog(log, None, 0)
    with pytest.raises(KeyError):
        p.lpoptimize()


def test_loadmipsol_and_loadlpsol_status(v):
    p = integer_problem(v)
    assert p.loadmipsol([1.5]) == 1
    assert p.loadmipsol([2.0]) == 0
    assert p.loadmipsol([1.0]) == 2
    sol = []
    p.getmipsol(sol)
    assert sol == [2.0]
    assert p.loadlpsol([3.0], None, [0.5], None) == 0
    dj = []
    p.getlpsol(dj=dj)
    assert dj == pytest.approx([1.0 - 2 * 0.5])


def knapsack(v):
    """max 5a + 4b + 3c s.t. 2a + 3b + c <= 5, 4a + b + 2c <= 11, 3a + 4b + 2c <= 8, integers in [0, 10]."""
    p = v.problem()
    xs = [v.var(vartype=v.integer, ub=10) for _ in range(3)]
    p.addVariable(xs)
    a, b, c = xs
    p.addConstraint(2 * a + 3 * b + c <= 5, 4 * a + b + 2 * c <= 11, 3 * a + 4 * b + 2 * c <= 8)
    p.setObjective(5 * a + 4 * b + 3 * c, sense=v.maximize)
    return p, xs


def test_directives_round_trip(v, tmp_path):
    p, xs = knapsack(v)
    assert p.getdirs(None, None, None, None, None) is None
    assert messages(lambda: p.loaddirs(None)) == "Unidentified error associated with optimization problem"
    p.loaddirs([xs[2], 0], [1, 7], ['U', 'D'], [0.5, 1.0], [2.0, 3.0])
    assert messages(lambda: p.getdirs([], [], None, [], [])) == "Must provide arguments (as lists) to getdirs"
    cols, pri, br, up, down = [], [], [], [], []
    p.getdirs(cols, pri, br, up, down)
    assert (cols, pri, br, up, down) == ([xs[2], xs[0]], [1, 7], ['U', 'D'], [0.5, 1.0], [2.0, 3.0])
    p.loadbranchdirs([xs[1]], [-1])
    name = str(tmp_path / "k.dir")
    p.writedirs(name)
    q, ys = knapsack(v)
    q.readdirs(name)
    cols, pri, br, up, down = [], [], [], [], []
    q.getdirs(cols, pri, br, up, down)
    assert cols == ys[2:] + ys[:2] and br == ['U', 'D', 'D']
    # Priorities and branches steer the search, not the optimum.
    q.mipoptimize()
    assert q.getAttrib('mipobjval') == pytest.approx(13.0)
    with pytest.raises(RuntimeError):
        q.loaddirs([0], [2000])


def test_row_and_column_marks(v):
    p, xs = knapsack(v)
    rows = p.getConstraint()
    p.loaddelayedrows([rows[1]])
    p.loadmodelcuts([2])
    assert messages(lambda: p.loadmodelcuts(None)) == "Must provide argument"
    assert messages(lambda: p.loaddelayedrows(None)) == "Must provide argument mrows"
    with pytest.raises(RuntimeError):
        p.loadmodelcuts([2, 2])
    p.loadsecurevecs(None, [xs[0]])
    p.loadsecurevecs([0], None)
    p.scale([0, 1, -1], None)
    assert messages(lambda: p.scale([0], None)) == "Mismatched lengths in arguments: expected 3, found 1"
    with pytest.raises(RuntimeError):
        p.scale(None, [0, 0, 99])
    p.mipoptimize()
    assert p.getAttrib('mipobjval') == pytest.approx(13.0)


def test_rays_on_optimal_and_unbounded(v):
    p, *_ = lp(v)
    p.chgobjsense(v.maximize)
    p.lpoptimize()
    assert p.hasprimalray() is False and p.hasdualray() is False
    ray = ['keep']
    assert p.getprimalray(ray) is None and ray == ['keep']
    assert messages(lambda: p.getdualray(None)) == "Must provide argument to retrieve (primal or dual) ray"
    assert p.getunbvec() == -1
    q = v.problem()
    x, y = v.var(), v.var()
    q.addVariable(x, y)
    q.addConstraint(x - y <= 1)
    q.setObjective(x + y, sense=v.maximize)
    q.lpoptimize()
    assert q.hasprimalray() is True
    ray = []
    q.getprimalray(ray)
    assert len(ray) == 2 and ray[0] + ray[1] > 0 and ray[0] - ray[1] <= 1e-9
    assert q.getunbvec() in (0, 1)


def test_basis_products_and_infeasibilities(v):
    p, *_ = lp(v)
    p.chgobjsense(v.maximize)
    p.lpoptimize()
    # Both structural columns are basic: B = [[1, 2], [3, 1]], |B|_1 = 4.
    assert p.basisstability(2, 1, 0) == pytest.approx(4.0)
    e0, e1 = [1.0, 0.0], [0.0, 1.0]
    p.ftran(e0)
    p.ftran(e1)
    r0, r1 = [1.0, 0.0], [0.0, 1.0]
    p.btran(r0)
    p.btran(r1)
    assert [e0[0], e0[1], e1[0], e1[1]] == pytest.approx([r0[0], r1[0], r0[1], r1[1]])
    assert sorted(abs(t) for t in e0 + e1) == pytest.approx(sorted([0.2, 0.4, 0.6, 0.2]))
    with pytest.raises(RuntimeError):
        p.ftran([1.0])
    mx = ['keep']
    assert p.getinfeas(mx, None, None, None) is None and mx == ['keep']
    p.loadlpsol([5.0, 0.0], None, None, None)
    mx, ms = [], []
    p.getscaledinfeas(mx, ms, None, None)
    assert mx == [] and ms == [p.getConstraint(0), p.getConstraint(1)]


def named_lp(v, name):
    p = v.problem(name=name)
    x, y = v.var(name='x'), v.var(name='y')
    p.addVariable(x, y)
    p.addConstraint(v.constraint(x + 2 * y <= 4, name='c1'), v.constraint(3 * x + y <= 6, name='c2'))
    p.setObjective(x + y, sense=v.maximize)
    p.setControl('presolve', 0)
    return p


def test_basis_and_solution_files(v, tmp_path, monkeypatch, capfd):
    monkeypatch.chdir(tmp_path)
    p = named_lp(v, 'files')
    p.lpoptimize()
    p.writebasis()
    for write in (p.writebinsol, p.writeslxsol, p.writeprtsol, p.writesol):
        write('sol.' + write.__name__)
    assert "C x 1.6" in (tmp_path / 'sol.writeslxsol').read_text()
    assert '"R",0,"c1",4,0,0.4' in (tmp_path / 'sol.writesol').read_text()
    assert 'Problem files' in (tmp_path / 'sol.writeprtsol').read_text()
    q = named_lp(v, 'other')
    q.readbasis('files.bss')
    q.lpoptimize()
    assert q.getAttrib('simplexiter') == 0 and q.getAttrib('lpobjval') == pytest.approx(2.8)
    q.chgobj([0], [5.0])
    q.readbinsol('sol.writebinsol')
    x = []
    q.getlpsol(x)
    assert x == pytest.approx([1.6, 1.2])
    r = named_lp(v, 'third')
    r.readslxsol('sol.writeslxsol')
    x = []
    r.getlpsol(x)
    assert x == pytest.approx([1.6, 1.2])
    with pytest.raises(RuntimeError):
        r.readbinsol('sol.writesol')
    with pytest.raises(RuntimeError):
        r.readbasis('missing.bss')
    assert 'Coin' not in capfd.readouterr().out


def test_save_restore_and_tune(v, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    p = named_lp(v, 'saved')
    p.lpoptimize()
    p.save()
    q = v.problem()
    q.restore('saved')
    assert q.name() == 'saved' and q.getAttrib('cols') == 2 and q.getAttrib('lpobjval') == pytest.approx(2.8)
    assert q.getIndexFromName(1, 'c2') == 1
    with pytest.raises(RuntimeError):
        q.restore('missing')
    (tmp_path / 'bad.svf').write_bytes(b'VLTRSAV1' + b'\xff' * 40)
    with pytest.raises(RuntimeError):
        q.restore('bad')
    assert q.getAttrib('cols') == 2
    p.tunerwritemethod('method.txt')
    assert (tmp_path / 'method.txt').read_text() == "VLTRTUNER 1\nlpalgorithm 2 3 1\n"
    (tmp_path / 'method.txt').write_text("VLTRTUNER 1\nlpalgorithm 3\n")
    p.tunerreadmethod('method.txt')
    p.tune()
    assert p.getControl('lpalgorithm') == 3 and p.getAttrib('lpobjval') == pytest.approx(2.8)
    (tmp_path / 'method.txt').write_text("VLTRTUNER 1\nlpalgorithm 7\n")
    with pytest.raises(RuntimeError):
        p.tunerreadmethod('method.txt')


def test_pivot_order_and_presolved_row(v):
    p, x, y, c1, c2 = lp(v)
    order = ['old', 'old', 'old']
    p.getpivotorder(order)
    assert order == [c1, c2]  # the slack basis before any solve
    p.chgobjsense(v.maximize)
    p.lpoptimize()
    p.getpivotorder(order)
    assert sorted(map(str, order)) == sorted(map(str, [x, y]))
    assert messages(lambda: p.getpivotorder(None)) == "Must provide argument mpiv"
    assert messages(lambda: p.getpivotorder(())) == "Argument of type List required"
    cols, vals = [], []
    assert p.presolverow('L', [y, x, y], [1.0, 2.0, 3.0], 5.0, 10, cols, vals) == (5.0, 0)
    assert cols == [0, 1] and vals == [2.0, 4.0]
    assert p.presolverow('E', [x, y], [1.0, 1.0], 1.0, 1, cols, vals) == (1.0, -1)
    assert cols == [0]
    assert messages(lambda: p.presolverow('L', [x], [1.0], 1.0, 1, None, [])) == \
        "Must provide arguments mcolso, dvalo, mcolsp, dvalp"
    with pytest.raises(RuntimeError):
        p.presolverow('R', [x], [1.0], 1.0, 1, [], [])


@pytest.mark.parametrize("enabled", [True, False])
def test_object_batches_leave_the_collector_as_they_found_it(v, enabled):
    import gc
    p, xs = three_by_two(v)
    (gc.enable if enabled else gc.disable)()
    try:
        p.addcols([1, 2], [0, 1, 2], [0, 1], [1.0, 1.0], [0, 0], [10, 10])
        p.addrows(['L'], [4.0], [0, 1], [0], [1.0])
        assert gc.isenabled() == enabled
        with pytest.raises(RuntimeError):
            p.addcols([1], [0, 1], [0], [1.0], [0], [10], names=[None])
        assert gc.isenabled() == enabled
    finally:
        gc.enable()


def test_getpivots_ratio_test_from_the_slack_basis(v):
    p, x, y, c1, c2 = lp(v)
    # x enters: row 0 allows 4, row 1 (3x + y <= 6) 2, so c2's slack leaves.
    for entering in (x, 'x', 2):
        out, values = ['old'], []
        assert p.getpivots(entering, out, values, 5) == (pytest.approx(2.0), 1)
        assert out == [c2] and values == pytest.approx([2.0, 0.0, 2.0, 0.0])
    assert p.getpivots(y, None, None, 0) == (pytest.approx(2.0), 1)
    with pytest.raises(RuntimeError):
        p.getpivots(c1, [], [], 5)  # a basic slack cannot enter


def test_wrapper_stretch_of_the_method_table(v):
    names = list(v.problem.__dict__)
    first = names.index('copy') + 1
    last = names.index('tunerreadmethod')
    stretch = names[first:last + 1]
    assert stretch[:4] == ['addcols', 'addmipsol', 'addqmatrix', 'addrows']
    assert stretch[4:-1] == sorted(stretch[4:-1])
    assert {'getcpcuts', 'getcutslack'} <= set(stretch)  # the cut-pool queries stand among them
    assert len(stretch) == 4 + 117 + 5
    for name in stretch:
        doc = getattr(v.problem, name).__doc__
        assert doc.startswith("Purpose:\n") and "\n\nSynopsis:\n  p.%s(" % name in doc, name


def test_addmipsol(v):
    p = integer_problem(v)
    assert messages(lambda: p.addmipsol(None)) == "Must provide argument mipsolval"
    assert messages(lambda: p.addmipsol([1.0, 2.0])) == "Mismatched lengths in arguments: expected 1, found 2"
    assert messages(lambda: p.addmipsol([1.0], [0, 0])) == "Mismatched lengths in arguments: expected 1, found 2"
    p.addmipsol([3.0], solname='three')
    p.addmipsol([2.0], [p.getVariable(0)])
    p.mipoptimize()
    assert p.getAttrib('mipobjval') == pytest.approx(3.0)
