/*
 * Runs LAPACK's column-pivoted QR on a transposed Jacobian and answers solves and projections from
 * the result. qrFactorJacobian comes first: it leaves R and the Householder reflectors in factor,
 * an explicit square Q in orthogonal, and the numerical rank that the solvers take as an argument.
 * Minimum-norm solves and null-space projections multiply by the explicit Q, least-squares solves
 * apply the reflectors, and qrSolveNormal needs only R. Triangular solves touch just the leading
 * rank block of R.
 */
#include "linalg/dense/dense_qr.h"

#include <math.h>

#include "core/memory.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/lapack.h"
#include "core/log_writer.h"

namespace {

// LAPACK's workspace for every routine here: generous for the blocked
// algorithms, so no workspace query is made.
int qrWorkLength(int maxDim) { return 2 * (33 * maxDim + 32); }

int maxOf(int a, int b) { return a > b ? a : b; }
int minOf(int a, int b) { return a < b ? a : b; }

bool debugProblem(const ODX_context *ctx) { return ctx->blas.settings.debug == 1; }

// A temporary vector that lives for one call.
class Temporary {
 public:
  Temporary(ODX_context *ctx, int count) { resizeDoubles(ctx, &data_, (uint64_t)maxOf(count, 1)); }
  ~Temporary() { freeDoubles(&data_); }
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;
  double *data() { return data_; }

 private:
  double *data_ = nullptr;
};

// Solves op(R) t = t in place on the leading rank x rank block of R.
void triangularSolve(ODX_context *ctx, int trans, int rank, const double *factor, int ld, double *t) {
  const int one = 1;
  const double alpha = 1.0;
  // With a single right-hand side, ld as t's leading dimension never steps to a second column; it
  // only has to be at least rank.
  blasDtrsm(ctx, BLAS_LEFT, BLAS_UPPER, trans, BLAS_NON_UNIT, &rank, &one, &alpha, factor, &ld, t, &ld);
}

// y := op(M) x for an n x cols block M of leading dimension n.
void product(ODX_context *ctx, int trans, int n, int cols, const double *m, const double *x, double *y) {
  const int inc = 1;
  const double alpha = 1.0, beta = 0.0;
  blasDgemv(ctx, trans, &n, &cols, &alpha, m, &n, x, &inc, &beta, y, &inc);
}

}  // namespace

void sizeDenseQRFactor(ODX_context *ctx, DenseQRFactor *qr, int n, int m) {
  qr->maxDim = maxOf(n, m);
  qr->workLength = qrWorkLength(qr->maxDim);
  const uint64_t dim = (uint64_t)maxOf(qr->maxDim, 1);
  resizeInts(ctx, &qr->columnPivots, dim);
  resizeInts(ctx, &qr->inversePivots, dim);
  resizeDoubles(ctx, &qr->work, (uint64_t)qr->workLength);
  resizeDoubles(ctx, &qr->tau, dim);
  resizeDoubles(ctx, &qr->scratch, dim);
  resizeDoubles(ctx, &qr->factor, (uint64_t)maxOf(n * m, 1));
  // Q is kept square, n x n, even when m < n, because its columns beyond the rank span the null
  // space.
  resizeDoubles(ctx, &qr->orthogonal, (uint64_t)maxOf(n * n, 1));
}

void freeDenseQRFactor(DenseQRFactor *qr) {
  freeInts(&qr->columnPivots);
  freeInts(&qr->inversePivots);
  freeDoubles(&qr->work);
  freeDoubles(&qr->tau);
  freeDoubles(&qr->scratch);
  freeDoubles(&qr->factor);
  freeDoubles(&qr->orthogonal);
  qr->maxDim = qr->workLength = qr->rank = 0;
}

int qrFactorJacobian(ODX_context *ctx, int n, int m, double *factor, double *orthogonal, int ld, double rankTol,
                     int *columnPivots, int *inversePivots, double *tau, int *rank, double *work, int workLength) {
  // dgeqp3 moves columns with a nonzero entry to the front, so pivots left from an earlier call
  // must be cleared to let every column compete.
  fillInts(ctx, m, columnPivots, 1, 0);
  int info = 0;
  dgeqp3_(&n, &m, factor, &ld, columnPivots, tau, work, &workLength, &info);
  if (info < 0 && debugProblem(ctx)) printMessage(ctx, "*** QR Jacobian factor failed with status %d\n", info);

  const int k = minOf(n, m);
  // Pivoting makes the diagonal of R non-increasing in magnitude, so the first entry at or below
  // rankTol ends the count: diagonals 5, 2, 1e-12 with rankTol 1e-8 give rank 2.
  int r = 0;
  // Strictly greater, and a NaN diagonal counts as greater.
  while (r < k && !(fabs(factor[(size_t)r * (ld + 1)]) <= rankTol)) r++;
  *rank = r;
  if (debugProblem(ctx) && r < k)
    printMessage(ctx, "Jacobian matrix is rank deficient: numRows=%d, numCols=%d rank=%d, rankTol=%e\n", n, m, r,
                 rankTol);

  // dorgqr overwrites its input, so the reflectors are copied and factor keeps them for
  // qrLeastSquaresSolve. One contiguous copy works only because ld equals n.
  blasDcopy(ctx, n * k, factor, 1, orthogonal, 1);
  dorgqr_(&n, &n, &k, orthogonal, &ld, tau, work, &workLength, &info);
  // Turns the 1-based pivots into a 0-based inverse: columnPivots {3, 1, 2} gives inversePivots
  // {1, 2, 0}.
  for (int j = 0; j < m; j++) inversePivots[columnPivots[j] - 1] = j;
  return info;
}

int qrMinNormSolve(ODX_context *ctx, int n, int m, int rank, const double *factor, const double *orthogonal, int ld,
                   const int *inversePivots, const double *, double *, int, const double *b, double *x) {
  if (m == 0) {
    fillDoubles(ctx, n, x, 1, 0.0);
    return 0;
  }
  Temporary temp(ctx, maxOf(n, m));
  double *t = temp.data();
  // Since A = P R^T Q^T, the system becomes R^T (Q^T x) = P^T b; this forms P^T b.
  for (int i = 0; i < m; i++) t[inversePivots[i]] = b[i];
  triangularSolve(ctx, BLAS_TRANS, rank, factor, ld, t);
  // Entries past the rank still hold values of b, and the product below reads min(n, m) entries,
  // so they must be zero.
  fillDoubles(ctx, m - rank, t + rank, 1, 0.0);
  fillDoubles(ctx, n, x, 1, 0.0);
  product(ctx, BLAS_NO_TRANS, n, minOf(n, m), orthogonal, t, x);
  return 0;
}

int qrLeastSquaresSolve(ODX_context *ctx, int n, int m, int rank, double *factor, int ld,
                        const int *columnPivots, const double *tau, double *work, int workLength, const double *b,
                        double *x) {
  // dormqr needs n entries and the permutation at the end reads m, hence the larger of the two.
  Temporary temp(ctx, maxOf(n, m));
  double *t = temp.data();
  const int k = minOf(n, m);
  blasDcopy(ctx, n, b, 1, t, 1);
  const int one = 1;
  int info = 0;
  // Overwrites t with Q^T b. The trailing 1, 1 are the hidden Fortran lengths of the two strings.
  dormqr_("L", "T", &n, &one, &k, factor, &ld, tau, t, &n, work, &workLength, &info, 1, 1);
  if (info < 0) {
    if (debugProblem(ctx)) printMessage(ctx, "QR LS solve failed with status %d\n", info);
    return info;
  }
  triangularSolve(ctx, BLAS_NO_TRANS, rank, factor, ld, t);
  fillDoubles(ctx, m - rank, t + rank, 1, 0.0);
  // Undoes the column pivoting: t[i] belongs to original column columnPivots[i], counted from 1.
  for (int i = 0; i < m; i++) x[columnPivots[i] - 1] = t[i];
  return info;
}

void qrNullSpaceProject(ODX_context *ctx, int n, int, int rank, const double *, const double *orthogonal, int,
                        const int *, const double *, double *, int, const double *x, double *y) {
  const int k = maxOf(n - rank, 0);
  // A BLAS product with zero columns returns without writing y, so the empty null space is handled
  // here.
  if (k == 0) {
    fillDoubles(ctx, n, y, 1, 0.0);
    return;
  }
  // Skips the first rank columns of Q: with n = 5 and rank = 3, Z starts at offset 15 and has 2
  // columns.
  const double *z = orthogonal + (size_t)rank * n;
  Temporary temp(ctx, n);
  double *t = temp.data();
  product(ctx, BLAS_TRANS, n, k, z, x, t);
  product(ctx, BLAS_NO_TRANS, n, k, z, t, y);
}

void qrSolveNormal(ODX_context *ctx, int n, int m, int rank, const double *factor, int ld, const double *b,
                   double *x) {
  Temporary temp(ctx, maxOf(n, m));
  double *w = temp.data();
  blasDcopy(ctx, m, b, 1, w, 1);
  // Q cancels in A A^T = P R^T R P^T, so a forward solve with R^T and a back solve with R suffice.
  triangularSolve(ctx, BLAS_TRANS, rank, factor, ld, w);
  fillDoubles(ctx, m - rank, w + rank, 1, 0.0);
  triangularSolve(ctx, BLAS_NO_TRANS, rank, factor, ld, w);
  blasDcopy(ctx, rank, w, 1, x, 1);
  fillDoubles(ctx, m - rank, x + rank, 1, 0.0);
}
