// Strong branching over the bounded re-solve engine.
#include "strong_branch.h"

#include <coin/ClpSimplex.hpp>
#include <coin/CoinError.hpp>
#include <coin/CoinFinite.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "lp_mip/clp_engine.h"
#include "lp_mip/node_state.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"

namespace vltr {

// Both are defined here, where ClpSimplex is a complete type: unique_ptr needs that to delete the
// model, and the header only declares the class.
ResolveEngine::ResolveEngine() = default;
ResolveEngine::~ResolveEngine() {
  // The saved state is released through the model, so this must happen before the members are
  // destroyed, which follows this body. hotStart is null when no re-solve ran.
  if (hotStart) model->unmarkHotStart(hotStart);
}

namespace {

template <typename T>
void save(std::vector<T> &to, const T *from, int n) {
  to.assign(from, from + n);
}

// The engine's model solved to optimality: its sizes, the bounds to return
// to and the optimum's row duals.
void keepOptimum(const vltr_problem_s &prob, ResolveEngine &engine) {
  // Must run after the solve and before any re-solve, because resolveWithBounds restores from
  // these copies. The row duals keep the simplex code's sign, without the factor sense that
  // ResolveOutcome's rowDual gets.
  const ClpSimplex &m = *engine.model;
  engine.ncols = m.numberColumns();
  engine.nrows = m.numberRows();
  engine.sense = prob.data.objSense;
  engine.objRhs = prob.data.objRhs;
  save(engine.rowDual, m.dualRowSolution(), engine.nrows);
  save(engine.colLower, m.columnLower(), engine.ncols);
  save(engine.colUpper, m.columnUpper(), engine.ncols);
  save(engine.rowLower, m.rowLower(), engine.nrows);
  save(engine.rowUpper, m.rowUpper(), engine.nrows);
}

}  // namespace

int refuseQuadraticRows(vltr_problem_s &prob, const char *fn) {
  if (prob.data.rowQuad.empty()) return 0;
  return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: row %d has a quadratic part; the analysis takes linear rows only", fn,
              prob.data.rowQuad.begin()->first);
}

int startResolveEngine(vltr_problem_s &prob, ResolveEngine &engine, EngineStart how, const char *fn) {
  if (int rc = refuseQuadraticRows(prob, fn)) return rc;
  settleMatrix(prob.data);
  const ProblemData &d = prob.data;
  if (!d.quad.empty())
    return fail(&prob, VLTR_ERR_UNSUPPORTED, "%s: the objective is quadratic; the analysis takes LPs only", fn);
  // An optimal status alone is not enough, the basis must be held too. strongBranch does not ask
  // for this, so there an unsolved problem is simply solved below.
  if (how.requireOptimalRecord && (prob.result.status != VLTR_LP_OPTIMAL || !basisHeld(prob)))
    return fail(&prob, kErrState, "%s: no optimal basis (LP status %d); optimize the LP first", fn,
                prob.result.status);
  try {
    engine.model.reset(new ClpSimplex);
    ClpSimplex &m = *engine.model;
    loadRecordModel(m, prob);
    if (how.keepFactorization) {
      // Scaling must be off before the solve so that the factorization kept is that of the
      // unscaled matrix. The second argument 1 tells Clp not to delete its work areas and
      // factorization at the end.
      m.scaling(0);
      m.dual(0, 1);
    } else {
      m.dual();
    }
    const int status = lpStatusOfModel(m);
    if (status != VLTR_LP_OPTIMAL)
      return fail(&prob, kErrState, "%s: the LP is not optimal (LP status %d), so there is no basis to start from",
                  fn, status);
    keepOptimum(prob, engine);
    return 0;
  } catch (const CoinError &e) {
    return fail(&prob, kErrInternal, "%s: the simplex code failed in %s: %s", fn, e.methodName().c_str(),
                e.message().c_str());
  }
}

int startResolveEngineOn(vltr_problem_s &prob, ResolveEngine &engine, const ClpSimplex &source, const char *fn) {
  try {
    // Solving a copy leaves the node's own LP untouched. keepOptimum takes its sizes from this
    // copy, so row sequences start after the node's extra columns.
    engine.model.reset(new ClpSimplex(source));
    ClpSimplex &m = *engine.model;
    m.setLogLevel(0);
    m.dual();
    const int status = lpStatusOfModel(m);
    if (status != VLTR_LP_OPTIMAL)
      return fail(&prob, kErrState, "%s: the node's LP is not optimal (LP status %d)", fn, status);
    keepOptimum(prob, engine);
    return 0;
  } catch (const CoinError &e) {
    return fail(&prob, kErrInternal, "%s: the simplex code failed in %s: %s", fn, e.methodName().c_str(),
                e.message().c_str());
  }
}

ResolveOutcome resolveWithBounds(ResolveEngine &engine, const BoundChange &change, int itlim, int dualRow) {
  ClpSimplex &m = *engine.model;
  // Clp takes COIN_DBL_MAX as infinite, so bounds at or beyond the library's own infinity are
  // translated; finite ones pass unchanged.
  const double lower = change.lower <= -VLTR_INFINITY ? -COIN_DBL_MAX : change.lower;
  const double upper = change.upper >= VLTR_INFINITY ? COIN_DBL_MAX : change.upper;
  // Marked at the first re-solve, before any change: the ranging readers
  // want the model as the solve left it.
  if (!engine.hotStart) m.markHotStart(engine.hotStart);
  // With ncols 5, sequence 3 is column 3 and sequence 7 is row 2.
  const bool column = change.sequence < engine.ncols;
  const int index = column ? change.sequence : change.sequence - engine.ncols;
  if (column) {
    m.setColumnBounds(index, lower, upper);
  } else {
    m.setRowBounds(index, lower, upper);
  }
  m.setIntParam(ClpMaxNumIterationHotStart, itlim);
  // Starts from the marked optimum, not from where the previous re-solve stopped, so trials do not
  // build on each other.
  m.solveFromHotStart(engine.hotStart);
  ResolveOutcome out;
  out.status = lpStatusOfModel(m);
  out.iterations = m.numberIterations();
  // Multiplying by sense turns the minimized value back into the problem's sense: with sense -1,
  // objectiveValue -12 and objRhs 3 the result is 12 - 3 = 9. An infeasible re-solve gets the
  // worst value instead, plus infinity for sense 1 and minus infinity for sense -1.
  out.objective = out.status == VLTR_LP_INFEAS ? engine.sense * VLTR_INFINITY
                                                 : engine.sense * m.objectiveValue() - engine.objRhs;
  out.rowDual = dualRow >= 0 ? engine.sense * m.dualRowSolution()[dualRow] : 0.0;
  // Undone from the saved optimum's bounds, so the next caller again changes one variable only.
  if (column) {
    m.setColumnBounds(index, engine.colLower[index], engine.colUpper[index]);
  } else {
    m.setRowBounds(index, engine.rowLower[index], engine.rowUpper[index]);
  }
  return out;
}

int strongBranch(vltr_problem_s &prob, const char *fn, int n, const int cols[], const char types[],
                 const double values[], int itlim, double objectives[], int statuses[], AfterTrial after,
                 void *context) {
  // The checks come before any output is written, so a refused call leaves the caller's arrays as
  // they were.
  const IndexList index{"mbndind", cols, "columns", prob.data.ncols, false};
  if (int rc = requireEntries(&prob, fn, n, {index}, "dbndval", values, "bound")) return rc;
  if (int rc = requireArray(&prob, fn, "cbndtype", types, n)) return rc;
  if (int rc = requireArray(&prob, fn, "dsbobjval", objectives, n)) return rc;
  if (int rc = requireArray(&prob, fn, "msbstatus", statuses, n)) return rc;
  if (int rc = requireCount(&prob, fn, "iteration limit", itlim)) return rc;
  for (int k = 0; k < n; ++k)
    if (types[k] != 'L' && types[k] != 'U' && types[k] != 'B')
      return fail(&prob, kErrArgument, "%s: bound type '%c' (entry %d) is none of 'L', 'U', 'B'", fn, types[k], k);
  if (n == 0) return 0;
  ResolveEngine engine;
  // Inside a node function: the node's LP (the problem's columns come first).
  const OsiClpSolverInterface *node =
      prob.node ? dynamic_cast<const OsiClpSolverInterface *>(prob.node->solver) : nullptr;
  if (node) {
    if (int rc = startResolveEngineOn(prob, engine, *node->getModelPtr(), fn)) return rc;
  } else {
    // Cleared only outside a node function; inside one, an interrupt already requested stays set
    // and ends the loop below after its first candidate.
    prob.interruptReason.store(0);
    if (int rc = startResolveEngine(prob, engine, EngineStart{false, false}, fn)) return rc;
  }
  // Filled in advance so that an early break leaves the remaining entries marked as not run.
  for (int k = 0; k < n; ++k) {
    statuses[k] = VLTR_LP_UNSTARTED;
    objectives[k] = 0.0;
  }
  for (int k = 0; k < n; ++k) {
    const int j = cols[k];
    BoundChange change{j, engine.colLower[j], engine.colUpper[j]};
    // 'B' passes both tests. For a column in [0, 10] and value 4, 'L' gives [4, 10], 'U' gives [0,
    // 4] and 'B' gives [4, 4].
    if (types[k] != 'U') change.lower = values[k];
    if (types[k] != 'L') change.upper = values[k];
    const ResolveOutcome out = resolveWithBounds(engine, change, itlim);
    objectives[k] = out.objective;
    statuses[k] = out.status;
    // Tested after the results are stored, so the callback can read entry k and a stopped run
    // keeps it.
    if ((after && after(context, k) != 0) || prob.interruptReason.load() != 0) break;
  }
  return 0;
}

}  // namespace vltr

using namespace vltr;

extern "C" {

int VLTRstrongbranch(VLTRprob prob, int n, const int mbndind[], const char cbndtype[], const double dbndval[],
                     int itlim, double dsbobjval[], int msbstatus[]) {
  const char *fn = "VLTRstrongbranch";
  return problemCall(prob, fn, [&] {
    return strongBranch(*prob, fn, n, mbndind, cbndtype, dbndval, itlim, dsbobjval, msbstatus, nullptr, nullptr);
  });
}

int VLTRstrongbranchcb(VLTRprob prob, int nbnds, const int mbndind[], const char cbndtype[], const double dbndval[],
                       int itrlimit, double dsbobjval[], int mbndstatus[], VLTRcb_sbsolve *sbsolvecb, void *vContext) {
  const char *fn = "VLTRstrongbranchcb";
  // AfterTrial is a plain function pointer and its lambda cannot capture, so the callback's data
  // travels through the context pointer. hook lives on this stack frame, which outlasts the
  // trials.
  struct Hook {
    VLTRprob prob;
    VLTRcb_sbsolve *solve;
    void *context;
  } hook{prob, sbsolvecb, vContext};
  AfterTrial after = [](void *h, int k) {
    const Hook &self = *static_cast<Hook *>(h);
    return self.solve(self.prob, self.context, k);
  };
  return problemCall(prob, fn, [&] {
    // A null callback becomes a null hook, so the lambda never calls through a null pointer.
    return strongBranch(*prob, fn, nbnds, mbndind, cbndtype, dbndval, itrlimit, dsbobjval, mbndstatus,
                        sbsolvecb ? after : nullptr, &hook);
  });
}

}  // extern "C"
