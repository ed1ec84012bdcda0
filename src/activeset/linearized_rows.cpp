#include "activeset/linearized_rows.h"

#include <math.h>

#include "linalg/blas.h"
#include "linalg/coo_products.h"

double rowsL1Infeasibility(int numRows, int numEqRows, const double *v) {
  double h = 0;
  for (int i = 0; i < numEqRows; i++) h += fabs(v[i]);
  for (int i = numEqRows; i < numRows; i++)
    if (v[i] < 0) h -= v[i];
  return h;
}

double linearizeRows(ODX_context *ctx, const double *d, double *out) {
  const ActiveSetState &a = ctx->activeSet;
  if (a.numRows == 0) return 0;
  cooMatVec(ctx, 1, ctx->internal.numVars, a.numRows, a.numRowEntries, a.rowMatVal, a.rowMatRow, a.rowMatCol, d,
            out);
  blasDaxpy(ctx, a.numRows, 1.0, a.rowResidual, 1, out, 1);
  return rowsL1Infeasibility(a.numRows, a.numEqRows, out);
}
