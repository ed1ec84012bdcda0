"""The library-function interface of veltralib on one sparse LP: loadproblem
from column-wise Python lists against PuLP building the same model,
lpoptimize against Clp called directly on the model's MPS file, and
getlpsol(x=[]) of every column (best of three).

    loadproblem_bench.py --clp PATH/clp_mps_solve [--n 100000] [--terms 5]

The model is lp_build.py's (n variables in [0, 10], n rows of `terms`
entries, minimize -c'x); its column-wise lists are made before the clock
starts, as PuLP's row data are.
"""
import argparse
import os
import sys
import tempfile
import time

from lp_build import clp_solve, model_data, pulp_model


def column_lists(n, rows):
    columns = [[] for _ in range(n)]
    for i, (entries, _) in enumerate(rows):
        for a, j in entries:
            columns[j].append((i, float(a)))
    mstart, mrwind, dmatval = [0], [], []
    for col in columns:
        for i, a in col:
            mrwind.append(i)
            dmatval.append(a)
        mstart.append(len(mrwind))
    return mstart, mrwind, dmatval


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=100000)
    parser.add_argument("--terms", type=int, default=5)
    parser.add_argument("--clp", default=None)
    args = parser.parse_args()
    n = args.n
    rows, costs = model_data(n, args.terms)
    mstart, mrwind, dmatval = column_lists(n, rows)
    qrtypes, rhs = ['L'] * n, [r for _, r in rows]
    lower, upper = [0.0] * n, [10.0] * n

    import veltralib as v
    p = v.problem()
    p.setControl("outputlog", 0)
    start = time.perf_counter()
    p.loadproblem("bench", qrtypes, rhs, None, costs, mstart, None, mrwind, dmatval, lower, upper)
    load_seconds = time.perf_counter() - start
    start = time.perf_counter()
    p.lpoptimize()
    solve_seconds = time.perf_counter() - start
    # Best of three: the first call also pays for touching fresh memory.
    getlpsol_seconds = None
    for _ in range(3):
        x = []
        start = time.perf_counter()
        p.getlpsol(x=x)
        elapsed = time.perf_counter() - start
        getlpsol_seconds = elapsed if getlpsol_seconds is None else min(getlpsol_seconds, elapsed)
    print("model: %d variables, %d rows of %d terms" % (n, n, args.terms))
    print("veltralib: loadproblem %.3f s, lpoptimize %.3f s (objective %.10g), getlpsol(x=[]) %.1f ms" %
          (load_seconds, solve_seconds, p.getAttrib("lpobjval"), 1000 * getlpsol_seconds))
    print("getlpsol(x=[]) of %d columns: %.1f ms (target <= 50 ms)" % (len(x), 1000 * getlpsol_seconds))

    try:
        import pulp
        start = time.perf_counter()
        pulp_model(pulp, n, rows, costs)
        pulp_seconds = time.perf_counter() - start
        print("PuLP: build %.3f s" % pulp_seconds)
        print("ratio loadproblem/PuLP build: %.3f (target <= 0.2)" % (load_seconds / pulp_seconds))
    except ImportError:
        print("PuLP: not installed (scripts/bench-peer-setup.sh installs python3-pulp); no build comparison")

    if args.clp:
        with tempfile.TemporaryDirectory() as folder:
            mps = os.path.join(folder, "bench.mps")
            p.write(mps)
            clp_seconds = clp_solve(args.clp, mps)
            if clp_seconds:
                print("ratio lpoptimize/Clp: %.3f (target <= 1.1)" % (solve_seconds / clp_seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
