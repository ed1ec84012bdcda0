// The per-variable finite-difference step, the point of a Hessian-vector
// difference and the column index of a Jacobian pattern.
#include <math.h>

#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/problem_data.h"
#include "linalg/blas/blas.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/finite_differences.h"

const double FINDIFF_CENTRAL_STEP = pow(0x1p-52, 0.333333);

namespace {

// A forward step h > 0 that would cross the upper bound u: backward when
// that stays above l, else cut to the box and halved until one side fits.
double fitBelowUpper(double xj, double h, double l, double u, int type) {
  if (type == BOUND_UPPER || xj - h >= l) return -h;
  if (u - l <= h) {
    h = u - l;
    if (!(h > 0)) return h;
  }
  for (;;) {
    if (xj + h <= u) return h;
    if (xj - h >= l) return -h;
    h /= 2;
    if (!(h > 0)) return h;
  }
}

// A step h < 0 that would cross the lower bound l.
double fitAboveLower(double xj, double h, double l, double u, int type) {
  if (type == BOUND_LOWER || xj - h <= u) return -h;
  if (h <= l - u) {
    if (l >= u) return l - u;
    h = l - u;
    if (xj - h <= u) return -h;
  }
  if (xj + h >= l) return h;
  for (;;) {
    h /= 2;
    if (!(h < 0)) return h;
    if (xj - h <= u) return -h;
    if (xj + h >= l) return h;
  }
}

}  // namespace

double findiffStep(const ODX_context *ctx, int j, const double *x, int sign) {
  const ProblemData &p = ctx->problem;
  const bool forward = ctx->options.gradopt == GRADOPT_FORWARD;
  const double *rel = p.findiffRelStepSizes;
  double h = rel != nullptr && rel[j] != 0.0 ? rel[j] : forward ? FINDIFF_FORWARD_STEP : FINDIFF_CENTRAL_STEP;
  h = scaledStep(h, x[j]);
  if (!forward) return sign == 1 ? h : -h;
  if (p.honorBnds == nullptr || p.honorBnds[j] != ODX_HONORBNDS_ALWAYS) return h;

  const double l = loadedVarLower(p)[j], u = loadedVarUpper(p)[j];
  int type = p.xBndType[j];
  if (type == BOUND_EQUAL) {
    if (nearlyEqual(l, u, FINDIFF_EQUAL_BOUNDS_TOL)) return h;
    type = BOUND_BOTH;
  }
  if ((type == BOUND_UPPER || type == BOUND_BOTH) && h > 0 && x[j] + h > u) h = fitBelowUpper(x[j], h, l, u, type);
  if ((type == BOUND_LOWER || type == BOUND_BOTH) && h < 0 && x[j] + h < l) h = fitAboveLower(x[j], h, l, u, type);
  return h;
}

double findiffHessVecPoint(ODX_context *ctx, int n, const double *x, const double *v, double *xOut, double *h) {
  const double step = (blasDnrm2(ctx, n, x, 1) + 1.0) * FINDIFF_HESSVEC_FACTOR;
  for (int i = 0; i < n; i++) xOut[i] = x[i] + step * v[i];
  *h = step;
  return step;
}

int findiffHessianStub(ODX_context *ctx) {
  printMessage(ctx, "TBD: Finite-difference Hessian routine.\n");
  return 1;
}

JacobianColumns::JacobianColumns(ODX_context *ctx, int numVars, int nnz, const int *vars)
    : start_(ctx, (uint64_t)numVars + 1), entries_(ctx, (uint64_t)nnz) {
  int *start = start_.get(), *entries = entries_.get();
  for (int j = 0; j <= numVars; j++) start[j] = 0;
  for (int k = 0; k < nnz; k++) start[vars[k] + 1]++;
  for (int j = 0; j < numVars; j++) start[j + 1] += start[j];
  // Fill from the back so that each column keeps pattern order.
  for (int k = nnz - 1; k >= 0; k--) entries[--start[vars[k] + 1]] = k;
  // start[j + 1] now marks the first entry of column j; shift down.
  for (int j = 0; j < numVars; j++) start[j] = start[j + 1];
  start[numVars] = nnz;
}
