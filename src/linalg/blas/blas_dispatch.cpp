// The wrappers: argument checks, quick returns, debug accounting and the
// choice of route per call.
#include <cblas.h>

#include "core/kernel_accounting.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/blas_library.h"
#include "linalg/blas/blas_own.h"
#include "linalg/blas/kernel_route.h"
#include "core/log_writer.h"

namespace {

// The three ways a call can be computed. The switches below name all three and have no default, so
// a new route needs a case in each of them.
enum class BlasRoute { Own, Cblas, Library };

// Only 0 and 1 are tested by name; routeOf treats any other option value as a request for the
// run-time table.
constexpr int BLASOPTION_OWN = 0;
constexpr int BLASOPTION_CBLAS = 1;

// Picks the route from the option, the loaded flag and the state of the table. With blasOption 1
// and blasLoaded set the result is Cblas; with blasOption 2 and a table whose lookup broke off it
// is Own. A route that cannot be used thus ends in the own kernels, never in an error.
BlasRoute routeOf(const KernelRoute &route) {
  int option = route.blasOption;
  // The flag is tested ahead of the option's other values, so even CBLAS, which needs no loading,
  // waits until set-up has run.
  if (option == BLASOPTION_OWN || !route.blas->blasLoaded) return BlasRoute::Own;
  if (option == BLASOPTION_CBLAS) return BlasRoute::Cblas;
  // This test is what allows the Library cases below to call through blasTable without checking
  // the pointer or its entries again.
  return blasTableComplete(route.blas->blasTable) ? BlasRoute::Library : BlasRoute::Own;
}


// Translation of the option codes to the CBLAS enumeration values; the
// run-time library takes the same values as plain ints.
CBLAS_TRANSPOSE cblasTrans(int trans) { return trans == BLAS_NO_TRANS ? CblasNoTrans : CblasTrans; }
// These translations run after the argument checks, so the second arm stands for the one other
// valid code. For transposition it covers both 2 and 3, which are the same operation on real data.
CBLAS_UPLO cblasUplo(int uplo) { return uplo == BLAS_UPPER ? CblasUpper : CblasLower; }
CBLAS_DIAG cblasDiag(int diag) { return diag == BLAS_UNIT ? CblasUnit : CblasNonUnit; }
CBLAS_SIDE cblasSide(int side) { return side == BLAS_LEFT ? CblasLeft : CblasRight; }

// Used by dgemm alone, which refuses code 3; the other routines with a transpose argument accept
// it through isTransOrConj.
bool isTrans(int code) { return code == BLAS_NO_TRANS || code == BLAS_TRANS; }
// The range test relies on the three codes being consecutive, 1 to 3.
bool isTransOrConj(int code) { return code >= BLAS_NO_TRANS && code <= BLAS_CONJ_TRANS; }
bool isOneOrTwo(int code) { return code == 1 || code == 2; }
// Lower bound for a leading dimension: an empty matrix with 0 rows still needs a value of at least
// 1.
int atLeastOne(int v) { return v > 1 ? v : 1; }


}  // namespace

// ---- level 3 --------------------------------------------------------------

void blasDgemm(ODX_context *ctx, int transa, int transb, const int *m, const int *n, const int *k,
               const double *alpha, const double *a, const int *lda, const double *b, const int *ldb,
               const double *beta, double *c, const int *ldc) {
  // Rows of A and B as they are stored, before op is applied; the leading dimensions are checked
  // against these. With transa 2, m 3 and k 5, A is stored 5 by 3 and lda must be at least 5.
  int nrowa = transa == BLAS_NO_TRANS ? *m : *k;
  int nrowb = transb == BLAS_NO_TRANS ? *k : *n;
  int info = 0;
  // info is the position of the bad argument in the reference argument list, which does not count
  // ctx: transa is 1, lda 8, ldc 13. The chain stops at the first failure, so only the leftmost
  // bad argument is reported.
  if (!isTrans(transa)) info = 1;
  else if (!isTrans(transb)) info = 2;
  else if (*m < 0) info = 3;
  else if (*n < 0) info = 4;
  else if (*k < 0) info = 5;
  else if (*lda < atLeastOne(nrowa)) info = 8;
  else if (*ldb < atLeastOne(nrowb)) info = 10;
  else if (*ldc < atLeastOne(*m)) info = 13;
  // A bad argument is logged and C stays as it was; the caller gets no return code.
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dgemm: %d\n", info);
    return;
  }
  // Nothing would change in these cases. With k 0 or alpha 0 and beta other than 1 the call must
  // go on, because C still has to be scaled or cleared.
  if (*m == 0 || *n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;

  // One route value serves both the accounting and the choice of kernel, so the two work from the
  // same settings.
  const KernelRoute route = kernelRoute(ctx);
  // Built after the checks and quick returns, so refused and empty calls do not reach the
  // accounting. The object lives until the function returns and its scope therefore spans the
  // kernel call; moving it into a narrower block would cut the kernel out.
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dgemm(CblasColMajor, cblasTrans(transa), cblasTrans(transb), *m, *n, *k, *alpha, a, *lda, b, *ldb,
                  *beta, c, *ldc);
      break;
    case BlasRoute::Library:
      // ctx->blas is the object that route.blas points to, so this is the same table routeOf has
      // just found complete.
      ctx->blas.blasTable->dgemm(CblasColMajor, cblasTrans(transa), cblasTrans(transb), *m, *n, *k, *alpha, a,
                                 *lda, b, *ldb, *beta, c, *ldc);
      break;
    case BlasRoute::Own:
      ownDgemm(transa, transb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
      break;
  }
}

// Follows the same sequence as blasDgemm: check, quick return, route, accounting, kernel. Only the
// triangle named by uplo is computed, so the caller must not expect the other half of C to be
// filled.
void blasDsyrk(ODX_context *ctx, int uplo, int trans, const int *n, const int *k, const double *alpha,
               const double *a, const int *lda, const double *beta, double *c, const int *ldc) {
  // A is n by k for trans 1 and k by n otherwise, while C is n by n in both cases.
  int nrowa = trans == BLAS_NO_TRANS ? *n : *k;
  int info = 0;
  // Positions in the dsyrk argument list: lda is 7 and ldc 10, as alpha, a, beta and c lie between
  // the checked ones.
  if (!isOneOrTwo(uplo)) info = 1;
  else if (!isTransOrConj(trans)) info = 2;
  else if (*n < 0) info = 3;
  else if (*k < 0) info = 4;
  else if (*lda < atLeastOne(nrowa)) info = 7;
  else if (*ldc < atLeastOne(*n)) info = 10;
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dsyrk: %d\n", info);
    return;
  }
  // k 0 alone is not enough to return: with beta 0.5 the triangle of C must still be halved.
  if (*n == 0 || ((*alpha == 0.0 || *k == 0) && *beta == 1.0)) return;

  const KernelRoute route = kernelRoute(ctx);
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dsyrk(CblasColMajor, cblasUplo(uplo), cblasTrans(trans), *n, *k, *alpha, a, *lda, *beta, c, *ldc);
      break;
    case BlasRoute::Library:
      ctx->blas.blasTable->dsyrk(CblasColMajor, cblasUplo(uplo), cblasTrans(trans), *n, *k, *alpha, a, *lda,
                                 *beta, c, *ldc);
      break;
    case BlasRoute::Own:
      ownDsyrk(uplo, trans, *n, *k, *alpha, a, *lda, *beta, c, *ldc);
      break;
  }
}

namespace {
// dtrsm and dtrmm share their checks; info 0 when they pass.
int checkTriangularMultiply(int side, int uplo, int transa, int diag, int m, int n, int lda, int ldb) {
  // The order of the triangle: A multiplies B from the left as m by m, or from the right as n by
  // n. For m 4 and n 2, side 1 asks for lda of at least 4 and side 2 for at least 2. An invalid
  // side also yields n here, but is refused before the value is used.
  int nrowa = side == BLAS_LEFT ? m : n;
  if (!isOneOrTwo(side)) return 1;
  if (!isOneOrTwo(uplo)) return 2;
  if (!isTransOrConj(transa)) return 3;
  if (!isOneOrTwo(diag)) return 4;
  if (m < 0) return 5;
  if (n < 0) return 6;
  // Alpha and a take positions 7 and 8 and b takes 10, hence the jump from 6 to 9 and on to 11. B
  // is m by n on either side, so ldb is held against m.
  if (lda < atLeastOne(nrowa)) return 9;
  if (ldb < atLeastOne(m)) return 11;
  return 0;
}
}  // namespace

// Hands B to the kernel as right-hand side and receives the solution in the same storage. A zero
// on the diagonal is not looked for here, so singularity is the caller's concern.
void blasDtrsm(ODX_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
               const double *alpha, const double *a, const int *lda, double *b, const int *ldb) {
  int info = checkTriangularMultiply(side, uplo, transa, diag, *m, *n, *lda, *ldb);
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dtrsm: %d\n", info);
    return;
  }
  // Alpha 0 is not a quick return: B has to be set to zero, and that is left to the kernel.
  if (*m == 0 || *n == 0) return;

  const KernelRoute route = kernelRoute(ctx);
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dtrsm(CblasColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa), cblasDiag(diag), *m, *n,
                  *alpha, a, *lda, b, *ldb);
      break;
    case BlasRoute::Library:
      ctx->blas.blasTable->dtrsm(CblasColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                                 cblasDiag(diag), *m, *n, *alpha, a, *lda, b, *ldb);
      break;
    case BlasRoute::Own:
      ownDtrsm(side, uplo, transa, diag, *m, *n, *alpha, a, *lda, b, *ldb);
      break;
  }
}

// The twin of blasDtrsm with the same checks and argument order; the product overwrites B.
void blasDtrmm(ODX_context *ctx, int side, int uplo, int transa, int diag, const int *m, const int *n,
               const double *alpha, const double *a, const int *lda, double *b, const int *ldb) {
  int info = checkTriangularMultiply(side, uplo, transa, diag, *m, *n, *lda, *ldb);
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dtrmm: %d\n", info);
    return;
  }
  // As in blasDtrsm, alpha 0 goes on to the kernel because it must clear B.
  if (*m == 0 || *n == 0) return;

  const KernelRoute route = kernelRoute(ctx);
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dtrmm(CblasColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa), cblasDiag(diag), *m, *n,
                  *alpha, a, *lda, b, *ldb);
      break;
    case BlasRoute::Library:
      ctx->blas.blasTable->dtrmm(CblasColMajor, cblasSide(side), cblasUplo(uplo), cblasTrans(transa),
                                 cblasDiag(diag), *m, *n, *alpha, a, *lda, b, *ldb);
      break;
    case BlasRoute::Own:
      ownDtrmm(side, uplo, transa, diag, *m, *n, *alpha, a, *lda, b, *ldb);
      break;
  }
}

// ---- level 2 --------------------------------------------------------------

void blasDgemv(ODX_context *ctx, int trans, const int *m, const int *n, const double *alpha, const double *a,
               const int *lda, const double *x, const int *incx, const double *beta, double *y, const int *incy) {
  int info = 0;
  // Positions in the dgemv list. A is stored m by n whatever trans says, so lda is held against m.
  // A zero increment is refused because it would put every element of the vector at one address;
  // negative ones are allowed.
  if (!isTransOrConj(trans)) info = 1;
  else if (*m < 0) info = 2;
  else if (*n < 0) info = 3;
  else if (*lda < atLeastOne(*m)) info = 6;
  else if (*incx == 0) info = 8;
  else if (*incy == 0) info = 11;
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dgemv: %d\n", info);
    return;
  }
  // An empty A returns before beta is applied: with trans 1, m 3, n 0 and beta 0, y keeps its
  // three values. This differs from dgemm with k 0, where C is still scaled.
  if (*m == 0 || *n == 0 || (*alpha == 0.0 && *beta == 1.0)) return;

  const KernelRoute route = kernelRoute(ctx);
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dgemv(CblasColMajor, cblasTrans(trans), *m, *n, *alpha, a, *lda, x, *incx, *beta, y, *incy);
      break;
    case BlasRoute::Library:
      ctx->blas.blasTable->dgemv(CblasColMajor, cblasTrans(trans), *m, *n, *alpha, a, *lda, x, *incx, *beta, y,
                                 *incy);
      break;
    case BlasRoute::Own:
      ownDgemv(trans, *m, *n, *alpha, a, *lda, x, *incx, *beta, y, *incy);
      break;
  }
}

void blasDger(ODX_context *ctx, const int *m, const int *n, const double *alpha, const double *x, const int *incx,
              const double *y, const int *incy, double *a, const int *lda) {
  int info = 0;
  // There are no option codes, so the numbering starts with m; alpha and x push incx to 5, and lda
  // comes last at 9.
  if (*m < 0) info = 1;
  else if (*n < 0) info = 2;
  else if (*incx == 0) info = 5;
  else if (*incy == 0) info = 7;
  else if (*lda < atLeastOne(*m)) info = 9;
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dger: %d\n", info);
    return;
  }
  // There is no beta to apply, so alpha 0 leaves A unchanged and needs no kernel.
  if (*m == 0 || *n == 0 || *alpha == 0.0) return;

  const KernelRoute route = kernelRoute(ctx);
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dger(CblasColMajor, *m, *n, *alpha, x, *incx, y, *incy, a, *lda);
      break;
    case BlasRoute::Library:
      ctx->blas.blasTable->dger(CblasColMajor, *m, *n, *alpha, x, *incx, y, *incy, a, *lda);
      break;
    case BlasRoute::Own:
      ownDger(*m, *n, *alpha, x, *incx, y, *incy, a, *lda);
      break;
  }
}

void blasDtrmv(ODX_context *ctx, int uplo, int trans, int diag, const int *n, const double *a, const int *lda,
               double *x, const int *incx) {
  int info = 0;
  // A is square of order n, so lda is held against n. The missing 5 and 7 are the positions of a
  // and x.
  if (!isOneOrTwo(uplo)) info = 1;
  else if (!isTransOrConj(trans)) info = 2;
  else if (!isOneOrTwo(diag)) info = 3;
  else if (*n < 0) info = 4;
  else if (*lda < atLeastOne(*n)) info = 6;
  else if (*incx == 0) info = 8;
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dtrmv: %d\n", info);
    return;
  }
  // With no alpha or beta in the routine, an empty x is the only case without work.
  if (*n == 0) return;

  const KernelRoute route = kernelRoute(ctx);
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dtrmv(CblasColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n, a, *lda, x, *incx);
      break;
    case BlasRoute::Library:
      ctx->blas.blasTable->dtrmv(CblasColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n, a, *lda,
                                 x, *incx);
      break;
    case BlasRoute::Own:
      ownDtrmv(uplo, trans, diag, *n, a, *lda, x, *incx);
      break;
  }
}

void blasDtpsv(ODX_context *ctx, int uplo, int trans, int diag, const int *n, const double *ap, double *x,
               const int *incx) {
  int info = 0;
  // Packed storage has no leading dimension, so after n at 4 the next number that can be reported
  // is incx at 7.
  if (!isOneOrTwo(uplo)) info = 1;
  else if (!isTransOrConj(trans)) info = 2;
  else if (!isOneOrTwo(diag)) info = 3;
  else if (*n < 0) info = 4;
  else if (*incx == 0) info = 7;
  if (info != 0) {
    printMessage(ctx, "WARNING:  Bad parameter for dtpsv: %d\n", info);
    return;
  }
  if (*n == 0) return;

  const KernelRoute route = kernelRoute(ctx);
  // Counted like a product, though the kernel solves; dtpsv divides by the diagonal for diag 2
  // without testing it for zero.
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dtpsv(CblasColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n, ap, x, *incx);
      break;
    case BlasRoute::Library:
      ctx->blas.blasTable->dtpsv(CblasColMajor, cblasUplo(uplo), cblasTrans(trans), cblasDiag(diag), *n, ap, x,
                                 *incx);
      break;
    case BlasRoute::Own:
      ownDtpsv(uplo, trans, diag, *n, ap, x, *incx);
      break;
  }
}

// ---- level 1 --------------------------------------------------------------

int blasIdamax(const KernelRoute &route, int n, const double *x, int incx) {
  // Returns 0 both for an empty vector and when the first element is the largest, so a caller that
  // must tell these apart has to test n itself. A vector of length 1 is answered without reading
  // x.
  if (n <= 1 || incx <= 0) return 0;
  // Route is needed only for the accounting here, since the kernel is fixed.
  RouteBlasAccounting accounting(route);
  return ownIdamax(n, x, incx);
}

void blasDswap(const KernelRoute &route, int n, double *x, int incx, double *y, int incy) {
  // Unlike level 2, level 1 logs nothing: a length of zero or less just returns.
  if (n <= 0) return;
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dswap(n, x, incx, y, incy);
      break;
    case BlasRoute::Library:
      // Level 1 has no context at hand and reaches the table through the route.
      route.blas->blasTable->dswap(n, x, incx, y, incy);
      break;
    case BlasRoute::Own:
      ownDswap(n, x, incx, y, incy);
      break;
  }
}

void blasDscal(const KernelRoute &route, int n, double alpha, double *x, int incx) {
  // A negative increment makes this a no-op, whereas swap, dot, copy and axpy walk such a vector
  // from its far end. Alpha 0 or 1 is no quick return here.
  if (n <= 0 || incx <= 0) return;
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dscal(n, alpha, x, incx);
      break;
    case BlasRoute::Library:
      route.blas->blasTable->dscal(n, alpha, x, incx);
      break;
    case BlasRoute::Own:
      ownDscal(n, alpha, x, incx);
      break;
  }
}

double blasDnrm2(const KernelRoute &route, int n, const double *x, int incx) {
  // The norm of an empty vector is 0, and so is the result for an increment that is not positive.
  if (n <= 0 || incx <= 0) return 0.0;
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      return cblas_dnrm2(n, x, incx);
    case BlasRoute::Library:
      return route.blas->blasTable->dnrm2(n, x, incx);
    case BlasRoute::Own:
      break;
  }
  // The Own case breaks out of the switch and lands here, so that the function ends in a return on
  // every path.
  return ownDnrm2(n, x, incx);
}

double blasDdot(const KernelRoute &route, int n, const double *x, int incx, const double *y, int incy) {
  // The empty sum is 0. Increments are not checked, so a zero increment reuses one element n
  // times.
  if (n <= 0) return 0.0;
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      return cblas_ddot(n, x, incx, y, incy);
    case BlasRoute::Library:
      return route.blas->blasTable->ddot(n, x, incx, y, incy);
    case BlasRoute::Own:
      break;
  }
  return ownDdot(n, x, incx, y, incy);
}

// Copies between different strides, for instance a matrix row with incx equal to the leading
// dimension into a dense vector with incy 1.
void blasDcopy(const KernelRoute &route, int n, const double *x, int incx, double *y, int incy) {
  if (n <= 0) return;
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_dcopy(n, x, incx, y, incy);
      break;
    case BlasRoute::Library:
      route.blas->blasTable->dcopy(n, x, incx, y, incy);
      break;
    case BlasRoute::Own:
      ownDcopy(n, x, incx, y, incy);
      break;
  }
}

void blasDaxpy(const KernelRoute &route, int n, double alpha, const double *x, int incx, double *y, int incy) {
  // Alpha 0 returns without reading x, so a NaN in x does not spread to y in that case.
  if (n <= 0 || alpha == 0.0) return;
  RouteBlasAccounting accounting(route);
  switch (routeOf(route)) {
    case BlasRoute::Cblas:
      cblas_daxpy(n, alpha, x, incx, y, incy);
      break;
    case BlasRoute::Library:
      route.blas->blasTable->daxpy(n, alpha, x, incx, y, incy);
      break;
    case BlasRoute::Own:
      ownDaxpy(n, alpha, x, incx, y, incy);
      break;
  }
}

// ---- the context forms of level 1: one implementation, on the route ----
int blasIdamax(ODX_context *ctx, int n, const double *x, int incx) { return blasIdamax(kernelRoute(ctx), n, x, incx); }
// Each context form builds a route for this one call and passes it on; the checks and the
// accounting happen once, in the route form.
void blasDswap(ODX_context *ctx, int n, double *x, int incx, double *y, int incy) {
  blasDswap(kernelRoute(ctx), n, x, incx, y, incy);
}
void blasDscal(ODX_context *ctx, int n, double alpha, double *x, int incx) {
  blasDscal(kernelRoute(ctx), n, alpha, x, incx);
}
double blasDnrm2(ODX_context *ctx, int n, const double *x, int incx) { return blasDnrm2(kernelRoute(ctx), n, x, incx); }
double blasDdot(ODX_context *ctx, int n, const double *x, int incx, const double *y, int incy) {
  return blasDdot(kernelRoute(ctx), n, x, incx, y, incy);
}
void blasDcopy(ODX_context *ctx, int n, const double *x, int incx, double *y, int incy) {
  blasDcopy(kernelRoute(ctx), n, x, incx, y, incy);
}
void blasDaxpy(ODX_context *ctx, int n, double alpha, const double *x, int incx, double *y, int incy) {
  blasDaxpy(kernelRoute(ctx), n, alpha, x, incx, y, incy);
}

// Gathers what a level-1 call needs from the context. The route holds addresses inside ctx and
// must not be used after ctx is gone.
KernelRoute kernelRoute(ODX_context *ctx) {
  // The values are matched to the fields of KernelRoute by position, so their order must follow
  // that struct. Swapping neighbours of the same type, such as the product counters, would still
  // compile.
  return KernelRoute{&ctx->blas,
                     ctx->blas.settings.blasOption,
                     ctx->blas.settings.debug,
                     ctx->timers,
                     &ctx->stats.blasCalls,
                     &ctx->stats.jacVecProducts,
                     &ctx->stats.jacTransVecProducts,
                     &ctx->stats.hessVecProducts};
}
