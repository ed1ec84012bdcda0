// Entries of the symmetric Q, stored once under (lower index, higher index).
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "matrix_assembly.h"
#include "quad_map.h"

namespace vltr {

inline std::pair<int, int> quadKey(int i, int j) { return {std::min(i, j), std::max(i, j)}; }

// Adds the value of each entry of batch (keys made by quadKey) to Q
// (Repeats::kSum) or sets it, in the batch's order; an entry that becomes 0
// goes.  One sort of the batch and one pass over the entries present,
// whatever the batch's order.
inline void putQuadEntries(QuadMap &q, std::vector<QuadMap::value_type> &&batch, Repeats repeats) {
  std::stable_sort(batch.begin(), batch.end(),
                   [](const QuadMap::value_type &a, const QuadMap::value_type &b) { return a.first < b.first; });
  if (repeats == Repeats::kSum)
    q.merge(batch, [](double sofar, double next) { return sofar + next; });
  else
    q.merge(batch, [](double, double next) { return next; });
}

// The same for n entries Q(i[k], j[k]) += or = v[k].
inline void putQuadEntries(QuadMap &q, size_t n, const int i[], const int j[], const double v[], Repeats repeats) {
  std::vector<QuadMap::value_type> batch(n);
  for (size_t k = 0; k < n; ++k) batch[k] = {quadKey(i[k], j[k]), v[k]};
  putQuadEntries(q, std::move(batch), repeats);
}

}  // namespace vltr
