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

}  // namespace vltr
