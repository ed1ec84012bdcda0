#include "linalg/kernels/coo_products.h"

#include "core/kernel_accounting.h"
#include "linalg/kernels/vector_helpers.h"

void cooMatVec(const KernelRoute &route, int base, int /*ncols*/, int m, int nnz, const double *values,
               const int *rows, const int *cols, const double *x, double *y) {
  KernelAccounting accounting(route.debug, route.timers, TIMER_AV_PRODUCT, route.jacVecProducts);
  int b = base != 0 ? 1 : 0;
  fillDoubles(route, m, y, 1, 0.0);
  for (int k = 0; k < nnz; k++) {
    int r = rows[k] - b;
    if (r >= 0 && r < m) y[r] += values[k] * x[cols[k] - b];
  }
}

void cooMatTransVec(const KernelRoute &route, int base, int n, int m, int nnz, const double *values,
                    const int *rows, const int *cols, const double *x, double *y) {
  KernelAccounting accounting(route.debug, route.timers, TIMER_ATV_PRODUCT, route.jacTransVecProducts);
  int b = base != 0 ? 1 : 0;
  fillDoubles(route, n, y, 1, 0.0);
  for (int k = 0; k < nnz; k++) {
    int r = rows[k] - b;
    if (r >= 0 && r < m) y[cols[k] - b] += values[k] * x[r];
  }
}

void symCooMatVec(const KernelRoute &route, int base, int n, int nnz, double factor, const double *values,
                  const int *rows, const int *cols, const double *x, double *y) {
  KernelAccounting accounting(route.debug, route.timers, TIMER_HV_PRODUCT, route.hessVecProducts);
  int b = base != 0 ? 1 : 0;
  fillDoubles(route, n, y, 1, 0.0);
  for (int k = 0; k < nnz; k++) {
    int i = rows[k] - b, j = cols[k] - b;
    const double a = values[k] * factor;
    y[i] += a * x[j];
    if (i != j) y[j] += a * x[i];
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
