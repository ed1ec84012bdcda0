"""Constraints from comparisons and from the constructor; special ordered sets."""
import numpy as np
import pytest

from conftest import run_fresh


def test_fresh_interpreter_constraint_names():
    out = run_fresh("""
        import veltralib as v
        x = v.var(); y = v.var()
        c = (x + 2*y <= 4)
        print(str(c), c.lb, c.ub, str(c.body))
        print((4 >= x + 2*y).ub, str(v.constraint(body=x, lb=0)))
        print(str(c.copy()))
        s = v.sos([x, y], [1, 2])
        print(str(s), str(s.copy()))
    """)
    assert out.splitlines() == ["R1 -1e+20 4.0   C1 +2 C2", "4.0 R3", "R4_copy_R1", "sos1 sos2_copy_sos1"]


def test_comparisons(v):
    x, y = v.var(), v.var()
    c = x >= 3
    assert c.lb == 3 and c.ub == 1e20 and str(c.body) == "  %s" % x
    eq = x == y
    assert eq.lb == eq.ub == 0 and str(eq.body) == "  %s - %s" % (x, y)
    q = x * y <= 0
    assert type(q.body).__name__ == "quadterm" and str(q.body) == "%s*%s" % (x, y) and q.ub == 0
    same = x <= x
    assert same.body == 0.0 and type(same.body) is float and same.ub == 0
    both = v.constraint(body=x, lb=1)
    assert both.ub == 1e20
    for compare in (lambda: x < 3, lambda: x > 3, lambda: x != 3):
        with pytest.raises(RuntimeError, match=r"Invalid constraint: cannot enforce f\(x\) != 0, f\(x\) > 0, or f\(x\) < 0"):
            compare()
    with pytest.raises(RuntimeError, match="Invalid object in operation"):
        x == None  # noqa: E711


def test_constructor(v):
    x = v.var()
    assert v.constraint(body=x, sense=v.leq, rhs=5).ub == 5
    geq = v.constraint(body=x, sense=v.geq, rhs=5)
    assert geq.lb == 5 and geq.ub == 1e20
    eq = v.constraint(body=x, sense=v.eq, rhs=5)
    assert eq.lb == eq.ub == 5
    ranged = v.constraint(body=x, sense=v.range, lb=1, ub=3)
    assert (ranged.lb, ranged.ub) == (1, 3)
    copied = v.constraint(x <= 5, name="limit")
    assert copied.ub == 5 and str(copied.body) == "  %s" % x and str(copied) == "limit"
    cases = [
        (dict(body=x), "Arguments required for veltra.constraint(): constraint OR {body, lb and/or ub} OR {body,sense,rhs}."),
        (dict(body=x, rhs=5, ub=6), "Cannot create constraint by specifying both rhs AND either or both of lb/ub."),
        (dict(body="x", lb=0), "Invalid expression passed as body of constraint"),
        (dict(body=np.array([]), lb=0), "Invalid expression passed as body of constraint"),
        (dict(constraint=5), "Attempt to generate an empty constraint failed. Consider using "
                             "veltra.constraint(body=..., sense=..., rhs=...) instead."),
    ]
    for kwargs, message in cases:
        with pytest.raises(RuntimeError) as info:
            v.constraint(**kwargs)
        assert str(info.value) == message


def test_ndarray_body_takes_first_element(v):
    x, y = v.var(), v.var()
    arr = np.array([x, y], dtype=object)
    assert v.constraint(body=arr, ub=1).body is x
    matrix = np.array([[2.0, 3.0], [4.0, 5.0]])
    assert v.constraint(body=matrix[:, 1], ub=1).body == 3.0


def test_constraint_attributes(v):
    x = v.var()
    c = x <= 4
    c.name = 42
    assert str(c) == "42"
    with pytest.raises(TypeError):
        del c.body
    with pytest.raises(TypeError):
        del c.name
    c.lb = -2
    assert c.copy().lb == -2


def test_copy_of_body(v):
    x, y = v.var(), v.var()
    c = x + y <= 4
    d = c.copy()
    assert d.body is not c.body and str(d.body) == str(c.body)
    assert (x <= 1).copy().body is not None


def test_sos(v):
    x, y = v.var(), v.var()
    s = v.sos(indices=[x, y], weights=[1, 2], type=2, name="set")
    assert str(s) == "set"
    t = s.copy()
    assert str(t).endswith("_copy_set")
    cases = [
        (dict(indices=[x, y], weights=[1, 2], type=3), "SOS type must be 1 or 2"),
        (dict(indices=(x, y), weights=(1, 2)), "SOS weights must be passed as a list"),
        (dict(indices=(x, y), weights=[1, 2]), "SOS indices must be passed as a list"),
    ]
    for kwargs, message in cases:
        with pytest.raises(RuntimeError) as info:
            v.sos(**kwargs)
        assert str(info.value) == message
    assert str(v.sos([x], [1], 2.0).copy()).startswith("sos")
    for bad_type in ("1", None, 0):
        with pytest.raises(RuntimeError, match="^SOS type must be 1 or 2$"):
            v.sos([x], [1], bad_type)
    with pytest.raises(TypeError):
        v.sos(indices=[x])


def test_cycles_through_names_bodies_and_lists_are_collected(v):
    import gc
    x = v.var()
    members = [x]
    s = v.sos(members, [1.0])
    c = x + 1 <= 2
    members.append(s)
    c.name = c
    x.name = x
    # Whatever holds an object that may lead back is tracked, and so is
    # everything built on it afterwards.
    for obj in (x, s, c, 2 * x, x * x, x + 1, x + 1 <= 2, -x):
        assert gc.is_tracked(obj)
    before = len(gc.get_objects())
    del s, c, x, members
    gc.collect()
    assert len(gc.get_objects()) < before


def test_plain_modelling_objects_stay_out_of_the_collector(v):
    import gc
    x, y = v.var(), v.var(name="y")
    body = 2 * x + y
    plain = [x, y, 2 * x, -x, x * y, body, body <= 3, (body <= 3).body,
             v.constraint(body=x + y, lb=1), v.Sum([x, 2 * y, 3])]
    for obj in plain:
        assert not gc.is_tracked(obj), obj
    # A quadratic part is kept in dicts of variables: tracked.
    for obj in (x * y + x, body * body, (x * y + x <= 1)):
        assert gc.is_tracked(obj)
    # A name or body that may lead back makes the holder tracked.
    named = v.constraint(body=x + y, lb=1, name=["row"])
    assert gc.is_tracked(named)
    c = x + y <= 2
    c.body = [c]
    assert gc.is_tracked(c)


def test_cycles_through_subclass_attributes_and_late_names_are_collected(v):
    import gc
    import weakref

    class Marker:
        pass

    class Tagged(v.var):
        pass

    t = Tagged(name="t")
    t.rows = [t + 1 <= 2, 3 * t, t * t]
    assert all(gc.is_tracked(obj) for obj in (t, t + 1, 3 * t, t + 1 <= 2))
    wt = weakref.ref(t)
    x = v.var()
    marker = Marker()
    x.name = [x, marker]
    c = x + 1 <= 2
    c.name = [c, Marker()]
    wm, wc = weakref.ref(marker), weakref.ref(c.name[1])
    del t, x, marker, c
    gc.collect()
    assert wt() is None and wm() is None and wc() is None
