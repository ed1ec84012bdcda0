// The machinery the Cbc search runs with, set up as Cbc's own stand-alone
// solver sets it up by default: the MIP preprocessing, the cut generators at
// the root and in the tree, the primal heuristics and the branching rules.
#pragma once

#include <coin/CglPreProcess.hpp>
#include <coin/CglProbing.hpp>

class CbcModel;
class CoinMessageHandler;
class OsiSolverInterface;

namespace vltr {

// Cut generators (probing, Gomory, knapsack cover, clique, mixed-integer
// rounding, flow cover, two-step MIR at the root, zero-half) with the cut
// passes at the root and in the tree.
void addCutGenerators(CbcModel &model);

// The primal heuristics: rounding, the feasibility pump, greedy cover and
// equality, RINS and coefficient diving.  Not Cbc's restart on a model
// reduced by reduced-cost fixing: it has lost the optimum (-294 taken for
// a problem whose optimum is -294.5).
void addHeuristics(CbcModel &model);

// Strong branching on a few candidates, each trial LP cut off at 100
// iterations, and pseudo costs trusted after a few branchings, with the node
// order that prefers nodes with fewest unsatisfied integers.  Not set while
// the caller's functions choose the branching.
void setSearchBranching(CbcModel &model);

// The node LPs as Cbc's own solver sets them: work regions kept between
// solves, the strong-branching trials' fast dual set to go to its first
// factorization, and initialSolve on the solver's own model rather than a
// borrowed one.  Set only where every branching object is an integer
// column: on an SOS branch Clp's reduced resolve can fail an assertion (the
// stand-alone cbc fails the same way without its preprocessing).  After the
// model's objects are added.
void keepNodeWorkRegions(CbcModel &model);

// The minimum objective change that keeps the root's cut passes going, from
// the continuous optimum (in Cbc's minimizing sense).
void setRootCutDrop(CbcModel &model, double continuousObjective);

// Cbc's MIP preprocessing of a problem (probing, duplicate and dominated
// rows, fixed and tightened columns, clique strengthening) and the way back
// from a solution of the preprocessed problem.
class Preprocessing {
 public:
  // Returns the preprocessed problem, owned by this object, or null when
  // preprocessing proved the problem infeasible.  Messages go to handler at
  // its level.
  OsiSolverInterface *run(OsiSolverInterface &solver, CoinMessageHandler *handler);
  // Puts the column solution of searched, a solution of the preprocessed
  // problem, back into the solver given to run, in its own columns.  The
  // preprocessing raises its handler's level as it goes: the warnings of the
  // way back keep the level the handler came with.
  void restore(OsiSolverInterface &searched) {
    process_.messageHandler()->setLogLevel(logLevel_);
    process_.postProcess(searched);
  }
  // For each column of the preprocessed problem, the column it stands for;
  // valid until restore.
  const int *originalColumns() { return process_.originalColumns(); }

 private:
  void releaseInventedBounds(const OsiSolverInterface &original, OsiSolverInterface &reduced);

  CglProbing probing_;  // the process keeps a pointer to it
  CglPreProcess process_;
  int logLevel_ = 0;
};

}  // namespace vltr
