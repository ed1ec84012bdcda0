"""Comparisons of NumPy arrays of modelling objects build constraints; other
comparisons stay NumPy's own."""
import operator
import json
import textwrap

import numpy as np

from conftest import run_fresh

PLAIN_COMPARISONS = """
    import json
    import numpy as np
    results = [np.arange(3) <= 1, np.arange(3, dtype=np.uint64) <= np.int64(1),
               np.array(['2020-01-01'], 'M8[D]') <= np.array(['2020-01-01T01'], 'M8[h]'),
               np.arange(3) >= 1, np.arange(3.0) == 1.0,
               np.array(['2020-01-01'], 'M8[D]') == np.array(['2020-01-01T00'], 'M8[h]')]
    print(json.dumps([[str(r.dtype), r.tolist()] for r in results]))
"""

# Object arrays that hold no modelling object, in several layouts, against
# scalars, lists and arrays; results as NumPy gives them.
PLAIN_OBJECT_COMPARISONS = """
    import json, operator
    import numpy as np
    o = np.array([1, 2, 3], dtype=object)
    m = np.array([[1.5, "a"], [None, 4]], dtype=object)
    operands = [(o, 2), (o, [1, 5, 3]), (o, (3, 2, 1)), (o[::-1], np.arange(3)), (o[::2], 3.0),
                (np.array(["a", "b"]), "a"), (m, "a"), (m.T, m), (np.array([], dtype=object), 1),
                (o.reshape(3, 1), o)]
    out = []
    for a, b in operands:
        for op in (operator.le, operator.ge, operator.eq):
            for l, r in ((a, b), (b, a)):
                try:
                    r = op(l, r)
                    out.append([type(r).__name__, str(np.asarray(r).dtype), np.asarray(r).tolist()])
                except TypeError as e:
                    out.append(["TypeError", str(e)])
    out += [int((o >= 2).sum()), o[o <= 2].tolist(), np.isin(o, [2]).tolist(), 2 in o,
            np.unique(np.array([3, 1, 3], dtype=object)).tolist()]
    print(json.dumps(out))
"""


def test_arrays_of_variables_compare_into_constraints(v):
    x, y = v.var(name="x"), v.var(name="y")
    a = np.array([x, y], dtype=object)
    for result, lb, ub in ((a <= 5, -1e20, 5.0), (a >= 5, 5.0, 1e20), (a == 5, 5.0, 5.0)):
        assert result.dtype == object and result.shape == (2,)
        assert all(type(c) is v.constraint for c in result)
        assert [(c.lb, c.ub) for c in result] == [(lb, ub), (lb, ub)]
    both = a <= np.array([1.0, 2.0])
    assert [c.ub for c in both] == [1.0, 2.0]
    nodes = v.sin(a) <= 1
    assert all(type(c) is v.constraint for c in nodes)


def test_arrays_of_numbers_compare_into_numpy_booleans(v):
    result = np.array([1.0, 2.0], dtype=object) <= 1.5
    assert [type(t) for t in result] == [np.bool_, np.bool_]
    assert result.tolist() == [True, False]
    assert (np.array([1.0, 3.0], dtype=object) >= 2).tolist() == [False, True]


def test_object_arrays_without_modelling_objects_compare_as_numpy(v):
    o = np.array([1, 2, 3], dtype=object)
    assert (o >= 2).dtype == bool and (o >= 2).sum() == 2
    assert o[o <= 2].tolist() == [1, 2]
    assert np.isin(o, [2]).tolist() == [False, True, False]
    # A view leaving out the array's only variable holds none.
    with_var = np.array([1, 2, 3, v.var()], dtype=object)
    assert (with_var[::2] <= 2).dtype == bool and (with_var[::2] <= 2).tolist() == [True, False]
    assert (with_var[:3] == [1, 5, 3]).tolist() == [True, False, True]


def test_object_comparisons_are_those_of_numpy():
    plain = textwrap.dedent(PLAIN_OBJECT_COMPARISONS)
    without = run_fresh(plain)
    with_module = run_fresh("import veltralib\n" + plain)
    assert json.loads(with_module) == json.loads(without)


def pair_outcome(result):
    """A constraint by its body's text and bounds; anything else by itself
    and its type."""
    if type(result).__name__ == "constraint":
        return ("constraint", str(result.body), result.lb, result.ub)
    return (type(result).__name__, result)


def one_element(operand, element):
    """The operand cut down to one element, of its own kind: a scalar stays
    itself, so that Python hands the comparison to the same side."""
    if isinstance(operand, np.ndarray):
        return np.array([element], dtype=object)
    return [element] if isinstance(operand, list) else operand


def test_every_pair_compares_as_alone_wherever_the_variable_is(v):
    x, y = v.var(name="x"), v.var(name="y")
    cases = [(np.array([5, x], dtype=object), 3), (np.array([x, 5], dtype=object), 3),
             (np.array([1.0, 2.0, x], dtype=object), np.array([1.0, 1.0, 4.0])),
             (np.array([[1, 2], [3, 4]], dtype=object), np.array([3, x], dtype=object)),
             (np.array([np.float64(1.0), x], dtype=object), np.float64(2.0)),
             (np.array([x, y, 2.0], dtype=object)[::-1], 1),
             (np.array([1, 2, 3], dtype=object), [1, x, 3])]
    for a, b in cases:
        for op in (operator.le, operator.ge, operator.eq):
            for left, right in ((a, b), (b, a)):
                result = op(left, right)
                assert isinstance(result, np.ndarray) and result.dtype == object
                lefts, rights = np.broadcast_arrays(np.array(left, dtype=object), np.array(right, dtype=object))
                expected = []
                for l, r in zip(lefts.ravel(), rights.ravel()):
                    if type(l).__name__ == "var" or type(r).__name__ == "var":
                        # The constraint the pair alone builds.
                        alone = op(one_element(left, l), one_element(right, r))
                        expected.append(pair_outcome(alone[0]))
                    else:
                        expected.append(pair_outcome(op(l, r)))
                assert [pair_outcome(t) for t in result.ravel()] == expected, (a, b, op.__name__)
    # A constant pair gives what 5 <= 3 gives.
    assert (np.array([5, x], dtype=object) <= 3)[0] is False
    assert type((np.array([np.float64(5.0), x], dtype=object) <= 3)[0]) is np.bool_


def test_vector_constraint_with_a_zero_first_row(v):
    xs = np.array([v.var(name="x0"), v.var(name="x1")], dtype=object)
    b = np.array([3.0, 4.0])
    a = np.array([[0.0, 0.0], [1.0, 2.0]])
    rows = v.Dot(a, xs) <= b
    swapped = v.Dot(a[::-1], xs) <= b[::-1]
    assert rows[0] is True and swapped[1] is True
    assert pair_outcome(rows[1]) == pair_outcome(swapped[0]) == ("constraint", str(xs[0] + 2 * xs[1]), -1e20, 4.0)
    # Rows without a variable against bounds they break: False, as 0 <= -1.
    assert (v.Dot(a, xs) >= np.array([1.0, 0.0]))[0] is False


def test_plain_comparisons_are_those_of_numpy():
    plain = textwrap.dedent(PLAIN_COMPARISONS)
    without = run_fresh(plain)
    with_module = run_fresh("import veltralib\n" + plain)
    assert json.loads(with_module) == json.loads(without)


def test_teardown_restores_numpy_comparisons():
    out = run_fresh("""
        import ctypes, warnings
        import numpy as np
        import veltralib as v
        warnings.simplefilter("ignore")
        a = np.array([v.var(), v.var()], dtype=object)
        def compared():
            # NumPy's own loop asks each constraint for a truth value, which
            # a constraint refuses.
            try:
                return str((a <= 5).dtype)
            except TypeError as e:
                return "TypeError" if "truth value of a constraint" in str(e) else str(e)
        print(compared())
        lib = ctypes.PyDLL(v.__file__)
        lib.veltramod_freeModule()
        print(compared(), (np.arange(3) <= 1).tolist())
        lib.veltramod_freeModule()
        print(compared())
    """)
    assert out.split("\n")[:3] == ["object", "TypeError [True, True, False]", "TypeError"]
