"""NumPy's number scalars with modelling objects: the results of NumPy's own
path (its object loop over the Python number the scalar stands for), and
NumPy's own results wherever no modelling object takes part."""
import json
import operator
import textwrap

import numpy as np
import pytest

from conftest import run_fresh

SCALARS = [np.float64(2.5), np.float64(0.0), np.float64(1.0), np.float64(2.0), np.int64(3), np.int64(0),
           np.int64(1), np.float32(0.1), np.intc(-2)]
# Each operator beside the ufunc NumPy's scalar hands the pair to.
ARITHMETIC = [(operator.add, np.add), (operator.sub, np.subtract), (operator.mul, np.multiply),
              (operator.truediv, np.true_divide), (operator.pow, np.power)]
COMPARISONS = [operator.le, operator.ge, operator.eq]

PLAIN_SCALARS = """
    import json, operator
    import numpy as np
    values = [np.float64(2.5), np.int64(3), np.float32(0.5), np.intc(4), 2, 1.5, np.arange(3.0), np.int16(7)]
    ops = [operator.add, operator.sub, operator.mul, operator.truediv, operator.pow, operator.le, operator.ge,
           operator.eq, operator.lt]
    out = []
    for a in values[:4]:
        for b in values:
            for op in ops:
                for l, r in ((a, b), (b, a)):
                    r = op(l, r)
                    out.append([type(r).__name__, str(np.asarray(r).dtype), np.asarray(r).tolist()])
    print(json.dumps(out))
"""


def outcome(call):
    """The type and text of a result, or the type and text of its failure."""
    try:
        result = call()
    except Exception as e:  # noqa: BLE001 - the failure is the outcome
        return ("raises", type(e).__name__, str(e))
    if type(result).__name__ == "constraint":
        return (type(result.body).__name__, str(result.body), result.lb, result.ub)
    return (type(result).__name__, str(result))


@pytest.fixture
def operands(v):
    x, y = v.var(name="x"), v.var(name="y")
    return [x, 3 * x, x * y, x + 2 * y, v.sin(x)]


def test_arithmetic_gives_what_numpy_gives(operands):
    for c in SCALARS:
        for m in operands:
            for op, ufunc in ARITHMETIC:
                # The ufunc goes through NumPy's array machinery and object loop.
                expected = outcome(lambda: ufunc(c, m))
                assert outcome(lambda: op(c, m)) == expected, (c, type(c).__name__, m, op.__name__)


def test_comparisons_give_what_numpy_gives(operands):
    for c in SCALARS:
        for m in operands:
            for op in COMPARISONS:
                # A 0-d array compares through NumPy's operator, as the scalar did.
                expected = outcome(lambda: op(np.array(c), m))
                got = outcome(lambda: op(c, m))
                assert got == expected, (c, type(c).__name__, m, op.__name__)
                assert got[0] != "raises"


def test_results_keep_the_python_number(v):
    x = v.var(name="x")
    # The node holds the number the object loop reads: a float for np.float64
    # and np.float32, an int for np.int64.
    assert str(np.float64(2.0) / x) == "(2.0 / x)" and str(np.int64(2) / x) == "(2 / x)"
    assert str(np.float64(2.0) ** x) == "(2.0 ** x)" and str(np.intc(3) ** x) == "(3 ** x)"
    assert str(np.float32(0.1) / x) == "(%r / x)" % float(np.float32(0.1))
    assert np.float64(0.0) * x == 0.0 and type(np.float64(0.0) * x) is float
    assert np.int64(1) * x is x
    # A scalar on the right takes the modelling object's own rules.
    assert type((x <= np.float64(2)).body).__name__ == "expression"
    assert type((np.float64(2) <= x).body).__name__ == "var"


def test_other_numpy_scalars_keep_numpy_path(v):
    x = v.var(name="x")

    class Scaled(np.float64):
        pass

    for c in (Scaled(2.0), np.int16(2), np.uint8(2), np.bool_(True), np.longdouble(2.0)):
        assert outcome(lambda: c * x) == outcome(lambda: np.multiply(c, x)), type(c).__name__
        assert outcome(lambda: c - x) == outcome(lambda: np.subtract(c, x)), type(c).__name__
    with pytest.raises(TypeError):
        np.float64(2.0) // x
    with pytest.raises(RuntimeError, match="cannot enforce"):
        np.float64(2.0) < x


def test_arrays_of_modelling_objects_are_unchanged(v):
    x, y = v.var(name="x"), v.var(name="y")
    xs = np.array([x, y], dtype=object)
    scaled = np.float64(2.0) * xs
    assert scaled.dtype == object and [str(t) for t in scaled] == ["2*x", "2*y"]
    assert [str(t) for t in np.arange(1.0, 3.0) * x] == ["x", "2*x"]
    total = v.Sum(np.float64(c) * t for c, t in zip([1.5, 2.0], xs))
    assert str(total) == str(1.5 * x + 2.0 * y)
    dot = v.Dot(np.array([[1.0, 2.0]]), xs)
    assert [str(e) for e in dot] == [str(x + 2 * y)]
    rows = np.array([np.float64(1.0), np.float64(3.0)]) <= xs
    assert [(type(c.body).__name__, c.lb) for c in rows] == [("var", 1.0), ("var", 3.0)]


def test_numpy_scalar_operations_are_numpy_own():
    plain = textwrap.dedent(PLAIN_SCALARS)
    without = run_fresh("import warnings; warnings.simplefilter('ignore')\n" + plain)
    with_module = run_fresh("import warnings; warnings.simplefilter('ignore')\nimport veltralib\n" + plain)
    assert json.loads(with_module) == json.loads(without)


def test_teardown_gives_back_numpy_scalar_slots():
    out = run_fresh("""
        import ctypes
        import numpy as np
        import veltralib as v
        x = v.var(name="x")
        before = [str(np.float64(2.0) * x), str(np.int64(3) - x), str((np.float64(2.0) <= x).body)]
        lib = ctypes.PyDLL(v.__file__)
        lib.veltramod_freeModule()
        # NumPy's own path again, with the same results.
        after = [str(np.float64(2.0) * x), str(np.int64(3) - x)]
        print(before[:2] == after, np.float64(2.0) * np.float64(3.0), before[2])
    """)
    assert out.split() == ["True", "6.0", "x"]
