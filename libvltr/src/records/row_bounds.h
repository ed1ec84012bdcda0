// Lower and upper limits of a row's activity from its type, rhs and range.
#pragma once

#include "vltr.h"

namespace vltr {

inline bool isRowType(char type) {
  return type == 'L' || type == 'G' || type == 'E' || type == 'R' || type == 'N';
}

inline void rowBounds(char type, double rhs, double range, double *lower, double *upper) {
  *lower = -VLTR_INFINITY;
  *upper = VLTR_INFINITY;
  switch (type) {
    case 'L': *upper = rhs; break;
    case 'G': *lower = rhs; break;
    case 'E': *lower = *upper = rhs; break;
    case 'R': *lower = rhs - range; *upper = rhs; break;
    default: break;
  }
}

}  // namespace vltr
