/*
 * Evaluates the active-set rows at a step d to first order, as a sparse product plus the
 * residuals, and condenses them into one l1 infeasibility.
 */
#include "activeset/linearized_rows.h"

#include "activeset/l1_infeasibility.h"
#include "linalg/blas.h"
#include "linalg/coo_products.h"

double linearizeRows(ODX_context *ctx, const double *d, double *out) {
  const ActiveSetState &a = ctx->activeSet;
  if (a.dims.numRows == 0) return 0;
  cooMatVec(ctx, 1, ctx->internal.numVars, a.dims.numRows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow,
            a.rows.rowMatCol, d, out);
  blasDaxpy(ctx, a.dims.numRows, 1.0, a.rows.rowResidual, 1, out, 1);
  return infeasNormL1(ctx->activeSet.dims, out);
}
