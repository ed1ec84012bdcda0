/*
 * Solves a quadratic model on the working set and turns the result into a step, its norm and
 * multipliers for the full row and variable lists. solveEqp either factors the KKT matrix, with a
 * growing shift while it has too many negative eigenvalues, or runs the projected CG through the
 * callbacks of activeSetCgMethod. Both routes leave the working-set multipliers packed in
 * wsMultipliers, rows first and bounds after, and scatterEqpMultipliers unpacks them by the same
 * walk. computeTauEqp stands apart: it measures how far a segment may go before it meets a bound.
 */
#include "activeset/eqp_step/eqp_step.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "activeset/evaluation/trial_point.h"
#include "activeset/linear_systems/active_set_systems.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/return_codes.h"
#include "linalg/blas/blas.h"

namespace {

// Regularizations of a direct EQP before it gives up.
constexpr int EQP_REGULARIZATIONS = 5;
// A previous regularization above this is a scale to start from.
constexpr double EQP_REG_KNOWN = 1e-15;
constexpr double EQP_REG_FIRST = 1e-4;
constexpr double EQP_REG_GROWTH = 100.0;
constexpr double EQP_REG_RESTART = 0.4;  // start below the last one that worked
constexpr double EQP_REG_REGROWTH = 8.0;
// A bound reached this early (100 machine epsilons of the segment) is hit at once.
constexpr double IMMEDIATE_HIT = 2.220446049250313e-14;
// varBoundState of a fixed variable's bound: its multiplier may take either sign.
constexpr int EITHER_SIGN = 2;

int activeSetCgHessVec(ODX_context *ctx, const double *, int hessNnz, const double *hessVal, const int *hessRow,
                       const int *hessCol, const double *d, double *Hd) {
  const ActiveSetState &a = ctx->activeSet;
  const StoredHessian hess{hessNnz, hessVal, hessRow, hessCol};
  return activeSetHessVec(ctx, ODX_EVALHV, ctx->internal.numVars, hess, a.iterate.xCur, a.iterate.asLambda, d, Hd) != 0
             ? 1
             : 0;
}

void activeSetCgAugSolve(ODX_context *ctx, int n, int m, double *x, double *y, const double *rhs1, const double *rhs2,
                         double *aug1, double *, double *, double *) {
  // The solve works in place, so both right-hand sides are stacked in aug1, n entries and then m,
  // and the solution is split at the same place.
  memcpy(aug1, rhs1, (size_t)n * sizeof(double));
  if (m > 0) memcpy(aug1 + n, rhs2, (size_t)m * sizeof(double));
  activeSetAugSolve(ctx, aug1, 0);
  memcpy(x, aug1, (size_t)n * sizeof(double));
  if (m > 0) memcpy(y, aug1 + n, (size_t)m * sizeof(double));
}

// Factors KKT with shift 0, then regularized while its inertia is wrong.
bool factorKktWithRightInertia(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  a.eqp.eqpReg = 0.0;
  activeSetKKTassemble(ctx, 0, 0, 0.0);
  activeSetKKTfactor(ctx);
  // More negative eigenvalues than working-set members mean that the model is not convex on the
  // working set's null space, so the solution would not be a minimizer.
  for (int k = 1; a.systems.kktNegEigen > a.workingSet.workingSetSize; k++) {
    if (k > EQP_REGULARIZATIONS) {
      // The last shift is kept even on failure, so the next solve starts from its scale and not
      // from the default.
      a.eqp.eqpRegPrev = a.eqp.eqpReg;
      return false;
    }
    a.eqp.eqpReg = eqpRegularization(a.eqp.eqpRegPrev, a.eqp.eqpReg, k);
    activeSetKKTassemble(ctx, 0, 0, a.eqp.eqpReg);
    activeSetKKTfactor(ctx);
  }
  // When shift 0 was enough this stores 0, and a later solve that needs a shift starts again at
  // EQP_REG_FIRST.
  a.eqp.eqpRegPrev = a.eqp.eqpReg;
  return true;
}

// Solves the KKT for the step; the constraint block asks for the working
// set's residuals to vanish only when no LP step moved towards them.
void directEqpSolve(ODX_context *ctx, double *constraintOut) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars, ws = a.workingSet.workingSetSize;
  double *rhs = a.eqp.eqpRhs;
  for (int j = 0; j < n; j++) rhs[j] = -a.cauchy.modelGradient[j];
  double *c = rhs + n;
  if (a.workingSet.skipLpStep != 0) {
    // The entries go in as rows in row order, then bounds in variable order; scatterEqpMultipliers
    // reads the solution's block in that same order.
    for (int i = 0; i < a.dims.numRows; i++)
      if (a.workingSet.rowWorkingPos[i] != 0) *c++ = -a.rows.rowResidual[i];
    for (int j = 0; j < n; j++) {
      if (a.workingSet.varBoundState[j] < 0) *c++ = ip.xLo[j] - a.iterate.xCur[j];
      if (a.workingSet.varBoundState[j] > 0) *c++ = a.iterate.xCur[j] - ip.xUp[j];
    }
  } else if (ws > 0) {
    // Zero entries ask the step to leave the linearized working-set residuals as they are.
    memset(c, 0, (size_t)ws * sizeof(double));
  }
  // The solution replaces rhs: the first n entries are the step, the next ws the multipliers.
  activeSetKKTsolve(ctx, rhs, 0);
  memcpy(a.eqp.eqpStep, rhs, (size_t)n * sizeof(double));
  if (ws > 0) memcpy(constraintOut, rhs + n, (size_t)ws * sizeof(double));
}

// The projected CG on the working set.  The multipliers of its last
// projection go to constraintOut.
int cgEqpSolve(ODX_context *ctx, const double *rowScale, double radiusSq, double *constraintOut) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  int n = ip.numVars, m = a.workingSet.workingSetSize, nnz = a.workingSet.wsJacEntries;
  // The extra entry keeps the lengths above zero when the working set is empty.
  const uint64_t nv = (uint64_t)n, mv = (uint64_t)m + 1, both = (uint64_t)(n + m) + 1;
  ScratchBlock<double> hd(ctx, nv), first(ctx, nv), pTrial(ctx, nv), c(ctx, nv), r(ctx, nv), z(ctx, nv), d(ctx, nv),
      dmul(ctx, mv), w(ctx, mv), aug1(ctx, both);
  int phase = 0, iterations = 0;
  const int result =
      projectedCG(ctx, &n, &m, &nnz, a.workingSet.wsVals, radiusSq, a.workingSet.wsRows, a.workingSet.wsCols, rowScale,
                  hd.get(), a.eqp.eqpStep, a.cauchy.modelGradient, &phase, a.iterate.asLambda, ip.nnzH, ip.hess,
                  ip.hessIndexRows, ip.hessIndexCols, &ctx->progress.cgTolerance, first.get(), pTrial.get(), c.get(),
                  r.get(), z.get(), d.get(), dmul.get(), w.get(), constraintOut, aug1.get(),
                  nullptr, nullptr, nullptr, &ctx->progress.augRegularizeRequest, &iterations, activeSetCgMethod);
  a.eqp.eqpCgIterations = iterations;
  a.eqp.eqpCgTermination = phase;
  // A negative result is the time limit; the return code then records whether the current point is
  // feasible. A positive result also stops the iteration but sets no code here.
  if (result < 0) {
    ctx->returnCode = ctx->progress.currentPointFeasible ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS;
    return 1;
  }
  return result > 0 ? 1 : 0;
}

// eqpMultipliers from the working-set block y: rows, then bounds, each
// negated; one-signed inequality and bound multipliers below -opttol
// become 0.
void scatterEqpMultipliers(ODX_context *ctx, const double *y) {
  // The pointer y advances only for members of the working set, while out has a place for each row
  // and variable; those outside the working set get 0.
  ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars, rows = a.dims.numRows;
  const double opttol = ctx->options.opttol;
  double *out = a.eqp.eqpMultipliers;
  for (int i = 0; i < rows; i++) {
    double v = 0.0;
    if (a.workingSet.rowWorkingPos[i] != 0) {
      v = -*y++;
      // With opttol 1e-6 an inequality's -0.5 becomes 0 but -1e-7 stays, and an equality row,
      // which comes first in the row order, keeps its -0.5.
      if (i >= a.dims.numEqRows && v < -opttol) v = 0.0;
    }
    out[i] = v;
  }
  for (int j = 0; j < n; j++) {
    const int state = a.workingSet.varBoundState[j];
    double v = 0.0;
    if (state != 0) {
      v = -*y++;
      if (v < -opttol && state != EITHER_SIGN && state != -EITHER_SIGN) v = 0.0;
    }
    out[rows + j] = v;
  }
}

ProjectedCgCaller activeSetCgCaller(ODX_context *ctx, int n, int m) {
  ActiveSetState &a = ctx->activeSet;
  return {&a.systems.augSystem, &a.systems.qrFactor, n, m, nullptr, false, false, 2, ctx->options.maxcgit,
          ctx->resolved.linsolver == LINSOLVER_QR};
}

}  // namespace

const ProjectedCgMethod activeSetCgMethod{activeSetCgHessVec, activeSetCgAugSolve, activeSetCgCaller};

double eqpRegularization(double eqpRegPrev, double current, int k) {
  // The negated test counts a NaN as known; fmax then drops the NaN and the first shift is 1e-15.
  const bool known = !(eqpRegPrev <= EQP_REG_KNOWN);
  if (k <= 1) return known ? fmax(EQP_REG_KNOWN, EQP_REG_RESTART * eqpRegPrev) : EQP_REG_FIRST;
  // Without a known scale the five shifts are 1e-4, 1e-2, 1, 100 and 1e4. After a previous shift
  // of 1 they are 0.4, 3.2, 25.6, 204.8 and 1638.4.
  return current * (known ? EQP_REG_REGROWTH : EQP_REG_GROWTH);
}

int solveEqp(ODX_context *ctx, const double *rowScale, double radiusSq) {
  ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars;
  a.eqp.eqpDirectFailed = 0;
  a.eqp.eqpCgTermination = 0;
  double *y = a.workingSet.wsMultipliers;
  if (a.eqp.directEqp != 0) {
    // This exit leaves eqpStep, eqpStepNorm and eqpMultipliers from an earlier solve in place, so
    // the caller has to look at eqpDirectFailed before using them.
    if (!factorKktWithRightInertia(ctx)) {
      a.eqp.eqpDirectFailed = 1;
      return 0;
    }
    directEqpSolve(ctx, y);
  } else if (cgEqpSolve(ctx, rowScale, radiusSq, y) != 0) {
    return 1;
  }
  ctx->stats.eqpSolves++;
  a.eqp.eqpStepNorm = blasDnrm2(ctx, n, a.eqp.eqpStep, 1);
  scatterEqpMultipliers(ctx, y);
  return 0;
}

int computeTauEqp(ActiveSetState &a, int n, const double *dC, const double *s, const double *x, const double *lower,
                  const double *upper, double *tauOut, const int *skipFlags, int enabled) {
  // When disabled, neither *tauOut nor tauEQP is written, so both keep what they held.
  if (enabled == 0) return 0;
  const double tol = a.eqp.boundHitTol;
  double tau = 1.0;
  for (int i = 0; i < n; i++) {
    // A skipped variable also keeps its old eqpBoundHit mark, since the reset comes after this
    // test.
    if (skipFlags[i] != 0) continue;
    a.eqp.eqpBoundHit[i] = 0;
    const double p = s[i];
    if (p > 0.0 && (upper[i] - x[i] - dC[i]) - p < -tol) {
      // With upper = 2, x = 1, dC = 0.5 and p = 1 the room is 0.5 and t = 0.5. A start already
      // beyond the bound gives a negative ratio, which is raised to 0 and counts as an immediate
      // hit.
      const double t = std::max(0.0, (upper[i] - x[i] - dC[i]) / p);
      tau = std::min(tau, t);
      if (t < IMMEDIATE_HIT) a.eqp.eqpBoundHit[i] = 1;
    } else if (p < 0.0 && (x[i] + dC[i] + p) - lower[i] < -tol) {
      // Room and p are both negative here, so the ratio is positive while the start lies inside
      // the bound.
      const double t = std::max(0.0, (lower[i] - x[i] - dC[i]) / p);
      tau = std::min(tau, t);
      if (t < IMMEDIATE_HIT) a.eqp.eqpBoundHit[i] = -1;
    }
  }
  const int bad = tau < 0.0 ? 1 : 0;
  if (bad != 0) tau = 0.0;
  *tauOut = tau;
  a.cauchy.tauEQP = tau;
  return bad;
}
