"""A number times a one-argument function (2*sin(x)) is kept as one node and
becomes the general product over [sin(x), 2] when its arguments are read or
changed.  Both forms must print, convert, copy and change alike: every case
compares a compact node with a general one of the same product (made by an
in-place product, which goes through the general form)."""
import gc

import pytest

probe = pytest.importorskip("veltra_conv_probe")

FUNCTIONS = ["sin", "cos", "exp", "log", "sqrt", "abs", "erf", "atan"]


def compact(v, name, operand, a):
    return a * getattr(v, name)(operand)


def general(v, name, operand, a):
    node = getattr(v, name)(operand) * (2.0 * a)
    node *= 0.5  # an in-place product expands the node into its list
    return node


def converted(p, body):
    counts, constant, lin, quad, nl = probe.convert(p, body)
    return counts, constant, lin, quad, [(c[0], c[1], list(c[2])) for c in nl]


@pytest.mark.parametrize("name", FUNCTIONS)
@pytest.mark.parametrize("a", [2.0, -3.5, 0.25])
def test_both_forms_print_and_convert_alike(conv, name, a):
    v, p, (x, y, z, w) = conv
    c, g = compact(v, name, x, a), general(v, name, x, a)
    assert type(c) is type(g)
    assert str(c) == str(g) == "(%s (x) * %r)" % (name, a)
    assert repr(c) == repr(g)
    bodies = [
        lambda n: n,                                  # a coefficient of its own: the number to the factor
        lambda n: v.exp(n),                           # inside a function: the product's own tokens
        lambda n: v.Sum([n, v.cos(y), 3 * z]) - 1,    # one of the coefficients of a sum
        lambda n: n / y,                              # inside a binary operator
        lambda n: v.max(n, w, 2),                     # inside an n-ary function
    ]
    for make in bodies:
        assert str(make(c)) == str(make(g))
        assert converted(p, make(c)) == converted(p, make(g))


def test_an_integer_factor_keeps_its_text_and_other_unary_operands(conv):
    v, p, (x, y, z, w) = conv
    assert str(3 * v.sin(x)) == "(sin (x) * 3)"
    assert str(v.sin(x) * 3) == "(sin (x) * 3)"
    assert str(2 * -v.sin(x)) == "(- (sin (x)) * 2)"
    assert str(2 * v.sin(x + 2 * y)) == "(sin (%s) * 2)" % (x + 2 * y)
    # Numbers 0, 1 and -1 keep their shortcuts.
    s = v.sin(x)
    assert 0 * s == 0.0 and (1 * s) is s and str(-1 * s) == "- (sin (x))"
    # Products of other nodes are general ones.
    assert str(2 * (v.sin(x) + y)) == "((sin (x) + y) * 2)"
    assert str(2 * v.max(x, y)) == "(max (x, y) * 2)"
    nested = 2 * (3 * v.sin(x))
    assert str(nested) == "((sin (x) * 3) * 2)"
    assert converted(p, v.exp(nested)) == converted(p, v.exp(general(v, "sin", x, 3) * 2))


def test_deep_chains_print_alike_to_the_depth_limit(conv):
    v, p, (x, y, z, w) = conv
    c = g = x
    for _ in range(40):
        c = 2.0 * v.sin(c)
        g = general(v, "sin", g, 2.0)
    text = str(c)
    assert "[MAX RECURS LEV]" in text and text == str(g)
    short_c, short_g = 2.0 * v.cos(2.0 * v.sin(y)), general(v, "cos", general(v, "sin", y, 2.0), 2.0)
    assert str(short_c) == str(short_g) == "(cos ((sin (y) * 2.0)) * 2.0)"


def test_copies_and_in_place_changes(conv):
    v, p, (x, y, z, w) = conv
    # A copy scaled by a number (the probe's general copy takes 2.0).
    n = 3 * v.sin(x)
    doubled = probe.general("copy", n)
    assert str(doubled) == str(probe.general("copy", general(v, "sin", x, 3))) == "(sin (x) * 6.0)"
    assert str(n) == "(sin (x) * 3)"
    # In-place steps on a compact node change it like the general one.
    steps = [
        lambda m: m.__imul__(3),
        lambda m: m.__imul__(v.cos(y)),
        lambda m: m.__imul__(2 * v.cos(y)),
        lambda m: m.__itruediv__(4),
        lambda m: m.__iadd__(y),
        lambda m: m.__isub__(2 * v.exp(z)),
        lambda m: m.__ipow__(3),
        lambda m: m.__imul__(0.5),
    ]
    for step in steps:
        c, g = 2.0 * v.sin(x), general(v, "sin", x, 2.0)
        rc, rg = step(c), step(g)
        assert str(rc) == str(rg), str(rg)
        assert converted(p, rc) == converted(p, rg)
    # A held node changed in place: sums and constraints built from it
    # before keep their text, a function over it shares it and shows the change.
    seen = []
    for make in (compact, general):
        held = make(v, "sin", x, 2.0)
        built = [held + v.cos(y), v.Sum([held, v.exp(z)]), (v.sin(y) + held <= 1).body, v.exp(held)]
        texts = [str(b) for b in built]
        held *= 5
        assert str(held) == "(sin (x) * 10.0)"
        assert [str(b) for b in built[:3]] == texts[:3]
        assert str(built[3]) == "exp ((sin (x) * 10.0))"
        seen.append(texts)
    assert seen[0] == seen[1]
    # A compact product inside a quotient takes the divisor into its list.
    q = v.sin(y) / (2 * v.sin(x))
    q /= z
    assert str(q) == "(sin (y) / (sin (x) * z * 2))"


def test_compact_nodes_follow_the_collectors_rules(v):
    x = v.var(name="x")
    n = 2 * v.sin(x)
    assert not gc.is_tracked(n)
    f = lambda a: (a, 1.0)  # noqa: E731
    assert gc.is_tracked(2 * v.sin(v.user(f, x)))
    # Expanding an untracked node keeps it and its new list out of the collector.
    n *= 3
    assert not gc.is_tracked(n)
    m = 2 * v.cos(x)
    x.name = [m]  # x -> list -> m -> x: the nodes go back and the cycle is collected
    assert gc.is_tracked(m)
    del x, m, n
    assert gc.collect() >= 1


def test_rows_of_both_forms_write_the_same_model(v, tmp_path):
    texts = []
    for make in (compact, general):
        p = v.problem()
        xs = [v.var(name="x%d" % i, lb=0, ub=3) for i in range(4)]
        p.addVariable(xs)
        rows = [v.Sum(make(v, name, xs[i], a) for i, (name, a) in enumerate(terms)) + xs[k] <= 5
                for k, terms in enumerate([[("sin", 2.0), ("cos", 3.0)], [("exp", 0.5), ("log", 1.5), ("sqrt", -2.0)]])]
        for k, row in enumerate(rows):
            row.name = "row%d" % k
        p.addConstraint(rows)
        p.setObjective(make(v, "sin", xs[0], 2.0) + xs[1], sense=v.minimize)
        path = str(tmp_path / ("%s.lp" % make.__name__))
        p.write(path, "l")
        texts.append(open(path).read())
        p.solve()
        texts.append(round(p.getObjVal(), 6))
    assert texts[0] == texts[2] and texts[1] == texts[3]
    assert "COEF" in texts[0]
