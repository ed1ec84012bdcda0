// The optimality conditions of a convex QP at a solution held in the record.
#pragma once

#include <vector>

#include "records/problem_record.h"

namespace vltr {

// Largest violations of the first-order conditions of the record's QP at
// prob.result (x, row duals): primal bounds and rows, the sign of each row
// multiplier against the side its row is held at, and the reduced gradient
// (c + Qx - A'y) against the bounds its column is at.
struct KktViolation {
  double primal = 0.0;
  double dual = 0.0;
};

// The reduced gradient c + Qx - A'y of the record's objective, in the
// objective's own sense, at x with row multipliers y.
std::vector<double> reducedGradient(const ProblemData &d, const std::vector<double> &x, const std::vector<double> &y);

KktViolation kktViolation(const ProblemData &d, const std::vector<double> &rowLower,
                          const std::vector<double> &rowUpper, const SolveResult &r, double feasTol);

// Whether x, a point a code left far out (an interior point code that
// diverged), points along a direction of unboundedness: d = x / max|x| keeps
// within the recession cone of the rows and bounds to tol, Qd = 0 to tol and
// the minimized objective falls along d.  The direction goes to ray.
bool unboundedAlong(const ProblemData &d, const std::vector<double> &rowLower, const std::vector<double> &rowUpper,
                    const std::vector<double> &x, double tol, std::vector<double> *ray);

}  // namespace vltr
