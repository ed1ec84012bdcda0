// The counts a load derives from the caller's sizes, formed in 64 bits and
// checked against the int range before they size anything.
#pragma once

#include <limits.h>
#include <stdint.h>

// The largest count derived from the caller's sizes (entries of a dense or
// split pattern, rows plus variables): the count and the one-based
// compressed-row start just past it must both fit an int.
constexpr int64_t MAX_DERIVED_COUNT = INT_MAX - 1;
inline bool fitsDerivedCount(int64_t count) { return count >= 0 && count <= MAX_DERIVED_COUNT; }

// Entries of a dense upper triangle of order n, formed in 64 bits.
inline int64_t denseTriangleCount(int n) { return (int64_t)n * ((int64_t)n + 1) / 2; }
