// Whether the quadratic objective is convex (Q positive semidefinite).
#pragma once

#include "records/problem_record.h"

namespace vltr {

// Q on more columns than this is not checked: the dense factorization would
// cost more than the solve it guards.
constexpr int kDenseConvexityCheckLimit = 1000;

enum class Convexity { kConvex, kNotConvex, kUnchecked };

// Whether sense * Q is positive semidefinite; kUnchecked when Q spans more
// than kDenseConvexityCheckLimit columns.
Convexity quadraticConvexity(const QuadMap &q, int sense);

// False only when Q (-Q for a maximization) is found not positive semidefinite.
bool quadraticIsConvex(const ProblemData &data);

// Whether every quadratic row is proved to bound a convex set: the
// quadratic part of an 'L' row positive semidefinite, of a 'G' row negative
// semidefinite, and no quadratic part in an 'E' or 'R' row ('N' rows bound
// nothing).  A row too large to check is no proof.
bool quadraticRowsConvex(const ProblemData &data);

}  // namespace vltr
