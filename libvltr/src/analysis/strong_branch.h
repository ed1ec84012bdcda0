// Bounded re-solves from an optimal basis: one bound change at a time, a warm
// dual re-solve of a limited number of iterations, then everything restored.
// Strong branching and the dual range estimates run on it.
#pragma once

#include <memory>
#include <vector>

#include "records/problem_record.h"

class ClpSimplex;

namespace vltr {

// A simplex model solved once to optimality, with the bounds to return to
// after each re-solve and the optimum's row duals.
struct ResolveEngine {
  std::unique_ptr<ClpSimplex> model;
  int ncols = 0, nrows = 0;
  int sense = 1;
  double objRhs = 0.0;
  std::vector<double> rowDual;
  std::vector<double> colLower, colUpper, rowLower, rowUpper;
  // The simplex code's saved optimum (factorization included) that each
  // re-solve starts from.
  void *hotStart = nullptr;
  ResolveEngine();
  ~ResolveEngine();
};

struct EngineStart {
  // The record must already hold an optimal LP solution (the solve then
  // only confirms its basis).
  bool requireOptimalRecord;
  // An unscaled model whose factorization stays for the tableau readers
  // (getBInvCol and kin).
  bool keepFactorization;
};

// Builds the engine's model from prob (warm from its basis) and solves it.
// Returns 0, or the code of a failure recorded on prob (an LP that is not
// optimal is one).
int startResolveEngine(vltr_problem_s &prob, ResolveEngine &engine, EngineStart how, const char *fn);

// As startResolveEngine, over a copy of source (a node's LP with its own
// bounds, cuts and columns beyond the problem's) instead of the record.
int startResolveEngineOn(vltr_problem_s &prob, ResolveEngine &engine, const ClpSimplex &source, const char *fn);

// One variable's new bounds: a column j (sequence j) or a row i (sequence
// ncols + i, bounds on its activity).
struct BoundChange {
  int sequence;
  double lower, upper;
};

struct ResolveOutcome {
  int status;        // VLTR_LP_* of the re-solve
  double objective;  // in the problem's sense, constant included; +-VLTR_INFINITY when infeasible
  int iterations;
  double rowDual;    // dual of the row asked for (the problem's sign convention)
};

// Applies change, re-solves by the dual simplex code for at most itlim
// iterations from the optimum's saved basis and factorization (the simplex
// code's hot start), reads the outcome (and the dual of row dualRow when
// >= 0), and restores the bounds.
ResolveOutcome resolveWithBounds(ResolveEngine &engine, const BoundChange &change, int itlim, int dualRow = -1);

// Strong branching (VLTRstrongbranch, VLTRstrongbranchcb): the arguments
// checked, per candidate k the column's bound set ('L', 'U' or 'B'), a
// re-solve of at most itlim iterations, objective and status written, then
// after(k) when given; a non-zero result or the problem's interrupt ends
// the candidates (those not run get VLTR_LP_UNSTARTED and objective 0).
// Inside a node function the node's LP is used, else the problem's LP.
using AfterTrial = int (*)(void *context, int k);
int strongBranch(vltr_problem_s &prob, const char *fn, int n, const int cols[], const char types[],
                 const double values[], int itlim, double objectives[], int statuses[], AfterTrial after,
                 void *context);

// The analysis functions take linear rows only.
int refuseQuadraticRows(vltr_problem_s &prob, const char *fn);

}  // namespace vltr
