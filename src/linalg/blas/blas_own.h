// The library's own BLAS kernels, with the loop structure of the reference
// BLAS.  They take checked arguments (the wrappers of blas.h check them)
// and every scalar by value; level-1 kernels expect n >= 1, and dscal,
// dnrm2 and idamax an increment >= 1.
#pragma once

void ownDgemm(int transa, int transb, int m, int n, int k, double alpha, const double *a, int lda,
              const double *b, int ldb, double beta, double *c, int ldc);
void ownDgemv(int trans, int m, int n, double alpha, const double *a, int lda, const double *x, int incx,
              double beta, double *y, int incy);
void ownDger(int m, int n, double alpha, const double *x, int incx, const double *y, int incy, double *a,
             int lda);
void ownDtrmv(int uplo, int trans, int diag, int n, const double *a, int lda, double *x, int incx);
void ownDtpsv(int uplo, int trans, int diag, int n, const double *ap, double *x, int incx);
void ownDsyrk(int uplo, int trans, int n, int k, double alpha, const double *a, int lda, double beta, double *c,
              int ldc);
void ownDtrsm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double *a, int lda,
              double *b, int ldb);
void ownDtrmm(int side, int uplo, int transa, int diag, int m, int n, double alpha, const double *a, int lda,
              double *b, int ldb);

int ownIdamax(int n, const double *x, int incx);
void ownDswap(int n, double *x, int incx, double *y, int incy);
void ownDscal(int n, double alpha, double *x, int incx);
double ownDnrm2(int n, const double *x, int incx);
double ownDdot(int n, const double *x, int incx, const double *y, int incy);
void ownDcopy(int n, const double *x, int incx, double *y, int incy);
void ownDaxpy(int n, double alpha, const double *x, int incx, double *y, int incy);
