// Orderings: a quicksort of double keys that carries an int companion
// array along, and a stable counting sort of coordinate entries by row.
#pragma once

#include "core/context.h"

// Hoare partition of keys[lo..hi] around keys[lo]; the companion entries
// move with their keys.  Returns the split point p, lo <= p < hi.
int partitionDoubles(double *keys, int *companion, int lo, int hi);
// Sorts keys[lo..hi] (inclusive) ascending, not stably, moving the
// companion entries with their keys.
void quickSortDoubles(double *keys, int *companion, int lo, int hi);

// Stable counting sort of n 1-based keys (rows 1..nrows): sortedKeys in
// ascending order, permutation[j] the 0-based input position of the entry
// now at j, rowStarts[r] the 0-based position of the first entry of row
// r + 1.
void sortTripletsByRow1(ODX_context *ctx, const int *keys, int *sortedKeys, int *permutation, int *rowStarts,
                        int nrows, int n);
