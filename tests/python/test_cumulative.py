"""Sum, Prod and vars: folds over collections and maps of variables."""
import numpy as np
import pytest

from conftest import messages


@pytest.fixture
def xy(v):
    return v.var(name="x"), v.var(name="y")


def test_sum_of_nothing_and_of_numbers_is_an_expression(v):
    for total, text in ((v.Sum(), "0"), (v.Sum(1, 2), "3"), (v.Sum([]), "0"), (v.Sum([None]), "0")):
        assert type(total).__name__ == "expression" and str(total) == text


def test_sum_takes_any_collection(v, xy):
    x, y = xy
    expected = str(x + y)
    for collection in ([x, y, None], (x, y), (t for t in [x, y]), {1: x, 2: y}.values(), {1: x, 2: y},
                       np.array([x, y], dtype=object), iter([x, None, y])):
        assert str(v.Sum(collection)) == expected
    assert str(v.Sum(x, y)) == expected
    assert str(v.Sum({x})) == "x"
    assert str(v.Sum(x)) == "x"
    assert str(v.Sum(v.sin(x))) == "sin (x)"
    assert messages(lambda: v.Sum("ab")) == "Invalid object being copied"
    assert messages(lambda: v.Sum(object())) == "Invalid object in cumulative operator"
    # Several lists are items, not flattened.
    with pytest.raises(RuntimeError):
        v.Sum([x, y], [y, x])


def test_sum_changes_none_of_its_items(v, xy):
    x, y = xy
    e = x + 1
    s = str(e)
    total = v.Sum([v.sin(x), e, y])
    assert str(e) == s
    assert str(total) == "(sin (x) + %s)" % (e + y)
    again = v.Sum([e, y, e])
    assert str(e) == s and str(again) == str(2 * e + y)


def test_sum_of_many_nodes_grows_one_node(v, xy):
    x, _ = xy
    total = v.Sum(v.sin(i * x) for i in range(1, 201))
    assert str(total).count("sin (") == 200
    assert str(total).startswith("(sin (x) + sin (")


def test_products(v, xy):
    x, y = xy
    z = v.var(name="z")
    assert v.Prod() == 0.0
    assert v.Prod(2, 3) == 6.0
    assert str(v.Prod([x, y, 2])) == str(2 * x * y)
    assert str(v.Prod([x, y, z])) == "(z * x*y)"
    assert str(v.Prod(v.sin(x), 2, 3)) == "(sin (x) * 6.0)"


def test_vars_over_index_sets(v):
    vs = v.vars(2, 3)
    assert list(vs) == [(0, 0), (0, 1), (0, 2), (1, 0), (1, 1), (1, 2)]
    assert str(vs[1, 2]) == "x(1,2)"
    named = v.vars(["a", "b"], 2, name="y", lb=-1, ub=4, vartype=1)
    assert [str(t) for t in named.values()] == ["y(a,0)", "y(a,1)", "y(b,0)", "y(b,1)"]
    assert named["a", 1].lb == -1 and named["a", 1].ub == 4
    single = v.vars(["p", "q"])
    assert list(single) == ["p", "q"] and str(single["q"]) == "x(q)"
    assert list(v.vars(np.int64(2))) == [0, 1]
    assert list(v.vars(range(1, 3))) == [1, 2]
    assert str(v.vars()) == "x" and str(v.vars(name="t")) == "t"
    # A long base name is cut at the name buffer, not overrun.
    assert len(str(v.vars(name="a" * 3000))) == 2499


def test_vars_refuses_bad_index_sets(v):
    assert messages(lambda: v.vars(["a", "b", "a"])) == (
        "Duplicate entry in vars: <x(a)>. Check arguments for duplicate entries in one or more of the lists")
    assert messages(lambda: v.vars(0)) == (
        "Invalid index: integer argument to veltra.vars() must be positive (it is equivalent to range(k))")
    assert messages(lambda: v.vars([])) == "Invalid index: empty dimension in creation of variables"
    assert messages(lambda: v.vars(1.5)) == (
        "Invalid index: a call to veltra.vars() must have a tuple of lists or integer numbers as its first argument")
    assert messages(lambda: v.vars([1.5])) == "Element of index tuple in vars() cannot be represented"


def test_a_problem_takes_the_variables_of_a_map(v):
    vs = v.vars(2, 3)
    p = v.problem()
    p.addVariable(vs.values())
    assert p.attributes.cols == 6
