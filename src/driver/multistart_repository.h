// The multistart feasible-point repository: up to ms_num_to_save distinct
// feasible local solutions, best first by objective and then by the error
// measures, kept up to date in ondrix_mspoints.log under outdir.
//
// Not thread-safe by itself: the multistart driver calls it under its
// solution critical section, which also serialises the file rewrites.
// Inserting never unwinds (it runs on worker threads): a slot that cannot
// be allocated shrinks the capacity instead.
#pragma once

#include "core/context.h"

struct MultiStartRepository {
  int capacity;  // lowered to count when a further slot cannot be allocated
  double tolerance;
  int writeFile;  // rewrite the file after every insert that stores a point
  int goal;       // objective goal; neither minimize nor maximize: no objective order
  int n;
  int m;
  int multiplierCount;
  int count;
  // Per slot, capacity entries each.
  double *obj;
  double *feasErrAbs;
  double *feasErrRel;
  double *optErrAbs;
  double *optErrRel;
  int *status;
  int *localSolveNumber;
  int *written;
  double **xSlots;
  double **lambdaSlots;
};

// Null when capacity < 0, n <= 0 or m < 0.  Capacity 0 gives a header that
// stores nothing and writes no file; otherwise the file is written once
// with its heading.  Allocates through the memory helpers (may unwind).
MultiStartRepository *createRepository(ODX_context *ctx, int capacity, double tolerance, int writeFile, int goal,
                                       int n, int m, int multiplierCount);

// A point and its measures as the repository keeps them.
struct RepositoryPoint {
  const double *x;
  const double *lambda;
  int status;
  int localSolveNumber;
  double obj;
  double feasErrAbs;
  double feasErrRel;
  double optErrAbs;
  double optErrRel;
};

// Stores the point unless it duplicates a stored one within the tolerance,
// or the repository is full and the point ranks after its worst point.
void repositoryInsert(MultiStartRepository *rep, ODX_context *ctx, const RepositoryPoint &point);

// The ranking keys of a point: objective (by the goal), then the absolute
// and relative feasibility errors, then the absolute and relative
// optimality errors, the smaller first.
struct RankKeys {
  double obj;
  double feasErrAbs;
  double feasErrRel;
  double optErrAbs;
  double optErrRel;
};
// 1 when a ranks before b, -1 when b ranks before a, 0 when they rank equal.
int compareRepositoryPoints(int goal, const RankKeys &a, const RankKeys &b);

// Exact equality with tolerance 0, else the scaled relative test.
int repositoryValuesEqual(double a, double b, double tolerance);

// Rewrites ondrix_mspoints.log with every stored point, best first.
void writeRepositoryFile(MultiStartRepository *rep, ODX_context *ctx);

// Null is ignored.
void freeRepository(MultiStartRepository *rep);
