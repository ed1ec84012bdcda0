/*
 * Multiplies the Hessian of the Lagrangian by a vector, by the method that hessopt selects.
 * activeSetHessVec sends the request to a difference of gradients, the user's product callback,
 * the L-BFGS form or the stored matrix. The first two work through the internal problem's own
 * arrays: the difference route saves and restores the values around its perturbed evaluation, and
 * the callback route maps data to the user's problem and back. A return of 1 means that there is
 * no product to use.
 */
#include <math.h>
#include <string.h>

#include "activeset/evaluation/trial_point.h"
#include "problem/measures/undefined_values.h"
#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/return_codes.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "problem/mapping/user_internal_maps.h"
#include "problem/problem_data/internal_problem.h"

namespace {

// The internal problem's values at the current point, kept across an
// evaluation at a perturbed point.
struct SavedValues {
  // Taken before the perturbed evaluation, which overwrites the internal Jacobian, constraint
  // values and objective.
  ScratchBlock<double> jac;
  ScratchBlock<double> c;
  double obj;
  SavedValues(ODX_context *ctx, const InternalProblem &ip)
      : jac(ctx, (uint64_t)ip.nnzJ), c(ctx, (uint64_t)ip.numCons), obj(ip.obj) {
    if (ip.nnzJ > 0) memcpy(jac.get(), ip.jac, (size_t)ip.nnzJ * sizeof(double));
    if (ip.numCons > 0) memcpy(c.get(), ip.c, (size_t)ip.numCons * sizeof(double));
  }
  void restore(ODX_context *ctx, int n, const double *x) {
    InternalProblem &ip = ctx->internal;
    ownInternalJacobian(ctx);
    if (ip.nnzJ > 0) memcpy(ip.jac, jac.get(), (size_t)ip.nnzJ * sizeof(double));
    if (ip.numCons > 0) memcpy(ip.c, c.get(), (size_t)ip.numCons * sizeof(double));
    ip.obj = obj;
    memcpy(ip.x, x, (size_t)n * sizeof(double));
    // The gradient is not saved but taken from objGradCur, so x has to be the point at which
    // objGradCur was computed.
    memcpy(ip.objGrad, ctx->activeSet.iterate.objGradCur, (size_t)n * sizeof(double));
  }
};

// hv_j -= sum over the Jacobian entries of variable j of (a'' - A_entry)
// lambda_row, a'' the perturbed value in A's orientation.  A range
// constraint has two rows: +a with the lower side's multiplier and -a with
// the upper side's.
void subtractConstraintCurvature(ODX_context *ctx, const double *lambda, const double *jacPerturbed, double *hv) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  // Counts, for each variable, how many of its matrix entries have been used. The Jacobian
  // triplets must therefore meet a variable's entries in the order in which rowMatVal stores them.
  ScratchBlock<int> fill(ctx, (uint64_t)ip.numVars);
  memset(fill.get(), 0, (size_t)ip.numVars * sizeof(int));
  for (int k = 0; k < ip.nnzJ; k++) {
    // conRowIndex counts from 1, so 0 stands for a constraint without a row and gives row = -1.
    const int i = ip.jacIndexCons[k], j = ip.jacIndexVars[k], row = a.rows.conRowIndex[i] - 1;
    const int cls = ip.cBndClass[i];
    // Leaving before the counter moves is right because such a constraint takes no place in
    // rowMatVal.
    if (row < 0) continue;
    // varEntryStart also counts from 1: with a start of 4, the variable's first entry is at
    // position 3 and its next at 4.
    int pos = a.rows.varEntryStart[j] - 1 + fill.get()[j]++;
    const double value = jacPerturbed[k];
    switch (cls) {
      case BOUND_LOWER:
      case BOUND_EQUAL: hv[j] -= (value - a.rows.rowMatVal[pos]) * lambda[row]; break;
      // Upper-bounded rows are stored negated. For a = 2 the matrix holds -2; a perturbed 2.5
      // gives -2.5 + 2 = -0.5, and with a multiplier of 4 hv[j] grows by 2.
      case BOUND_UPPER: hv[j] -= (-value - a.rows.rowMatVal[pos]) * lambda[row]; break;
      case BOUND_BOTH:
        hv[j] -= (value - a.rows.rowMatVal[pos]) * lambda[row];
        // The range constraint's second entry directly follows its first, so the counter moves
        // twice for one triplet.
        pos = a.rows.varEntryStart[j] - 1 + fill.get()[j]++;
        hv[j] -= (-value - a.rows.rowMatVal[pos]) * lambda[row + 1];
        break;
      default: break;
    }
  }
}

// The finite-difference product: the change of the Lagrangian's gradient
// from x to x + h v, over h.
int finiteDifferenceProduct(ODX_context *ctx, int n, const double *x, const double *lambda, const double *v,
                            double *hv) {
  InternalProblem &ip = ctx->internal;
  ctx->solveStatus = ODX_EVALGA;
  // Objective and constraints are linear, so the product is zero and no evaluation is spent.
  if (ip.isLP != 0) {
    fillDoubles(ctx, n, hv, 1, 0.0);
    return 0;
  }
  ScratchBlock<double> point(ctx, (uint64_t)n);
  double h = 0.0;
  findiffHessVecPoint(ctx, n, x, v, point.get(), &h);
  if (ctx->returnCode < 0) return 1;
  SavedValues saved(ctx, ip);
  const bool failed = evaluateDerivativesAtPerturbedPoint(ctx, point.get()) != 0;
  // The code is held back in a local until the saved values are restored.
  int code = 0;
  if (!failed) {
    int bad = firstUndefinedEntry(n, ip.objGrad);
    if (bad >= 0) {
      if (ctx->options.outlev > 0)
        printMessage(ctx, "ERROR: Objective gradient element objGrad[%d] undefined at perturbed point.\n", bad);
      reportNoProgress(ctx);
      code = ODX_RC_EVAL_ERR;
    } else if ((bad = firstUndefinedEntry(ip.nnzJ, ip.jac)) >= 0) {
      if (ctx->options.outlev > 0)
        printMessage(ctx, "ERROR: Jacobian element jac[%d] undefined at perturbed point.\n", bad);
      reportNoProgress(ctx);
      code = ODX_RC_EVAL_ERR;
    } else {
      const double *g = ctx->activeSet.iterate.objGradCur;
      for (int j = 0; j < n; j++) hv[j] = ip.objGrad[j] - g[j];
      subtractConstraintCurvature(ctx, lambda, ip.jac, hv);
      // Until here hv holds the change of g - A'lambda over the step h v; dividing by h gives the
      // derivative along v.
      for (int j = 0; j < n; j++) hv[j] /= h;
    }
  }
  // Runs whether or not the evaluation succeeded, so the caller finds the current point's values
  // again and not those of the perturbed point.
  saved.restore(ctx, n, x);
  if (failed) return 1;
  // Undefined values return 0 with a zero product, unlike a failed evaluation, so the error has to
  // be read from returnCode.
  if (code < 0) {
    fillDoubles(ctx, n, hv, 1, 0.0);
    ctx->returnCode = code;
    ctx->solveStatus = SOLVE_STATUS_DONE;
  }
  return 0;
}

// The user's product at x with the internal multipliers as they stand.
int userProduct(ODX_context *ctx, int request, int n, const double *x, const double *v, double *hv) {
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  ctx->solveStatus = ODX_EVALHV;
  // hessVector carries v in and the product out, so it is filled before the mapping to the user's
  // problem and read after the mapping back.
  memcpy(ip.hessVector, v, (size_t)n * sizeof(double));
  memcpy(ip.x, x, (size_t)n * sizeof(double));
  internalToUser(ctx);
  const int result = callbackForEVALH(ctx, request, p.x, p.lambda, nullptr, nullptr, nullptr, nullptr, p.hess,
                                      p.hessVector, ctx->callbacks.userParams);
  if (result != 1) {
    userToInternal(ctx);
    return 1;
  }
  // Checked before mapping back, so the index in the message is the user's own variable number.
  const int bad = firstUndefinedEntry(p.n, p.hessVector);
  if (bad >= 0) {
    if (ctx->options.outlev > 0)
      printMessage(ctx, "ERROR: Hessian-vector element Hv[%d] undefined at current point.\n", bad);
    reportNoProgress(ctx);
    userToInternal(ctx);
    ctx->returnCode = ODX_RC_EVAL_ERR;
    ctx->solveStatus = SOLVE_STATUS_DONE;
    return 1;
  }
  userToInternal(ctx);
  memcpy(hv, ip.hessVector, (size_t)n * sizeof(double));
  return 0;
}

// Curvature of the complementarity rows -x_p x_q with their multipliers.
void addComplementarityCurvature(ODX_context *ctx, const double *lambda, const double *v, double *hv) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  // The complementarity rows are the last numCompPairs rows.
  const int first = a.dims.numRows - ip.numCompPairs;
  for (int t = 0; t < ip.numCompPairs; t++) {
    const int p = ip.compList1[t], q = ip.compList2[t];
    const double mu = lambda[first + t];
    // The Lagrangian subtracts mu times the row -x_p x_q, which leaves +mu x_p x_q and
    // off-diagonal entries mu. With mu = 2 and v[q] = 3, hv[p] grows by 6.
    hv[p] += mu * v[q];
    hv[q] += mu * v[p];
  }
}

}  // namespace

int activeSetHessVec(ODX_context *ctx, int request, int n, const StoredHessian &hess, const double *x,
                     const double *lambda, const double *v, double *hvOut) {
  const int hessopt = ctx->options.hessopt;
  switch (hessopt) {
    case HESSOPT_FINITE_DIFF: return finiteDifferenceProduct(ctx, n, x, lambda, v, hvOut);
    case HESSOPT_PRODUCT: return userProduct(ctx, request, n, x, v, hvOut);
    case HESSOPT_LBFGS:
      lbfgsHessVec(ctx, n, v, hvOut);
      return ctx->returnCode < 0 ? 1 : 0;
    default:
      symCooMatVec(ctx, 0, n, hess.nnz, hess.values, hess.rows, hess.cols, v, hvOut);
      // The stored exact and Gauss-Newton matrices lack the complementarity terms, so these are
      // added to the product; for other stored matrices the product stands as it is.
      if (hessopt == HESSOPT_EXACT || hessopt == HESSOPT_GAUSS_NEWTON)
        addComplementarityCurvature(ctx, lambda, v, hvOut);
      return 0;
  }
}

int hessVecPlusGradient(ODX_context *ctx, const double *v, const double *gradient, double *out) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const StoredHessian hess{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols};
  // The product overwrites out before the gradient is added, so gradient must not be the same
  // array as out. On failure nothing is added and out is not usable.
  if (activeSetHessVec(ctx, ODX_EVALHV, ip.numVars, hess, a.iterate.xCur, a.iterate.asLambda, v, out) != 0) return 1;
  for (int j = 0; j < ip.numVars; j++) out[j] += gradient[j];
  return 0;
}
