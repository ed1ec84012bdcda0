"""A problem object under hostile or careless use: reading a file over a
nonlinear model, deleting variables that formulas read, names holding NUL,
edits of the controls' tables, problems and callables that must be released,
Ctrl-C during a solve, interrupts raised in user functions, errors of deep
arguments and error texts of earlier calls.  Cases that could crash, hang or
need a signal run in their own interpreter with a time limit."""
import gc
import json
import math
import os
import signal
import subprocess
import sys
import textwrap
import weakref

import pytest

TOL = 1e-6
NUL = "ValueError: embedded null character"

PRELUDE = '''
import gc, json, os, pathlib, random, signal, sys, threading, time, weakref, veltralib as v
from test_hostile_problem import Marker, Square, alive, lp_file, nonlinear_model

def ctrl_c_soon(seconds=1.0):
    # A SIGINT to this process from a timer thread, as Ctrl-C at a terminal
    # sends it while the main thread is busy.
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.daemon = True
    timer.start()

def described(error):
    return None if error is None else type(error).__name__ + ": " + str(error)

def attempt(call):
    # "ok", or the exception the call raised, interrupts and exits included.
    try:
        call()
    except BaseException as e:
        return described(e)
    return "ok"

def market_split(rows=4, cols=36, seed=7):
    # Equal splits of random weights: a branch and bound that runs until
    # its time limit.
    rng = random.Random(seed)
    p = v.problem()
    xs = [v.var(vartype=v.binary, name="x%d" % j) for j in range(cols)]
    p.addVariable(*xs)
    for i in range(rows):
        a = [rng.randint(0, 99) for _ in range(cols)]
        p.addConstraint(v.Sum(a[j] * xs[j] for j in range(cols)) == sum(a) // 2)
    p.setObjective(v.Sum(xs))
    p.controls.outputlog = 0
    return p

def small_lp():
    # max x + y, x + 2y <= 4, 3x + y <= 6: 2.8.
    p = v.problem()
    x, y = v.var(name="x"), v.var(name="y")
    p.addVariable(x, y)
    p.addConstraint(x + 2 * y <= 4, 3 * x + y <= 6)
    p.setObjective(x + y, sense=v.maximize)
    p.controls.outputlog = 0
    return p

def report(**values):
    print(json.dumps(values), flush=True)
'''


def start_case(code):
    environment = dict(os.environ)
    here = os.path.dirname(os.path.abspath(__file__))
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [here, environment.get("PYTHONPATH")]))
    # A child started here takes SIGINT as the interpreter sets it up (a shell
    # running tests in the background may have it ignored).
    return subprocess.Popen([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], env=environment,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))


def finish_case(child, timeout=120):
    try:
        out, err = child.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        child.kill()
        out, err = child.communicate()
        pytest.fail("the case hung: " + err[-2000:])
    assert child.returncode == 0, (child.returncode, err[-3000:])
    return json.loads(out.strip().splitlines()[-1])


def run_case(code, timeout=120):
    return finish_case(start_case(code), timeout)


class Marker:
    """Something a callable captures, so that its release can be seen."""


class Square:
    def __call__(self, a):
        return a * a


def alive(refs):
    """How many of the weak references still reach their object."""
    gc.collect()
    return sum(r() is not None for r in refs)


# ---- reading a file over a nonlinear model ---------------------------------

def lp_file(v, tmp_path):
    # max x + y, x + y <= 7, 0 <= x, y <= 10: 7.
    p = v.problem()
    x, y = v.var(name="x", ub=10), v.var(name="y", ub=10)
    p.addVariable(x, y)
    p.addConstraint(x + y <= 7)
    p.setObjective(x + y, sense=v.maximize)
    path = str(tmp_path / "seven")
    p.write(path, "l")
    return path


def nonlinear_model(v, marker=None):
    # max exp(a) b + cos(b) s.t. sin(a) + b <= 3, with a user function in a row.
    q = v.problem()
    a, b = v.var(name="a", lb=-1, ub=1), v.var(name="b", lb=0, ub=2)
    q.addVariable(a, b)
    q.addConstraint(v.sin(a) + b <= 3, v.user(lambda t, m=marker: t * t, a) <= 5)
    q.setObjective(v.exp(a) * b + v.cos(b), sense=v.maximize)
    return q, a, b


def test_read_replaces_the_nonlinear_part_and_releases_its_callables(tmp_path):
    out = run_case(f'''
        path = lp_file(v, pathlib.Path({str(tmp_path)!r}))
        marker = Marker()
        q, a, b = nonlinear_model(v, marker)
        ref = weakref.ref(marker)
        del marker
        q.read(path, "l")
        released = alive([ref]) == 0
        q.solve()
        report(released=released, coefficients=q.attributes.slp_coefficients,
               functions=q.attributes.slp_userfunctions, status=q.getProbStatusString(), objective=q.getObjVal(),
               names=[str(x) for x in q.getVariable()], rows=len(q.getConstraint()))
    ''')
    assert out["released"] and out["coefficients"] == 0 and out["functions"] == 0
    assert out["status"] == "lp_optimal" and out["objective"] == pytest.approx(7.0, abs=TOL)
    assert out["names"] == ["x", "y"] and out["rows"] == 1


def test_failed_read_keeps_the_nonlinear_part(v, tmp_path):
    q, a, b = nonlinear_model(v)
    q.solve()
    before = q.getObjVal()
    with pytest.raises(RuntimeError, match="VLTRreadprob: cannot read"):
        q.read(str(tmp_path / "missing"), "l")
    assert q.attributes.slp_userfunctions == 1 and q.attributes.slp_coefficients > 0
    q.solve()
    assert q.getProbStatusString() == "nlp_solution"
    # b = 2 and a = 1: 2e + cos 2.
    assert q.getObjVal() == pytest.approx(before, abs=1e-5)
    assert before == pytest.approx(2 * math.e + math.cos(2), abs=1e-5)


def test_a_nonlinear_file_read_over_another_model_brings_only_its_formulas(v, tmp_path):
    p = v.problem()
    x = v.var(name="x", lb=-3, ub=3)
    p.addVariable(x)
    p.setObjective(v.exp(x) - 2 * x)
    path = str(tmp_path / "own")
    p.write(path, "l")
    p.solve()
    expected = p.getObjVal()
    q, a, b = nonlinear_model(v)
    q.read(path, "l")
    assert q.attributes.slp_userfunctions == 0
    q.solve()
    assert q.getObjVal() == pytest.approx(expected, abs=1e-5)
    assert expected == pytest.approx(2 - 2 * math.log(2), abs=1e-5)


# ---- deleting variables that formulas read ----------------------------------

REFUSED = ("Cannot delete variable y: a nonlinear constraint or the nonlinear objective uses it "
           "(delete or change those first)")


@pytest.mark.parametrize("where", ["objective", "objective_then_row", "row"])
def test_deleting_a_variable_a_formula_reads_is_refused(v, where):
    p = v.problem()
    x, y, w = v.var(name="x", lb=-3, ub=3), v.var(name="y", lb=-3, ub=3), v.var(name="w", lb=0, ub=1)
    p.addVariable(x, y, w)
    if where == "row":
        p.addConstraint(v.exp(y) + x <= 2)
        p.setObjective(-x - w)
    else:
        p.setObjective((x - 1) ** 2 + (y - 2) ** 2 + v.sin(x * y) - w)
    if where == "objective_then_row":
        p.addConstraint(x + y >= 1)
    p.solve()
    before = p.getObjVal()
    with pytest.raises(RuntimeError) as caught:
        p.delVariable(y)
    assert str(caught.value) == REFUSED
    assert [str(o) for o in p.getVariable()] == ["x", "y", "w"]
    # A variable no formula reads goes; what remains is the same model.
    p.delVariable(w)
    p.solve()
    assert p.getProbStatusString() == "nlp_solution"
    assert p.getObjVal() == pytest.approx(before + 1, abs=1e-4)


# ---- names holding NUL ------------------------------------------------------

@pytest.mark.parametrize("call", [
    "p.addVariable(v.var(name='a\\0b'), v.var(name='z'))",
    "p.addConstraint(v.constraint(x + y <= 1, name='c\\0d'))",
    "p.addIndicator(b == 1, v.constraint(x + y <= 1, name='i\\0j'))",
    "p.addcols([1.0], [0, 0], [], [], [0.0], [1.0], names=['u\\0w'], types=['C'])",
    "p.getIndexFromName(2, 'y\\0')",
    "p.chgbounds(['y\\0'], ['U'], [3.0])",
    "p.getSolution('y\\0')",
])
def test_names_holding_nul_are_refused_and_shift_no_name(call, tmp_path):
    out = run_case(f'''
        p = v.problem()
        x, y, b = v.var(name="x"), v.var(name="y"), v.var(name="b", vartype=v.binary)
        p.addVariable(x, y, b)
        p.addConstraint(x + y <= 4)
        p.solve()
        outcome = attempt(lambda: {call})
        p.addVariable(v.var(name="last"))
        p.write({str(tmp_path / "m")!r}, "l")
        text = open({str(tmp_path / "m")!r}).read()
        report(outcome=outcome, cols=p.getAttrib("cols"), rows=p.getAttrib("rows"),
               names=[str(o) for o in p.getVariable()], library=[p.getIndexFromName(2, n) for n in ("x", "y", "b", "last")],
               nul="\\0" in text)
    ''')
    assert out["outcome"] == NUL
    assert out["cols"] == 4 and out["rows"] == 1
    assert out["names"] == ["x", "y", "b", "last"] and out["library"] == [0, 1, 2, 3]
    assert not out["nul"]


# ---- the controls' tables ---------------------------------------------------

def test_edits_of_a_controls_dict_reach_no_table(v):
    p, q = v.problem(), v.problem()
    for table in (p.controls.__dict__, p.attributes.__dict__, v.controls.__dict__):
        table.clear()
        table["lpiterlimit"] = ("nonsense",)
    assert p.controls.__dict__ is not p.controls.__dict__
    assert "lpiterlimit" in p.controls.__dict__ and "cols" in q.attributes.__dict__
    p.controls.lpiterlimit = 77
    assert (p.controls.lpiterlimit, q.controls.lpiterlimit) == (77, v.controls.lpiterlimit)
    assert p.attributes.cols == 0 and isinstance(v.controls.__dict__["lpiterlimit"], int)
    assert v.problem().getControl("lpiterlimit") == v.controls.lpiterlimit


# ---- releasing problems and callables ----------------------------------------

# The leaks run in their own interpreter: what one case fails to release
# stays out of the others.

@pytest.mark.parametrize("hold", ["user_function", "callback", "slp_callback", "copy", "multistart_job"])
def test_a_problem_its_own_callables_refer_to_is_collected(hold):
    out = run_case(f'''
        hold = {hold!r}
        refs = []
        for _ in range(5):
            p = v.problem()
            x = v.var(name="x", lb=0.5, ub=2, vartype=v.integer if hold == "callback" else v.continuous)
            p.addVariable(x)
            marker = Marker()
            if hold == "user_function":
                p.setObjective(v.user(lambda a, p=p, m=marker: a * a, x))
            elif hold == "callback":
                p.setObjective(x)
                p.addcbintsol(lambda q, d, p=p, m=marker: None)
            elif hold == "slp_callback":
                p.setObjective(v.sin(x))
                p.setcbslpstart(lambda q, d, p=p, m=marker: 0)
            elif hold == "copy":
                p.setObjective(v.user(lambda a, p=p, m=marker: a * a, x))
                p = p.copy()
            else:
                p.setObjective(v.sin(x))
                p.msaddjob("j", [x], [1.0], {{}}, (p, marker))
            p.solve()
            refs.append(weakref.ref(marker))
            del p, x, marker
        markers = alive(refs)
        # The problems themselves are gone too (the collector tracks them).
        report(markers=markers, problems=sum(type(o) is v.problem for o in gc.get_objects()))
    ''')
    assert out == {"markers": 0, "problems": 0}


def test_replaced_user_function_objectives_release_their_callables():
    out = run_case('''
        p = v.problem()
        x = v.var(name="x", lb=0.5, ub=2)
        p.addVariable(x)
        refs = []
        for _ in range(20):
            f = Square()
            refs.append(weakref.ref(f))
            p.setObjective(v.user(f, x) + v.user(Square(), x))
            del f
        replaced, current, functions = alive(refs[:-1]), alive(refs[-1:]), p.attributes.slp_userfunctions
        p.solve()
        first = p.getObjVal()
        p.setObjective(x)
        linear = alive(refs)
        g = Square()
        p.setObjective(v.user(g, x) - x)
        p.solve()
        report(replaced=replaced, current=current, functions=functions, first=first, linear=linear,
               second=p.getObjVal(), after=p.attributes.slp_userfunctions)
    ''')
    # Only the objective in force holds its two callables; the numbers of
    # the replaced ones serve again (the objective being replaced holds two
    # while the new one takes two).
    assert (out["replaced"], out["current"], out["functions"], out["linear"]) == (0, 1, 4, 0)
    # min 2x^2 and min x^2 - x over [0.5, 2]: 0.5 at 0.5 and -0.25 at 0.5.
    assert out["first"] == pytest.approx(0.5, abs=1e-5) and out["second"] == pytest.approx(-0.25, abs=1e-5)
    assert out["after"] == 4


def test_deleting_the_rows_of_a_user_function_releases_it():
    out = run_case('''
        p = v.problem()
        x = v.var(name="x", lb=0, ub=2)
        p.addVariable(x)
        marker = Marker()
        row = v.user(lambda a, m=marker: a * a, x) <= 1
        p.addConstraint(row)
        p.setObjective(-x)
        ref = weakref.ref(marker)
        del marker
        p.solve()
        objective, held = p.getObjVal(), alive([ref])
        p.delConstraint(row)
        del row
        report(objective=objective, held=held, after=alive([ref]))
    ''')
    assert out["objective"] == pytest.approx(-1.0, abs=1e-5)
    assert (out["held"], out["after"]) == (1, 0)


# ---- Ctrl-C during a solve ---------------------------------------------------
# Each case calls ctrl_c_soon() just before its long solve; a solve deaf to
# the Ctrl-C runs into its time limit of 600 s, far beyond the case's limit.

@pytest.mark.parametrize("how", ["solve", "mipoptimize"])
def test_ctrl_c_stops_a_long_solve_with_keyboard_interrupt(how):
    out = run_case(f'''
        p = market_split()
        p.controls.maxtime = 600
        ctrl_c_soon()
        outcome = attempt(p.{how})
        handler = signal.getsignal(signal.SIGINT) is signal.default_int_handler
        q = small_lp()
        q.solve()
        report(outcome=outcome, handler=handler, status=p.getProbStatusString(), other=q.getObjVal())
    ''')
    assert out["outcome"] == "KeyboardInterrupt: "
    assert out["handler"] and out["status"] in ("mip_no_sol_found", "mip_solution")
    assert out["other"] == pytest.approx(2.8, abs=TOL)


def test_ctrl_c_stops_a_long_nonlinear_solve():
    out = run_case('''
        p = v.problem()
        xs = [v.var(name="x%d" % j, lb=-2, ub=2) for j in range(6)]
        p.addVariable(*xs)
        p.setObjective(v.Sum(v.sin(3 * xs[j]) * v.cos(xs[(j + 1) % 6]) for j in range(6)))
        # A multistart of a million local solves.
        p.controls.slp_multistart = 1
        p.controls.slp_msmaxsolves = 10 ** 6
        p.controls.slp_threads = 1
        p.controls.slp_outputlog = 0
        ctrl_c_soon()
        outcome = attempt(p.solve)
        report(outcome=outcome, status=p.getProbStatusString())
    ''')
    assert out["outcome"] == "KeyboardInterrupt: " and out["status"] == "nlp_unfinished"


def test_ctrl_c_with_a_python_handler_or_ignored():
    out = run_case('''
        seen = []
        signal.signal(signal.SIGINT, lambda n, f: seen.append(n))
        p = market_split()
        p.controls.maxtime = 600
        ctrl_c_soon()
        outcome = attempt(p.solve)
        # The program's own handler ran (and raised nothing): the solve
        # stopped and returned; the handler stays in place.
        mine = signal.getsignal(signal.SIGINT) is not signal.default_int_handler
        # An ignored Ctrl-C stays ignored: the search runs to its node limit
        # (some seconds of work).
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        q = market_split()
        q.controls.maxmipnodes = 60000
        ctrl_c_soon()
        ignored = attempt(q.solve)
        report(outcome=outcome, seen=seen, mine=mine, ignored=ignored, nodes=q.attributes.mipnodes,
               status=p.getProbStatusString())
    ''')
    assert out["outcome"] == "ok" and out["seen"] == [signal.SIGINT] and out["mine"]
    assert out["status"] in ("mip_no_sol_found", "mip_solution")
    assert out["ignored"] == "ok" and out["nodes"] == 60000


def test_ctrl_c_leaves_solves_of_other_threads_alone():
    out = run_case('''
        results, started, done = {}, threading.Event(), threading.Event()
        box = {}
        def worker():
            try:
                q = market_split(seed=11)
                q.controls.maxtime = 300
                box["q"] = q
                started.set()
                results["worker"] = attempt(q.solve)
                lp = small_lp()
                lp.solve()
                results["lp"] = lp.getObjVal()
            finally:
                started.set()
                done.set()
        t = threading.Thread(target=worker)
        t.start()
        started.wait(60)
        time.sleep(0.2)
        ctrl_c_soon()
        try:
            while not done.is_set():
                time.sleep(0.05)
            main = "no interrupt"
        except KeyboardInterrupt:
            main = "KeyboardInterrupt"
        # The Ctrl-C is the main thread's: the worker's solve goes on until
        # it is stopped from here.
        running = not done.wait(2.0)
        results["stop"] = attempt(lambda: box["q"].interrupt(v.stop_user))
        done.wait(120)
        report(main=main, running=running, handler=signal.getsignal(signal.SIGINT) is signal.default_int_handler,
               **results)
    ''', timeout=180)
    assert out["main"] == "KeyboardInterrupt" and out["handler"]
    assert out["running"] and out["stop"] == "ok" and out["worker"] == "ok"
    assert out["lp"] == pytest.approx(2.8, abs=TOL)


# ---- interrupts raised inside user functions ---------------------------------

@pytest.mark.parametrize("raised, caught, cause", [
    ("KeyboardInterrupt('stop')", "KeyboardInterrupt: stop", None),
    ("SystemExit(3)", "SystemExit: 3", None),
    ("ValueError('bad')", "RuntimeError: Problem encountered in user function", "ValueError: bad"),
])
def test_user_functions_pass_interrupts_through(raised, caught, cause):
    out = run_case(f'''
        p = v.problem()
        x = v.var(name="x", lb=0.5, ub=2)
        p.addVariable(x)
        def f(a):
            raise {raised}
        p.setObjective(v.user(f, x))
        try:
            p.solve()
            outcome, why = "ok", None
        except BaseException as e:
            outcome, why = described(e), described(e.__cause__)
        p.setObjective(x)
        p.solve()
        report(outcome=outcome, cause=why, after=p.getObjVal())
    ''')
    assert out["outcome"] == caught and out["cause"] == cause
    assert out["after"] == pytest.approx(0.5, abs=TOL)


# ---- errors of deep arguments -----------------------------------------------

DEEP = "RecursionError: maximum recursion depth exceeded"
LEVEL = "RuntimeError: Maximum recursion (inclusion) level reached"


@pytest.mark.parametrize("call, error", [
    ("p.delVariable(deep)", DEEP),
    ("p.delConstraint(deep)", DEEP),
    ("p.delSOS(deep)", DEEP),
    ("p.chgbounds(deep, ['U'], [1.0])", DEEP),
    ("p.chgobj(deep, [1.0])", DEEP),
    ("p.chgcoef(deep, 0, 1.0)", DEEP),
    ("p.getrhs([], deep, 0)", DEEP),
    ("p.getSolution(deep)", LEVEL),
    ("p.getDual(deep)", LEVEL),
])
def test_deep_nested_arguments_raise_errors_with_their_message(call, error):
    out = run_case(f'''
        p = small_lp()
        p.solve()
        deep = []
        for _ in range(100000):
            deep = [deep]
        outcome = attempt(lambda: {call})
        # The problem is the same afterwards.
        p.solve()
        report(outcome=outcome, objective=p.getObjVal(), cols=p.getAttrib("cols"), rows=p.getAttrib("rows"))
    ''')
    assert out["outcome"].startswith(error), out["outcome"]
    assert out["objective"] == pytest.approx(2.8, abs=TOL) and (out["cols"], out["rows"]) == (2, 2)


# ---- the error text of the call that failed -----------------------------------

@pytest.mark.parametrize("first, second, prefix", [
    ("p.setlogfile(bad)", "p.filesol(bad)", "VSLPfilesol: "),
    ("p.setlogfile(bad)", "p.write(bad, 'l')", "VSLPwriteprob: "),
    ("p.setlogfile(bad)", "p.chgrowwt(5, 1.0)", "VSLPchgrowwt: "),
    ("p.filesol(bad)", "p.writeprtsol(bad)", "VLTRwriteprtsol: "),
    ("p.filesol(bad)", "p.setlogfile(bad)", "VLTRsetlogfile: "),
])
def test_a_failing_wrapper_reports_its_own_error(v, tmp_path, first, second, prefix):
    p = v.problem()
    x = v.var(name="x", lb=-1, ub=1)
    p.addVariable(x)
    p.setObjective(v.sin(x))
    bad = str(tmp_path / "missing" / "file")
    for call in (first, second):
        with pytest.raises(RuntimeError) as caught:
            eval(call)
    assert str(caught.value).startswith(prefix), str(caught.value)
