#include "search_setup.h"

#include <math.h>

#include <algorithm>

#include <coin/CbcCompareDefault.hpp>
#include <coin/CbcHeuristic.hpp>
#include <coin/CbcHeuristicDiveCoefficient.hpp>
#include <coin/CbcHeuristicFPump.hpp>
#include <coin/CbcHeuristicGreedy.hpp>
#include <coin/CbcHeuristicRINS.hpp>
#include <coin/CbcModel.hpp>
#include <coin/CglClique.hpp>
#include <coin/CglFlowCover.hpp>
#include <coin/CglGomory.hpp>
#include <coin/CglKnapsackCover.hpp>
#include <coin/CglMixedIntegerRounding2.hpp>
#include <coin/CglTwomir.hpp>
#include <coin/CglZeroHalf.hpp>
#include <coin/CoinMessageHandler.hpp>
#include <coin/OsiClpSolverInterface.hpp>

namespace vltr {

namespace {

// Cbc's frequencies: -1 at the root, then in the tree where the generator
// proved effective; -98 the same, kept in the tree only while its cuts move
// the objective; -99 at the root only.
constexpr int kRootThenIfEffective = -1;
constexpr int kIfMovesObjective = -98;
constexpr int kRootOnly = -99;

// Root cut passes by the number of columns: on small problems up to 100
// passes whatever they gain, on middling ones up to 100 while each gains
// the minimum drop, on large ones 20; one pass at each node of the tree.
constexpr int kSmallProblemCols = 500;
constexpr int kMiddlingProblemCols = 5000;

// The iterations of each strong-branching trial LP.
constexpr int kStrongBranchIterations = 100;

// CbcModel's special options.
constexpr int kCheckFromCurrentBasis = 2;

// CbcModel's cutoff increment where the objective has no step.
constexpr double kNoObjectiveStep = 1e-5;

// OsiClpSolverInterface's special options.
constexpr unsigned kKeepWorkRegions = 1;
constexpr unsigned kFastDualToFirstFactorization = 32;
constexpr unsigned kNoBorrowedModel = 1024;

// The preprocessing gives integer columns without a bound one of about
// 1.2e10, and its tightenings carry it on to bounds of that size.
constexpr double kInventedBound = 1.0e8;

// Root probing takes every column up to this many, a sample beyond.
constexpr int kProbeAllColsUpTo = 3000;
constexpr int kProbeSampleCols = 123;

bool unboundedIntegerColumn(const OsiSolverInterface &solver) {
  for (int j = 0; j < solver.getNumCols(); ++j)
    if (solver.isInteger(j) &&
        (solver.getColLower()[j] <= -solver.getInfinity() || solver.getColUpper()[j] >= solver.getInfinity()))
      return true;
  return false;
}

}  // namespace

void addCutGenerators(CbcModel &model) {
  const int cols = model.getNumCols();
  CglProbing probing;
  probing.setUsingObjective(1);
  probing.setMaxPass(1);
  // At the root, three passes probing every column (a sample on large
  // problems, as the preprocessing does), each looking 50 deep: on bin
  // packing and assignment models the implications it finds there close
  // much of the gap that the tree would otherwise search.
  probing.setMaxPassRoot(3);
  probing.setMaxProbe(10);
  probing.setMaxProbeRoot(cols > kProbeAllColsUpTo ? kProbeSampleCols : cols);
  probing.setMaxLook(10);
  probing.setMaxLookRoot(50);
  probing.setMaxElements(200);
  probing.setMaxElementsRoot(300);
  probing.setRowCuts(3);
  CglGomory gomory;
  gomory.setLimitAtRoot(1000);
  gomory.setLimit(50);
  CglKnapsackCover knapsack;
  CglClique clique(false, true);
  clique.setStarCliqueReport(false);
  clique.setRowCliqueReport(false);
  clique.setMinViolation(0.1);
  CglMixedIntegerRounding2 mixedRounding(1, true, 1);
  CglFlowCover flowCover;
  CglTwomir twoMir;
  twoMir.setMaxElements(250);
  CglZeroHalf zeroHalf;

  // The model keeps copies.
  model.addCutGenerator(&probing, kRootThenIfEffective, "Probing");
  model.addCutGenerator(&gomory, kIfMovesObjective, "Gomory");
  model.addCutGenerator(&knapsack, kIfMovesObjective, "Knapsack");
  model.addCutGenerator(&clique, kIfMovesObjective, "Clique");
  model.addCutGenerator(&mixedRounding, kIfMovesObjective, "MixedIntegerRounding2");
  model.addCutGenerator(&flowCover, kIfMovesObjective, "FlowCover");
  model.addCutGenerator(&twoMir, kRootOnly, "TwoMirCuts");
  model.addCutGenerator(&zeroHalf, kIfMovesObjective, "ZeroHalf");
  model.setMaximumCutPassesAtRoot(cols < kSmallProblemCols ? -100 : cols < kMiddlingProblemCols ? 100 : 20);
  model.setMaximumCutPasses(1);
}

void addHeuristics(CbcModel &model) {
  CbcRounding rounding(model);
  rounding.setHeuristicName("rounding");
  CbcHeuristicFPump pump(model);
  pump.setHeuristicName("feasibility pump");
  pump.setFractionSmall(0.5);
  pump.setMaximumPasses(100);
  // A retry starts again from the LP with a cutoff below the pump's last
  // solution. On small problems retries are cheap beside the root's cut
  // passes, which go on to their limit whatever they gain until an
  // incumbent near the bound lets them stop, so they get four; on larger
  // ones each retry costs more than it saves, and two are kept.
  pump.setMaximumRetries(model.getNumCols() < kSmallProblemCols ? 4 : 2);
  // Where the objective moves in steps and the relative gap at which the
  // search stops is wider than a step, a retry asks for a gain of the gap's
  // width: a smaller gain does not move the search, and on a knapsack of
  // 1e5 binaries, whose first pump solution was within the gap already, the
  // hunt for one took 100 passes and three quarters of the solve. Elsewhere
  // the retries keep the pump's own increment: the gap's changed the trees
  // there (one model took four times the nodes) and saved no passes.
  const double step = model.getCutoffIncrement();
  const double gapWidth = model.getAllowableFractionGap() * fabs(model.solver()->getObjValue());
  if (step > kNoObjectiveStep && gapWidth > step) pump.setRelativeIncrement(model.getAllowableFractionGap());
  // Integers that stayed at one bound through the passes are fixed at the
  // end and the rest searched by a small branch and bound, which needs the
  // pump's solutions kept.
  pump.setWhen(13);
  pump.setAccumulate(1);
  CbcHeuristicGreedyCover greedyCover(model);
  greedyCover.setHeuristicName("greedy cover");
  CbcHeuristicGreedyEquality greedyEquality(model);
  greedyEquality.setHeuristicName("greedy equality");
  CbcHeuristicRINS rins(model);
  rins.setHeuristicName("RINS");
  rins.setFractionSmall(0.5);
  CbcHeuristicDiveCoefficient diving(model);
  diving.setHeuristicName("DiveCoefficient");
  // At the root and in the tree.
  diving.setWhen(3);
  model.addHeuristic(&rounding);
  model.addHeuristic(&pump);
  model.addHeuristic(&greedyCover);
  model.addHeuristic(&greedyEquality);
  model.addHeuristic(&rins);
  model.addHeuristic(&diving);
}

void setSearchBranching(CbcModel &model) {
  model.setNumberStrong(5);
  // Pseudocosts are trusted after ten branchings.  The engine's dynamic
  // pseudocosts fail where sets are searched among integer columns: such
  // searches crashed in the engine's choice between branches, and pruned
  // optima.  A search with sets ranks its branches by strong branching
  // alone.
  model.setNumberBeforeTrust(model.numberObjects() == model.numberIntegers() ? 10 : 0);
  // A strong-branching trial need not be solved to the end: its bound after
  // 100 iterations ranks the candidate.
  model.solver()->setIntParam(OsiMaxNumIterationHotStart, kStrongBranchIterations);
  // An integer solution is checked from the node's basis, not from slacks.
  model.setSpecialOptions(model.specialOptions() | kCheckFromCurrentBasis);
  // Fewest unsatisfied integers first until there is an incumbent (weight
  // -2 would search breadth first through the first 1000 nodes).
  CbcCompareDefault compare;
  compare.setWeight(-1.0);
  model.setNodeComparison(compare);
}

void keepNodeWorkRegions(CbcModel &model) {
  if (model.numberObjects() != model.numberIntegers()) return;
  if (OsiClpSolverInterface *clp = dynamic_cast<OsiClpSolverInterface *>(model.solver()))
    clp->setSpecialOptions(kKeepWorkRegions | kFastDualToFirstFactorization | kNoBorrowedModel);
}

void setRootCutDrop(CbcModel &model, double continuousObjective) {
  model.setMinimumDrop(std::min(5.0e-2, fabs(continuousObjective) * 1.0e-3 + 1.0e-4));
}

OsiSolverInterface *Preprocessing::run(OsiSolverInterface &solver, CoinMessageHandler *handler) {
  probing_.setUsingObjective(1);
  probing_.setMaxPass(1);
  probing_.setMaxPassRoot(1);
  probing_.setMaxProbeRoot(solver.getNumCols() > kProbeAllColsUpTo ? kProbeSampleCols : solver.getNumCols());
  probing_.setMaxElements(100);
  probing_.setMaxElementsRoot(200);
  probing_.setMaxLookRoot(50);
  probing_.setRowCuts(3);
  process_.addCutGenerator(&probing_);
  logLevel_ = handler->logLevel();
  process_.passInMessageHandler(handler);
  // Ten passes, one where an integer column has no bound: the passes after
  // the first probe with the bounds the first gave such columns, and have
  // fixed and bounded columns away from the optimum.  No slacks are added
  // to rows, so that the columns stay the problem's.  The engine's solver
  // tunes it with 6; 4096 keeps out the presolve's duplicate-column and dual
  // reductions of integer columns (the problems it leaves are those of the
  // presolve without them), which have fixed columns away from the optimum.
  // On the bench only the lot-sizing trees change, to fewer nodes.
  const int passes = unboundedIntegerColumn(solver) ? 1 : 10;
  OsiSolverInterface *reduced = process_.preProcessNonDefault(solver, 0, passes, 6 | 4096);
  if (reduced) releaseInventedBounds(solver, *reduced);
  return reduced;
}

// A cut that complements a column by such a bound loses about ten digits
// of its right-hand side, and two-MIR cuts built that way have cut off
// optima: a bound the problem does not have is made infinite again.  A
// bound of that size that the rows imply is not needed; one that comes
// from the objective only keeps the search from a direction that cannot
// gain.
void Preprocessing::releaseInventedBounds(const OsiSolverInterface &original, OsiSolverInterface &reduced) {
  const int *from = process_.originalColumns();
  for (int k = 0; k < reduced.getNumCols(); ++k) {
    const int j = from[k];
    if (original.getColLower()[j] <= -original.getInfinity() && reduced.getColLower()[k] <= -kInventedBound)
      reduced.setColLower(k, -reduced.getInfinity());
    if (original.getColUpper()[j] >= original.getInfinity() && reduced.getColUpper()[k] >= kInventedBound)
      reduced.setColUpper(k, reduced.getInfinity());
  }
}

}  // namespace vltr
