"""Nonlinear nodes and the cyclic garbage collector: nodes that cannot lie on
a reference cycle leave the collector's lists, and every change that may
open a cycle below them (an in-place operation storing a user function, a
variable name that is a container) puts them back, so that cycles through
user functions are still collected and nothing leaks."""
import gc
import sys
import weakref

import pytest


class Witness:
    """An object that a weak reference can follow into a cycle."""


class SubVar:
    pass


@pytest.fixture
def xy(v):
    return v.var(name="x"), v.var(name="y")


def test_nodes_over_cycle_free_arguments_leave_the_collector(v, xy):
    x, y = xy
    f = lambda a: (a, 1.0)  # noqa: E731
    named = v.var(name="n")
    named.name = ["a list"]
    cases = [
        ("sin(x)", lambda: v.sin(x), False),
        ("2*sin(x)", lambda: 2 * v.sin(x), False),
        ("Sum of products", lambda: v.Sum([2 * v.sin(x), 3 * v.cos(y)]), False),
        ("sin(x) + y", lambda: v.sin(x) + y, False),
        ("sin(3*x)", lambda: v.sin(3 * x), False),
        ("sin(x*y)", lambda: v.sin(x * y), False),
        ("max(x, y, 2)", lambda: v.max(x, y, 2), False),
        ("sin(x) / cos(y)", lambda: v.sin(x) / v.cos(y), False),
        ("sin(x + y): an expression changes in place", lambda: v.sin(x + y), True),
        ("user(f, x)", lambda: v.user(f, x), True),
        ("exp(user(f, x))", lambda: v.exp(v.user(f, x)), True),
        ("sin(x) + user(f, x)", lambda: v.sin(x) + v.user(f, x), True),
        ("a variable named by a container", lambda: v.sin(named), True),
    ]
    for text, build, tracked in cases:
        assert gc.is_tracked(build()) == tracked, text


def test_a_variable_subclass_keeps_nodes_tracked(v):
    class MyVar(v.var):
        pass

    z = MyVar(name="z")
    z.extra = None
    assert gc.is_tracked(v.sin(z))


def _closure_cycle(v, x, change):
    """A node held by the closure of a user function; change(f, held) must
    bring the function below the held node.  Returns a weak reference to the
    function after every strong name is gone."""
    cell = []
    f = lambda a: ((a - 1.0) ** 2 if cell else 0.0, 0.0)  # noqa: E731
    held = change(f, cell)
    cell.append(held)
    return weakref.ref(f)


def test_cycles_through_user_functions_are_collected(v, xy):
    x, y = xy

    def in_place_sum(f, cell):
        s = v.sin(x) + x
        t = v.cos(s)  # an untracked node above s
        assert not gc.is_tracked(s) and not gc.is_tracked(t)
        s += v.user(f, x)
        assert gc.is_tracked(t)
        return t

    def in_place_product(f, cell):
        p = 2 * v.sin(x)
        e = v.exp(p)
        p *= v.user(f, x)
        return e

    def in_place_product_of_products(f, cell):
        p = 2 * v.sin(x)
        e = v.exp(p)
        p *= v.user(f, x) * v.cos(y)
        return e

    def in_place_division(f, cell):
        d = v.sin(x) / v.cos(y)
        e = v.exp(d)
        d /= v.user(f, x)
        return e

    def in_place_division_into_a_product(f, cell):
        d = v.sin(x) / (v.cos(y) * v.sin(y))
        e = v.exp(d)
        d /= v.user(f, x)
        return e

    def in_place_power(f, cell):
        q = v.sin(x) ** v.cos(y)
        e = v.exp(q)
        q **= v.user(f, x)
        return e

    def summed(f, cell):
        return v.Sum([2 * v.sin(x), v.user(f, x), 3 * v.cos(y)])

    def summed_generator(f, cell):
        return v.Sum(k * v.sin(x) for k in range(1, 4)) + v.user(f, y)

    def constraint_body(f, cell):
        return v.Sum(v.sin(x) for _ in range(3)) + v.user(f, x) <= 3

    for change in (in_place_sum, in_place_product, in_place_product_of_products, in_place_division,
                   in_place_division_into_a_product, in_place_power, summed, summed_generator, constraint_body):
        ref = _closure_cycle(v, x, change)
        gc.collect()
        assert ref() is None, change.__name__


def test_a_container_as_variable_name_puts_nodes_back(v):
    z = v.var(name="z")
    s = v.sin(z)
    above = v.Sum([2 * s, v.cos(z)])
    assert not gc.is_tracked(s) and not gc.is_tracked(above)
    witness = Witness()
    members = [witness]
    z.name = members
    assert gc.is_tracked(s) and gc.is_tracked(above)
    members.append(above)  # z -> members -> above -> s -> z
    ref = weakref.ref(witness)
    del z, s, above, witness, members
    gc.collect()
    assert ref() is None


def test_untracked_nodes_leak_nothing(v, xy):
    x, y = xy
    before = sys.getrefcount(x), sys.getrefcount(y)
    rows = [v.Sum(k * v.sin(x) for k in range(1, 6)) + v.cos(y) <= 1 for _ in range(2000)]
    products = [2 * v.exp(x) for _ in range(2000)]
    for p in products:
        p *= v.sin(y)
    assert sys.getrefcount(x) > before[0] + 1000
    del rows, products, p
    assert (sys.getrefcount(x), sys.getrefcount(y)) == before
    # Untracked nodes released in any order leave the bookkeeping sound.
    kept = [v.sin(x) for _ in range(100)]
    del kept[::3]
    kept.append(v.exp(v.user(lambda a: (a, 1.0), x)))
    x.name = [None]  # every untracked node goes back to the collector
    assert all(gc.is_tracked(n) for n in kept)
    del kept
    gc.collect()
    assert sys.getrefcount(x) == before[0]
