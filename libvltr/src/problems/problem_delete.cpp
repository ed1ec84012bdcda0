// Deleting rows, columns and sets; the survivors keep their order and are
// renumbered down.
#include "nonlinear_record/slp_follow.h"
#include "records/api_guard.h"
#include "records/argument_checks.h"
#include "records/matrix_assembly.h"
#include "records/name_list.h"

using namespace vltr;

namespace {

// Keep flags of count objects after deleting the listed indices, or an
// empty vector with a failure recorded (an index out of range or listed twice).
std::vector<char> keepFlags(vltr_problem_s *prob, const char *fn, int n, const int *mindex, int count,
                            const char *noun, int *code) {
  *code = requireCount(prob, fn, "count", n);
  if (!*code) *code = requireArray(prob, fn, "mindex", mindex, n);
  if (*code) return {};
  std::vector<char> keep(static_cast<size_t>(count), 1);
  for (int k = 0; k < n; ++k) {
    // The range check comes first, because mindex[k] is used as a subscript of keep right after
    // it.
    if ((*code = requireIndex(prob, fn, noun, mindex[k], count, k))) return {};
    if (!keep[mindex[k]]) {
      *code = fail(prob, kErrArgument, "%s: index %d is listed twice", fn, mindex[k]);
      return {};
    }
    keep[mindex[k]] = 0;
  }
  // Can be empty without a failure, when count is 0, so callers test the code and not the vector.
  return keep;
}

// New index of every old one (-1 for a deleted one).
std::vector<int> newIndices(const std::vector<char> &keep) {
  // Flags 1,0,1,1 give 0,-1,1,2: survivors get rising numbers without gaps.
  std::vector<int> index(keep.size(), -1);
  int next = 0;
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) index[i] = next++;
  return index;
}

// Compacts in place: next never passes i, so a value is read before its slot is overwritten. The
// loop stops at the shorter of the two vectors, and the resize cuts off the rest.
template <typename T>
void keepEntries(std::vector<T> &values, const std::vector<char> &keep) {
  size_t next = 0;
  for (size_t i = 0; i < values.size() && i < keep.size(); ++i)
    if (keep[i]) values[next++] = values[i];
  values.resize(next);
}

// Quadratic entries keyed by column pairs, renumbered; entries on a deleted column go.
QuadMap renumberQuad(const QuadMap &quad, const std::vector<int> &index) {
  QuadMap out;
  for (const auto &entry : quad) {
    const int i = index[entry.first.first], j = index[entry.first.second];
    // Survivors keep their relative order, so two different pairs stay different and emplace finds
    // no key taken.
    if (i >= 0 && j >= 0) out.emplace(std::make_pair(i, j), entry.second);
  }
  return out;
}

// The matrix with rows and columns renumbered by rowIndex and colIndex
// (null: unchanged); entries on a deleted (-1) row or column go.
std::vector<MatrixEntry> renumberedEntries(ProblemData &d, const int *rowIndex, const int *colIndex) {
  // Settling comes first, since both the size reserved and the entries read below are taken from
  // the settled matrix.
  settleMatrix(d);
  std::vector<MatrixEntry> kept;
  kept.reserve(d.value.size());
  for (const MatrixEntry &e : matrixEntries(d)) {
    const int row = rowIndex ? rowIndex[e.row] : e.row, col = colIndex ? colIndex[e.col] : e.col;
    if (row >= 0 && col >= 0) kept.push_back({col, row, e.value});
  }
  return kept;
}

}  // namespace

namespace vltr {

// Takes the entries out under the old numbering, shrinks the per-row arrays, then rebuilds the
// matrix under the new one. Basis, SLPs and the change mark are left to the caller; VLTRdelrows
// shows what has to follow.
void removeRows(ProblemData &d, const std::vector<char> &keep) {
  const std::vector<int> index = newIndices(keep);
  std::vector<MatrixEntry> kept = renumberedEntries(d, index.data(), nullptr);
  keepEntries(d.rowType, keep);
  keepEntries(d.rhs, keep);
  keepEntries(d.range, keep);
  keepEntries(d.indicatorCol, keep);
  keepEntries(d.indicatorComp, keep);
  keepNames(d.rowNames, keep);
  // Keys are row numbers, so the map is rebuilt: after deleting row 1, the terms of row 3 sit
  // under key 2.
  std::map<int, QuadMap> rowQuad;
  for (auto &entry : d.rowQuad)
    if (index[entry.first] >= 0) rowQuad[index[entry.first]] = std::move(entry.second);
  d.rowQuad.swap(rowQuad);
  // Counted from the compacted array, and set before the rebuild so that assembleColumns meets the
  // new row count.
  d.nrows = static_cast<int>(d.rowType.size());
  assembleColumns(d, kept, Repeats::kSum);
}

}  // namespace vltr

extern "C" {

int VLTRdelrows(VLTRprob prob, int nrows, const int mindex[]) {
  const char *fn = "VLTRdelrows";
  return problemCall(prob, fn, [&] {
    int code = 0;
    const std::vector<char> keep = keepFlags(prob, fn, nrows, mindex, prob->data.nrows, "rows", &code);
    if (code) return code;
    // Asked before the rows go, since the flags used on basis.row count the old rows.
    const bool held = basisHeld(*prob);
    removeRows(prob->data, keep);
    if (held) keepEntries(prob->basis.row, keep);
    // The flag tells rows (true) from columns (false, as in VLTRdelcols); the map leads from old
    // numbers to new ones.
    slpsFollowDeletion(*prob, true, newIndices(keep));
    markChanged(*prob);
    return 0;
  });
}

int VLTRdelcols(VLTRprob prob, int ncols, const int mindex[]) {
  const char *fn = "VLTRdelcols";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    int code = 0;
    const std::vector<char> keep = keepFlags(prob, fn, ncols, mindex, d.ncols, "columns", &code);
    if (code) return code;
    const std::vector<int> index = newIndices(keep);
    // Taken before the arrays below shrink, while the matrix and the index map still agree on the
    // old columns.
    std::vector<MatrixEntry> kept = renumberedEntries(d, nullptr, index.data());
    keepEntries(d.obj, keep);
    keepEntries(d.colLower, keep);
    keepEntries(d.colUpper, keep);
    keepEntries(d.colType, keep);
    if (!d.colLimit.empty()) keepEntries(d.colLimit, keep);
    keepNames(d.colNames, keep);
    d.quad = renumberQuad(d.quad, index);
    for (auto &entry : d.rowQuad) entry.second = renumberQuad(entry.second, index);
    // Drops rows whose quadratic terms all lay on deleted columns, so that no row keeps an empty
    // map; VLTRchgqrowcoeff follows the same rule. Since erase returns the next iterator, the loop
    // can go on after a removal.
    for (auto it = d.rowQuad.begin(); it != d.rowQuad.end();)
      it = it->second.empty() ? d.rowQuad.erase(it) : std::next(it);
    for (SetRecord &set : d.sets) {
      // Members and weights are squeezed in step. Members 1,3,4 become 1,3 when column 3 is
      // deleted, the old 4 being the new 3. A set that loses all its members stays as an empty
      // one, so set numbers do not shift.
      size_t next = 0;
      for (size_t k = 0; k < set.cols.size(); ++k)
        if (index[set.cols[k]] >= 0) {
          set.cols[next] = index[set.cols[k]];
          set.weights[next] = set.weights[k];
          ++next;
        }
      set.cols.resize(next);
      set.weights.resize(next);
    }
    // A row whose indicator column goes becomes an ordinary row.
    for (int i = 0; i < d.nrows; ++i) {
      if (d.indicatorCol[i] < 0) continue;
      // The map gives -1 for a deleted column, and a negative indicatorCol already means a row
      // without indicator.
      d.indicatorCol[i] = index[d.indicatorCol[i]];
      if (d.indicatorCol[i] < 0) d.indicatorComp[i] = 0;
    }
    const bool held = basisHeld(*prob);
    // Compared with the old column count, so it must come before the subtraction below. A held
    // basis may lack column values.
    const bool withValues = prob->basis.x.size() == static_cast<size_t>(d.ncols);
    // Subtracting the list length is right because keepFlags refuses repeated indices: as many
    // columns go as were listed.
    d.ncols -= ncols;
    assembleColumns(d, kept, Repeats::kSum);
    if (held) keepEntries(prob->basis.col, keep);
    if (held && withValues) keepEntries(prob->basis.x, keep);
    slpsFollowDeletion(*prob, false, index);
    markChanged(*prob);
    return 0;
  });
}

int VLTRdelsets(VLTRprob prob, int nsets, const int mindex[]) {
  const char *fn = "VLTRdelsets";
  return problemCall(prob, fn, [&] {
    ProblemData &d = prob->data;
    int code = 0;
    const std::vector<char> keep = keepFlags(prob, fn, nsets, mindex, static_cast<int>(d.sets.size()), "sets", &code);
    if (code) return code;
    std::vector<SetRecord> sets;
    // Kept sets move over in order and the names are filtered with the same flags, so a set and
    // its name stay together. The member columns themselves remain in the problem.
    for (size_t s = 0; s < d.sets.size(); ++s)
      if (keep[s]) sets.push_back(std::move(d.sets[s]));
    d.sets.swap(sets);
    keepNames(d.setNames, keep);
    markChanged(*prob);
    return 0;
  });
}

}  // extern "C"
