// The separable least-distance problem in a box, without and with one
// linear row over every variable (a budget):
//   minimize   sum_i (x_i - 1)^2,  0 <= x_i <= 2,
//   budget:    subject to sum_i x_i = n,
// from x0 = 0.5; the optimum is x = 1, f = 0, either way.  The Hessian is
// the exact diagonal 2 I.  Without the row every system the solvers factor
// is diagonal; the row adds one row and column over all of them, whose
// degree is n against 1 for the rest: the linear-algebra cost then shows
// how an ordering copes with one dense row.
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

NlpProblem separableBox(int n) { return separableInBox("separable", n, false); }
NlpProblem budgetRow(int n) { return separableInBox("budget", n, true); }
