// Equality rows given twice: the chained least-distance problem
//   minimize   sum_i (x_i - a_i)^2 + sum_i x_i^4 / 4
//   subject to x_i + x_{i+1} + x_i x_{i+1} / 10 = 2.1,  i = 0 .. n/2 - 1,
// each row once more right after itself (the Jacobian has rank n/2 of its
// n rows at every point; no more rows than variables, so that the rows
// stay equalities rather than being relaxed), a_i = 1 + (i mod 3) / 10,
// from x0 = 0.5.
// Only the sum of a row's two multipliers is defined; the barrier's KKT
// systems are singular without the regularization of their rows.
// `nearduprows`: the second row of each pair reads x_{i+1} with the weight
// 1 + 1e-6 and its right-hand side is 2.1 + 1e-6, so that the rows are
// nearly dependent and the only feasible point is x = 1.
#include <stdexcept>
#include <string>

#include "nlp_problem_parts.h"

namespace {
constexpr double NEAR_DEPENDENCE = 1e-6;

NlpProblem pairedRows(const char *name, int n, double eps) {
  if (n < 3) throw std::invalid_argument(std::string(name) + " needs n >= 3");
  NlpProblem p = freshProblem(name, n, 0.5);
  const int pairs = n / 2;
  setRows(p, 2 * pairs, 2.1, 2.1, false);
  for (int k = 1; k < 2 * pairs; k += 2) p.cLo[k] = p.cUp[k] = 2.1 + eps;
  for (int k = 0; k < 2 * pairs; k++) {
    addJac(p, k, k / 2);
    addJac(p, k, k / 2 + 1);
  }
  tridiagonalHessianPattern(p);
  auto target = [](int i) { return 1.0 + (i % 3) / 10.0; };
  p.objective = [n, target](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) f += (x[i] - target(i)) * (x[i] - target(i)) + 0.25 * x[i] * x[i] * x[i] * x[i];
    return f;
  };
  p.gradient = [n, target](const double *x, double *g) {
    for (int i = 0; i < n; i++) g[i] = 2.0 * (x[i] - target(i)) + x[i] * x[i] * x[i];
  };
  p.constraints = [pairs, eps](const double *x, double *c) {
    for (int k = 0; k < 2 * pairs; k++) {
      const int i = k / 2;
      c[k] = x[i] + (1.0 + (k % 2) * eps) * x[i + 1] + 0.1 * x[i] * x[i + 1];
    }
  };
  p.jacobian = [pairs, eps](const double *x, double *jac) {
    for (int k = 0; k < 2 * pairs; k++) {
      const int i = k / 2;
      jac[2 * k] = 1.0 + 0.1 * x[i + 1];
      jac[2 * k + 1] = 1.0 + (k % 2) * eps + 0.1 * x[i];
    }
  };
  // Diagonal at 0..n-1, then (i, i+1) at n + i.
  p.hessian = [n, pairs](const double *x, double sigma, const double *lambda, double *hess) {
    for (int i = 0; i < n; i++) hess[i] = sigma * (2.0 + 3.0 * x[i] * x[i]);
    for (int i = 0; i < pairs; i++) hess[n + i] = 0.1 * (lambda[2 * i] + lambda[2 * i + 1]);
  };
  return p;
}
}  // namespace

NlpProblem duplicatedRows(int n) { return pairedRows("duprows", n, 0.0); }
NlpProblem nearlyDuplicatedRows(int n) { return pairedRows("nearduprows", n, NEAR_DEPENDENCE); }
