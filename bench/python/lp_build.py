"""Builds one sparse LP through veltralib and through PuLP, each side in a
child process of its own, and compares build time, peak memory above an
import-only baseline and the LP solve against Clp called directly.

    lp_build.py --clp PATH/clp_mps_solve [--n 100000] [--terms 5]

The model: n variables in [0, 10], n rows of `terms` entries each (columns
and coefficients from a fixed pseudo-random stream, rows <= right-hand
sides that keep the LP feasible), minimize -c'x.  The data are generated
before the clock starts and in the baseline runs too, so that the build time
and the memory difference are the modelling alone.
"""
import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time


def model_data(n, terms):
    rng = random.Random(12345)
    rows = []
    for _ in range(n):
        cols = rng.sample(range(n), terms)
        rows.append(([(rng.randint(1, 9), j) for j in cols], float(rng.randint(20, 200))))
    costs = [-float(rng.randint(1, 9)) for _ in range(n)]
    return rows, costs


def pulp_model(pulp, n, rows, costs):
    """The model of model_data built through PuLP."""
    prob = pulp.LpProblem("bench", pulp.LpMinimize)
    xs = [pulp.LpVariable("x%d" % j, 0, 10) for j in range(n)]
    for entries, rhs in rows:
        prob += pulp.lpSum(a * xs[j] for a, j in entries) <= rhs
    prob += pulp.lpSum(c * x for c, x in zip(costs, xs))
    return prob


def clp_solve(clp, mps):
    """Clp alone (the clp_mps_solve program) on an MPS file: its solve
    seconds, printed with its objective, or None after a failure."""
    out = subprocess.run([clp, mps], capture_output=True, text=True)
    lines = [l for l in out.stdout.splitlines() if l.startswith("clp_solve_seconds")]
    fields = lines[-1].split() if lines else []
    if out.returncode == 0 and len(fields) >= 4:
        print("Clp directly: solve %.3f s (objective %s)" % (float(fields[1]), fields[3]))
        return float(fields[1])
    print("Clp directly: failed: %s" % (out.stderr.strip() or out.stdout.strip()))
    return None


def peak_kib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def child(side, mode, n, terms, mps):
    rows, costs = model_data(n, terms)
    if side == "ours":
        import veltralib as v
    else:
        import pulp
    if mode == "baseline":
        return {"peak_kib": peak_kib()}
    start = time.perf_counter()
    if side == "ours":
        p = v.problem()
        xs = [v.var(lb=0, ub=10) for _ in range(n)]
        p.addVariable(xs)
        cons = []
        for entries, rhs in rows:
            (a0, j0), (a1, j1) = entries[0], entries[1]
            body = a0 * xs[j0] + a1 * xs[j1]
            for a, j in entries[2:]:
                body += a * xs[j]
            cons.append(body <= rhs)
        p.addConstraint(cons)
        objective = costs[0] * xs[0] + costs[1] * xs[1]
        for j in range(2, n):
            objective += costs[j] * xs[j]
        p.setObjective(objective)
    else:
        pulp_model(pulp, n, rows, costs)
    build = time.perf_counter() - start
    result = {"build_seconds": build, "peak_kib": peak_kib()}
    if side == "ours":
        p.setControl("outputlog", 0)
        start = time.perf_counter()
        p.solve()
        result["solve_seconds"] = time.perf_counter() - start
        result["objective"] = p.getObjVal()
        result["status"] = p.getProbStatusString()
        p.write(mps)
    return result


def run_child(side, mode, args, mps):
    out = subprocess.run([sys.executable, __file__, "--child", side, mode, "--n", str(args.n), "--terms",
                          str(args.terms), "--mps", mps], capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=100000)
    parser.add_argument("--terms", type=int, default=5)
    parser.add_argument("--clp", default=None)
    parser.add_argument("--mps", default=None)
    parser.add_argument("--child", nargs=2, default=None)
    args = parser.parse_args()
    if args.child:
        print(json.dumps(child(args.child[0], args.child[1], args.n, args.terms, args.mps)))
        return 0
    try:
        import pulp  # noqa: F401
        have_pulp = True
    except ImportError:
        have_pulp = False
    with tempfile.TemporaryDirectory() as folder:
        mps = os.path.join(folder, "bench.mps")
        ours_base = run_child("ours", "baseline", args, mps)
        ours = run_child("ours", "build", args, mps)
        print("model: %d variables, %d rows of %d terms" % (args.n, args.n, args.terms))
        ours_mem = (ours["peak_kib"] - ours_base["peak_kib"]) / 1024.0
        print("veltralib: build %.3f s, peak memory above baseline %.1f MiB, solve %.3f s (%s, objective %.10g)" %
              (ours["build_seconds"], ours_mem, ours["solve_seconds"], ours["status"], ours["objective"]))
        clp_seconds = clp_solve(args.clp, mps) if args.clp else None
        if have_pulp:
            pulp_base = run_child("pulp", "baseline", args, mps)
            peer = run_child("pulp", "build", args, mps)
            pulp_mem = (peer["peak_kib"] - pulp_base["peak_kib"]) / 1024.0
            print("PuLP: build %.3f s, peak memory above baseline %.1f MiB" % (peer["build_seconds"], pulp_mem))
            print("ratio build time ours/PuLP: %.3f (target <= 0.2)" % (ours["build_seconds"] / peer["build_seconds"]))
            if pulp_mem > 0:
                print("ratio memory ours/PuLP: %.3f (target <= 0.5)" % (ours_mem / pulp_mem))
        else:
            print("PuLP: not installed (scripts/bench-peer-setup.sh installs python3-pulp); no build comparison")
        if clp_seconds:
            print("ratio solve ours/Clp: %.3f (target <= 1.1)" % (ours["solve_seconds"] / clp_seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
