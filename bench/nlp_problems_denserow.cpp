// The separable least-distance problem in a box, without and with one
// linear row over every variable (a budget):
//   minimize   sum_i (x_i - 1)^2,  0 <= x_i <= 2,
//   budget:    subject to sum_i x_i = n,
// from x0 = 0.5; the optimum is x = 1, f = 0, either way.  The Hessian is
// the exact diagonal 2 I.  Without the row every system the solvers factor
// is diagonal; the row adds one row and column over all of them, whose
// degree is n against 1 for the rest: the linear-algebra cost then shows
// how an ordering copes with one dense row.
//
// The dense column (`densecol`): one variable y in every row,
//   minimize   sum_i x_i^2 + y^2,
//   subject to x_i + y >= 1,  i = 1..n,
// over n + 1 free variables from x0 = 0.  At the optimum every row is
// active, x_i = 1/(n+1), y = n/(n+1), f = n/(n+1).  A point with y well
// above its optimum and x_i near 0 has small slacks' products in each row
// while their sum over the n rows, the duality gap, stays of the order of
// f: a test of each row alone takes it for optimal.
//
// The squared sum in a box (`squaredsum`), a dense Hessian known through
// its products only:
//   minimize   (sum_i x_i)^2 + sum_i (x_i - a_i)^2,  0 <= x_i <= 2,
// a_i = 20 frac(i phi), phi the golden ratio's fraction 0.618..., i from 0
// (the tests also scale the targets down), from x0 = 0.5.  The Hessian
// 2 (1 1^T + I) has no pattern: the kind runs with Hessian products (our
// hessopt 5, `--hessopt 5`; the peer then runs its limited-memory BFGS).
// At the optimum x_i = min(2, max(0, a_i - S)) with S = sum_i x_i, just
// below the largest target: a few variables are free, most sit at their
// lower bound, and thousands pass near it on the way.
#include <math.h>

#include <algorithm>
#include <stdexcept>

#include "nlp_problem_parts.h"

namespace {

constexpr double DENSEROW_START = 0.5;

NlpProblem separableInBox(const char *name, int n, bool withRow) {
  if (n < 2) throw std::invalid_argument(std::string(name) + " needs n >= 2");
  NlpProblem p = freshProblem(name, n, DENSEROW_START);
  p.objType = NlpObjType::Quadratic;
  std::fill(p.xLo.begin(), p.xLo.end(), 0.0);
  std::fill(p.xUp.begin(), p.xUp.end(), 2.0);
  if (withRow) {
    setRows(p, 1, n, n, true);
    for (int i = 0; i < n; i++) addJac(p, 0, i);
  }
  diagonalHessianPattern(p);
  p.objective = [n](const double *x) {
    double f = 0.0;
    for (int i = 0; i < n; i++) f += (x[i] - 1.0) * (x[i] - 1.0);
    return f;
  };
  p.constraints = [n, withRow](const double *x, double *c) {
    if (!withRow) return;
    double s = 0.0;
    for (int i = 0; i < n; i++) s += x[i];
    c[0] = s;
  };
  p.gradient = [n](const double *x, double *g) {
    for (int i = 0; i < n; i++) g[i] = 2.0 * (x[i] - 1.0);
  };
  p.jacobian = [n, withRow](const double *, double *jac) {
    if (withRow) std::fill(jac, jac + n, 1.0);
  };
  p.hessian = [n](const double *, double sigma, const double *, double *hess) {
    std::fill(hess, hess + n, 2.0 * sigma);
  };
  return p;
}

}  // namespace

NlpProblem denseColumnProblem(int n) {
  if (n < 1) throw std::invalid_argument("densecol needs n >= 1");
  NlpProblem p = freshProblem("densecol", n + 1, 0.0);
  p.objType = NlpObjType::Quadratic;
  setRows(p, n, 1.0, NLP_INF, true);
  for (int i = 0; i < n; i++) {
    addJac(p, i, i);
    addJac(p, i, n);
  }
  diagonalHessianPattern(p);
  const int vars = n + 1;
  p.objective = [vars](const double *x) {
    double f = 0.0;
    for (int i = 0; i < vars; i++) f += x[i] * x[i];
    return f;
  };
  p.constraints = [n](const double *x, double *c) {
    for (int i = 0; i < n; i++) c[i] = x[i] + x[n];
  };
  p.gradient = [vars](const double *x, double *g) {
    for (int i = 0; i < vars; i++) g[i] = 2.0 * x[i];
  };
  p.jacobian = [n](const double *, double *jac) { std::fill(jac, jac + 2 * n, 1.0); };
  p.hessian = [vars](const double *, double sigma, const double *, double *hess) {
    std::fill(hess, hess + vars, 2.0 * sigma);
  };
  return p;
}

NlpProblem squaredSumProblem(int n, double targetScale) {
  if (n < 1) throw std::invalid_argument("squaredsum needs n >= 1");
  NlpProblem p = freshProblem("squaredsum", n, DENSEROW_START);
  p.objType = NlpObjType::Quadratic;
  std::fill(p.xLo.begin(), p.xLo.end(), 0.0);
  std::fill(p.xUp.begin(), p.xUp.end(), 2.0);
  auto target = [targetScale](int i) { return squaredSumTarget(i, targetScale); };
  p.objective = [n, target](const double *x) {
    double sum = 0.0, dist = 0.0;
    for (int i = 0; i < n; i++) {
      sum += x[i];
      dist += (x[i] - target(i)) * (x[i] - target(i));
    }
    return sum * sum + dist;
  };
  p.constraints = [](const double *, double *) {};
  p.gradient = [n, target](const double *x, double *g) {
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += x[i];
    for (int i = 0; i < n; i++) g[i] = 2.0 * sum + 2.0 * (x[i] - target(i));
  };
  p.jacobian = [](const double *, double *) {};
  p.hessian = [](const double *, double, const double *, double *) {};
  p.hessianVector = [n](const double *, double sigma, const double *, double *v) {
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += v[i];
    for (int i = 0; i < n; i++) v[i] = 2.0 * sigma * (sum + v[i]);
  };
  return p;
}

NlpProblem separableBox(int n) { return separableInBox("separable", n, false); }
NlpProblem budgetRow(int n) { return separableInBox("budget", n, true); }
NlpProblem denseColumn(int n) { return denseColumnProblem(n); }
NlpProblem squaredSumInBox(int n, double targetScale) { return squaredSumProblem(n, targetScale); }

double squaredSumTarget(int i, double targetScale) {
  constexpr double GOLDEN_FRACTION = 0.6180339887498949;
  return targetScale * 20.0 * fmod(i * GOLDEN_FRACTION, 1.0);
}

double squaredSumOptimum(int n, double targetScale) {
  // x_i = min(2, max(0, a_i - S)) with S = sum_i x_i: the sum of the x_i
  // less S is decreasing in S; bisection finds its zero.
  auto variable = [targetScale](int i, double S) {
    return std::min(2.0, std::max(0.0, squaredSumTarget(i, targetScale) - S));
  };
  auto excess = [n, &variable](double S) {
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += variable(i, S);
    return sum - S;
  };
  double lo = 0.0, hi = 20.0 * targetScale;
  for (int k = 0; k < 200; k++) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid) > 0.0 ? lo : hi) = mid;
  }
  const double S = 0.5 * (lo + hi);
  double f = S * S;
  for (int i = 0; i < n; i++) {
    const double a = squaredSumTarget(i, targetScale);
    const double x = variable(i, S);
    f += (x - a) * (x - a);
  }
  return f;
}
