"""Arithmetic of variables, linear and quadratic terms and expressions."""
import numpy as np
import pytest

from conftest import run_fresh


def test_fresh_interpreter_names_and_serials():
    out = run_fresh("""
        import veltralib as v
        x = v.var(); y = v.var()
        print(str(x), hash(x), str(y), hash(y))
        try:
            v.var(name=5)
        except RuntimeError as e:
            print(e)
        print(str(v.var()))
        print(str(y * x), str(x * x), str(x ** 2), str(2 * (x * y)))
    """)
    assert out.splitlines() == [
        "C1 1 C2 2",
        "Invalid variable name (must be a string)",
        "C4",
        "C1*C2 C1**2 C1**2 2*C1*C2",
    ]


def test_var_attributes(v):
    x = v.var()
    assert (x.lb, x.ub, x.threshold, x.vartype) == (0.0, 1e20, 0.0, 0)
    b = v.var(vartype=v.binary, lb=-5, ub=7)
    assert (b.lb, b.ub) == (0.0, 1.0)
    assert v.var(vartype=v.binary, lb=0.5).lb == 0.5
    named = v.var("x", -1, 2, 3, v.integer)
    assert (str(named), repr(named), named.lb, named.ub, named.threshold, named.vartype) == ("x", "x", -1, 2, 3, 2)
    assert v.var(name=b"raw").name == b"raw"


def test_var_keywords_of_every_value_kind(v):
    import numpy as np

    # Plain ints and floats, and the values only the general parser reads,
    # give the same variable; bad values fail with the parser's errors.
    for lb, ub, threshold, vartype in ((-1, 2.5, 0.5, 2), (np.float64(-1), np.int64(2), 0.5, np.int64(2)), (-1.0, 2.5, 1, 2)):
        x = v.var(lb=lb, ub=ub, threshold=threshold, vartype=vartype, name="k")
        assert (x.lb, x.ub, x.threshold, x.vartype, x.name) == (float(lb), float(ub), float(threshold), int(vartype), "k")
    cases = [
        (dict(lb="a"), TypeError, "must be real number, not str"),
        (dict(foo=1), TypeError, "'foo' is an invalid keyword argument"),
        (dict(vartype=1.5), TypeError, "cannot be interpreted as an integer"),
        (dict(vartype=2 ** 40), OverflowError, "signed integer is greater than maximum"),
        (dict(lb=10 ** 400), OverflowError, "int too large to convert to float"),
        (dict(name=5), RuntimeError, "Invalid variable name \\(must be a string\\)"),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error, match=message):
            v.var(**kwargs)


def test_second_init_and_name_guards(v):
    x = v.var()
    key = {x: 1}
    with pytest.raises(RuntimeError, match="initialized twice"):
        x.__init__(name="other")
    assert key[x] == 1 and str(x) != "other"
    with pytest.raises(TypeError):
        del x.name
    x.name = 17
    assert str(x) == "17"
    assert "17" in str(x + v.var())
    for obj in (v.constraint(body=x, lb=0), v.sos([x], [1.0])):
        with pytest.raises(RuntimeError, match="initialized twice"):
            obj.__init__(body=x, lb=1) if isinstance(obj, v.constraint) else obj.__init__([x], [1.0])


def test_identities_and_zero_results(v):
    x, y = v.var(), v.var()
    assert x + 0 is x and x - 0 is x and 1 * x is x and x * 1 is x
    zero = x - x
    assert type(zero) is float and zero == 0.0
    assert (3 * x - 3 * x) == 0.0 and x * 0 == 0.0 and 0 * x == 0.0
    assert x / x == 1.0 and type(x / x) is float
    assert str(x * y - x * y) == "0*C%d*C%d" % (hash(x), hash(y))
    assert str((x * y) * 0) == "0*C%d*C%d" % (hash(x), hash(y))
    assert str(2 * x + x) == "3*" + str(x)
    assert str(x + x) == "2*" + str(x)
    assert str(-x) == "-1*" + str(x)
    t = 2 * x
    assert t + 0 is not t and str(t + 0) == str(t)
    assert str(0 + t) == str(t)
    assert str(1 * t) == str(t) and 1 * t is not t


def test_division_rules(v):
    x, y, z = v.var(), v.var(), v.var()
    assert (2 * x) / (4 * x) == 0.5
    assert str((3 * x * y) / x) == "3*" + str(y)
    assert str((x * y) / (2 * x)) == "0.5*" + str(y)
    assert (2 * x * y) / (x * y) == 2.0
    assert str(x / 2) == "0.5*" + str(x) and x / 1 is x
    cases = [
        (lambda: x / 0, "Division of variable by zero"),
        (lambda: (x * y) / 0, "Division by zero of a bilinear term"),
        (lambda: (x * y) / (0 * x + (x - x)), "Division by zero of a bilinear term"),
        (lambda: (2 * x) / 0, "Division by zero"),
        (lambda: (x + y) / 0, "Division by zero"),
        (lambda: x / (x * y - x * y), "Division by zero of a variable"),
        (lambda: (2 * x) / (x * y - x * y), "Division by zero of a linear term"),
    ]
    for operation, message in cases:
        with pytest.raises(RuntimeError, match=message):
            operation()
    s = x
    with pytest.raises(RuntimeError, match="^Division by zero$"):
        s /= 0
    assert s is x


def test_powers(v):
    x, y = v.var(), v.var()
    assert str(x ** 2) == str(x) + "**2" and x ** 1 is x and x ** 0 == 1.0
    assert str((2 * x) ** 2) == "4*" + str(x) + "**2"
    assert str((x * y) ** 1) == str(x * y)
    e = x + 1
    assert e ** 0 == 1.0 and str(e ** 1) == str(e) and e ** 1 is not e
    assert str(e ** 2) == "1 +2 %s + %s**2" % (x, x)


def test_expression_text(v):
    x, y = v.var(), v.var()
    assert str(3 + 2 * x - y) == "3 +2 %s - %s" % (x, y)
    assert str(x + y) == "  %s + %s" % (x, y)
    assert str((x + y) * (x - y)) == "  %s**2 - %s**2" % (x, y)
    assert str((x + 1) * (x + 2)) == "2 +3 %s + %s**2" % (x, x)
    assert str(x + y - x - y) == "0"


def test_inplace_sums(v):
    x, y = v.var(), v.var()
    e = x + y
    f = e
    e += x
    assert f is e and str(f) == " 2 %s + %s" % (x, y)
    e -= e
    assert f is e and str(e) == "0"
    s = x
    s += y
    assert type(x) is v.var and s is not x
    g = x + y
    g -= x
    assert str(g) == "  %s" % y
    g -= y
    assert str(g) == "0"
    h = 2 * x + 3
    before = h
    h *= 2
    assert h is before and str(h) == "6 +4 %s" % x
    h *= 0
    assert h == 0.0 and type(h) is float and str(before) == "6 +4 %s" % x
    k = x + 4
    k /= 2
    assert str(k) == "2 +0.5 %s" % x
    with pytest.raises(RuntimeError, match="Division by zero"):
        k /= 0


def test_products_of_expressions(v):
    x, y, z = v.var(), v.var(), v.var()
    e = (2 * x + 3) * (4 * y)
    assert str(e) == " 12 %s +8 %s*%s" % (y, x, y)
    assert str((x + 1) * 2) == "2 +2 %s" % x
    assert str((x + y) * 0) == "0"
    scaled = (x * y + x) * ((z + 3) - z)
    assert str(scaled) == " 3 %s +3 %s*%s" % (x, x, y)


def test_results_beyond_degree_two_are_nodes(v):
    x, y, z = v.var(name="x"), v.var(name="y"), v.var(name="z")
    cases = [(lambda: x ** 3, "(x ** 3)"), (lambda: 2 ** x, "(2 ** x)"), (lambda: x / y, "(x / y)"),
             (lambda: abs(x), "abs (x)"), (lambda: (x * y) * x, "(x * x*y)"), (lambda: 1 / x, "(1 / x)"),
             # Neither factor is a node: the right one comes first.
             (lambda: (x * y + x) * (y + 1), "(%s * %s)" % (y + 1, x * y + x)),
             (lambda: (x * y) / (x * z), "(y / z)"), (lambda: x / (2 * x * y), "(0.5 / y)")]
    for operation, text in cases:
        node = operation()
        assert type(node).__name__ == "nonlinear"
        assert str(node) == text
    assert 1 ** (x * y) == 1.0
    assert (2 * x * y) / (x * y) == 2.0


def test_invalid_operands(v):
    x = v.var()
    for other in (np.int16(1), "a", [1], None, np.uint8(2), np.bool_(True)):
        with pytest.raises(RuntimeError, match="Invalid object in operation"):
            x + other
    assert str(x + True) == "1 + %s" % x
    assert str(x + np.intc(2)) == "2 + %s" % x and str(x + np.float32(0.5)) == "0.5 + %s" % x
    with pytest.raises(TypeError):
        x // 2
    with pytest.raises(TypeError):
        hash(2 * x)


def test_ndarray_operands(v):
    x = v.var()
    result = x + np.array([1.0, 2.0])
    assert isinstance(result, np.ndarray) and result.dtype == object and result.shape == (2,)
    assert all(type(item).__name__ == "expression" for item in result)
    assert [str(item) for item in result] == ["1 + %s" % x, "2 + %s" % x]
    scaled = x * np.array([2.0, 3.0])
    assert [str(item) for item in scaled] == ["2*%s" % x, "3*%s" % x]
    with pytest.raises(RuntimeError, match="Cannot obtain a power with a vector as an exponent"):
        x ** np.array([2.0])


def test_failed_operation_changes_no_operand(v):
    x, y = v.var(), v.var()
    e = x + 2 * y
    text = str(e)
    with pytest.raises(RuntimeError):
        e += "bad"
    with pytest.raises(RuntimeError):
        e /= 0
    # A product of degree three is a node; the expression stays as it was.
    product = e
    product *= x * y
    assert type(product).__name__ == "nonlinear"
    assert str(e) == text


def test_objects_made_by_new_alone_take_no_part(v):
    x = v.var()
    bare = v.var.__new__(v.var)
    term_type = type(2 * x)
    for operand in (bare, term_type.__new__(term_type), type(x * x).__new__(type(x * x))):
        with pytest.raises(RuntimeError, match="^Invalid object in operation$"):
            x + operand
        with pytest.raises(RuntimeError, match="^Invalid object in operation$"):
            operand * 2
    bare.__init__(name="late")
    assert str(bare + 0) == "late"


def _reference_text(entries):
    """The text of a constant-free expression from an ordered {name: coef}."""
    out = ""
    for name, c in entries.items():
        if c == 1:
            out += (" + " if out else "  ") + name
        elif c == -1:
            out += " - " + name
        else:
            out += ("%s%+g %s" if out else "%s%g %s") % (" ", c, name)
    return out or "0"


@pytest.mark.parametrize("nvars,steps", [(6, 400), (300, 6000)])
def test_linear_parts_follow_dict_order_through_cancellations(v, nvars, steps):
    # Short parts are scanned, long ones indexed; either way an entry whose
    # coefficient cancels goes, and a variable entered again comes last.
    import random
    rng = random.Random(nvars)
    xs = [v.var(name="x%d" % i) for i in range(nvars)]
    e = xs[0] - xs[0]
    model = {}
    for _ in range(steps):
        j = rng.randrange(nvars)
        c = rng.choice([-2, -1, 1, 2])
        e += c * xs[j]
        model["x%d" % j] = model.get("x%d" % j, 0) + c
        if model["x%d" % j] == 0:
            del model["x%d" % j]
    assert str(e) == _reference_text(model)
    assert str(e * 3) == _reference_text({k: 3 * c for k, c in model.items()})
    copy = e + 0
    copy -= e
    assert str(copy) == "0" and str(e) == _reference_text(model)
    # The objective min e over [0, 1] boxes picks every negative coefficient.
    p = v.problem()
    for x in xs:
        x.ub = 1
    p.addVariable(xs)
    p.setObjective(e)
    p.solve()
    assert p.getObjVal() == pytest.approx(sum(c for c in model.values() if c < 0), abs=1e-9)
    solution = p.getSolution()
    for i, x in enumerate(xs):
        c = model.get("x%d" % i, 0)
        if c != 0:
            assert solution[i] == pytest.approx(1.0 if c < 0 else 0.0, abs=1e-9)
