// A BLAS library loaded at run time (blasoption 2): the table of its
// functions, owned by the context through blas.blasTable.
//
// The functions have the argument lists of the CBLAS routines of the same
// names: 32-bit ints, the storage order and option codes as ints with the
// CBLAS enumeration values, scalars by value.
#pragma once

#include "core/context.h"

typedef double OdxDasumFn(int n, const double *x, int incx);
typedef void OdxDaxpyFn(int n, double alpha, const double *x, int incx, double *y, int incy);
typedef void OdxDcopyFn(int n, const double *x, int incx, double *y, int incy);
typedef double OdxDdotFn(int n, const double *x, int incx, const double *y, int incy);
typedef double OdxDnrm2Fn(int n, const double *x, int incx);
typedef void OdxDscalFn(int n, double alpha, double *x, int incx);
typedef void OdxDswapFn(int n, double *x, int incx, double *y, int incy);
typedef int OdxIdamaxFn(int n, const double *x, int incx);
typedef void OdxDgemvFn(int order, int trans, int m, int n, double alpha, const double *a, int lda,
                        const double *x, int incx, double beta, double *y, int incy);
typedef void OdxDtpsvFn(int order, int uplo, int trans, int diag, int n, const double *ap, double *x, int incx);
typedef void OdxDtrmvFn(int order, int uplo, int trans, int diag, int n, const double *a, int lda, double *x,
                        int incx);
typedef void OdxDgerFn(int order, int m, int n, double alpha, const double *x, int incx, const double *y,
                       int incy, double *a, int lda);
typedef void OdxDspmvFn(int order, int uplo, int n, double alpha, const double *ap, const double *x, int incx,
                        double beta, double *y, int incy);
typedef void OdxDgemmFn(int order, int transa, int transb, int m, int n, int k, double alpha, const double *a,
                        int lda, const double *b, int ldb, double beta, double *c, int ldc);
typedef void OdxDtrmmFn(int order, int side, int uplo, int transa, int diag, int m, int n, double alpha,
                        const double *a, int lda, double *b, int ldb);
typedef void OdxDtrsmFn(int order, int side, int uplo, int transa, int diag, int m, int n, double alpha,
                        const double *a, int lda, double *b, int ldb);
typedef void OdxDsyrkFn(int order, int uplo, int trans, int n, int k, double alpha, const double *a, int lda,
                        double beta, double *c, int ldc);

// Looked up in this order; dasum, idamax and dspmv must be present although
// no wrapper calls them.
struct BlasLibrary {
  void *handle;  // null while no library is open
  OdxDasumFn *dasum;
  OdxDaxpyFn *daxpy;
  OdxDcopyFn *dcopy;
  OdxDdotFn *ddot;
  OdxDnrm2Fn *dnrm2;
  OdxDscalFn *dscal;
  OdxDswapFn *dswap;
  OdxIdamaxFn *idamax;
  OdxDgemvFn *dgemv;
  OdxDtpsvFn *dtpsv;
  OdxDtrmvFn *dtrmv;
  OdxDgerFn *dger;
  OdxDspmvFn *dspmv;
  OdxDgemmFn *dgemm;
  OdxDtrmmFn *dtrmm;
  OdxDtrsmFn *dtrsm;
  OdxDsyrkFn *dsyrk;
};

// The lookup stops at the first missing name, so the last entry is found
// only when all are.
inline bool blasTableComplete(const BlasLibrary *table) { return table != nullptr && table->dsyrk != nullptr; }

// The longest blasoptionlib the loader accepts; a longer path fails to load.
constexpr int BLAS_LIBRARY_PATH_MAX = 999;

// First solve set-up of a context: resolves blasoption 3 to 0 and, for
// blasoption 2, loads blasoptionlib into a new table.  Acts only while
// *blasLoaded is clear.  Failures warn and set blasoption to 0.  debug 2
// traces the loading.
void loadBlasLibrary(ODX_context *ctx, int debug, int *blasoption, const char *blasoptionlib, int *blasLoaded,
                     BlasLibrary **table);

// Closes the table's library and frees the table.
void unloadBlasLibrary(int blasLoaded, BlasLibrary **table);

// 1 when the library at path was opened into *handle, 0 when not; debug 2
// traces the opening.
int openSharedLibrary(ODX_context *ctx, int debug, const char *path, void **handle);
void closeSharedLibrary(void **handle);
