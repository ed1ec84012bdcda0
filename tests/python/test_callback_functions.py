"""Methods for use inside callbacks (cuts, the cut pool, strong branching,
copying registrations), the node events of a branch-and-bound search,
branching objects and the handle types."""
import pytest

from conftest import messages, run_fresh
from test_callbacks import knapsack_mip

TOL = 1e-6
# knapsack_mip: max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, x, y integer: optimum
# (4, 0), 20; its LP optimum is (3, 1.5), 21.


def test_cut_added_in_the_first_optnode_call_changes_the_optimum(v):
    p, x, y = knapsack_mip(v)
    calls = []

    def optnode(q, data):
        if not calls:
            q.addcuts([0], ["L"], [3.0], [0, 1], [x], [1.0])  # x <= 3
        calls.append(data)

    p.addcboptnode(optnode, data="n")
    p.solve()
    assert calls and calls[0] == "n"
    assert p.getProbStatusString() == "mip_optimal"
    assert p.getObjVal() == pytest.approx(19, abs=TOL)
    assert p.getSolution(x) == pytest.approx(3, abs=TOL)


def test_cut_functions_outside_callbacks_raise_the_library_text(v):
    p, x, y = knapsack_mip(v)
    text = messages(lambda: p.addcuts([0], ["L"], [3.0], [0, 1], [x], [1.0]))
    assert "only inside the optnode, prenode and cutlog functions" in text
    assert messages(lambda: p.getcutslack([1])) == "getcutslack must be provided a single cut as the only argument"
    assert messages(lambda: p.getcutslack(5)) == "getcutslack must be provided a single cut as the only argument"
    # Conversions fail before the library: a cut list of other objects, a short list.
    assert "veltra.poolcut" in messages(lambda: p.loadcuts(0, 0, [1]))
    assert "Mismatched lengths" in messages(lambda: p.addcuts([0, 0], ["L"], [3.0], [0, 1], [x], [1.0]))
    assert "setbranchbounds" in messages(lambda: p.setbranchbounds(5))


def test_pool_cuts_are_stored_listed_read_and_loaded(v):
    p, x, y = knapsack_mip(v)
    seen = {}

    def optnode(q, data):
        if seen:
            return
        index = []
        # x <= 2 (type 5) is violated by 1 at the root LP's x = 3; y <= 100 (type 6) is not.
        q.storecuts(0, [5, 6], ["L", "L"], [2.0, 100.0], [0, 1, 2], index, [x, y], [1.0, 1.0])
        seen["stored"] = index
        cuts, viol = [], []
        seen["count"] = q.getcpcutlist(-1, -1, 1e-6, 5, cuts, viol)
        seen["listed"] = (cuts, viol)
        seen["size0"] = q.getcpcutlist(-1, -1, 1e-6, 0, [], [])
        seen["slack"] = q.getcutslack(index[0])
        t, r, s, c, d, h = [], [], [], [], [], []
        q.getcpcuts(index, 10, t, r, s, c, d, h)
        seen["rows"] = (t, r, s, c, d, h)
        q.loadcuts(5, 0, None)
        loaded = []
        q.getcutlist(5, 0, 10, loaded)
        seen["loaded"] = loaded
        cutmap = []
        q.getcutmap(index, cutmap)
        seen["map"] = cutmap

    p.addcboptnode(optnode)
    p.solve()
    stored = seen["stored"]
    assert len(stored) == 2 and all(isinstance(c, v.poolcut) for c in stored)
    assert seen["count"] == 1 and seen["size0"] == 1
    cuts, viol = seen["listed"]
    assert len(cuts) == 1 and isinstance(cuts[0], v.poolcut) and viol == pytest.approx([1.0])
    assert seen["slack"] == pytest.approx(-1.0)
    assert seen["rows"] == ([5, 6], ["L", "L"], [0, 1, 2], [x, y], [1.0, 1.0], [2.0, 100.0])
    assert len(seen["loaded"]) == 1 and seen["map"] == [-1, -1]
    # x <= 2: (2, 2) with 18.
    assert p.getObjVal() == pytest.approx(18, abs=TOL)


def test_strongbranchcb_calls_solvecb_after_each_trial(v):
    p, x, y = knapsack_mip(v)
    result = {}

    def solvecb(q, context, k):
        context.append(k)
        return 0

    def optnode(q, data):
        if result:
            return
        objval, status, trials = [], [], []
        q.strongbranchcb([x, x], ["U", "L"], [2.0, 4.0], 100, objval, status, solvecb, trials)
        result.update(objval=objval, status=status, trials=trials)

    p.addcboptnode(optnode)
    p.solve()
    assert result["trials"] == [0, 1]
    assert result["objval"] == pytest.approx([18.0, 20.0])
    assert result["status"] == [v.lp_optimal, v.lp_optimal]
    assert p.getObjVal() == pytest.approx(20, abs=TOL)


def test_a_raising_solvecb_stops_and_its_exception_surfaces(v, capsys):
    p, x, y = knapsack_mip(v)

    def solvecb(q, context, k):
        raise ValueError("sb")

    objval, status = [], []
    with pytest.raises(ValueError, match="sb"):
        p.strongbranchcb([x, x], ["U", "L"], [2.0, 4.0], 100, objval, status, solvecb, None)
    assert "Problem in solvecb() callback function, stopping optimization" in capsys.readouterr().err


def test_gapnotify_without_a_tuple_interrupts_the_search(v, capfd):
    p, x, y = knapsack_mip(v)
    p.addcbgapnotify(lambda q, d: None)
    p.solve()
    err = capfd.readouterr().err
    assert "Problem in GapNotify callback: must return tuple of four elements, each being a number or None." in err
    assert p.getProbStatusString() != "mip_optimal"


def test_gapnotify_targets_are_taken(v):
    p, x, y = knapsack_mip(v)
    seen = []
    p.addcbgapnotify(lambda q, d: seen.append(1) or (None, None, None, None))
    p.solve()
    assert seen
    assert p.getProbStatusString() == "mip_optimal"


def test_preintsol_rejecting_every_solution_leaves_none(v):
    p, x, y = knapsack_mip(v)
    p.addcbpreintsol(lambda q, d, soltype, cutoff: (1, None))
    p.solve()
    assert p.getProbStatusString() in ("mip_no_sol_found", "mip_infeas")


def test_node_events_fire_during_the_search(v):
    p, x, y = knapsack_mip(v)
    events = {"prenode": 0, "newnode": [], "cutlog": 0}

    def prenode(q, d):
        events["prenode"] += 1

    def cutlog(q, d):
        events["cutlog"] += 1

    p.addcbprenode(prenode)
    p.addcbcutlog(cutlog)
    p.addcbnewnode(lambda q, d, parent, node, branch: events["newnode"].append((parent, node, branch)))
    p.solve()
    assert events["prenode"] >= 1 and events["cutlog"] >= 1
    assert all(isinstance(n, int) for e in events["newnode"] for n in e)
    assert p.getObjVal() == pytest.approx(20, abs=TOL)


def test_prenode_declaring_the_root_infeasible_leaves_no_solution(v):
    p, x, y = knapsack_mip(v)
    infnodes = []
    p.addcbprenode(lambda q, d: 1)
    p.addcbinfnode(lambda q, d: infnodes.append(1))
    p.solve()
    assert infnodes
    assert p.getProbStatusString() in ("mip_no_sol_found", "mip_infeas")


def test_copycallbacks_registers_every_entry_in_order(v):
    p, x, y = knapsack_mip(v)
    seen = []
    p.addcbintsol(lambda q, d: seen.append(d), data=1)
    p.addcbintsol(lambda q, d: seen.append(d), data=2)
    q, _, _ = knapsack_mip(v)
    q.copycallbacks(p)
    q.solve()
    assert seen and seen[:2] == [1, 2]
    text = "copycallbacks() must be called with the source problem as argument"
    assert messages(lambda: p.copycallbacks(None)) == text
    assert messages(lambda: p.copycallbacks()) == text


def test_setcb_of_the_nonlinear_part_needs_it(v):
    p, x, y = knapsack_mip(v)
    with pytest.raises(TypeError, match="Cannot add callback"):
        p.setcbslpstart(callback=5)
    # With the library's nonlinear part the registration is taken.
    p.setcbslpstart(lambda q, d: 0)
    p.solve()
    # A library without it (the hook VLTR_SLP_ABSENT=1) refuses the
    # registration, leaves no entry, and MIPs still solve.
    out = run_fresh("""
        import veltralib as v
        p = v.problem()
        x, y = v.var(vartype=v.integer), v.var(vartype=v.integer)
        p.addVariable(x, y)
        p.addConstraint(6 * x + 4 * y <= 24, x + 2 * y <= 6)
        p.setObjective(5 * x + 4 * y, sense=v.maximize)
        try:
            p.setcbslpstart(lambda q, d: 0)
        except RuntimeError as e:
            print(e)
        q = v.problem()
        q.copycallbacks(p)
        p.solve()
        print(p.getObjVal())
    """, {"VLTR_SLP_ABSENT": "1"})
    assert out.splitlines() == ["Callbacks of the nonlinear part need the nonlinear part of the optimizer library", "20.0"]


def test_interrupt_inside_a_callback_stops_the_search(v):
    p, x, y = knapsack_mip(v)
    p.addcboptnode(lambda q, d: q.interrupt(v.stop_user))
    p.solve()
    assert p.getProbStatusString() != "mip_optimal"


def branch_bound(v, p, constraint):
    b = v.branchobj(p, [[constraint]])
    t, c, val = [], [], []
    assert b.getbounds(0, 5, t, c, val) == len(t)
    return list(zip(t, c, val))


def test_branch_objects_from_constraints(v):
    p, x, y = knapsack_mip(v)
    b = v.branchobj(p, [[x <= 0], [x >= 1]])
    assert b.getbranches() == 2
    t, c, val = [], [], []
    assert b.getbounds(1, 5, t, c, val) == 1
    assert (t, c, val) == (["L"], [x], [1.0])
    assert b.getbounds(0, 5, t, c, val) == 1 and (t, c, val) == (["U"], [x], [0.0])
    cases = [
        (2 * x <= 3, [("U", x, 1.5)]),
        (-2 * x <= 3, [("L", x, -1.5)]),
        (v.constraint(body=x + 1, ub=3), [("U", x, 2.0)]),
        (v.constraint(body=2 * x - 1, lb=1, ub=5), [("L", x, 1.0), ("U", x, 3.0)]),
    ]
    for constraint, bounds in cases:
        assert branch_bound(v, p, constraint) == bounds
    # A constraint on one variable with both bounds infinite adds no bound.
    b = v.branchobj(p, [[v.constraint(body=x, lb=-1e21, ub=1e21)]])
    assert b.getbounds(0, 5, [], [], []) is None


def test_branch_objects_rows(v):
    p, x, y = knapsack_mip(v)
    b = v.branchobj(p, [[x + y <= 4], [v.constraint(body=x + y, lb=1, ub=4)]])
    rows = ([], [], [], [], [])
    assert b.getrows(0, 5, 5, *rows) is None
    assert rows == (["L"], [4.0], [0], [x, y], [1.0, 1.0])
    rows = ([], [], [], [], [])
    b.getrows(1, 5, 5, *rows)
    assert rows[0] == ["G", "L"] and rows[1] == [1.0, 4.0] and rows[2] == [0, 2]
    assert b.validate() == 1
    b.addbounds(0, ["U"], [y], [3.0])
    b.addbranches(1)
    assert b.getbranches() == 3
    assert isinstance(b.getid(), int)
    b.setpriority(5)
    b.setpreferredbranch(1)
    code, text = b.getlasterror()
    assert code == 0 and text == ""


def test_branch_object_refusals(v):
    p, x, y = knapsack_mip(v)
    creation = ("Incorrect creation of branching object: must provide a problem and, optionally, a list of branches "
                "and a True/False flag. The flag must be True if the list of branches is provided")
    assert messages(lambda: v.branchobj(5)) == creation
    assert messages(lambda: v.branchobj(p, [[x <= 1]], isoriginal=False)) == \
        "Cannot define the branches of a branching object if the isoriginal flag is false"
    assert messages(lambda: v.branchobj(p, [[v.constraint(body=x + y, lb=-1e21, ub=1e21)]])) == \
        "Branch cannot have a free row"
    assert messages(lambda: v.branchobj(p, [[x * y <= 1]])) == \
        "Branch 0 contains a quadratic or nonlinear constraint, invalid"
    assert messages(lambda: v.branchobj(p, [[x <= 1], 5])) == \
        "Branch 1 is invalid: element of branch not of the valid type (constraint)"
    assert messages(lambda: v.branchobj(p, 5)).startswith("The branches parameter must be a list or a tuple")
    z = v.var()
    assert messages(lambda: v.branchobj(p, [[z <= 1]])) == \
        "Variable in branching object has not been added to problem yet"
    b = v.branchobj(p, [[x <= 0], [x >= 1]])
    assert "branch 7 does not exist" in messages(lambda: b.addbounds(7, ["U"], [x], [1.0]))
    code, text = b.getlasterror()
    assert code != 0 and "branch 7" in text
    # store outside a chgbranchobject callback: the problem's text; the object keeps its handle.
    assert "only inside a chgbranchobject function" in messages(lambda: b.store())
    assert b.getbranches() == 2
    # An object without branches from a plain-integer problem view.
    b = v.branchobj(p, isoriginal=False)
    b.addbranches(2)
    b.addbounds(0, ["U"], [0], [0.0])
    t, c, val = [], [], []
    assert b.getbounds(0, 1, t, c, val) == 1 and c == [0]


def test_handle_types(v):
    cut = v.poolcut()
    assert isinstance(cut, v.poolcut)
    p, x, y = knapsack_mip(v)
    with pytest.raises(RuntimeError):
        p.getcutslack(cut)


def test_chgbranchobject_gets_the_librarys_object_and_may_replace_it(v, capfd):
    # Kept: the optimum 20; replaced at the first branching by x <= 1 | x >= 100: 13.
    for replace, objective in ((False, 20), (True, 13)):
        p, x, y = knapsack_mip(v)
        seen = []

        def chg(q, data, b):
            if seen:
                return b
            t, c, val = [], [], []
            seen.append((b.getbranches(), b.getbounds(0, 2, t, c, val), t, c))
            if replace:
                return v.branchobj(q, [[x <= 1], [x >= 100]])
            return b

        p.addcbchgbranchobject(chg)
        p.solve()
        assert seen and seen[0][0] == 2 and seen[0][1] == 1 and seen[0][2] == ["U"]
        assert p.getObjVal() == pytest.approx(objective, abs=TOL), replace


def test_chgbranchobject_store_inside_and_a_wrong_result(v, capfd):
    p, x, y = knapsack_mip(v)
    kept = []

    def chg(q, data, b):
        if not kept:
            mine = v.branchobj(q, [[x <= 1], [x >= 100]])
            assert mine.store() == 0
            # A stored object has no handle any more.
            assert mine.getbranches() == 0 and mine.getid() is None
            assert "no library object" in messages(lambda: mine.validate())
            kept.append(mine)
        return b

    p.addcbchgbranchobject(chg)
    p.solve()
    assert p.getObjVal() == pytest.approx(13, abs=TOL)
    p, x, y = knapsack_mip(v)
    p.addcbchgbranchobject(lambda q, d, b: None)
    p.solve()
    assert "returned object from chgbranchobject() should be a branching object" in capfd.readouterr().err
    assert p.getProbStatusString() != "mip_optimal"


def test_cut_lists_of_any_length(v):
    p, x, y = knapsack_mip(v)
    seen = {}

    def optnode(q, data):
        if seen:
            return
        q.addcuts([], [], [], [], [], [])  # nothing
        index = ["old"] * 5
        q.storecuts(1, [0, 0, 0], ["L", "G", "E"], [10.0, 0.0, 1.0], [0, 1, 2, 4], index, [x, y, x, y],
                    [1.0, 1.0, 1.0, 1.0])
        seen["index"] = index
        seen["again"] = []
        # The same rows again: the pool gives the stored cuts back.
        q.storecuts(1, [0, 0, 0], ["L", "G", "E"], [10.0, 0.0, 1.0], [0, 1, 2, 4], seen["again"], [x, y, x, y],
                    [1.0, 1.0, 1.0, 1.0])
        q.delcpcuts(0, -1, None)
        seen["left"] = q.getcpcutlist(0, -1, -1.0, 10, None, None)

    p.addcboptnode(optnode)
    p.solve()
    index = seen["index"]
    assert len(index) == 3 and all(isinstance(c, v.poolcut) for c in index)
    assert len(seen["again"]) == 3 and seen["left"] == 0
    assert p.getObjVal() == pytest.approx(20, abs=TOL)


def test_a_branch_object_in_a_cycle_with_its_problem_is_collected(v):
    import gc
    import weakref

    class Holder:
        pass

    p, x, y = knapsack_mip(v)
    holder = Holder()
    holder.b = v.branchobj(p, [[x <= 0], [x >= 1]])
    p.addcbintsol(lambda q, d: holder, data=holder)
    wr = weakref.ref(holder)
    del p, holder
    gc.collect()
    assert wr() is None
