// The wrappers on the own kernels: edge cases, argument checks, debug
// accounting and the choice of route.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "linalg/blas/blas.h"
#include "linalg_test_support.h"

namespace {

// Runs the BLAS wrappers on tiny inputs with hand-computed results and watches three things: the
// output values, the call counter in the context and the captured log. Tests built on
// OwnKernelContext pin the own-kernel route and switch counting on; the last two tests choose the
// route themselves on a plain CapturedContext. The counter accumulates over a context's life, so a
// test that makes several calls compares it before and after each one. NaN and Inf serve as
// markers: how they come through a call shows which elements were read and which kernel ran.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A context on the own kernels at debug 1, with the call counter at hand.
struct OwnKernelContext : CapturedContext {
  // The route and the debug level are written straight into blas.settings, so the kernels see them
  // without any solve set-up. Debug has to be 1, since the counter stands still at 0.
  OwnKernelContext() {
    ctx->blas.settings.blasOption = ROUTE_OWN;
    ctx->blas.settings.debug = 1;
  }
  int calls() const { return ctx->stats.blasCalls; }
};

// The result is a 0-based position counted in strides, not an array index: for {1, 9, -4, 2} with
// stride 2 the winner -4 sits at index 2 but is reported as 1. For {3, -5, 5} the magnitude 5
// beats 3 at position 1, and the equal 5 after it does not replace it. With one element, no
// elements or a negative stride the answer is 0 and no call is counted.
TEST(BlasWrappers, IdamaxEdgeTable) {
  OwnKernelContext oc;
  struct Case {
    std::vector<double> x;
    int n, incx, expected, counted;
  };
  const Case cases[] = {
      {{3, -5, 5}, 3, 1, 1, 1},   // ties keep the first
      {{NaN, 2, 3}, 3, 1, 0, 1},  // a NaN start is never beaten
      {{1, NaN, 2}, 3, 1, 2, 1},  // a NaN is never taken
      {{1, 9, -4, 2}, 2, 2, 1, 1},  // strided: elements 1 and -4
      {{7}, 1, 1, 0, 0},
      {{}, 0, 1, 0, 0},
      {{1, 9}, 2, -1, 0, 0},
  };
  for (const Case &tc : cases) {
    int before = oc.calls();
    EXPECT_EQ(blasIdamax(oc.ctx, tc.n, tc.x.data(), tc.incx), tc.expected) << tc.n << " " << tc.incx;
    EXPECT_EQ(oc.calls() - before, tc.counted);
  }
}

// One NaN among several elements, or two infinities, give 1e100, while a single infinity beside a
// finite value gives Inf. A lone element takes another path and returns its magnitude, so -2 gives
// 2 and NaN stays NaN. A zero n or stride gives 0 and counts nothing.
TEST(BlasWrappers, Nrm2EdgeTable) {
  OwnKernelContext oc;
  struct Case {
    std::vector<double> x;
    int n, incx;
    double expected;
    int counted;
  };
  const Case cases[] = {
      {{3, 4}, 2, 1, 5.0, 1},
      {{3, 99, 4}, 2, 2, 5.0, 1},
      {{0, 0}, 2, 1, 0.0, 1},
      {{-2}, 1, 1, 2.0, 1},
      {{1, NaN, 2}, 3, 1, 1e100, 1},
      {{1, Inf}, 2, 1, Inf, 1},
      {{Inf, Inf}, 2, 1, 1e100, 1},
      {{1e200, 1e200}, 2, 1, 1e200 * sqrt(2.0), 1},  // no overflow in the scaled sum
      {{3, 4}, 0, 1, 0.0, 0},
      {{3, 4}, 2, 0, 0.0, 0},
  };
  for (const Case &tc : cases) {
    int before = oc.calls();
    double got = blasDnrm2(oc.ctx, tc.n, tc.x.data(), tc.incx);
    // Inf minus Inf is NaN, so an infinite result is compared for equality rather than by
    // difference. The tolerance in the other branch is relative: 5e-15 for an expected 5, and zero
    // for an expected 0, which therefore has to be exact.
    if (isinf(tc.expected)) EXPECT_EQ(got, tc.expected);
    else EXPECT_NEAR(got, tc.expected, 1e-15 * fabs(tc.expected)) << tc.n;
    EXPECT_EQ(oc.calls() - before, tc.counted);
  }
  double single = NaN;
  EXPECT_TRUE(isnan(blasDnrm2(oc.ctx, 1, &single, 1)));
}

// With k 0 the product A B is empty and the call reduces to C = beta C. Beta 1 would leave C as it
// is, so that case returns early and uncounted; beta 0 and beta 2 both have to touch C and count
// once.
TEST(BlasWrappers, GemmWithEmptyInnerDimension) {
  OwnKernelContext oc;
  // B has k = 0 rows, so 1 is the smallest leading dimension the argument check can accept for it.
  const int m = 2, n = 2, k = 0, lda = 2, ldb = 1, ldc = 2;
  const double alpha = 1.0, a[4] = {}, b[2] = {};
  struct Case {
    double beta;
    std::vector<double> expected;
    int counted;
  };
  const Case cases[] = {
      {0.0, {0, 0, 0, 0}, 1},  // beta 0 is no quick return: C is cleared
      {1.0, {1, 2, 3, NaN}, 0},
      {2.0, {2, 4, 6, NaN}, 1},
  };
  for (const Case &tc : cases) {
    // C is rebuilt for each case because the call overwrites it. The NaN in the last entry
    // separates clearing from scaling, since 0 times NaN would still be NaN.
    std::vector<double> c = {1, 2, 3, NaN};
    int before = oc.calls();
    blasDgemm(oc.ctx, BLAS_NO_TRANS, BLAS_NO_TRANS, &m, &n, &k, &alpha, a, &lda, b, &ldb, &tc.beta, c.data(), &ldc);
    // The loop stops before the fourth entry: NaN compares unequal even to itself, so that entry
    // gets its own check below.
    for (int i = 0; i < 3; i++) EXPECT_EQ(c[i], tc.expected[i]) << tc.beta;
    if (tc.beta == 0.0) EXPECT_EQ(c[3], 0.0);  // cleared without reading the NaN
    else EXPECT_TRUE(isnan(c[3]));
    EXPECT_EQ(oc.calls() - before, tc.counted);
  }
}

// Matrices are stored by column, so A has columns (1, 2) and (NaN, NaN), and B is (3, 0). The
// result is 3 times the first column, (3, 6); forming 0 times NaN for the second column would turn
// both entries into NaN. The same rule is checked for dgemm and for dgemv.
TEST(BlasWrappers, ExactZeroMultipliersSkipTheirColumn) {
  OwnKernelContext oc;
  // Column 1 of A holds a NaN, and the B element that multiplies it is 0.
  const int m = 2, n = 1, k = 2, ld = 2;
  const double alpha = 1.0, beta = 0.0;
  const double a[4] = {1, 2, NaN, NaN}, b[2] = {3, 0};
  // With beta 0 the starting -1 values must vanish from the result.
  double c[2] = {-1, -1};
  blasDgemm(oc.ctx, BLAS_NO_TRANS, BLAS_NO_TRANS, &m, &n, &k, &alpha, a, &ld, b, &ld, &beta, c, &ld);
  EXPECT_EQ(c[0], 3.0);
  EXPECT_EQ(c[1], 6.0);

  double y[2] = {0, 0};
  const int one = 1;
  // The same A and b serve as matrix and vector, with k passed as the number of columns.
  blasDgemv(oc.ctx, BLAS_NO_TRANS, &m, &k, &alpha, a, &ld, b, &one, &beta, y, &one);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_EQ(y[1], 6.0);
}

// The number in each warning is the argument's position in the BLAS argument list, without the
// leading context. For dgemm that runs transa 1, transb 2, m 3, n 4, k 5, alpha 6, A 7, lda 8, B
// 9, ldb 10, beta 11, C 12, ldc 13. A new argument check has to keep this numbering and must run
// before anything is written or counted.
TEST(BlasWrappers, BadParametersWarnAndLeaveOutputs) {
  struct Case {
    const char *what;
    std::function<void(ODX_context *, double *)> call;
    std::string message;
  };
  // The matrix wrappers take sizes by pointer, so each value needs a named variable. The lambdas
  // capture these by reference, which holds because they run before this scope ends.
  const int m2 = 2, n2 = 2, k2 = 2, neg = -1, zero = 0, one = 1, ld1 = 1, ld2 = 2;
  const double alpha = 1.0, beta = 0.0;
  static const double A[4] = {1, 2, 3, 4}, X[2] = {1, 1};
  const Case cases[] = {
      {"dgemm transa 3",
       [&](ODX_context *c, double *out) {
         // Conjugate transpose is refused outright, not treated as a plain transpose of real data.
         blasDgemm(c, BLAS_CONJ_TRANS, BLAS_NO_TRANS, &m2, &n2, &k2, &alpha, A, &ld2, A, &ld2, &beta, out, &ld2);
       },
       "WARNING:  Bad parameter for dgemm: 1\n"},
      {"dgemm first failing check wins",
       [&](ODX_context *c, double *out) {
         // Both transpose flags, m and lda are all bad here, yet only position 1 is reported: the
         // checks go in argument order and stop at the first failure.
         blasDgemm(c, 0, 0, &neg, &n2, &k2, &alpha, A, &ld1, A, &ld2, &beta, out, &ld2);
       },
       "WARNING:  Bad parameter for dgemm: 1\n"},
      {"dgemm transb",
       [&](ODX_context *c, double *out) {
         blasDgemm(c, BLAS_NO_TRANS, 3, &m2, &n2, &k2, &alpha, A, &ld2, A, &ld2, &beta, out, &ld2);
       },
       "WARNING:  Bad parameter for dgemm: 2\n"},
      {"dgemm k < 0",
       [&](ODX_context *c, double *out) {
         blasDgemm(c, BLAS_NO_TRANS, BLAS_NO_TRANS, &m2, &n2, &neg, &alpha, A, &ld2, A, &ld2, &beta, out, &ld2);
       },
       "WARNING:  Bad parameter for dgemm: 5\n"},
      {"dgemm lda of transposed A below k",
       [&](ODX_context *c, double *out) {
         // A transposed A is stored k by m, so its leading dimension is measured against k = 2,
         // and 1 is too small.
         blasDgemm(c, BLAS_TRANS, BLAS_NO_TRANS, &m2, &n2, &k2, &alpha, A, &ld1, A, &ld2, &beta, out, &ld2);
       },
       "WARNING:  Bad parameter for dgemm: 8\n"},
      {"dgemm ldb",
       [&](ODX_context *c, double *out) {
         // B is stored k by n when it is not transposed, so ldb has to be at least k = 2.
         blasDgemm(c, BLAS_NO_TRANS, BLAS_NO_TRANS, &m2, &n2, &k2, &alpha, A, &ld2, A, &ld1, &beta, out, &ld2);
       },
       "WARNING:  Bad parameter for dgemm: 10\n"},
      {"dgemm ldc",
       [&](ODX_context *c, double *out) {
         blasDgemm(c, BLAS_NO_TRANS, BLAS_NO_TRANS, &m2, &n2, &k2, &alpha, A, &ld2, A, &ld2, &beta, out, &ld1);
       },
       "WARNING:  Bad parameter for dgemm: 13\n"},
      {"dgemv trans 4",
       [&](ODX_context *c, double *out) {
         blasDgemv(c, 4, &m2, &n2, &alpha, A, &ld2, X, &one, &beta, out, &one);
       },
       "WARNING:  Bad parameter for dgemv: 1\n"},
      {"dgemv lda",
       [&](ODX_context *c, double *out) { blasDgemv(c, 1, &m2, &n2, &alpha, A, &ld1, X, &one, &beta, out, &one); },
       "WARNING:  Bad parameter for dgemv: 6\n"},
      {"dgemv incy 0",
       [&](ODX_context *c, double *out) { blasDgemv(c, 1, &m2, &n2, &alpha, A, &ld2, X, &one, &beta, out, &zero); },
       "WARNING:  Bad parameter for dgemv: 11\n"},
      {"dger incx 0",
       [&](ODX_context *c, double *out) { blasDger(c, &m2, &n2, &alpha, X, &zero, X, &one, out, &ld2); },
       "WARNING:  Bad parameter for dger: 5\n"},
      {"dger lda",
       [&](ODX_context *c, double *out) { blasDger(c, &m2, &n2, &alpha, X, &one, X, &one, out, &ld1); },
       "WARNING:  Bad parameter for dger: 9\n"},
      {"dtrmv diag",
       [&](ODX_context *c, double *out) { blasDtrmv(c, 1, 1, 0, &n2, A, &ld2, out, &one); },
       "WARNING:  Bad parameter for dtrmv: 3\n"},
      {"dtrmv incx 0",
       [&](ODX_context *c, double *out) { blasDtrmv(c, 2, 3, 2, &n2, A, &ld2, out, &zero); },
       "WARNING:  Bad parameter for dtrmv: 8\n"},
      {"dtpsv uplo",
       [&](ODX_context *c, double *out) { blasDtpsv(c, 0, 1, 1, &n2, A, out, &one); },
       "WARNING:  Bad parameter for dtpsv: 1\n"},
      {"dtpsv incx 0",
       [&](ODX_context *c, double *out) { blasDtpsv(c, 1, 1, 1, &n2, A, out, &zero); },
       "WARNING:  Bad parameter for dtpsv: 7\n"},
      {"dsyrk trans 0",
       [&](ODX_context *c, double *out) { blasDsyrk(c, 1, 0, &n2, &k2, &alpha, A, &ld2, &beta, out, &ld2); },
       "WARNING:  Bad parameter for dsyrk: 2\n"},
      {"dsyrk ldc",
       [&](ODX_context *c, double *out) { blasDsyrk(c, 2, 2, &n2, &k2, &alpha, A, &ld2, &beta, out, &ld1); },
       "WARNING:  Bad parameter for dsyrk: 10\n"},
      {"dtrsm side",
       [&](ODX_context *c, double *out) { blasDtrsm(c, 3, 1, 1, 1, &m2, &n2, &alpha, A, &ld2, out, &ld2); },
       "WARNING:  Bad parameter for dtrsm: 1\n"},
      {"dtrsm lda of a right-side A below n",
       [&](ODX_context *c, double *out) { blasDtrsm(c, 2, 1, 1, 1, &ld1, &n2, &alpha, A, &ld1, out, &ld2); },
       "WARNING:  Bad parameter for dtrsm: 9\n"},
      {"dtrsm ldb",
       [&](ODX_context *c, double *out) { blasDtrsm(c, 1, 1, 1, 1, &m2, &n2, &alpha, A, &ld2, out, &ld1); },
       "WARNING:  Bad parameter for dtrsm: 11\n"},
      {"dtrmm diag",
       [&](ODX_context *c, double *out) { blasDtrmm(c, 1, 2, 2, 3, &m2, &n2, &alpha, A, &ld2, out, &ld2); },
       "WARNING:  Bad parameter for dtrmm: 4\n"},
      {"dtrmm n < 0",
       [&](ODX_context *c, double *out) { blasDtrmm(c, 1, 2, 2, 1, &m2, &neg, &alpha, A, &ld2, out, &ld2); },
       "WARNING:  Bad parameter for dtrmm: 6\n"},
  };
  // A fresh context per case keeps the log and the counter at nothing but this call's effect, so
  // comparing the whole log also catches a second warning. The values 5 to 8 in the output buffer
  // reveal any write by a rejected call, and the zero count shows that rejection comes before the
  // accounting.
  for (const Case &tc : cases) {
    OwnKernelContext oc;
    std::vector<double> out = {5, 6, 7, 8};
    tc.call(oc.ctx, out.data());
    EXPECT_EQ(oc.log.all(), tc.message) << tc.what;
    EXPECT_EQ(out, (std::vector<double>{5, 6, 7, 8})) << tc.what;
    EXPECT_EQ(oc.calls(), 0) << tc.what;
  }
}

// A stride of 0 is rejected by dtrmv with a warning in the table above; with outlev 0 the same
// rejection has to leave the log empty.
TEST(BlasWrappers, BadParameterIsSilentAtOutlevZero) {
  OwnKernelContext oc;
  oc.ctx->options.outlev = 0;
  const int n = 2, zero = 0;
  double x[2] = {1, 2};
  const double a[4] = {1, 0, 0, 1};
  blasDtrmv(oc.ctx, 1, 1, 1, &n, a, &n, x, &zero);
  EXPECT_TRUE(oc.log.lines.empty());
  EXPECT_EQ(x[1], 2.0);
}

// Each call does work: exactly one count.  Each quick return: none.
TEST(BlasWrappers, EveryCallThatDoesWorkCountsOnce) {
  OwnKernelContext oc;
  ODX_context *c = oc.ctx;
  const int two = 2, zero = 0, one = 1;
  const double alpha = 0.5, beta = 0.25, alphaZero = 0.0, betaOne = 1.0;
  // The cases share these arrays and several overwrite them, so later cases see changed numbers.
  // That does no harm because only the counts are checked, but a value check added here would
  // depend on the order of the cases.
  std::vector<double> a = {2, 1, 1, 3}, b = {1, 2, 3, 4}, x = {1, -1}, y = {2, 5};
  struct Case {
    const char *what;
    std::function<void()> call;
    int counted;
  };
  // A quick return is a call that cannot change its output: alpha 0 with beta 1 in dgemv, k 0 with
  // beta 1 in dsyrk, alpha 0 in dger and daxpy, or an empty size. In dsyrk, k 0 alone would not be
  // enough, as any beta other than 1 still scales C.
  const Case cases[] = {
      {"dgemm", [&] { blasDgemm(c, 1, 2, &two, &two, &two, &alpha, a.data(), &two, a.data(), &two, &beta, b.data(), &two); }, 1},
      {"dgemv", [&] { blasDgemv(c, 2, &two, &two, &alpha, a.data(), &two, x.data(), &one, &beta, y.data(), &one); }, 1},
      {"dgemv alpha 0 beta 1", [&] { blasDgemv(c, 1, &two, &two, &alphaZero, a.data(), &two, x.data(), &one, &betaOne, y.data(), &one); }, 0},
      {"dger", [&] { blasDger(c, &two, &two, &alpha, x.data(), &one, y.data(), &one, b.data(), &two); }, 1},
      {"dger alpha 0", [&] { blasDger(c, &two, &two, &alphaZero, x.data(), &one, y.data(), &one, b.data(), &two); }, 0},
      {"dtrmv", [&] { blasDtrmv(c, 1, 1, 2, &two, a.data(), &two, x.data(), &one); }, 1},
      {"dtrmv n 0", [&] { blasDtrmv(c, 1, 1, 2, &zero, a.data(), &two, x.data(), &one); }, 0},
      {"dtpsv", [&] { blasDtpsv(c, 2, 2, 2, &two, a.data(), x.data(), &one); }, 1},
      {"dsyrk", [&] { blasDsyrk(c, 2, 1, &two, &two, &alpha, a.data(), &two, &beta, b.data(), &two); }, 1},
      {"dsyrk k 0 beta 1", [&] { blasDsyrk(c, 2, 1, &two, &zero, &alpha, a.data(), &two, &betaOne, b.data(), &two); }, 0},
      {"dtrsm", [&] { blasDtrsm(c, 1, 1, 1, 2, &two, &two, &alpha, a.data(), &two, b.data(), &two); }, 1},
      {"dtrsm m 0", [&] { blasDtrsm(c, 1, 1, 1, 2, &zero, &two, &alpha, a.data(), &two, b.data(), &two); }, 0},
      {"dtrmm", [&] { blasDtrmm(c, 2, 2, 2, 1, &two, &two, &alpha, a.data(), &two, b.data(), &two); }, 1},
      {"idamax", [&] { blasIdamax(c, 2, x.data(), 1); }, 1},
      {"dswap", [&] { blasDswap(c, 2, x.data(), 1, y.data(), 1); }, 1},
      {"dscal", [&] { blasDscal(c, 2, 3.0, x.data(), 1); }, 1},
      {"dscal incx 0", [&] { blasDscal(c, 2, 3.0, x.data(), 0); }, 0},
      {"dnrm2", [&] { blasDnrm2(c, 2, x.data(), 1); }, 1},
      {"ddot", [&] { blasDdot(c, 2, x.data(), 1, y.data(), 1); }, 1},
      {"ddot n 0", [&] { blasDdot(c, 0, x.data(), 1, y.data(), 1); }, 0},
      {"dcopy", [&] { blasDcopy(c, 2, x.data(), 1, y.data(), 1); }, 1},
      {"dcopy n 0", [&] { blasDcopy(c, 0, x.data(), 1, y.data(), 1); }, 0},
      {"daxpy", [&] { blasDaxpy(c, 2, 2.0, x.data(), 1, y.data(), 1); }, 1},
      {"daxpy alpha 0", [&] { blasDaxpy(c, 2, 0.0, x.data(), 1, y.data(), 1); }, 0},
  };
  for (const Case &tc : cases) {
    int before = oc.calls();
    tc.call();
    EXPECT_EQ(oc.calls() - before, tc.counted) << tc.what;
  }
  // An empty log confirms that the uncounted cases were quick returns and not rejected arguments.
  EXPECT_TRUE(oc.log.lines.empty());

  // The whole table runs a second time with debug off, and the counter must not move even for the
  // calls that do work.
  oc.ctx->blas.settings.debug = 0;
  int before = oc.calls();
  for (const Case &tc : cases) tc.call();
  EXPECT_EQ(oc.calls(), before) << "nothing is counted unless debug is 1";
}

// A negative stride starts at the far end and walks back, and a stride of 0 reads the first
// element again and again. Hence copying (1, 2, 3) with stride -1 gives (3, 2, 1), and with stride
// 0 gives (1, 1, 1). Scaling is the exception: dscal does nothing for either.
TEST(BlasWrappers, LevelOneEdges) {
  OwnKernelContext oc;
  ODX_context *c = oc.ctx;
  const std::vector<double> x = {1, 2, 3};

  std::vector<double> y(3, 0.0);
  blasDcopy(c, 3, x.data(), -1, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{3, 2, 1}));
  blasDcopy(c, 3, x.data(), 0, y.data(), 1);
  EXPECT_EQ(y, (std::vector<double>{1, 1, 1}));

  // The infinity shows whether alpha 0 multiplies or merely stores zeros: 0 times Inf is NaN,
  // whereas 0 times 5 is 0.
  std::vector<double> s = {Inf, 4, 5};
  blasDscal(c, 3, 2.0, s.data(), -1);
  EXPECT_EQ(s[1], 4.0) << "incx <= 0 changes nothing";
  blasDscal(c, 3, 0.0, s.data(), 1);
  EXPECT_TRUE(isnan(s[0])) << "alpha 0 still multiplies";
  EXPECT_EQ(s[2], 0.0);
  std::vector<double> t = {1, 2, 3, 4, 5};
  blasDscal(c, 3, 10.0, t.data(), 2);
  EXPECT_EQ(t, (std::vector<double>{10, 2, 30, 4, 50}));

  std::vector<double> z = {1, 1};
  const double nans[2] = {NaN, NaN};
  // Alpha 0 returns before x is used; otherwise 0 times NaN would spoil z.
  blasDaxpy(c, 2, 0.0, nans, 1, z.data(), 1);
  EXPECT_EQ(z, (std::vector<double>{1, 1}));
  // The starting point follows from n, not from the length of the vector: with n 2 the walk begins
  // at index 1, so z becomes 1 + 3*2 = 7 and 1 + 3*1 = 4, and the 3 in x is never used.
  blasDaxpy(c, 2, 3.0, x.data(), -1, z.data(), 1);  // x walked backwards: 2, 1
  EXPECT_EQ(z, (std::vector<double>{7, 4}));

  EXPECT_EQ(blasDdot(c, 3, x.data(), 1, x.data(), -1), 1 * 3 + 2 * 2 + 3 * 1);
  // Stride 0 holds x at its first element 1, so the sum is 1*(1 + 2 + 3) = 6.
  EXPECT_EQ(blasDdot(c, 3, x.data(), 0, x.data(), 1), 6.0);

  std::vector<double> p = {1, 2, 3}, q = {4, 5, 6};
  // Opposite directions pair p[0] with q[2], so each vector receives the other one reversed.
  blasDswap(c, 3, p.data(), 1, q.data(), -1);
  EXPECT_EQ(p, (std::vector<double>{6, 5, 4}));
  EXPECT_EQ(q, (std::vector<double>{3, 2, 1}));
}

// [Inf, Inf] tells the own kernel (1e100) from OpenBLAS's.
TEST(BlasWrappers, RouteFollowsTheLoadedFlagAndTheTable) {
  const double x[2] = {Inf, Inf};
  struct Case {
    const char *what;
    int blasLoaded, blasoption;
    bool ownKernel;
  };
  // OpenBLAS is reached only by the third row, which has both the loaded flag and option 1.
  // Options 2 and 3 need a table of library functions and use the own kernels when there is none.
  const Case cases[] = {
      {"before the first solve set-up blasoption 1 uses the own kernels", 0, ROUTE_CBLAS, true},
      {"blasoption 0", 1, ROUTE_OWN, true},
      {"blasoption 1 after set-up", 1, ROUTE_CBLAS, false},
      {"blasoption 2 without a table", 1, ROUTE_LIBRARY, true},
      {"blasoption 3 without a table", 1, 3, true},
  };
  for (const Case &tc : cases) {
    CapturedContext cc;
    cc.ctx->blas.blasLoaded = tc.blasLoaded;
    cc.ctx->blas.settings.blasOption = tc.blasoption;
    double got = blasDnrm2(cc.ctx, 2, x, 1);
    EXPECT_EQ(got == 1e100, tc.ownKernel) << tc.what << ": " << got;
  }
}

// The library used here lacks ODX_dspmv. The lookup fills the table entry by entry and stops at
// the first missing name, leaving a table that exists but is only partly filled; no route may call
// through it.
TEST(BlasWrappers, IncompleteTableFallsBackToOwnKernels) {
  CapturedContext cc;
  cc.ctx->options.blasoption = ROUTE_LIBRARY;
  loadBlasLibrary(cc.ctx, 0, &cc.ctx->options.blasoption, ODX_TEST_BLAS_LIBRARY_NO_DSPMV, &cc.ctx->blas.blasLoaded,
                  &cc.ctx->blas.blasTable);
  // A fatal assertion, because the next checks dereference the table.
  ASSERT_NE(cc.ctx->blas.blasTable, nullptr);
  EXPECT_NE(cc.ctx->blas.blasTable->dger, nullptr) << "the entries before the missing one were found";
  EXPECT_EQ(cc.ctx->blas.blasTable->dgemm, nullptr) << "the lookup stopped at the missing one";
  cc.ctx->blas.settings.blasOption = ROUTE_LIBRARY;  // set again after the fall-back
  const double x[2] = {Inf, Inf};
  // Even with the library route asked for again, the 1e100 shows that the own kernel answered and
  // the partial table was passed over.
  EXPECT_EQ(blasDnrm2(cc.ctx, 2, x, 1), 1e100);
}

}  // namespace
