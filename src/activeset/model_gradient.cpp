/*
 * Builds the gradient of a penalized model by weighting the rows, mapping the weights to the
 * variables through the transposed row matrix, and adding objGradCur last.
 */
#include "activeset/trial_point.h"
#include "core/memory.h"
#include "linalg/coo_products.h"

void computeModelGradient(ODX_context *ctx, int numLeading, const int *rowState, double nu, double *out) {
  const ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars, rows = a.dims.numRows;
  ScratchBlock<double> weights(ctx, (uint64_t)rows);
  double *w = weights.get();
  // With nu = 10, a rowState of 1 weighs 10 in a leading row and -10 later.
  for (int i = 0; i < rows; i++) w[i] = (i < numLeading ? nu : -nu) * rowState[i];
  cooMatTransVec(ctx, 1, n, rows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow, a.rows.rowMatCol, w, out);
  for (int j = 0; j < n; j++) out[j] += a.iterate.objGradCur[j];
}
