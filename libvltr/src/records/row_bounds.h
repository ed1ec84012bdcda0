// Lower and upper limits of a row's activity from its type, rhs and range.
#pragma once

#include "vltr.h"

namespace vltr {

inline bool isRowType(char type) {
  return type == 'L' || type == 'G' || type == 'E' || type == 'R' || type == 'N';
}

// Values at or beyond +-VLTR_INFINITY mean "no limit": a 'G' row with rhs
// +infinity and a 'L' row with rhs -infinity are free, and no limit handed
// on lies beyond the infinity (the engines assert on such values).  The
// loaders refuse the equality and range rows whose limits would.
inline void rowBounds(char type, double rhs, double range, double *lower, double *upper) {
  *lower = -VLTR_INFINITY;
  *upper = VLTR_INFINITY;
  switch (type) {
    case 'L': *upper = rhs; break;
    case 'G': *lower = rhs; break;
    case 'E': *lower = *upper = rhs; break;
    case 'R': *lower = range >= VLTR_INFINITY ? -VLTR_INFINITY : rhs - range; *upper = rhs; break;
    default: break;
  }
  if (*lower <= -VLTR_INFINITY || *lower >= VLTR_INFINITY) *lower = -VLTR_INFINITY;
  if (*upper >= VLTR_INFINITY || *upper <= -VLTR_INFINITY) *upper = VLTR_INFINITY;
}

}  // namespace vltr
