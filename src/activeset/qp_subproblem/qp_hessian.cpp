/*
 * Builds the QP Hessian as triplets, the copied block first and the slack diagonal after it.
 */
#include "activeset/qp_subproblem/qp_hessian.h"

#include <string.h>

int buildQPHessian(int numVars, int blockEntries, const int *blockRows, const int *blockCols,
                   const double *blockVals, int numLpCols, int *rows, int *cols, double *values) {
  if (blockEntries > 0) {
    memcpy(rows, blockRows, (size_t)blockEntries * sizeof(int));
    memcpy(cols, blockCols, (size_t)blockEntries * sizeof(int));
    memcpy(values, blockVals, (size_t)blockEntries * sizeof(double));
  }
  int k = blockEntries;
  for (int j = numVars; j < numLpCols; j++, k++) {
    // With numVars = 3, numLpCols = 5 and 4 block entries, slots 4 and 5 get (3,3) and (4,4), and
    // 6 is returned.
    rows[k] = cols[k] = j;
    values[k] = QP_SLACK_DIAGONAL;
  }
  return k;
}
