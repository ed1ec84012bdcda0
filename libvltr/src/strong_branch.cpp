// Strong branching over the bounded re-solve engine.
#include "strong_branch.h"

#include <coin/ClpSimplex.hpp>
#include <coin/CoinError.hpp>
#include <coin/CoinFinite.hpp>

#include "api_guard.h"
#include "argument_checks.h"
#include "clp_engine.h"

namespace vltr {

// Solves an LP once and then re-solves it from that optimum under one changed pair of bounds at a
// time. startResolveEngine has to succeed first: it builds the model, insists on an optimal solve
// and keeps copies of bounds and row duals in the engine. resolveWithBounds then changes one
// column or row, runs a hot start and puts the saved bounds back, so that changes do not pile up.
// VLTRstrongbranch drives the two for a list of columns.
ResolveEngine::ResolveEngine() = default;
ResolveEngine::~ResolveEngine() {
  // The mark has to be released while the model still exists, which holds here because members are
  // destroyed after this body.
  if (hotStart) model->unmarkHotStart(hotStart);
}

namespace {

template <typename T>
void save(std::vector<T> &to, const T *from, int n) {
  to.assign(from, from + n);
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
  if (how.requireOptimalRecord && (prob.result.status != VLTR_LP_OPTIMAL || !basisHeld(prob)))
    return fail(&prob, kErrState, "%s: no optimal basis (LP status %d); optimize the LP first", fn,
                prob.result.status);
  try {
    engine.model.reset(new ClpSimplex);
    ClpSimplex &m = *engine.model;
    loadRecordModel(m, prob);
    // Option 1 of the dual simplex keeps the factorization after the solve, and with scaling off
    // it is that of the model's own numbers rather than of scaled ones.
    if (how.keepFactorization) {
      m.scaling(0);
      m.dual(0, 1);
    } else {
      m.dual();
    }
    const int status = lpStatusOfModel(m);
    // A hot start needs an optimal basis, so an infeasible, unbounded or stopped LP is refused
    // here.
    if (status != VLTR_LP_OPTIMAL)
      return fail(&prob, kErrState, "%s: the LP is not optimal (LP status %d), so there is no basis to start from",
                  fn, status);
    engine.ncols = d.ncols;
    engine.nrows = d.nrows;
    engine.sense = d.objSense;
    engine.objRhs = d.objRhs;
    save(engine.rowDual, m.dualRowSolution(), d.nrows);
    save(engine.colLower, m.columnLower(), d.ncols);
    save(engine.colUpper, m.columnUpper(), d.ncols);
    save(engine.rowLower, m.rowLower(), d.nrows);
    save(engine.rowUpper, m.rowUpper(), d.nrows);
    return 0;
  } catch (const CoinError &e) {
    return fail(&prob, kErrInternal, "%s: the simplex code failed in %s: %s", fn, e.methodName().c_str(),
                e.message().c_str());
  }
}

ResolveOutcome resolveWithBounds(ResolveEngine &engine, const BoundChange &change, int itlim, int dualRow) {
  ClpSimplex &m = *engine.model;
  // Clp takes COIN_DBL_MAX for no bound, so values at or beyond the library's own infinity are
  // replaced.
  const double lower = change.lower <= -VLTR_INFINITY ? -COIN_DBL_MAX : change.lower;
  const double upper = change.upper >= VLTR_INFINITY ? COIN_DBL_MAX : change.upper;
  // Marked at the first re-solve, before any change: the ranging readers
  // want the model as the solve left it.
  if (!engine.hotStart) m.markHotStart(engine.hotStart);
  // Rows are numbered after the columns: with 5 columns, sequence 7 is row 2.
  const bool column = change.sequence < engine.ncols;
  const int index = column ? change.sequence : change.sequence - engine.ncols;
  if (column) {
    m.setColumnBounds(index, lower, upper);
  } else {
    m.setRowBounds(index, lower, upper);
  }
  m.setIntParam(ClpMaxNumIterationHotStart, itlim);
  m.solveFromHotStart(engine.hotStart);
  ResolveOutcome out;
  out.status = lpStatusOfModel(m);
  out.iterations = m.numberIterations();
  // An infeasible change gets the worst possible value, plus infinity for sense 1 and minus
  // infinity for -1. Otherwise the sense and the constant are applied: a model value of 12 with
  // sense 1 and objRhs 2 gives 10.
  out.objective = out.status == VLTR_LP_INFEAS ? engine.sense * VLTR_INFINITY
                                                 : engine.sense * m.objectiveValue() - engine.objRhs;
  out.rowDual = dualRow >= 0 ? engine.sense * m.dualRowSolution()[dualRow] : 0.0;
  // The saved bounds go back only after the results have been read, and the next call counts on
  // finding them.
  if (column) {
    m.setColumnBounds(index, engine.colLower[index], engine.colUpper[index]);
  } else {
    m.setRowBounds(index, engine.rowLower[index], engine.rowUpper[index]);
  }
  return out;
}

}  // namespace vltr

using namespace vltr;

extern "C" {

int VLTRstrongbranch(VLTRprob prob, int n, const int mbndind[], const char cbndtype[], const double dbndval[],
                     int itlim, double dsbobjval[], int msbstatus[]) {
  const char *fn = "VLTRstrongbranch";
  return problemCall(prob, fn, [&] {
    const IndexList index{"mbndind", mbndind, "columns", prob->data.ncols, false};
    if (int rc = requireEntries(prob, fn, n, {index}, "dbndval", dbndval, "bound")) return rc;
    if (int rc = requireArray(prob, fn, "cbndtype", cbndtype, n)) return rc;
    if (int rc = requireArray(prob, fn, "dsbobjval", dsbobjval, n)) return rc;
    if (int rc = requireArray(prob, fn, "msbstatus", msbstatus, n)) return rc;
    if (int rc = requireCount(prob, fn, "iteration limit", itlim)) return rc;
    // Each type is checked before the first solve, so a wrong one leaves the output arrays
    // untouched.
    for (int k = 0; k < n; ++k)
      if (cbndtype[k] != 'L' && cbndtype[k] != 'U' && cbndtype[k] != 'B')
        return fail(prob, kErrArgument, "%s: bound type '%c' (entry %d) is none of 'L', 'U', 'B'", fn, cbndtype[k],
                    k);
    if (n == 0) return 0;
    ResolveEngine engine;
    if (int rc = startResolveEngine(*prob, engine, EngineStart{false, false}, fn)) return rc;
    const ProblemData &d = prob->data;
    for (int k = 0; k < n; ++k) {
      const int j = mbndind[k];
      // B passes both tests below and fixes the column. From bounds 0 and 10 with value 4, L gives
      // 4 to 10, U gives 0 to 4 and B gives 4 to 4.
      BoundChange change{j, d.colLower[j], d.colUpper[j]};
      if (cbndtype[k] != 'U') change.lower = dbndval[k];
      if (cbndtype[k] != 'L') change.upper = dbndval[k];
      const ResolveOutcome out = resolveWithBounds(engine, change, itlim);
      dsbobjval[k] = out.objective;
      msbstatus[k] = out.status;
    }
    return 0;
  });
}

}  // extern "C"
