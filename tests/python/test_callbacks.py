"""Python callables for the optimizer's events: registration and removal,
the trampolines' arguments and results, exceptions raised inside callbacks
(on the solving thread and on a library thread), the global message
handler, and the life of problems whose callables close over them."""
import gc
import json
import re
import weakref

import pytest

from conftest import messages, run_fresh

TOL = 1e-6


def knapsack_mip(v):
    # max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, x, y integer: optimum 20.
    p = v.problem()
    x, y = v.var(vartype=v.integer, name="x"), v.var(vartype=v.integer, name="y")
    p.addVariable(x, y)
    p.addConstraint(6 * x + 4 * y <= 24, x + 2 * y <= 6)
    p.setObjective(5 * x + 4 * y, sense=v.maximize)
    return p, x, y


def iterating_lp(v):
    p = v.problem()
    x, y = v.var(name="x"), v.var(name="y")
    p.addVariable(x, y)
    p.addConstraint(x + 2 * y <= 4, 3 * x + y <= 6)
    p.setObjective(x + y, sense=v.maximize)
    p.setControl("presolve", 0)
    return p


def test_intsol_sees_the_incumbent_and_its_data(v):
    p, x, y = knapsack_mip(v)
    seen = []
    p.addcbintsol(lambda q, d: seen.append((q.getObjVal(), d)), data="d")
    p.solve()
    assert seen and seen[-1][0] == pytest.approx(20, abs=TOL) and seen[-1][1] == "d"
    assert p.getObjVal() == pytest.approx(20, abs=TOL)


def test_callbacks_see_the_owning_problems_objects(v):
    p, x, y = knapsack_mip(v)
    found = []
    p.addcbintsol(lambda q, d: found.append((q.getIndex(x), q.getIndex(y), len(q.getVariable()))))
    p.solve()
    assert found and found[-1] == (0, 1, 2)


def test_lplog_results_follow_the_int_rule(v):
    for result, status in ((None, "lp_optimal"), (0, "lp_optimal"), (1, "lp_unfinished"), ("stop", "lp_unfinished")):
        p = iterating_lp(v)
        calls = []
        p.addcblplog(lambda q, d: calls.append(1) or result)
        p.solve()
        assert calls, result
        assert p.getProbStatusString() == status, result
        if status == "lp_unfinished":
            assert len(calls) == 1


def test_message_callback_gets_text_length_and_type(v):
    p = iterating_lp(v)
    p.setControl("outputlog", 1)
    lines = []
    p.addcbmessage(lambda q, d, text, length, kind: lines.append((text, length, kind)))
    p.solve()
    assert lines
    assert all(isinstance(t, str) and n == len(t.encode()) and isinstance(k, int) for t, n, k in lines)


LOGGED_SOLVE = """
import json, sys
import veltralib as v
p = v.problem()
kind = v.integer if sys.argv[1] == "mip" else v.continuous
x, y = v.var(name="x", vartype=kind), v.var(name="y", vartype=kind)
p.addVariable(x, y)
p.addConstraint(x + 2 * y <= 4.5, 3 * x + y <= 6.5)
p.setObjective(x + y, sense=v.maximize)
if sys.argv[3] != "default":
    p.setControl("outputlog", int(sys.argv[3]))
lines = []
if sys.argv[2] == "callback":
    p.addcbmessage(lambda q, d, text, length, kind: lines.append([text, length, kind]))
sys.stdout.flush()
p.solve()
sys.stdout.flush()
if lines:
    print("LINES " + json.dumps(lines))
"""


def logged_solve(kind, how, outputlog="1"):
    script = "import sys; sys.argv[1:] = %r\n" % [kind, how, outputlog] + LOGGED_SOLVE
    return run_fresh(script)


def without_times(text):
    # The simplex and branch-and-bound logs time themselves.
    return re.sub(r"time [0-9.]+", "time", re.sub(r"\([0-9.]+ seconds\)", "(seconds)", text))


# The optimizer's log line that each kind of solve must include.  outputlog
# governs standard output: a problem's message callback asked for the log
# and gets all of it under any setting.
@pytest.mark.parametrize("outputlog", ["1", "0", "default"])
@pytest.mark.parametrize("kind,line", [("lp", "LP status 1, objective 3.1, "), ("mip", "Cbc0001I Search completed")])
def test_message_callback_gets_the_lines_printed_without_it(kind, line, outputlog):
    printed = [without_times(t) for t in logged_solve(kind, "plain").splitlines()]
    if outputlog != "1":
        assert logged_solve(kind, "plain", outputlog) == ""
    out = logged_solve(kind, "callback", outputlog).splitlines()
    assert len(out) == 1 and out[0].startswith("LINES "), out
    lines = json.loads(out[0][len("LINES "):])
    assert [without_times(t) for t, n, k in lines] == printed
    assert all(n == len(t.encode()) and k == 1 for t, n, k in lines)
    assert any(t.startswith(line) for t, n, k in lines), lines


def test_preintsol_can_reject_every_solution(v):
    p, x, y = knapsack_mip(v)
    args = []
    p.addcbpreintsol(lambda q, d, soltype, cutoff: args.append((soltype, cutoff)) or (1, None))
    p.solve()
    assert args and all(isinstance(c, float) for _, c in args)
    assert p.getProbStatusString() in ("mip_no_sol_found", "mip_infeas")


def test_preintsol_with_a_wrong_result_stops(v, capsys):
    p, x, y = knapsack_mip(v)
    p.addcbpreintsol(lambda q, d, soltype, cutoff: (1.5, None))
    p.solve()
    assert "Problem in PreIntSol callback: must return tuple of two elements, both being a number or None." in \
        capsys.readouterr().err


def test_raising_callback_stops_the_solve_and_surfaces(v, capsys):
    p, x, y = knapsack_mip(v)
    later = []

    def boom(q, d):
        raise ValueError("boom")

    p.addcbintsol(boom, priority=5)
    p.addcbintsol(lambda q, d: later.append(1))
    with pytest.raises(ValueError, match="boom"):
        p.solve()
    assert "Problem in callback, stopping optimization" in capsys.readouterr().err
    assert later == []
    # The slot is emptied by the raise: the next solve runs its callbacks again.
    p.removecbintsol(callback=boom)
    p.solve()
    assert later and p.getObjVal() == pytest.approx(20, abs=TOL)


def test_no_python_callback_runs_after_a_raise(v, capsys):
    p = iterating_lp(v)
    calls = []

    def first(q, d):
        calls.append("first")
        raise ValueError("boom")

    p.addcblplog(first, priority=5)
    p.addcblplog(lambda q, d: calls.append("second"), priority=0)
    with pytest.raises(ValueError, match="boom"):
        p.solve()
    assert calls == ["first"]
    assert "Problem in callback, stopping optimization" in capsys.readouterr().err


def test_raise_on_a_library_thread_surfaces_from_solve(v, capsys, monkeypatch):
    import threading
    monkeypatch.setenv("VLTR_LPLOG_THREAD", "1")
    p = iterating_lp(v)
    threads = []

    def boom(q, d):
        threads.append(threading.get_ident())
        raise ValueError("boom")

    p.addcblplog(boom)
    with pytest.raises(ValueError, match="boom"):
        p.solve()
    assert threads and threads[0] != threading.get_ident() and len(threads) == 1
    assert "Problem in callback, stopping optimization" in capsys.readouterr().err
    assert p.getProbStatusString() == "lp_unfinished"


def test_removal_by_callable_and_data(v):
    p, x, y = knapsack_mip(v)
    d1, d2 = object(), object()
    seen = []

    def f(q, d):
        seen.append(d)

    p.addcbintsol(f, data=d1)
    p.addcbintsol(f, data=d2)
    p.removecbintsol(callback=f, data=d1)
    p.solve()
    assert seen and set(map(id, seen)) == {id(d2)}
    p.removecbintsol(callback=f)
    assert messages(lambda: p.removecbintsol(callback=f)) == "Cannot remove callback from an empty set"
    p.removecbintsol()
    p.addcbintsol(f, data=d1)
    assert messages(lambda: p.removecbintsol(callback=f, data=d2)) == "Callback not found"
    p.removecbintsol(data=d1)
    seen.clear()
    p.solve()
    assert seen == []


def test_bad_registrations(v):
    p, x, y = knapsack_mip(v)
    for call in (lambda: p.addcbintsol(callback=5), lambda: p.addcbintsol(), lambda: p.addcblplog(print, priority="x")):
        with pytest.raises(TypeError, match="^Cannot add callback$"):
            call()
    with pytest.raises(TypeError, match="^Cannot remove callback$"):
        p.removecbintsol(callback=5)
    events = ("bariteration", "barlog", "chgbranchobject", "cutlog", "destroymt", "gapnotify", "globallog",
              "infnode", "intsol", "lplog", "message", "mipthread", "newnode", "nodecutoff", "optnode",
              "preintsol", "prenode", "usersolnotify")
    for event in events:
        getattr(p, "addcb" + event)(print)
        getattr(p, "removecb" + event)(print)
        getattr(p, "removecb" + event)()


def test_message_handler(v):
    p = iterating_lp(v)
    p.setControl("outputlog", 1)
    got = []

    def h(*args):
        got.append(args)

    v.addcbmsghandler(h, None, 0)
    try:
        p.solve()
    finally:
        v.removecbmsghandler(h, None)
    assert got and all(len(a) == 6 for a in got)
    obj, data, thread, text, kind, number = got[0]
    assert data is None and isinstance(text, str) and isinstance(kind, int) and isinstance(number, int)
    assert type(obj).__name__ == "vltrobject" and type(thread).__name__ == "generic"
    count = len(got)
    p.solve()
    assert len(got) == count
    assert messages(lambda: v.removecbmsghandler(h, None)) == "Callback not found"
    assert messages(lambda: v.addcbmsghandler(h)) == \
        "Incorrect arguments in addcbmsghandler. Must provide correct list of three arguments"
    assert messages(lambda: v.removecbmsghandler(h)) == \
        "Incorrect arguments in removecbmsghandler. Must provide correct list of two arguments"


def test_message_handler_exception_surfaces_from_the_next_solve(v):
    p = iterating_lp(v)
    p.setControl("outputlog", 1)

    def h(*args):
        raise KeyError("handler")

    v.addcbmsghandler(h, None, 0)
    try:
        with pytest.raises(KeyError):
            p.solve()
    finally:
        v.removecbmsghandler(h, None)


class Data:
    pass


def test_problem_closed_over_by_its_callable_is_collected(v):
    p, x, y = knapsack_mip(v)
    D = Data()
    wr = weakref.ref(D)
    wp = weakref.ref(p) if hasattr(p, "__weakref__") else None
    p.addcbintsol(lambda q, d: p, data=D)
    del p, D
    gc.collect()
    assert wr() is None
    assert wp is None or wp() is None


def test_reset_keeps_registrations_and_copy_copies_them(v):
    p, x, y = knapsack_mip(v)
    seen = []
    p.addcbintsol(lambda q, d: seen.append(d), data="a")
    p.addcbintsol(lambda q, d: seen.append(d), data="b", priority=0)
    p.reset()
    x, y = v.var(vartype=v.integer), v.var(vartype=v.integer)
    p.addVariable(x, y)
    p.addConstraint(6 * x + 4 * y <= 24, x + 2 * y <= 6)
    p.setObjective(5 * x + 4 * y, sense=v.maximize)
    p.solve()
    assert p.getObjVal() == pytest.approx(20, abs=TOL)
    assert seen and seen[:2] == ["a", "b"]
    q = p.copy()
    seen.clear()
    q.solve()
    assert q.getObjVal() == pytest.approx(20, abs=TOL) and seen[:2] == ["a", "b"]
    del p
    gc.collect()
    seen.clear()
    q.solve()
    assert seen[:2] == ["a", "b"]


def test_a_kept_callback_problem_refuses_every_method(v):
    p, x, y = knapsack_mip(v)
    kept = []
    p.addcbintsol(lambda q, d: kept.append(q))
    p.solve()
    q = kept[0]
    text = "This problem is no longer usable: a callback's problem lives only during its callback"
    for name in ("solve", "getSolution", "addVariable", "name", "getVariable", "setControl", "write", "reset",
                 "copy", "addcbintsol", "getAttrib", "controls"):
        assert messages(lambda: getattr(q, name)) == text
    assert p.getObjVal() == pytest.approx(20, abs=TOL)
