// Single-entry changes, row types and ranges, quadratic rows, fixing the
// global entities, and loading solutions given by the caller.
#include <math.h>

#include <algorithm>

#include "environment/environment.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/quadratic_terms.h"
#include "records/row_bounds.h"

using namespace vltr;

namespace {

// Makes small changes to a loaded problem and takes in solutions supplied by the caller. The array
// edits check their whole list before they write, so a bad entry leaves the problem untouched, and
// edits of the problem data end in markChanged. Loaded solutions go to result or mip instead, with
// feasible and objectiveAt judging and pricing them from the problem's own data. Single changes to
// the matrix or the quadratic objective are handed to the array calls as lists of one.
int requireRow(vltr_problem_s *prob, const char *fn, int row, int position) {
  return requireIndex(prob, fn, "rows", row, prob->data.nrows, position);
}

int requireColumn(vltr_problem_s *prob, const char *fn, int col, int position) {
  return requireIndex(prob, fn, "columns", col, prob->data.ncols, position);
}

// Whether x satisfies bounds, rows and integrality within tol.
bool feasible(ProblemData &d, const double *x, double tol) {
  // The cheap tests on single columns run first, so a bad bound or a fractional value ends the
  // check before the row sums are built.
  for (int j = 0; j < d.ncols; ++j) {
    if (x[j] < d.colLower[j] - tol || x[j] > d.colUpper[j] + tol) return false;
    if ((d.colType[j] == 'I' || d.colType[j] == 'B') && fabs(x[j] - nearbyint(x[j])) > tol) return false;
  }
  // colStart, rowIndex and value are read directly below, so the matrix has to be settled by then;
  // this is why d is not const here.
  settleMatrix(d);
  std::vector<double> ax(static_cast<size_t>(d.nrows), 0.0);
  // Entries are stored by column, so row sums build up piecemeal and can be judged only after the
  // last column.
  for (int j = 0; j < d.ncols; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) ax[d.rowIndex[k]] += d.value[k] * x[j];
  for (int i = 0; i < d.nrows; ++i) {
    double lower, upper;
    // One interval test serves the different row types: a range row with right-hand side 10 and
    // range 4 must lie within 6 and 10, widened by tol at both ends.
    rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lower, &upper);
    if (ax[i] < lower - tol || ax[i] > upper + tol) return false;
  }
  return true;
}

double objectiveAt(const ProblemData &d, const double *x) {
  // objRhs is held with the opposite sign of the objective's constant: a stored -5 adds 5.
  double value = -d.objRhs;
  for (int j = 0; j < d.ncols; ++j) value += d.obj[j] * x[j];
  // The quadratic part is half of x'Qx with an off-diagonal pair stored once, so its two symmetric
  // halves add up to a factor of 1. With x = (2,3), Q00 = 4 and Q01 = 5 it gives 0.5*4*2*2 + 5*2*3
  // = 38.
  for (const auto &e : d.quad) value += e.second * x[e.first.first] * x[e.first.second] * (e.first.first == e.first.second ? 0.5 : 1.0);
  return value;
}

}  // namespace

extern "C" {

int VLTRchgcoef(VLTRprob prob, int row, int col, double value) {
  return VLTRchgmcoef(prob, 1, &row, &col, &value);
}

int VLTRchgqobj(VLTRprob prob, int icol, int jcol, double value) {
  return VLTRchgmqobj(prob, 1, &icol, &jcol, &value);
}

int VLTRchgqrowcoeff(VLTRprob prob, int row, int icol, int jcol, double value) {
  const char *fn = "VLTRchgqrowcoeff";
  return problemCall(prob, fn, [&] {
    if (int rc = requireRow(prob, fn, row, 0)) return rc;
    if (int rc = requireColumn(prob, fn, icol, 1)) return rc;
    if (int rc = requireColumn(prob, fn, jcol, 2)) return rc;
    if (int rc = requireCoefficient(prob, fn, "quadratic entry", value, 3)) return rc;
    // Creates an empty map if the row had no quadratic terms, so the checks come before it, and
    // the map is removed again below if it ends up empty. Setting a missing entry to zero
    // therefore leaves no trace.
    auto &q = prob->data.rowQuad[row];
    if (value == 0.0)
      q.erase(quadKey(icol, jcol));
    else
      q[quadKey(icol, jcol)] = value;
    if (q.empty()) prob->data.rowQuad.erase(row);
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgrhsrange(VLTRprob prob, int nrows, const int mindex[], const double range[]) {
  const char *fn = "VLTRchgrhsrange";
  return problemCall(prob, fn, [&] {
    const IndexList index{"mindex", mindex, "rows", prob->data.nrows, false};
    if (int rc = requireEntries(prob, fn, nrows, {index}, "range", range, "range")) return rc;
    // Checks the new interval against the stored right-hand side, which this call does not change;
    // writing waits for the second loop.
    for (int k = 0; k < nrows; ++k) {
      if (range[k] < 0) return fail(prob, kErrArgument, "%s: negative range %g (entry %d)", fn, range[k], k);
      if (int rc = requireRowBounds(prob, fn, mindex[k], 'R', prob->data.rhs[mindex[k]], range[k])) return rc;
    }
    // A range makes the row a range row below its right-hand side.
    for (int k = 0; k < nrows; ++k) {
      prob->data.rowType[mindex[k]] = 'R';
      prob->data.range[mindex[k]] = range[k];
    }
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgrowtype(VLTRprob prob, int nrows, const int mindex[], const char rowtype[]) {
  const char *fn = "VLTRchgrowtype";
  return problemCall(prob, fn, [&] {
    if (int rc = requireCount(prob, fn, "count", nrows)) return rc;
    if (int rc = requireArray(prob, fn, "mindex", mindex, nrows)) return rc;
    if (int rc = requireArray(prob, fn, "rowtype", rowtype, nrows)) return rc;
    for (int k = 0; k < nrows; ++k)
      if (int rc = requireRow(prob, fn, mindex[k], k)) return rc;
    for (int k = 0; k < nrows; ++k)
      if (!isRowType(rowtype[k]))
        return fail(prob, kErrArgument, "%s: row type '%c' (entry %d) is none of 'L', 'G', 'E', 'R', 'N'", fn,
                    rowtype[k], k);
    // A range counts for type 'R' alone, so other types are checked with 0. The stored range is
    // not cleared, and a row turned back to 'R' gets its old range again.
    for (int k = 0; k < nrows; ++k)
      if (int rc = requireRowBounds(prob, fn, mindex[k], rowtype[k], prob->data.rhs[mindex[k]],
                                    rowtype[k] == 'R' ? prob->data.range[mindex[k]] : 0.0))
        return rc;
    for (int k = 0; k < nrows; ++k) prob->data.rowType[mindex[k]] = rowtype[k];
    markChanged(*prob);
    return 0;
  });
}

int VLTRdelqmatrix(VLTRprob prob, int row) {
  const char *fn = "VLTRdelqmatrix";
  return problemCall(prob, fn, [&] {
    // Row -1 stands for the objective. Clearing a row that has no quadratic terms succeeds as
    // well.
    if (row == -1) {
      prob->data.quad.clear();
    } else {
      if (int rc = requireRow(prob, fn, row, 0)) return rc;
      prob->data.rowQuad.erase(row);
    }
    markChanged(*prob);
    return 0;
  });
}

int VLTRfixglobals(VLTRprob prob, int ifround) {
  const char *fn = "VLTRfixglobals";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (!prob->mip.hasSolution) return fail(prob, kErrState, "%s: no MIP solution to fix the global entities at", fn);
    std::vector<double> x = prob->mip.x;
    for (int j = 0; j < d.ncols; ++j) {
      // Continuous columns stay free to move; the others keep their type and have both bounds set
      // to the solution value.
      if (d.colType[j] == 'C') continue;
      // A value of 2.9999999 is fixed at 3 with ifround and at 2.9999999 without it. nearbyint
      // follows the current rounding mode, by default halves to even, so 2.5 becomes 2.
      const double v = ifround ? nearbyint(x[j]) : x[j];
      d.colLower[j] = d.colUpper[j] = v;
    }
    markChanged(*prob);
    return 0;
  });
}

int VLTRloadpresolvebasis(VLTRprob prob, const int rstatus[], const int cstatus[]) {
  return VLTRloadbasis(prob, rstatus, cstatus);
}

int VLTRloadlpsol(VLTRprob prob, const double x[], const double slack[], const double dual[], const double dj[],
                  int *status) {
  const char *fn = "VLTRloadlpsol";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (!status) return fail(prob, kErrArgument, "%s: null status pointer", fn);
    // Built aside and moved into the problem at the end, so a failed slack or reduced cost
    // calculation leaves the old result in place.
    SolveResult r;
    // A null x or dual counts as all zeros. Both must be filled before the steps below, which
    // derive slacks from x and reduced costs from dual and x.
    r.x.assign(static_cast<size_t>(d.ncols), 0.0);
    if (x) r.x.assign(x, x + d.ncols);
    r.dual.assign(static_cast<size_t>(d.nrows), 0.0);
    if (dual) r.dual.assign(dual, dual + d.nrows);
    // Sized ahead because the calculating calls write through plain pointers.
    r.slack.resize(static_cast<size_t>(d.nrows));
    r.dj.resize(static_cast<size_t>(d.ncols));
    // Missing slacks and reduced costs follow from the values given.
    if (slack)
      r.slack.assign(slack, slack + d.nrows);
    else if (int rc = VLTRcalcslacks(prob, r.x.data(), r.slack.data()))
      return rc;
    if (dj)
      r.dj.assign(dj, dj + d.ncols);
    else if (int rc = VLTRcalcreducedcosts(prob, r.dual.data(), r.x.data(), r.dj.data()))
      return rc;
    r.objective = objectiveAt(d, r.x.data());
    // The values come from the caller and no optimality was shown, so the status is unfinished.
    r.status = VLTR_LP_UNFINISHED;
    prob->result = std::move(r);
    *status = 0;
    return 0;
  });
}

int VLTRloadmipsol(VLTRprob prob, const double x[], int *status) {
  const char *fn = "VLTRloadmipsol";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (!status) return fail(prob, kErrArgument, "%s: null status pointer", fn);
    if (int rc = requireArray(prob, fn, "x", x, d.ncols)) return rc;
    // Refusals are no errors: the call returns 0 and reports through status, with 1 for an
    // infeasible point, 2 for one that does not improve and 0 for one taken over.
    if (!feasible(d, x, prob->controls.dbls[kFeasTol])) {
      *status = 1;
      return 0;
    }
    const double value = objectiveAt(d, x);
    // Multiplying by objSense turns both directions into minimisation. With objSense 1 and a
    // stored objective of 10, 8 is taken but 10 and 12 are not; with objSense -1, 12 is taken
    // since -12 is below -10.
    if (prob->mip.hasSolution && d.objSense * value >= d.objSense * prob->mip.objective) {
      *status = 2;
      return 0;
    }
    MipResult &m = prob->mip;
    m.hasSolution = true;
    m.objective = value;
    m.x.assign(x, x + d.ncols);
    m.slack.assign(static_cast<size_t>(d.nrows), 0.0);
    if (int rc = VLTRcalcslacks(prob, m.x.data(), m.slack.data())) return rc;
    if (m.status != VLTR_MIP_OPTIMAL) m.status = VLTR_MIP_SOLUTION;
    ++m.solutions;
    *status = 0;
    return 0;
  });
}

}  // extern "C"
