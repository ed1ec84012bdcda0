"""Comparisons of NumPy arrays of modelling objects build constraints; other
comparisons stay NumPy's own."""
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
    # The first pair decides: a number first means NumPy's comparison.
    assert (np.array([1.0, 3.0], dtype=object) >= 2).tolist() == [False, True]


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
