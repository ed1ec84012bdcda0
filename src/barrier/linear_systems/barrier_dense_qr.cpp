// The barrier systems under linsolver qr: no sparse matrix exists, and the
// KKT and AUG solves are answered from the dense QR factor of the barrier
// Jacobian (A^T P = Q R, Q = [Q1 Z] with Q1 the first rank columns) and,
// for the KKT, from the Cholesky factor of the reduced Hessian.
//
// Both routes solve the systems with all primal unknowns kept (slacks
// included, H carrying the slack diagonal on them), which is the sparse
// systems before their slack columns are eliminated.  The row order is
// permuted by P^T on the way in and by P on the way out, so the results are
// in the natural row order like those of the sparse route.
#include <string.h>

#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "core/memory.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/lapack.h"
#include "linalg/dense/dense_qr.h"
#include "linalg/kernels/vector_helpers.h"
#include "options/derivative_modes.h"
#include "output/debug_files.h"

namespace {

int maxOf(int a, int b) { return a > b ? a : b; }

// y := op(M) x for the n x cols block M (leading dimension n).
void denseProduct(ODX_context *ctx, int trans, int n, int cols, const double *m, const double *x, double *y) {
  const int inc = 1;
  const double one = 1.0, zero = 0.0;
  if (cols <= 0) {
    if (trans == BLAS_NO_TRANS) fillDoubles(ctx, n, y, 1, 0.0);
    return;
  }
  blasDgemv(ctx, trans, &n, &cols, &one, m, &n, x, &inc, &zero, y, &inc);
}

// op(R) t = t on the leading rank block of R (leading dimension ld).
void triangular(ODX_context *ctx, int trans, int rank, const double *r, int ld, double *t) {
  if (rank <= 0) return;
  const int one = 1;
  const double alpha = 1.0;
  blasDtrsm(ctx, BLAS_LEFT, BLAS_UPPER, trans, BLAS_NON_UNIT, &rank, &one, &alpha, r, &ld, t, &ld);
}

// x := M^-1 x with the Cholesky factor of M (order n, leading dimension ld).
void choleskySolve(ODX_context *ctx, int n, const double *factor, int ld, double *x) {
  if (n <= 0) return;
  const int one = 1;
  int info = 0;
  dpotrs_("U", &n, &one, factor, &ld, x, &n, &info, 1);
  // The solve goes on with what dpotrs left; the trouble is a developer note.
  if (info != 0) debugFileLine(ctx, barrierDebugStream(ctx->barrier.debug), "*** KKT null space error %d\n", info);
}

// hv := H0 v for the Hessian block of K0 under hessopt 6, as the sparse
// KKT matrix carries it: theta on the n internal variables, 0 on the added
// barrier variables, the slack diagonal on the slacks.
void lbfgsBaseHessVec(const BarrierState &b, int n, double theta, const double *v, double *hv) {
  for (int j = 0; j < n; j++) hv[j] = theta * v[j];
  for (int j = n; j < b.layout.numBarVars; j++) hv[j] = 0.0;
  for (int l = 0; l < b.layout.numSlacks; l++)
    hv[b.layout.numBarVars + l] = b.iterate.slackDiag[l] * v[b.layout.numBarVars + l];
}

}  // namespace

int kktHessianProduct(ODX_context *ctx, double shift, const double *v, double *hv) {
  if (ctx->options.hessopt == HESSOPT_LBFGS)
    lbfgsBaseHessVec(ctx->barrier, ctx->internal.numVars, ctx->quasiNewton.lbfgsTheta, v, hv);
  else if (currentHessVec(ctx, v, hv) != 0)
    return 1;
  if (shift != 0.0) blasDaxpy(ctx, ctx->barrier.layout.numPrimal, shift, v, 1, hv, 1);
  return 0;
}

NullSpaceSystem barrierNullSpaceSystem(const BarrierState &b, double shift) {
  const DenseQRFactor &qr = b.systems.qrFactor;
  NullSpaceSystem s{};
  s.numPrimal = b.layout.numPrimal;
  s.numRows = b.layout.numRows;
  s.rank = b.layout.numRows > 0 ? qr.rank : 0;
  s.orthogonal = qr.orthogonal;
  s.factor = qr.factor;
  s.columnPivots = qr.columnPivots;
  s.inversePivots = qr.inversePivots;
  s.cholesky = b.systems.reducedHessFactor;
  s.choleskyLd = b.systems.reducedHessDim;
  s.shift = shift;
  return s;
}

void barrierKKTnullSpaceSolve(ODX_context *ctx, const NullSpaceSystem &s, double *work1, double *work2,
                              const double *bx, const double *by, double *x, double *y) {
  const int P = s.numPrimal, R = s.numRows, rank = s.rank;
  const int nz = maxOf(0, P - rank);
  if (R == 0) {
    blasDcopy(ctx, P, bx, 1, x, 1);
    choleskySolve(ctx, P, s.cholesky, s.choleskyLd, x);
    return;
  }
  ScratchBlock<double> tBlock(ctx, (uint64_t)maxOf(P, R));
  double *t = tBlock.get();
  // The range part: A x_p = b_y with x_p = Q1 t and R1^T t = P^T b_y.
  for (int i = 0; i < R; i++) t[s.inversePivots[i]] = by[i];
  triangular(ctx, BLAS_TRANS, rank, s.factor, P, t);
  double *xp = work1;
  denseProduct(ctx, BLAS_NO_TRANS, P, rank, s.orthogonal, t, xp);
  const double *Z = s.orthogonal + (size_t)rank * P;
  if (nz >= 1) {
    // The null-space part: Z^T (H + shift) Z u = Z^T (b_x - (H + shift) x_p).
    double *g = work2;
    if (kktHessianProduct(ctx, s.shift, xp, g) != 0) return;
    for (int j = 0; j < P; j++) g[j] = bx[j] - g[j];
    double *u = t;  // t is no longer needed
    denseProduct(ctx, BLAS_TRANS, P, nz, Z, g, u);
    choleskySolve(ctx, nz, s.cholesky, s.choleskyLd, u);
    denseProduct(ctx, BLAS_NO_TRANS, P, nz, Z, u, x);
    blasDaxpy(ctx, P, 1.0, xp, 1, x, 1);
  } else {
    blasDcopy(ctx, P, xp, 1, x, 1);
  }
  // Multipliers of the negated rows: A^T (-y) = b_x - (H + shift) x, solved
  // on the range of A^T; the rows beyond the rank get 0.
  double *r = work2;
  if (kktHessianProduct(ctx, s.shift, x, r) != 0) return;
  for (int j = 0; j < P; j++) r[j] -= bx[j];
  denseProduct(ctx, BLAS_TRANS, P, rank, s.orthogonal, r, t);
  triangular(ctx, BLAS_NO_TRANS, rank, s.factor, P, t);
  for (int i = rank; i < R; i++) t[i] = 0.0;
  for (int i = 0; i < R; i++) y[s.columnPivots[i] - 1] = t[i];
}

void denseAugSolve(ODX_context *ctx, const double *bx, const double *by, double *x, double *y, double *work) {
  BarrierState &b = ctx->barrier;
  DenseQRFactor &qr = b.systems.qrFactor;
  const int P = b.layout.numPrimal, R = b.layout.numRows;
  if (R == 0) {
    blasDcopy(ctx, P, bx, 1, x, 1);
    return;
  }
  // x = Z Z^T b_x + the minimum-norm solution of A x = b_y; then A^T y =
  // b_x - x, which lies in the range of A^T, in the least-squares sense.
  qrNullSpaceProject(ctx, P, R, qr.rank, qr.factor, qr.orthogonal, P, qr.columnPivots, qr.tau, qr.work,
                     qr.workLength, bx, x);
  qrMinNormSolve(ctx, P, R, qr.rank, qr.factor, qr.orthogonal, P, qr.inversePivots, qr.tau, qr.work, qr.workLength,
                 by, work);
  blasDaxpy(ctx, P, 1.0, work, 1, x, 1);
  for (int j = 0; j < P; j++) work[j] = bx[j] - x[j];
  qrLeastSquaresSolve(ctx, P, R, qr.rank, qr.factor, P, qr.columnPivots, qr.tau, qr.work, qr.workLength, work, y);
}
