// One MIP optimization of a problem record by the Cbc branch-and-bound code.
#pragma once

#include "records/problem_record.h"

namespace vltr {

// Builds the branch-and-bound model (integer, binary and semi-continuous
// columns, sets, indicator rows), solves it and stores the outcome in
// prob.mip; a problem without global entities is solved as an LP or QP.
// Returns 0, or the code of a failure recorded on prob.
int runMipOptimization(vltr_problem_s &prob, int algorithm, const char *function);

}  // namespace vltr
