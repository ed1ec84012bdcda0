/*
 * Builds the bucket layout of a symmetric pattern from counted sizes and, for PARDISO, sorts each
 * bucket and remembers the reordering for later values. startBuckets comes first, the sort works
 * on 0-based starts, and finishBuckets shifts them once; applySortedPositions expects the shifted
 * starts.
 */
#include "linalg/linear_systems/bucket_pattern.h"

#include <string.h>

#include "core/memory.h"
#include "linalg/kernels/orderings.h"

void startBuckets(LinsolverWorkspace *ws) {
  int start = 0;
  // Sizes 2, 0, 3 give starts 0, 2, 2, 5; an empty bucket shares its start with the next one.
  for (int c = 0; c < ws->order; c++) {
    ws->bucketStarts[c] = start;
    start += ws->fillCounters[c];
    ws->fillCounters[c] = 0;
  }
  ws->bucketStarts[ws->order] = start;
}

void clearBucketCounters(LinsolverWorkspace *ws) {
  if (ws->order > 0) memset(ws->fillCounters, 0, (size_t)ws->order * sizeof(int));
}

void sortBucketsForPardiso(ODX_context *ctx, LinsolverWorkspace *ws) {
  const int n = ws->entryCount;
  resizeInts(ctx, &ws->sortedPositions, n > 0 ? (uint64_t)n : 1);
  if (n == 0 || ws->order == 0) return;
  ScratchBlock<int> sortedKeys(ctx, (uint64_t)n);
  ScratchBlock<int> permutation(ctx, (uint64_t)n);
  ScratchBlock<int> counters(ctx, (uint64_t)ws->order);
  sortTripletsByRow1(ctx, ws->rows, sortedKeys.get(), permutation.get(), counters.get(), ws->order, n);
  // Walking the entries by increasing larger index hands each bucket its
  // entries in increasing order; the stable sort keeps equal ones in
  // placement order.
  clearBucketCounters(ws);
  // A bucket with larger indices 3, 1, 2 gets sortedPositions 1, 2, 0. ws->cols needs no
  // reordering because all entries of a bucket have the same smaller index.
  for (int j = 0; j < n; j++) {
    const int entry = permutation.get()[j];
    const int bucket = ws->cols[entry] - 1;
    const int slot = nextBucketSlot(ws, bucket, 0);
    ws->sortedPositions[slot] = entry - ws->bucketStarts[bucket];
  }
  // The sorted keys are no longer needed, so their block holds the copy that the in-place rewrite
  // of ws->rows reads from.
  int *original = sortedKeys.get();
  memcpy(original, ws->rows, (size_t)n * sizeof(int));
  for (int c = 0; c < ws->order; c++)
    for (int slot = ws->bucketStarts[c]; slot < ws->bucketStarts[c + 1]; slot++)
      ws->rows[slot] = original[ws->bucketStarts[c] + ws->sortedPositions[slot]];
  clearBucketCounters(ws);
}

void finishBuckets(LinsolverWorkspace *ws) {
  for (int c = 0; c <= ws->order; c++) ws->bucketStarts[c] += 1;
}

void applySortedPositions(LinsolverWorkspace *ws, double *scratch) {
  const int n = ws->entryCount;
  // The copy is needed because the loop overwrites slots it still has to read.
  if (n > 0) memcpy(scratch, ws->values, (size_t)n * sizeof(double));
  for (int c = 0; c < ws->order; c++) {
    const int start = ws->bucketStarts[c] - 1;
    const int end = ws->bucketStarts[c + 1] - 1;
    for (int slot = start; slot < end; slot++) ws->values[slot] = scratch[start + ws->sortedPositions[slot]];
  }
}
