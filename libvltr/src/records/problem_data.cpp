// Upkeep of the problem data shared by the building, deleting and solving
// functions.
#include <algorithm>

#include "matrix_assembly.h"
#include "name_list.h"

namespace vltr {

void settleMatrix(ProblemData &data) {
  if (data.pending.empty()) return;
  std::vector<MatrixEntry> entries = matrixEntries(data);
  // Pending values are added to stored ones: a stored 5 with a pending -2 becomes 3, and with -5
  // the sum is 0 and the entry disappears.
  entries.insert(entries.end(), data.pending.begin(), data.pending.end());
  data.pending.clear();
  data.pending.shrink_to_fit();
  // The map holds positions in pending, so it has to be emptied along with it.
  data.pendingChanges.clear();
  assembleColumns(data, entries, Repeats::kSum);
}

void extendDefaults(ProblemData &data) {
  const size_t n = static_cast<size_t>(data.ncols), m = static_cast<size_t>(data.nrows);
  // Resizing also cuts vectors that are too long, so ncols and nrows must be current before the
  // call.
  data.colType.resize(n, 'C');
  if (!data.colLimit.empty()) data.colLimit.resize(n, 0.0);
  data.indicatorCol.resize(m, -1);
  data.indicatorComp.resize(m, 0);
  resizeNames(data.colNames, data.ncols);
  resizeNames(data.rowNames, data.nrows);
  resizeNames(data.setNames, static_cast<int>(data.sets.size()));
}

int globalEntities(const ProblemData &data) {
  int count = static_cast<int>(data.sets.size());
  for (char type : data.colType)
    if (type != 'C') ++count;
  return count;
}

int nameLengthUnits(const ProblemData &data) {
  const size_t longest =
      std::max({data.rowNames.longest, data.colNames.longest, data.setNames.longest, static_cast<size_t>(1)});
  // Rounds up: a longest name of 8 bytes gives 1 unit, one of 9 gives 2.
  return static_cast<int>((longest + 7) / 8);
}

}  // namespace vltr
