// Multistart (ms_enable 1): local solves of the problem from a series of
// start points on an OpenMP team of workers.  The points are drawn inside
// the variable bounds or around a centre point (the caller's start point),
// points whose evaluation fails are replaced, the best local solution by a
// fixed rule becomes the context's result, distinct feasible solutions go
// to the repository, the user's ms_process_callback hears of every local
// solve, and the run stops by ms_terminate, ms_maxsolves, the time limits,
// the evaluation-failure limit or the user.
#pragma once

#include "core/context.h"
#include "driver/multistart_repository.h"
#include "driver/trial_results.h"
#include "driver/worker_subsolver.h"

struct MultiStartRecord {
  int trialsStarted;  // under trialctr
  // Changed under mssol, the sums under mscount; the start-point generation
  // reads the counts on any worker.
  SharedInt solves;
  SharedInt feasibleCount;
  double *centre;     // n: the centre of the start-point generation
  int optimalFound;
  int feasibleFound;
  BestTrial best;
  SharedInt failures;  // a worker's consecutive evaluation failures once they reached the limit
  int failureLimit;  // consecutive failures a worker may have
  TrialSums sums;
  float startPointEvalTime;  // wall seconds of the start-point evaluations
  MultiStartRepository *repository;
};

// The record (zero-filled), its arrays and its repository (may unwind); failureLimit is
// taken from ms_maxsolves as it stands.
void msCreateRecord(ODX_context *ctx, MultiStartRecord **slot, const ProblemDims &dims);
void msFreeRecord(ODX_context *ctx, MultiStartRecord **slot);

// The body of the driver's OpenMP region.
void multiStartWorker(ParallelRunArgs *args);

// A new start point into x.  k is the calling worker's count of
// consecutive evaluation failures; draws come from *randomState.
void msGenerateStartPoint(ODX_context *ctx, const MultiStartRecord &record, int k, int *randomState, double *x);

// x[i] into the bounds of variable i, and into [-1e20, 1e20].
void clampToVarBounds(ODX_context *ctx, int i, double *x);

// Resets the worker's consecutive-failure count, or adds one for a failed
// start-point evaluation.
void msCountEvalFailure(ODX_context *ctx, int failed, int *consecutiveFailures);

// Calls the user's ms_process_callback after a local solve: 0, -504 (the
// user stops the run) or -500 (the callback failed).
int msCallProcessCallback(ODX_context *ctx, double *obj, const double *x, const double *lambda, double *c,
                          void *userParams);

// Whether a finished local solve (already counted in record.solves)
// becomes the best: the first one; before a feasible one, a feasible one
// or a smaller feasibility error; then a feasible one with a strictly
// better objective.
bool msIsNewBest(const MultiStartRecord &record, const TrialClass &cls, double obj, double absFeas, int objGoal);

// 1 when the run is to stop, after copying the best result into the
// context; else 0.
int msCheckStop(ODX_context *ctx, MultiStartRecord *record);
