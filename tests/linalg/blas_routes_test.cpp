// The own kernels, the CBLAS route and the run-time library route compute
// the same results within rounding; the own kernels also match a plain
// textbook evaluation.
#include <gtest/gtest.h>
#include <math.h>

#include <functional>
#include <string>
#include <vector>

#include "linalg/blas/blas.h"
#include "linalg_test_support.h"

namespace {

// Entries are sums of at most a few dozen products of values in [-2, 2].
constexpr double ROUTE_TOLERANCE = 1e-12;

// Runs op on the three routes, each on its own copy of the output, and
// returns the copies in route order (own, CBLAS, library).
std::vector<std::vector<double>> onEveryRoute(RouteContext &rc, const std::vector<double> &output,
                                              const std::function<void(double *)> &op) {
  std::vector<std::vector<double>> results;
  // The op has to make exactly one BLAS call. The counter then proves that the library route
  // really reached the library and that the other two did not, which equal results alone could not
  // show.
  for (int route : {ROUTE_OWN, ROUTE_CBLAS, ROUTE_LIBRARY}) {
    rc.route(route);
    // The op overwrites its output, so each route starts from a fresh copy; otherwise the second
    // route would work on the first one's result.
    std::vector<double> out = output;
    int libraryBefore = rc.libraryCalls();
    op(out.data());
    EXPECT_EQ(rc.libraryCalls() - libraryBefore, route == ROUTE_LIBRARY ? 1 : 0) << "route " << route;
    results.push_back(out);
  }
  return results;
}

// All entries of expected are compared, including padding rows and the gaps of strided vectors.
// The tests build expected from a copy of the initial output, so a kernel that writes outside its
// operand fails here as well.
void expectAgreement(const std::vector<std::vector<double>> &results, const std::vector<double> &expected,
                     const std::string &what) {
  const char *names[] = {"own", "cblas", "library"};
  for (size_t r = 0; r < results.size(); r++)
    for (size_t i = 0; i < expected.size(); i++)
      EXPECT_NEAR(results[r][i], expected[i], ROUTE_TOLERANCE) << what << " route " << names[r] << " entry " << i;
}

// Element k of a strided vector of len elements (negative increments walk
// from the far end).
long stridedIndex(int k, int len, int inc) { return inc > 0 ? (long)k * inc : (long)(len - 1 - k) * -inc; }

// Element (i, j) of op(A) in column-major storage. Every code other than BLAS_NO_TRANS reads the
// transpose, so 2 and 3 give the same element, as they must for real data.
double opElement(const std::vector<double> &a, int lda, int trans, int i, int j) {
  return trans == BLAS_NO_TRANS ? a[i + (long)j * lda] : a[j + (long)i * lda];
}

TEST(BlasRoutes, DgemmAgrees) {
  RouteContext rc;
  struct Case {
    int transa, transb, m, n, k, pad;
    double alpha, beta;
  };
  const Case cases[] = {
      {1, 1, 5, 4, 3, 0, 1.0, 0.0},  {1, 2, 3, 6, 4, 2, -0.5, 1.5}, {2, 1, 4, 4, 7, 1, 2.0, 1.0},
      {2, 2, 6, 3, 5, 3, 1.0, -1.0}, {1, 1, 1, 1, 1, 0, 0.0, 2.0},  {2, 1, 7, 2, 1, 0, 0.75, 0.0},
  };
  for (const Case &tc : cases) {
    // The stored shapes depend on the transposes. The case {1, 2, 3, 6, 4, 2} has m = 3, n = 6, k
    // = 4 and pad 2: A is stored 3 by 4 with lda 5, B is stored 6 by 4 with ldb 8, and C is 3 by 6
    // with ldc 5.
    int nrowa = tc.transa == 1 ? tc.m : tc.k, ncola = tc.transa == 1 ? tc.k : tc.m;
    int nrowb = tc.transb == 1 ? tc.k : tc.n, ncolb = tc.transb == 1 ? tc.n : tc.k;
    int lda = nrowa + tc.pad, ldb = nrowb + tc.pad, ldc = tc.m + tc.pad;
    auto a = randomValues((size_t)lda * ncola, 1), b = randomValues((size_t)ldb * ncolb, 2);
    auto c0 = randomValues((size_t)ldc * tc.n, 3);
    std::vector<double> expected = c0;
    for (int j = 0; j < tc.n; j++)
      for (int i = 0; i < tc.m; i++) {
        double s = 0;
        for (int l = 0; l < tc.k; l++) s += opElement(a, lda, tc.transa, i, l) * opElement(b, ldb, tc.transb, l, j);
        // The beta term reads c0, the untouched input. With alpha 0 and beta 2 the result is just
        // twice the old entry.
        expected[i + j * ldc] = tc.alpha * s + tc.beta * c0[i + j * ldc];
      }
    auto results = onEveryRoute(rc, c0, [&](double *c) {
      blasDgemm(rc.ctx, tc.transa, tc.transb, &tc.m, &tc.n, &tc.k, &tc.alpha, a.data(), &lda, b.data(), &ldb,
                &tc.beta, c, &ldc);
    });
    expectAgreement(results, expected, "dgemm " + std::to_string(tc.transa) + std::to_string(tc.transb));
  }
}

TEST(BlasRoutes, DgemvAgrees) {
  RouteContext rc;
  struct Case {
    int trans, m, n, pad, incx, incy;
    double alpha, beta;
  };
  const Case cases[] = {
      {1, 5, 3, 0, 1, 1, 1.0, 0.0},  {2, 5, 3, 1, 1, 1, -2.0, 0.5}, {1, 4, 6, 2, -2, 3, 0.5, 1.0},
      {3, 6, 4, 0, 2, -1, 1.5, -1.0}, {2, 3, 3, 0, -1, -2, 1.0, 2.0}, {1, 3, 2, 0, 1, 1, 0.0, 3.0},
  };
  for (const Case &tc : cases) {
    int lda = tc.m + tc.pad;
    // A is m by n in storage for both settings; the transpose only swaps which vector has which
    // length.
    int lenx = tc.trans == 1 ? tc.n : tc.m, leny = tc.trans == 1 ? tc.m : tc.n;
    auto a = randomValues((size_t)lda * tc.n, 4);
    // The length times the absolute increment covers the furthest index, (len - 1) * |inc|. With
    // length 6 and increment -2, element 0 sits at index 10 and element 5 at index 0 of 12
    // entries.
    auto x = randomValues((size_t)lenx * abs(tc.incx), 5);
    auto y0 = randomValues((size_t)leny * abs(tc.incy), 6);
    std::vector<double> expected = y0;
    for (int i = 0; i < leny; i++) {
      double s = 0;
      for (int j = 0; j < lenx; j++) s += opElement(a, lda, tc.trans, i, j) * x[stridedIndex(j, lenx, tc.incx)];
      long iy = stridedIndex(i, leny, tc.incy);
      // Only the strided positions change; the entries between them keep their y0 values and are
      // compared too.
      expected[iy] = tc.alpha * s + tc.beta * y0[iy];
    }
    auto results = onEveryRoute(rc, y0, [&](double *y) {
      blasDgemv(rc.ctx, tc.trans, &tc.m, &tc.n, &tc.alpha, a.data(), &lda, x.data(), &tc.incx, &tc.beta, y,
                &tc.incy);
    });
    expectAgreement(results, expected, "dgemv trans " + std::to_string(tc.trans) + " incx " + std::to_string(tc.incx));
  }
}

TEST(BlasRoutes, DgerAgrees) {
  RouteContext rc;
  struct Case {
    int m, n, pad, incx, incy;
    double alpha;
  };
  const Case cases[] = {{4, 3, 0, 1, 1, 1.0}, {3, 5, 2, -1, 2, -0.5}, {5, 2, 1, 3, -2, 2.0}};
  for (const Case &tc : cases) {
    int lda = tc.m + tc.pad;
    auto x = randomValues((size_t)tc.m * abs(tc.incx), 7), y = randomValues((size_t)tc.n * abs(tc.incy), 8);
    auto a0 = randomValues((size_t)lda * tc.n, 9);
    // The update adds to the matrix, so expected starts as a0, and its padding rows must come back
    // unchanged.
    std::vector<double> expected = a0;
    for (int j = 0; j < tc.n; j++)
      for (int i = 0; i < tc.m; i++)
        expected[i + j * lda] += tc.alpha * x[stridedIndex(i, tc.m, tc.incx)] * y[stridedIndex(j, tc.n, tc.incy)];
    auto results = onEveryRoute(rc, a0, [&](double *a) {
      blasDger(rc.ctx, &tc.m, &tc.n, &tc.alpha, x.data(), &tc.incx, y.data(), &tc.incy, a, &lda);
    });
    expectAgreement(results, expected, "dger incx " + std::to_string(tc.incx));
  }
}

TEST(BlasRoutes, DsyrkAgrees) {
  RouteContext rc;
  struct Case {
    int uplo, trans, n, k, pad;
    double alpha, beta;
  };
  const Case cases[] = {{1, 1, 4, 3, 0, 1.0, 0.0}, {2, 1, 5, 2, 1, -1.0, 1.0}, {1, 2, 3, 6, 2, 0.5, 2.0},
                        {2, 3, 6, 4, 0, 2.0, -0.5}};
  for (const Case &tc : cases) {
    // With trans 1, A is n by k and the product is A times its transpose; otherwise A is k by n
    // and the transpose comes first. The case {1, 2, 3, 6, 2} stores A as 6 by 3 with lda 8, and C
    // as 3 by 3 with ldc 5.
    int nrowa = tc.trans == 1 ? tc.n : tc.k, ncola = tc.trans == 1 ? tc.k : tc.n;
    int lda = nrowa + tc.pad, ldc = tc.n + tc.pad;
    auto a = randomValues((size_t)lda * ncola, 10);
    auto c0 = randomValues((size_t)ldc * tc.n, 11);
    std::vector<double> expected = c0;
    for (int j = 0; j < tc.n; j++)
      for (int i = 0; i < tc.n; i++) {
        // The diagonal belongs to both triangles, hence the non-strict comparisons.
        bool inTriangle = tc.uplo == 1 ? i <= j : i >= j;
        if (!inTriangle) continue;  // the other triangle stays as it was
        double s = 0;
        for (int l = 0; l < tc.k; l++)
          s += tc.trans == 1 ? a[i + l * lda] * a[j + l * lda] : a[l + i * lda] * a[l + j * lda];
        expected[i + j * ldc] = tc.alpha * s + tc.beta * c0[i + j * ldc];
      }
    auto results = onEveryRoute(rc, c0, [&](double *c) {
      blasDsyrk(rc.ctx, tc.uplo, tc.trans, &tc.n, &tc.k, &tc.alpha, a.data(), &lda, &tc.beta, c, &ldc);
    });
    expectAgreement(results, expected, "dsyrk uplo " + std::to_string(tc.uplo) + " trans " + std::to_string(tc.trans));
  }
}

// A well-conditioned triangle: diagonal in [2, 3], small off-diagonal.
std::vector<double> triangle(int order, int ld, unsigned seed) {
  auto a = randomValues((size_t)ld * order, seed);
  for (int j = 0; j < order; j++) {
    // The scaling covers the whole array, so the opposite triangle and the padding hold random
    // values instead of zeros. A kernel that reads them gives a result that differs from
    // triElement's.
    for (int i = 0; i < ld; i++) a[i + j * ld] *= 0.2;
    // For random values in [-2, 2] the scaled entry lies in [-0.4, 0.4], which puts the diagonal
    // between 2.1 and 2.9. That keeps the divisions of the solves away from zero and their
    // rounding errors within ROUTE_TOLERANCE.
    a[j + j * ld] = 2.5 + a[j + j * ld];
  }
  return a;
}

// op(A) with the triangle and diagonal convention applied.
double triElement(const std::vector<double> &a, int ld, int uplo, int trans, int diag, int i, int j) {
  // The indices are mapped to the stored position first, because uplo describes the storage and
  // not op(A). For an upper triangle with a transpose, (2, 0) becomes r = 0, c = 2, which is
  // stored, while (0, 2) becomes r = 2, c = 0 and counts as 0.
  int r = trans == BLAS_NO_TRANS ? i : j, c = trans == BLAS_NO_TRANS ? j : i;
  // For a unit diagonal the stored value, about 2.5, is ignored. A kernel that used it would be
  // off by far more than the tolerance.
  if (r == c) return diag == BLAS_UNIT ? 1.0 : a[r + c * ld];
  bool stored = uplo == BLAS_UPPER ? r < c : r > c;
  return stored ? a[r + c * ld] : 0.0;
}

struct TriangularCase {
  int side, uplo, transa, diag, m, n, pad;
  double alpha;
};
// The eight cases pair both sides with both triangles, each with and without a transpose. Alpha
// must not be zero here, because the dtrsm half of the test divides by it.
const TriangularCase TRIANGULAR_CASES[] = {
    {1, 1, 1, 2, 4, 3, 0, 1.0}, {1, 2, 1, 1, 5, 2, 1, -0.5}, {1, 1, 2, 1, 3, 4, 0, 2.0}, {1, 2, 3, 2, 4, 4, 2, 1.0},
    {2, 1, 1, 2, 3, 5, 1, 1.5}, {2, 2, 1, 1, 2, 4, 0, 1.0}, {2, 1, 2, 1, 4, 3, 0, -1.0}, {2, 2, 2, 2, 5, 3, 3, 0.25},
};

// B := alpha op(A) B or alpha B op(A), textbook.
std::vector<double> triangularProduct(const TriangularCase &tc, const std::vector<double> &a, int lda,
                                      const std::vector<double> &b, int ldb) {
  std::vector<double> out = b;
  for (int j = 0; j < tc.n; j++)
    for (int i = 0; i < tc.m; i++) {
      double s = 0;
      if (tc.side == BLAS_LEFT)
        for (int l = 0; l < tc.m; l++) s += triElement(a, lda, tc.uplo, tc.transa, tc.diag, i, l) * b[l + j * ldb];
      else
        for (int l = 0; l < tc.n; l++) s += b[i + l * ldb] * triElement(a, lda, tc.uplo, tc.transa, tc.diag, l, j);
      // The sums read b and write out, so entries already computed do not feed into later ones.
      // Rows from m to ldb keep the copied values.
      out[i + j * ldb] = tc.alpha * s;
    }
  return out;
}

std::string describe(const TriangularCase &tc) {
  return "side " + std::to_string(tc.side) + " uplo " + std::to_string(tc.uplo) + " trans " +
         std::to_string(tc.transa) + " diag " + std::to_string(tc.diag);
}

// dtrmm forms alpha op(A) B; dtrsm solves for a known X from
// B = alpha^-1 op(A) X (or X op(A)), so that its result is X.
TEST(BlasRoutes, DtrmmAndDtrsmAgree) {
  RouteContext rc;
  for (const TriangularCase &tc : TRIANGULAR_CASES) {
    // A is square and has to fit the side it multiplies from: order m on the left of B, n on the
    // right.
    int order = tc.side == BLAS_LEFT ? tc.m : tc.n;
    int lda = order + tc.pad, ldb = tc.m + tc.pad;
    auto a = triangle(order, lda, 12);
    auto x = randomValues((size_t)ldb * tc.n, 13);

    auto results = onEveryRoute(rc, x, [&](double *b) {
      blasDtrmm(rc.ctx, tc.side, tc.uplo, tc.transa, tc.diag, &tc.m, &tc.n, &tc.alpha, a.data(), &lda, b, &ldb);
    });
    expectAgreement(results, triangularProduct(tc, a, lda, x, ldb), "dtrmm " + describe(tc));

    TriangularCase unscaled = tc;
    // dtrsm multiplies its right-hand side by alpha before solving, so the input is built with the
    // inverse factor. With alpha 0.25 the product is scaled by 4, and 0.25 * 4 = 1 leaves x as the
    // solution.
    unscaled.alpha = 1.0 / tc.alpha;
    results = onEveryRoute(rc, triangularProduct(unscaled, a, lda, x, ldb), [&](double *b) {
      blasDtrsm(rc.ctx, tc.side, tc.uplo, tc.transa, tc.diag, &tc.m, &tc.n, &tc.alpha, a.data(), &lda, b, &ldb);
    });
    expectAgreement(results, x, "dtrsm " + describe(tc));
  }
}

// One set of cases serves both dtrmv and dtpsv, with the increment applying to the vector that is
// overwritten.
struct VectorTriangularCase {
  int uplo, trans, diag, n, incx;
};
const VectorTriangularCase VECTOR_TRIANGULAR_CASES[] = {
    {1, 1, 2, 5, 1}, {2, 1, 1, 4, -1}, {1, 2, 1, 3, 2}, {2, 2, 2, 6, -3}, {1, 3, 2, 4, -2},
};

// y := op(A) x for a triangle, textbook, with x strided.
std::vector<double> triangularVector(const VectorTriangularCase &tc, const std::vector<double> &a, int lda,
                                     const std::vector<double> &x) {
  std::vector<double> out = x;
  for (int i = 0; i < tc.n; i++) {
    double s = 0;
    for (int j = 0; j < tc.n; j++)
      s += triElement(a, lda, tc.uplo, tc.trans, tc.diag, i, j) * x[stridedIndex(j, tc.n, tc.incx)];
    // Writing through stridedIndex puts the result in the same order as the input, also for
    // negative increments, and leaves the gaps as copied from x.
    out[stridedIndex(i, tc.n, tc.incx)] = s;
  }
  return out;
}

TEST(BlasRoutes, DtrmvAgrees) {
  RouteContext rc;
  for (const VectorTriangularCase &tc : VECTOR_TRIANGULAR_CASES) {
    // The extra row makes lda differ from n, so a kernel that steps through the columns by n
    // instead of lda reads wrong entries.
    int lda = tc.n + 1;
    auto a = triangle(tc.n, lda, 16);
    auto x0 = randomValues((size_t)tc.n * abs(tc.incx), 17);
    auto expected = triangularVector(tc, a, lda, x0);
    auto results = onEveryRoute(rc, x0, [&](double *x) {
      blasDtrmv(rc.ctx, tc.uplo, tc.trans, tc.diag, &tc.n, a.data(), &lda, x, &tc.incx);
    });
    expectAgreement(results, expected, "dtrmv uplo " + std::to_string(tc.uplo) + " trans " + std::to_string(tc.trans));
  }
}

// The right-hand side is computed from a known solution, so the solve is checked against that
// solution and not against another solver.
TEST(BlasRoutes, DtpsvAgreesAndSolves) {
  RouteContext rc;
  for (const VectorTriangularCase &tc : VECTOR_TRIANGULAR_CASES) {
    int lda = tc.n;
    auto a = triangle(tc.n, lda, 18);
    // Packed storage holds just the chosen triangle, column after column, n(n + 1) / 2 values in
    // all. For n = 3 the upper form is a00, a01, a11, a02, a12, a22 and the lower form a00, a10,
    // a20, a11, a21, a22.
    std::vector<double> packed;
    for (int j = 0; j < tc.n; j++)
      for (int i = tc.uplo == BLAS_UPPER ? 0 : j; i < (tc.uplo == BLAS_UPPER ? j + 1 : tc.n); i++)
        packed.push_back(a[i + j * lda]);
    auto solution = randomValues((size_t)tc.n * abs(tc.incx), 19);
    auto b0 = triangularVector(tc, a, lda, solution);
    std::vector<double> expected = b0;
    for (int i = 0; i < tc.n; i++) expected[stridedIndex(i, tc.n, tc.incx)] = solution[stridedIndex(i, tc.n, tc.incx)];
    auto results = onEveryRoute(rc, b0, [&](double *x) {
      blasDtpsv(rc.ctx, tc.uplo, tc.trans, tc.diag, &tc.n, packed.data(), x, &tc.incx);
    });
    expectAgreement(results, expected, "dtpsv uplo " + std::to_string(tc.uplo) + " trans " + std::to_string(tc.trans));
  }
}

TEST(BlasRoutes, LevelOneAgrees) {
  RouteContext rc;
  const int n = 11;
  // The sizes allow for the largest increments used below, 3 for x and 2 for y. All the level-one
  // checks share these two vectors, so the outputs are copies and x and y stay unchanged.
  auto x = randomValues(3 * n, 20), y = randomValues(2 * n, 21);
  struct IncCase {
    int incx, incy;
  };
  for (IncCase inc : {IncCase{1, 1}, IncCase{3, -2}, IncCase{-1, 2}, IncCase{-3, -1}}) {
    std::string what = "incx " + std::to_string(inc.incx) + " incy " + std::to_string(inc.incy);
    std::vector<double> expectedDot(1, 0.0), expectedAxpy = y, expectedCopy = y;
    for (int k = 0; k < n; k++) {
      double xk = x[stridedIndex(k, n, inc.incx)];
      long iy = stridedIndex(k, n, inc.incy);
      expectedDot[0] += xk * y[iy];
      expectedAxpy[iy] += -0.7 * xk;
      expectedCopy[iy] = xk;
    }
    // A function that returns a number stores it in a one-element output, which lets it go through
    // the same three-route check as the routines that write arrays.
    auto dots = onEveryRoute(rc, {0.0}, [&](double *out) {
      *out = blasDdot(rc.ctx, n, x.data(), inc.incx, y.data(), inc.incy);
    });
    expectAgreement(dots, expectedDot, "ddot " + what);
    expectAgreement(onEveryRoute(rc, y, [&](double *out) { blasDaxpy(rc.ctx, n, -0.7, x.data(), inc.incx, out, inc.incy); }),
                    expectedAxpy, "daxpy " + what);
    expectAgreement(onEveryRoute(rc, y, [&](double *out) { blasDcopy(rc.ctx, n, x.data(), inc.incx, out, inc.incy); }),
                    expectedCopy, "dcopy " + what);
  }
  double norm = 0;
  // Increment 2 reads the indices 0, 2, up to 20 of the 33 entries in x.
  for (int k = 0; k < n; k++) norm += x[2 * k] * x[2 * k];
  expectAgreement(onEveryRoute(rc, {0.0}, [&](double *out) { *out = blasDnrm2(rc.ctx, n, x.data(), 2); }),
                  {sqrt(norm)}, "dnrm2");
  std::vector<double> scaled = x;
  // Only every third entry is scaled; the ones between are expected unchanged, so a kernel that
  // ignores the increment fails.
  for (int k = 0; k < n; k++) scaled[3 * k] *= 1.25;
  expectAgreement(onEveryRoute(rc, x, [&](double *out) { blasDscal(rc.ctx, n, 1.25, out, 3); }), scaled, "dscal");
}

}  // namespace
