// Which method a resolved algorithm value names.
#pragma once

#include "core/fields/resolved_options.h"

inline bool isBarrierAlgorithm(int algorithm) {
  return algorithm == ALGORITHM_BAR_DIRECT || algorithm == ALGORITHM_BAR_CG;
}
inline bool isActiveSetAlgorithm(int algorithm) {
  return algorithm == ALGORITHM_ACTIVE_SET || algorithm == ALGORITHM_SQP;
}
