#include "linalg/kernels/orderings.h"

#include "linalg/kernels/vector_helpers.h"

int partitionDoubles(double *keys, int *companion, int lo, int hi) {
  double pivot = keys[lo];
  int i = lo - 1, j = hi + 1;
  for (;;) {
    do j--;
    while (keys[j] > pivot);
    do i++;
    while (keys[i] < pivot);
    if (i >= j) return j;
    double k = keys[i];
    keys[i] = keys[j];
    keys[j] = k;
    int c = companion[i];
    companion[i] = companion[j];
    companion[j] = c;
  }
}

void quickSortDoubles(double *keys, int *companion, int lo, int hi) {
  // Recursing into the smaller part keeps the stack depth logarithmic on
  // any input (a first-element pivot splits reversed keys 1 : n - 1); the
  // parts are disjoint, so the order of treating them does not change the
  // result.
  while (lo < hi) {
    int p = partitionDoubles(keys, companion, lo, hi);
    if (p - lo < hi - p) {
      quickSortDoubles(keys, companion, lo, p);
      lo = p + 1;
    } else {
      quickSortDoubles(keys, companion, p + 1, hi);
      hi = p;
    }
  }
}

void sortTripletsByRow1(ODX_context *ctx, const int *keys, int *sortedKeys, int *permutation, int *rowStarts,
                        int nrows, int n) {
  int *counter = rowStarts;
  fillInts(ctx, nrows, counter, 1, 0);
  for (int k = 0; k < n; k++) counter[keys[k] - 1] += 1;
  for (int r = 1; r < nrows; r++) counter[r] += counter[r - 1];
  // Placing from the last entry down keeps equal keys in input order and
  // leaves each counter at its row's start.
  for (int k = n - 1; k >= 0; k--) {
    int p = --counter[keys[k] - 1];
    sortedKeys[p] = keys[k];
    permutation[p] = k;
  }
}
