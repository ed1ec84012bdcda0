// The BLAS dispatch layer: one wrapper per BLAS routine, the context first.
//
// A wrapper checks its arguments as the reference BLAS does (levels 2 and 3
// log "WARNING:  Bad parameter for <name>: <info>" and return untouched),
// takes the reference quick returns by exact comparison, counts and times
// the call when debug is 1, and computes by the route blasoption selects:
// 0 the own kernels, 1 CBLAS (OpenBLAS), 2 the run-time library table.
// Before the first solve set-up has run loadBlasLibrary every call uses the
// own kernels.  blasIdamax always runs the own kernel.
//
// Calling form: level-1 scalars by value; level-2/3 option codes by value
// and every other scalar by pointer, as the reference BLAS.  Matrices are
// stored by columns; blasIdamax counts from 0.  Vectors with a negative
// increment are walked from their far end.
#pragma once

#include "core/context.h"

// Option codes of the level-2/3 wrappers.
constexpr int BLAS_NO_TRANS = 1;
constexpr int BLAS_TRANS = 2;
constexpr int BLAS_CONJ_TRANS = 3;  // the transpose, for real data
constexpr int BLAS_UPPER = 1;
constexpr int BLAS_LOWER = 2;
constexpr int BLAS_UNIT = 1;
constexpr int BLAS_NON_UNIT = 2;
constexpr int BLAS_LEFT = 1;
constexpr int BLAS_RIGHT = 2;

// C := alpha op(A) op(B) + beta C; transa/transb 1 or 2 only.
void blasDgemm(ODX_context *ctx, int transa, int transb, const int *m, const int *n, const int *k,
               const double *alpha, const double *a, const int *lda, const double *b, const int *ldb,
               const double *beta, double *c, const int *ldc);
// y := alpha op(A) x + beta y, A m by n.
void blasDgemv(ODX_context *ctx, int trans, const int *m, const int *n, const double *alpha, const double *a,
               const int *lda, const double *x, const int *incx, const double *beta, double *y, const int *incy);
// A := alpha x y^T + A.
void blasDger(ODX_context *ctx, const int *m, const int *n, const double *alpha, const double *x, const int *incx,
              const double *y, const int *incy, double *a, const int *lda);
// x := op(A) x, A triangular.
void blasDtrmv(ODX_context *ctx, int uplo, int trans, int diag, const int *n, const double *a, const int *lda,
               double *x, const int *incx);
// Solves op(A) x = b in place, A triangular in packed column storage.
void blasDtpsv(ODX_context *ctx, int uplo, int trans, int diag, const int *n, const double *ap, double *x,
               const int *incx);
// C := alpha A A^T + beta C (trans 1) or alpha A^T A + beta C; uplo triangle only.
void blasDsyrk(ODX_context *ctx, int uplo, int trans, const int *n, const int *k, const double *alpha,
               const double *a, const int *lda, const double *beta, double *c, const int *ldc);
// B := X with op(A) X = alpha B (side 1) or X op(A) = alpha B (side 2).
void blasDtrsm(ODX_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
               const double *alpha, const double *a, const int *lda, double *b, const int *ldb);
// B := alpha op(A) B (side 1) or alpha B op(A) (side 2).
void blasDtrmm(ODX_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
               const double *alpha, const double *a, const int *lda, double *b, const int *ldb);

int blasIdamax(ODX_context *ctx, int n, const double *x, int incx);
void blasDswap(ODX_context *ctx, int n, double *x, int incx, double *y, int incy);
void blasDscal(ODX_context *ctx, int n, double alpha, double *x, int incx);
// 1e100 when the scaled sum of squares overflows to NaN or infinity.
double blasDnrm2(ODX_context *ctx, int n, const double *x, int incx);
double blasDdot(ODX_context *ctx, int n, const double *x, int incx, const double *y, int incy);
void blasDcopy(ODX_context *ctx, int n, const double *x, int incx, double *y, int incy);
void blasDaxpy(ODX_context *ctx, int n, double alpha, const double *x, int incx, double *y, int incy);

// Level 1 on a kernel route: the same checks, route and accounting as the
// context forms above, which call these.
#include "linalg/blas/kernel_route.h"

int blasIdamax(const KernelRoute &route, int n, const double *x, int incx);
void blasDswap(const KernelRoute &route, int n, double *x, int incx, double *y, int incy);
void blasDscal(const KernelRoute &route, int n, double alpha, double *x, int incx);
double blasDnrm2(const KernelRoute &route, int n, const double *x, int incx);
double blasDdot(const KernelRoute &route, int n, const double *x, int incx, const double *y, int incy);
void blasDcopy(const KernelRoute &route, int n, const double *x, int incx, double *y, int incy);
void blasDaxpy(const KernelRoute &route, int n, double alpha, const double *x, int incx, double *y, int incy);
