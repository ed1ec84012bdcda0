#include "problem/mapping/user_internal_maps.h"

#include <string.h>

#include "core/memory.h"
#include "core/numeric_utils.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/sign_flips.h"
#include "options/derivative_modes.h"
#include "problem/mapping/scaling.h"
#include "problem/presolve/eliminated_vars.h"
#include "problem/presolve/rowwise_jacobian.h"
#include "problem/problem_data/internal_problem.h"

namespace {

// Nothing removed and no row split: the internal entries are the user's.
bool internalJacobianEntriesAreTheUsers(const ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  const InternalProblem &ip = ctx->internal;
  return ip.presolve.xKind == nullptr && ip.presolve.cReason == nullptr && ip.nnzJ == p.nnzJ &&
         ip.nnzJBeforeSplit == p.nnzJ;
}

void jacobianUserToInternal(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  if (internalJacobianEntriesAreTheUsers(ctx)) {
    memcpy(ip.jac, p.jac, (size_t)p.nnzJ * sizeof(double));
    return;
  }
  int next = 0, nextAdded = ip.nnzJBeforeSplit;
  for (int k = 0; k < p.nnzJ; k++) {
    const int r = p.jacIndexCons[k];
    if (!isVarKept(ip.presolve, p.jacIndexVars[k]) || !isRowKept(ip.presolve, r)) continue;
    ip.jac[next++] = p.jac[k];
    if (isRowSplit(ctx, r)) ip.jac[nextAdded++] = p.jac[k];
  }
}

// Recomputes the eliminated column singletons at the user's point and
// moves their objective terms onto the other variables of their rows.
void substituteEliminatedVars(ODX_context *ctx, double *workGrad) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const PresolveInfo &pi = ip.presolve;
  for (int v = 0; v < p.n; v++) {
    if (isVarKept(pi, v) || pi.xKind[v] != XKIND_COLUMN_SINGLETON) continue;
    EliminatedValue e = eliminatedValue(ctx, v, p.cLoBnds, p.cUpBnds, p.c, p.x);
    const double g = p.objGrad[v];
    for (int q = pi.rowStart[e.row]; q < pi.rowStart[e.row + 1]; q++) {
      int j = pi.rowJacVar[q];
      if (j != v) workGrad[j] -= (g / e.coef) * pi.rowJacVal[q];
    }
    applyEliminatedValue(e, v, g, &p.obj, p.x, p.c);
    ip.obj = p.obj;
  }
}
}  // namespace

namespace {
// A constant Jacobian that the mapping copies unchanged (every entry kept,
// none split) is read in the user's array, without a copy made first: one
// array of the Jacobian's values less, the largest of a problem with dense
// rows.  Scale factors other than 1 make it a copy again (below).
bool readConstantJacobianInPlace(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  if (ip.jacValuesShared != 0) return true;
  if (ctx->solveStatus != ODX_EVALGA || ip.jacPatternShared == 0 || p.jac == nullptr ||
      !internalJacobianEntriesAreTheUsers(ctx) || !jacobianIsConstant(ctx))
    return false;
  readInternalJacobianInUsersArray(ctx);
  return true;
}

// Whether the scaling leaves the Jacobian's values as they are.
bool scalingKeepsJacobian(const InternalProblem &ip) {
  if (ip.xScaleFactors != nullptr || ip.scaleFactors == nullptr) return false;
  for (int i = 0; i < ip.numCons; i++)
    if (ip.scaleFactors[i] != 1.0) return false;
  return true;
}
}  // namespace

void userToInternal(ODX_context *ctx, bool withJacobian) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const PresolveInfo &pi = ip.presolve;
  const int n = p.n, m = p.m;
  ip.obj = p.obj;
  // The scale factors are made from the first Jacobian mapped; a constant
  // one is mapped once.
  const bool mapped = ip.jacobianMapped != 0 && !(scalingOn(ctx) && ctx->header.scalingComputed == 0);
  const bool jacobian = !mapped || (withJacobian && !jacobianIsConstant(ctx));
  if (jacobian) {
    if (pi.presolveBuilt != 0) refreshRowwiseJacobian(ctx);
    if (!readConstantJacobianInPlace(ctx)) {
      ownInternalJacobian(ctx);
      jacobianUserToInternal(ctx);
    }
  }

  // Eliminated variables move their gradient onto a work copy; without a
  // presolve record there are none.
  const bool eliminations = pi.presolveBuilt != 0;
  ScratchBlock<double> workGrad(ctx, eliminations ? (uint64_t)n : 0);
  const double *grad = p.objGrad;
  if (eliminations) {
    blasDcopy(ctx, n, p.objGrad, 1, workGrad.get(), 1);
    substituteEliminatedVars(ctx, workGrad.get());
    grad = workGrad.get();
  }

  const bool product = productPending(ctx);
  for (int v = 0, j = 0; v < n; v++) {
    if (!isVarKept(pi, v)) continue;
    ip.x[j] = p.x[v];
    ip.objGrad[j] = grad[v];
    ip.lambda[ip.numCons + j] = p.lambda[m + v];
    if (product) ip.hessVector[j] = p.hessVector[v];
    j++;
  }
  for (int k = 0, i = 0, added = ip.numConsBeforeSplit; k < m; k++) {
    if (!isRowKept(pi, k)) continue;
    ip.c[i] = p.c[k];
    ip.lambda[i] = p.lambda[k];
    i++;
    if (isRowSplit(ctx, k)) {
      ip.c[added] = p.c[k];
      ip.lambda[added] = 0.0;
      added++;
    }
  }

  if (hessianPending(ctx)) hessianUserToInternal(ctx);
  if (maximizing(ctx)) {
    ownInternalHessian(ctx);
    flipObjectiveSign(ctx, ip.numCons, ip.numVars, &ip.obj, ip.objGrad, ip.nnzH, ip.hess, ip.lambda,
                      ctx->options.hessopt, ip.hessVector);
  }
  if (scalingOn(ctx)) {
    // The user's array read in place is never scaled: where the factors
    // would change it, the internal problem takes its copy to scale.
    if (jacobian && ip.jacValuesShared != 0) {
      readyScaleFactors(ctx, ip.scaleFactors, ip.numCons, ip.numVars, ip.cLo, ip.cUp, ip.nnzJ, ip.jac,
                        ip.jacIndexCons, ip.objGrad);
      if (!scalingKeepsJacobian(ip)) ownInternalJacobian(ctx);
    }
    scaleProblem(ctx, ip.scaleFactors, ip.numCons, ip.numVars, &ip.obj, ip.x, ip.c, ip.cLo, ip.cUp,
                 jacobian && ip.jacValuesShared == 0 ? ip.nnzJ : 0, ip.jac, ip.jacIndexCons, ip.nnzH, ip.hess,
                 ip.lambda, ip.hessVector, ctx->options.hessopt, ip.objGrad);
  }
  // Only the answer to a request for the derivatives makes it the mapped one.
  if (jacobian && ctx->solveStatus == ODX_EVALGA) ip.jacobianMapped = 1;
}

void internalToUser(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const PresolveInfo &pi = ip.presolve;
  const int n = p.n, m = p.m;
  if (scalingOn(ctx)) unscaleProblem(ctx, ip.scaleFactors, ip.numCons, ip.numVars, ip.x, ip.lambda);
  if (maximizing(ctx)) flipMultiplierSign(ctx, ip.numCons, ip.numVars, ip.lambda);

  const bool product = productPending(ctx);
  const bool noObjective = objectivePartOmitted(ctx);
  for (int v = 0, j = 0; v < n; v++) {
    if (isVarKept(pi, v)) {
      p.x[v] = ip.x[j];
      p.lambda[m + v] = ip.lambda[ip.numCons + j];
      if (product) p.hessVector[v] = ip.hessVector[j];
      j++;
      continue;
    }
    p.lambda[m + v] = 0.0;
    if (product) p.hessVector[v] = 0.0;
    if (pi.xKind[v] == XKIND_COLUMN_SINGLETON) {
      // The row multiplier that makes the eliminated variable stationary.
      p.lambda[pi.xDefRow[v]] = noObjective ? 0.0 : -p.objGrad[v] / pi.xDefCoef[v];
    } else {
      p.x[v] = presolvedLower(ctx, v);
    }
  }
  for (int k = 0, i = 0, added = ip.numConsBeforeSplit; k < m; k++) {
    if (!isRowKept(pi, k)) {
      if (pi.cReason[k] != CREASON_COLUMN_SINGLETON) p.lambda[k] = 0.0;
      continue;
    }
    double multiplier = ip.lambda[i++];
    if (isRowSplit(ctx, k)) multiplier += ip.lambda[added++];
    p.lambda[k] = multiplier;
  }
}


void varsUserToInternal(ODX_context *ctx, const double *userX, double *internalX) {
  const InternalProblem &ip = ctx->internal;
  for (int v = 0, j = 0; v < ctx->problem.n; v++)
    if (isVarKept(ip.presolve, v)) internalX[j++] = userX[v];
  if (scalingOn(ctx)) scaleVector(ctx, ip.numVars, ip.xScaleFactors, ip.xScaleCenters, internalX);
}

void varsInternalToUser(ODX_context *ctx, const double *internalX, double *userX) {
  const InternalProblem &ip = ctx->internal;
  const PresolveInfo &pi = ip.presolve;
  ScratchBlock<double> copy(ctx, (uint64_t)ip.numVars);
  blasDcopy(ctx, ip.numVars, internalX, 1, copy.get(), 1);
  if (scalingOn(ctx)) unscaleVector(ctx, ip.numVars, ip.xScaleFactors, ip.xScaleCenters, copy.get());
  for (int v = 0, j = 0; v < ctx->problem.n; v++) {
    if (isVarKept(pi, v))
      userX[v] = copy.get()[j++];
    else if (pi.xKind[v] != XKIND_COLUMN_SINGLETON)
      userX[v] = presolvedLower(ctx, v);
  }
}

int consInternalToUser(ODX_context *ctx, const double *internalC, double *userC) {
  const ProblemData &p = ctx->problem;
  const InternalProblem &ip = ctx->internal;
  ScratchBlock<double> copy(ctx, (uint64_t)ip.numCons);
  blasDcopy(ctx, ip.numCons, internalC, 1, copy.get(), 1);
  if (scalingOn(ctx) && ip.scaleFactors != nullptr)
    for (int i = 0; i < ip.numCons; i++) copy.get()[i] /= ip.scaleFactors[i];
  for (int k = 0, i = 0; k < p.m; k++) userC[k] = isRowKept(ip.presolve, k) ? copy.get()[i++] : p.c[k];
  return 0;
}

void hessianUserToInternal(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  if (ip.hessValuesShared != 0) {
    // The user's values afresh: no factor applied yet.
    ip.hessPendingFactor = 1.0;
    return;
  }
  if (p.hess == nullptr || ip.hess == nullptr) return;
  for (int k = 0, next = 0; k < p.nnzH; k++)
    if (isVarKept(ip.presolve, p.hessIndexRows[k]) && isVarKept(ip.presolve, p.hessIndexCols[k]))
      ip.hess[next++] = p.hess[k];
}
