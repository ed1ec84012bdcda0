/* A BLAS library for the run-time route of the tests: the seventeen ODX_
 * functions over OpenBLAS's CBLAS, each counting its calls so that a test
 * can tell that the library was really used.  Built a second time without
 * ODX_dspmv to exercise an incomplete library. */
#include <cblas.h>

/* Adds one to a shared counter and hands the arguments unchanged to the matching CBLAS routine, so
   results are exactly OpenBLAS's and the counter alone shows that a call came this way. The
   counter is private to the library and is read through one extra function. It is a plain integer,
   so exact counts presume calls from one thread at a time. */
static int callCount = 0;

/* The count is never reset, so a caller measures a stretch of work by the difference of two
   readings. */
int odx_test_blas_call_count(void) { return callCount; }

double ODX_dasum(int n, const double *x, int incx) {
  callCount++;
  return cblas_dasum(n, x, incx);
}

void ODX_daxpy(int n, double alpha, const double *x, int incx, double *y, int incy) {
  callCount++;
  cblas_daxpy(n, alpha, x, incx, y, incy);
}

void ODX_dcopy(int n, const double *x, int incx, double *y, int incy) {
  callCount++;
  cblas_dcopy(n, x, incx, y, incy);
}

double ODX_ddot(int n, const double *x, int incx, const double *y, int incy) {
  callCount++;
  return cblas_ddot(n, x, incx, y, incy);
}

double ODX_dnrm2(int n, const double *x, int incx) {
  callCount++;
  return cblas_dnrm2(n, x, incx);
}

void ODX_dscal(int n, double alpha, double *x, int incx) {
  callCount++;
  cblas_dscal(n, alpha, x, incx);
}

void ODX_dswap(int n, double *x, int incx, double *y, int incy) {
  callCount++;
  cblas_dswap(n, x, incx, y, incy);
}

/* The CBLAS index type is converted to int to fit this signature; the position stays 0-based. */
int ODX_idamax(int n, const double *x, int incx) {
  callCount++;
  return (int)cblas_idamax(n, x, incx);
}

/* The layout and transpose codes arrive as plain ints and go on untranslated, so a caller has to
   pass the numeric values of the CBLAS enums. The same holds for the other matrix routines below. */
void ODX_dgemv(int order, int trans, int m, int n, double alpha, const double *a, int lda, const double *x,
               int incx, double beta, double *y, int incy) {
  callCount++;
  cblas_dgemv(order, trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
}

/* The triangle is packed, n(n+1)/2 values without a leading dimension, and x holds the right-hand
   side on entry and the solution on return. */
void ODX_dtpsv(int order, int uplo, int trans, int diag, int n, const double *ap, double *x, int incx) {
  callCount++;
  cblas_dtpsv(order, uplo, trans, diag, n, ap, x, incx);
}

void ODX_dtrmv(int order, int uplo, int trans, int diag, int n, const double *a, int lda, double *x, int incx) {
  callCount++;
  cblas_dtrmv(order, uplo, trans, diag, n, a, lda, x, incx);
}

void ODX_dger(int order, int m, int n, double alpha, const double *x, int incx, const double *y, int incy,
              double *a, int lda) {
  callCount++;
  cblas_dger(order, m, n, alpha, x, incx, y, incy, a, lda);
}

#ifndef ODX_TEST_BLAS_WITHOUT_DSPMV
/* Defining the macro removes the symbol itself, so looking the name up at run time fails, which a
   stub that did nothing would not achieve. */
void ODX_dspmv(int order, int uplo, int n, double alpha, const double *ap, const double *x, int incx, double beta,
               double *y, int incy) {
  callCount++;
  cblas_dspmv(order, uplo, n, alpha, ap, x, incx, beta, y, incy);
}
#endif

void ODX_dgemm(int order, int transa, int transb, int m, int n, int k, double alpha, const double *a, int lda,
               const double *b, int ldb, double beta, double *c, int ldc) {
  callCount++;
  cblas_dgemm(order, transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void ODX_dtrmm(int order, int side, int uplo, int transa, int diag, int m, int n, double alpha, const double *a,
               int lda, double *b, int ldb) {
  callCount++;
  cblas_dtrmm(order, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

/* The solution overwrites b, so a caller that still needs the right-hand side has to keep a copy. */
void ODX_dtrsm(int order, int side, int uplo, int transa, int diag, int m, int n, double alpha, const double *a,
               int lda, double *b, int ldb) {
  callCount++;
  cblas_dtrsm(order, side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
}

void ODX_dsyrk(int order, int uplo, int trans, int n, int k, double alpha, const double *a, int lda, double beta,
               double *c, int ldc) {
  callCount++;
  cblas_dsyrk(order, uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
}
