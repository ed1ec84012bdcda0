// Problem handles and loading whole problems.
#include <string.h>

#include <new>

#include "environment/environment.h"
#include "nonlinear_record/slp_follow.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/matrix_assembly.h"
#include "records/quadratic_terms.h"
#include "records/row_bounds.h"

using namespace vltr;

namespace {

// The arrays of a whole problem as the load functions take them.
struct LoadArgs {
  // The load calls fill this struct by position, so the field order must match their initialisers.
  // A null name loads as an empty one.
  const char *name;
  int ncols, nrows;
  const char *rowtype;
  const double *rhs, *range, *obj;
  // With mnel, column j holds mnel[j] entries from mstart[j] on. Without it the column ends where
  // the next begins, so mstart needs ncols + 1 elements.
  const int *mstart, *mnel, *mrwind;
  const double *dmatval, *dlb, *dub;
  // Number of quadratic objective entries; zero for a plain LP, whose three arrays are then null.
  int nqtr;
  const int *mqcol1, *mqcol2;
  const double *dqe;
};

// Null arrays leave the defaults: objective 0, lower bound 0 and upper bound VLTR_INFINITY. Values
// are copied first and checked in data, so defaults and given values pass the same tests.
int loadColumns(vltr_problem_s *prob, const char *fn, const LoadArgs &a, ProblemData &data) {
  data.obj.assign(a.ncols, 0.0);
  data.colLower.assign(a.ncols, 0.0);
  data.colUpper.assign(a.ncols, VLTR_INFINITY);
  for (int j = 0; j < a.ncols; ++j) {
    if (a.obj) data.obj[j] = a.obj[j];
    if (a.dlb) data.colLower[j] = a.dlb[j];
    if (a.dub) data.colUpper[j] = a.dub[j];
    if (int rc = requireCoefficient(prob, fn, "objective coefficient", data.obj[j], j)) return rc;
    if (int rc = requireColumnBounds(prob, fn, j, data.colLower[j], data.colUpper[j], checkedMode())) return rc;
  }
  return 0;
}

// Types are compulsory, while a null rhs or range leaves zeros. Rows are written before they are
// checked, which is harmless because the caller drops data on failure.
int loadRows(vltr_problem_s *prob, const char *fn, const LoadArgs &a, ProblemData &data) {
  if (int rc = requireArray(prob, fn, "rowtype", a.rowtype, a.nrows)) return rc;
  data.rowType.assign(a.nrows, 'N');
  data.rhs.assign(a.nrows, 0.0);
  data.range.assign(a.nrows, 0.0);
  for (int i = 0; i < a.nrows; ++i) {
    data.rowType[i] = a.rowtype[i];
    if (a.rhs) data.rhs[i] = a.rhs[i];
    if (a.range) data.range[i] = a.range[i];
    // The message gives the character code too, since an unknown type may not be printable; the
    // cast keeps that code in 0..255 where char is signed.
    if (!isRowType(a.rowtype[i]))
      return fail(prob, kErrArgument, "%s: row %d has unknown type '%c' (code %d)", fn, i, a.rowtype[i],
                  static_cast<unsigned char>(a.rowtype[i]));
    if (int rc = requireRowBounds(prob, fn, i, a.rowtype[i], data.rhs[i], data.range[i])) return rc;
  }
  return 0;
}

int loadMatrix(vltr_problem_s *prob, const char *fn, const LoadArgs &a, ProblemData &data) {
  std::vector<MatrixEntry> entries;
  // With neither starts nor counts the problem gets an empty matrix. Counts alone are not enough,
  // as mstart is required once either is given.
  if (a.ncols > 0 && (a.mstart || a.mnel)) {
    if (int rc = requireArray(prob, fn, "mstart", a.mstart, a.ncols)) return rc;
    for (int j = 0; j < a.ncols; ++j) {
      // Wider than int, so that start plus count cannot overflow. Counts allow gaps: starts 0,5
      // with counts 2,1 read the elements 0, 1 and 5.
      long long begin = a.mstart[j];
      long long end = a.mnel ? begin + a.mnel[j] : a.mstart[j + 1];
      // The second test catches a negative count as well as starts that decrease.
      if (begin < 0 || end < begin)
        return fail(prob, kErrArgument, "%s: column %d has start %lld and %lld entries", fn, j, begin, end - begin);
      if (end > begin) {
        // Indices and values are asked for once a column has entries, so a matrix without entries
        // may come with null arrays.
        if (int rc = requireArray(prob, fn, "mrwind", a.mrwind, 1)) return rc;
        if (int rc = requireArray(prob, fn, "dmatval", a.dmatval, 1)) return rc;
      }
      for (long long k = begin; k < end; ++k) {
        const int position = static_cast<int>(k);
        if (int rc = requireIndex(prob, fn, "rows", a.mrwind[k], a.nrows, position)) return rc;
        if (int rc = requireCoefficient(prob, fn, "matrix entry", a.dmatval[k], position)) return rc;
        entries.push_back({j, a.mrwind[k], a.dmatval[k]});
      }
    }
  }
  // Entries repeated for the same row and column are added up: 2 and 3 give one coefficient of 5.
  assembleColumns(data, entries, Repeats::kSum);
  return 0;
}

int loadQuadratic(vltr_problem_s *prob, const char *fn, const LoadArgs &a, ProblemData &data) {
  const IndexList first{"mqcol1", a.mqcol1, "columns", a.ncols, false};
  const IndexList second{"mqcol2", a.mqcol2, "columns", a.ncols, false};
  if (int rc = requireEntries(prob, fn, a.nqtr, {first, second}, "dqe", a.dqe, "quadratic entry", ValueKind::kCoefficient))
    return rc;
  // Repeated column pairs are summed here too, as in the matrix.
  putQuadEntries(data.quad, static_cast<size_t>(a.nqtr), a.mqcol1, a.mqcol2, a.dqe, Repeats::kSum);
  return 0;
}

// Builds the new problem aside, so that a failed load leaves the old one.
int loadWhole(vltr_problem_s *prob, const char *fn, const LoadArgs &a) {
  if (int rc = requireCount(prob, fn, "number of columns", a.ncols)) return rc;
  if (int rc = requireCount(prob, fn, "number of rows", a.nrows)) return rc;
  const char *name = a.name ? a.name : "";
  if (strlen(name) > VLTR_MAXPROBNAMELENGTH)
    return fail(prob, kErrArgument, "%s: problem name longer than %d characters", fn, VLTR_MAXPROBNAMELENGTH);
  ProblemData data;
  // The sizes are set before the steps below, since assembleColumns is given data alone and not
  // the argument struct.
  data.ncols = a.ncols;
  data.nrows = a.nrows;
  if (int rc = loadColumns(prob, fn, a, data)) return rc;
  if (int rc = loadRows(prob, fn, a, data)) return rc;
  if (int rc = loadMatrix(prob, fn, a, data)) return rc;
  if (int rc = loadQuadratic(prob, fn, a, data)) return rc;
  // The steps above fill no column types and no indicator arrays, so the defaults are extended
  // before the problem is put in place.
  extendDefaults(data);
  // From here on no step returns a failure: name and data are replaced together.
  prob->name = name;
  prob->data = std::move(data);
  markChanged(*prob);
  // Basis and search marks refer to the rows and columns just replaced, so they start afresh.
  // Controls are not touched by a load.
  prob->basis = BasisRecord();
  prob->marks = SearchMarks();
  return 0;
}

}  // namespace

extern "C" {

int VLTRcreateprob(VLTRprob *prob) {
  return globalCall("VLTRcreateprob", [&] {
    if (!prob) return fail(nullptr, kErrArgument, "VLTRcreateprob: null handle pointer");
    *prob = nullptr;
    // Tested after the handle was set to null, so a caller that ignores the code does not go on
    // with a stale pointer.
    if (!environmentStarted())
      return fail(nullptr, kErrState, "VLTRcreateprob: the environment is not started (call VLTRinit first)");
    auto *created = new vltr_problem_s();
    // Controls get their defaults before the handle is given out, so the caller meets a complete
    // problem.
    setDefaultControls(*created);
    *prob = created;
    return 0;
  });
}

int VLTRdestroyprob(VLTRprob prob) {
  if (!prob) return fail(nullptr, kErrArgument, "VLTRdestroyprob: null problem handle");
  // The SLPs are cut loose while the problem still exists, because they would otherwise be left
  // attached to a deleted one. The call runs outside problemCall, as the handle is gone when it
  // ends.
  orphanSlps(*prob);
  delete prob;
  return 0;
}

int VLTRgetlasterror(VLTRprob prob, char *errmsg) {
  // Reading the text must not clear it, so this is no guarded problem call.
  if (!prob) return fail(nullptr, kErrArgument, "VLTRgetlasterror: null problem handle");
  // Returns the bare code without fail, which keeps the stored message readable by a second call
  // with a proper buffer.
  if (!errmsg) return kErrArgument;
  copyText(prob->lastError, errmsg, VLTR_MAXMESSAGELENGTH);
  return 0;
}

int VLTRloadlp(VLTRprob prob, const char *probname, int ncols, int nrows, const char rowtype[], const double rhs[],
               const double range[], const double obj[], const int mstart[], const int mnel[], const int mrwind[],
               const double dmatval[], const double dlb[], const double dub[]) {
  // The trailing zero and nulls mean no quadratic entries, so LP and QP share loadWhole and differ
  // in the function name reported.
  return problemCall(prob, "VLTRloadlp", [&] {
    LoadArgs a{probname, ncols, nrows, rowtype, rhs, range, obj, mstart, mnel, mrwind, dmatval, dlb, dub,
               0, nullptr, nullptr, nullptr};
    return loadWhole(prob, "VLTRloadlp", a);
  });
}

int VLTRloadqp(VLTRprob prob, const char *probname, int ncols, int nrows, const char rowtype[], const double rhs[],
               const double range[], const double obj[], const int mstart[], const int mnel[], const int mrwind[],
               const double dmatval[], const double dlb[], const double dub[], int nqtr, const int mqcol1[],
               const int mqcol2[], const double dqe[]) {
  return problemCall(prob, "VLTRloadqp", [&] {
    LoadArgs a{probname, ncols, nrows, rowtype, rhs, range, obj, mstart, mnel, mrwind, dmatval, dlb, dub,
               nqtr, mqcol1, mqcol2, dqe};
    return loadWhole(prob, "VLTRloadqp", a);
  });
}

}  // extern "C"
