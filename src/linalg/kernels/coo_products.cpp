#include "linalg/kernels/coo_products.h"

#include "core/kernel_accounting.h"
#include "linalg/kernels/vector_helpers.h"

void cooMatVecAdd(int base, int m, int nnz, const double *values, const int *rows, const int *cols, const double *x,
                  double *y) {
  const int b = base != 0 ? 1 : 0;
  // A run of entries of one row is summed in a register, in the same order
  // as one by one (the same result): a row's entries stored together (a
  // dense row) no longer wait on the store of each sum.
  for (int k = 0; k < nnz;) {
    const int r = rows[k] - b;
    if (r < 0 || r >= m) {
      k++;
      continue;
    }
    double sum = y[r];
    do {
      sum += values[k] * x[cols[k] - b];
      k++;
    } while (k < nnz && rows[k] - b == r);
    y[r] = sum;
  }
}

void cooMatTransVecAdd(int base, int m, int nnz, const double *values, const int *rows, const int *cols,
                       const double *x, double *y) {
  const int b = base != 0 ? 1 : 0;
  // A run of entries of one column is summed in a register (as for rows);
  // entries outside the m rows are passed over.
  for (int k = 0; k < nnz;) {
    const int first = rows[k] - b;
    if (first < 0 || first >= m) {
      k++;
      continue;
    }
    const int c = cols[k] - b;
    double sum = y[c];
    do {
      const int r = rows[k] - b;
      if (r >= 0 && r < m) sum += values[k] * x[r];
      k++;
    } while (k < nnz && cols[k] - b == c);
    y[c] = sum;
  }
}

void cooMatVec(const KernelRoute &route, int base, int /*ncols*/, int m, int nnz, const double *values,
               const int *rows, const int *cols, const double *x, double *y) {
  KernelAccounting accounting(route.debug, route.timers, TIMER_AV_PRODUCT, route.jacVecProducts);
  fillDoubles(route, m, y, 1, 0.0);
  cooMatVecAdd(base, m, nnz, values, rows, cols, x, y);
}

void cooMatTransVec(const KernelRoute &route, int base, int n, int m, int nnz, const double *values,
                    const int *rows, const int *cols, const double *x, double *y) {
  KernelAccounting accounting(route.debug, route.timers, TIMER_ATV_PRODUCT, route.jacTransVecProducts);
  fillDoubles(route, n, y, 1, 0.0);
  cooMatTransVecAdd(base, m, nnz, values, rows, cols, x, y);
}

void symCooMatVec(const KernelRoute &route, int base, int n, int nnz, double factor, const double *values,
                  const int *rows, const int *cols, const double *x, double *y) {
  KernelAccounting accounting(route.debug, route.timers, TIMER_HV_PRODUCT, route.hessVecProducts);
  int b = base != 0 ? 1 : 0;
  fillDoubles(route, n, y, 1, 0.0);
  // The entry shared by a run of entries (their row, or their column) is
  // summed in a register, in the same order as one by one (the same
  // result: the run's other updates never touch it, but for a diagonal
  // entry's, which is summed there).
  for (int k = 0; k < nnz;) {
    const bool byColumn = k + 1 < nnz && cols[k + 1] == cols[k] && rows[k + 1] != rows[k];
    const int *shared = byColumn ? cols : rows, *other = byColumn ? rows : cols;
    const int s = shared[k] - b;
    const double xs = x[s];
    double sum = y[s];
    do {
      const int o = other[k] - b;
      const double a = values[k] * factor;
      sum += a * x[o];
      if (o != s) y[o] += a * xs;
      k++;
    } while (k < nnz && shared[k] - b == s);
    y[s] = sum;
  }
}

void symCooMatVec(const KernelRoute &route, int base, int n, int nnz, const double *values, const int *rows,
                  const int *cols, const double *x, double *y) {
  symCooMatVec(route, base, n, nnz, 1.0, values, rows, cols, x, y);
}

void cooMatVec(ODX_context *ctx, int base, int ncols, int m, int nnz, const double *values, const int *rows,
               const int *cols, const double *x, double *y) {
  cooMatVec(kernelRoute(ctx), base, ncols, m, nnz, values, rows, cols, x, y);
}

void cooMatTransVec(ODX_context *ctx, int base, int n, int m, int nnz, const double *values, const int *rows,
                    const int *cols, const double *x, double *y) {
  cooMatTransVec(kernelRoute(ctx), base, n, m, nnz, values, rows, cols, x, y);
}

void symCooMatVec(ODX_context *ctx, int base, int n, int nnz, const double *values, const int *rows,
                  const int *cols, const double *x, double *y) {
  symCooMatVec(kernelRoute(ctx), base, n, nnz, 1.0, values, rows, cols, x, y);
}

void symCooMatVec(ODX_context *ctx, int base, int n, int nnz, double factor, const double *values, const int *rows,
                  const int *cols, const double *x, double *y) {
  symCooMatVec(kernelRoute(ctx), base, n, nnz, factor, values, rows, cols, x, y);
}

void lsqJacTransVec(ODX_context *ctx, double *y) {
  const LeastSquaresData &lsq = ctx->problem.lsq;
  cooMatTransVec(ctx, 0, lsq.lsqNumVars, lsq.numRes, lsq.resNnzJ, lsq.resJac, lsq.resJacIndexRes,
                 lsq.resJacIndexVars, lsq.res, y);
}

void extractTriangle(ODX_context *, const double *values, const int *rows, const int *cols, double *outValues,
                     int *outRows, int *outCols, int count, int *outCount) {
  int kept = 0;
  for (int k = 0; k < count; k++) {
    if (cols[k] < rows[k]) continue;
    outValues[kept] = values[k];
    outRows[kept] = rows[k];
    outCols[kept] = cols[k];
    kept++;
  }
  *outCount = kept;
}
