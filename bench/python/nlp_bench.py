#!/usr/bin/env python3
"""Nonlinear models through veltralib beside Ipopt, each solve in its own
process: the hanging chain with quadratic link rows, with sqrt rows and with
power rows, a chained Rosenbrock objective (a sum of squares) and HS071.

For every run the table gives the status, the reported objective, f at the
reported point, the largest violation of the model's rows at that point
(rows as written: dx^2 + dy^2 - h^2 for the quadratic chain, the link length
less h for the others), the gap to the known optimum, the wall time of the
solve and the peak memory of the process.

Ipopt (/usr/lib/libipopt.so, its C interface through ctypes, exact
derivatives written here with NumPy, tol 1e-6 as in bench/nlp_bench) runs
the same models from the same start points, with its defaults ("ipopt") and
with bound_relax_factor 0 ("ipopt0"; by default Ipopt relaxes every bound by
1e-8 of its size, so its rows may end that far beyond their bounds); its
time includes the Python callbacks.  NLP_BENCH_CONTROLS (a JSON object of
veltralib controls, e.g. {"slp_algorithm": 4}) and NLP_BENCH_IPOPT (Ipopt's
numeric options) change the settings.  Without the library the Ipopt rows are left out.

  PYTHONPATH=build/python /usr/bin/python3 bench/python/nlp_bench.py [--links 200] [--rosen 1000]
"""
import argparse
import ctypes
import json
import math
import os
import resource
import subprocess
import sys
import time

SPAN, LENGTH = 1.0, 1.5


# ---------------------------------------------------------------- references

def chain_optimum(n, length=LENGTH, span=SPAN):
    """The discrete catenary: every link taut, the tension's horizontal part H
    the same in every link, its vertical part k - (n - 1) / 2 in link k; H is
    the root of sum dx_k(H) = span."""
    h = length / n
    vertical = [k - (n - 1) / 2 for k in range(n)]
    lo, hi = 1e-12, 1e12
    for _ in range(300):
        mid = math.sqrt(lo * hi)
        if sum(h * mid / math.hypot(mid, t) for t in vertical) < span:
            lo = mid
        else:
            hi = mid
    tension = math.sqrt(lo * hi)
    y, total = 0.0, 0.0
    for t in vertical[:-1]:
        y += h * t / math.hypot(tension, t)
        total += y
    return total


HS071_OPTIMUM = 17.0140172891519


def chain_start(n, length=LENGTH, span=SPAN):
    xs = [span * i / n for i in range(n + 1)]
    ys = [-0.5 * length * (i / n) * (1 - i / n) for i in range(n + 1)]
    return xs, ys


def rosen_f(x):
    return sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(len(x) - 1))


def hs071_f(a):
    return a[0] * a[3] * (a[0] + a[1] + a[2]) + a[2]


def measures(model, n, point):
    """(f at the point, the largest row violation, the known optimum)."""
    if model.startswith("chain"):
        xs, ys = point[:n + 1], point[n + 1:]
        h = LENGTH / n
        ends = max(abs(xs[0]), abs(ys[0]), abs(xs[n] - SPAN), abs(ys[n]))
        if model == "chain-quad":
            links = max((xs[i + 1] - xs[i]) ** 2 + (ys[i + 1] - ys[i]) ** 2 - h * h for i in range(n))
        else:
            links = max(math.hypot(xs[i + 1] - xs[i], ys[i + 1] - ys[i]) - h for i in range(n))
        return sum(ys), max(ends, links, 0.0), chain_optimum(n)
    if model == "rosenbrock":
        return rosen_f(point), 0.0, 0.0
    a = point
    viol = max(25 - a[0] * a[1] * a[2] * a[3], abs(sum(t * t for t in a) - 40), 0.0)
    return hs071_f(a), viol, HS071_OPTIMUM


# ---------------------------------------------------------------- ours

def solve_ours(model, n):
    import veltralib as v
    p = v.problem()
    start = {}
    if model.startswith("chain"):
        h = LENGTH / n
        xs = [v.var(name="x%d" % i, lb=-100, ub=100) for i in range(n + 1)]
        ys = [v.var(name="y%d" % i, lb=-100, ub=100) for i in range(n + 1)]
        cols = xs + ys
        p.addVariable(cols)
        p.addConstraint(xs[0] == 0, ys[0] == 0, xs[n] == SPAN, ys[n] == 0)
        rows = []
        for i in range(n):
            square = (xs[i + 1] - xs[i]) ** 2 + (ys[i + 1] - ys[i]) ** 2
            if model == "chain-quad":
                rows.append(square <= h * h)
            elif model == "chain-sqrt":
                rows.append(v.sqrt(square) <= h)
            else:
                rows.append(square ** 0.5 <= h)
        p.addConstraint(rows)
        p.setObjective(v.Sum(ys))
        sx, sy = chain_start(n)
        start = dict(zip(cols, sx + sy))
    elif model == "rosenbrock":
        cols = [v.var(name="x%d" % i, lb=-10, ub=10) for i in range(n)]
        p.addVariable(cols)
        x = cols
        p.setObjective(v.Sum(100 * (x[i + 1] - x[i] ** 2) ** 2 + (1 - x[i]) ** 2 for i in range(n - 1)))
    else:
        cols = [v.var(name="x%d" % i, lb=1, ub=5) for i in range(4)]
        x = cols
        p.addVariable(cols)
        p.addConstraint(x[0] * x[1] * x[2] * x[3] >= 25, x[0] ** 2 + x[1] ** 2 + x[2] ** 2 + x[3] ** 2 == 40)
        p.setObjective(x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2])
        start = dict(zip(cols, [1.0, 5.0, 5.0, 1.0]))
    p.setControl("outputlog", 0)
    for name, value in json.loads(os.environ.get("NLP_BENCH_CONTROLS", "{}")).items():
        p.setControl(name, value)
    for col, value in start.items():
        p.chgvar(p.getIndex(col), initvalue=value)
    began = time.perf_counter()
    error = ""
    try:
        p.solve()
    except RuntimeError as e:
        error = str(e)
    seconds = time.perf_counter() - began
    try:
        # A problem without formulas has its outcome as an LP's too.
        iterations = p.getAttrib("slp_iter") if model != "chain-quad" else p.getAttrib("simplexiter")
    except RuntimeError:
        iterations = -1
    return dict(status=p.getProbStatusString() + (" (raised)" if error else ""), objective=p.getObjVal(),
                point=p.getSolution(cols), seconds=seconds, error=error, iterations=iterations)


# ---------------------------------------------------------------- Ipopt

def ipopt_model(model, n, np):
    """(x lower, x upper, start, g lower, g upper, f, grad f, g, Jacobian
    rows, columns and values, Hessian rows, columns (lower triangle) and
    values of sigma f + lambda' g)."""
    inf = 2e19
    if model.startswith("chain"):
        h = LENGTH / n
        N = 2 * (n + 1)
        lo, up = np.full(N, -100.0), np.full(N, 100.0)
        for j, value in ((0, 0.0), (n + 1, 0.0), (n, SPAN), (2 * n + 1, 0.0)):
            lo[j] = up[j] = value  # the fixed ends as bounds
        sx, sy = chain_start(n)
        x0 = np.array(sx + sy)
        i = np.arange(n)
        xi, xj, yi, yj = i, i + 1, n + 1 + i, n + 2 + i
        jr = np.repeat(i, 4)
        jc = np.stack([xi, xj, yi, yj], 1).ravel()
        quad = model == "chain-quad"
        glo, gup = np.full(n, -inf), np.full(n, h * h if quad else h)
        # The Hessian of each link over its four columns (x_i, x_j, y_i, y_j),
        # every pair of the lower triangle (x and y couple through sqrt).
        four = np.stack([xi, xj, yi, yj], 1)
        pr, pc = [], []
        for a in range(4):
            for b in range(a + 1):
                r, c = four[:, a], four[:, b]
                pr.append(np.maximum(r, c))
                pc.append(np.minimum(r, c))
        hr, hc = np.concatenate(pr), np.concatenate(pc)

        def f(x):
            return float(x[n + 1:].sum())

        def grad(x):
            g = np.zeros(N)
            g[n + 1:] = 1.0
            return g

        def diffs(x):
            return x[xj] - x[xi], x[yj] - x[yi]

        def cons(x):
            dx, dy = diffs(x)
            s = dx * dx + dy * dy
            return s if quad else np.sqrt(s)

        def jac(x):
            dx, dy = diffs(x)
            scale = 2.0 if quad else 1.0 / np.sqrt(dx * dx + dy * dy)
            return np.stack([-scale * dx, scale * dx, -scale * dy, scale * dy], 1).ravel()

        def hess(x, sigma, lam):
            dx, dy = diffs(x)
            if quad:
                hxx, hyy, hxy = 2.0 * lam, 2.0 * lam, 0.0 * lam
            else:
                r = np.sqrt(dx * dx + dy * dy)
                hxx, hyy, hxy = lam * dy * dy / r ** 3, lam * dx * dx / r ** 3, -lam * dx * dy / r ** 3
            # d(dx)/d(xi, xj) = (-1, 1), d(dy)/d(yi, yj) = (-1, 1)
            blocks = {(0, 0): hxx, (1, 1): hxx, (1, 0): -hxx, (2, 2): hyy, (3, 3): hyy, (3, 2): -hyy,
                      (2, 0): hxy, (2, 1): -hxy, (3, 0): -hxy, (3, 1): hxy}
            vals = []
            for a in range(4):
                for b in range(a + 1):
                    vals.append(blocks.get((a, b), 0.0 * lam))
            return np.concatenate(vals)

        return lo, up, x0, glo, gup, f, grad, cons, jr, jc, hr, hc, hess, jac
    if model == "rosenbrock":
        lo, up = np.full(n, -10.0), np.full(n, 10.0)
        x0 = np.zeros(n)
        glo = gup = np.zeros(0)

        def f(x):
            return float(np.sum(100 * (x[1:] - x[:-1] ** 2) ** 2 + (1 - x[:-1]) ** 2))

        def grad(x):
            g = np.zeros(n)
            t = x[1:] - x[:-1] ** 2
            g[:-1] += -400 * t * x[:-1] - 2 * (1 - x[:-1])
            g[1:] += 200 * t
            return g

        i = np.arange(n)
        hr = np.concatenate([i, i[1:]])
        hc = np.concatenate([i, i[:-1]])

        def hess(x, sigma, lam):
            d = np.zeros(n)
            d[:-1] += 1200 * x[:-1] ** 2 - 400 * x[1:] + 2
            d[1:] += 200
            return sigma * np.concatenate([d, -400 * x[:-1]])

        empty = np.zeros(0, dtype=np.int64)
        return (lo, up, x0, glo, gup, f, grad, lambda x: np.zeros(0), empty, empty, hr, hc, hess,
                lambda x: np.zeros(0))
    lo, up = np.ones(4), np.full(4, 5.0)
    x0 = np.array([1.0, 5.0, 5.0, 1.0])
    glo, gup = np.array([25.0, 40.0]), np.array([inf, 40.0])

    def f(x):
        return hs071_f(x)

    def grad(x):
        return np.array([x[3] * (2 * x[0] + x[1] + x[2]), x[0] * x[3], x[0] * x[3] + 1, x[0] * (x[0] + x[1] + x[2])])

    def cons(x):
        return np.array([x[0] * x[1] * x[2] * x[3], float(np.sum(x * x))])

    jr = np.repeat([0, 1], 4)
    jc = np.tile(np.arange(4), 2)

    def jac(x):
        return np.array([x[1] * x[2] * x[3], x[0] * x[2] * x[3], x[0] * x[1] * x[3], x[0] * x[1] * x[2],
                         2 * x[0], 2 * x[1], 2 * x[2], 2 * x[3]])

    hr = np.array([r for r in range(4) for c in range(r + 1)])
    hc = np.array([c for r in range(4) for c in range(r + 1)])

    def hess(x, sigma, lam):
        H = np.zeros((4, 4))
        H += sigma * np.array([[2 * x[3], 0, 0, 0], [x[3], 0, 0, 0], [x[3], 0, 0, 0],
                               [2 * x[0] + x[1] + x[2], x[0], x[0], 0]])
        H += lam[0] * np.array([[0, 0, 0, 0], [x[2] * x[3], 0, 0, 0], [x[1] * x[3], x[0] * x[3], 0, 0],
                                [x[1] * x[2], x[0] * x[2], x[0] * x[1], 0]])
        H += lam[1] * 2 * np.eye(4)
        return H[hr, hc]

    return lo, up, x0, glo, gup, f, grad, cons, jr, jc, hr, hc, hess, jac


def solve_ipopt(model, n, exact_bounds=False):
    import numpy as np
    lib = ctypes.CDLL("libipopt.so")
    lo, up, x0, glo, gup, f, grad, cons, jr, jc, hr, hc, hess, jac = ipopt_model(model, n, np)
    N, M = len(lo), len(glo)
    D = ctypes.POINTER(ctypes.c_double)
    I = ctypes.POINTER(ctypes.c_int)
    F_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, D, ctypes.c_int, D, ctypes.c_void_p)
    GF_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, D, ctypes.c_int, D, ctypes.c_void_p)
    G_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, D, ctypes.c_int, ctypes.c_int, D, ctypes.c_void_p)
    JG_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, D, ctypes.c_int, ctypes.c_int, ctypes.c_int, I, I, D,
                             ctypes.c_void_p)
    H_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, D, ctypes.c_int, ctypes.c_double, ctypes.c_int, D,
                            ctypes.c_int, ctypes.c_int, I, I, D, ctypes.c_void_p)

    def arr(p, k):
        return np.ctypeslib.as_array(p, shape=(k,))

    jacobian = jac

    @F_CB
    def ev_f(_n, x, _new, obj, _u):
        obj[0] = f(arr(x, N).copy())
        return 1

    @GF_CB
    def ev_grad(_n, x, _new, g, _u):
        arr(g, N)[:] = grad(arr(x, N).copy())
        return 1

    @G_CB
    def ev_g(_n, x, _new, _m, g, _u):
        if M:
            arr(g, M)[:] = cons(arr(x, N).copy())
        return 1

    @JG_CB
    def ev_jac(_n, x, _new, _m, nele, rows, cols, values, _u):
        if nele == 0:
            return 1
        if not values:
            arr(rows, nele)[:] = jr
            arr(cols, nele)[:] = jc
        else:
            arr(values, nele)[:] = jacobian(arr(x, N).copy())
        return 1

    @H_CB
    def ev_h(_n, x, _new, sigma, _m, lam, _newl, nele, rows, cols, values, _u):
        if not values:
            arr(rows, nele)[:] = hr
            arr(cols, nele)[:] = hc
        else:
            arr(values, nele)[:] = hess(arr(x, N).copy(), sigma, arr(lam, M).copy() if M else np.zeros(0))
        return 1

    counted = [0]
    IT_CB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int, *([ctypes.c_double] * 8), ctypes.c_int,
                             ctypes.c_void_p)

    @IT_CB
    def intermediate(_mode, iteration, *_rest):
        counted[0] = iteration
        return 1

    lib.SetIntermediateCallback.argtypes = [ctypes.c_void_p, IT_CB]
    lib.CreateIpoptProblem.restype = ctypes.c_void_p
    lib.CreateIpoptProblem.argtypes = [ctypes.c_int, D, D, ctypes.c_int, D, D, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_int, F_CB, G_CB, GF_CB, JG_CB, H_CB]
    lib.AddIpoptNumOption.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double]
    lib.AddIpoptIntOption.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.AddIpoptStrOption.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
    lib.IpoptSolve.argtypes = [ctypes.c_void_p, D, D, D, D, D, D, ctypes.c_void_p]
    lib.IpoptSolve.restype = ctypes.c_int
    lib.FreeIpoptProblem.argtypes = [ctypes.c_void_p]

    def ptr(a):
        return a.ctypes.data_as(D)

    lo, up = np.ascontiguousarray(lo, float), np.ascontiguousarray(up, float)
    glo, gup = np.ascontiguousarray(glo, float), np.ascontiguousarray(gup, float)
    x = np.ascontiguousarray(x0, float).copy()
    began = time.perf_counter()
    nlp = lib.CreateIpoptProblem(N, ptr(lo), ptr(up), M, ptr(glo) if M else None, ptr(gup) if M else None,
                                 len(jr), len(hr), 0, ev_f, ev_g, ev_grad, ev_jac, ev_h)
    lib.AddIpoptNumOption(nlp, b"tol", 1e-6)
    if exact_bounds:
        # Ipopt relaxes every bound by 1e-8 of its size by default: its rows
        # then end up to 1e-8 beyond their bounds.
        lib.AddIpoptNumOption(nlp, b"bound_relax_factor", 0.0)
    for name, value in json.loads(os.environ.get("NLP_BENCH_IPOPT", "{}")).items():
        lib.AddIpoptNumOption(nlp, name.encode(), float(value))
    lib.AddIpoptIntOption(nlp, b"print_level", 0)
    lib.AddIpoptStrOption(nlp, b"sb", b"yes")
    lib.SetIntermediateCallback(nlp, intermediate)
    obj = ctypes.c_double(0.0)
    status = lib.IpoptSolve(nlp, ptr(x), None, ctypes.byref(obj), None, None, None, None)
    seconds = time.perf_counter() - began
    lib.FreeIpoptProblem(nlp)
    return dict(status="ipopt %d" % status, objective=obj.value, point=x.tolist(), seconds=seconds, error="",
                iterations=counted[0])


# ---------------------------------------------------------------- driver

MODELS = ["chain-quad", "chain-sqrt", "chain-pow", "rosenbrock", "hs071"]


def one(model, solver, n):
    if solver != "ours" and model == "chain-pow":
        model_for_ipopt = "chain-sqrt"  # the same function
    else:
        model_for_ipopt = model
    r = solve_ours(model, n) if solver == "ours" else solve_ipopt(model_for_ipopt, n, solver == "ipopt0")
    fx, viol, best = measures(model, n, r["point"])
    r.pop("point")
    r.update(fx=fx, violation=viol, optimum=best,
             peak_mb=resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)
    print(json.dumps(r))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--links", type=int, default=200)
    ap.add_argument("--rosen", type=int, default=1000)
    ap.add_argument("--one", nargs=3, metavar=("MODEL", "SOLVER", "N"))
    args = ap.parse_args()
    if args.one:
        one(args.one[0], args.one[1], int(args.one[2]))
        return
    have_ipopt = True
    try:
        ctypes.CDLL("libipopt.so")
        import numpy  # noqa: F401
    except OSError:
        have_ipopt = False
    print("model        solver  status               objective         f(x) - objective  "
          "row violation  objective - optimum  iterations  seconds  peak MB")
    for model in MODELS:
        n = {"rosenbrock": args.rosen, "hs071": 4}.get(model, args.links)
        for solver in ["ours"] + (["ipopt", "ipopt0"] if have_ipopt else []):
            done = subprocess.run([sys.executable, __file__, "--one", model, solver, str(n)], capture_output=True,
                                  text=True, timeout=3600)
            if done.returncode != 0 or not done.stdout.strip():
                print("%-12s %-7s failed: %s" % (model, solver, done.stderr.strip().splitlines()[-1:]))
                continue
            r = json.loads(done.stdout.strip().splitlines()[-1])
            print("%-12s %-7s %-20s %17.10f %17.3e  %13.3e  %19.3e  %10d  %7.3f  %7.1f" % (
                model if model != "rosenbrock" else "rosen-%d" % n, solver, r["status"][:20], r["objective"],
                r["fx"] - r["objective"], r["violation"], r["objective"] - r["optimum"], r["iterations"], r["seconds"],
                r["peak_mb"]))
            if r["error"]:
                print("    raised: %s" % r["error"][:150])
    print("ipopt0: Ipopt with bound_relax_factor 0 (its bounds and rows not relaxed)")
    print("chain: %d links, length %.2f over span %.2f (optimum %.10f); rosenbrock optimum 0; "
          "hs071 optimum %.13f" % (args.links, LENGTH, SPAN, chain_optimum(args.links), HS071_OPTIMUM))


if __name__ == "__main__":
    main()
