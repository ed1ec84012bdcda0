"""Times single-item calls of veltralib's problem against the problem's
size, in-process, and prints microseconds per call:

    per_call.py [--sizes 1000,100000] [--budget 2.0]

For each size n:
- addVariable of one var, n calls from an empty problem;
- addConstraint of one two-term row, n calls on a problem holding n columns;
- chgbounds of one column, on the problem with n columns and n rows;
- chgcoef of one existing entry, and chgcoef that puts in a new entry, on
  the same problem.
The change rows make at most 20000 calls and stop once a call's batch has
taken --budget seconds. A call whose cost does not grow with the problem
shows about the same time at every size.
"""
import argparse
import time


def timed(calls, budget, run):
    """Microseconds per call of run(k) for k in 0..calls-1, stopping at the
    budget."""
    start = time.perf_counter()
    done = 0
    for k in range(calls):
        run(k)
        done += 1
        if (done & 63) == 0 and time.perf_counter() - start > budget:
            break
    return (time.perf_counter() - start) / done * 1e6, done


def measure(v, n, budget):
    rows = []
    p = v.problem()
    xs = [v.var(lb=0, ub=10) for _ in range(n)]
    us, done = timed(n, 1e9, lambda k: p.addVariable(xs[k]))
    rows.append(("addVariable, one var", us, done))

    q = v.problem()
    ys = [v.var(lb=0, ub=10) for _ in range(n)]
    q.addVariable(ys)
    cons = [ys[i] + 2 * ys[(i + 1) % n] <= 5 for i in range(n)]
    us, done = timed(n, 1e9, lambda k: q.addConstraint(cons[k]))
    rows.append(("addConstraint, one row", us, done))

    step = 7919  # a prime, so that the calls visit columns all over
    us, done = timed(20000, budget, lambda k: q.chgbounds([k * step % n], ['U'], [float(k % 5 + 6)]))
    rows.append(("chgbounds, one column", us, done))
    us, done = timed(20000, budget, lambda k: q.chgcoef(k * step % n, k * step % n, 1.0 + k % 3))
    rows.append(("chgcoef, existing entry", us, done))
    # Row i holds columns i and i+1: column i+2 is new to it (n >= 3).
    us, done = timed(20000, budget, lambda k: q.chgcoef(k * step % n, (k * step + 2) % n, 0.5))
    rows.append(("chgcoef, new entry", us, done))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1000,100000")
    parser.add_argument("--budget", type=float, default=2.0)
    args = parser.parse_args()
    import veltralib as v

    sizes = [int(s) for s in args.sizes.split(",")]
    table = {n: measure(v, n, args.budget) for n in sizes}
    header = "| call | " + " | ".join("us/call at %d cols (calls)" % n for n in sizes) + " |"
    print(header)
    print("|---|" + "---|" * len(sizes))
    for i, (label, _, _) in enumerate(table[sizes[0]]):
        cells = ["%.2f (%d)" % (table[n][i][1], table[n][i][2]) for n in sizes]
        print("| %s | %s |" % (label, " | ".join(cells)))


if __name__ == "__main__":
    main()
