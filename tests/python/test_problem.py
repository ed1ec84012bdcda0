"""veltra.problem: life, name, the object getters, the walker, controls and
attributes of a problem, and copy."""
import pytest

from conftest import messages, run_fresh


@pytest.fixture
def three(v):
    p = v.problem()
    xs = [v.var(name="v%d" % i) for i in range(3)]
    p.addVariable(xs)
    return p, xs


def test_names(v):
    p = v.problem()
    assert p.name() == "noname" and str(p) == "noname"
    q = v.problem(name="P")
    assert q.name() == "P" and str(q) == q.name()


def test_second_init_is_refused_and_keeps_the_problem(v):
    p = v.problem(name="first")
    x = v.var()
    p.addVariable(x)
    assert messages(lambda: p.__init__()) == "The problem is already initialized"
    assert p.name() == "first" and p.getVariable() == [x]


def test_getters(v, three):
    p, xs = three
    assert v.problem().getVariable() == []
    assert p.getVariable(1) is xs[1]
    got = p.getVariable([2, 0])
    assert got[0] is xs[2] and got[1] is xs[0]
    assert p.getVariable(first=0, last=1) == [xs[0], xs[1]]
    assert p.getVariable(first=2, last=2)[0] is xs[2]
    # A dict contributes its values, a set and an iterator their items.
    assert p.getVariable({"a": 1})[0] is xs[1]
    assert p.getVariable(iter([0]))[0] is xs[0]
    assert p.getVariable({2})[0] is xs[2]
    assert p.getVariable({"k": 0}.values())[0] is xs[0]
    cases = [
        (dict(first=1), "Parameters 'first' and 'last' must be both nonnegative when specified"),
        (dict(index=0, first=1), "Parameters 'first' and 'last' cannot be specified if 'index' is also specified"),
        (dict(index=[0, "x"]), "Error in index list(s): must contain only integers"),
        (dict(index=[7]), "Item not found in list"),
        (dict(first=0, last=3), "Parameters 'first' and 'last' are out of range"),
        (dict(first=2, last=1), "Parameter 'first' must be less than, or equal to, 'last'"),
    ]
    for kwargs, text in cases:
        assert messages(lambda: p.getVariable(**kwargs)) == text, kwargs
    with pytest.raises(IndexError):
        p.getVariable(5)
    assert p.getConstraint() == [] and p.getSOS() == []


def test_walker_depth(v):
    p = v.problem()
    ok, deep = v.var(), v.var()
    nested = ok
    for _ in range(31):
        nested = [nested]
    p.addVariable(nested)
    nested = deep
    for _ in range(32):
        nested = [nested]
    assert messages(lambda: p.addVariable(nested)) == "Maximum recursion (inclusion) level reached"
    assert p.getVariable() == [ok]
    assert p.getIndex(ok) == 0


def test_controls_and_attributes(v):
    older = v.problem()
    v.controls.lpiterlimit = 77
    try:
        p = v.problem()
    finally:
        v.setdefaults()
    assert p.getControl("lpiterlimit") == 77 and older.getControl("lpiterlimit") != 77
    assert p.controls.lpiterlimit == 77
    p.controls.lpiterlimit = 5
    assert p.getControl("lpiterlimit") == 5
    p.setControl({"lpiterlimit": 6, "miprelgap": 1})
    assert p.getControl("lpiterlimit") == 6 and p.getControl("miprelgap") == 1.0
    assert messages(lambda: p.setControl("lpiterlimit", 2.5)) == "Cannot set non-integer value to an integer control"
    assert messages(lambda: p.getControl("LPITERLIMIT")) == "Could not retrieve value of control"

    def set_attribute():
        p.attributes.originalcols = 1
    assert messages(set_attribute) == "A problem's attribute cannot be set"
    p.addVariable(v.var(), v.var())
    assert type(p.attributes.originalcols) is int and p.attributes.originalcols == 2
    assert p.getAttrib("originalcols") == 2
    everything = p.getAttrib()
    assert everything["originalcols"] == 2 and everything["originalrows"] == 0
    assert isinstance(p.getControl(), dict)


def test_copy(v, three):
    p, xs = three
    p.addConstraint(xs[0] + xs[1] <= 1)
    q = p.copy()
    for x in xs:
        assert q.getIndex(x) == p.getIndex(x)
    assert q.getVariable() == p.getVariable()
    q.addConstraint(xs[2] >= 1)
    assert p.getAttrib("originalrows") == 1 and q.getAttrib("originalrows") == 2
    assert len(p.getConstraint()) == 1 and len(q.getConstraint()) == 2
    p.setControl("lpiterlimit", 9)
    assert p.copy().getControl("lpiterlimit") == 9


def test_dealloc_finishes_when_the_library_cannot_start():
    out = run_fresh("""
        import os, sys
        import veltralib as v
        reports = []
        sys.unraisablehook = lambda u: reports.append(str(u.exc_value))
        p = v.problem()
        x = v.var()
        p.addVariable(x)
        before = sys.getrefcount(x)
        v.free()
        os.environ["VLTR_REFUSE_START"] = "vltr"
        del p
        print(len(reports) == 1, "refuses to start" in reports[0], sys.getrefcount(x) == before - 1)
    """)
    assert out.split() == ["True", "True", "True"]


def test_dealloc_restarts_and_stops_a_stopped_library():
    out = run_fresh("""
        import veltralib as v
        p = v.problem()
        v.free()
        del p
        q = v.problem()
        print(q.name())
    """)
    assert out.strip() == "noname"
