// Bound types of variables and constraints, user and internal alike.
#pragma once

#include "core/numeric_utils.h"
#include "ondrix.h"

enum BoundType { BOUND_FREE = 0, BOUND_LOWER = 1, BOUND_UPPER = 2, BOUND_BOTH = 3, BOUND_EQUAL = 4 };

constexpr double BOUND_EQUAL_TOL = 0x1p-51;  // bounds this close are one value

// A bound is finite inside +-ODX_INFBOUND.
inline bool finiteLower(double bound) { return bound > -ODX_INFBOUND; }
inline bool finiteUpper(double bound) { return bound < ODX_INFBOUND; }

// The bound types with a finite lower or upper side.
inline bool typeHasLower(int type) { return type == BOUND_LOWER || type == BOUND_BOTH; }
inline bool typeHasUpper(int type) { return type == BOUND_UPPER || type == BOUND_BOTH; }

// Bound type of one item from its two bounds; beyond +-ODX_INFBOUND a bound
// is infinite.
inline int classifyBounds(double lo, double up) {
  const bool hasLo = finiteLower(lo), hasUp = finiteUpper(up);
  if (hasLo && hasUp) return nearlyEqual(lo, up, BOUND_EQUAL_TOL) ? BOUND_EQUAL : BOUND_BOTH;
  if (hasLo) return BOUND_LOWER;
  return hasUp ? BOUND_UPPER : BOUND_FREE;
}
