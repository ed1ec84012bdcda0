/*
 * Runs the termination test in a loop, and when it stops on a code that better multipliers might
 * turn into optimality, recomputes them and tests the same point again. Each retry leaves its
 * multipliers in asLambda, which are then mapped to the internal ones the test reads. An active
 * crossover that runs out of retries falls back to the barrier's result.
 */
#include "activeset/iteration/final_multipliers.h"

#include <math.h>

#include <algorithm>

#include "activeset/basics/active_set_debug_files.h"
#include "activeset/iteration/active_set_exit.h"
#include "activeset/iteration/active_set_termination.h"
#include "activeset/iteration/misqp_restarts.h"
#include "activeset/iteration/row_multipliers.h"
#include "activeset/linear_systems/active_set_systems.h"
#include "activeset/lp_step/active_set_lp_calls.h"
#include "activeset/lp_subproblem/working_set.h"
#include "core/kernel_accounting.h"
#include "core/memory.h"
#include "options/derivative_modes.h"
#include "output/debug_files.h"

namespace {

constexpr double NODE_CROSSOVER_FEAS = 1e-6;  // a node crossover this feasible keeps its point

// These codes describe a feasible point whose optimality was not shown, where the multipliers may
// be at fault. Infeasible and limit codes are not retried.
bool retryCode(int code) {
  return code == ODX_RC_NEAR_OPT || code == ODX_RC_FEAS_XTOL || code == ODX_RC_FEAS_NO_IMPROVE;
}

void gradientRetry(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  debugFileLine(ctx, activeSetDebugFile(ctx->activeSet.stats, AS_DEBUG_SUMMARY),
                "Trying updating gradients to get right multipliers...\n");
  a.termination.gradRetryAllowed = 0;
  buildWorkingSetMatrix(ctx->activeSet.workingSet, ctx->activeSet.rows, ctx->activeSet.dims, ctx->internal.numVars);
  // With 10 variables and 4 working-set members the order is 14. It must match the rebuilt working
  // set before the system is assembled and factored.
  a.systems.augOrder = ctx->internal.numVars + a.workingSet.workingSetSize;
  activeSetAugAssemble(ctx, 0);
  activeSetAugFactor(ctx, 0);
  int timed = 0;
  KernelAccounting timing(ctx, TIMER_LS_MULTIPLIERS, &timed);
  activeSetLSMultipliers(ctx, a.iterate.objGradCur, a.iterate.asLambda);
}

// A crossover that did not reach the optimum.
void crossoverFallback(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const SolveProgress &s = ctx->progress;
  if (a.termination.crossoverFailed != 0) return;
  // The barrier ended infeasible or worse, yet the crossover's point is feasible to 1e-6, so that
  // point is kept instead of the barrier's.
  if (ctx->header.isNodeSubsolver != 0 && ctx->crossoverBarrierCode <= ODX_RC_INFEASIBLE &&
      s.absFeasError < NODE_CROSSOVER_FEAS) {
    ctx->returnCode = ODX_RC_FEAS_NO_IMPROVE;
    storeActiveSetSolution(ctx);
  } else {
    restoreBestAsCurrent(ctx);
    ctx->returnCode = ctx->crossoverBarrierCode;
  }
  a.termination.crossoverFailed = 1;
  a.termination.crossoverSettled = 1;
}

}  // namespace

void finalMultipliersAndTest(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  SolveProgress &s = ctx->progress;
  const bool constrained = ctx->internal.isUnconstrained == 0;
  const int runningStatus = ctx->solveStatus;
  for (int pass = 1;; pass++) {
    // A retry pass that lets the solve go on must not leave it marked as stopped.
    ctx->solveStatus = runningStatus;
    activeSetTermination(ctx, pass);
    // Only a negative code stops the solve; 0 lets it go on.
    if (s.converged != 0 || ctx->returnCode < 0) ctx->solveStatus = SOLVE_STATUS_DONE;
    if (s.converged != 0) {
      if (a.step.stepAccepted == 0) {
        // The point stands as this iteration's result.
        a.step.stepAccepted = 1;
        a.step.stepNorm = 0.0;
        ctx->stats.iters++;
        if (s.crossoverActive != 0) a.stats.crossoverIters++;
      }
      return;
    }
    if (ctx->solveStatus != SOLVE_STATUS_DONE || a.misqp.misqpMode != 0) return;
    const bool retry = retryCode(ctx->returnCode) && constrained;
    // Gradients go first, LP2 second. With both allowed, a point can be tested on passes 1, 2 and
    // 3 before the loop breaks.
    if (retry && a.termination.gradRetryAllowed == 1) {
      gradientRetry(ctx);
    } else if (retry && a.termination.lp2RetryAllowed != 0 &&
               !(s.crossoverActive != 0 && a.stats.crossoverIters <= 1)) {
      debugFileLine(ctx, activeSetDebugFile(ctx->activeSet.stats, AS_DEBUG_SUMMARY),
                    "Trying final LP solve to get right multipliers...\n");
      a.termination.lp2RetryAllowed = 0;
      solveLP2(ctx);
    } else {
      break;
    }
    // Without this copy the next pass would start from the old multipliers.
    rowMultipliersToInternal(ctx, a.iterate.asLambda, nullptr, ctx->internal.lambda);
  }
  if (s.crossoverActive != 0) crossoverFallback(ctx);
}
