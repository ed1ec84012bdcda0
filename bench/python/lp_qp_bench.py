"""The stand-in's continuous solves beside Clp's own solver on the same
files, each run in a child process of its own.

    lp_qp_bench.py [--clp clp] [--transport 1000] [--assign 700]
                   [--portfolio 500,2000,20000] [--dense 2000] [--keep DIR]

Problems (written as MPS files, quadratic objectives in a QUADOBJ section):
- transportation LP, n x n: supplies <= s_i, demands >= d_j, costs 1..100;
- degenerate assignment LP, n x n, costs 1..4, solved by each algorithm
  (lpalgorithm 1 automatic, 2 dual, 3 primal; Clp -solve, -dualsimplex,
  -primalsimplex);
- portfolio QP through a factor model: min -mu'x + 1/2 x'Dx + 1/2 y'y on
  y = F'x (k = 20 factors), sum x = 1, x >= 0;
- dense QP: the same objective with Q = B B'/m + D given entry by entry.

Ours: `veltralib` reads the file and solves it (`problem.read`, `solve`);
Clp: `clp FILE -solve` (or the algorithm's switch; the QPs also with
`-barrier`).  Each side's line gives
its solve seconds (Clp's own "time" of its solve; ours the `solve` call),
the whole run's wall seconds, simplex or barrier iterations, the objective
and the child's peak resident memory (ours also what the interpreter and
the module take before reading: the ratios give the peak against Clp's, and
the peak above that start against Clp's).  For the QPs, ours also gives the
largest violation of the optimality conditions it measures at its answer.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time


def write_bipartite(path, name, rows, cost, rhs):
    """An LP over the n x n columns x_i_j, each in row i of the first kind
    and row j of the second: rows is ((type, prefix), (type, prefix)), cost()
    gives the costs in column order, rhs the two kinds' right-hand sides."""
    (ti, pi), (tj, pj) = rows
    n = len(rhs[0])
    with open(path, "w") as f:
        f.write("NAME %s\nROWS\n N obj\n" % name)
        f.writelines(" %s %s%d\n" % (ti, pi, i) for i in range(n))
        f.writelines(" %s %s%d\n" % (tj, pj, j) for j in range(n))
        f.write("COLUMNS\n")
        for i in range(n):
            f.writelines(" x%d_%d obj %d %s%d 1\n x%d_%d %s%d 1\n" % (i, j, cost(), pi, i, i, j, pj, j)
                         for j in range(n))
        f.write("RHS\n")
        f.writelines(" rhs %s%d %d\n" % (pi, i, b) for i, b in enumerate(rhs[0]))
        f.writelines(" rhs %s%d %d\n" % (pj, j, b) for j, b in enumerate(rhs[1]))
        f.write("ENDATA\n")


def write_transport(path, n, seed=11):
    rng = random.Random(seed)
    supply = [rng.randint(50, 150) for _ in range(n)]
    demand = [sum(supply) // n] * n
    demand[-1] += sum(supply) - sum(demand)
    write_bipartite(path, "transp", (("L", "s"), ("G", "d")), lambda: rng.randint(1, 100), (supply, demand))


def write_assignment(path, n, seed=7):
    rng = random.Random(seed)
    write_bipartite(path, "assign", (("E", "a"), ("E", "b")), lambda: rng.randint(1, 4), ([1] * n, [1] * n))


def write_portfolio(path, n, k=20, seed=5):
    rng = random.Random(seed)
    with open(path, "w") as f:
        f.write("NAME portfolio\nROWS\n N obj\n")
        f.writelines(" E f%d\n" % q for q in range(k))
        f.write(" E budget\nCOLUMNS\n")
        for j in range(n):
            f.write(" x%d obj %.12g budget 1\n" % (j, -(0.05 + 0.1 * rng.random())))
            f.writelines(" x%d f%d %.12g\n" % (j, q, -(rng.random() - 0.3) * 0.2) for q in range(k))
        f.writelines(" y%d f%d 1\n" % (q, q) for q in range(k))
        f.write("RHS\n rhs budget 1\nBOUNDS\n")
        # In the fixed columns: the first bound line decides the format.
        f.writelines(" FR BND       y%d\n" % q for q in range(k))
        f.write("QUADOBJ\n")
        f.writelines(" x%d x%d %.12g\n" % (j, j, 0.01 + 0.05 * rng.random()) for j in range(n))
        f.writelines(" y%d y%d 1\n" % (q, q) for q in range(k))
        f.write("ENDATA\n")


def write_dense(path, n, m=30, seed=3):
    rng = random.Random(seed)
    b = [[rng.random() - 0.3 for _ in range(m)] for _ in range(n)]
    with open(path, "w") as f:
        f.write("NAME denseqp\nROWS\n N obj\n E budget\nCOLUMNS\n")
        f.writelines(" x%d obj %.12g budget 1\n" % (j, -(0.05 + 0.1 * rng.random())) for j in range(n))
        f.write("RHS\n rhs budget 1\nQUADOBJ\n")
        for i in range(n):
            bi = b[i]
            for j in range(i, n):
                bj = b[j]
                q = sum(u * v for u, v in zip(bi, bj)) / m
                if i == j:
                    q += 0.01 + 0.05 * rng.random()
                f.write(" x%d x%d %.12g\n" % (i, j, q))
        f.write("ENDATA\n")


OURS = r"""
import json, resource, sys, time
import veltralib as v
path, algorithm = sys.argv[1], int(sys.argv[2])
# The interpreter's and the module's own memory, before any problem.
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
start = time.perf_counter()
p = v.problem()
p.read(path)
read = time.perf_counter() - start
p.setControl('lpalgorithm', algorithm)
start = time.perf_counter()
p.solve()
solve = time.perf_counter() - start
out = {'base': base, 'read': read, 'solve': solve, 'iterations': p.getAttrib('simplexiter'),
       'objective': p.getAttrib('lpobjval'), 'status': p.getProbStatusString()}
if p.getAttrib('qelems') > 0:
    # The conditions measured here: feasibility of rows and bounds, and the
    # reduced costs against the bounds each column is at.
    x, slack, dual, dj = [], [], [], []
    p.getlpsol(x, slack, dual, dj)
    lb, ub = [], []
    p.getlb(lb, 0, len(x) - 1)
    p.getub(ub, 0, len(x) - 1)
    worst = 0.0
    for j in range(len(x)):
        at_lower = lb[j] > -1e20 and x[j] <= lb[j] + 1e-6
        at_upper = ub[j] < 1e20 and x[j] >= ub[j] - 1e-6
        d = dj[j]
        worst = max(worst, 0.0 if at_lower and at_upper else max(0.0, -d) if at_lower
                    else max(0.0, d) if at_upper else abs(d))
    out['kkt'] = worst
    out['row_residual'] = max([abs(s) for s in slack] + [0.0])
print('RESULT ' + json.dumps(out))
"""


def run_child(argv):
    """Runs argv, returns (stdout, wall seconds, peak resident MB)."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = child.stdout.read()
    _, _, usage = os.wait4(child.pid, 0)
    return out, time.perf_counter() - start, usage.ru_maxrss / 1024.0


def ours(path, algorithm):
    out, wall, peak = run_child([sys.executable, "-c", OURS, path, str(algorithm)])
    lines = [l for l in out.splitlines() if l.startswith("RESULT ")]
    if not lines:
        return {"error": out.strip()[-400:], "wall": wall, "peak": peak}
    result = json.loads(lines[-1][7:])
    result.update(wall=wall, peak=peak)
    return result


CLP_LINE = re.compile(r"objective\s+(\S+)\s+-\s+(\d+)\s+iterations\s+time\s+([\d.]+)")


def clp(binary, path, switch):
    out, wall, peak = run_child([binary, path, switch])
    found = CLP_LINE.findall(out)
    if not found:
        return {"error": out.strip()[-400:], "wall": wall, "peak": peak}
    objective, iterations, seconds = found[-1]
    return {"solve": float(seconds), "iterations": int(iterations), "objective": float(objective),
            "wall": wall, "peak": peak, "status": "optimal" if "Optimal" in out else "see log"}


def show(label, r):
    if "error" in r:
        print("  %-8s failed after %.1f s: %s" % (label, r["wall"], r["error"]))
        return
    extra = ""
    if "read" in r:
        extra += " read %.2f s," % r["read"]
    if "kkt" in r:
        extra += " kkt %.1e, row residual %.1e," % (r["kkt"], r["row_residual"])
    base = " (%.0f MB before reading)" % r["base"] if "base" in r else ""
    print("  %-8s solve %7.2f s, wall %7.2f s,%s %6d iterations, objective %.10g, peak %6.0f MB%s, %s" %
          (label, r["solve"], r["wall"], extra, r["iterations"], r["objective"], r["peak"], base, r["status"]))


def compare(name, path, algorithm, switches, binary):
    """Ours against Clp with each of switches (the ratios against each)."""
    print("%s (lpalgorithm %d / clp %s)" % (name, algorithm, " or ".join(switches)))
    a = ours(path, algorithm)
    show("ours", a)
    for switch in switches:
        b = clp(binary, path, switch)
        label = "clp" if len(switches) == 1 else "clp" + switch
        show(label, b)
        if "error" not in a and "error" not in b and b["solve"] > 0:
            print("  ratios ours/%s: solve %.2f, wall %.2f, iterations %.2f, peak memory %.2f (%.2f above the module's "
                  "own), objective gap %.2e" %
                  (label, a["solve"] / max(b["solve"], 1e-3), a["wall"] / b["wall"],
                   a["iterations"] / max(b["iterations"], 1), a["peak"] / b["peak"],
                   max(a["peak"] - a["base"], 0.0) / b["peak"], a["objective"] - b["objective"]))
        sys.stdout.flush()


def sizes(text):
    return [int(t) for t in text.split(",") if t.strip() and int(t) > 0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--clp", default="clp")
    parser.add_argument("--transport", type=int, default=1000)
    parser.add_argument("--assign", type=int, default=700)
    parser.add_argument("--portfolio", default="500,2000,20000")
    parser.add_argument("--dense", default="2000")
    parser.add_argument("--keep", help="folder for the files (kept); a temporary one otherwise")
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="lp_qp_bench")
    os.makedirs(folder, exist_ok=True)

    def made(name, writer, n):
        path = os.path.join(folder, "%s%d.mps" % (name, n))
        if not os.path.exists(path):
            writer(path, n)
        return path

    try:
        if args.transport:
            path = made("transport", write_transport, args.transport)
            compare("transportation LP %dx%d" % (args.transport, args.transport), path, 1, ["-solve"], args.clp)
        if args.assign:
            path = made("assign", write_assignment, args.assign)
            for algorithm, switch in ((1, "-solve"), (2, "-dualsimplex"), (3, "-primalsimplex")):
                compare("assignment LP %dx%d" % (args.assign, args.assign), path, algorithm, [switch], args.clp)
        # The QPs beside Clp's default and its barrier (with crossover).
        qp = ["-solve", "-barrier"]
        for n in sizes(args.portfolio):
            compare("portfolio QP n=%d k=20" % n, made("portfolio", write_portfolio, n), 1, qp, args.clp)
        for n in sizes(args.dense):
            compare("dense QP order %d" % n, made("dense", write_dense, n), 1, qp, args.clp)
    finally:
        if not args.keep:
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
            os.rmdir(folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
