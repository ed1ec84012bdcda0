// Problems with quadratic rows: the simplex code takes linear rows only, so
// VLTRlpoptimize hands such a problem to the nonlinear solver.
#pragma once

#include "records/problem_record.h"

namespace vltr {

// Whether every quadratic row bounds a convex set: the quadratic part of an
// 'L' row positive semidefinite, of a 'G' row negative semidefinite, and no
// quadratic part in an 'E' or 'R' row.
bool quadraticRowsConvex(const ProblemData &data);

// Solves the problem by libondrix and stores the outcome as that of an LP
// solve (integer columns relaxed): VLTR_LP_OPTIMAL for a convex problem,
// VLTR_LP_NONCONVEX with the local solution found otherwise; or, keeping the
// integer columns, as that of a MIP solve (VLTR_MIP_OPTIMAL, or
// VLTR_MIP_SOLUTION where the problem is not convex).  0, or a failure
// recorded on prob when no solve could be run.
int optimizeQuadraticRows(vltr_problem_s *prob, const char *fn, bool keepIntegers);

}  // namespace vltr
