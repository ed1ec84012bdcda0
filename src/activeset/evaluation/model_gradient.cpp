/*
 * Builds the penalty-model gradient by putting signed row weights in the caller's work array,
 * multiplying by the transposed row matrix and adding the current objective gradient.
 */
#include "activeset/evaluation/trial_point.h"
#include "core/memory.h"
#include "linalg/kernels/coo_products.h"

void computeModelGradient(const KernelRoute &route, const ActiveSetState &a, int numVars, int numLeading,
                          const int *rowState, double nu, double *weights, double *out) {
  const int n = numVars, rows = a.dims.numRows;
  double *w = weights;
  // With nu = 10 and rowState -1, a leading row weighs -10, a later one +10.
  for (int i = 0; i < rows; i++) w[i] = (i < numLeading ? nu : -nu) * rowState[i];
  cooMatTransVec(route, 1, n, rows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow, a.rows.rowMatCol, w, out);
  for (int j = 0; j < n; j++) out[j] += a.iterate.objGradCur[j];
}
