"""The wrappers of the nonlinear part: structure, formulas, solving,
validation and multistart jobs, their argument texts, the SLP controls, and
the problem's method table as a whole."""
import gc
import math
import weakref

import pytest

from conftest import run_fresh

TOL = 1e-6
END, COL, BRACKET, FUN = 0, 10, 22, 12
LOG = 15


@pytest.fixture
def model(v):
    """x in [0, 5], y in [0.5, 4] and c: sin(x) + x log(y) - 3 <= 0."""
    p = v.problem()
    x = v.var(name="x", ub=5)
    y = v.var(name="y", lb=0.5, ub=4)
    p.addVariable(x, y)
    c = v.sin(x) + x * v.log(y) - 3 <= 0
    p.addConstraint(c)
    return p, x, y, c


def test_coefficients_of_a_nonlinear_row(v, model):
    p, x, y, c = model
    rows, cols = [], []
    assert p.getcoefs(rows, cols) is None
    assert rows == [0, 0] and sorted(cols) == [-1, p.getIndex(x)]
    t, w = [], []
    assert p.getcoefformula(c, x, 1, 100, type=t, value=w) == 1.0
    assert t == [BRACKET, COL, FUN, END] and w[1] == p.getIndex(y) and w[2] == float(LOG)
    rhs = []
    p.getrhs(rhs, 0, 0)
    assert rhs == [3.0]
    assert p.getccoef(c, x, 10000) == (1.0, "log(y)")
    for flen in (0, 10001):
        with pytest.raises(RuntimeError, match="^Incorrect argument to getccoef or excessive formula length requested$"):
            p.getccoef(c, x, flen)
    with pytest.raises(RuntimeError, match="^Incorrect argument to getcoefformula or excessive buffersize$"):
        p.getcoefformula(c, x, 1, 0)
    with pytest.raises(RuntimeError, match="^Wrong arguments in getcoefs$"):
        p.getcoefs(1, 2, 3)


def test_adding_changing_and_deleting_coefficients(v):
    p = v.problem()
    x = v.var(name="x", lb=-10, ub=10)
    p.addVariable(x)
    p.addConstraint(x <= 10)
    c = p.getConstraint(0)
    # Parsed True reaches the library: (x - 3)^2 <= 10 - x ... as a coefficient at column -1.
    p.addcoefs([c], [-1], [1.0], [0, 6], True, [COL, 1, 31, 1, 31, END], [0, 3, 6, 2, 2, 0])
    assert p.getccoef(c, -1, 100) == (1.0, "(x - 3) ^ 2")
    with pytest.raises(RuntimeError, match="^Wrong arguments in addcoefs$"):
        p.addcoefs([c], [x], [1.0], [0, 2], 1, [10, 0], [0.0, 0.0])
    with pytest.raises(RuntimeError, match="^Wrong arguments in loadcoefs$"):
        p.loadcoefs([c], [x], [1.0], [0, 2], None, [10, 0], [0.0, 0.0])
    # The row is now x + (x - 3)^2 <= 10: maximise x.
    p.setObjective(-x)
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    root = (5 + math.sqrt(25 + 4)) / 2  # x^2 - 5x - 1 = 0
    assert abs(p.getSolution(x) - root) < 1e-5
    # The factor alone, then a token formula without its end token.
    p.chgccoef(c, -1, 2.0, None)
    assert p.getccoef(c, -1, 100)[0] == 2.0
    p.chgnlcoef(c, -1, None, True, [COL, 1, 31], [0, 1, 5])
    assert p.getccoef(c, -1, 100) == (2.0, "x + 1")
    with pytest.raises(RuntimeError, match="^Wrong arguments in chgnlcoef$"):
        p.chgnlcoef(c, -1, None, 1, [COL], [0])
    p.chgccoef(c, x, None, "sin(x)")
    rows, cols = [], []
    p.getcoefs(rows, cols)
    assert cols == [-1, 0]
    p.delcoefs([c, c], [-1, x])
    p.getcoefs(rows, cols)
    assert rows == [] and cols == []
    with pytest.raises(RuntimeError, match="^Incorrect arguments to delcoefs$"):
        p.delcoefs([c])


def test_tolerance_sets(v, model):
    p = model[0]
    tols = [0.0] * 18
    tols[8], tols[9] = 1e-4, 1e-3
    p.addtolsets(tols)
    got = []
    assert p.gettolset(2, got) == 1
    assert got == [1e-3] + [0.0] * 8
    p.addtolsets([])
    with pytest.raises(RuntimeError, match='^The "tol" argument should have a multiple of 9 elements$'):
        p.addtolsets([0.0] * 10)
    for bad in (None, 5, [0.0] * 7 + ["a"]):
        with pytest.raises(RuntimeError, match='^The "tol" argument should have a multiple of 9 elements$'):
            p.loadtolsets(bad)
    # Nine values read: the conversion's own error stands.
    with pytest.raises(TypeError):
        p.loadtolsets([0.0] * 8 + ["a"])
    # A status of None keeps the set's own.
    p.chgtolset(1, None, [1e-5] + [0.0] * 8)
    assert p.gettolset(1, got) == 256 and got[0] == 1e-5
    p.chgtolset(1, 1, [1e-5] + [0.0] * 8)
    assert p.gettolset(1, got) == 1
    for bad in ([0.0] * 8, [0.0] * 10, None):
        with pytest.raises(RuntimeError, match=r"^Wrong number of elements in tols \(should be 9\)$"):
            p.chgtolset(1, None, bad)
    # Deleting set 1 moves set 2 into its place.
    p.deltolsets([1])
    assert p.gettolset(1, got) == 1 and got[0] == 1e-3
    with pytest.raises(RuntimeError):
        p.gettolset(2, got)


def test_variables_factors_and_row_settings(v, model):
    p, x, y, c = model
    p.chgvar(x, stepbound=2.0)
    settings = p.getvar(x)
    assert len(settings) == 15
    assert settings[0] == -1 and settings[2] == 2.0 and settings[3] == 1.0 and settings[5] == 0.0
    assert isinstance(settings[0], int) and isinstance(settings[2], float)
    p.chgvar(x, detrow=c, initvalue=1.5)
    assert p.getvar(x)[0] == 0 and p.getvar(x)[5] == 1.5
    with pytest.raises(RuntimeError, match="^Incorrect arguments to chgvar$"):
        p.chgvar(stepbound=2.0)
    p.addvars([y], [0], [c], [0], [0], [0.75], [1.0])
    assert p.getvar(y)[5] == 0.75
    p.delvars([y])
    assert p.chgdf(x, c, None) == 0.0
    assert p.chgdf(x, c, 0.5) == 0.5 and p.getdf(x, c) == 0.5
    p.adddfs([y], [c], [0.25])
    assert p.getdf(y, c) == 0.25
    p.chgrowwt(c, 3.0)
    assert p.getrowwt(c) == 3.0
    p.chgrowstatus(c, 0x800)
    assert p.getrowstatus(c) & 0x800
    with pytest.raises(RuntimeError, match="^Incorrect call to chgrowwt$"):
        p.chgrowwt()
    with pytest.raises(RuntimeError, match="^Wrong arguments in getrowwt$"):
        p.getrowwt()
    with pytest.raises(RuntimeError, match="^Incorrect arguments in getdf$"):
        p.getdf(x)


def test_solving_and_validating(v, model):
    p, x, y, c = model
    p.setObjective(-x - y)
    p.nlpoptimize()
    assert p.getAttrib("slp_status") == 1
    xs, slack = [], []
    p.getslpsol(xs, slack)
    assert len(xs) == 2 and len(slack) == 1
    assert abs(xs[0] - 5.0) < TOL and abs(xs[1] - math.exp((3 - math.sin(5)) / 5)) < 1e-5
    value = p.getcolinfo(v.colinfo_value, x)
    assert isinstance(value, float) and abs(value - 5.0) < TOL
    assert isinstance(p.getcolinfo(v.colinfo_deltaindex, x), int)
    assert isinstance(p.getrowinfo(v.rowinfo_slack, c), float)
    p.validate()
    p.validaterow(c)
    suminf, scaled, objective = p.validatevector([5.0, 4.0])
    # sin 5 + 5 log 4 - 3 is the row's violation; the objective is -9.
    assert suminf == pytest.approx(math.sin(5) + 5 * math.log(4) - 3) and objective == pytest.approx(-9.0)
    with pytest.raises(RuntimeError, match="^Wrong vector size in validatevector$"):
        p.validatevector([5.0, 4.0, 1.0])
    with pytest.raises(RuntimeError, match="^Wrong arguments in validatekkt$"):
        p.validatekkt(0)
    p.construct()
    assert p.getAttrib("slp_presolvestate") & 1
    p.unconstruct()
    assert not p.getAttrib("slp_presolvestate") & 1
    p.presolve()
    p.cascade()


def test_formulas_as_tokens_and_texts(v, model):
    p, x, y, c = model
    assert p.tokencount("log(y) + 1") == v.problem().tokencount("log(y) + 1")
    with pytest.raises(RuntimeError, match="^Erroneous argument in tokencount$"):
        p.tokencount(5)
    types, values, table = p.preparseformula("x * log(y) + unknown")
    assert isinstance(types, list) and isinstance(values, list) and isinstance(table, str)
    assert types[-1] == END and "unknown" in table
    t, w = [], []
    n = p.parsecformula("x * log(y)", t, w)
    assert n == len(t) == len(w) == p.tokencount("x * log(y)") and t[-1] == END
    # Unparsed x + 2 to parsed: x 2 +, then evaluated at 0.
    t2, w2 = [], []
    assert p.parseformula([COL, 31, 1], [0, 5, 2], t2, w2) == 4
    assert t2 == [COL, 1, 31, END] and w2[:3] == [0.0, 2.0, 5.0]
    assert p.evaluateformula(1, t2, w2) == 2.0
    # Tokens without an end token are still read as a whole formula.
    assert p.evaluateformula(1, t2[:3], w2[:3]) == 2.0
    assert p.validformula(t2, w2)[0] == -1
    token, reason, strings = p.validformula([COL, 31], [0, 5])
    assert token >= -1 and reason and isinstance(strings, str)
    with pytest.raises(RuntimeError, match="^Wrong arguments in parseformula$"):
        p.parseformula()
    with pytest.raises(RuntimeError, match="^Incorrect arguments in parsecformula$"):
        p.parsecformula(1, [], [])


def test_global_solve_and_the_solution_file(v, model, tmp_path):
    p, x, y, c = model
    p.setObjective(-x - y)
    assert p.getdtime() == 0.0
    p.globalsol()
    # Nonlinear rows: the best local solution, not a proven global one.
    assert p.getAttrib("slp_status") == 1
    xs = []
    p.getslpsol(xs)
    assert abs(xs[0] - 5.0) < TOL and abs(xs[1] - math.exp((3 - math.sin(5)) / 5)) < 1e-5
    assert p.getdtime() >= 0.0
    path = tmp_path / "sol.csv"
    assert p.filesol(str(path)) is None
    first = path.read_text().splitlines()[0].split(",")
    assert first[0] == '"S"' and int(first[1]) == 1 and float(first[2]) == pytest.approx(-5.0 - xs[1], abs=1e-6)
    # The solution becomes the initial point; reinitialize drops the solution.
    p.setcurrentiv()
    assert p.getvar(x)[5] == pytest.approx(5.0)
    p.reinitialize()
    assert p.getAttrib("slp_status") == 0
    with pytest.raises(RuntimeError):
        p.filesol(str(path))
    with pytest.raises(RuntimeError, match="^Incorrect argument to filesol$"):
        p.filesol()


def test_a_convex_problem_solves_globally(v):
    p = v.problem()
    x = v.var(name="x", lb=-4, ub=4)
    p.addVariable(x)
    p.setObjective(x * x - 2 * x)
    p.globalsol()
    assert p.getAttrib("slp_status") == 2
    xs = []
    p.getslpsol(xs)
    assert xs[0] == pytest.approx(1.0, abs=1e-5)


@pytest.mark.parametrize("code, kind", [(900010, 1), (900011, 1), (900021, 1), (900023, 3), (900024, 4)])
def test_message_types_of_known_numbers(v, code, kind):
    assert v.problem().getmessagetype(code) == kind


def test_message_types_and_reports(v, model):
    p, x, y, c = model
    for bad in (0, 900022):
        with pytest.raises(RuntimeError, match="^Incorrect code passed to getmessagetype$"):
            p.getmessagetype(bad)
    with pytest.raises(RuntimeError, match="^Incorrect argument in getmessagetype$"):
        p.getmessagetype("x")
    p.setControl("outputlog", 1)
    lines = []
    p.addcbmessage(lambda q, d, text, length, kind: lines.append((text, kind)))
    p.printmsg(3, "look here")
    assert ("look here", 3) in lines
    with pytest.raises(RuntimeError, match="^Incorrect arguments for printmsg$"):
        p.printmsg("look here")
    with pytest.raises(RuntimeError):
        p.printmsg(2, "no such type")
    lines.clear()
    p.printmemory()
    assert any(t.startswith("Memory of the nonlinear part:") for t, _ in lines)
    lines.clear()
    p.printevalinfo()
    assert lines


def test_unique_prefix_and_model_settings(v, model):
    p, x, y, c = model
    taken = v.var(name="slp_taken")
    p.addVariable(taken, v.var(name="slp1_also"))
    assert p.setuniqueprefix() is None
    prefix = p.getAttrib("slp_uniqueprefix")
    assert prefix == "slp2_"
    names = [var.name for var in p.getVariable()] + [con.name for con in p.getConstraint()]
    assert not any(name.startswith(prefix) for name in names)
    assert p.fixpenalties() == 0
    p.scaling()
    p.updatelinearization()
    p.chgcascadenlimit(x, 0)
    p.chgdeltatype([x, y], [1, 2], [0.5, 0.25])
    p.chgdeltatype([x], [3], None)
    p.chgvar(x, detrow=c)
    p.cascadeorder()
    with pytest.raises(RuntimeError, match="^Wrong arguments in chgcascadenlimit$"):
        p.chgcascadenlimit(x)
    with pytest.raises(RuntimeError, match="^Wrong arguments in chgdeltatypes$"):
        p.chgdeltatype([x])


def test_a_raising_user_function_in_the_linearization(v):
    p = v.problem()
    y = v.var(name="y", ub=3)
    p.addVariable(y)
    p.addConstraint(v.user(lambda a: 1 / 0, y) + y <= 2)
    with pytest.raises(RuntimeError, match="Problem encountered in user function") as caught:
        p.updatelinearization()
    assert isinstance(caught.value.__cause__, ZeroDivisionError)


def test_multistart_jobs_and_their_objects(v):
    p = v.problem()
    x = v.var(name="x", lb=-3, ub=3)
    p.addVariable(x)
    # Two local minima of x^4 - 4x^2 + x; the lower one is near -1.47.
    p.setObjective(x ** 4 - 4 * x ** 2 + x)
    where = "msaddcustompreset/msaddjob"
    with pytest.raises(RuntimeError, match="^Incorrect argument 'control' in %s: must be a dictionary$" % where):
        p.msaddjob("j", None, None, [1], None)
    with pytest.raises(RuntimeError, match=r"^Incorrect key in parameter 'control' \(all keys must be strings\) of %s$"
                       % where):
        p.msaddjob("j", None, None, {b"slp_iterlimit": 5}, None)
    with pytest.raises(RuntimeError, match="^Unknown control nosuch in %s$" % where):
        p.msaddcustompreset("j", 0, 1, None, None, {"nosuch": 1}, None)
    with pytest.raises(RuntimeError, match="^Only integer and double controls allowed in %s$" % where):
        p.msaddjob("j", None, None, {"slp_optionsfile": "x"}, None)
    with pytest.raises(RuntimeError, match="^Incorrect arguments in msaddjob$"):
        p.msaddjob("j")

    class Job:
        pass

    jobs = [Job(), Job()]
    refs = [weakref.ref(j) for j in jobs]
    p.msaddjob("right", [x], [1.5], {"slp_iterlimit": 1000, "slp_feastol": 1e-7}, jobs[0])
    p.msaddjob("left", [x], [-1.5], {}, jobs[1])
    del jobs
    gc.collect()
    assert all(r() is not None for r in refs)
    seen = []
    p.setcbmswinner(lambda q, d, job, description: seen.append((job, description)) or 0, None)
    p.solve()
    # Which minimum each job reaches depends on the local method's path; the
    # winner is the job that reached the lower one, with its own object.
    assert len(seen) == 1 and seen[0][1] in ("right", "left")
    assert seen[0][0] is refs[0 if seen[0][1] == "right" else 1]()
    assert p.getSolution(x) < -1.4
    seen.clear()
    p.msclear()
    gc.collect()
    assert all(r() is None for r in refs)
    p.msaddpreset("preset", v.msset_initialvalues, 2, None)
    p.solve()
    assert seen and seen[0][0] is None


def test_user_function_failure_with_multistart_threads(v):
    p = v.problem()
    y = v.var(name="y", ub=3)
    p.addVariable(y)
    p.setObjective(v.user(lambda a: 1 / 0, y) + y)
    p.controls.slp_multistart = 1
    p.controls.slp_threads = 2
    p.controls.slp_msmaxsolves = 4
    with pytest.raises(RuntimeError, match="Problem encountered in user function") as caught:
        p.solve()
    assert isinstance(caught.value.__cause__, ZeroDivisionError)


def test_slp_controls_by_name(v):
    assert v.controls.slp_feastol == 1e-6 and v.controls.slp_iterlimit == 0
    p = v.problem()
    p.controls.slp_feastol = 1e-5
    p.controls.slp_iterlimit = 50
    assert p.controls.slp_feastol == 1e-5 and p.getControl("slp_iterlimit") == 50
    assert p.getAttrib("slp_status") == 0


def test_without_the_nonlinear_part_the_wrappers_refuse():
    out = run_fresh("""
        import veltralib as v
        p = v.problem()
        for call in (lambda: p.addtolsets([0.0] * 9), lambda: p.getcoefs(), lambda: p.nlpoptimize(),
                     lambda: p.globalsol(), lambda: p.filesol(5), lambda: p.chgdeltatype()):
            try:
                call()
            except RuntimeError as e:
                print(e)
        print(p.tokencount("x + 1"), p.getmessagetype(900010))
    """, {"VLTR_SLP_ABSENT": "1"})
    text = "The nonlinear part of the optimizer library is not available"
    assert out.splitlines() == [text] * 6 + ["4 1"]


MODELLING = ["name", "addVariable", "addConstraint", "addSOS", "addIndicator", "setObjective", "delVariable",
             "delConstraint", "delSOS", "solve", "getAttrib", "getControl", "setControl", "getObjVal", "getSolution",
             "getDual", "getSlack", "getRCost", "getProbStatus", "getProbStatusString", "read", "write", "reset",
             "getVariable", "getConstraint", "getSOS", "getIndex", "copy"]
CREATING = ["addcols", "addmipsol", "addqmatrix", "addrows"]
WRAPPERS = """basisstability btran calcobjective calcreducedcosts calcslacks calcsolinfo chgbounds chgcoef chgcoltype
chgglblimit chgmcoef chgmqobj chgobj chgobjsense chgqobj chgqrowcoeff chgrhs chgrhsrange chgrowtype copycontrols
delqmatrix dumpcontrols estimaterowdualranges fixglobals ftran getIndexFromName getattribinfo getbasis getcoef getcols
getcoltype getcontrolinfo getdirs getdualray getglobal getiisdata getindicators getinfeas getlasterror getlb getlpsol
getmessagestatus getmipsol getmqobj getobj getpivotorder getpivots getpresolvebasis getpresolvemap getpresolvesol
getprimalray getqobj getqrowcoeff getqrowqmatrix getqrowqmatrixtriplets getqrows getrhs getrhsrange getrows
getrowtype getscaledinfeas getub getunbvec hasdualray hasprimalray iisall iisclear iisfirst iisisolations iisnext
iisstatus iiswrite interrupt loadbasis loadbranchdirs loaddelayedrows loaddirs loadlpsol loadmipsol loadmodelcuts
loadpresolvebasis loadpresolvedirs loadproblem loadsecurevecs lpoptimize mipoptimize objsa postsolve presolverow
readbasis readbinsol readdirs readslxsol refinemipsol repairinfeas repairweightedinfeas repairweightedinfeasbounds
restore rhssa save scale setdefaultcontrol setdefaults setindicators setlogfile setmessagestatus setprobname
strongbranch tune tunerwritemethod writebasis writebinsol writedirs writeprtsol writeslxsol writesol""".split()
CUTPOOL = ["getcpcuts", "getcpcutlist", "getcutlist", "getcutmap", "getcutslack"]
SLP = """addcoefs adddfs addtolsets addvars cascade cascadeorder chgcascadenlimit chgccoef chgdeltatype chgdf chgnlcoef
chgrowstatus chgrowwt chgtolset chgvar construct delcoefs deltolsets delvars evaluatecoef evaluateformula filesol
fixpenalties getccoef getcoefformula getcoefs getcolinfo getdf getdtime getmessagetype getrowinfo getrowstatus
getrowwt getslpsol gettolset getvar globalsol loadcoefs loaddfs loadtolsets loadvars msaddcustompreset msaddjob
msaddpreset msclear nlpoptimize parsecformula parseformula preparseformula presolve printevalinfo printmemory
printmsg reinitialize scaling setcurrentiv setuniqueprefix tokencount unconstruct updatelinearization validformula
validate validatekkt validaterow validatevector""".split()
INCALLBACK = ["addcuts", "delcuts", "delcpcuts", "copycallbacks", "interrupt", "loadcuts", "storecuts",
              "setbranchcuts", "storebounds", "setbranchbounds", "strongbranchcb"]
CB_EVENTS = """bariteration barlog chgbranchobject cutlog destroymt gapnotify globallog infnode intsol lplog message
mipthread newnode nodecutoff optnode preintsol prenode usersolnotify""".split()
SLP_EVENTS = """cascadeend cascadestart cascadevar cascadevarfail coefevalerror construct destroy drcol formula iterend
iterstart itervar msjobend msjobstart mswinner slpend slpnode slpstart""".split()


def test_the_method_table_in_order(v):
    # The 117 wrappers are these and tunerreadmethod.
    assert len(MODELLING) == 28 and len(WRAPPERS) + 1 == 117 and len(SLP) == 65 and len(INCALLBACK) == 11
    stretch = sorted(WRAPPERS + CUTPOOL) + ["tunerreadmethod"]
    entries = (MODELLING + CREATING + stretch + SLP + INCALLBACK +
               [f"{kind}cb{ev}" for ev in CB_EVENTS for kind in ("add", "remove")] +
               [f"setcb{ev}" for ev in SLP_EVENTS])
    assert len(entries) == 284
    # interrupt stands twice in the table; the type's dictionary keeps it once.
    expected = []
    for name in entries:
        if name not in expected:
            expected.append(name)
    methods = [name for name, item in v.problem.__dict__.items() if type(item).__name__ == "method_descriptor"]
    assert methods == expected
    assert methods.index("addcoefs") == 154
    assert len(methods) == 283
    assert methods.index("validatevector") == 218
    for name in SLP:
        assert getattr(v.problem, name).__doc__.startswith("Purpose:\n")
