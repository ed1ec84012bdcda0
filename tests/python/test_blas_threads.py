"""Importing the module starts no BLAS workers: a fresh interpreter that
imports it and solves a small problem holds only the threads it had, with
NumPy imported after the module or before it, and its C environment shows
no BLAS thread count the user did not set.  The LP's optimum is 2.8 (the
two rows' tight point x = 1.6, y = 1.2)."""
import pytest

from conftest import run_fresh

SCRIPT = """
    import ctypes, os
    def threads():
        return len(os.listdir("/proc/self/task"))
    getenv = ctypes.CDLL(None).getenv
    getenv.restype = ctypes.c_char_p
    {numpy_first}
    before = threads()
    import veltralib as v
    p = v.problem()
    x, y = v.var(), v.var()
    p.addVariable(x, y)
    p.addConstraint(x + 2 * y <= 4, 3 * x + y <= 6)
    p.setObjective(x + y, sense=v.maximize)
    p.solve()
    import numpy
    print(before, threads(), round(p.getObjVal(), 6), getenv(b"OPENBLAS_NUM_THREADS"))
"""
NO_USER_COUNT = {"OPENBLAS_NUM_THREADS": None, "GOTO_NUM_THREADS": None, "OMP_NUM_THREADS": None}


@pytest.mark.parametrize("numpy_first", ["", "import numpy"])
def test_import_and_solve_add_no_threads(numpy_first):
    before, after, objective, count = run_fresh(SCRIPT.format(numpy_first=numpy_first), NO_USER_COUNT).split()
    assert after == before
    assert float(objective) == pytest.approx(2.8, abs=1e-6)
    assert count == "None"


def test_module_alone_runs_on_the_main_thread():
    before, after, _, _ = run_fresh(SCRIPT.format(numpy_first=""), NO_USER_COUNT).split()
    assert (before, after) == ("1", "1")


def test_a_count_the_user_gave_stands():
    _, after, _, count = run_fresh(SCRIPT.format(numpy_first=""), dict(NO_USER_COUNT, OPENBLAS_NUM_THREADS="2")).split()
    assert (after, count) == ("2", "b'2'")
