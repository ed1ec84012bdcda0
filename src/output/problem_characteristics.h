// The problem-characteristics block printed once at the start of a run.
#pragma once

#include "core/context.h"

// Variables by their bounds and constraints by kind and linearity.  A range
// constraint (two finite, different bounds) counts in range and in its
// inequality class.
struct ProblemCharacteristicCounts {
  int fixed;
  int boundedBoth;
  int boundedBelow;
  int boundedAbove;
  int free;
  int linearEqualities;
  int linearInequalities;
  int nonlinearEqualities;
  int nonlinearInequalities;
  int range;
};

// Adds the problem's numbers to the counters, which the caller zeroes.
void countProblemCharacteristics(ODX_context *ctx, int n, const double *xLo, const double *xUp, int m,
                                 const int *cType, const double *cLo, const double *cUp,
                                 ProblemCharacteristicCounts &counts);

// With presolve on (continuous problems) the internal problem's numbers
// stand beside the user's.
void printProblemCharacteristics(ODX_context *ctx);
