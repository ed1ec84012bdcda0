"""A problem's state under hostile use: deleting None, changing a problem
from inside its own callbacks and user functions, using one problem from
several Python threads, and copying a problem's callbacks onto itself.
Every case runs in its own interpreter, so that a crash or a hang fails
that case alone."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

STRUCTURE = "RuntimeError: Cannot change the problem's structure while the library is working on it"
SOLVE = "RuntimeError: Cannot solve the problem while the library is working on it"
COPY = "RuntimeError: Cannot copy the problem while the library is working on it"
CALLBACKS = "RuntimeError: Cannot change the problem's callbacks while the library is working on it"
BUSY = "RuntimeError: The problem is in use by another thread"

PRELUDE = '''
import json, threading, veltralib as v
from test_callbacks import iterating_lp

def knapsack():
    # max 9a + 10b + 12c, a + b + c <= 2, binary: 22 (b, c); without b 21.
    p = v.problem()
    a, b, c = (v.var(vartype=v.binary, name=n) for n in "abc")
    p.addVariable(a, b, c)
    p.addConstraint(a + b + c <= 2)
    p.setObjective(9 * a + 10 * b + 12 * c, sense=v.maximize)
    return p, a, b, c

def two_row_lp():
    # max x + y, x + 2y <= 4, 3x + y <= 6: 2.8 at (1.6, 1.2).
    p = iterating_lp(v)
    x, y = p.getVariable()
    return p, x, y

def attempt(call):
    try:
        call()
        return "ok"
    except Exception as e:
        return type(e).__name__ + ": " + str(e)

def state(p):
    # What the lists, the maps and the library say about the columns.
    vs = p.getVariable()
    return {"names": [str(x) for x in vs], "indices": [p.getIndex(x) for x in vs],
            "cols": p.getAttrib("cols"), "rows": p.getAttrib("rows")}

def report(**values):
    print(json.dumps(values))
'''

TOL = 1e-6


def run_case(code, env=None, timeout=120):
    """Runs PRELUDE + code in a fresh interpreter and returns what its report()
    printed; a crash, a hang or a failing script fails the test."""
    environment = dict(os.environ, **(env or {}))
    here = os.path.dirname(os.path.abspath(__file__))
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [here, environment.get("PYTHONPATH")]))
    done = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], env=environment,
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, (done.returncode, done.stderr[-3000:])
    return json.loads(done.stdout.strip().splitlines()[-1])


# ---- 1. deleting None -------------------------------------------------------

@pytest.mark.parametrize("method, text", [
    ("delVariable", "Invalid variable object None"),
    ("delConstraint", "Invalid constraint object None"),
    ("delSOS", "Invalid SOS object None"),
])
def test_deleting_none_is_refused_like_a_list_of_none(method, text):
    out = run_case(f'''
        p, a, b, c = knapsack()
        p.addSOS(v.sos([a, b], [1, 2]))
        alone = attempt(lambda: p.{method}(None))
        listed = attempt(lambda: p.{method}([None]))
        before = state(p)
        p.solve()
        report(alone=alone, listed=listed, state=before, sets=p.getAttrib("sets"), obj=p.getObjVal())
    ''')
    assert out["alone"] == out["listed"] == "RuntimeError: " + text
    assert out["state"] == {"names": ["a", "b", "c"], "indices": [0, 1, 2], "cols": 3, "rows": 1}
    assert out["sets"] == 1
    assert out["obj"] == pytest.approx(22, abs=TOL)


# ---- 2. changing the problem from inside its callbacks ----------------------

# (the call inside an intsol callback, where q is the callback's problem and
# p the problem being solved, and the error it must meet)
REFUSED_IN_CALLBACK = [
    ("q.reset()", STRUCTURE),
    ("p.reset()", STRUCTURE),
    ("q.delVariable(b)", STRUCTURE),
    ("p.delVariable(b)", STRUCTURE),
    ("q.delConstraint(0)", STRUCTURE),
    ("q.delSOS(0)", STRUCTURE),
    ("q.addVariable(v.var(name='d'))", STRUCTURE),
    ("p.addConstraint(a + b <= 1)", STRUCTURE),
    ("q.addSOS(v.sos([a, b], [1, 2]))", STRUCTURE),
    ("q.addIndicator(a == 1, b + c <= 1)", STRUCTURE),
    ("q.setObjective(a + b + c)", STRUCTURE),
    ("q.read('nothing.lp')", STRUCTURE),
    ("q.addcols()", STRUCTURE),
    ("q.addrows()", STRUCTURE),
    ("q.chgobj([a], [100])", STRUCTURE),
    ("q.loadproblem()", STRUCTURE),
    ("q.solve()", SOLVE),
    ("p.solve()", SOLVE),
    ("q.mipoptimize()", SOLVE),
    ("q.lpoptimize()", SOLVE),
    ("q.copy()", COPY),
    ("p.copy()", COPY),
    ("q.addcbintsol(print)", CALLBACKS),
    ("p.removecbintsol()", CALLBACKS),
    ("q.copycallbacks(p)", CALLBACKS),
]


@pytest.mark.parametrize("call, error", REFUSED_IN_CALLBACK)
def test_structural_calls_inside_a_callback_are_refused(call, error):
    out = run_case(f'''
        p, a, b, c = knapsack()
        seen = []
        p.addcbintsol(lambda q, d: seen.append(attempt(lambda: {call})))
        p.solve()
        report(seen=seen, status=p.getProbStatusString(), obj=p.getObjVal(), state=state(p))
    ''')
    assert out["seen"] and set(out["seen"]) == {error}
    # The solve went on over the whole problem, and lists, maps and library agree.
    assert out["status"] == "mip_optimal" and out["obj"] == pytest.approx(22, abs=TOL)
    assert out["state"] == {"names": ["a", "b", "c"], "indices": [0, 1, 2], "cols": 3, "rows": 1}


def test_a_refused_delete_leaves_the_maps_right_for_the_next_one():
    out = run_case('''
        p, a, b, c = knapsack()
        p.addcbintsol(lambda q, d: q.delVariable(b))
        first = attempt(p.solve)
        p.removecbintsol()
        full = p.getObjVal()
        p.delVariable(b)
        after = state(p)
        p.solve()
        report(first=first, full=full, after=after, obj=p.getObjVal(), c=p.getSolution(c))
    ''')
    # The callback's error is what the solve raises.
    assert out["first"] == STRUCTURE
    assert out["after"] == {"names": ["a", "c"], "indices": [0, 1], "cols": 2, "rows": 1}
    assert out["obj"] == pytest.approx(21, abs=TOL) and out["c"] == pytest.approx(1, abs=TOL)


def test_after_a_refused_reset_or_row_delete_the_problem_solves_again():
    out = run_case('''
        p, a, b, c = knapsack()
        calls = []
        p.addcbintsol(lambda q, d: calls.append((attempt(q.reset), attempt(lambda: q.delConstraint(0)))))
        p.solve()
        first = p.getObjVal()
        p.removecbintsol()
        p.solve()
        second = p.getObjVal()
        p.delConstraint(0)
        p.solve()
        report(calls=calls, first=first, second=second, free=p.getObjVal(), state=state(p))
    ''')
    assert out["calls"] and all(c == [STRUCTURE, STRUCTURE] for c in out["calls"])
    assert out["first"] == pytest.approx(22, abs=TOL) and out["second"] == pytest.approx(22, abs=TOL)
    assert out["free"] == pytest.approx(31, abs=TOL)
    assert out["state"] == {"names": ["a", "b", "c"], "indices": [0, 1, 2], "cols": 3, "rows": 0}


def test_reads_and_node_work_go_on_inside_callbacks_while_structure_waits():
    out = run_case(f"""
        p, a, b, c = knapsack()
        got = []
        def intsol(q, d):
            got.append({{"obj": q.getObjVal(), "c": q.getSolution(c), "index": q.getIndex(c),
                        "third": q.getVariable(2) is c, "presolve": q.getControl("presolve"),
                        "name": q.name(), "cols": q.getAttrib("cols"),
                        "bounds": attempt(lambda: q.chgbounds([a], ["U"], [1])),
                        "delete": attempt(lambda: q.delVariable(a))}})
        p.addcbintsol(intsol)
        cuts = []
        def optnode(q, d):
            cuts.append((attempt(lambda: q.addcuts([0], ["L"], [2], [0, 3], [a, b, c], [1, 1, 1])),
                         attempt(lambda: q.addConstraint(a + b + c <= 2))))
            return 0
        p.addcboptnode(optnode)
        p.solve()
        report(got=got[-1], cuts=sorted(set(cuts)), obj=p.getObjVal(), state=state(p))
    """)
    got = out["got"]
    assert got["obj"] == pytest.approx(22, abs=TOL) and got["c"] == pytest.approx(1, abs=TOL)
    assert got["index"] == 2 and got["third"] and got["cols"] == 3 and got["name"] == "noname"
    assert got["bounds"] == "ok" and got["delete"] == STRUCTURE
    assert out["cuts"] == [["ok", STRUCTURE]]
    assert out["obj"] == pytest.approx(22, abs=TOL)
    assert out["state"] == {"names": ["a", "b", "c"], "indices": [0, 1, 2], "cols": 3, "rows": 1}


def test_a_callback_on_a_library_thread_may_read_but_not_change_structure():
    out = run_case("""
        p, x, y = two_row_lp()
        seen = []
        def lplog(q, d):
            seen.append((threading.get_ident() != main, attempt(lambda: q.getVariable()),
                         attempt(lambda: p.getIndex(y)), attempt(lambda: q.delVariable(x)),
                         attempt(lambda: p.addVariable(v.var()))))
            return 0
        main = threading.get_ident()
        p.addcblplog(lplog)
        p.solve()
        report(seen=seen, obj=p.getObjVal(), state=state(p))
    """, env={"VLTR_LPLOG_THREAD": "1"})
    assert out["seen"]
    for other_thread, read, owner_read, delete, add in out["seen"]:
        assert other_thread and read == "ok" and owner_read == "ok"
        assert delete == STRUCTURE and add == STRUCTURE
    assert out["obj"] == pytest.approx(2.8, abs=TOL)
    assert out["state"] == {"names": ["x", "y"], "indices": [0, 1], "cols": 2, "rows": 2}


# ---- 3. one problem, several Python threads -----------------------------------

def test_calls_from_another_thread_during_a_solve_are_busy_and_other_problems_go_on():
    # The solve's first callback waits until the other thread has tried its
    # calls: they meet the solve for certain.  Meanwhile that thread solves a
    # problem of its own, and interrupts the waiting solve.
    out = run_case("""
        p, x, y = two_row_lp()
        started, tried = threading.Event(), threading.Event()
        kept = []
        def lplog(q, d):
            if not started.is_set():
                kept.append(q)
                started.set()
                tried.wait(60)
            return 0
        p.addcblplog(lplog)
        results = {}
        def other():
            started.wait(60)
            q = kept[0]
            for name, call in (("solve", p.solve), ("getSolution", p.getSolution),
                               ("getVariable", p.getVariable), ("delVariable", lambda: p.delVariable(x)),
                               ("addVariable", lambda: p.addVariable(v.var())), ("copy", p.copy),
                               ("str", lambda: str(p)), ("getlb", lambda: p.getlb([x])),
                               ("callback_problem", q.getVariable), ("callback_delete", lambda: q.delVariable(y)),
                               ("get_control", lambda: p.controls.lpiterlimit),
                               ("set_control", lambda: setattr(p.controls, "lpiterlimit", 5)),
                               ("get_attribute", lambda: p.attributes.cols), ("str_controls", lambda: str(p.controls)),
                               ("str_attributes", lambda: str(p.attributes))):
                results[name] = attempt(call)
            own, _, _ = two_row_lp()
            own.solve()
            results["own"] = own.getObjVal()
            results["interrupt"] = attempt(lambda: p.interrupt(v.stop_user))
            tried.set()
        t = threading.Thread(target=other)
        t.start()
        solved = attempt(p.solve)
        t.join()
        status = p.getProbStatusString()
        p.removecblplog()
        p.solve()
        report(results=results, solved=solved, status=status, obj=p.getObjVal(), state=state(p))
    """)
    results = out["results"]
    assert results.pop("own") == pytest.approx(2.8, abs=TOL)
    assert results.pop("interrupt") == "ok"
    assert results and set(results.values()) == {BUSY}, results
    assert out["solved"] == "ok" and out["status"] == "lp_unfinished"
    assert out["obj"] == pytest.approx(2.8, abs=TOL)
    assert out["state"] == {"names": ["x", "y"], "indices": [0, 1], "cols": 2, "rows": 2}


@pytest.mark.parametrize("mix", ["solve_solve", "solve_edit"])
def test_rounds_of_two_threads_on_one_problem(mix):
    # In each round the solve waits in its first callback until the other
    # thread's first calls are made (they must be busy); then that thread
    # goes on calling while the solve runs on (each call either works or is
    # busy), and once more after the solve.
    out = run_case(f"""
        p, a, b, c = knapsack()
        extras = []
        def editor_calls():
            if "{mix}" == "solve_solve":
                return [attempt(p.solve)]
            d = v.var(vartype=v.binary, name="d")
            done = [attempt(lambda: p.addVariable(d))]
            if done[-1] == "ok":
                extras.append(d)
                done.append(attempt(lambda: p.delVariable(d)))
                if done[-1] == "ok":
                    extras.remove(d)
            done.append(attempt(p.getVariable))
            return done
        solves, parked, overlapping, later = [], [], set(), set()
        for round in range(20):
            started, tried, finished = threading.Event(), threading.Event(), threading.Event()
            def intsol(q, d):
                if not started.is_set():
                    started.set()
                    tried.wait(60)
            p.removecbintsol()
            p.addcbintsol(intsol)
            def solver():
                solves.append(attempt(p.solve))
                finished.set()
            def editor():
                started.wait(60)
                parked.extend(editor_calls())
                tried.set()
                while not finished.is_set():
                    overlapping.update(editor_calls())
            threads = [threading.Thread(target=solver), threading.Thread(target=editor)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            later.update(editor_calls())
        for d in extras:
            p.delVariable(d)
        p.removecbintsol()
        p.solve()
        report(solves=solves, parked=parked, overlapping=sorted(overlapping), later=sorted(later), obj=p.getObjVal(),
               state=state(p))
    """)
    assert out["solves"] == ["ok"] * 20
    assert out["parked"] and set(out["parked"]) == {BUSY}
    assert set(out["overlapping"]) <= {"ok", BUSY}, out["overlapping"]
    assert out["later"] == ["ok"]
    assert out["obj"] == pytest.approx(22, abs=TOL)
    assert out["state"] == {"names": ["a", "b", "c"], "indices": [0, 1, 2], "cols": 3, "rows": 1}


# ---- 4. re-entry through a user function ---------------------------------------

def test_a_user_function_that_solves_its_own_problem_is_refused_at_once():
    out = run_case('''
        p = v.problem()
        y = v.var(name="y", lb=-10, ub=10)
        p.addVariable(y)
        calls = []
        def f(a):
            calls.append(a)
            p.solve()
            return (a - 3) ** 2
        p.setObjective(v.user(f, y))
        try:
            p.solve()
            raised = "none"
        except RuntimeError as e:
            raised = [str(e), type(e.__cause__).__name__ + ": " + str(e.__cause__)]
        p.setObjective(v.user(lambda a: (a - 3) ** 2, y))
        p.solve()
        report(raised=raised, calls=len(calls), x=p.getSolution(y), state=state(p))
    ''')
    assert out["raised"] == ["Problem encountered in user function", SOLVE]
    assert out["calls"] == 1
    assert out["x"] == pytest.approx(3, abs=1e-4)


# ---- 5. copying a problem's callbacks onto itself --------------------------------

def test_copycallbacks_onto_itself_does_nothing():
    out = run_case('''
        p, a, b, c = knapsack()
        calls = []
        def f(q, d):
            calls.append(d)
        p.addcbintsol(f, data="d")
        p.solve()
        once = len(calls)
        copied = attempt(lambda: p.copycallbacks(p))
        calls.clear()
        p.solve()
        again = len(calls)
        p.removecbintsol(callback=f)
        calls.clear()
        p.solve()
        report(copied=copied, once=once, again=again, after=len(calls), obj=p.getObjVal())
    ''', timeout=60)
    assert out["copied"] == "ok"
    assert out["once"] > 0 and out["again"] == out["once"] and out["after"] == 0
    assert out["obj"] == pytest.approx(22, abs=TOL)
