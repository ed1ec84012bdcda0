// Problems with quadratic rows: the simplex code and the search take linear
// rows only, so VLTRlpoptimize and VLTRmipoptimize hand such a problem to
// the nonlinear part's solver, which installs itself here.
#pragma once

#include "records/problem_record.h"

namespace vltr {

// Solves the problem by libondrix and stores the outcome as that of an LP
// solve (integer columns relaxed): VLTR_LP_OPTIMAL for a convex problem,
// VLTR_LP_NONCONVEX with the local solution found otherwise; or, keeping the
// integer columns, as that of a MIP solve (VLTR_MIP_OPTIMAL, or
// VLTR_MIP_SOLUTION where the problem is not convex).  0, or a failure
// recorded on prob when no solve could be run.
using QuadraticRowSolver = int (*)(vltr_problem_s *prob, const char *fn, bool keepIntegers);

void installQuadraticRowSolver(QuadraticRowSolver solver);

// The installed solver's answer; without one, a failure that says so.
int optimizeQuadraticRows(vltr_problem_s *prob, const char *fn, bool keepIntegers);

}  // namespace vltr
