/*
 * Runs analysis, factorization and solution for both active-set systems, with the system argument
 * choosing workspace, timers, counters and retry state. A singular matrix is assembled again with
 * regularization and factored a second time, at most once per call. The retry counters live in the
 * solve's progress, so they carry over from call to call and eventually make regularization
 * permanent. Assembly asks activeSetRegularization for its delta, which is how the retry flag
 * raised here reaches the matrix. Solving can refine the result against a saved copy of the
 * right-hand side.
 */
#include "activeset/linear_systems/active_set_factor.h"

#include <math.h>
#include <string.h>

#include "activeset/basics/active_set_debug_files.h"
#include "core/kernel_accounting.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/blas_threads.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "output/debug_files.h"

namespace {


// The largest regularization, and the one taken at iteration 0 when the
// errors give (next to) nothing.
constexpr double MAX_REGULARIZATION = 1e-8;
// Error products at or below this count as nothing at iteration 0.
constexpr double NEGLIGIBLE_REGULARIZATION = 1e-15;
// A retry counter above this regularizes every assembly and retries no more.
constexpr int RETRY_LIMIT = 2;

struct SystemNames {
  const char *label;  // "AUG" or "KKT"
  int analyzeTimer, factorTimer, solveTimer;
};

SystemNames namesOf(ActiveSetSystem system) {
  if (system == AS_AUG) return {"AUG", TIMER_AUG_ANALYZE, TIMER_AUG_FACTOR, TIMER_AUG_SOLVE};
  return {"KKT", TIMER_KKT_ANALYZE, TIMER_KKT_FACTOR, TIMER_KKT_SOLVE};
}

// Each system counts its own singular matrices, so trouble in one does not regularize the other.
int *retryCounter(ODX_context *ctx, ActiveSetSystem system) {
  RetryState &r = ctx->progress.linsolverRetry;
  return system == AS_AUG ? &r.augRetries : &r.kktRetries;
}

int *retryFlag(ODX_context *ctx, ActiveSetSystem system) {
  RetryState &r = ctx->progress.linsolverRetry;
  return system == AS_AUG ? &r.augRegularize : &r.kktRegularize;
}

LinsolverTrace traceOf(ODX_context *ctx, ActiveSetSystem system) {
  SolveStatistics &s = ctx->stats;
  const bool aug = system == AS_AUG;
  return LinsolverTrace{activeSetDebugFile(ctx->activeSet.stats, AS_DEBUG_SUMMARY), aug ? 0 : 1, 1,
                        aug ? "MA57CDa: AUG" : "MA57CDa: KKT", namesOf(system).solveTimer,
                        aug ? &s.augSolves : &s.kktSolves};
}

// Analysis before every factorization, its failure left to the
// factorization's status.
void analyse(ODX_context *ctx, ActiveSetSystem system, LinsolverWorkspace *ws) {
  SolveStatistics &s = ctx->stats;
  KernelAccounting timing(ctx, namesOf(system).analyzeTimer, system == AS_AUG ? &s.augAnalyses : &s.kktAnalyses);
  linsolverAnalyse(ctx, ws, traceOf(ctx, system));
}

void factor(ODX_context *ctx, ActiveSetSystem system, LinsolverWorkspace *ws) {
  SolveStatistics &s = ctx->stats;
  KernelAccounting timing(ctx, namesOf(system).factorTimer, system == AS_AUG ? &s.augFactors : &s.kktFactors);
  // A matrix of this order has at most that many negative pivots, so the limit cannot be hit. The
  // cast comes before the addition, which keeps the sum from overflowing an int.
  linsolverSetNegativeLimit(ws, (int64_t)ws->order + 1);
  linsolverFactor(ctx, ws, traceOf(ctx, system));
}

}  // namespace

LinsolverWorkspace *activeSetWorkspace(AsSystems &systems, ActiveSetSystem system) {
  return system == AS_AUG ? &systems.augSystem : &systems.kktSystem;
}

double activeSetRegularization(ODX_context *ctx, ActiveSetSystem system) {
  LinsolverWorkspace *ws = activeSetWorkspace(ctx->activeSet.systems, system);
  double value = 0.0;
  // The counter is incremented at each retry. After the third it stands at 3, and from then on
  // every assembly is regularized without the flag.
  if (*retryCounter(ctx, system) > RETRY_LIMIT || *retryFlag(ctx, system) != 0) {
    const SolveProgress &p = ctx->progress;
    // The value shrinks with the errors: errors of 0.01 and 0.5 give 5e-9, while an error of 3
    // gives 3e-8 and is cut to 1e-8.
    const double b = MAX_REGULARIZATION * fmax(p.absFeasError, p.absOptError);
    if (ctx->stats.iters == 0 && b <= NEGLIGIBLE_REGULARIZATION)
      value = MAX_REGULARIZATION;
    else
      value = b < MAX_REGULARIZATION ? b : MAX_REGULARIZATION;  // a NaN b gives the cap
    debugFileLine(ctx, activeSetDebugFile(ctx->activeSet.stats, AS_DEBUG_SUMMARY), "*** %s regvalue = %e\n",
                  namesOf(system).label, value);
  }
  // Stored even when it is 0, so a value from an earlier assembly does not linger.
  ws->regValue = value;
  return value;
}

void factorActiveSetSystem(ODX_context *ctx, ActiveSetSystem system, const Reassembly &reassembly) {
  LinsolverWorkspace *ws = activeSetWorkspace(ctx->activeSet.systems, system);
  int *counter = retryCounter(ctx, system);
  // One BLAS thread count for the analyses, factorizations and the retry.
  BlasSingleThread oneThread;
  // At most two passes. The second ends the loop even if the matrix is still singular, which
  // leaves the status in the workspace for the caller.
  for (bool firstPass = true;; firstPass = false) {
    analyse(ctx, system, ws);
    factor(ctx, system, ws);
    if (!factorizationSingular(ws) || *counter > RETRY_LIMIT || !firstPass) break;
    (*counter)++;
    // The higher pivot threshold applies to the second factorization, together with the
    // regularized matrix.
    linsolverRaisePivot(ws);
    debugFileLine(ctx, activeSetDebugFile(ctx->activeSet.stats, AS_DEBUG_SUMMARY),
                  system == AS_AUG ? "*** Singular AUG matrix: pivot = %e, regularize_aug = %d\n"
                                   : "*** Singular KKT matrix: pivot = %e, regularize_kkt = %d\n",
                  linsolverPivotThreshold(ws), *counter);
    // The flag must be up while fill runs, because the assembly reads it through
    // activeSetRegularization. It is lowered right after, so that the next ordinary assembly is
    // not regularized on its account.
    int *flag = retryFlag(ctx, system);
    *flag = 1;
    reassembly.fill(ctx, reassembly.data);
    *flag = 0;
  }
  // Taken after the loop, so the count belongs to the last factorization and not to a singular
  // first one.
  if (system == AS_KKT) ctx->activeSet.systems.kktNegEigen = linsolverNegativePivots(ws);
}

void solveActiveSetSystem(ODX_context *ctx, ActiveSetSystem system, double *rhs, int maxRefine) {
  ActiveSetState &a = ctx->activeSet;
  LinsolverWorkspace *ws = activeSetWorkspace(ctx->activeSet.systems, system);
  const int order = ws->order;
  BlasSingleThread oneThread;
  const LinsolverTrace trace = traceOf(ctx, system);
  if (maxRefine < 1) {
    linsolverSolve(ctx, ws, rhs, trace);
    return;
  }
  // Both systems share these three arrays, so a refined solve of one must finish before another
  // begins.
  double *saved = a.systems.augRefineRhs, *iterate = a.systems.augRefineResid, *best = a.systems.augRefineBest;
  // Scales the residual. The floor of 1 makes the test absolute for a small right-hand side and
  // avoids dividing by zero.
  const double beta = fmax(1.0, blasDnrm2(ctx, order, rhs, 1));
  memcpy(saved, rhs, (size_t)order * sizeof(double));
  double bestRho = 0.0;
  bool met = false;
  for (int i = 0;; i++) {
    // On the first pass this solves for the right-hand side itself. Later passes solve for the
    // residual left in rhs, and the result is a correction added to iterate.
    linsolverSolve(ctx, ws, rhs, trace);
    if (i == 0)
      memcpy(iterate, rhs, (size_t)order * sizeof(double));
    else
      blasDaxpy(ctx, order, 1.0, rhs, 1, iterate, 1);
    const double rho = linsolverResidual(ctx, ws, saved, iterate, rhs, beta);
    if (rho <= LINSOLVER_REFINE_TOL) {
      met = true;
      break;
    }
    // Refinement can make the residual grow, so the best iterate is kept apart from the running
    // one.
    if (i == 0 || rho < bestRho) {
      bestRho = rho;
      memcpy(best, iterate, (size_t)order * sizeof(double));
    }
    // Tested after the residual, so the last correction is judged as well. With maxRefine = 5
    // there are at most six solves.
    if (i + 1 > maxRefine) break;
  }
  memcpy(rhs, met ? iterate : best, (size_t)order * sizeof(double));
}
