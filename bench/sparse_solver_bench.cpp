// Our MA27-, MA57- and PARDISO-shaped layers against raw MUMPS calls with
// the same settings, on KKT matrices [H A^T; A -D]: H the 5-point Laplacian
// of a g x g grid and one constraint row per grid row (order g^2 + g: about
// 1e4, 4e4 and 2.5e5).  The layers run with the controls the barrier gives
// its KKT system; the raw side is plain MUMPS with the same pivoting,
// scaling and matching, AMD, and MUMPS's own workspace allocation.  The
// `ord` column shows the ordering the layer's analysis chose.
//
// Times (CPU): the fastest of several factorizations and solves, the two sides
// interleaved in one process so that a change of machine load shows in
// both.  Memory: the peak resident size of a child process that builds the
// matrix, analyses, factors and solves once on one side only.
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON
//   cmake --build build-bench --target sparse_solver_bench
//   build-bench/bench/sparse_solver_bench [grid ...]
//
// The barrier KKT case (sparse_solver_bench kkt [n]): a barrier state that
// barrierInit builds inside a solve for a chained equality-constrained
// problem with bounds on every variable (n variables, n - 2 rows); then
// barrierKKTassemble + barrierKKTfactor + barrierKKTsolve, as the Direct
// step calls them, against the raw MUMPS factorization and solve of the
// same assembled matrix with the same settings.
#include <dmumps_c.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "core/context.h"
#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "linalg/blas/blas_threads.h"
#include "barrier/linear_systems/barrier_factor.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "linalg/solver_kits/mumps_kit.h"
#include "linalg/solver_kits/solver_kits.h"

namespace {

// The lower triangle, 1-based, row >= column.
struct Kkt {
  int n = 0;
  int constraintRows = 0;
  std::vector<int> rows, cols;
  std::vector<double> vals;
};

Kkt laplacianKkt(int g) {
  Kkt k;
  const int nv = g * g;
  k.n = nv + g;
  k.constraintRows = g;
  auto add = [&](int r, int c, double v) {
    k.rows.push_back(r);
    k.cols.push_back(c);
    k.vals.push_back(v);
  };
  for (int i = 0; i < g; i++)
    for (int j = 0; j < g; j++) {
      const int v = i * g + j + 1;
      add(v, v, 4.0);
      if (j > 0) add(v, v - 1, -1.0);
      if (i > 0) add(v, v - g, -1.0);
      add(nv + i + 1, v, 1.0);  // constraint row i sums grid row i
    }
  for (int i = 0; i < g; i++) add(nv + i + 1, nv + i + 1, -1e-8);
  return k;
}

// CPU time of the process: both sides run on one thread (sequential MUMPS,
// one BLAS thread), and on a shared machine CPU time tells their work apart
// where wall time mostly measures the neighbours.
double now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// The fastest of several runs: on a shared machine load only ever adds.
double fastest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// The layers measured, with the MUMPS settings the engine uses for each.
struct Layer {
  const char *name;
  int kind;
  double pivotThreshold;
  int scalingAndMatching;
  int refinementSteps;
};
const Layer LAYERS[] = {
    {"ma27", LINSOLVER_MA27, 1e-8, 0, 0},  // CNTL(1) = pivot option 1e-8
    {"ma57", LINSOLVER_MA57, 1e-8, 0, 0},  // ICNTL(7) = 1, CNTL(1) = pivot option
    {"mklpardiso", LINSOLVER_MKLPARDISO, 0.01, 1, 2},  // iparm[10], iparm[12] = 1; iparm[7] = 2
};

// --- our layers -------------------------------------------------------------

struct LayerRun {
  ODX_context *ctx = ODX_new();
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  FactorRules rules{};
  RetryState retry{};
  const Layer &layer;
  std::vector<double> rhs;

  static void noAssembly(ODX_context *, void *, int) {}

  LayerRun(const Layer &l, const Kkt &k) : layer(l) {
    ctx->options.outlev = 0;
    ws->kind = l.kind;
    ws->order = k.n;
    ws->entryCount = (int)k.vals.size();
    resizeInts(ctx, &ws->rows, k.vals.size());
    resizeDoubles(ctx, &ws->values, k.vals.size());
    if (l.kind == LINSOLVER_MKLPARDISO) {
      // Compressed upper rows (bucket = the smaller index, columns
      // increasing): what a PARDISO caller holds, without coordinates.
      resizeInts(ctx, &ws->bucketStarts, (uint64_t)k.n + 1);
      std::vector<int> order(k.vals.size());
      for (size_t e = 0; e < order.size(); e++) order[e] = (int)e;
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return k.cols[a] != k.cols[b] ? k.cols[a] < k.cols[b] : k.rows[a] < k.rows[b];
      });
      std::vector<int> counts(k.n + 1, 0);
      for (size_t p = 0; p < order.size(); p++) {
        ws->rows[p] = k.rows[order[p]];
        ws->values[p] = k.vals[order[p]];
        counts[k.cols[order[p]]]++;
      }
      ws->bucketStarts[0] = 1;
      for (int r = 0; r < k.n; r++) ws->bucketStarts[r + 1] = ws->bucketStarts[r] + counts[r + 1];
    } else {
      resizeInts(ctx, &ws->cols, k.vals.size());
      std::copy(k.rows.begin(), k.rows.end(), ws->rows);
      std::copy(k.cols.begin(), k.cols.end(), ws->cols);
      std::copy(k.vals.begin(), k.vals.end(), ws->values);
    }
    ws->analysisPending = 1;
    setBarrierSolverControls(ctx, ws, BARRIER_KKT, 0);
    const BarrierSystemSizes sizes{k.n, (int64_t)k.vals.size(), (int64_t)k.vals.size(), 1, 4};
    sizeBarrierSolverArrays(ws, BARRIER_KKT, sizes);
    rules.constraintRows = rules.expectedNegative = k.constraintRows;
    rhs.assign(k.n, 1.0);
  }
  ~LayerRun() { ODX_free(&ctx); }
  // The first call analyses too.
  void factor() { factorBarrierSystem(ctx, ws, BARRIER_KKT, rules, &retry, Assembly{noAssembly, nullptr}); }
  void solve(std::vector<double> &x) {
    x = rhs;
    switch (layer.kind) {
      case LINSOLVER_MA27: MA27CD(ctx, ws, x.data()); break;
      case LINSOLVER_MA57: MA57CD(ctx, ws, x.data()); break;
      default:
        ws->phase = 33;
        ws->iparm[5] = 1;
        ws->iparm[7] = layer.refinementSteps;
        pardiso(ctx, ws, x.data(), x.data());
        break;
    }
  }
  int64_t negative() const { return ws->inertia.negative; }
  int ordering() const { return engineOrderingUsed(ws->engine); }
};

// --- raw MUMPS with the same settings ---------------------------------------

struct RawRun {
  DMUMPS_STRUC_C id;
  const Layer &layer;
  std::vector<double> rhs;
  RawRun(const Layer &l, const Kkt &k) : layer(l) {
    memset(&id, 0, sizeof id);
    id.comm_fortran = -987654;
    id.par = 1;
    id.sym = 2;
    id.job = -1;
    dmumps_c(&id);
    id.icntl[0] = id.icntl[1] = id.icntl[2] = -1;
    id.icntl[3] = 0;
    id.icntl[5] = l.scalingAndMatching ? 5 : 0;
    id.icntl[6] = 0;  // AMD
    id.icntl[7] = l.scalingAndMatching ? 77 : 0;
    id.icntl[11] = l.scalingAndMatching ? 2 : 1;
    id.icntl[12] = 1;
    id.icntl[23] = 1;
    id.icntl[27] = 1;
    id.cntl[0] = l.pivotThreshold;
    id.n = k.n;
    id.nnz = (int64_t)k.vals.size();
    id.irn = const_cast<int *>(k.rows.data());
    id.jcn = const_cast<int *>(k.cols.data());
    id.a = const_cast<double *>(k.vals.data());
    rhs.assign(k.n, 1.0);
  }
  ~RawRun() {
    id.job = -2;
    dmumps_c(&id);
  }
  int run(int job) {
    id.job = job;
    dmumps_c(&id);
    return id.infog[0];
  }
  void factor() {
    if (run(2) == -9 || id.infog[0] == -8) {
      id.icntl[13] = 2 * id.icntl[13] + 20;
      run(2);
    }
  }
  void solve(std::vector<double> &x) {
    x = rhs;
    id.rhs = x.data();
    id.nrhs = 1;
    id.lrhs = id.n;
    id.icntl[9] = layer.refinementSteps;
    run(3);
  }
  int64_t negative() const { return id.infog[11]; }
};

// --- measurement ------------------------------------------------------------

struct Timing {
  double layerFactor, rawFactor, layerSolve, rawSolve;
  int64_t layerNegative, rawNegative;
  int layerOrdering;  // INFOG(7) of the layer's analysis; the raw side runs AMD (0)
};

Timing timeBoth(const Layer &l, const Kkt &k, int reps) {
  LayerRun layer(l, k);
  RawRun raw(l, k);
  raw.run(1);
  layer.factor();  // analysis and a first factorization, not timed
  raw.factor();
  std::vector<double> lf, rf, ls, rs, x;
  auto runSide = [&](auto &side, std::vector<double> &factorTimes, std::vector<double> &solveTimes) {
    double t = now();
    side.factor();
    factorTimes.push_back(now() - t);
    t = now();
    side.solve(x);
    solveTimes.push_back(now() - t);
  };
  // Each side's solve follows its own factorization, and the side that
  // goes first alternates, so that neither inherits the other's caches.
  for (int r = 0; r < reps; r++) {
    if (r % 2 == 0) runSide(layer, lf, ls);
    runSide(raw, rf, rs);
    if (r % 2 == 1) runSide(layer, lf, ls);
  }
  return {fastest(lf), fastest(rf), fastest(ls), fastest(rs), layer.negative(), raw.negative(), layer.ordering()};
}

// Peak resident size (kB) of a child that builds the matrix, analyses,
// factors and solves once on one side.
long peakKb(const Layer &l, int g, bool ourLayer) {
  const pid_t pid = fork();
  if (pid == 0) {
    BlasSingleThread oneThread;
    Kkt k = laplacianKkt(g);
    std::vector<double> x;
    if (ourLayer) {
      LayerRun run(l, k);
      k = Kkt();  // the workspace holds the matrix now, as a caller's would
      run.factor();
      run.solve(x);
    } else {
      RawRun run(l, k);
      run.run(1);
      run.factor();
      run.solve(x);
    }
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// --- the barrier KKT system -------------------------------------------------

// minimize sum (x_i - 1)^2 + x_i x_{i+1}
// subject to x_i^2 + x_{i+1} - x_{i+2} = 1 (i < n - 2), -10 <= x <= 10.
int chainFunc(int, int n, int m, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
              double *, double *, void *) {
  double f = 0.0;
  for (int i = 0; i < n; i++) f += (x[i] - 1) * (x[i] - 1) + (i + 1 < n ? x[i] * x[i + 1] : 0.0);
  *obj = f;
  for (int i = 0; i < m; i++) c[i] = x[i] * x[i] + x[i + 1] - x[i + 2];
  return 0;
}
int chainGrad(int, int n, int m, int, int, const double *x, const double *, double *, double *, double *g,
              double *jac, double *, double *, void *) {
  for (int i = 0; i < n; i++) g[i] = 2 * (x[i] - 1) + (i + 1 < n ? x[i + 1] : 0.0) + (i > 0 ? x[i - 1] : 0.0);
  for (int i = 0; i < m; i++) {
    jac[3 * i] = 2 * x[i];
    jac[3 * i + 1] = 1.0;
    jac[3 * i + 2] = -1.0;
  }
  return 0;
}

// Never called: the benchmark sets the Hessian values itself.
int chainHess(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
              double *, double *, void *) {
  return 0;
}

struct KktTiming {
  int kind = 0, order = 0, entries = 0;
  double ours = 0, raw = 0;
  int64_t ourNegative = 0, rawNegative = 0;
};
KktTiming kktResult;
int kktReps = 5;

// Runs inside the solve in place of the barrier method.
void kktBenchBody(ODX_context *ctx) {
  if (barrierInit(ctx) != 0) return;
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  for (int k = 0; k < ip.nnzH; k++) ip.hess[k] = ip.hessIndexRows[k] == ip.hessIndexCols[k] ? 2.0 : 1.0;
  for (int l = 0; l < b.layout.numSlacks; l++) b.iterate.slackDiag[l] = b.iterate.primal[b.layout.numBarVars + l];
  LinsolverWorkspace *ws = &b.systems.kktSystem;
  const int64_t expected = b.layout.numRows;
  const int N = b.layout.numPrimal + b.layout.numRows;
  std::vector<double> rhs(N, 1.0), sol(N), w1(N), w2(N), w3(N), w4(N), dx(b.layout.numPrimal), dy(b.layout.numRows);
  ctx->progress.linsolverRetry.pertH = 1e-4;
  auto ours = [&] {
    barrierKKTassemble(ctx, 1);
    barrierKKTfactor(ctx, expected);
    sol = rhs;
    barrierKKTsolve(ctx, w1.data(), dx.data(), dy.data(), sol.data(), w2.data(), w3.data(), w4.data(), 0, 0);
  };
  ours();  // the analysis, not timed
  kktResult.kind = ws->kind;
  kktResult.order = ws->order;
  kktResult.entries = ws->entryCount;
  kktResult.ourNegative = ws->inertia.negative;

  Kkt k;
  k.n = ws->order;
  k.constraintRows = (int)expected;
  k.rows.assign(ws->rows, ws->rows + ws->entryCount);
  k.cols.assign(ws->cols, ws->cols + ws->entryCount);
  k.vals.assign(ws->values, ws->values + ws->entryCount);
  const Layer &layer = ws->kind == LINSOLVER_MA27 ? LAYERS[0] : LAYERS[1];
  RawRun raw(layer, k);
  raw.run(1);
  std::vector<double> x;
  std::vector<double> ourTimes, rawTimes;
  for (int r = 0; r < kktReps; r++) {
    double t = now();
    ours();
    ourTimes.push_back(now() - t);
    t = now();
    raw.factor();
    raw.solve(x);
    rawTimes.push_back(now() - t);
  }
  kktResult.ours = fastest(ourTimes);
  kktResult.raw = fastest(rawTimes);
  kktResult.rawNegative = raw.negative();
}

// One KKT case on the given kind (ma27 or ma57).
void runKktCase(int n, int linsolver) {
  ODX_context *ctx = ODX_new();
  const int m = n - 2;
  std::vector<double> xLo(n, -10.0), xUp(n, 10.0), x0(n, 0.5), cLo(m, 1.0), cUp(m, 1.0);
  std::vector<int> cType(m, ODX_CONTYPE_QUADRATIC), jacVars, jacCons, hessRows, hessCols;
  for (int i = 0; i < m; i++)
    for (int d = 0; d < 3; d++) {
      jacCons.push_back(i);
      jacVars.push_back(i + d);
    }
  for (int i = 0; i < n; i++) {
    hessRows.push_back(i);
    hessCols.push_back(i);
    if (i + 1 < n) {
      hessRows.push_back(i);
      hessCols.push_back(i + 1);
    }
  }
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
  ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, linsolver);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  ODX_set_int_param(ctx, ODX_PARAM_SCALE, 0);
  ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
  const int loaded = ODX_init_problem(ctx, n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, xLo.data(), xUp.data(), m, cType.data(),
                   cLo.data(), cUp.data(), (int)jacVars.size(), jacVars.data(), jacCons.data(), (int)hessRows.size(),
                   hessRows.data(), hessCols.data(), x0.data(), nullptr);
  ODX_set_func_callback(ctx, chainFunc);
  ODX_set_grad_callback(ctx, chainGrad);
  ODX_set_hess_callback(ctx, chainHess);
  kktResult = KktTiming();
  setAlgorithmFakes(kktBenchBody, nullptr);
  std::vector<double> x(n), lambda(n + m);
  double obj = 0;
  const int solved = ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (loaded != 0 || kktResult.order == 0) printf("load %d, solve %d: no KKT system\n", loaded, solved);
  setAlgorithmFakes(nullptr, nullptr);
  ODX_free(&ctx);
  const KktTiming &t = kktResult;
  printf("%-10s %8d %9d | %10.2f %10.2f %6.3f | %lld/%lld\n", linsolver == LINSOLVER_MA27 ? "ma27" : "ma57", t.order,
         t.entries, 1e3 * t.ours, 1e3 * t.raw, t.raw > 0 ? t.ours / t.raw : 0.0, (long long)t.ourNegative,
         (long long)t.rawNegative);
  fflush(stdout);
}

void runKktCases(int n) {
  printf("barrier KKT, chained problem n = %d: assemble + factor + solve against raw MUMPS factor + solve\n", n);
  printf("%-10s %8s %9s | %10s %10s %6s | neg\n", "kind", "order", "entries", "ours ms", "raw ms", "ratio");
  BlasSingleThread oneThread;
  runKktCase(n, LINSOLVER_MA27);
  runKktCase(n, LINSOLVER_MA57);
}

double percent(double ours, double raw) { return raw > 0 ? 100.0 * (ours - raw) / raw : 0.0; }

}  // namespace

int main(int argc, char **argv) {
  const char *usage = "usage: sparse_solver_bench [grid ...] | kkt [n]  (grid 1..10000, n 3..100000000)\n";
  auto inRange = [](const char *text, long lo, long hi, int *value) {
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < lo || v > hi) return false;
    *value = (int)v;
    return true;
  };
  if (argc > 1 && strcmp(argv[1], "kkt") == 0) {
    int n = 100000;
    if (argc > 3 || (argc == 3 && !inRange(argv[2], 3, 100000000, &n))) {
      fputs(usage, stderr);
      return 2;
    }
    runKktCases(n);
    return 0;
  }
  std::vector<int> grids = {99, 200, 500};
  if (argc > 1) {
    grids.clear();
    for (int a = 1; a < argc; a++) {
      int g = 0;
      if (!inRange(argv[a], 1, 10000, &g)) {
        fputs(usage, stderr);
        return 2;
      }
      grids.push_back(g);
    }
  }
  printf("%-10s %7s | %9s %9s %6s | %9s %9s %6s | %9s %9s %6s | neg | ord\n", "layer", "n", "fact ms", "raw ms", "diff%",
         "solve ms", "raw ms", "diff%", "peak MB", "raw MB", "diff%");
  printf("(ord: the ordering of the layer's analysis, INFOG(7): 0 AMD, 2 AMF, 3 SCOTCH; the raw side runs AMD)\n");
  for (int g : grids) {
    const Kkt k = laplacianKkt(g);
    const int reps = g <= 100 ? 31 : g <= 200 ? 15 : 7;
    for (const Layer &l : LAYERS) {
      Timing t;
      {
        BlasSingleThread oneThread;  // both sides factor on one BLAS thread
        t = timeBoth(l, k, reps);
      }
      const long ours = peakKb(l, g, true), raw = peakKb(l, g, false);
      printf("%-10s %7d | %9.2f %9.2f %+6.1f | %9.3f %9.3f %+6.1f | %9.1f %9.1f %+6.1f | %lld/%lld | %d\n", l.name, k.n,
             1e3 * t.layerFactor, 1e3 * t.rawFactor, percent(t.layerFactor, t.rawFactor), 1e3 * t.layerSolve,
             1e3 * t.rawSolve, percent(t.layerSolve, t.rawSolve), ours / 1024.0, raw / 1024.0,
             percent((double)ours, (double)raw), (long long)t.layerNegative, (long long)t.rawNegative, t.layerOrdering);
      fflush(stdout);
    }
  }
  runKktCases(100000);
  return 0;
}
