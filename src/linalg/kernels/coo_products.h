// Products of matrices in coordinate form (row, column and value arrays of
// nnz entries) with dense vectors, and the extraction of one triangle.
// With a non-zero base flag indices count from 1, else from 0.  Entries
// whose row lies outside the m rows are skipped by the two general
// products, so a leading block of rows can be applied by passing a smaller
// m; column indices are not checked.  With debug 1 each product is timed
// and counted (Av, ATv, Hv).
#pragma once

#include "core/context.h"

// y := A x; y has m entries.  The column count is not used.
void cooMatVec(ODX_context *ctx, int base, int ncols, int m, int nnz, const double *values, const int *rows,
               const int *cols, const double *x, double *y);
// y := A^T x; x has m entries, y has n.
void cooMatTransVec(ODX_context *ctx, int base, int n, int m, int nnz, const double *values, const int *rows,
                    const int *cols, const double *x, double *y);
// y += A x and y += A^T x, neither timed nor counted: the rest of a
// product of a matrix held in two parts that cooMatVec or cooMatTransVec
// began on the first (the same sums as over the parts in one array).
void cooMatVecAdd(int base, int m, int nnz, const double *values, const int *rows, const int *cols, const double *x,
                  double *y);
void cooMatTransVecAdd(int base, int m, int nnz, const double *values, const int *rows, const int *cols,
                       const double *x, double *y);
// y := H x for the symmetric H of order n of which one triangle is stored.
void symCooMatVec(ODX_context *ctx, int base, int n, int nnz, const double *values, const int *rows,
                  const int *cols, const double *x, double *y);
// The same with every stored value read times factor (rounded before it
// multiplies x, as a copy of the values scaled by factor would give).
void symCooMatVec(ODX_context *ctx, int base, int n, int nnz, double factor, const double *values, const int *rows,
                  const int *cols, const double *x, double *y);

// y := J^T r for the residuals and the residual Jacobian of the loaded
// least-squares problem; y has one entry per variable.
void lsqJacTransVec(ODX_context *ctx, double *y);

// Copies, in order, the entries with column >= row and stores their number.
void extractTriangle(ODX_context *ctx, const double *values, const int *rows, const int *cols, double *outValues,
                     int *outRows, int *outCols, int count, int *outCount);

// The three products on a kernel route (same accounting slots and
// counters); the context forms above call these.
#include "linalg/blas/kernel_route.h"

void cooMatVec(const KernelRoute &route, int base, int ncols, int m, int nnz, const double *values, const int *rows,
               const int *cols, const double *x, double *y);
void cooMatTransVec(const KernelRoute &route, int base, int n, int m, int nnz, const double *values,
                    const int *rows, const int *cols, const double *x, double *y);
void symCooMatVec(const KernelRoute &route, int base, int n, int nnz, const double *values, const int *rows,
                  const int *cols, const double *x, double *y);
void symCooMatVec(const KernelRoute &route, int base, int n, int nnz, double factor, const double *values,
                  const int *rows, const int *cols, const double *x, double *y);
