// Several algorithms at once (algorithm 5): the four algorithms solve the
// problem side by side on the OpenMP team, the best result by a fixed rule
// becomes the context's result, and the run stops by ma_terminate or the
// time limits ma_maxtime_cpu and ma_maxtime_real.
#pragma once

#include "core/context.h"
#include "driver/trial_results.h"
#include "driver/worker_subsolver.h"

// Trial t runs algorithm t + 1: Direct and CG interior point, active set,
// SQP.
constexpr int MA_TRIALS = 4;

struct MultiAlgRecord {
  int trialsStarted;  // under trialctr
  int solves;         // the rest under masol, the sums under macount
  int feasibleCount;
  int optimalFound;
  int feasibleFound;
  BestTrial best;
  TrialSums sums;
};

// The body of the driver's OpenMP region.
void multiAlgWorker(ParallelRunArgs *args);

// Whether a finished trial (already counted in record.solves) becomes the
// best: the first one; before a feasible one, a feasible one or a smaller
// feasibility error; before an optimal one, an optimal one or a feasible
// one with a better objective; then an optimal one with a better objective.
bool maIsNewBest(const MultiAlgRecord &record, const TrialClass &cls, double obj, double absFeas, int objGoal);

// 1 when the run is to stop, after copying the best result into the
// context; else 0.
int maCheckStop(ODX_context *ctx, MultiAlgRecord *record);

void maFreeRecord(ODX_context *ctx, MultiAlgRecord **slot);
