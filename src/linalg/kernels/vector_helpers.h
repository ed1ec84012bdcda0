// Small shared kernels on int and double arrays that the BLAS wrappers do
// not cover.  Strides are at least 1; element i of a strided array is at
// i * inc.  The fills and copyInts count as BLAS calls when debug is 1; a
// count of 0 or less returns before any accounting.
#pragma once

#include "core/context.h"

void fillInts(ODX_context *ctx, int count, int *dst, int inc, int value);
void fillDoubles(ODX_context *ctx, int count, double *dst, int inc, double value);
void copyInts(ODX_context *ctx, int count, const int *src, int incSrc, int *dst, int incDst);

// out[r] := Euclidean norm of the values whose 1-based index is r + 1, for
// the count rows; rows without entries get 0.
void sparseRowNorms(ODX_context *ctx, int count, int nnz, const double *values, const int *index, double *out);
// out[r] := sum of the squared values whose 1-based index is r + 1.
void sparseSquaredNorms(ODX_context *ctx, int count, int nnz, const double *values, const int *index, double *out);
// out[r - base] += the squared values whose index is r (base 0 or 1), in
// the order of the entries; neither timed nor counted.
void sparseSquaredNormsAdd(int nnz, const double *values, const int *index, int base, double *out);
// out[r] := sum of |values| whose 1-based index is r + 1.
void sparseAbsSums(ODX_context *ctx, int count, int nnz, const double *values, const int *index, double *out);

// The largest |x[i * inc]|, i < n; the first entry's magnitude when n is 1,
// and 0 for an empty vector.
double maxAbsValue(ODX_context *ctx, int n, const double *x, int inc);

// The Euclidean norm of x (n entries; 0 for an empty vector).
double vectorNorm(ODX_context *ctx, int n, const double *x);
// rint(x) in the current rounding mode (ties to even by default).
int roundToNearest(double x);
// 1 with *out set when v lies within tol of an integer (the floor tried
// first), else 0 with *out unchanged.  The integer stays a double: values
// of integer variables go far beyond the int range.
int roundIfIntegral(double *out, double tol, double v);

// The same helpers on a kernel route (same accounting); the context forms
// above call these.
#include "linalg/blas/kernel_route.h"

void fillInts(const KernelRoute &route, int count, int *dst, int inc, int value);
void fillDoubles(const KernelRoute &route, int count, double *dst, int inc, double value);
void copyInts(const KernelRoute &route, int count, const int *src, int incSrc, int *dst, int incDst);
void sparseRowNorms(const KernelRoute &route, int count, int nnz, const double *values, const int *index,
                    double *out);
void sparseSquaredNorms(const KernelRoute &route, int count, int nnz, const double *values, const int *index,
                        double *out);
void sparseAbsSums(const KernelRoute &route, int count, int nnz, const double *values, const int *index, double *out);
double maxAbsValue(const KernelRoute &route, int n, const double *x, int inc);
double vectorNorm(const KernelRoute &route, int n, const double *x);
