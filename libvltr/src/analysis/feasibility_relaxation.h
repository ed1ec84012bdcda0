// The feasibility relaxation of a problem: a violation column on each
// relaxed row limit and column bound, its violations penalized.  Repairs
// solve it; the infeasibility analysis measures its sets with it.
#pragma once

#include <vector>

#include "records/problem_record.h"

namespace vltr {

// Which limits may be violated and at what price.  A preference of 0 keeps
// the limit; otherwise a unit of violation costs 1 / preference (penalty
// 'c'), (1 + |rhs or bound|) / preference ('s'), or the violation squared
// costs 1 / preference ('n').  Largest violations: empty or >= VLTR_INFINITY
// for none.
struct RelaxationWeights {
  std::vector<double> rowUpperPref, rowLowerPref, colLowerPref, colUpperPref;
  std::vector<double> rowUpperMax, rowLowerMax, colLowerMax, colUpperMax;
  char penalty = 'c';
};

// Phase-1 relaxation of the rows and bounds of data with every finite limit
// relaxed at unit price: the least total violation and how many limits are
// violated at that optimum.  Returns 0, or the code of a failure recorded on
// prob.
int leastViolation(vltr_problem_s &prob, const ProblemData &data, const char *fn, double *sum, int *count);

}  // namespace vltr
