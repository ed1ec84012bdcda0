/*
 * Forms r + A d in the caller's buffer by a sparse product and an in-place addition, then measures
 * its infeasibility.
 */
#include "activeset/merit/linearized_rows.h"

#include "activeset/merit/l1_infeasibility.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"

double linearizeRows(const KernelRoute &route, const ActiveSetState &a, int numVars, const double *d, double *out) {
  // Without rows, out is left unwritten.
  if (a.dims.numRows == 0) return 0;
  cooMatVec(route, 1, numVars, a.dims.numRows, a.dims.numRowEntries, a.rows.rowMatVal, a.rows.rowMatRow,
            a.rows.rowMatCol, d, out);
  blasDaxpy(route, a.dims.numRows, 1.0, a.rows.rowResidual, 1, out, 1);
  return infeasNormL1(a.dims, out);
}
