// Entries of the symmetric Q, stored once under (lower index, higher index).
#pragma once

#include <algorithm>
#include <utility>

#include "matrix_assembly.h"

namespace vltr {

inline std::pair<int, int> quadKey(int i, int j) { return {std::min(i, j), std::max(i, j)}; }

// Adds v to Q(i,j) (Repeats::kSum) or sets it; an entry that becomes 0 goes.
inline void putQuadEntry(ProblemData &data, int i, int j, double v, Repeats repeats) {
  auto key = quadKey(i, j);
  double next = v;
  auto it = data.quad.find(key);
  if (it != data.quad.end() && repeats == Repeats::kSum) next += it->second;
  if (next == 0.0) {
    if (it != data.quad.end()) data.quad.erase(it);
  } else {
    data.quad[key] = next;
  }
}

}  // namespace vltr
