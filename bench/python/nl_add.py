"""Adds n rows of `terms` terms over n variables in one addConstraint call,
once with linear terms a*x[j] and once with nonlinear terms a*sin(x[j]), and
prints both times (building the rows and adding them) and their ratio.

    nl_add.py [--n 10000] [--terms 5]

The target: the nonlinear rows take at most 3 times as long as the linear ones.
"""
import argparse
import random
import time

import veltralib as v


def run(n, terms, nonlinear):
    rng = random.Random(12345)
    data = [[(float(rng.randint(1, 9)), j) for j in rng.sample(range(n), terms)] for _ in range(n)]
    p = v.problem()
    xs = [v.var(lb=0, ub=10) for _ in range(n)]
    p.addVariable(xs)
    start = time.perf_counter()
    if nonlinear:
        rows = [v.Sum(a * v.sin(xs[j]) for a, j in entries) <= 100 for entries in data]
    else:
        rows = [v.Sum(a * xs[j] for a, j in entries) <= 100 for entries in data]
    built = time.perf_counter()
    p.addConstraint(rows)
    added = time.perf_counter()
    assert p.getAttrib("originalrows") == n
    return built - start, added - built


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=10000)
    parser.add_argument("--terms", type=int, default=5)
    args = parser.parse_args()
    lin = run(args.n, args.terms, False)
    nl = run(args.n, args.terms, True)
    for name, (build, add) in (("linear a*x[j]", lin), ("nonlinear a*sin(x[j])", nl)):
        print("%-22s build %.3f s, addConstraint %.3f s, total %.3f s" % (name, build, add, build + add))
    ratio = sum(nl) / sum(lin)
    print("nonlinear / linear: %.2f (target at most 3)" % ratio)


if __name__ == "__main__":
    main()
