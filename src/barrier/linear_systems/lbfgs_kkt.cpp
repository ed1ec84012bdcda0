#include "barrier/linear_systems/lbfgs_kkt.h"

#include <algorithm>

#include "linalg/blas/blas.h"
#include "linalg/dense/linpack.h"

namespace {

// Column j of W~ = [Y, theta S] padded with zeros to N rows.
void paddedColumn(ODX_context *ctx, const LbfgsForm &f, int j, int N, double *col) {
  std::fill(col, col + N, 0.0);
  const bool stepColumn = j >= f.pairs;
  const int ring = lbfgsColumn(f, stepColumn ? j - f.pairs : j);
  blasDcopy(ctx, f.n, (stepColumn ? f.S : f.Y) + ring, f.lmsize, col, 1);
  if (stepColumn) blasDscal(ctx, f.n, f.theta, col, 1);
}

}  // namespace

int lbfgsFactorKKT(ODX_context *ctx, const LbfgsForm &f, const LbfgsKktCorrection &c, PlainKktSolve solve,
                   void *data) {
  const int k = f.pairs, n = f.n, N = c.order, rank = 2 * k;
  if (k == 0) return LBFGS_KKT_READY;
  // V = K0^-1 W~, one column at a time.
  for (int j = 0; j < rank; j++) {
    double *col = c.V + (int64_t)j * N;
    paddedColumn(ctx, f, j, N, col);
    if (!solve(ctx, data, col)) return LBFGS_KKT_SOLVE_FAILED;
  }
  // Z = -W~ M^-1 = -W~ R^-1 E R^-T, over the n variable rows at once.
  for (int j = 0; j < rank; j++) paddedColumn(ctx, f, j, N, c.Z + (int64_t)j * N);
  const double one = 1.0;
  int ld = f.middleLd;
  blasDtrsm(ctx, 2, 1, 1, 2, &n, &rank, &one, f.R, &ld, c.Z, &N);
  for (int j = 0; j < k; j++) blasDscal(ctx, n, -1.0, c.Z + (int64_t)j * N, 1);
  blasDtrsm(ctx, 2, 1, 2, 2, &n, &rank, &one, f.R, &ld, c.Z, &N);
  for (int j = 0; j < rank; j++) blasDscal(ctx, n, -1.0, c.Z + (int64_t)j * N, 1);
  // I + Z^T V by rows: as columns that is V^T Z.
  const double zero = 0.0;
  blasDgemm(ctx, 2, 1, &rank, &rank, &n, &one, c.V, &N, c.Z, &N, &zero, c.matrix, &c.matrixLd);
  for (int t = 0; t < rank; t++) c.matrix[(int64_t)t * c.matrixLd + t] += 1.0;
  int info = 0;
  linpackDgefa(ctx, c.matrix, c.matrixLd, rank, c.pivots, &info);
  return info;
}

void lbfgsSolveKKT(ODX_context *ctx, const LbfgsKktCorrection &c, int n, int k, double *x) {
  if (k <= 0) return;
  const int rank = 2 * k, inc = 1;
  double t[2 * LBFGS_MAX_PAIRS];
  const double one = 1.0, zero = 0.0, minusOne = -1.0;
  // Z is zero beyond the variable rows.
  blasDgemv(ctx, 2, &n, &rank, &one, c.Z, &c.order, x, &inc, &zero, t, &inc);
  linpackDgesl(ctx, c.matrix, c.matrixLd, rank, c.pivots, t, 0);
  blasDgemv(ctx, 1, &c.order, &rank, &minusOne, c.V, &c.order, t, &inc, &one, x, &inc);
}
