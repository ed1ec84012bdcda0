#include "driver/tuner_driver.h"

#include <limits.h>
#include <omp.h>
#include <string.h>

#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "core/tuner_table.h"
#include "driver/parallel_drivers.h"

namespace {
constexpr double TIMES_OF_A_STOPPED_TRIAL = 1e20;  // no times are read from a trial cut short
constexpr double UNMEASURED_ERROR = 1e20;          // nor errors the trial never measured
// Algorithm numbers that ignore the barrier options.
constexpr int ALGORITHM_ACTIVE_SET = 3;
constexpr int ALGORITHM_SQP = 4;

const DriverFamily &family() { return driverFamily(FAMILY_TUNER); }

bool ignoresBarrierOptions(int algorithm) {
  return algorithm == ALGORITHM_ACTIVE_SET || algorithm == ALGORITHM_SQP;
}

void printHeader(ODX_context *ctx, int teamSize) {
  if (ctx->header.tunerFileLoaded == 1)
    printMessage(ctx, "\nOndrix Tuner using options file %s to tune.\n",
                 ctx->options.tuner_optionsfile != nullptr ? ctx->options.tuner_optionsfile : "");
  else
    printMessage(ctx, "\nOndrix Tuner using default tuning options.\n");
  printMessage(ctx, "Ondrix Tuner will explore up to %lld option combinations.\n",
               (long long)ctx->tunerTable.combinationCount);
  if (teamSize == 1)
    printMessage(ctx, "Ondrix running Tuner with 1 thread.\n\n");
  else
    printMessage(ctx, "Ondrix running Tuner in parallel with %i threads.\n\n", teamSize);
  printMessage(ctx, "  Solve   Status   Objective      FeasError   OptError  #FuncEvals  Real Time\n");
  printMessage(ctx, "--------  ------ --------------  ----------  ---------- ---------- ----------\n");
}

// The algorithm a combination runs when the algorithm is tuned: the value
// itself, not its place in the list, so that a list in any order skips
// the barrier options exactly for the active-set and SQP solves.
int tunedAlgorithm(const TunerTable &t, int64_t j) {
  const TunedOption &alg = t.tuned[t.tunedOptionCount - 1];
  return (int)alg.values[combinationDigit(alg, j)];
}

void applyValue(ODX_context *sub, const TunedOption &option, int64_t digit) {
  const double value = option.values[digit];
  if (option.valueKind == TUNER_VALUE_INT)
    ODX_set_int_param_by_name(sub, option.optionName, (int)value);
  else if (option.valueKind == TUNER_VALUE_DOUBLE)
    ODX_set_double_param_by_name(sub, option.optionName, value);
}

// Applies combination j to the sub-solver; whether an applied option
// changed from combination j - 1.
bool applyCombination(const TunerTable &t, ODX_context *sub, int64_t j, int applyAlgorithm) {
  bool changed = false;
  for (int i = 0; i < t.tunedOptionCount; i++) {
    const TunedOption &option = t.tuned[i];
    if (ignoresBarrierOptions(applyAlgorithm) && isBarrierOption(option.optionName)) continue;
    const int64_t digit = combinationDigit(option, j);
    if (j > 0 && digit != combinationDigit(option, j - 1)) changed = true;
    applyValue(sub, option, digit);
  }
  return changed;
}

bool stopsAfterTrial(ODX_context *ctx, const TunerRecord &r) {
  const int terminate = ctx->options.tuner_terminate;
  return terminate == 3 || (terminate == 1 && r.optimalFound) || (terminate == 2 && r.feasibleFound) ||
         r.solves >= r.totalCombinations || familyTimeUp(ctx, family());
}

struct TrialTimes {
  double cpu;
  double wall;
};

// The finished solve against the record; the caller holds tunersol.
void recordTrial(WorkerState *w, const TrialOutcome &o, const TrialTimes &times, int64_t j, int statsAlgorithm) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  ODX_context *sub = w->sub;
  TunerRecord &r = *args->tuner;
  TunerTable &t = ctx->tunerTable;
  const bool debug = ctx->lateOptions.debug == 2;
  r.solves++;
  const TrialClass cls = classifyTrial(o, sub->options.feastol, sub->options.feastol_abs);
  if (cls.feasible) r.feasibleCount++;
  if (tunerIsNewBest(r, cls, o.obj, o.absFeas, times.wall, ctx->problem.objGoal)) {
    if (debug) printMessage(ctx, "--- Debug:   tuner making this the new best solution\n");
    keepAsBest(*w, o, cls, &r.best);
    r.bestCutShort = o.stopped ? 1 : 0;
    r.bestSolve = j + 1;
    r.bestCpuTime = times.cpu;
    r.bestRealTime = times.wall;
    // Copying option texts may run out of memory; that must not leave the
    // critical section by unwinding.
    const int failed = runOnWorker([&] { saveOptionSnapshot(sub, &r.bestOptions); });
    if (failed != 0) recordWorkerFailure(args, failed);
  } else if (debug) {
    printMessage(ctx, "--- Debug:   tuner ignoring solution because it's no better\n");
  }
  if (cls.feasible) {
    r.feasibleFound = 1;
    t.tunerFeasibleFound = 1;
  }
  if (cls.optimal) r.optimalFound = 1;
  const double evals = (double)ODX_get_number_FC_evals(sub);
  for (int i = 0; i < t.tunedOptionCount; i++) {
    TunedOption &option = t.tuned[i];
    if (ignoresBarrierOptions(statsAlgorithm) && isBarrierOption(option.optionName)) continue;
    const int64_t d = combinationDigit(option, j);
    option.runCount[d]++;
    if (cls.optimal) {
      option.optimalCount[d] += 1;
      option.timeSum[d] += times.wall;
      option.evalSum[d] += evals;
    }
  }
  if (stopsAfterTrial(ctx, r)) {
    // The solves still running end through their forwarded evaluations.
    stopRunFromWorker(args);
  }
}

// A trial cut short by the run's stop may end at a point its refused
// evaluations never reached, with the objective of another point, and with
// a code that claims what was never measured.  It stands for its start
// point instead, the driver context's, with what the set-up of the run
// evaluated there: the objective and constraint values and the feasibility
// error (no optimality error is known), or the values of no solution when
// nothing was evaluated.  Its code is the time limit's without a feasible
// point; the feasibility error alone decides whether the point is feasible.
void keepStartPoint(WorkerState *w, TrialOutcome *o) {
  const ODX_context *ctx = w->args->parent;
  const ProblemDims &dims = w->args->dims;
  const ProblemData &p = ctx->problem;
  if (dims.n > 0) memcpy(w->x, p.x, (size_t)dims.n * sizeof(double));
  if (dims.multipliers > 0) memcpy(w->lambda, p.lambda, (size_t)dims.multipliers * sizeof(double));
  o->rc = ODX_RC_TIME_LIMIT_INFEAS;
  o->absOpt = o->relOpt = UNMEASURED_ERROR;
  if (ctx->header.startPointEvalState == EVALUATED_NOTHING) {
    o->obj = p.objGoal == ODX_OBJGOAL_MAXIMIZE ? -ctx->options.objrange : ctx->options.objrange;
    o->absFeas = o->relFeas = UNMEASURED_ERROR;
    if (dims.m > 0) memset(w->values, 0, (size_t)dims.m * sizeof(double));
    return;
  }
  if (dims.m > 0 && dims.values != nullptr) memcpy(w->values, dims.values, (size_t)dims.m * sizeof(double));
  o->obj = p.obj;
  o->absFeas = o->relFeas = ctx->progress.absFeasError;
}

void runTrial(WorkerState *w, int64_t j) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  ODX_context *sub = w->sub;
  TunerRecord &r = *args->tuner;
  const TunerTable &t = ctx->tunerTable;
  const long number = (long)(j + 1);

  if (prepareTrialOptions(w) != 0) return;
  ODX_set_int_param(sub, ODX_PARAM_TUNER, 0);
  ODX_set_int_param(sub, ODX_PARAM_TUNER_OUTSUB, 0);
  sub->header.solving = 0;
  int applyAlgorithm = 0;  // none: every option is applied
  int statsAlgorithm = sub->options.algorithm;
  if (t.algorithmTuned == 1) applyAlgorithm = statsAlgorithm = tunedAlgorithm(t, j);
  const bool changed = applyCombination(t, sub, j, applyAlgorithm);
  if (j > 0 && !changed) {
    // Nothing the algorithm reads differs from the previous combination.
    // The run is complete once the others end; the combinations still
    // running or waiting on other threads are solved all the same, so that
    // the solves do not depend on the order the threads take them.
    if (j >= r.totalCombinations - 1) __atomic_store_n(&r.lastSkipped, 1, __ATOMIC_SEQ_CST);
    return;
  }

  openTrialLog(w, number);
  if (trialBannerWanted(w)) {
    printMessage(sub, "\n");
    printMessage(sub, "Solving with Tuner option settings %ld <tuner>.\n\n", number);
  }
  if (prepareTrialProblem(w, ctx->problem.x, ctx->problem.lambda) < 0) {
    finishTrial(w);
    return;
  }
  TrialOutcome o = solveTrial(w);
  if (o.stopped) keepStartPoint(w, &o);
  ODX_CRITICAL(tunercount) { addTrialCounts(sub, &r.sums); }
  TrialTimes times{TIMES_OF_A_STOPPED_TRIAL, TIMES_OF_A_STOPPED_TRIAL};
  if (!o.stopped) {
    times.cpu = readCpuTimer(sub->timers, CPU_TIMER_TOTAL);
    times.wall = readWallTimer(sub->timers, TIMER_TOTAL);
    const unsigned evals = (unsigned)ODX_get_number_FC_evals(sub);
    ODX_CRITICAL(tunerprint) {
      printMessage(ctx, "%8ld  %6d %14.6e %11.3e %11.3e %10u %10.3f\n", number, o.rc, o.obj, o.absFeas, o.absOpt,
                   evals, times.wall);
      writeSummaryRows(ctx, r.summaryLog, r.summaryCsv, number, o.rc, o.obj, o.absFeas, o.absOpt, evals,
                       times.wall, j);
    }
  }
  ODX_CRITICAL(tunersol) {
    if (args->stopAll == 0) recordTrial(w, o, times, j, statsAlgorithm);
  }
  finishTrial(w);
}

// Opens one summary file, with its title; null when it cannot be opened.
FILE *openSummaryFile(ODX_context *ctx, const char *name, const char *title) {
  FILE *file = openOutputFile(ctx, name, 1, 0);
  if (file == nullptr) {
    printMessage(ctx, "*** Could not open '%s' for output.\n", name);
    return nullptr;
  }
  fputs(title, file);
  return file;
}

void closeSummaryFiles(TunerRecord *r) {
  if (r->summaryLog != nullptr) fclose(r->summaryLog);
  if (r->summaryCsv != nullptr) fclose(r->summaryCsv);
  r->summaryLog = r->summaryCsv = nullptr;
}
}  // namespace

int isBarrierOption(const char *name) { return strncmp(name, "bar_", 4) == 0 ? 1 : 0; }

bool tunerIsNewBest(const TunerRecord &r, const TrialClass &cls, double obj, double absFeas, double wallSeconds,
                    int objGoal) {
  if (r.solves == 1) return true;
  if (!r.feasibleFound) return cls.feasible || absFeas < r.best.absFeas;
  if (!r.optimalFound) return cls.optimal || (cls.feasible && objectiveBetter(objGoal, obj, r.best.obj));
  return cls.optimal && wallSeconds < r.bestRealTime;
}

void tunerWorker(ParallelRunArgs *args) {
  if (omp_get_thread_num() == 0) {
    args->runTeamSize = omp_get_num_threads();
    printHeader(args->parent, args->runTeamSize);
    writeSummaryHeaders(args->parent, args->tuner->summaryLog, args->tuner->summaryCsv);
  }
#pragma omp barrier
  WorkerState w;
  workerStart(args, family(), &w);
  const int64_t total = args->tuner->totalCombinations;
#pragma omp for schedule(dynamic, 1)
  for (int64_t j = 0; j < total; j++) {
    if (skipTrial(&w)) continue;
    runTrialOnWorker(args, [&] { runTrial(&w, j); });
  }
  workerEnd(&w);
}

void tunerFreeRecord(ODX_context *, TunerRecord **slot) {
  if (*slot == nullptr) return;
  releaseBestTrial(&(*slot)->best);
  freeOptionSnapshotStrings(&(*slot)->bestOptions);
  freeBlock(reinterpret_cast<void **>(slot));
}

int tunerSolve(ODX_context *ctx, TunerRecord **slot, TimerBlock *timers, SolveStatistics *stats, double *, double *,
               int evalStatus, double *obj) {
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: entered tunerSolve\n");
  ParallelRunArgs args;
  beginRunArgs(&args, ctx, evalStatus, obj);
  // The files closed and the record released on every way out, an
  // unwinding included.
  struct RunEnd {
    ODX_context *ctx;
    TunerRecord **slot;
    ~RunEnd() {
      if (*slot != nullptr) closeSummaryFiles(*slot);
      tunerFreeRecord(ctx, slot);
    }
  } runEnd{ctx, slot};
  resizeBlock(ctx, reinterpret_cast<void **>(slot), sizeof(TunerRecord));
  TunerRecord *record = *slot;
  args.tunerSlot = slot;
  args.tuner = record;
  initBestTrial(ctx, args.dims, TUNER_NO_RESULT_STATUS, &record->best);
  record->bestCpuTime = record->bestRealTime = -1.0;
  saveOptionSnapshot(ctx, &record->bestOptions);

  TunerTable &t = ctx->tunerTable;
  if (ctx->header.tunerFileLoaded == 0) buildDefaultTuningSet(ctx);
  if (t.tuned == nullptr) clearTunerTable(ctx, t);
  for (int i = 0; i < t.tunedOptionCount; i++) {
    TunedOption &option = t.tuned[i];
    memset(option.timeSum, 0, sizeof option.timeSum);
    memset(option.evalSum, 0, sizeof option.evalSum);
    memset(option.optimalCount, 0, sizeof option.optimalCount);
    memset(option.runCount, 0, sizeof option.runCount);
  }
  record->totalCombinations = t.combinationCount > 0 ? t.combinationCount : 1;

  if (t.combinationCount <= 0) {
    printMessage(ctx, "\nERROR: The number of tuner option combinations exceeds LONG_MAX=%lld.\n",
                 (long long)LLONG_MAX);
    printMessage(ctx, "       Please decrease the number of options for tuning.\n\n");
    ctx->returnCode = ODX_RC_TUNER_OVERFLOW;
  } else {
    clearRunStop(ctx);
    t.tunerFeasibleFound = 0;
    if (tunerReport(ctx, record, stats, timers, nullptr, nullptr) == 0) {
      const OptionFields &o = ctx->options;
      if (o.tuner_outsub != 0 && o.outlev != 0) {
        record->summaryLog =
            openSummaryFile(ctx, "ondrix_tuner_summary.log", "Ondrix Tuner Summary\n--------------------\n\n");
        record->summaryCsv = openSummaryFile(ctx, "ondrix_tuner_summary.csv", "Ondrix Tuner Summary\n\n");
      }
      runWorkerTeam(&args, 0, tunerWorker);
      if (ctx->returnCode != ODX_RC_INTERNAL_ERROR)
        tunerReport(ctx, record, stats, timers, record->summaryLog, record->summaryCsv);
      keepUserTermination(args);
    }
  }
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return ctx->returnCode;
}
