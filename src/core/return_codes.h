// Grouping of return codes, as the drivers test them.
#pragma once

#include "ondrix.h"

// A solve ended with a feasible point that is not optimal: -100..-199, the
// unbounded code -300, and the limits with a feasible point -400..-409.
inline bool isFeasibleEnding(int code) {
  return (code <= -100 && code >= -199) || code == ODX_RC_UNBOUNDED || (code <= -400 && code >= -409);
}
inline bool isInfeasibleEnding(int code) { return code <= -200 && code >= -299; }
inline bool isLimitWithoutFeasible(int code) { return code <= -410 && code >= -419; }
inline bool isErrorCode(int code) { return code <= -500; }
