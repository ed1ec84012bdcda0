// Changing the objective, bounds, right-hand sides and matrix entries of a
// loaded problem, and reading entries of Q.
#include <stdint.h>

#include <algorithm>

#include "environment/environment.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/matrix_assembly.h"
#include "records/quadratic_terms.h"

using namespace vltr;

namespace {

IndexList columns(const char *name, const int *index, const vltr_problem_s *prob) {
  return {name, index, "columns", prob->data.ncols, false};
}
IndexList rows(const char *name, const int *index, const vltr_problem_s *prob) {
  return {name, index, "rows", prob->data.nrows, false};
}

int changeQuadratic(vltr_problem_s *prob, const char *fn, int count, const int *mqcol1, const int *mqcol2,
                    const double *dval) {
  return problemCall(prob, fn, [&] {
    if (int rc = requireEntries(prob, fn, count, {columns("mqcol1", mqcol1, prob), columns("mqcol2", mqcol2, prob)},
                                "dval", dval, "quadratic entry", ValueKind::kCoefficient))
      return rc;
    putQuadEntries(prob->data.quad, static_cast<size_t>(count), mqcol1, mqcol2, dval, Repeats::kLastWins);
    markChanged(*prob);
    return 0;
  });
}

// Sets entry (row, col) to value.  An entry of the column storage changes
// in place; a new entry, or one that goes to zero and so leaves the storage,
// becomes a pending change, merged with the rest of the pending entries at
// the next settleMatrix.  Either way the cost does not grow with the matrix.
void setMatrixEntry(ProblemData &d, int row, int col, double value) {
  if (d.pending.size() != d.pendingChanges.size()) settleMatrix(d);
  const auto first = d.rowIndex.begin() + d.colStart[col], last = d.rowIndex.begin() + d.colStart[col + 1];
  const auto found = std::lower_bound(first, last, row);
  const bool stored = found != last && *found == row;
  const int64_t key = (static_cast<int64_t>(row) << 32) | static_cast<uint32_t>(col);
  const auto change = d.pendingChanges.find(key);
  // The value the pending entry adds to the stored one.
  double add = value;
  if (stored) {
    const size_t at = static_cast<size_t>(found - d.rowIndex.begin());
    if (value != 0.0) {
      d.value[at] = value;
      add = 0.0;
    } else {
      add = -d.value[at];
    }
  }
  if (change != d.pendingChanges.end()) {
    d.pending[change->second].value = add;
  } else if (add != 0.0) {
    d.pending.push_back({col, row, add});
    d.pendingChanges.emplace(key, d.pending.size() - 1);
  }
}

}  // namespace

extern "C" {

int VLTRchgobj(VLTRprob prob, int ncols, const int mindex[], const double obj[]) {
  const char *fn = "VLTRchgobj";
  return problemCall(prob, fn, [&] {
    // Index -1 is the objective row's right-hand side.
    const IndexList index{"mindex", mindex, "columns", prob->data.ncols, true};
    if (int rc = requireEntries(prob, fn, ncols, {index}, "obj", obj, "objective coefficient",
                                ValueKind::kCoefficient))
      return rc;
    for (int k = 0; k < ncols; ++k) {
      if (mindex[k] == -1)
        prob->data.objRhs = obj[k];
      else
        prob->data.obj[mindex[k]] = obj[k];
    }
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgmqobj(VLTRprob prob, int ncols, const int mqcol1[], const int mqcol2[], const double dval[]) {
  return changeQuadratic(prob, "VLTRchgmqobj", ncols, mqcol1, mqcol2, dval);
}

int VLTRchgmqobj64(VLTRprob prob, int64_t ncoefs, const int mqcol1[], const int mqcol2[], const double dval[]) {
  const char *fn = "VLTRchgmqobj64";
  if (prob && (ncoefs < 0 || ncoefs > INT32_MAX)) {
    prob->lastError.clear();
    return requireCount64(prob, fn, "number of entries", ncoefs);
  }
  return changeQuadratic(prob, fn, static_cast<int>(ncoefs), mqcol1, mqcol2, dval);
}

int VLTRgetmqobj(VLTRprob prob, int mstart[], int mclind[], double dobjval[], int size, int *nels, int first,
                 int last) {
  const char *fn = "VLTRgetmqobj";
  return problemCall(prob, fn, [&] {
    const ProblemData &d = prob->data;
    if (!nels) return fail(prob, kErrArgument, "%s: null count pointer", fn);
    // An empty range (last = first - 1, as over the columns of an empty
    // problem) has no entries.
    if (first >= 0 && first <= d.ncols && last == first - 1) {
      *nels = 0;
      if (mstart) mstart[0] = 0;
      return 0;
    }
    if (int rc = requireRange(prob, fn, first, last, d.ncols, "columns")) return rc;
    // Column j of the range lists every k with Q(j, k) != 0, by k.
    std::vector<std::vector<std::pair<int, double>>> lists(static_cast<size_t>(last - first + 1));
    for (const auto &entry : d.quad) {
      const int i = entry.first.first, j = entry.first.second;
      if (i >= first && i <= last) lists[static_cast<size_t>(i - first)].push_back({j, entry.second});
      if (j != i && j >= first && j <= last) lists[static_cast<size_t>(j - first)].push_back({i, entry.second});
    }
    size_t total = 0;
    for (auto &list : lists) {
      std::sort(list.begin(), list.end());
      total += list.size();
    }
    *nels = static_cast<int>(total);
    if (size == 0 || (!mstart && !mclind && !dobjval)) return 0;
    if (!mstart || !mclind || !dobjval) return fail(prob, kErrArgument, "%s: some but not all arrays are null", fn);
    if (static_cast<size_t>(size) < total)
      return fail(prob, kErrArgument, "%s: size %d is below the %zu entries", fn, size, total);
    int next = 0;
    for (size_t k = 0; k < lists.size(); ++k) {
      mstart[k] = next;
      for (const auto &entry : lists[k]) {
        mclind[next] = entry.first;
        dobjval[next] = entry.second;
        ++next;
      }
    }
    mstart[lists.size()] = next;
    return 0;
  });
}

int VLTRchgbounds(VLTRprob prob, int nbounds, const int mindex[], const char qbtype[], const double bnd[]) {
  const char *fn = "VLTRchgbounds";
  return problemCall(prob, fn, [&] {
    if (int rc = requireEntries(prob, fn, nbounds, {columns("mindex", mindex, prob)}, "bnd", bnd, "bound")) return rc;
    if (int rc = requireArray(prob, fn, "qbtype", qbtype, nbounds)) return rc;
    for (int k = 0; k < nbounds; ++k)
      if (qbtype[k] != 'L' && qbtype[k] != 'U' && qbtype[k] != 'B')
        return fail(prob, kErrArgument, "%s: bound type '%c' (entry %d) is none of 'L', 'U', 'B'", fn, qbtype[k], k);
    // The new bounds go in place; the columns' old bounds are kept to be put
    // back, last change first, when the bounds they make are refused.
    ProblemData &d = prob->data;
    struct Kept {
      int col;
      double lower, upper;
    };
    std::vector<Kept> kept;
    kept.reserve(static_cast<size_t>(nbounds));
    for (int k = 0; k < nbounds; ++k) {
      const int j = mindex[k];
      kept.push_back({j, d.colLower[j], d.colUpper[j]});
      if (qbtype[k] != 'U') d.colLower[j] = bnd[k];
      if (qbtype[k] != 'L') d.colUpper[j] = bnd[k];
    }
    auto putBack = [&] {
      for (size_t k = kept.size(); k-- > 0;) {
        d.colLower[kept[k].col] = kept[k].lower;
        d.colUpper[kept[k].col] = kept[k].upper;
      }
    };
    for (int k = 0; k < nbounds; ++k) {
      const int j = mindex[k];
      int rc = 0;
      if (checkedMode() && d.colLower[j] > d.colUpper[j])
        rc = fail(prob, kErrArgument, "%s: column %d would get lower bound %g above upper bound %g", fn, j,
                  d.colLower[j], d.colUpper[j]);
      else
        rc = requireColumnBounds(prob, fn, j, d.colLower[j], d.colUpper[j], false);
      if (rc) {
        putBack();
        return rc;
      }
    }
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgrhs(VLTRprob prob, int nrows, const int mindex[], const double rhs[]) {
  const char *fn = "VLTRchgrhs";
  return problemCall(prob, fn, [&] {
    if (int rc = requireEntries(prob, fn, nrows, {rows("mindex", mindex, prob)}, "rhs", rhs, "right-hand side"))
      return rc;
    const ProblemData &d = prob->data;
    for (int k = 0; k < nrows; ++k)
      if (int rc = requireRowBounds(prob, fn, mindex[k], d.rowType[mindex[k]], rhs[k], d.range[mindex[k]])) return rc;
    for (int k = 0; k < nrows; ++k) prob->data.rhs[mindex[k]] = rhs[k];
    markChanged(*prob);
    return 0;
  });
}

int VLTRchgmcoef(VLTRprob prob, int ncoefs, const int mrow[], const int mcol[], const double dval[]) {
  const char *fn = "VLTRchgmcoef";
  return problemCall(prob, fn, [&] {
    if (int rc = requireEntries(prob, fn, ncoefs, {rows("mrow", mrow, prob), columns("mcol", mcol, prob)}, "dval",
                                dval, "matrix entry", ValueKind::kCoefficient))
      return rc;
    // Each entry is found through its column, whose rows are sorted; the
    // later of two changes of one entry wins, and a zero removes the entry.
    ProblemData &d = prob->data;
    for (int k = 0; k < ncoefs; ++k) setMatrixEntry(d, mrow[k], mcol[k], dval[k]);
    markChanged(*prob);
    return 0;
  });
}

int VLTRgetqobj(VLTRprob prob, int icol, int jcol, double *dval) {
  const char *fn = "VLTRgetqobj";
  return problemCall(prob, fn, [&] {
    if (int rc = requireIndex(prob, fn, "columns", icol, prob->data.ncols, 0)) return rc;
    if (int rc = requireIndex(prob, fn, "columns", jcol, prob->data.ncols, 1)) return rc;
    if (!dval) return fail(prob, kErrArgument, "%s: null result pointer", fn);
    auto it = prob->data.quad.find(quadKey(icol, jcol));
    *dval = it == prob->data.quad.end() ? 0.0 : it->second;
    return 0;
  });
}

}  // extern "C"
