/*
 * Analyses, factors and solves the two symmetric linear systems of the active-set method, AUG and
 * KKT, with MA57 or MA27 as the workspace's kind says. The solves use the factors left in the
 * workspace, so factorActiveSetSystem has to run before solveActiveSetSystem. A singular matrix
 * raises a retry counter and, while the matrix is filled again, a flag; activeSetRegularization
 * reads both to choose the diagonal shift.
 */
#include "activeset/active_set_factor.h"

#include <math.h>
#include <string.h>

#include "activeset/active_set_debug_files.h"
#include "core/kernel_accounting.h"
#include "core/timers.h"
#include "linalg/blas.h"
#include "linalg/blas_threads.h"
#include "linalg/coo_products.h"
#include "linalg/linsolver_control.h"
#include "linalg/solver_kits.h"
#include "output/debug_files.h"

namespace {

// Turns the 1-based positions of the HSL documentation into C indices: at(1) is element 0, the
// INFO[0] of the debug lines.
constexpr int at(int i) { return i - 1; }

// The largest regularization, and the one taken at iteration 0 when the
// errors give (next to) nothing.
constexpr double MAX_REGULARIZATION = 1e-8;
// Error products at or below this count as nothing at iteration 0.
constexpr double NEGLIGIBLE_REGULARIZATION = 1e-15;
// A retry counter above this regularizes every assembly and retries no more.
constexpr int RETRY_LIMIT = 2;
// A non-positive pivot threshold is raised to this on a retry.
constexpr double MIN_RETRY_PIVOT = 1e-15;
// Refinement ends once the residual is this small relative to max(1, ||rhs||).
constexpr double REFINE_TOL = 1e-6;
// MA27's analysis asks for more integer space with this status.
constexpr int64_t MA27_INTEGER_SPACE_SHORT = -3;

struct SystemNames {
  const char *label;  // "AUG" or "KKT"
  int analyzeTimer, factorTimer, solveTimer;
};

SystemNames namesOf(ActiveSetSystem system) {
  if (system == AS_AUG) return {"AUG", TIMER_AUG_ANALYZE, TIMER_AUG_FACTOR, TIMER_AUG_SOLVE};
  return {"KKT", TIMER_KKT_ANALYZE, TIMER_KKT_FACTOR, TIMER_KKT_SOLVE};
}

// Returns a pointer because the factorization increments the counter in place. AUG and KKT count
// apart, so trouble in one does not regularize the other.
int *retryCounter(ODX_context *ctx, ActiveSetSystem system) {
  RetryState &r = ctx->progress.linsolverRetry;
  return system == AS_AUG ? &r.augRetries : &r.kktRetries;
}

int *retryFlag(ODX_context *ctx, ActiveSetSystem system) {
  RetryState &r = ctx->progress.linsolverRetry;
  return system == AS_AUG ? &r.augRegularize : &r.kktRegularize;
}

void analyse(ODX_context *ctx, ActiveSetSystem system, LinsolverWorkspace *ws) {
  SolveStatistics &s = ctx->stats;
  const SystemNames names = namesOf(system);
  KernelAccounting timing(ctx, names.analyzeTimer, system == AS_AUG ? &s.augAnalyses : &s.kktAnalyses);
  if (ws->kind == LINSOLVER_MA57) {
    MA57AD(ctx, ws);
    if (ws->info[at(1)] != 0)
      debugFileLine(ctx, activeSetDebugFile(ctx, AS_DEBUG_SUMMARY), "MA57AD: %s INFO[0]=%d\n", names.label,
                    (int)ws->info[at(1)]);
    growIntFactor(ws, ws->info[at(10)]);
    growRealFactor(ws, ws->info[at(9)]);
    return;
  }
  MA27AD(ctx, ws);
  // Each round takes the reported need plus a quarter in integer division, so a report of 1000
  // gives 1250. Any other status, errors included, ends the loop.
  while (ws->info[at(1)] == MA27_INTEGER_SPACE_SHORT) {
    ws->intFactorLength = ws->info[at(2)] + ws->info[at(2)] / 4;
    MA27AD(ctx, ws);
  }
  // MA27 reports its integer and real lengths at positions 6 and 5, where MA57 uses 10 and 9.
  growIntFactor(ws, ws->info[at(6)]);
  growRealFactor(ws, ws->info[at(5)]);
}

// MA57 until it no longer asks for space; each request grows a length.
void factorMa57(ODX_context *ctx, LinsolverWorkspace *ws, const char *label) {
  for (;;) {
    MA57BD(ctx, ws);
    const int64_t status = ws->info[at(1)];
    if (status != 0)
      debugFileLine(ctx, activeSetDebugFile(ctx, AS_DEBUG_SUMMARY), "MA57BD: %s INFO[0]=%d\n", label, (int)status);
    if (!growMa57FactorSpace(ctx, ws)) return;
  }
}

void factor(ODX_context *ctx, ActiveSetSystem system, LinsolverWorkspace *ws) {
  SolveStatistics &s = ctx->stats;
  const SystemNames names = namesOf(system);
  KernelAccounting timing(ctx, names.factorTimer, system == AS_AUG ? &s.augFactors : &s.kktFactors);
  // A matrix of order n has at most n negative pivots, so n + 1 is out of reach: 6 for order 5.
  ws->negPivotLimit = (int64_t)ws->order + 1;
  if (ws->kind == LINSOLVER_MA57)
    factorMa57(ctx, ws, names.label);
  else
    MA27BD(ctx, ws);
}

void kitSolve(ODX_context *ctx, ActiveSetSystem system, LinsolverWorkspace *ws, double *v) {
  SolveStatistics &s = ctx->stats;
  const SystemNames names = namesOf(system);
  {
    KernelAccounting timing(ctx, names.solveTimer, system == AS_AUG ? &s.augSolves : &s.kktSolves);
    if (ws->kind == LINSOLVER_MA57) {
      MA57CD(ctx, ws, v);
      if (ws->info[at(1)] != 0)
        debugFileLine(ctx, activeSetDebugFile(ctx, AS_DEBUG_SUMMARY), "MA57CDa: %s INFO[0]=%d\n", names.label,
                      (int)ws->info[at(1)]);
    } else {
      MA27CD(ctx, ws, v);
    }
  }
  // A NaN or infinite entry becomes zero, which keeps it out of the refinement's sums and norms.
  // The loop sits outside the timed block.
  for (int k = 0; k < ws->order; k++)
    if (!isfinite(v[k])) v[k] = 0.0;
}

}  // namespace

LinsolverWorkspace *activeSetWorkspace(ODX_context *ctx, ActiveSetSystem system) {
  return system == AS_AUG ? &ctx->activeSet.augSystem : &ctx->activeSet.kktSystem;
}

// The shift is zero unless the counter has passed its limit, which lasts, or the flag is up, which
// covers a single refill.
double activeSetRegularization(ODX_context *ctx, ActiveSetSystem system) {
  LinsolverWorkspace *ws = activeSetWorkspace(ctx, system);
  double value = 0.0;
  if (*retryCounter(ctx, system) > RETRY_LIMIT || *retryFlag(ctx, system) != 0) {
    const SolveProgress &p = ctx->progress;
    // The shift shrinks with the errors: a larger error of 0.5 gives 5e-9, while 3 would give 3e-8
    // and is capped at 1e-8.
    const double b = MAX_REGULARIZATION * fmax(p.absFeasError, p.absOptError);
    if (ctx->stats.iters == 0 && b <= NEGLIGIBLE_REGULARIZATION)
      value = MAX_REGULARIZATION;
    else
      value = b < MAX_REGULARIZATION ? b : MAX_REGULARIZATION;  // a NaN b gives the cap
    debugFileLine(ctx, activeSetDebugFile(ctx, AS_DEBUG_SUMMARY), "*** %s regvalue = %e\n", namesOf(system).label,
                  value);
  }
  ws->regValue = value;
  return value;
}

void factorActiveSetSystem(ODX_context *ctx, ActiveSetSystem system, const Reassembly &reassembly) {
  LinsolverWorkspace *ws = activeSetWorkspace(ctx, system);
  int *counter = retryCounter(ctx, system);
  // One BLAS thread count for the analyses, factorizations and the retry.
  BlasSingleThread oneThread;
  for (bool firstPass = true;; firstPass = false) {
    analyse(ctx, system, ws);
    factor(ctx, system, ws);
    // At most two passes run per call. With the counter at 2 a singular matrix still gets its
    // retry and leaves 3; from then on a singular result is accepted at once.
    if (!factorizationSingular(ctx, ws) || *counter > RETRY_LIMIT || !firstPass) break;
    (*counter)++;
    // The raised threshold stays in the workspace for later factorizations; a positive one is
    // kept.
    if (ws->cntl[at(1)] <= 0.0) ws->cntl[at(1)] = MIN_RETRY_PIVOT;
    debugFileLine(ctx, activeSetDebugFile(ctx, AS_DEBUG_SUMMARY),
                  system == AS_AUG ? "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n"
                                   : "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n",
                  ws->cntl[at(1)], *counter);
    int *flag = retryFlag(ctx, system);
    *flag = 1;
    // The flag must be up during the fill, since a counter of 1 or 2 does not yet ask for a shift.
    reassembly.fill(ctx, reassembly.data);
    *flag = 0;
  }
  // Read after the loop, so the count of negative eigenvalues belongs to the last factorization.
  if (system == AS_KKT)
    ctx->activeSet.kktNegEigen = ws->kind == LINSOLVER_MA57 ? ws->info[at(24)] : ws->info[at(15)];
}

// Overwrites rhs with the solution. Both systems share the same three refinement buffers.
void solveActiveSetSystem(ODX_context *ctx, ActiveSetSystem system, double *rhs, int maxRefine) {
  ActiveSetState &a = ctx->activeSet;
  LinsolverWorkspace *ws = activeSetWorkspace(ctx, system);
  const int order = ws->order;
  BlasSingleThread oneThread;
  if (maxRefine < 1) {
    kitSolve(ctx, system, ws, rhs);
    return;
  }
  double *saved = a.augRefineRhs, *iterate = a.augRefineResid, *best = a.augRefineBest;
  // The floor of 1 makes the test absolute for small right-hand sides: a norm of 200 allows a
  // residual of 2e-4, a norm of 0.01 still allows 1e-6.
  const double beta = fmax(1.0, blasDnrm2(ctx, order, rhs, 1));
  memcpy(saved, rhs, (size_t)order * sizeof(double));
  double bestRho = 0.0;
  bool met = false;
  // In this loop rhs goes in as the residual and comes out of the solve as the correction added to
  // iterate.
  for (int i = 0;; i++) {
    kitSolve(ctx, system, ws, rhs);
    if (i == 0)
      memcpy(iterate, rhs, (size_t)order * sizeof(double));
    else
      blasDaxpy(ctx, order, 1.0, rhs, 1, iterate, 1);
    symCooMatVec(ctx, 1, order, ws->entryCount, ws->values, ws->rows, ws->cols, iterate, rhs);
    for (int k = 0; k < order; k++) rhs[k] = saved[k] - rhs[k];
    const double rho = blasDnrm2(ctx, order, rhs, 1) / beta;
    if (rho <= REFINE_TOL) {
      met = true;
      break;
    }
    // The first pass must store its iterate, because bestRho starts at 0 and no residual could be
    // below it.
    if (i == 0 || rho < bestRho) {
      bestRho = rho;
      memcpy(best, iterate, (size_t)order * sizeof(double));
    }
    // The first solve is not counted as refinement: maxRefine of 2 allows three solves.
    if (i + 1 > maxRefine) break;
  }
  // By now rhs holds a residual, so the solution is copied back; corrections that made things
  // worse are dropped.
  memcpy(rhs, met ? iterate : best, (size_t)order * sizeof(double));
}
