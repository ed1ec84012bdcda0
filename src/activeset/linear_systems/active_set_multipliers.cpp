/*
 * Estimates the multipliers of the working set by least squares from a gradient. The gradient,
 * padded with zeros, is the right-hand side of the augmented system, and the lower part of the
 * solution holds the multipliers. They are spread over a full vector of rows and then variables,
 * and those with a wrong sign are set to zero. The factorization must already match the current
 * working set and cover all n variables, since the multipliers are read from offset n.
 */
#include <math.h>
#include <string.h>

#include "activeset/linear_systems/active_set_systems.h"
#include "core/fields/linsolver_workspace.h"
#include "linalg/dense/dense_qr.h"

namespace {

// Refinement passes of the multiplier solve.
constexpr int MULTIPLIER_REFINEMENT = 5;
// varBoundState of a bound whose multiplier may take either sign.
constexpr int EITHER_SIGN = 2;

}  // namespace

double activeSetLSMultipliers(ODX_context *ctx, const double *gradient, double *multOut) {
  ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars, rows = a.dims.numRows, total = n + rows;
  const double opttol = ctx->options.opttol;
  // Rows and bounds outside the working set keep this 0.
  memset(multOut, 0, (size_t)total * sizeof(double));
  double *work = a.systems.systemRhs;
  const int order = a.systems.augOrder;
  memcpy(work, gradient, (size_t)n * sizeof(double));
  if (order > n) memset(work + n, 0, (size_t)(order - n) * sizeof(double));
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    DenseQRFactor &qr = a.systems.qrFactor;
    if (a.workingSet.workingSetSize > 0)
      qrLeastSquaresSolve(ctx, n, a.workingSet.workingSetSize, qr.rank, qr.factor, n, qr.columnPivots, qr.tau, qr.work,
                          qr.workLength, gradient, work + n);
  } else {
    activeSetAugSolve(ctx, work, MULTIPLIER_REFINEMENT);
  }
  // The working-set block: rows first in row order, then bounds.
  const double *next = work + n;
  // The solution is packed, the output is not. With three rows, rows 0 and 2 working and variable
  // 1 at a bound, the three values go to entries 0, 2 and 4.
  for (int r = 0; r < rows; r++)
    if (a.workingSet.rowWorkingPos[r] != 0) multOut[r] = *next++;
  for (int j = 0; j < n; j++)
    if (a.workingSet.varBoundState[j] != 0) multOut[rows + j] = *next++;

  // Equality rows are skipped, as their multipliers may have either sign. Negative values within
  // opttol are kept.
  for (int r = a.dims.numEqRows; r < a.dims.numEqRows + a.dims.numIneqRows; r++)
    if (multOut[r] < -opttol) multOut[r] = 0.0;
  for (int j = 0; j < n; j++) {
    const int state = a.workingSet.varBoundState[j];
    if (state != EITHER_SIGN && state != -EITHER_SIGN && multOut[rows + j] < -opttol) multOut[rows + j] = 0.0;
  }
  // Taken after the sign correction, so a discarded multiplier does not raise the estimate. An
  // empty working set gives 0.
  double largest = 0.0;
  for (int k = 0; k < total; k++)
    if (fabs(multOut[k]) > largest) largest = fabs(multOut[k]);
  a.iterate.multEstimate = largest;
  return largest;
}
