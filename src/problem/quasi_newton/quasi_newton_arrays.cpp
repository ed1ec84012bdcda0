/*
 * Sizes the quasi-Newton storage of a context from its problem dimensions and the orders held in
 * its progress record, and releases that storage again. The dense and limited-memory methods share
 * the gradient and Jacobian stores.
 */
#include "problem/quasi_newton/quasi_newton_arrays.h"

#include "core/memory.h"
#include "options/derivative_modes.h"

void allocateQuasiNewtonArrays(ODX_context *ctx) {
  const SolveProgress &s = ctx->progress;
  QuasiNewtonState &q = ctx->quasiNewton;
  if (s.nonlinearHessianArrays != 1) return;
  const uint64_t n = (uint64_t)ctx->internal.numVars;
  resizeDoubles(ctx, &q.qnSavedObjGrad, n);
  resizeDoubles(ctx, &q.qnLagGradNew, n);
  resizeDoubles(ctx, &q.qnLagGradOld, n);
  resizeDoubles(ctx, &q.qnSavedJacValues, (uint64_t)ctx->internal.nnzJ);
  // Both factors are widened before multiplying: an order of 50000 needs 2.5e9 entries, more than
  // a 32-bit int holds.
  resizeDoubles(ctx, &q.qnDenseHessian, (uint64_t)s.qnDenseOrder * (uint64_t)s.qnDenseOrder);
  // BFGS and SR1 stop here, leaving the limited-memory pointers untouched.
  if (ctx->options.hessopt != HESSOPT_LBFGS) return;
  const uint64_t pairs = (uint64_t)ctx->options.lmsize * (uint64_t)s.qnLbfgsOrder;
  resizeDoubles(ctx, &q.lbfgsS, pairs);
  resizeDoubles(ctx, &q.lbfgsY, pairs);
  resizeDoubles(ctx, &q.lbfgsMiddleFactor, (uint64_t)s.lbfgsMiddleLd * (uint64_t)s.lbfgsMiddleLd);
}

void releaseQuasiNewtonState(QuasiNewtonState &q) {
  freeDoubles(&q.qnSavedObjGrad);
  freeDoubles(&q.qnSavedJacValues);
  freeDoubles(&q.qnLagGradNew);
  freeDoubles(&q.qnLagGradOld);
  freeDoubles(&q.qnDenseHessian);
  freeDoubles(&q.lbfgsS);
  freeDoubles(&q.lbfgsY);
  freeDoubles(&q.lbfgsMiddleFactor);
}
