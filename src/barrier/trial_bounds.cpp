#include "barrier/trial_bounds.h"

#include "core/bound_types.h"

void checkTrialBounds(const ODX_context *ctx, int relaxEnd, const double *trial, const double *lower,
                      const double *upper, double tol, TrialBoundFlags *flags) {
  const InternalProblem &ip = ctx->internal;
  for (int i = 0; i < ip.numVars; i++) {
    if (ip.xBndClass != nullptr && ip.xBndClass[i] == BOUND_EQUAL) continue;
    const bool atLower = lower[i] > -ODX_INFBOUND && trial[i] - lower[i] <= tol;
    const bool atUpper = upper[i] < ODX_INFBOUND && upper[i] - trial[i] <= tol;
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
