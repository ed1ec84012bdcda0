// What the parallel drivers keep of their trials: the classification of a
// trial, the best trial so far, the summed counts, and the copy of the
// best trial into the driver's context at the end of a run.
#pragma once

#include "core/context.h"
#include "driver/worker_subsolver.h"

// A trial's standing, from its code and error measures.
struct TrialClass {
  bool feasible;
  bool optimal;
  double feasScale;  // absolute over relative error, 1 without a relative one
  double optScale;
};

// feastol and feastolAbs are the sub-solver's option values.
TrialClass classifyTrial(const TrialOutcome &outcome, double feastol, double feastolAbs);

// Whether candidate is strictly better than best for the objective goal;
// never for a goal other than minimize or maximize.
bool objectiveBetter(int objGoal, double candidate, double best);

// The best trial of a run.  The arrays come from the memory helpers.
struct BestTrial {
  double obj;
  double *x;       // n
  double *lambda;  // multiplier count
  double *values;  // m constraint (or residual) values
  double absFeas;
  double feasScale;
  double absOpt;
  double optScale;
  int status;
};

// Sums of the trials' counts.
struct TrialSums {
  int iters;
  int minorIters;
  int cgIters;
  int fc;
  int ga;
  int h;
  int hv;
  float evalTime;  // the trials' TIMER_EVAL_ALL totals
};

// Allocates the arrays (zeros) and sets the starting values: objective
// +-objrange for the goal, errors 1e20 with scales 1, the given status.
void initBestTrial(ODX_context *ctx, const ProblemDims &dims, int status, BestTrial *best);
void releaseBestTrial(BestTrial *best);

// Keeps a worker's finished trial as the best.
void keepAsBest(const WorkerState &w, const TrialOutcome &outcome, const TrialClass &cls, BestTrial *best);

// The driver's verdict on a finished trial: kept as the best when
// newBest, with the driver's debug line for either verdict (debug 2).
void takeBestVerdict(ODX_context *ctx, const WorkerState &w, const TrialOutcome &outcome, const TrialClass &cls,
                     bool newBest, const char *keptLine, const char *ignoredLine, BestTrial *best);

// Adds a sub-solver's counts of its last solve.
void addTrialCounts(ODX_context *sub, TrialSums *sums);

// The end of a run: the best trial becomes the context's result (code,
// objective, point, multipliers, values, errors) and the sums its counts,
// with one function evaluation more per trial started (each trial's start
// point) and evalTime as the evaluation time.
void copyBestToContext(ODX_context *ctx, const ProblemDims &dims, const BestTrial &best, const TrialSums &sums,
                       int trialsStarted, float evalTime);
