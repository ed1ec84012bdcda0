// The optimizer library's nonlinear part against libondrix called directly
// with hand-written exact callbacks, in one run, on the same formulation
// and options:
//   rosenbrock  chained Rosenbrock objective through an objective column
//               (z - sum of 100 (x_{i+1} - x_i^2)^2 + (1 - x_i)^2 = 0,
//               minimize z) with ring rows x_k^2 + x_{k+1 mod n}^2 <= 2.5,
//               n = 1e3 and 1e4 (--n1, --n2), from x = 0.8 (--start-tenths)
//               and z at the objective there (from farther starts, such as
//               0.5, the long nonconvex paths of the two sides part after
//               hundreds of iterations through rounding alone);
//   explogsin   min sum (x_k - 0.5)^2 subject to --rows rows
//               exp(0.1 x_k) + log(1 + x_{k+1}^2) + 0.5 sin(x_k + x_{k+1}) <= 1.2,
//               x in [-2, 2].
// The library's side is built from token formulas and solved by
// VSLPnlpoptimize; the direct side loads the same problem into a context.
// Prints both iteration counts and times (best of --reps) and the ratio
// against the target 1.2; exit status 1 when a count differs or a target
// is missed.
// Freed memory stays in the process (glibc's trim and mmap thresholds
// raised), as in a process that solves again and again: otherwise the
// sides, run in turn, inherit each other's heap, and which of them pays
// the kernel's page faults for the solver's fresh arrays (on a loaded
// machine several milliseconds per thousand) depends on what the other
// one freed last.  --os-heap keeps glibc's defaults.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ondrix.h"
#include "vltr.h"

namespace {

constexpr double kTarget = 1.2;

double seconds(const std::function<void()> &body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A model: columns with bounds and objective (linear c, diagonal quadratic
// q: 0.5 q x^2), rows with bounds and a linear part, and per row formula
// texts (coefficients at column -1).
struct Model {
  int n = 0;
  std::vector<double> lo, up, c, q;
  std::vector<char> rowType;
  std::vector<double> rhs;
  std::vector<std::vector<std::pair<int, double>>> lin;
  std::vector<std::vector<std::string>> formulas;
  std::vector<double> x0;  // the start point (empty: libondrix computes one)
};

std::string col(int j) { return "#" + std::to_string(j); }

Model rosenbrock(int n, double start) {
  Model m;
  m.n = n + 1;  // x_0 .. x_{n-1}, z
  m.lo.assign(m.n, -ODX_INFBOUND);
  m.up.assign(m.n, ODX_INFBOUND);
  m.c.assign(m.n, 0.0);
  m.q.assign(m.n, 0.0);
  m.c[n] = 1.0;
  // x = start, and z at the objective there, so that the start is feasible.
  m.x0.assign(m.n, start);
  m.x0[n] = (n - 1) * (100 * (start - start * start) * (start - start * start) + (1 - start) * (1 - start));
  m.rowType.push_back('E');
  m.rhs.push_back(0.0);
  m.lin.push_back({{n, -1.0}});
  m.formulas.emplace_back();
  for (int i = 0; i + 1 < n; ++i)
    m.formulas[0].push_back("100 * (" + col(i + 1) + " - " + col(i) + " ^ 2) ^ 2 + (1 - " + col(i) + ") ^ 2");
  for (int k = 0; k < n; ++k) {
    m.rowType.push_back('L');
    m.rhs.push_back(2.5);
    m.lin.emplace_back();
    m.formulas.push_back({col(k) + " ^ 2 + " + col((k + 1) % n) + " ^ 2"});
  }
  return m;
}

Model explogsin(int rows) {
  Model m;
  m.n = rows + 1;
  m.lo.assign(m.n, -2.0);
  m.up.assign(m.n, 2.0);
  m.c.assign(m.n, -1.0);  // (x - 0.5)^2 = x^2 - x + 0.25; the constant does not move the solution
  m.q.assign(m.n, 2.0);
  for (int k = 0; k < rows; ++k) {
    m.rowType.push_back('L');
    m.rhs.push_back(1.2);
    m.lin.emplace_back();
    m.formulas.push_back({"exp(0.1 * " + col(k) + ") + log(1 + " + col(k + 1) + " ^ 2) + 0.5 * sin(" + col(k) + " + " +
                          col(k + 1) + ")"});
  }
  return m;
}

// ---------------------------------------------------------------------------
// The library's side.

struct LibraryRun {
  int iterations = -1;
  double objective = 0, seconds = 0;
  bool ok = false;
};

LibraryRun runLibrary(const Model &m, int reps) {
  LibraryRun run;
  VLTRprob prob = nullptr;
  VSLPprob slp = nullptr;
  if (VLTRcreateprob(&prob) || VSLPcreateprob(&slp, &prob)) return run;
  VSLPsetintcontrol(slp, VSLP_OUTPUTLOG, 0);
  std::vector<int64_t> cstart(m.n, 0);
  VLTRaddcols64(prob, m.n, 0, m.c.data(), cstart.data(), nullptr, nullptr, m.lo.data(), m.up.data());
  std::vector<int> qc;
  std::vector<double> qv;
  for (int j = 0; j < m.n; ++j)
    if (m.q[j] != 0) {
      qc.push_back(j);
      qv.push_back(m.q[j]);
    }
  if (!qc.empty()) VLTRchgmqobj64(prob, static_cast<int64_t>(qc.size()), qc.data(), qc.data(), qv.data());
  std::vector<int> rowsIdx, cols, type, fstart{0};
  std::vector<double> factors, value;
  for (size_t i = 0; i < m.rowType.size(); ++i) {
    std::vector<int> lc;
    std::vector<double> lv;
    for (const auto &e : m.lin[i]) {
      lc.push_back(e.first);
      lv.push_back(e.second);
    }
    const int64_t start[1] = {0};
    VLTRaddrows64(prob, 1, static_cast<int64_t>(lc.size()), &m.rowType[i], &m.rhs[i], nullptr, start, lc.data(), lv.data());
    for (const std::string &f : m.formulas[i]) {
      const int count = VSLPtokencount(f.c_str());
      std::vector<int> t(count);
      std::vector<double> v(count);
      int got = 0;
      if (count <= 0 || VSLPparsecformula(slp, f.c_str(), &got, t.data(), v.data())) return run;
      type.insert(type.end(), t.begin(), t.end());
      value.insert(value.end(), v.begin(), v.end());
      fstart.push_back(static_cast<int>(type.size()));
      rowsIdx.push_back(static_cast<int>(i));
      cols.push_back(-1);
      factors.push_back(1.0);
    }
  }
  if (VSLPaddcoefs(slp, static_cast<int>(rowsIdx.size()), rowsIdx.data(), cols.data(), factors.data(), fstart.data(), 1,
                   type.data(), value.data()))
    return run;
  if (!m.x0.empty()) {
    std::vector<int> all(m.n);
    for (int j = 0; j < m.n; ++j) all[j] = j;
    if (VSLPaddvars(slp, m.n, all.data(), nullptr, nullptr, nullptr, nullptr, m.x0.data(), nullptr)) return run;
  }
  run.seconds = 1e300;
  for (int r = 0; r < reps; ++r) {
    int rc = 0;
    run.seconds = std::min(run.seconds, seconds([&] { rc = VSLPnlpoptimize(slp, ""); }));
    int status = 0;
    VSLPgetintattrib(slp, VSLP_STATUS, &status);
    run.ok = rc == 0 && status == VSLP_STATUS_LOCAL;
  }
  VSLPgetintattrib(slp, 12001, &run.iterations);
  VSLPgetdblattrib(slp, VSLP_OBJVAL, &run.objective);
  VSLPdestroyprob(slp);
  VLTRdestroyprob(prob);
  return run;
}

// ---------------------------------------------------------------------------
// The direct side: the same problem with hand-written callbacks.

struct Direct {
  const Model *model;
  bool rosen;
  int nx;  // the x columns (without z for rosenbrock)
  std::vector<int> jacVars, jacCons, hessRows, hessCols;
  std::map<std::pair<int, int>, int> hessAt;
  std::vector<std::vector<int>> jacOf;  // per row: positions of its columns in the order the row lists them
  int hessOf(int i, int j) const { return hessAt.at({std::min(i, j), std::max(i, j)}); }
};

void addHess(Direct &d, int i, int j) {
  const auto key = std::make_pair(std::min(i, j), std::max(i, j));
  if (!d.hessAt.count(key)) d.hessAt[key] = 0;
}

void settle(Direct &d) {
  int k = 0;
  for (auto &e : d.hessAt) {
    e.second = k++;
    d.hessRows.push_back(e.first.first);
    d.hessCols.push_back(e.first.second);
  }
}

// Row i's columns in order (z first in the objective row).
std::vector<int> rowColumns(const Direct &d, int i) {
  const int n = d.nx;
  if (d.rosen) {
    if (i == 0) {
      std::vector<int> c{n};
      for (int j = 0; j < n; ++j) c.push_back(j);
      return c;
    }
    const int k = i - 1;
    std::vector<int> c{k, (k + 1) % n};
    std::sort(c.begin(), c.end());
    return c;
  }
  return {i, i + 1};
}

Direct prepare(const Model &m, bool rosen) {
  Direct d;
  d.model = &m;
  d.rosen = rosen;
  d.nx = rosen ? m.n - 1 : m.n;
  const int rows = static_cast<int>(m.rowType.size());
  d.jacOf.resize(rows);
  for (int i = 0; i < rows; ++i)
    for (int c : rowColumns(d, i)) {
      d.jacOf[i].push_back(static_cast<int>(d.jacVars.size()));
      d.jacVars.push_back(c);
      d.jacCons.push_back(i);
    }
  for (int j = 0; j < m.n; ++j)
    if (m.q[j] != 0) addHess(d, j, j);
  if (rosen) {
    for (int i = 0; i + 1 < d.nx; ++i) {
      addHess(d, i, i);
      addHess(d, i, i + 1);
      addHess(d, i + 1, i + 1);
    }
    // The ring rows' cross entries are zero but stand in the pattern, as in
    // the library's pattern of a formula's columns.
    for (int k = 0; k < d.nx; ++k) {
      addHess(d, k, k);
      addHess(d, k, (k + 1) % d.nx);
      addHess(d, (k + 1) % d.nx, (k + 1) % d.nx);
    }
  } else {
    for (int k = 0; k + 1 < m.n; ++k) {
      addHess(d, k, k);
      addHess(d, k, k + 1);
      addHess(d, k + 1, k + 1);
    }
  }
  settle(d);
  return d;
}

int directCallback(const int code, const int, const int, const int, const int nnzH, const double *x,
                   const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess, double *,
                   void *user) {
  const Direct &d = *static_cast<const Direct *>(user);
  const Model &m = *d.model;
  const int n = d.nx;
  const int rows = static_cast<int>(m.rowType.size());
  if (code == ODX_EVALFC) {
    double f = 0;
    for (int j = 0; j < m.n; ++j) f += m.c[j] * x[j] + 0.5 * m.q[j] * x[j] * x[j];
    *obj = f;
    if (d.rosen) {
      double s = -x[n];
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i], b = 1 - x[i];
        s += 100 * a * a + b * b;
      }
      c[0] = s;
      for (int k = 0; k < n; ++k) c[1 + k] = x[k] * x[k] + x[(k + 1) % n] * x[(k + 1) % n];
    } else {
      for (int k = 0; k < rows; ++k)
        c[k] = std::exp(0.1 * x[k]) + std::log(1 + x[k + 1] * x[k + 1]) + 0.5 * std::sin(x[k] + x[k + 1]);
    }
    return 0;
  }
  if (code == ODX_EVALGA) {
    for (int j = 0; j < m.n; ++j) objGrad[j] = m.c[j] + m.q[j] * x[j];
    if (d.rosen) {
      const std::vector<int> &p = d.jacOf[0];
      jac[p[0]] = -1;
      for (int j = 0; j < n; ++j) jac[p[1 + j]] = 0;
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        jac[p[1 + i]] += -400 * a * x[i] - 2 * (1 - x[i]);
        jac[p[2 + i]] += 200 * a;
      }
      for (int k = 0; k < n; ++k) {
        const int a = k, b = (k + 1) % n;
        const std::vector<int> &q = d.jacOf[1 + k];
        jac[q[a < b ? 0 : 1]] = 2 * x[a];
        jac[q[a < b ? 1 : 0]] = 2 * x[b];
      }
    } else {
      for (int k = 0; k < rows; ++k) {
        const double u = x[k], w = x[k + 1], cs = 0.5 * std::cos(u + w);
        jac[d.jacOf[k][0]] = 0.1 * std::exp(0.1 * u) + cs;
        jac[d.jacOf[k][1]] = 2 * w / (1 + w * w) + cs;
      }
    }
    return 0;
  }
  if (code == ODX_EVALH || code == ODX_EVALH_NO_F) {
    const double sigma = code == ODX_EVALH ? 1.0 : 0.0;
    std::fill(hess, hess + nnzH, 0.0);
    for (int j = 0; j < m.n; ++j)
      if (m.q[j] != 0) hess[d.hessOf(j, j)] += sigma * m.q[j];
    if (d.rosen) {
      const double l0 = lambda[0];
      for (int i = 0; i + 1 < n; ++i) {
        hess[d.hessOf(i, i)] += l0 * (1200 * x[i] * x[i] - 400 * x[i + 1] + 2);
        hess[d.hessOf(i, i + 1)] += l0 * (-400 * x[i]);
        hess[d.hessOf(i + 1, i + 1)] += l0 * 200;
      }
      for (int k = 0; k < n; ++k) {
        hess[d.hessOf(k, k)] += lambda[1 + k] * 2;
        hess[d.hessOf((k + 1) % n, (k + 1) % n)] += lambda[1 + k] * 2;
      }
    } else {
      for (int k = 0; k < rows; ++k) {
        const double u = x[k], w = x[k + 1], sn = -0.5 * std::sin(u + w), l = lambda[k];
        const double t = 1 + w * w;
        hess[d.hessOf(k, k)] += l * (0.01 * std::exp(0.1 * u) + sn);
        hess[d.hessOf(k, k + 1)] += l * sn;
        hess[d.hessOf(k + 1, k + 1)] += l * ((2 * t - 4 * w * w) / (t * t) + sn);
      }
    }
    return 0;
  }
  return 0;
}

LibraryRun runDirect(const Model &m, bool rosen, int reps) {
  LibraryRun run;
  run.seconds = 1e300;
  for (int r = 0; r < reps; ++r) {
    int rc = 0, iterations = 0;
    double objective = 0;
    const double t = seconds([&] {
      Direct d = prepare(m, rosen);
      const int rows = static_cast<int>(m.rowType.size());
      std::vector<int> cType(rows, ODX_CONTYPE_GENERAL);
      std::vector<double> cLo(rows), cUp(rows);
      for (int i = 0; i < rows; ++i) {
        cLo[i] = m.rowType[i] == 'E' ? m.rhs[i] : -ODX_INFBOUND;
        cUp[i] = m.rhs[i];
      }
      bool quadratic = false;
      for (double q : m.q) quadratic = quadratic || q != 0;
      ODX_context *ctx = ODX_new();
      ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
      ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 1);
      ODX_set_double_param(ctx, ODX_PARAM_FEASTOL, 1e-6);
      ODX_set_double_param(ctx, ODX_PARAM_OPTTOL, 1e-6);
      ODX_init_problem(ctx, m.n, ODX_OBJGOAL_MINIMIZE, quadratic ? ODX_OBJTYPE_QUADRATIC : ODX_OBJTYPE_LINEAR, m.lo.data(),
                       m.up.data(), rows, cType.data(), cLo.data(), cUp.data(), static_cast<int>(d.jacVars.size()),
                       d.jacVars.data(), d.jacCons.data(), static_cast<int>(d.hessRows.size()), d.hessRows.data(),
                       d.hessCols.data(), m.x0.empty() ? nullptr : m.x0.data(), nullptr);
      ODX_set_func_callback(ctx, directCallback);
      ODX_set_grad_callback(ctx, directCallback);
      ODX_set_hess_callback(ctx, directCallback);
      // The library asks for its iteration callbacks the same way.
      ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, 3);
      ODX_set_newpt_callback(ctx, [](ODX_context *, const int, const int, const int, const double *, const double *,
                                     const double, const double *, const double *, const double *, void *) { return 0; });
      std::vector<double> x(m.n), lambda(m.n + rows);
      rc = ODX_solve(ctx, x.data(), lambda.data(), 0, &objective, nullptr, nullptr, nullptr, nullptr, nullptr, &d);
      iterations = ODX_get_number_iters(ctx);
      ODX_free(&ctx);
    });
    run.seconds = std::min(run.seconds, t);
    run.iterations = iterations;
    run.objective = objective;
    run.ok = rc == 0;
    if (rc != 0) printf("  (the direct solve ended with code %d)\n", rc);
  }
  return run;
}

// Best of reps runs of each side, the sides alternating (the direct one
// first), so that a change of the machine's load falls on both.
bool compare(const char *name, const Model &m, bool rosen, int reps);

bool report(const char *name, const LibraryRun &ours, const LibraryRun &direct) {
  const double ratio = ours.seconds / direct.seconds;
  const bool ok = ours.ok && direct.ok && ours.iterations == direct.iterations && ratio <= kTarget;
  printf("%-22s library %4d iterations %9.3f s   direct %4d iterations %9.3f s   ratio %5.2f (target %.1f)  f %.8g / %.8g  %s\n",
         name, ours.iterations, ours.seconds, direct.iterations, direct.seconds, ratio, kTarget, ours.objective,
         direct.objective, ok ? "ok" : "MISSED");
  return ok;
}

bool compare(const char *name, const Model &m, bool rosen, int reps) {
  LibraryRun ours, direct;
  ours.seconds = direct.seconds = 1e300;
  for (int r = 0; r < reps; ++r) {
    LibraryRun d = runDirect(m, rosen, 1), o = runLibrary(m, 1);
    if (d.seconds < direct.seconds) direct = d;
    if (o.seconds < ours.seconds) ours = o;
  }
  return report(name, ours, direct);
}

int intArg(int argc, char **argv, const char *flag, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (strcmp(argv[i], flag) == 0) return atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char **argv) {
  const int n1 = intArg(argc, argv, "--n1", 1000), n2 = intArg(argc, argv, "--n2", 10000);
  const int rows = intArg(argc, argv, "--rows", 10000), reps = intArg(argc, argv, "--reps", 3);
  const double start = intArg(argc, argv, "--start-tenths", 8) / 10.0;
  bool osHeap = false;
  for (int i = 1; i < argc; ++i) osHeap = osHeap || strcmp(argv[i], "--os-heap") == 0;
  if (!osHeap) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  if (VLTRinit(nullptr) || VSLPinit()) {
    fprintf(stderr, "the optimizer library does not start\n");
    return 2;
  }
  bool ok = true;
  for (int n : {n1, n2}) {
    const Model m = rosenbrock(n, start);
    const std::string name = "rosenbrock n=" + std::to_string(n);
    ok = compare(name.c_str(), m, true, reps) && ok;
  }
  const Model m = explogsin(rows);
  const std::string name = "explogsin rows=" + std::to_string(rows);
  ok = compare(name.c_str(), m, false, reps) && ok;
  VSLPfree();
  VLTRfree();
  return ok ? 0 : 1;
}
