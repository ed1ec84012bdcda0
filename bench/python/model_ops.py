"""Times the bulk modelling operations of veltralib beside PuLP's, in one
run, best of three repetitions each:

    model_ops.py [--n 100000]

- Sum of n products c[i]*x[i] from a generator against pulp.lpSum of the same;
- Dot(A, xs) with A a 200 x 500 float matrix against building the 200 PuLP
  sums row by row;
- E <= b on an object array of 10^4 expressions against making the 10^4
  PuLP constraints;
- += of 2*10^5 sine nodes against += of 10^5 (a growing node must not be
  copied at each step: the time should about double);
- the recurrence e = 2*e + 1 over a sine node, 4000 steps against 2000
  (each step copies one level and shares the tree below it, after a walk
  over that tree which finds nothing in it to copy: the time grows with
  the square of the steps, by a walk and not a copy of the tree: target
  5, the square of the ratio of steps with room for cache effects).
"""
import argparse
import time

import numpy as np


def best(run, repeats=3):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--n", type=int, default=100000)
    args = parser.parse_args()
    import pulp
    import veltralib as v

    n = args.n
    c = [float(i % 7 + 1) for i in range(n)]
    xs = [v.var() for _ in range(n)]
    ps = [pulp.LpVariable("p%d" % i) for i in range(n)]
    rows = []
    ours = best(lambda: v.Sum(c[i] * xs[i] for i in range(n)))
    peer = best(lambda: pulp.lpSum(c[i] * ps[i] for i in range(n)))
    rows.append(("Sum of %d terms" % n, ours, peer, 0.5))

    rng = np.random.default_rng(1)
    a = rng.random((200, 500))
    xa = np.array(xs[:500], dtype=object)
    pa = ps[:500]
    ours = best(lambda: v.Dot(a, xa))
    peer = best(lambda: [pulp.lpSum(a[r, j] * pa[j] for j in range(500)) for r in range(200)])
    rows.append(("Dot 200x500", ours, peer, 0.2))

    m = 10000
    e = np.array([xs[i] + 2 * xs[i + 1] for i in range(m)], dtype=object)
    pe = [ps[i] + 2 * ps[i + 1] for i in range(m)]
    b = np.arange(m, dtype=float)
    ours = best(lambda: e <= b)
    peer = best(lambda: [pe[i] <= b[i] for i in range(m)])
    rows.append(("E <= b, %d rows" % m, ours, peer, 0.5))

    def grow(count):
        node = v.sin(xs[0])
        for i in range(count):
            node += v.sin(xs[i % n])
        return node

    half = best(lambda: grow(100000), repeats=2)
    full = best(lambda: grow(200000), repeats=2)
    rows.append(("+= 2e5 vs 1e5 sine nodes", full, half, 2.5))

    def recurrence(steps):
        node = v.sin(xs[0])
        for _ in range(steps):
            node = 2 * node + 1
        return node

    half = best(lambda: recurrence(2000))
    full = best(lambda: recurrence(4000))
    rows.append(("e = 2*e + 1, 4000 vs 2000", full, half, 5.0))

    print("%-28s %12s %12s %8s %8s" % ("case", "veltralib s", "reference s", "ratio", "target"))
    for name, ours, peer, target in rows:
        print("%-28s %12.4f %12.4f %8.3f %8.2f" % (name, ours, peer, ours / peer, target))


if __name__ == "__main__":
    main()
