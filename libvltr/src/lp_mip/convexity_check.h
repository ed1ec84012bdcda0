// Whether the quadratic objective is convex (Q positive semidefinite).
#pragma once

#include "records/problem_record.h"

namespace vltr {

// Q on more columns than this is not checked: the dense factorization would
// cost more than the solve it guards.
constexpr int kDenseConvexityCheckLimit = 1000;

// False only when Q (-Q for a maximization) is found not positive semidefinite.
bool quadraticIsConvex(const ProblemData &data);

}  // namespace vltr
