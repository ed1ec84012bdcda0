// Bounded re-solves of an LP: per trial one bound change, a warm dual
// simplex re-solve of at most a given number of iterations, its objective
// and status, and the bound and basis restored.  Strong branching
// (VLTRstrongbranchcb, VLTRstrongbranch) runs on it.
#pragma once

#include <functional>

#include "problem_record.h"

class ClpSimplex;

namespace vltr {

struct BoundTrial {
  int col;
  char type;  // 'L' lower, 'U' upper, 'B' both bounds set to value
  double value;
};

struct TrialOutcome {
  double objective;  // the simplex model's objective (it minimizes)
  int status;        // VLTR_LP_*
};

// Called after trial k; a non-zero result ends the trials.
using AfterTrial = std::function<int(int k)>;

// Runs the trials on a model that holds an optimal basis; returns how many
// ran.  The model's bounds, basis and solution are as before afterwards.
int runBoundTrials(ClpSimplex &model, const BoundTrial *trials, int count, int iterationLimit, TrialOutcome *out,
                   const AfterTrial &after);

// Strong branching on a problem: the arguments checked (fn names the
// caller in texts), the LP found (inside a node function the node's LP,
// else the problem's LP solved warm first), the trials run, objectives
// (in the problem's sense, constant included) and statuses written; trials
// not run get VLTR_LP_UNSTARTED and objective 0.  The problem's interrupt
// (reason set by after or another thread) ends the trials too.  Returns 0
// or the code of a failure recorded on prob.
int strongBranch(vltr_problem_s &prob, const char *fn, int count, const int cols[], const char types[],
                 const double values[], int iterationLimit, double objectives[], int statuses[],
                 const AfterTrial &after);

}  // namespace vltr
