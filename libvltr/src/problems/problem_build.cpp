// Appending columns, rows and sets; column types and limits; quadratic rows;
// indicator rows; the objective sense.  Every function checks all its
// arguments before it changes anything.
#include <algorithm>
#include <set>

#include "environment/environment.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/quadratic_terms.h"
#include "records/row_bounds.h"

using namespace vltr;

namespace {

// A letter added here also has to be named in the error text of VLTRchgcoltype, which lists the
// accepted types.
bool isColumnType(char type) {
  return type == 'C' || type == 'I' || type == 'B' || type == 'S' || type == 'R' || type == 'P';
}

// Appends one column's entries, sorted by row, repeats summed, zeros left out.
// Room for extra more entries: at least the half of what v holds more.
template <class T> void growFor(std::vector<T> &v, size_t extra) {
  // Reserving just need would copy the vector again on each of many small calls. With 100 elements
  // in a capacity of 100, one more reserves 150, while 80 more reserve 180.
  const size_t need = v.size() + extra;
  if (need > v.capacity()) v.reserve(std::max(need, v.capacity() + v.capacity() / 2));
}

// The entries become the next column of the storage, so columns must be appended in index order.
// The sort reorders the caller's vector and brings repeats side by side: (4, 1), (2, 3), (4, -1)
// stores row 2 with 3 and drops row 4, whose sum is 0.
void appendColumnEntries(ProblemData &d, std::vector<std::pair<int, double>> &entries) {
  std::sort(entries.begin(), entries.end(),
            [](const std::pair<int, double> &a, const std::pair<int, double> &b) { return a.first < b.first; });
  for (size_t k = 0; k < entries.size();) {
    const int row = entries[k].first;
    double sum = 0.0;
    for (; k < entries.size() && entries[k].first == row; ++k) sum += entries[k].second;
    if (sum == 0.0) continue;
    d.rowIndex.push_back(row);
    d.value.push_back(sum);
  }
  // Closes the column. One without entries repeats the previous start, so colStart keeps one
  // element more than there are columns.
  d.colStart.push_back(static_cast<int>(d.rowIndex.size()));
}

// Gives a nonbasic column a finite bound to rest on, the lower one first: bounds 0 and 5 give
// lower, an upper bound of 5 alone gives upper, and a free column, which has neither, is
// superbasic.
int slackStatusOf(double lo, double up) {
  if (lo > -VLTR_INFINITY) return VLTR_BASIS_LOWER;
  if (up < VLTR_INFINITY) return VLTR_BASIS_UPPER;
  return VLTR_BASIS_SUPERBASIC;
}

}  // namespace

extern "C" {

// Null obj, bdl and bdu stand for cost 0, lower bound 0 and no upper bound; a null mstart adds
// columns without entries. The new columns can refer only to rows that the problem already has.
int VLTRaddcols64(VLTRprob prob, int ncols, int64_t ncoefs, const double obj[], const int64_t mstart[],
                  const int mrwind[], const double dmatval[], const double bdl[], const double bdu[]) {
  const char *fn = "VLTRaddcols64";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (int rc = requireCount(prob, fn, "number of columns", ncols)) return rc;
    // Has to pass before ncoefs is narrowed to int below.
    if (int rc = requireCount64(prob, fn, "number of entries", ncoefs)) return rc;
    if (int rc = requireStarts(prob, fn, "mstart", mstart, ncols, ncoefs)) return rc;
    if (int rc = requireArray(prob, fn, "mrwind", mrwind, static_cast<int>(ncoefs))) return rc;
    if (int rc = requireArray(prob, fn, "dmatval", dmatval, static_cast<int>(ncoefs))) return rc;
    for (int j = 0; j < ncols; ++j) {
      const double lo = bdl ? bdl[j] : 0.0, up = bdu ? bdu[j] : VLTR_INFINITY;
      if (obj)
        if (int rc = requireCoefficient(prob, fn, "objective coefficient", obj[j], j)) return rc;
      if (int rc = requireColumnBounds(prob, fn, j, lo, up, checkedMode())) return rc;
    }
    // Begins at mstart[0] because entries before the first start belong to no column: with mstart
    // {2, 5} and ncoefs 7, entries 2 to 6 are checked.
    if (mstart && ncols > 0)
      for (int64_t k = mstart[0]; k < ncoefs; ++k) {
        const int position = static_cast<int>(k);
        if (int rc = requireIndex(prob, fn, "rows", mrwind[k], d.nrows, position)) return rc;
        if (int rc = requireCoefficient(prob, fn, "matrix entry", dmatval[k], position)) return rc;
      }
    std::vector<std::pair<int, double>> entries;
    growFor(d.obj, static_cast<size_t>(ncols));
    growFor(d.colLower, static_cast<size_t>(ncols));
    growFor(d.colUpper, static_cast<size_t>(ncols));
    growFor(d.colStart, static_cast<size_t>(ncols));
    for (int j = 0; j < ncols; ++j) {
      entries.clear();
      if (mstart)
        for (int64_t k = mstart[j]; k < listEnd(mstart, j, ncols, ncoefs); ++k) entries.push_back({mrwind[k], dmatval[k]});
      appendColumnEntries(d, entries);
      d.obj.push_back(obj ? obj[j] : 0.0);
      d.colLower.push_back(bdl ? bdl[j] : 0.0);
      d.colUpper.push_back(bdu ? bdu[j] : VLTR_INFINITY);
    }
    BasisRecord &b = prob->basis;
    // Both are taken before d.ncols is raised, since withValues compares the number of values with
    // the old column count.
    const bool held = basisHeld(*prob), withValues = b.x.size() == static_cast<size_t>(d.ncols);
    d.ncols += ncols;
    // Gets nothing but the data, so the new column count has to be in place before the call.
    extendDefaults(d);
    // A held basis is extended rather than dropped. New columns enter at a bound or superbasic, so
    // the number of basic variables does not change. If the basis came with primal values, each
    // new column gets one too, which keeps x at one value per column.
    for (int j = d.ncols - ncols; held && j < d.ncols; ++j) {
      b.col.push_back(slackStatusOf(d.colLower[j], d.colUpper[j]));
      if (withValues) b.x.push_back(0.0);
    }
    markChanged(*prob);
    return 0;
  });
}

// The matrix is stored by columns, so the entries of new rows are not inserted at once but go to
// d.pending as column, row and value, to be merged by settleMatrix. The entries already stored are
// not moved here.
int VLTRaddrows64(VLTRprob prob, int nrows, int64_t ncoefs, const char rowtype[], const double rhs[],
                  const double range[], const int64_t mstart[], const int mclind[], const double dmatval[]) {
  const char *fn = "VLTRaddrows64";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (int rc = requireCount(prob, fn, "number of rows", nrows)) return rc;
    if (int rc = requireCount64(prob, fn, "number of entries", ncoefs)) return rc;
    if (int rc = requireArray(prob, fn, "rowtype", rowtype, nrows)) return rc;
    if (int rc = requireStarts(prob, fn, "mstart", mstart, nrows, ncoefs)) return rc;
    if (int rc = requireArray(prob, fn, "mclind", mclind, static_cast<int>(ncoefs))) return rc;
    if (int rc = requireArray(prob, fn, "dmatval", dmatval, static_cast<int>(ncoefs))) return rc;
    for (int i = 0; i < nrows; ++i) {
      // The code is printed beside the character, which may be unprintable; the cast keeps it from
      // showing as negative.
      if (!isRowType(rowtype[i]))
        return fail(prob, kErrArgument, "%s: row %d has unknown type '%c' (code %d)", fn, i, rowtype[i],
                    static_cast<unsigned char>(rowtype[i]));
      if (int rc = requireRowBounds(prob, fn, i, rowtype[i], rhs ? rhs[i] : 0.0, range ? range[i] : 0.0)) return rc;
    }
    if (mstart && nrows > 0)
      for (int64_t k = mstart[0]; k < ncoefs; ++k) {
        const int position = static_cast<int>(k);
        if (int rc = requireIndex(prob, fn, "columns", mclind[k], d.ncols, position)) return rc;
        if (int rc = requireCoefficient(prob, fn, "matrix entry", dmatval[k], position)) return rc;
      }
    // Room for the whole call taken at once, growing at least by half, so
    // that a model added in many batches is not copied batch after batch.
    growFor(d.rowType, static_cast<size_t>(nrows));
    growFor(d.rhs, static_cast<size_t>(nrows));
    growFor(d.range, static_cast<size_t>(nrows));
    if (mstart && nrows > 0) growFor(d.pending, static_cast<size_t>(ncoefs - mstart[0]));
    for (int i = 0; i < nrows; ++i) {
      // d.nrows is raised only after the loop, so with 3 rows present the first new row gets index
      // 3.
      const int row = d.nrows + i;
      d.rowType.push_back(rowtype[i]);
      d.rhs.push_back(rhs ? rhs[i] : 0.0);
      // A range is kept for 'R' rows alone; one given for a row of another type is stored as 0.
      d.range.push_back(rowtype[i] == 'R' && range ? range[i] : 0.0);
      // These entries are not listed in d.pendingChanges. The sizes of the two then differ, which
      // tells setMatrixEntry to settle the matrix before it changes an entry.
      if (mstart)
        for (int64_t k = mstart[i]; k < listEnd(mstart, i, nrows, ncoefs); ++k)
          if (dmatval[k] != 0.0) d.pending.push_back({mclind[k], row, dmatval[k]});
    }
    const bool held = basisHeld(*prob);
    d.nrows += nrows;
    extendDefaults(d);
    // Each new row enters with its own slack basic, so the basis gains one basic variable per row
    // and stays square. The statuses of the old rows are left alone.
    if (held) prob->basis.row.resize(static_cast<size_t>(d.nrows), VLTR_BASIS_BASIC);
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgcoltype(VLTRprob prob, int ncols, const int mindex[], const char coltype[]) {
  const char *fn = "VLTRchgcoltype";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (int rc = requireCount(prob, fn, "count", ncols)) return rc;
    if (int rc = requireArray(prob, fn, "mindex", mindex, ncols)) return rc;
    if (int rc = requireArray(prob, fn, "coltype", coltype, ncols)) return rc;
    // Everything is checked before anything changes. Making a column binary
    // clips its bounds to [0, 1]; clipping twice clips as once, so a column
    // listed more than once is checked on its present bounds each time.
    for (int k = 0; k < ncols; ++k) {
      if (int rc = requireIndex(prob, fn, "columns", mindex[k], d.ncols, k)) return rc;
      if (!isColumnType(coltype[k]))
        return fail(prob, kErrArgument, "%s: column type '%c' (entry %d) is none of C, I, B, S, R, P", fn,
                    coltype[k], k);
      const int j = mindex[k];
      // Bounds 2 and 10 would be clipped to 2 and 1, which cross, so the column is refused; 0.5
      // and 3 become 0.5 and 1 and pass.
      if (coltype[k] == 'B' && checkedMode() && std::max(d.colLower[j], 0.0) > std::min(d.colUpper[j], 1.0))
        return fail(prob, kErrArgument, "%s: column %d cannot be binary with bounds %g and %g", fn, j,
                    d.colLower[j], d.colUpper[j]);
    }
    for (int k = 0; k < ncols; ++k) {
      const int j = mindex[k];
      // Of two types given for one column the later wins, but bounds clipped by an earlier 'B'
      // stay clipped: no other type widens them again.
      d.colType[j] = coltype[k];
      if (coltype[k] == 'B') {
        d.colLower[j] = std::max(d.colLower[j], 0.0);
        d.colUpper[j] = std::min(d.colUpper[j], 1.0);
      }
    }
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgglblimit(VLTRprob prob, int ncols, const int mindex[], const double limit[]) {
  const char *fn = "VLTRchgglblimit";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    const IndexList columns{"mindex", mindex, "columns", d.ncols, false};
    if (int rc = requireEntries(prob, fn, ncols, {columns}, "limit", limit, "limit")) return rc;
    for (int k = 0; k < ncols; ++k)
      if (limit[k] < 0 || limit[k] >= VLTR_INFINITY)
        return fail(prob, kErrArgument, "%s: limit %g (entry %d) is not finite and non-negative", fn, limit[k], k);
    // Comes after the last check, so that a refused call leaves the data alone, and before
    // colLimit is indexed.
    holdColumnLimits(d);
    for (int k = 0; k < ncols; ++k) d.colLimit[mindex[k]] = limit[k];
    markChanged(*prob);
    return 0;
  });
}

int VLTRaddqmatrix64(VLTRprob prob, int irow, int64_t ncoefs, const int mqc1[], const int mqc2[], const double dqe[]) {
  const char *fn = "VLTRaddqmatrix64";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (int rc = requireIndex(prob, fn, "rows", irow, d.nrows, 0)) return rc;
    if (int rc = requireCount64(prob, fn, "number of entries", ncoefs)) return rc;
    const int n = static_cast<int>(ncoefs);
    const IndexList first{"mqc1", mqc1, "columns", d.ncols, false}, second{"mqc2", mqc2, "columns", d.ncols, false};
    if (int rc = requireEntries(prob, fn, n, {first, second}, "dqe", dqe, "quadratic entry", ValueKind::kCoefficient))
      return rc;
    auto &rowQ = d.rowQuad[irow];
    // Repeated entries are summed here, whereas the changes to the objective's Q pass kLastWins.
    putQuadEntries(rowQ, static_cast<size_t>(n), mqc1, mqc2, dqe, Repeats::kSum);
    // The lookup by irow creates a record for a row that had none, and with ncoefs 0 it would stay
    // empty. Once it is erased, rowQ refers to nothing and must not be used.
    if (rowQ.empty()) d.rowQuad.erase(irow);
    markChanged(*prob);
    return 0;
  });
}

int VLTRaddsets64(VLTRprob prob, int nsets, int64_t nelems, const char settype[], const int64_t msstart[],
                  const int mscols[], const double dref[]) {
  const char *fn = "VLTRaddsets64";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (int rc = requireCount(prob, fn, "number of sets", nsets)) return rc;
    if (int rc = requireCount64(prob, fn, "number of members", nelems)) return rc;
    if (int rc = requireArray(prob, fn, "settype", settype, nsets)) return rc;
    if (int rc = requireStarts(prob, fn, "msstart", msstart, nsets, nelems)) return rc;
    if (int rc = requireArray(prob, fn, "mscols", mscols, static_cast<int>(nelems))) return rc;
    if (int rc = requireArray(prob, fn, "dref", dref, static_cast<int>(nelems))) return rc;
    // The sets are built here while they are checked, and reach d.sets only when the last one has
    // passed.
    std::vector<SetRecord> added(static_cast<size_t>(nsets));
    for (int s = 0; s < nsets; ++s) {
      if (settype[s] != '1' && settype[s] != '2')
        return fail(prob, kErrArgument, "%s: set type '%c' (set %d) is neither '1' nor '2'", fn, settype[s], s);
      SetRecord &set = added[s];
      set.type = settype[s];
      // Both lookups start afresh for each set, so a column may belong to several sets but not
      // twice to one. Equal weights are refused because the weights give the members their order.
      std::set<int> members;
      std::set<double> weights;
      if (msstart)
        for (int64_t k = msstart[s]; k < listEnd(msstart, s, nsets, nelems); ++k) {
          const int position = static_cast<int>(k);
          if (int rc = requireIndex(prob, fn, "columns", mscols[k], d.ncols, position)) return rc;
          if (int rc = requireNumber(prob, fn, "reference weight", dref[k], position)) return rc;
          if (!members.insert(mscols[k]).second)
            return fail(prob, kErrArgument, "%s: column %d is twice in set %d", fn, mscols[k], s);
          if (!weights.insert(dref[k]).second)
            return fail(prob, kErrArgument, "%s: reference weight %g is twice in set %d", fn, dref[k], s);
          // The two vectors run in parallel and keep the caller's order; they are not sorted by
          // weight.
          set.cols.push_back(mscols[k]);
          set.weights.push_back(dref[k]);
        }
    }
    for (SetRecord &set : added) d.sets.push_back(std::move(set));
    extendDefaults(d);
    markChanged(*prob);
    return 0;
  });
}

int VLTRsetindicators(VLTRprob prob, int nrows, const int mrows[], const int inds[], const int comps[]) {
  const char *fn = "VLTRsetindicators";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    if (int rc = requireCount(prob, fn, "count", nrows)) return rc;
    if (int rc = requireArray(prob, fn, "mrows", mrows, nrows)) return rc;
    if (int rc = requireArray(prob, fn, "inds", inds, nrows)) return rc;
    if (int rc = requireArray(prob, fn, "comps", comps, nrows)) return rc;
    for (int k = 0; k < nrows; ++k) {
      if (int rc = requireIndex(prob, fn, "rows", mrows[k], d.nrows, k)) return rc;
      // A 0 takes the indicator off the row; its entry in inds is then neither checked nor used.
      if (comps[k] != 1 && comps[k] != -1 && comps[k] != 0)
        return fail(prob, kErrArgument, "%s: comps[%d] = %d is none of 1, -1, 0", fn, k, comps[k]);
      if (comps[k] != 0)
        if (int rc = requireIndex(prob, fn, "columns", inds[k], d.ncols, k)) return rc;
    }
    for (int k = 0; k < nrows; ++k) {
      // A row without an indicator has comp 0 and column -1, and the two are set together. If a
      // row is listed twice, the later entry holds.
      d.indicatorComp[mrows[k]] = comps[k];
      d.indicatorCol[mrows[k]] = comps[k] != 0 ? inds[k] : -1;
    }
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgobjsense(VLTRprob prob, int sense) {
  return problemCall(prob, "VLTRchgobjsense", [&] {
    if (sense != 1 && sense != -1)
      return fail(prob, kErrArgument, "VLTRchgobjsense: sense %d is neither 1 (minimize) nor -1 (maximize)", sense);
    // Only the sense is stored; the objective coefficients keep their signs. The last solution is
    // dropped, while the basis stays as a start.
    prob->data.objSense = sense;
    markChanged(*prob);
    return 0;
  });
}

}  // extern "C"
