/*
 * Judges a candidate solution of a convex QP from the outside, without solving anything. One check
 * recomputes row activities and the reduced gradient and reports the largest primal and dual
 * violations; the other tests whether a far-out point shows an unbounded direction. Both multiply
 * by s, -1 for a maximization, so that their sign tests are written once for minimizing.
 */
#include "qp_optimality.h"

#include <math.h>

#include <algorithm>

namespace vltr {

std::vector<double> reducedGradient(const ProblemData &d, const std::vector<double> &x, const std::vector<double> &y) {
  std::vector<double> g(d.obj);
  // An off-diagonal entry stands for both symmetric positions, a diagonal one for q/2 x². With x =
  // (3, 4), entry (0,1) = 1 adds 4 to g[0] and 3 to g[1], while (0,0) = 2 adds 6 to g[0].
  for (const auto &entry : d.quad) {
    const int i = entry.first.first, j = entry.first.second;
    g[i] += entry.second * x[j];
    if (i != j) g[j] += entry.second * x[i];
  }
  for (int j = 0; j < d.ncols; ++j)
    for (int p = d.colStart[j]; p < d.colStart[j + 1]; ++p) g[j] -= d.value[p] * y[d.rowIndex[p]];
  return g;
}

KktViolation kktViolation(const ProblemData &d, const std::vector<double> &rowLower,
                          const std::vector<double> &rowUpper, const SolveResult &r, double feasTol) {
  KktViolation v;
  // A result without a full primal and dual vector counts as infinitely violated, so it can't pass
  // for optimal.
  if (r.x.size() != static_cast<size_t>(d.ncols) || r.dual.size() != static_cast<size_t>(d.nrows)) {
    v.primal = v.dual = HUGE_VAL;
    return v;
  }
  // Everything in the minimizing form: the multipliers of a maximization are
  // those of the negated objective, negated.
  const double s = d.objSense < 0 ? -1.0 : 1.0;
  std::vector<double> y(r.dual);
  for (double &value : y) value *= s;
  std::vector<double> dj = reducedGradient(d, r.x, r.dual);
  std::vector<double> activity(static_cast<size_t>(d.nrows), 0.0);
  for (int j = 0; j < d.ncols; ++j) {
    const double xj = r.x[j], lo = d.colLower[j], up = d.colUpper[j];
    for (int p = d.colStart[j]; p < d.colStart[j + 1]; ++p) activity[d.rowIndex[p]] += d.value[p] * xj;
    if (lo > -VLTR_INFINITY) v.primal = std::max(v.primal, lo - xj);
    if (up < VLTR_INFINITY) v.primal = std::max(v.primal, xj - up);
    const double dmin = s * dj[j];
    const bool atLower = lo > -VLTR_INFINITY && xj <= lo + feasTol;
    const bool atUpper = up < VLTR_INFINITY && xj >= up - feasTol;
    double violation;
    // At its lower bound a column may only want to fall, so a negative gradient is the error: dmin
    // = -0.3 there gives 0.3. A fixed column is at both bounds and takes either sign; one between
    // its bounds needs zero.
    if (atLower && atUpper) violation = 0.0;
    else if (atLower) violation = std::max(0.0, -dmin);
    else if (atUpper) violation = std::max(0.0, dmin);
    else violation = fabs(dmin);
    v.dual = std::max(v.dual, violation);
  }
  for (int i = 0; i < d.nrows; ++i) {
    const double a = activity[i], lo = rowLower[i], up = rowUpper[i];
    if (lo > -VLTR_INFINITY) v.primal = std::max(v.primal, lo - a);
    if (up < VLTR_INFINITY) v.primal = std::max(v.primal, a - up);
    const bool atLower = lo > -VLTR_INFINITY && a <= lo + feasTol;
    const bool atUpper = up < VLTR_INFINITY && a >= up - feasTol;
    double violation;
    // The same sign rule for rows: a slack row must have a zero multiplier.
    if (atLower && atUpper) violation = 0.0;
    else if (atLower) violation = std::max(0.0, -y[i]);
    else if (atUpper) violation = std::max(0.0, y[i]);
    else violation = fabs(y[i]);
    v.dual = std::max(v.dual, violation);
  }
  return v;
}

bool unboundedAlong(const ProblemData &d, const std::vector<double> &rowLower, const std::vector<double> &rowUpper,
                    const std::vector<double> &x, double tol, std::vector<double> *ray) {
  if (x.size() != static_cast<size_t>(d.ncols)) return false;
  double largest = 0.0;
  for (double v : x) largest = std::max(largest, fabs(v));
  // The origin has no direction, and an infinite entry can't be scaled.
  if (!(largest > 0.0) || !std::isfinite(largest)) return false;
  std::vector<double> dir(x);
  for (double &v : dir) v /= largest;
  const double s = d.objSense < 0 ? -1.0 : 1.0;
  double slope = 0.0, largestCost = 0.0;
  std::vector<double> activity(static_cast<size_t>(d.nrows), 0.0);
  for (int j = 0; j < d.ncols; ++j) {
    if (d.colLower[j] > -VLTR_INFINITY && dir[j] < -tol) return false;
    if (d.colUpper[j] < VLTR_INFINITY && dir[j] > tol) return false;
    slope += s * d.obj[j] * dir[j];
    largestCost = std::max(largestCost, fabs(d.obj[j]));
    for (int p = d.colStart[j]; p < d.colStart[j + 1]; ++p) activity[d.rowIndex[p]] += d.value[p] * dir[j];
  }
  for (int i = 0; i < d.nrows; ++i) {
    if (rowLower[i] > -VLTR_INFINITY && activity[i] < -tol) return false;
    if (rowUpper[i] < VLTR_INFINITY && activity[i] > tol) return false;
  }
  // The threshold grows with the costs: tol 1e-6 and a largest cost of 1000 ask for a slope below
  // -1e-3.
  if (!(slope < -tol * std::max(1.0, largestCost))) return false;
  std::vector<double> qd(static_cast<size_t>(d.ncols), 0.0);
  double largestQ = 0.0;
  for (const auto &entry : d.quad) {
    const int i = entry.first.first, j = entry.first.second;
    largestQ = std::max(largestQ, fabs(entry.second));
    qd[i] += entry.second * dir[j];
    if (i != j) qd[j] += entry.second * dir[i];
  }
  // Only with Qd near zero does the linear slope decide; otherwise curvature would end the fall.
  // The ray is written on success alone.
  for (double v : qd)
    if (fabs(v) > tol * std::max(1.0, largestQ)) return false;
  *ray = dir;
  return true;
}

}  // namespace vltr
