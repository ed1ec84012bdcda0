// The bucket layout of a system's pattern: every stored entry (one
// triangle, 1-based) belongs to the bucket of its smaller index, and a
// bucket's entries sit together in the order they were placed.  The
// assemblies refill values in that same order, so a pattern is placed once
// per solve and each assembly only writes values.
//
// PARDISO reads the buckets as compressed upper rows whose column indices
// must increase; the pattern is sorted once and every assembly reorders its
// values the same way.
#pragma once

#include "core/context.h"
#include "core/fields/linsolver_workspace.h"

// Turns the bucket sizes held in ws->fillCounters into 0-based bucket
// starts (prefix sums, ws->bucketStarts[order] the entry count) and clears
// the counters for the placement.
void startBuckets(LinsolverWorkspace *ws);

// The position of the next entry of bucket (0-based) and the advance of its
// counter.  base is the index base of the bucket starts: 0 while the
// pattern is placed, 1 once finishBuckets ran.
inline int nextBucketSlot(LinsolverWorkspace *ws, int bucket, int base) {
  return ws->bucketStarts[bucket] - base + ws->fillCounters[bucket]++;
}

// Clears the fill counters before an assembly.
void clearBucketCounters(LinsolverWorkspace *ws);

// PARDISO only: within every bucket the larger indices (ws->rows) are put
// in increasing order, and ws->sortedPositions gets, for each sorted
// entry, its bucket-local position before sorting.  One stable counting
// sort of the whole pattern by the larger index serves every bucket at
// once.  The bucket starts are still 0-based.
void sortBucketsForPardiso(ODX_context *ctx, LinsolverWorkspace *ws);

// Makes the bucket starts 1-based: PARDISO's row pointer.
void finishBuckets(LinsolverWorkspace *ws);

// PARDISO only: reorders the values, written in placement order, into the
// sorted order of the pattern; scratch holds entryCount values.
void applySortedPositions(LinsolverWorkspace *ws, double *scratch);
