"""Times the Python callbacks of veltralib, in one run:

    callbacks.py --cpp PATH/vltr_callback_solve [--items 60] [--reps 5] [--n 100000]

- a knapsack MIP of `items` binaries and two weight rows, solved with no-op
  Python optnode and intsol callbacks, against the stand-in library solving
  the same problem (the MPS file the module wrote) with no-op C++ functions
  (target: at most 1.3 x, best of reps each, same objective);
- the cost of one trampoline on a problem of n variables (the temporary
  problem's three map copies): an LP of n columns solved with and without a
  no-op lplog callback, the difference over the calls (target: 5 ms).
"""
import argparse
import os
import subprocess
import tempfile
import time


def knapsack(v, items):
    p = v.problem()
    x = [v.var(vartype=v.binary) for _ in range(items)]
    p.addVariable(x)
    values = [(37 * i) % 101 + 20 for i in range(items)]
    weights = [(53 * i) % 89 + 10 for i in range(items)]
    volumes = [(29 * i) % 71 + 15 for i in range(items)]
    p.addConstraint(v.Sum(weights[i] * x[i] for i in range(items)) <= sum(weights) // 3)
    p.addConstraint(v.Sum(volumes[i] * x[i] for i in range(items)) <= sum(volumes) // 3)
    p.setObjective(v.Sum(values[i] * x[i] for i in range(items)), sense=v.maximize)
    return p


def best_solve(p, reps):
    best = float("inf")
    for _ in range(reps):
        start = time.perf_counter()
        p.solve()
        best = min(best, time.perf_counter() - start)
    return best


def wide_lp(v, n):
    p = v.problem()
    x = [v.var(ub=1.0) for _ in range(n)]
    p.addVariable(x)
    rows = 20
    for r in range(rows):
        p.addConstraint(v.Sum(((7 * j + 3 * r) % 13 + 1) * x[j] for j in range(r, n, rows // 2)) <= n / 50.0)
    p.setObjective(v.Sum(((11 * j) % 17 + 1) * x[j] for j in range(n)), sense=v.maximize)
    p.setControl("presolve", 0)
    return p


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpp", required=True)
    parser.add_argument("--items", type=int, default=60)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--n", type=int, default=100000)
    args = parser.parse_args()
    import veltralib as v

    p = knapsack(v, args.items)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "knapsack.mps")
        p.write(path)
        out = subprocess.run([args.cpp, path, str(args.reps)], check=True, capture_output=True, text=True).stdout
    fields = out.split()
    cpp_seconds, cpp_objective = float(fields[1]), float(fields[3])
    calls = {"optnode": 0, "intsol": 0}

    def optnode(q, d):
        calls["optnode"] += 1

    def intsol(q, d):
        calls["intsol"] += 1

    p.addcboptnode(optnode)
    p.addcbintsol(intsol)
    py_seconds = best_solve(p, args.reps)
    py_objective = p.getObjVal()
    ratio = py_seconds / cpp_seconds
    print("knapsack of %d items: Python callbacks %.4f s, C++ callbacks %.4f s, ratio %.3f (target 1.30); "
          "objectives %.6g and %.6g; %s; Python calls per solve: optnode %d, intsol %d"
          % (args.items, py_seconds, cpp_seconds, ratio, py_objective, cpp_objective, " ".join(fields[4:]),
             calls["optnode"] // args.reps, calls["intsol"] // args.reps))

    # Each solve on a fresh problem: a second solve would start warm from the
    # first one's basis and need no iteration.
    plain, with_cb, per_solve = float("inf"), float("inf"), 0
    for _ in range(3):
        lp = wide_lp(v, args.n)
        start = time.perf_counter()
        lp.solve()
        plain = min(plain, time.perf_counter() - start)
        lp = wide_lp(v, args.n)
        counted = [0]
        lp.addcblplog(lambda q, d: counted.__setitem__(0, counted[0] + 1))
        start = time.perf_counter()
        lp.solve()
        with_cb = min(with_cb, time.perf_counter() - start)
        per_solve = counted[0]
    cost = (with_cb - plain) / per_solve * 1000 if per_solve else float("nan")
    print("trampoline on %d variables: %.3f ms per call (target 5), %d calls per solve, solve %.3f s without, "
          "%.3f s with" % (args.n, cost, per_solve, plain, with_cb))
    ok = ratio <= 1.3 and abs(py_objective - cpp_objective) <= 1e-6 * max(1.0, abs(cpp_objective)) and cost <= 5
    return 0 if ok else 1


if __name__ == "__main__":
    raise SystemExit(main())
