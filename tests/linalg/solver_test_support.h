// Fixtures of the sparse solver tests: KKT-shaped matrices with dense
// references, their installation into a context's workspace for a solver
// kind, and a test assembly that re-fills the values with the
// regularization the context computes.
#pragma once

#include <math.h>
#include <stddef.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "barrier/linear_systems/barrier_factor.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "linalg/solver_kits/solver_kits.h"
#include "problem/problem_data/linalg_options.h"
#include "output/debug_files.h"
#include "test_support.h"

extern "C" void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
                       double *work, const int *lwork, int *info, size_t jobzLength, size_t uploLength);

// A symmetric matrix as its lower triangle (1-based, row >= column), with
// the number of leading "variable" rows; the rest are constraint rows.
struct SymMatrix {
  int n = 0;
  int numVars = 0;
  std::vector<int> rows, cols;
  std::vector<double> vals;

  void add(int r, int c, double v) {
    rows.push_back(std::max(r, c));
    cols.push_back(std::min(r, c));
    vals.push_back(v);
  }
  int entries() const { return (int)vals.size(); }
  std::vector<double> dense() const {
    std::vector<double> d((size_t)n * n, 0.0);
    for (int k = 0; k < entries(); k++) {
      int r = rows[k] - 1, c = cols[k] - 1;
      d[(size_t)c * n + r] += vals[k];
      if (r != c) d[(size_t)r * n + c] += vals[k];
    }
    return d;
  }
  std::vector<double> multiply(const std::vector<double> &x) const {
    std::vector<double> y(n, 0.0);
    for (int k = 0; k < entries(); k++) {
      int r = rows[k] - 1, c = cols[k] - 1;
      y[r] += vals[k] * x[c];
      if (r != c) y[c] += vals[k] * x[r];
    }
    return y;
  }
};

// Eigenvalues of a symmetric matrix by LAPACK.
inline std::vector<double> eigenvalues(const SymMatrix &m) {
  std::vector<double> a = m.dense(), w(m.n);
  int n = m.n, lwork = 64 * n + 64, info = 0;
  std::vector<double> work(lwork);
  dsyev_("N", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  return w;
}

inline int countBelow(const std::vector<double> &w, double limit) {
  return (int)std::count_if(w.begin(), w.end(), [&](double v) { return v < limit; });
}

inline double norm2(const std::vector<double> &v) {
  double s = 0.0;
  for (double x : v) s += x * x;
  return sqrt(s);
}

inline double relativeResidual(const SymMatrix &m, const std::vector<double> &x, const std::vector<double> &b) {
  std::vector<double> r = m.multiply(x);
  for (int i = 0; i < m.n; i++) r[i] -= b[i];
  return norm2(r) / std::max(1.0, norm2(b));
}

// [H A^T; A -D] with H given densely (lower triangle used), A (m x n) by
// rows and D the constraint diagonal; every diagonal entry is stored so the
// regularization has a place to go.
inline SymMatrix kktMatrix(int n, int m, const std::vector<double> &h, const std::vector<double> &a,
                           const std::vector<double> &d) {
  SymMatrix k;
  k.n = n + m;
  k.numVars = n;
  for (int j = 0; j < n; j++)
    for (int i = j; i < n; i++)
      if (i == j || h[(size_t)j * n + i] != 0.0) k.add(i + 1, j + 1, h[(size_t)j * n + i]);
  for (int r = 0; r < m; r++)
    for (int j = 0; j < n; j++)
      if (a[(size_t)r * n + j] != 0.0) k.add(n + r + 1, j + 1, a[(size_t)r * n + j]);
  for (int r = 0; r < m; r++) k.add(n + r + 1, n + r + 1, -d[r]);
  return k;
}

// A random symmetric positive definite n x n matrix (dense, by columns).
inline std::vector<double> randomSpd(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> b((size_t)n * n), h((size_t)n * n, 0.0);
  for (double &x : b) x = dist(gen);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double s = 0.0;
      for (int k = 0; k < n; k++) s += b[(size_t)k * n + i] * b[(size_t)k * n + j];
      h[(size_t)j * n + i] = s + (i == j ? n : 0.0);
    }
  return h;
}

inline std::vector<double> randomMatrix(int rows, int cols, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> a((size_t)rows * cols);
  for (double &x : a) x = dist(gen);
  return a;
}

// A pivot threshold that bounds element growth, for tests of solution
// accuracy: the default pivot (1e-8) trades accuracy for speed and relies
// on the callers' iterative refinement.
constexpr double STABLE_PIVOT = 0.01;

// The caller's side of a barrier system under test: the matrix whose
// values the test assembly writes (with the regularization of the system
// subtracted on the constraint diagonals), the workspace, the rules and the
// retry state a method would own.
struct AssemblySource {
  const SymMatrix *matrix = nullptr;
  int system = BARRIER_AUG;
  LinsolverWorkspace *ws = nullptr;
  FactorRules rules{};
  RetryState retry{};
  int assemblies = 0;
  int regularizedRetries = 0;  // re-assemblies with the retry flag set
  std::vector<double> deltas;  // delta of every assembly
};

// One per thread, so that threads can assemble at the same time.
inline AssemblySource &assemblySource() {
  static thread_local AssemblySource source;
  return source;
}

// Position of each lower-triangle entry in the workspace's value order.
inline std::vector<int> &valuePositions() {
  static thread_local std::vector<int> positions;
  return positions;
}

inline void testAssemble(ODX_context *ctx, void *data, int regularize) {
  AssemblySource &s = *static_cast<AssemblySource *>(data);
  const bool aug = s.system == BARRIER_AUG;
  LinsolverWorkspace *ws = s.ws;
  double delta = 0.0;
  if (regularize)
    delta = aug ? barrierAugRegularization(ctx->options, ws, s.rules, &s.retry)
                : barrierKktRegularization(ctx->options, ws, s.rules, &s.retry);
  s.assemblies++;
  if ((aug ? s.retry.augRegularize : s.retry.kktRegularize) == 1) s.regularizedRetries++;
  s.deltas.push_back(delta);
  const SymMatrix &m = *s.matrix;
  for (int k = 0; k < m.entries(); k++) {
    double v = m.vals[k];
    if (m.rows[k] == m.cols[k] && m.rows[k] > m.numVars) v -= delta;
    ws->values[valuePositions()[k]] = v;
  }
}

// The assembly as the test's caller hands it over.
inline void testAssemble(ODX_context *ctx, int regularize) { testAssemble(ctx, &assemblySource(), regularize); }

// Installs the pattern of m into the system's workspace for a solver kind
// (compressed upper rows for PARDISO, coordinates otherwise), with the
// controls and lengths a direct method gives it.  A linear
// program is read from the context's internal problem, as a method would.
inline void installSystem(ODX_context *ctx, int kind, int system, const SymMatrix &m) {
  LinsolverWorkspace *ws = system == BARRIER_AUG ? &ctx->barrier.systems.augSystem : &ctx->barrier.systems.kktSystem;
  ws->kind = kind;
  ws->order = m.n;
  ws->entryCount = m.entries();
  resizeInts(ctx, &ws->rows, m.entries());
  resizeInts(ctx, &ws->cols, m.entries());
  resizeDoubles(ctx, &ws->values, m.entries());
  resizeInts(ctx, &ws->bucketStarts, m.n + 1);
  std::vector<int> order(m.entries());
  for (int k = 0; k < m.entries(); k++) order[k] = k;
  if (kind == LINSOLVER_MKLPARDISO)
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return m.cols[a] != m.cols[b] ? m.cols[a] < m.cols[b] : m.rows[a] < m.rows[b];
    });
  valuePositions().assign(m.entries(), 0);
  std::vector<int> counts(m.n + 1, 0);
  for (int p = 0; p < m.entries(); p++) {
    const int k = order[p];
    ws->rows[p] = m.rows[k];
    ws->cols[p] = m.cols[k];
    ws->values[p] = m.vals[k];
    valuePositions()[k] = p;
    counts[m.cols[k]]++;
  }
  ws->bucketStarts[0] = 1;
  for (int r = 0; r < m.n; r++) ws->bucketStarts[r + 1] = ws->bucketStarts[r] + counts[r + 1];
  ws->analysisPending = 1;
  // The layer's controls and lengths through the solver interface: the
  // option's pivot, no pivoting for a linear program, the refinement a KKT
  // system needs; lengths forecast from the entries, grown by a quarter.
  const LinsolverSetup setup{ctx->options.pivot, ctx->internal.isLP, system == BARRIER_KKT, pardisoSettings(ctx)};
  linsolverSetControls(ws, setup);
  linsolverSizeFactors(ws, m.n, m.entries(), m.entries(), 4);
  AssemblySource &s = assemblySource();
  s = AssemblySource();
  s.matrix = &m;
  s.system = system;
  s.ws = ws;
  s.rules.constraintRows = m.n - m.numVars;
  s.rules.linearProgram = ctx->internal.isLP;
}

// factorBarrierSystem on the installed system, as its caller would call it.
inline void factorInstalled(ODX_context *ctx, int64_t expectedNegative) {
  AssemblySource &s = assemblySource();
  s.rules.expectedNegative = expectedNegative;
  s.rules.debugFile = ctx->barrier.debug.fpdebug != nullptr ? ctx->barrier.debug.fpdebug->barrier : nullptr;
  factorBarrierSystem(ctx, s.ws, s.system, s.rules, &s.retry, Assembly{testAssemble, &s});
}

// Analysis (when pending) and factorization of the installed values
// through the solver interface alone, as any caller of the layer does it,
// without a method's retry policy; the inertia read back into the
// workspace.
inline void interfaceFactor(ODX_context *ctx, LinsolverWorkspace *ws, int64_t expectedNegative) {
  const LinsolverTrace trace{nullptr, 1, 0, "MA57CD: KKT", 0, nullptr};
  linsolverSetNegativeLimit(ws, expectedNegative);
  if (ws->analysisPending && !linsolverAnalyse(ctx, ws, trace)) return;
  linsolverFactor(ctx, ws, trace);
  ws->inertia = linsolverInertia(ws);
}

// Solves in place with the kit of the workspace.
inline void kitSolve(ODX_context *ctx, LinsolverWorkspace *ws, std::vector<double> &rhs) {
  switch (ws->kind) {
    case LINSOLVER_MA27: MA27CD(ctx, ws, rhs.data()); break;
    case LINSOLVER_MA57: MA57CD(ctx, ws, rhs.data()); break;
    default:
      ws->phase = 33;
      ws->iparm[5] = 1;
      ws->iparm[7] = 2;
      pardiso(ctx, ws, rhs.data(), rhs.data());
      break;
  }
}

// The barrier debug file of a context, read back as text.
struct DebugFileCapture {
  IPDebugFiles files{};
  ODX_context *ctx;
  explicit DebugFileCapture(ODX_context *c) : ctx(c) {
    files.barrier = tmpfile();
    ctx->barrier.debug.fpdebug = &files;
    ctx->lateOptions.debug = ctx->blas.settings.debug = 1;
    ctx->options.outlev = 1;
  }
  ~DebugFileCapture() {
    ctx->barrier.debug.fpdebug = nullptr;
    fclose(files.barrier);
  }
  std::string text() {
    fflush(files.barrier);
    rewind(files.barrier);
    std::string s;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, files.barrier)) > 0) s.append(buffer, got);
    fseek(files.barrier, 0, SEEK_END);
    return s;
  }
};

inline int countOccurrences(const std::string &text, const std::string &piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
  return count;
}

inline std::string kindName(int kind) {
  switch (kind) {
    case LINSOLVER_MA27: return "ma27";
    case LINSOLVER_MA57: return "ma57";
    default: return "mklpardiso";
  }
}

// Runs body with the context's recovery point armed, as a solve would;
// returns 0 or the code of an unwinding.
template <class Body>
int armedCall(ODX_context *ctx, Body body) {
  return guardedCall(ctx, [&] { body(); return 0; }, [&](int code) {
    ctx->returnCode = code;
    return code;
  });
}

// Analysis and factorization straight through a kit, the factor lengths
// grown to the forecast as the callers do.
inline void kitAnalyseAndFactor(ODX_context *ctx, LinsolverWorkspace *ws) {
  switch (ws->kind) {
    case LINSOLVER_MA27:
      MA27AD(ctx, ws);
      growRealFactor(ws, ws->info[4]);
      growIntFactor(ws, ws->info[5]);
      MA27BD(ctx, ws);
      break;
    case LINSOLVER_MA57:
      MA57AD(ctx, ws);
      growRealFactor(ws, ws->info[8]);
      growIntFactor(ws, ws->info[9]);
      MA57BD(ctx, ws);
      break;
    default:
      ws->phase = 11;
      pardiso(ctx, ws, nullptr, nullptr);
      ws->phase = 22;
      pardiso(ctx, ws, nullptr, nullptr);
      break;
  }
}
