// The Tuner (option tuner): the problem is solved once per combination of
// option values on the OpenMP team, the best solve becomes the context's
// result, and a report tells how each tried value fared.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "core/context.h"
#include "driver/trial_results.h"
#include "driver/worker_subsolver.h"
#include "options/option_snapshot.h"

// The result code of a run before any solve has finished.
constexpr int TUNER_NO_RESULT_STATUS = -200;

struct TunerRecord {
  int lastSkipped;  // the last combination was skipped: the run is complete
  int64_t totalCombinations;
  int64_t solves;
  int64_t feasibleCount;
  int optimalFound;
  int feasibleFound;
  BestTrial best;
  double bestCpuTime;
  double bestRealTime;
  int64_t bestSolve;  // 1-based number of the best combination
  // The best solve was cut short by the run's stop (its time limit): the
  // run ended by that limit, whatever the other stop rules say.
  int bestCutShort;
  OptionSnapshot bestOptions;
  TrialSums sums;
  // The summary files of the run, or null.
  FILE *summaryLog;
  FILE *summaryCsv;
};

// Whether the option name begins with "bar_".
int isBarrierOption(const char *name);

// Builds the default tuning set from the context's options.
void buildDefaultTuningSet(ODX_context *ctx);

// The body of the Tuner's OpenMP region.
void tunerWorker(ParallelRunArgs *args);

// Whether a finished solve (already counted in record.solves) becomes the
// best: the first one; before a feasible one, a feasible one or a smaller
// feasibility error; before an optimal one, an optimal one or a feasible
// one with a better objective; then an optimal one that was faster.
bool tunerIsNewBest(const TunerRecord &record, const TrialClass &cls, double obj, double absFeas,
                    double wallSeconds, int objGoal);

// The stop test and the final report: 0 when no stop condition holds
// (nothing printed or changed); else 1 after copying the best solve into
// the context and reporting, the statistics also into the summary files
// given.
int tunerReport(ODX_context *ctx, TunerRecord *record, SolveStatistics *stats, TimerBlock *timers, FILE *summaryLog,
                FILE *summaryCsv);

// The column headers and the rows of the summary files.
void writeSummaryHeaders(ODX_context *ctx, FILE *summaryLog, FILE *summaryCsv);
void writeSummaryRows(ODX_context *ctx, FILE *summaryLog, FILE *summaryCsv, long number, int rc, double obj,
                      double absFeas, double absOpt, unsigned evals, double wallSeconds, int64_t combination);

void tunerFreeRecord(ODX_context *ctx, TunerRecord **slot);
