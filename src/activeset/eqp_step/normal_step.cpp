#include "activeset/eqp_step/normal_step.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "activeset/evaluation/trial_point.h"
#include "activeset/linear_systems/active_set_systems.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "linalg/dense/dense_qr.h"

namespace {

// The working-set block of the right-hand side: -r of the rows in row
// order, then l - x for a lower bound and u - x for an upper one.
void workingSetRhs(const ODX_context *ctx, const double *x, const double *rows, double *out) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  for (int i = 0; i < a.dims.numRows; i++)
    if (a.workingSet.rowWorkingPos[i] != 0) *out++ = -rows[i];
  for (int j = 0; j < ip.numVars; j++) {
    if (a.workingSet.varBoundState[j] < 0) *out++ = ip.xLo[j] - x[j];
    if (a.workingSet.varBoundState[j] > 0) *out++ = x[j] - ip.xUp[j];
  }
}

void qrMinimumNorm(ODX_context *ctx, const double *rows, double *v) {
  ActiveSetState &a = ctx->activeSet;
  DenseQRFactor &qr = a.systems.qrFactor;
  const int n = ctx->internal.numVars;
  qrMinNormSolve(ctx, n, a.workingSet.workingSetSize, qr.rank, qr.factor, qr.orthogonal, n, qr.inversePivots, qr.tau,
                 qr.work, qr.workLength, rows, v);
}

// The largest t <= 1 with x + t v inside the bounds; clampAtZero floors
// each ratio at 0 (a point already outside does not reverse the step).
double boundFraction(const ODX_context *ctx, const double *x, const double *v, bool clampAtZero) {
  const InternalProblem &ip = ctx->internal;
  double t = 1.0;
  for (int j = 0; j < ip.numVars; j++) {
    double r;
    if (v[j] > 0.0)
      r = (ip.xUp[j] - x[j]) / v[j];
    else if (v[j] < 0.0)
      r = (ip.xLo[j] - x[j]) / v[j];
    else
      continue;
    t = std::min(t, clampAtZero ? std::max(0.0, r) : r);
  }
  return t;
}

// Distances and components up to this many units of rounding of the
// bound's magnitude are rounding, not a direction.
constexpr double ROUNDING_UNITS = 16.0 * DBL_EPSILON;

// A variable that sits on a bound keeps its place when the correction's
// component would carry it outwards by no more than rounding.  Near a
// solution the trial point often sits exactly on a bound (in the working
// set or not), and a component of 1e-16 or 1e-23 towards it made the
// step-to-bound fraction 0 and threw away the whole correction, which is
// what repairs the rows' curvature.
void holdRoundingCrossings(const ODX_context *ctx, const double *x, double *v) {
  const InternalProblem &ip = ctx->internal;
  for (int j = 0; j < ip.numVars; j++) {
    if (v[j] > 0.0) {
      const double tol = ROUNDING_UNITS * std::max(1.0, fabs(ip.xUp[j]));
      if (fabs(ip.xUp[j] - x[j]) <= tol && v[j] <= tol) v[j] = 0.0;
    } else if (v[j] < 0.0) {
      const double tol = ROUNDING_UNITS * std::max(1.0, fabs(ip.xLo[j]));
      if (fabs(x[j] - ip.xLo[j]) <= tol && -v[j] <= tol) v[j] = 0.0;
    }
  }
}

bool dropsIntegers(const ODX_context *ctx) {
  const InternalProblem &ip = ctx->internal;
  return ctx->activeSet.misqp.misqpMode != 0 && ip.xType != nullptr && ip.numIntVars + ip.numBinVars > 0;
}

}  // namespace

void normalStep(ODX_context *ctx, const double *x, double ratio, double radius, int boundsFlag, double *v,
                double *normOut) {
  ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars;
  double *rhs = a.systems.systemRhs;
  memset(rhs, 0, (size_t)n * sizeof(double));
  workingSetRhs(ctx, x, ctx->activeSet.rows.rowResidual, rhs + n);
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    qrMinimumNorm(ctx, rhs + n, v);
  } else {
    activeSetAugSolve(ctx, rhs, 0);
    memcpy(v, rhs, (size_t)n * sizeof(double));
  }
  double norm = blasDnrm2(ctx, n, v, 1);
  if (norm > 0.0 && ratio * radius / norm < 1.0) {
    blasDscal(ctx, n, ratio * radius / norm, v, 1);
    norm = blasDnrm2(ctx, n, v, 1);
  }
  if (boundsFlag != 0) {
    const double t = boundFraction(ctx, x, v, false);
    if (t >= 0.0 && t < 1.0) {
      blasDscal(ctx, n, t, v, 1);
      norm = blasDnrm2(ctx, n, v, 1);
    }
  }
  *normOut = norm;
}

int correctionStep(ODX_context *ctx, const double *x, const double *rows, double *v) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  double *rhs = a.systems.systemRhs;
  // The dense QR factors the whole working set: nothing to drop there.
  const bool drop = dropsIntegers(ctx) && ctx->resolved.linsolver != LINSOLVER_QR;
  if (drop) {
    activeSetAugAssemble(ctx, 1);
    activeSetAugFactor(ctx, 1);
  }
  // The variable block: the continuous variables only when integers drop.
  int nBlock = n;
  if (drop)
    for (int j = 0; j < n; j++) nBlock -= ip.xType[j] != 0 ? 1 : 0;
  memset(rhs, 0, (size_t)nBlock * sizeof(double));
  workingSetRhs(ctx, x, rows, rhs + nBlock);
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    qrMinimumNorm(ctx, rhs + n, v);
  } else {
    if (a.eqp.directEqp != 0 && a.cauchy.segmentBoundsOn != 0 && !drop) {
      if (hessVecPlusGradient(ctx, a.eqp.eqpStep, a.cauchy.modelGradient, rhs) != 0) return 1;
      blasDscal(ctx, n, -1.0, rhs, 1);
      activeSetKKTsolve(ctx, rhs, 0);
    } else {
      activeSetAugSolve(ctx, rhs, 0);
    }
    // Scatter the variable block back; integers stay where they are.
    for (int j = n - 1, k = nBlock - 1; j >= 0; j--) v[j] = drop && ip.xType[j] != 0 ? 0.0 : rhs[k--];
  }
  holdRoundingCrossings(ctx, x, v);
  const double t = boundFraction(ctx, x, v, true);
  if (t < 1.0) blasDscal(ctx, n, t, v, 1);
  if (drop) {
    activeSetAugAssemble(ctx, 0);
    activeSetAugFactor(ctx, 0);
  }
  return 0;
}
