/*
 * Factors the transposed working-set Jacobian densely for the QR linear solver. The sparse entries
 * are spread into a zeroed matrix, whose factor, pivots and rank the dense solves then use.
 */
#include <math.h>

#include "activeset/linear_systems/active_set_systems.h"
#include "core/fields/linsolver_workspace.h"
#include "linalg/dense/dense_qr.h"
#include "linalg/kernels/vector_helpers.h"

namespace {

// The rank tolerance follows the errors, never above this.
constexpr double MAX_RANK_TOL = 1e-8;

}  // namespace

void activeSetQRfactor(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  DenseQRFactor &qr = a.systems.qrFactor;
  const int n = ctx->internal.numVars, size = a.workingSet.workingSetSize;
  // The rank is set to 0 here so that later solves do not see that of an earlier working set.
  if (size == 0) {
    qr.rank = 0;
    return;
  }
  if (ctx->resolved.linsolver != LINSOLVER_QR) return;
  fillDoubles(ctx, n * size, qr.factor, 1, 0.0);
  // Column-major with n rows: each working-set row becomes a column. The cast to long keeps the
  // offset from overflowing an int.
  for (int k = 0; k < a.workingSet.wsJacEntries; k++)
    qr.factor[(a.workingSet.wsCols[k] - 1) + (long)(a.workingSet.wsRows[k] - 1) * n] = a.workingSet.wsVals[k];
  const SolveProgress &p = ctx->progress;
  // A largest error of 0.1 gives 1e-9, and errors of 1 or more give the cap of 1e-8.
  a.systems.qrRankTol = fmin(MAX_RANK_TOL, MAX_RANK_TOL * fmax(p.absFeasError, p.absOptError));
  qr.rankTol = a.systems.qrRankTol;
  qrFactorJacobian(ctx, n, size, qr.factor, qr.orthogonal, n, qr.rankTol, qr.columnPivots, qr.inversePivots, qr.tau,
                   &qr.rank, qr.work, qr.workLength);
}
