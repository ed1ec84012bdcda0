/*
 * Brings the internal Hessian up to date for a given point and multipliers. evaluateHessian first
 * settles the multipliers, either start values or the caller's, and then updates a quasi-Newton
 * matrix or calls the user's callback. For the callback, data goes from the internal to the user's
 * problem, the returned values are checked there, and the result is mapped back.
 */
#include <math.h>
#include <string.h>

#include "activeset/evaluation/trial_point.h"
#include "problem/measures/undefined_values.h"
#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/return_codes.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// The first Hessian of a run gives every one-sided constraint at least
// this much multiplier, so that it carries constraint curvature.
constexpr double START_MULTIPLIER = 1.0;

void giveStartMultipliers(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ctx->stats.iters != 0 || ip.numCons < 1) return;
  for (int i = 0; i < ip.numCons; i++) {
    // Lower-bounded constraints carry negative multipliers here and upper-bounded ones positive:
    // for a lower bound 0 becomes -1, while -3 stays.
    if (ip.cBndClass[i] == BOUND_LOWER)
      ip.lambda[i] = fmin(-START_MULTIPLIER, ip.lambda[i]);
    else if (ip.cBndClass[i] == BOUND_UPPER)
      ip.lambda[i] = fmax(START_MULTIPLIER, ip.lambda[i]);
  }
}

// The user's Hessian values: with start multipliers undefined values
// become 0, otherwise the first one ends the solve.  true when they are
// usable.
bool checkHessianValues(ODX_context *ctx, bool replaceUndefined) {
  ProblemData &p = ctx->problem;
  // Each pass clears one undefined entry and searches again, so the check below finds none left in
  // this mode.
  for (int k = firstUndefinedEntry(p.nnzH, p.hess); replaceUndefined && k >= 0;
       k = firstUndefinedEntry(p.nnzH, p.hess))
    p.hess[k] = 0.0;
  const int bad = firstUndefinedEntry(p.nnzH, p.hess);
  if (bad < 0) return true;
  ctx->returnCode = ODX_RC_EVAL_ERR;
  if (ctx->options.outlev > 0)
    printMessage(ctx, "ERROR: Hessian element hess[%d] undefined at current point.\n", bad);
  reportNoProgress(ctx);
  return false;
}

}  // namespace

int evaluateHessian(ODX_context *ctx, const HessianRequest &req) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  ctx->solveStatus = req.request;
  if (ip.numVars > 0) memcpy(ip.x, req.x, (size_t)ip.numVars * sizeof(double));
  const bool start = req.useStartMultipliers != 0;
  if (start) {
    giveStartMultipliers(ctx);
  } else {
    if (req.internalMultipliers != nullptr)
      memcpy(ip.lambda, req.internalMultipliers, (size_t)(ip.numCons + ip.numVars) * sizeof(double));
    // The skip comes after the copy, so ip.lambda is current even when no Hessian is evaluated. An
    // LP gets past this line only with start multipliers.
    if (req.skip != 0 || ip.isLP != 0) return 0;
  }
  const int hessopt = ctx->options.hessopt;
  if (quasiNewtonHessian(hessopt)) {
    updateQuasiNewton(ctx, a.step.activeSetStep,
                      QuasiNewtonWork{a.hessian.qnWorkY, a.hessian.qnWorkBs, a.hessian.qnWorkR}, NO_BARRIER_OBJECTIVE);
    return ctx->returnCode < 0 ? 1 : 0;
  }
  if (hessopt != HESSOPT_EXACT && hessopt != HESSOPT_GAUSS_NEWTON) return 0;
  const bool qpSubsolver = ctx->header.isQpSubsolver != 0;
  // An LP's Hessian does not change with the point, so one successful evaluation serves the rest,
  // except in a QP subsolver.
  if (ip.isLP != 0 && a.iterate.lpHessianEvaluated != 0 && !qpSubsolver) return 0;
  internalToUser(ctx);
  const int result = qpSubsolver ? callbackForEVALH(ctx, req.request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac,
                                                    p.hess, p.hessVector, ctx->callbacks.userParams)
                                 : callbackForEVALH(ctx, req.request, p.x, p.lambda, nullptr, nullptr, nullptr,
                                                    nullptr, p.hess, p.hessVector, ctx->callbacks.userParams);
  const bool usable = result == 1 && checkHessianValues(ctx, start);
  if (result == 1 && !usable) ctx->solveStatus = SOLVE_STATUS_DONE;
  // The mapping back also runs after a failed callback or check; only then is the failure
  // returned.
  userToInternal(ctx);
  if (!usable) return 1;
  if (ip.isLP != 0) a.iterate.lpHessianEvaluated = 1;
  return 0;
}
