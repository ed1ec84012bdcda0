// Classic small test problems of Hock and Schittkowski, with their known
// optima in the comments.  Each is written densely (the full gradient, the
// m x n Jacobian, the full symmetric Hessian of the Lagrangian) and turned
// into the shared sparse form with dense patterns.
#include <math.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "nlp_problem_parts.h"

namespace {

// One problem in dense form, filled in two steps: the builder lists name, sizes, objective type,
// start, bounds and row flags in braces, in the order the members are declared, then assigns the
// five callbacks by name. The empty defaults on the callbacks let the braces stop after cLinear.
// fromDense turns the result into an NlpProblem.
struct DenseProblem {
  const char *name;
  int n, m;
  NlpObjType objType;
  // x0, xLo and xUp need n entries, cLo and cUp need m. Lengths are not compared with n or m, so a
  // short list goes unnoticed here.
  std::vector<double> x0, xLo, xUp, cLo, cUp;
  std::vector<bool> cLinear;
  std::function<double(const double *x)> f{};
  std::function<void(const double *x, double *c)> c{};
  std::function<void(const double *x, double *g)> g{};
  // jac: m x n, row by row.
  std::function<void(const double *x, double *jac)> jac{};
  // hess: n x n of sigma f + lambda^T c; only the upper triangle is read.
  std::function<void(const double *x, double sigma, const double *lambda, double *hess)> hess{};
};

// Copies the data and callbacks and registers every Jacobian position and the upper triangle of
// the Hessian, zeros included. The objective, constraint, gradient and Jacobian callbacks are
// handed over unchanged and write straight into the caller's arrays; only the Hessian needs a
// wrapper, which repacks the full matrix.
NlpProblem fromDense(const DenseProblem &d) {
  NlpProblem p = freshProblem(d.name, d.n, 0.0);
  p.objType = d.objType;
  p.x0 = d.x0;
  p.xLo = d.xLo;
  p.xUp = d.xUp;
  p.m = d.m;
  p.cLo = d.cLo;
  p.cUp = d.cUp;
  p.cLinear = d.cLinear;
  // Entry (k, j) gets position k n + j, the index the dense jac callbacks write to. With m = 0 no
  // entry is added.
  for (int k = 0; k < d.m; k++)
    for (int j = 0; j < d.n; j++) addJac(p, k, j);
  // Row by row from the diagonal on: for n = 3 the order is (0,0), (0,1), (0,2), (1,1), (1,2),
  // (2,2). The packing loop in p.hessian must walk the same order.
  for (int i = 0; i < d.n; i++)
    for (int j = i; j < d.n; j++) addHess(p, i, j);
  const int n = d.n;
  p.objective = d.f;
  p.constraints = d.c;
  p.gradient = d.g;
  p.jacobian = d.jac;  // the dense row-by-row order is the pattern's order
  // n and the callback are captured by value, because d is a local of the builder and is gone by
  // the time a solver calls this.
  p.hessian = [n, h = d.hess](const double *x, double sigma, const double *lambda, double *out) {
    // Zeroed on each call, so a hess callback may leave out the entries that are zero. The jac
    // callbacks have no such buffer and must write all m n values themselves.
    std::vector<double> full(static_cast<size_t>(n) * n, 0.0);
    h(x, sigma, lambda, full.data());
    // For n = 3 the six values come from full[0], [1], [2], [4], [5] and [8].
    int e = 0;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) out[e++] = full[static_cast<size_t>(i) * n + j];
  };
  return p;
}

const double INF = NLP_INF;

}  // namespace

// HS 1: Rosenbrock's valley with a bound, f* = 0 at (1, 1).
NlpProblem hs001(int) {
  // Only x[1] has a finite bound, -1.5 from below. At the start f = 100 (1 - 4)^2 + 3^2 = 909.
  DenseProblem d{"hs001", 2, 0, NlpObjType::General, {-2.0, 1.0}, {-INF, -1.5}, {INF, INF}, {}, {}, {}};
  d.f = [](const double *x) { return 100.0 * pow(x[1] - x[0] * x[0], 2) + pow(1.0 - x[0], 2); };
  // There are no rows to evaluate, but a callable is still set: calling an empty std::function
  // throws.
  d.c = [](const double *, double *) {};
  d.g = [](const double *x, double *g) {
    g[0] = -400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
    g[1] = 200.0 * (x[1] - x[0] * x[0]);
  };
  d.jac = [](const double *, double *) {};
  d.hess = [](const double *x, double s, const double *, double *h) {
    // In the 2 x 2 row-major layout h[3] is (1,1); h[2] lies below the diagonal and is left out.
    h[0] = s * (1200.0 * x[0] * x[0] - 400.0 * x[1] + 2.0);
    h[1] = s * (-400.0 * x[0]);
    h[3] = s * 200.0;
  };
  return fromDense(d);
}

// HS 35: convex QP with one linear row, f* = 1/9 at (4/3, 7/9, 4/9).
NlpProblem hs035(int) {
  // The row is an upper limit only, and it is active at the optimum: 4/3 + 7/9 + 8/9 = 3.
  DenseProblem d{"hs035", 3, 1, NlpObjType::Quadratic, {0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, {INF, INF, INF},
                 {-INF}, {3.0}, {true}};
  d.f = [](const double *x) {
    return 9.0 - 8.0 * x[0] - 6.0 * x[1] - 4.0 * x[2] + 2.0 * x[0] * x[0] + 2.0 * x[1] * x[1] + x[2] * x[2] +
           2.0 * x[0] * x[1] + 2.0 * x[0] * x[2];
  };
  d.c = [](const double *x, double *c) { c[0] = x[0] + x[1] + 2.0 * x[2]; };
  d.g = [](const double *x, double *g) {
    g[0] = -8.0 + 4.0 * x[0] + 2.0 * x[1] + 2.0 * x[2];
    g[1] = -6.0 + 4.0 * x[1] + 2.0 * x[0];
    g[2] = -4.0 + 2.0 * x[2] + 2.0 * x[0];
  };
  d.jac = [](const double *, double *j) {
    j[0] = 1.0;
    j[1] = 1.0;
    j[2] = 2.0;
  };
  d.hess = [](const double *, double s, const double *, double *h) {
    // Second derivatives of f: a square's coefficient doubles (2 x0^2 gives 4), a cross term's
    // stays (2 x0 x1 gives 2). The zeros below the diagonal are not the true symmetric values,
    // which does no harm as they are not read. The row is linear, so no multiplier enters.
    const double upper[9] = {4, 2, 2, 0, 4, 0, 0, 0, 2};
    for (int e = 0; e < 9; e++) h[e] = s * upper[e];
  };
  return fromDense(d);
}

// HS 65: a ball and a box, f* = 0.9535288567 at (3.650461821, 3.650461821,
// 4.6204170507).  The start (-5, 5, 0) lies outside the box.
NlpProblem hs065(int) {
  // The start also violates the ball: 25 + 25 + 0 = 50 against the limit 48.
  DenseProblem d{"hs065", 3, 1, NlpObjType::General, {-5.0, 5.0, 0.0}, {-4.5, -4.5, -5.0}, {4.5, 4.5, 5.0},
                 {-INF}, {48.0}, {false}};
  d.f = [](const double *x) {
    return pow(x[0] - x[1], 2) + pow(x[0] + x[1] - 10.0, 2) / 9.0 + pow(x[2] - 5.0, 2);
  };
  d.c = [](const double *x, double *c) { c[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2]; };
  d.g = [](const double *x, double *g) {
    // a comes from the square of the difference and enters x[0] and x[1] with opposite signs; b
    // comes from the square of the sum and enters both alike.
    const double a = 2.0 * (x[0] - x[1]), b = 2.0 * (x[0] + x[1] - 10.0) / 9.0;
    g[0] = a + b;
    g[1] = -a + b;
    g[2] = 2.0 * (x[2] - 5.0);
  };
  d.jac = [](const double *x, double *j) {
    for (int i = 0; i < 3; i++) j[i] = 2.0 * x[i];
  };
  d.hess = [](const double *, double s, const double *l, double *h) {
    h[0] = s * (2.0 + 2.0 / 9.0) + 2.0 * l[0];
    // The ball has no cross terms, so l[0] appears on the diagonal only. (0,2) and (1,2) are zero
    // and stay unset.
    h[1] = s * (-2.0 + 2.0 / 9.0);
    h[4] = s * (2.0 + 2.0 / 9.0) + 2.0 * l[0];
    h[8] = s * 2.0 + 2.0 * l[0];
  };
  return fromDense(d);
}

// HS 71: f* = 17.0140173 at (1, 4.7429994, 3.8211503, 1.3794082).
NlpProblem hs071(int) {
  // Row 0 is the product with lower limit 25; row 1 has equal limits and so is the equality at 40.
  // The start meets the first exactly (25) and misses the second: 1 + 25 + 25 + 1 = 52.
  DenseProblem d{"hs071", 4, 2, NlpObjType::General, {1.0, 5.0, 5.0, 1.0}, {1.0, 1.0, 1.0, 1.0},
                 {5.0, 5.0, 5.0, 5.0}, {25.0, 40.0}, {INF, 40.0}, {false, false}};
  d.f = [](const double *x) { return x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2]; };
  d.c = [](const double *x, double *c) {
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  };
  d.g = [](const double *x, double *g) {
    g[0] = x[3] * (2.0 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1.0;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
  };
  d.jac = [](const double *x, double *j) {
    j[0] = x[1] * x[2] * x[3];
    j[1] = x[0] * x[2] * x[3];
    j[2] = x[0] * x[1] * x[3];
    j[3] = x[0] * x[1] * x[2];
    // Row 1 starts at index 4, after the four entries of row 0.
    for (int i = 0; i < 4; i++) j[4 + i] = 2.0 * x[i];
  };
  d.hess = [](const double *x, double s, const double *l, double *h) {
    // Row-major 4 x 4, upper triangle.
    h[0] = s * 2.0 * x[3] + 2.0 * l[1];
    h[1] = s * x[3] + l[0] * x[2] * x[3];
    h[2] = s * x[3] + l[0] * x[1] * x[3];
    h[3] = s * (2.0 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
    // The diagonal sits at 0, 5, 10 and 15. f is linear in x[1], x[2] and x[3] taken singly, so
    // these diagonal entries carry only the sum-of-squares row.
    h[5] = 2.0 * l[1];
    // f has no x[1] x[2] term, so only the product row contributes.
    h[6] = l[0] * x[0] * x[3];
    h[7] = s * x[0] + l[0] * x[0] * x[2];
    h[10] = 2.0 * l[1];
    h[11] = s * x[0] + l[0] * x[0] * x[1];
    h[15] = 2.0 * l[1];
  };
  return fromDense(d);
}

// HS 76: convex QP with three linear rows, f* = -4.681818181 at
// (0.2727273, 2.090909, 0, 0.5454545).
NlpProblem hs076(int) {
  // The first two rows are upper limits and the third a lower one. At the optimum only the first
  // of them is active: 0.2727 + 4.1818 + 0 + 0.5455 = 5.
  DenseProblem d{"hs076", 4, 3, NlpObjType::Quadratic, {0.5, 0.5, 0.5, 0.5}, {0.0, 0.0, 0.0, 0.0},
                 {INF, INF, INF, INF}, {-INF, -INF, 1.5}, {5.0, 4.0, INF}, {true, true, true}};
  d.f = [](const double *x) {
    return x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] + x[2] * x[3] - x[0] -
           3.0 * x[1] + x[2] - x[3];
  };
  d.c = [](const double *x, double *c) {
    c[0] = x[0] + 2.0 * x[1] + x[2] + x[3];
    c[1] = 3.0 * x[0] + x[1] + 2.0 * x[2] - x[3];
    c[2] = x[1] + 4.0 * x[2];
  };
  d.g = [](const double *x, double *g) {
    g[0] = 2.0 * x[0] - x[2] - 1.0;
    g[1] = x[1] - 3.0;
    g[2] = 2.0 * x[2] - x[0] + x[3] + 1.0;
    g[3] = x[3] + x[2] - 1.0;
  };
  d.jac = [](const double *, double *j) {
    // Three rows of four. The zeros of the last row must be given, since the pattern holds every
    // position.
    const double rows[12] = {1, 2, 1, 1, 3, 1, 2, -1, 0, 1, 4, 0};
    std::copy(rows, rows + 12, j);
  };
  d.hess = [](const double *, double s, const double *, double *h) {
    const double full[16] = {2, 0, -1, 0, 0, 1, 0, 0, -1, 0, 2, 1, 0, 0, 1, 1};
    for (int e = 0; e < 16; e++) h[e] = s * full[e];
  };
  return fromDense(d);
}

// HS 100: f* = 680.6300573 at (2.330499, 1.951372, -0.4775414, 4.365726,
// -0.6244870, 1.038131, 1.594227).
NlpProblem hs100(int) {
  // All variables are free, and each row reads c >= 0. The start is feasible, with row values 13,
  // 265, 171 and 4, and f = 714 there.
  DenseProblem d{"hs100", 7, 4, NlpObjType::General, {1.0, 2.0, 0.0, 4.0, 0.0, 1.0, 1.0},
                 std::vector<double>(7, -INF), std::vector<double>(7, INF), {0.0, 0.0, 0.0, 0.0},
                 {INF, INF, INF, INF}, {false, false, false, false}};
  d.f = [](const double *x) {
    return pow(x[0] - 10.0, 2) + 5.0 * pow(x[1] - 12.0, 2) + pow(x[2], 4) + 3.0 * pow(x[3] - 11.0, 2) +
           10.0 * pow(x[4], 6) + 7.0 * x[5] * x[5] + pow(x[6], 4) - 4.0 * x[5] * x[6] - 10.0 * x[5] - 8.0 * x[6];
  };
  d.c = [](const double *x, double *c) {
    c[0] = 127.0 - 2.0 * x[0] * x[0] - 3.0 * pow(x[1], 4) - x[2] - 4.0 * x[3] * x[3] - 5.0 * x[4];
    c[1] = 282.0 - 7.0 * x[0] - 3.0 * x[1] - 10.0 * x[2] * x[2] - x[3] + x[4];
    c[2] = 196.0 - 23.0 * x[0] - x[1] * x[1] - 6.0 * x[5] * x[5] + 8.0 * x[6];
    c[3] = -4.0 * x[0] * x[0] - x[1] * x[1] + 3.0 * x[0] * x[1] - 2.0 * x[2] * x[2] - 5.0 * x[5] + 11.0 * x[6];
  };
  d.g = [](const double *x, double *g) {
    g[0] = 2.0 * (x[0] - 10.0);
    g[1] = 10.0 * (x[1] - 12.0);
    g[2] = 4.0 * pow(x[2], 3);
    g[3] = 6.0 * (x[3] - 11.0);
    g[4] = 60.0 * pow(x[4], 5);
    g[5] = 14.0 * x[5] - 4.0 * x[6] - 10.0;
    g[6] = 4.0 * pow(x[6], 3) - 4.0 * x[5] - 8.0;
  };
  d.jac = [](const double *x, double *j) {
    // The rows below set only their nonzero entries, and the output array is not cleared by
    // fromDense; without this, row 0 would leave columns 5 and 6 undefined.
    std::fill(j, j + 28, 0.0);
    double *r = j;
    r[0] = -4.0 * x[0], r[1] = -12.0 * pow(x[1], 3), r[2] = -1.0, r[3] = -8.0 * x[3], r[4] = -5.0;
    r = j + 7;
    r[0] = -7.0, r[1] = -3.0, r[2] = -20.0 * x[2], r[3] = -1.0, r[4] = 1.0;
    r = j + 14;
    r[0] = -23.0, r[1] = -2.0 * x[1], r[5] = -12.0 * x[5], r[6] = 8.0;
    r = j + 21;
    r[0] = -8.0 * x[0] + 3.0 * x[1], r[1] = -2.0 * x[1] + 3.0 * x[0], r[2] = -4.0 * x[2], r[5] = -5.0, r[6] = 11.0;
  };
  d.hess = [](const double *x, double s, const double *l, double *h) {
    // Returns a reference into h, so that entries can be assigned by row and column; (5, 6) is
    // h[41]. Keep i <= j, as an entry below the diagonal would be ignored.
    auto at = [h](int i, int j) -> double & { return h[7 * i + j]; };
    at(0, 0) = 2.0 * s - 4.0 * l[0] - 8.0 * l[3];
    at(0, 1) = 3.0 * l[3];
    at(1, 1) = 10.0 * s - 36.0 * x[1] * x[1] * l[0] - 2.0 * l[2] - 2.0 * l[3];
    at(2, 2) = 12.0 * s * x[2] * x[2] - 20.0 * l[1] - 4.0 * l[3];
    at(3, 3) = 6.0 * s - 8.0 * l[0];
    // x[4] enters the rows only linearly, so no multiplier appears and this entry is zero at the
    // start, where x[4] = 0.
    at(4, 4) = 300.0 * s * pow(x[4], 4);
    at(5, 5) = 14.0 * s - 12.0 * l[2];
    at(5, 6) = -4.0 * s;
    at(6, 6) = 12.0 * s * x[6] * x[6];
  };
  return fromDense(d);
}
