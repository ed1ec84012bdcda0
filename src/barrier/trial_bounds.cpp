/*
 * Tests a trial point against the variable bounds and requires positive relaxation variables,
 * lowering flags but never raising them; the barrier's own entry runs it at tolerance zero, only
 * when bounds matter, and keeps just evalAllowed.
 */
#include "barrier/trial_bounds.h"

#include "core/bound_types.h"

void checkTrialBounds(const ODX_context *ctx, int relaxEnd, const double *trial, const double *lower,
                      const double *upper, double tol, TrialBoundFlags *flags) {
  const InternalProblem &ip = ctx->internal;
  for (int i = 0; i < ip.numVars; i++) {
    if (ip.xBndClass != nullptr && ip.xBndClass[i] == BOUND_EQUAL) continue;
    // At tolerance zero a variable exactly on its bound already fails: trial 1 with lower 1 gives
    // 0 <= 0.
    const bool atLower = finiteLower(lower[i]) && trial[i] - lower[i] <= tol;
    const bool atUpper = finiteUpper(upper[i]) && upper[i] - trial[i] <= tol;
    if (!atLower && !atUpper) continue;
    flags->feasible = 0;
    flags->second = 0;
    if (boundsMustHold(ctx, i)) flags->evalAllowed = 0;
  }
  for (int i = ip.numVars; i < relaxEnd; i++) {
    if (trial[i] > 0.0) continue;
    flags->feasible = 0;
    flags->second = 0;
    flags->evalAllowed = 0;
  }
}

bool trialBoundsMatter(const ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  return ctx->barrier.modes.honorBnds == 1 || b.feasibility.feasibleModeOn != 0 || b.layout.relaxActive != 0 ||
         ctx->internal.numCompPairs > 0;
}

void checkBarrierTrialBounds(ODX_context *ctx, const double *trial) {
  if (!trialBoundsMatter(ctx)) return;
  const InternalProblem &ip = ctx->internal;
  // Starts from the current evalAllowed, so a 0 set earlier survives this check.
  TrialBoundFlags flags{1, 1, ctx->barrier.merit.evalAllowed};
  checkTrialBounds(ctx, ctx->barrier.layout.numVarsWithRelax, trial, ip.xLo, ip.xUp, 0.0, &flags);
  ctx->barrier.merit.evalAllowed = flags.evalAllowed;
}
