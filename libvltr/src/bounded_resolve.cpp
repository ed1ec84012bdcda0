/*
 * Tries bound changes on an LP one at a time and reports what a limited dual simplex run makes of
 * each. strongBranch checks the arguments, prepares a solved model (a clone of the node's LP, or
 * the problem's LP loaded afresh) and hands it to runBoundTrials. That loop needs an optimal
 * start, which it saves once and puts back after each trial. Results gather in a local array and
 * reach the caller's arrays only after the loop, so a callback running between trials does not
 * find them there yet.
 */
#include "bounded_resolve.h"

#include <string.h>

#include <memory>
#include <vector>

#include <coin/ClpSimplex.hpp>
#include <coin/CoinError.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "api_guard.h"
#include "argument_checks.h"
#include "clp_engine.h"
#include "node_state.h"

namespace vltr {

namespace {

int trialStatus(int clpStatus) {
  switch (clpStatus) {
    case 0: return VLTR_LP_OPTIMAL;
    case 1: return VLTR_LP_INFEAS;
    case 2: return VLTR_LP_UNBOUNDED;
    case 3: return VLTR_LP_UNFINISHED;
    // Covers Clp's remaining codes, such as a stop because of errors.
    default: return VLTR_LP_UNSOLVED;
  }
}

}  // namespace

int runBoundTrials(ClpSimplex &model, const BoundTrial *trials, int count, int iterationLimit, TrialOutcome *out,
                   const AfterTrial &after) {
  const int n = model.numberColumns(), m = model.numberRows();
  // Clp keeps one status byte per column followed by one per row, hence n + m entries.
  const std::vector<unsigned char> status(model.statusArray(), model.statusArray() + n + m);
  const std::vector<double> x(model.primalColumnSolution(), model.primalColumnSolution() + n);
  const std::vector<double> activity(model.primalRowSolution(), model.primalRowSolution() + m);
  const std::vector<double> dual(model.dualRowSolution(), model.dualRowSolution() + m);
  const int limitBefore = model.maximumIterations();
  int k = 0;
  for (; k < count; ++k) {
    const BoundTrial &t = trials[k];
    // Read by value before the change, as the setters below overwrite these entries.
    const double lower = model.columnLower()[t.col], upper = model.columnUpper()[t.col];
    if (t.type != 'U') model.setColumnLower(t.col, t.value);
    if (t.type != 'L') model.setColumnUpper(t.col, t.value);
    // Set for each trial, and put back to the model's own limit after the loop.
    model.setMaximumIterations(iterationLimit);
    model.dual();
    out[k].objective = model.objectiveValue();
    out[k].status = trialStatus(model.status());
    model.setColumnLower(t.col, lower);
    model.setColumnUpper(t.col, upper);
    // Together with the bounds, this returns the model to the saved basis and solution, so the
    // next dual run starts there and not at this trial's end.
    memcpy(model.statusArray(), status.data(), status.size());
    memcpy(model.primalColumnSolution(), x.data(), x.size() * sizeof(double));
    memcpy(model.primalRowSolution(), activity.data(), activity.size() * sizeof(double));
    memcpy(model.dualRowSolution(), dual.data(), dual.size() * sizeof(double));
    if (after && after(k) != 0) {
      // Counts the trial that just ran, as break skips the loop's increment: a stop after k = 2
      // returns 3.
      ++k;
      break;
    }
  }
  model.setMaximumIterations(limitBefore);
  return k;
}

int strongBranch(vltr_problem_s &prob, const char *fn, int count, const int cols[], const char types[],
                 const double values[], int iterationLimit, double objectives[], int statuses[],
                 const AfterTrial &after) {
  const ProblemData &d = prob.data;
  if (int rc = requireEntries(&prob, fn, count, {{"mbndind", cols, "columns", d.ncols, false}}, "dbndval", values,
                              "bound"))
    return rc;
  if (count > 0) {
    if (int rc = requireArray(&prob, fn, "cbndtype", types, count)) return rc;
    if (int rc = requireArray(&prob, fn, "dsbobjval", objectives, count)) return rc;
    if (int rc = requireArray(&prob, fn, "mbndstatus", statuses, count)) return rc;
  }
  if (iterationLimit < 0) return fail(&prob, kErrArgument, "%s: itrlimit is %d (expected at least 0)", fn, iterationLimit);
  std::vector<BoundTrial> trials;
  for (int k = 0; k < count; ++k) {
    if (types[k] != 'L' && types[k] != 'U' && types[k] != 'B')
      return fail(&prob, kErrArgument, "%s: bound %d has type '%c' (expected 'L', 'U' or 'B')", fn, k, types[k]);
    trials.push_back(BoundTrial{cols[k], types[k], values[k]});
  }
  if (!d.quad.empty() || !d.rowQuad.empty())
    return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: strong branching takes linear problems only", fn);
  // Trials that do not run keep this status, which the final loop turns into objective 0.
  std::vector<TrialOutcome> out(static_cast<size_t>(count), TrialOutcome{0.0, VLTR_LP_UNSTARTED});
  const bool inNode = prob.node && prob.node->solver;
  if (!inNode) prob.interruptReason.store(0);
  // The callback goes first, so an interrupt it raises ends the trials at once.
  const AfterTrial hook = [&](int k) {
    if (after && after(k) != 0) return 1;
    return prob.interruptReason.load() != 0 ? 1 : 0;
  };
  try {
    std::unique_ptr<OsiSolverInterface> nodeCopy;
    ClpSimplex own;
    ClpSimplex *model = &own;
    if (inNode) {
      // Cloned so that trial bounds and re-solves do not disturb the node's solver; nodeCopy owns
      // the model that the pointer refers to.
      nodeCopy.reset(prob.node->solver->clone());
      OsiClpSolverInterface *clp = dynamic_cast<OsiClpSolverInterface *>(nodeCopy.get());
      if (!clp) return fail(&prob, kErrInternal, "%s: the node's LP is not a simplex model", fn);
      model = clp->getModelPtr();
      model->setLogLevel(0);
      // The copy's factorization is not kept: solve it again from its basis.
      model->dual();
    } else {
      loadSimplexModel(own, prob);
      own.dual();
    }
    if (model->status() != 0)
      return fail(&prob, kErrState, "%s: the LP to branch on is not optimal (simplex status %d)", fn, model->status());
    runBoundTrials(*model, trials.data(), count, iterationLimit, out.data(), hook);
  } catch (const CoinError &e) {
    return fail(&prob, kErrInternal, "%s: the simplex code failed in %s: %s", fn, e.methodName().c_str(),
                e.message().c_str());
  }
  for (int k = 0; k < count; ++k) {
    statuses[k] = out[k].status;
    // With objSense -1, a simplex objective of -20 and objRhs 5, the caller gets 20 - 5 = 15.
    objectives[k] = out[k].status == VLTR_LP_UNSTARTED ? 0.0 : d.objSense * out[k].objective - d.objRhs;
  }
  return 0;
}

}  // namespace vltr

extern "C" int VLTRstrongbranchcb(VLTRprob prob, int nbnds, const int mbndind[], const char cbndtype[],
                                  const double dbndval[], int itrlimit, double dsbobjval[], int mbndstatus[],
                                  VLTRcb_sbsolve *sbsolvecb, void *vContext) {
  using namespace vltr;
  const char *fn = "VLTRstrongbranchcb";
  return problemCall(prob, fn, [&] {
    // Without a callback this returns 0, so only an interrupt can end the trials early.
    const AfterTrial after = [&](int k) { return sbsolvecb ? sbsolvecb(prob, vContext, k) : 0; };
    return strongBranch(*prob, fn, nbnds, mbndind, cbndtype, dbndval, itrlimit, dsbobjval, mbndstatus, after);
  });
}
