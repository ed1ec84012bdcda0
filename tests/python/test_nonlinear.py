"""Nonlinear nodes: their arithmetic, in-place operations and text, and the
module's mathematical functions."""
import math

import numpy as np
import pytest

from conftest import messages


@pytest.fixture
def xyzw(v):
    return v.var(name="x"), v.var(name="y"), v.var(name="z"), v.var(name="w")


def test_text_of_nodes(v, xyzw):
    x, y, z, w = xyzw
    assert str(v.sin(x)) == "sin (x)"
    assert str(v.sin(x) + y) == "(sin (x) + y)"
    assert str(v.max(x, 1)) == "max (x, 1)"
    assert str(-v.sin(x)) == "- (sin (x))"
    assert repr(v.sin(x)) == "sin (x)"
    assert str(v.max()) == "max ()"
    assert str(v.user(len, x, 2)) == "user (user, x, 2)"
    assert str(2 ** v.sin(x)) == "(2 ** sin (x))"
    assert str(v.sin(x) - 3) == "(sin (x) - 3)"


def test_deep_trees_print_to_a_depth_limit(v, xyzw):
    x = xyzw[0]
    node = x
    for _ in range(70):
        node = v.sin(node)
    text = str(node)
    assert "[MAX RECURS LEV]" in text
    # Levels 64 down to 0 are printed, the rest is cut.
    assert text.count("sin (") == 65 and "x" not in text
    shallow = x
    for _ in range(60):
        shallow = v.sin(shallow)
    assert "[MAX RECURS LEV]" not in str(shallow)


def test_shortcuts_of_the_number_protocol(v, xyzw):
    x = xyzw[0]
    n = v.sin(x)
    assert 0 * n == 0.0 and n * 0 == 0.0
    assert (1 * n) is n and (n * 1) is n
    assert str(-1 * n) == "- (sin (x))"
    assert n ** 0 == 1.0 and (n ** 1) is n
    assert 0 ** n == 0.0 and 1 ** n == 1.0
    assert 0 / n == 0.0 and (n / 1) is n
    assert (n - 0) is n and str(0 - n) == "- (sin (x))"
    assert messages(lambda: n / 0) == "Division by zero"
    for exponent in (np.array([1, 2]),):
        assert messages(lambda: n ** exponent) == "Cannot obtain a power with a vector as an exponent"

        def ipow():
            m = v.sin(x)
            m **= exponent
        assert messages(ipow) == "Cannot obtain a power with a vector as an exponent"


def test_sums_keep_one_linear_item_last(v, xyzw):
    x, y, z, w = xyzw
    total = (v.sin(x) + y) + (v.cos(z) + w)
    assert str(total) == "(sin (x) + cos (z) + %s)" % (y + w)
    assert str(total) == "(sin (x) + cos (z) +   y + w)"
    s = v.sin(x)
    s -= v.cos(z) + w
    assert str(s) == "(sin (x) + - (cos (z)) + %s)" % (-1 * w)
    grown = v.sin(x) + 1
    grown += y
    grown += v.cos(z)
    assert str(grown) == "(sin (x) + cos (z) + %s)" % (y + 1)


def test_in_place_products_merge_their_numbers(v, xyzw):
    x = xyzw[0]
    n = 2 * v.sin(x)
    n *= 3
    assert str(n) == "(sin (x) * 6.0)"
    n *= 1 / 6.0
    assert str(n) == "(sin (x))"
    m = 2 * v.sin(x)
    m *= v.cos(x)
    assert str(m) == "(sin (x) * cos (x) * 2)"
    assert (2 * v.sin(x)).__imul__(0) == 0.0


def test_in_place_operations_leave_the_users_objects_alone(v, xyzw):
    x, y, z, w = xyzw
    e = x + 1
    s = str(e)
    n = v.sin(x) + e
    n += y
    assert str(e) == s
    assert str(n) == "(sin (x) + %s)" % (e + y)
    d = x * y * z
    t = str(d)
    q = 1 / d
    q /= w
    assert str(d) == t
    assert str(q) == "(1 / (z * w * x*y))"
    p = v.sin(x) ** d
    p **= 2
    assert str(d) == t and str(p) == "(sin (x) ** (z * 2 * x*y))"
    # A node that only the changed node holds grows in place.
    r = v.sin(x) / v.cos(x)
    r /= y
    r /= z
    assert str(r) == "(sin (x) / (cos (x) * z * y))"


def test_node_constructed_by_its_type_takes_no_part(v, xyzw):
    x = xyzw[0]
    kind = type(v.sin(x))
    bare = kind()
    for operation in (lambda: str(bare), lambda: bare + x, lambda: x * bare, lambda: v.sin(x) + bare):
        with pytest.raises(RuntimeError):
            operation()


def test_functions_of_numbers(v):
    assert v.sin(0) == 0.0 and type(v.sin(0)) is float
    assert abs(v.log10(100.0) - 2) < 1e-12
    assert v.sign(float("nan")) == 0.0 and v.sign(-3) == -1.0 and v.sign(0) == 0.0 and v.sign(2.5) == 1.0
    table = [(v.cos, math.cos), (v.tan, math.tan), (v.asin, math.asin), (v.acos, math.acos), (v.atan, math.atan),
             (v.exp, math.exp), (v.log, math.log), (v.sqrt, math.sqrt), (v.erf, math.erf), (v.erfc, math.erfc),
             (v.abs, abs)]
    for ours, reference in table:
        assert abs(ours(0.5) - reference(0.5)) < 1e-15
    assert v.abs(np.int64(-4)) == 4.0
    assert math.isnan(v.log(-1.0))


def test_functions_of_modelling_objects_and_bad_arguments(v, xyzw):
    x, y = xyzw[:2]
    names = ["sin", "cos", "tan", "asin", "acos", "atan", "exp", "log", "log10", "abs", "sqrt", "sign", "erf", "erfc"]
    for name in names:
        assert str(getattr(v, name)(x)) == "%s (x)" % name
        assert messages(lambda: getattr(v, name)([x])) == (
            "Could not create a unary nonlinear expression: the argument must be a single expression")
        assert messages(lambda: getattr(v, name)("x")) == "Invalid object in unary operation"
    assert str(v.sin(x + y)) == "sin (%s)" % (x + y)
    assert str(v.min(x, v.sin(y), 3)) == "min (x, sin (y), 3)"
    assert messages(lambda: v.max(x, [y])) == "Invalid object in n-ary operation"
    assert messages(lambda: v.max(x, np.array([1.0]))) == "Invalid object in n-ary operation"
    assert str(v.user(x, y)) == "user (x, y)"


def test_functions_of_arrays_are_elementwise_copies(v, xyzw):
    x, y = xyzw[:2]
    values = np.array([0.0, 1.0])
    result = v.sin(values)
    assert result.dtype == np.float64 and list(result) == [0.0, math.sin(1.0)]
    assert list(values) == [0.0, 1.0]
    objects = np.array([x, y])
    nodes = v.sin(objects)
    assert nodes.dtype == object and [str(n) for n in nodes] == ["sin (x)", "sin (y)"]
    assert objects[0] is x and objects[1] is y
    grid = v.exp(np.zeros((2, 3)))
    assert grid.shape == (2, 3) and (grid == 1.0).all()
    with pytest.raises(RuntimeError):
        v.sin(np.array([x, "a"], dtype=object))


def test_nodes_meet_every_modelling_type(v, xyzw):
    x, y, z = xyzw[:3]
    n = v.sin(x)
    assert str(y + n) == "(sin (x) + y)"
    assert str(y - n) == "(y - sin (x))"
    assert str(2 * y + n) == "(sin (x) + %s)" % (2 * y)
    assert str((x * y) + n) == "(sin (x) + x*y)"
    assert str((x + 1) + n) == "(sin (x) + %s)" % (x + 1)
    assert str(n * (x + 1)) == "(sin (x) * %s)" % (x + 1)
    assert str(abs(n)) == "abs (sin (x))"
    assert str(n / y) == "(sin (x) / y)"
    assert str(n - y) == "(sin (x) - y)"
    assert str(3 - n) == "(3 - sin (x))"
    c = n <= 2
    assert type(c) is v.constraint


def test_constraints_over_nodes_take_their_numbers_as_bounds(v, xyzw):
    x, y = xyzw[:2]
    s = v.sin(x) + 3
    c = s <= 0
    assert (str(c.body), c.lb, c.ub) == ("(sin (x))", -1e20, -3.0)
    assert str(s) == "(sin (x) + 3)"
    cases = [(lambda: 2 - v.sin(x) <= 0, "sin (x)", 2.0, 1e20), (lambda: 2 - v.sin(x) >= 0, "sin (x)", -1e20, 2.0),
             (lambda: 2 - v.sin(x) == 0, "sin (x)", 2.0, 2.0), (lambda: v.sin(x) <= 5, "sin (x)", -1e20, 5.0),
             (lambda: x <= v.sin(y), "(x - sin (y))", -1e20, 0.0)]
    for make, body, lb, ub in cases:
        c = make()
        assert (str(c.body), c.lb, c.ub) == (body, lb, ub)
    with pytest.raises(RuntimeError, match="cannot enforce"):
        v.sin(x) < 1


def test_copies_keep_their_text_when_the_originals_change_in_place(v, xyzw):
    # Copies share what cannot change behind their back; every case changes
    # an original in place afterwards and the copy must not see it.
    x, y, z, w = xyzw

    def product_in_a_sum():
        s = 2 * v.sin(x)
        t = s + v.cos(y)
        text = str(t)
        s *= 3
        return t, text

    def sum_inside_a_product():
        u = v.sin(x) + y
        p = 2 * u
        t = p + v.cos(z)
        text = str(t)
        u += v.exp(w)
        return t, text

    def constraint_of_a_held_sum():
        lhs = v.Sum([v.sin(x), v.cos(y)])
        c = lhs <= 1
        text = str(c.body)
        lhs += v.exp(z)
        return c.body, text

    def constraint_over_a_held_product():
        p = 2 * v.sin(x)
        c = v.sin(y) + p <= 1
        text = str(c.body)
        p *= 5
        return c.body, text

    def sum_of_held_items():
        a = 2 * v.sin(x)
        b = v.Sum([a, v.cos(x)])
        text = str(b)
        a *= 3
        return b, text

    def quotient_in_a_copy():
        d = v.sin(x) / (v.cos(y) * 2)
        t = d + v.exp(z)
        text = str(t)
        d /= v.sin(w)
        return t, text

    for case in (product_in_a_sum, sum_inside_a_product, constraint_of_a_held_sum, constraint_over_a_held_product,
                 sum_of_held_items, quotient_in_a_copy):
        result, text = case()
        assert "sin" in text and str(result) == text, case.__name__
