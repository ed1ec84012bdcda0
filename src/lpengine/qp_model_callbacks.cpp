/*
 * Computes the function, gradient and Hessian of the QP for the nested solver, reading them from
 * the record passed as user data. Each evaluation callback first runs qpCallbackPrologue, then its
 * body inside guardedBody, so that a stop request or a failure comes back as a return code.
 * Products with the Hessian go through qpHessianProduct into the record's work vector. The three
 * callbacks share that vector as scratch, so two of them must not run at once on one record;
 * nothing in it is reused by a later call.
 */
#include "lpengine/qp_model_callbacks.h"

#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/stop_request.h"
#include "linalg/kernels/coo_products.h"
#include "lpengine/lp_problem.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/quasi_newton/quasi_newton.h"

namespace {

// Does not test for null: the callbacks call it only after qpCallbackPrologue has refused a null
// pointer.
const QPSubproblemData &record(void *userParams) { return *static_cast<const QPSubproblemData *>(userParams); }

double dot(int n, const double *a, const double *b) {
  double s = 0.0;
  for (int j = 0; j < n; j++) s += a[j] * b[j];
  return s;
}

bool feasibilityQP(const QPSubproblemData &d) { return d.feasibility != 0; }

// Runs a callback body on the SQP context's data; an unwinding of the SQP
// context (memory) must not leave the callback.
template <class Body>
int guardedBody(Body &&body) {
  int result = 0;
  // runOnWorker turns an unwinding into a nonzero code; result then still holds 0, so the failure
  // has to be tested first.
  const int failure = runOnWorker([&] { result = body(); });
  return failure != 0 ? ODX_RC_CALLBACK_ERR : result;
}

}  // namespace

int qpCallbackPrologue(const void *userParams) {
  if (userParams == nullptr) return ODX_RC_CALLBACK_ERR;
  const QPSubproblemData &d = *static_cast<const QPSubproblemData *>(userParams);
  return isStopRequested(d.parent) ? ODX_RC_USER_TERMINATION : 0;
}

int qpHessianProduct(const QPSubproblemData &d, int nnzH, const double *v, double *out) {
  ODX_context *ctx = d.parent;
  switch (ctx->options.hessopt) {
    case HESSOPT_EXACT:
    case HESSOPT_BFGS:
    case HESSOPT_SR1:
    case HESSOPT_GAUSS_NEWTON:
      // These four options share one product because their Hessian is stored as a triangle; each
      // off-diagonal entry stands for both of its mirror positions.
      symCooMatVec(ctx, 0, d.n, nnzH, d.hessVals, d.hessRows, d.hessCols, v, out);
      return 0;
    case HESSOPT_LBFGS: {
      // The L-BFGS product covers just the leading numVars columns, so the slack entries get their
      // 0 from this fill.
      memset(out, 0, (size_t)d.n * sizeof(double));
      if (!feasibilityQP(d)) lbfgsHessVec(ctx, ctx->internal.numVars, v, out);
      return 0;
    }
    default:
      printMessage(ctx, "ERROR: THIS SQP HESSOPT NOT YET IMPLEMENTED!!!\n");
      return ODX_RC_CALLBACK_ERR;
  }
}

int qpModelFunc(const int, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                const double *, double *obj, double *c, double *, double *, double *, double *, void *userParams) {
  const int prologue = qpCallbackPrologue(userParams);
  if (prologue != 0) return prologue;
  const QPSubproblemData &d = record(userParams);
  return guardedBody([&] {
    // With H = 2, cost = 3 and x = 4, work becomes 8 and the objective 0.5*4*8 + 3*4 = 28.
    const int rc = qpHessianProduct(d, nnzH, x, d.work);
    if (rc != 0) return rc;
    setEvalSucceeded(d.parent, 1);
    *obj = 0.5 * dot(n, x, d.work) + dot(n, d.cost, x);
    cooMatVec(d.parent, 0, n, m, nnzJ, d.jacVals, d.jacCons, d.jacVars, x, c);
    return 0;
  });
}

int qpModelGrad(const int, const int n, const int, const int nnzJ, const int nnzH, const double *x, const double *,
                double *, double *, double *objGrad, double *jac, double *, double *, void *userParams) {
  const int prologue = qpCallbackPrologue(userParams);
  if (prologue != 0) return prologue;
  const QPSubproblemData &d = record(userParams);
  return guardedBody([&] {
    // The product is formed again rather than taken from qpModelFunc, whose last call may have
    // been at another x.
    const int rc = qpHessianProduct(d, nnzH, x, d.work);
    if (rc != 0) return rc;
    for (int j = 0; j < n; j++) objGrad[j] = d.work[j] + d.cost[j];
    if (nnzJ > 0) memcpy(jac, d.jacVals, (size_t)nnzJ * sizeof(double));
    return 0;
  });
}

int qpModelHess(const int evalRequestCode, const int n, const int, const int, const int nnzH, const double *,
                const double *, double *, double *, double *, double *, double *hess, double *hessVector,
                void *userParams) {
  const int prologue = qpCallbackPrologue(userParams);
  if (prologue != 0) return prologue;
  const QPSubproblemData &d = record(userParams);
  return guardedBody([&] {
    if (evalRequestCode == ODX_EVALH) {
      // Copied at each request, since the new-point callback may have shifted the diagonal in the
      // meantime.
      if (nnzH > 0) memcpy(hess, d.hessVals, (size_t)nnzH * sizeof(double));
    } else if (evalRequestCode == ODX_EVALH_NO_F) {
      if (nnzH > 0) memset(hess, 0, (size_t)nnzH * sizeof(double));
    }
    const bool product = evalRequestCode == ODX_EVALHV || evalRequestCode == ODX_EVALHV_NO_F;
    if (!product || hessVector == nullptr) return 0;
    if (evalRequestCode == ODX_EVALHV_NO_F || feasibilityQP(d)) {
      memset(hessVector, 0, (size_t)n * sizeof(double));
      return 0;
    }
    // hessVector is both the input and the result, so the product is built in work and copied back
    // only on success.
    const int rc = qpHessianProduct(d, nnzH, hessVector, d.work);
    if (rc == 0) memcpy(hessVector, d.work, (size_t)n * sizeof(double));
    return rc;
  });
}

int qpSilentPuts(const char *, void *) { return 0; }
