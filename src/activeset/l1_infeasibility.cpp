/*
 * Sums the infeasibility of each row value into an L1 norm, the first nEq rows counting as
 * equalities.
 */
#include "activeset/l1_infeasibility.h"

double l1Infeasibility(int nEq, int numRows, const double *r) {
  double h = 0.0;
  for (int i = 0; i < numRows; i++) h += rowInfeasibility(i < nEq, r[i]);
  return h;
}

double infeasNormL1(ODX_context *ctx, const double *r) {
  const ActiveSetState &a = ctx->activeSet;
  return l1Infeasibility(a.dims.numEqRows, a.dims.numRows, r);
}
