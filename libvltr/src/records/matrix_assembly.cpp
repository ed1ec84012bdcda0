#include "matrix_assembly.h"

#include <algorithm>

namespace vltr {

void assembleColumns(ProblemData &data, std::vector<MatrixEntry> &entries, Repeats repeats) {
  // Stable, so that among repeats the later one comes last; entries in
  // order already (a file read column by column) are left as they are.
  const auto before = [](const MatrixEntry &a, const MatrixEntry &b) {
    return a.col != b.col ? a.col < b.col : a.row < b.row;
  };
  if (!std::is_sorted(entries.begin(), entries.end(), before)) std::stable_sort(entries.begin(), entries.end(), before);
  std::vector<MatrixEntry> merged;
  merged.reserve(entries.size());
  for (const MatrixEntry &e : entries) {
    if (!merged.empty() && merged.back().col == e.col && merged.back().row == e.row) {
      merged.back().value = repeats == Repeats::kSum ? merged.back().value + e.value : e.value;
    } else {
      merged.push_back(e);
    }
  }
  data.colStart.assign(static_cast<size_t>(data.ncols) + 1, 0);
  // Exactly the room the entries need (zeros are dropped: at most that).
  std::vector<int>(merged.size()).swap(data.rowIndex);
  std::vector<double>(merged.size()).swap(data.value);
  size_t kept = 0;
  for (const MatrixEntry &e : merged) {
    if (e.value == 0.0) continue;
    data.colStart[static_cast<size_t>(e.col) + 1]++;
    data.rowIndex[kept] = e.row;
    data.value[kept++] = e.value;
  }
  data.rowIndex.resize(kept);
  data.value.resize(kept);
  for (int j = 0; j < data.ncols; ++j) data.colStart[j + 1] += data.colStart[j];
}

std::vector<MatrixEntry> matrixEntries(const ProblemData &data) {
  std::vector<MatrixEntry> entries;
  entries.reserve(data.value.size());
  for (int j = 0; j < data.ncols; ++j)
    for (int k = data.colStart[j]; k < data.colStart[j + 1]; ++k) entries.push_back({j, data.rowIndex[k], data.value[k]});
  return entries;
}

}  // namespace vltr
