/*
 * Evaluates the user's functions and derivatives into the arrays of ProblemData. The entries that
 * take a point x copy it into the internal problem, map it to the user's variables, call the
 * evaluation wrappers or the library's finite differences, and map the results back. These steps
 * share the context's single set of arrays, so a new evaluation overwrites the last one.
 * evaluateUserDerivatives and evaluateFCGA skip the mapping and work at the user point already in
 * p.x.
 */
#include "problem/evaluation/evaluation_at_point.h"

#include <string.h>

#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

bool residualArrays(const ODX_context *ctx) { return hasResidualForm(ctx) && ctx->problem.lsq.numRes > 0; }

void copyPointIn(ODX_context *ctx, const double *x) {
  InternalProblem &ip = ctx->internal;
  // The caller may pass ip.x itself; memcpy must not be given overlapping ranges, so that case is
  // skipped.
  if (ip.numVars > 0 && x != ip.x) memcpy(ip.x, x, (size_t)ip.numVars * sizeof(double));
}

}  // namespace

int evaluateFunctionsAt(ODX_context *ctx, const double *x) {
  ProblemData &p = ctx->problem;
  copyPointIn(ctx, x);
  internalToUser(ctx);
  const bool lsq = residualArrays(ctx);
  const int result = callbackForEVALFC(ctx, p.x, nullptr, &p.obj, lsq ? p.lsq.res : p.c, p.objGrad,
                                       lsq ? p.lsq.resJac : p.jac, nullptr, nullptr, ctx->callbacks.userParams);
  // Runs after a failed evaluation too, before the code is returned.
  userToInternal(ctx);
  return result;
}

// Returns 1 for failure, the reverse of the wrappers it calls. The best-point arguments reach
// findiffGradient alone; user-supplied derivatives leave them untouched.
int evaluateUserDerivatives(ODX_context *ctx, double *bestX, double *bestObj, double *bestC) {
  ProblemData &p = ctx->problem;
  const bool lsq = residualArrays(ctx);
  double *jacValues = lsq ? p.lsq.resJac : p.jac;
  void *userParams = ctx->callbacks.userParams;
  ctx->progress.derivativeEvals++;
  bool failed;
  if (libraryFiniteDifferences(ctx)) {
    failed = findiffGradient(ctx, p.x, p.objGrad, jacValues, bestX, bestObj, bestC, userParams) != 1;
  } else {
    const int result = callbackForEVALGA(ctx, p.x, nullptr, &p.obj, lsq ? p.lsq.res : p.c, p.objGrad, jacValues,
                                         nullptr, nullptr, userParams);
    // A crossover goes on from the values it has.
    failed = result != 1 && ctx->progress.crossoverActive == 0;
  }
  return failed ? 1 : 0;
}

bool derivativesReadOnlyX(const ODX_context *ctx) {
  return !libraryFiniteDifferences(ctx) && !hasResidualForm(ctx) && !hasJacobianForm(ctx) &&
         ctx->header.isQpSubsolver == 0;
}

int evaluateDerivativesAt(ODX_context *ctx, const double *x, double *bestX, double *bestObj, double *bestC) {
  copyPointIn(ctx, x);
  internalToUser(ctx);
  const int failed = evaluateUserDerivatives(ctx, bestX, bestObj, bestC);
  userToInternal(ctx);
  return failed;
}

// Forward differences subtract the function values at the base point, so these must be refreshed
// at x first; values left from another point would spoil the quotients. The other modes go
// straight to the derivatives.
int evaluateDerivativesAtPerturbedPoint(ODX_context *ctx, const double *x) {
  if (ctx->options.gradopt == GRADOPT_FORWARD && evaluateFunctionsAt(ctx, x) < 0) return 1;
  return evaluateDerivativesAt(ctx, x, nullptr, nullptr, nullptr);
}

int evaluateFCGA(ODX_context *ctx, int *status, int evalFunctions) {
  ProblemData &p = ctx->problem;
  const CallbackTable &cb = ctx->callbacks;
  const bool residualArrays = hasResidualForm(ctx) && p.lsq.numRes > 0;
  double *values = residualArrays ? p.lsq.res : p.c;
  double *jacValues = residualArrays ? p.lsq.resJac : p.jac;
  const bool functions = cb.funcCallback != nullptr || hasResidualForm(ctx);
  const bool gradients = cb.gradCallback != nullptr || hasJacobianForm(ctx);

  if (evalFunctions != 0 && functions) {
    int result = callbackForEVALFC(ctx, p.x, nullptr, &p.obj, values, p.objGrad, jacValues, nullptr, nullptr,
                                   cb.userParams);
    // An evaluation error gets its own code, -2, so the caller can tell it from the other
    // failures, which give -1. On either, *status keeps its old value.
    if (result == ODX_RC_EVAL_ERR) return -2;
    if (result < 0) return -1;
  }
  if (libraryFiniteDifferences(ctx) && functions) {
    if (findiffGradient(ctx, p.x, p.objGrad, jacValues, nullptr, nullptr, nullptr, cb.userParams) == 0) return -1;
  } else if (gradients) {
    if (callbackForEVALGA(ctx, p.x, nullptr, &p.obj, values, p.objGrad, jacValues, nullptr, nullptr,
                          cb.userParams) == 0)
      return -1;
  }
  *status = 2;
  return 0;
}
