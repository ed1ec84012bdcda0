"""A knapsack of many binaries and a side row, modelled and solved by
veltralib and by PuLP with its Cbc, each in a process of its own, with the
relative gap 1e-3 on both sides:

    knapsack_pulp.py [--items 100000] [--seconds 120] [--repeat 1]

    max p'x  subject to  w'x <= W,  sum of the first half of x <= H,
    x binary, p and w from a fixed seed.

Each side's whole process is timed (import, model, solve); the objectives
are printed with the ratio ours / PuLP's (target: at most 1.2).
"""
import argparse
import json
import os
import subprocess
import sys
import time


def data(items):
    import random
    rng = random.Random(20261225)
    profits = [rng.randint(10, 1000) for _ in range(items)]
    weights = [max(1, p + rng.randint(-50, 50)) for p in profits]
    return profits, weights, sum(weights) // 3, items // 4


def ours(items, seconds):
    import veltralib as v
    profits, weights, capacity, half = data(items)
    p = v.problem()
    x = [v.var(vartype=v.binary) for _ in range(items)]
    p.addVariable(x)
    p.addConstraint(v.Sum(w * xi for w, xi in zip(weights, x)) <= capacity)
    p.addConstraint(v.Sum(x[: items // 2]) <= half)
    p.setObjective(v.Sum(c * xi for c, xi in zip(profits, x)), sense=v.maximize)
    p.setControl("miprelgap", 1e-3)
    p.setControl("maxtime", seconds)
    p.solve()
    return p.getProbStatusString(), p.getAttrib("mipobjval")


def pulp_side(items, seconds):
    import pulp
    profits, weights, capacity, half = data(items)
    model = pulp.LpProblem("knapsack", pulp.LpMaximize)
    x = [pulp.LpVariable("x%d" % i, cat="Binary") for i in range(items)]
    model += pulp.lpDot(profits, x)
    model += pulp.lpDot(weights, x) <= capacity
    model += pulp.lpSum(x[: items // 2]) <= half
    # Debian's PuLP ships no Cbc of its own: the system's cbc, as PuLP runs it.
    model.solve(pulp.COIN_CMD(path="/usr/bin/cbc", msg=0, gapRel=1e-3, timeLimit=seconds))
    return pulp.LpStatus[model.status], pulp.value(model.objective)


def child(side, items, seconds):
    status, objective = (ours if side == "ours" else pulp_side)(items, seconds)
    print(json.dumps({"status": status, "objective": objective}))


def run(side, items, seconds):
    start = time.perf_counter()
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", side, "--items", str(items),
                           "--seconds", str(seconds)], capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed: %s" % (side, done.stderr.strip()[-500:]))
    return elapsed, json.loads(done.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--items", type=int, default=100000)
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--child", choices=["ours", "pulp"])
    args = parser.parse_args()
    if args.child:
        child(args.child, args.items, args.seconds)
        return
    best = {}
    for side in ("pulp", "ours"):
        for _ in range(args.repeat):
            elapsed, result = run(side, args.items, args.seconds)
            if side not in best or elapsed < best[side][0]:
                best[side] = (elapsed, result)
    for side in ("pulp", "ours"):
        elapsed, result = best[side]
        print("%-5s %-18s objective %-14s %8.2f s" % (side, result["status"], result["objective"], elapsed))
    ratio = best["ours"][0] / best["pulp"][0]
    print("knapsack of %d binaries, gap 1e-3: ours / PuLP + Cbc %.2f (target 1.20)" % (args.items, ratio))


if __name__ == "__main__":
    main()
