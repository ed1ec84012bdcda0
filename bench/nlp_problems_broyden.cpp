// A sparse modified Broyden-type problem, modelled after the scalable
// problems of the Lukšan-Vlček collection (TR 767, 1999) that combine the
// Broyden banded and tridiagonal equations; this benchmark's own statement
// (0-based, x_j = 0 outside 0..n-1):
//
//   r_i(x) = (2 + 5 x_i^2) x_i + 1 - sum_{j in J_i} x_j (1 + x_j),
//            J_i = { j : max(0, i-5) <= j <= min(n-1, i+1), j != i }
//            (the Broyden banded equations),
//   minimize   f(x) = sum_{i=0}^{n-1} r_i(x)^2
//   subject to c_k(x) = (3 - 2 x_i) x_i - x_{i-1} - 2 x_{i+1} + 1 = 0,
//              i = 2k + 1, k = 0 .. (n - 1)/2 - 1
//              (the Broyden tridiagonal equations at the odd indices),
// from x0 = -1 (`broydenmod`) or x0 = 0 (`broydenmod0`, a much longer
// path).  The two systems have different roots, so the least-squares
// optimum is positive; the Lagrangian is not convex at the start.
#include <math.h>

#include <algorithm>
#include <stdexcept>

#include "nlp_problem_parts.h"

namespace {

constexpr int BAND_BELOW = 5;  // J_i reaches 5 indices down and 1 up
constexpr int BAND_ABOVE = 1;
constexpr int HESS_BAND = BAND_BELOW + BAND_ABOVE;  // |p - q| <= 6 in the Hessian

int bandLow(int i) { return std::max(0, i - BAND_BELOW); }
int bandHigh(int i, int n) { return std::min(n - 1, i + BAND_ABOVE); }

double residual(const double *x, int i, int n) {
  double r = (2.0 + 5.0 * x[i] * x[i]) * x[i] + 1.0;
  for (int j = bandLow(i); j <= bandHigh(i, n); j++)
    if (j != i) r -= x[j] * (1.0 + x[j]);
  return r;
}

// d r_i / d x_j for j in the band of i.
double residualSlope(const double *x, int i, int j) {
  return j == i ? 2.0 + 15.0 * x[i] * x[i] : -(1.0 + 2.0 * x[j]);
}

// The Hessian entry (p, q), p <= q <= p + 6, sits at offset[p] + (q - p).
struct BandIndex {
  std::vector<int> offset;
  explicit BandIndex(int n) : offset(n + 1) {
    for (int p = 0; p < n; p++) offset[p + 1] = offset[p] + std::min(HESS_BAND, n - 1 - p) + 1;
  }
  int at(int p, int q) const { return offset[p] + (q - p); }
};

}  // namespace

namespace {

NlpProblem modifiedBroydenFrom(const char *name, int n, double start) {
  if (n < 3) throw std::invalid_argument("broydenmod needs n >= 3");
  NlpProblem p = freshProblem(name, n, start);
  setRows(p, (n - 1) / 2, 0.0, 0.0, false);
  for (int k = 0; k < p.m; k++)
    for (int j = 2 * k; j <= 2 * k + 2; j++) addJac(p, k, j);
  for (int r = 0; r < n; r++)
    for (int c = r; c <= std::min(n - 1, r + HESS_BAND); c++) addHess(p, r, c);
  const BandIndex band(n);

  p.objective = [n](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) {
      const double r = residual(x, i, n);
      f += r * r;
    }
    return f;
  };
  p.constraints = [m = p.m](const double *x, double *c) {
    for (int k = 0; k < m; k++) {
      const int i = 2 * k + 1;
      c[k] = (3.0 - 2.0 * x[i]) * x[i] - x[i - 1] - 2.0 * x[i + 1] + 1.0;
    }
  };
  p.gradient = [n](const double *x, double *g) {
    std::fill(g, g + n, 0.0);
    for (int i = 0; i < n; i++) {
      const double r2 = 2.0 * residual(x, i, n);
      for (int j = bandLow(i); j <= bandHigh(i, n); j++) g[j] += r2 * residualSlope(x, i, j);
    }
  };
  p.jacobian = [m = p.m](const double *x, double *jac) {
    for (int k = 0; k < m; k++) {
      const int i = 2 * k + 1;
      jac[3 * k] = -1.0;
      jac[3 * k + 1] = 3.0 - 4.0 * x[i];
      jac[3 * k + 2] = -2.0;
    }
  };
  p.hessian = [n, m = p.m, band](const double *x, double sigma, const double *lambda, double *h) {
    std::fill(h, h + band.offset[n], 0.0);
    // sigma * sum 2 (grad r_i grad r_i^T + r_i Hess r_i); Hess r_i is diagonal:
    // 30 x_i at i, -2 at the other band members.
    for (int i = 0; i < n; i++) {
      const double r = residual(x, i, n);
      const int lo = bandLow(i), hi = bandHigh(i, n);
      for (int a = lo; a <= hi; a++) {
        const double sa = residualSlope(x, i, a);
        for (int b = a; b <= hi; b++) h[band.at(a, b)] += 2.0 * sigma * sa * residualSlope(x, i, b);
        h[band.at(a, a)] += 2.0 * sigma * r * (a == i ? 30.0 * x[i] : -2.0);
      }
    }
    for (int k = 0; k < m; k++) h[band.at(2 * k + 1, 2 * k + 1)] += -4.0 * lambda[k];
  };
  return p;
}

}  // namespace

NlpProblem modifiedBroyden(int n) { return modifiedBroydenFrom("broydenmod", n, -1.0); }

NlpProblem modifiedBroydenFromZero(int n) { return modifiedBroydenFrom("broydenmod0", n, 0.0); }
