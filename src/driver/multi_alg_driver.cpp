/*
 * Solves the problem once per algorithm on an OpenMP team and keeps the best outcome.
 * multiAlgSolve sets up one shared record and starts the team; the workers draw trials from a
 * common loop, solve them on their own sub-solvers and weigh each outcome against the record under
 * masol. A trial that meets a stopping rule stops the whole run. After the team has ended,
 * maCheckStop finds the reason again and copies the best result into the context, which must
 * happen before the record is released.
 */
#include "driver/multi_alg_driver.h"

#include <omp.h>

#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "driver/parallel_drivers.h"

namespace {
// The best code of a run before any trial has finished.
constexpr int MA_NO_RESULT_STATUS = ODX_RC_INFEASIBLE;

const DriverFamily &family() { return driverFamily(FAMILY_MULTI_ALG); }

void printHeader(ODX_context *ctx, int teamSize) {
  if (teamSize == 1)
    printMessage(ctx, "\nOndrix running multiple algorithms with 1 thread.\n\n");
  else
    printMessage(ctx, "\nOndrix running multiple algorithms in parallel with %i threads.\n\n", teamSize);
  printMessage(ctx, "   Alg      Status    Objective      FeasError   OptError   Real Time\n");
  printMessage(ctx, "--------  --------- --------------  ----------  ---------- ----------\n");
}

// These conditions must match those in maCheckStop: a run stopped here for a reason maCheckStop
// does not recognise would end without its best result being copied.
bool stopsAfterTrial(ODX_context *ctx, const MultiAlgRecord &r) {
  const int terminate = ctx->options.ma_terminate;
  return terminate == 3 || (terminate == 1 && r.optimalFound) || (terminate == 2 && r.feasibleFound) ||
         r.solves >= MA_TRIALS || familyTimeUp(ctx, family());
}

// The finished trial against the record; the caller holds masol.
void recordTrial(WorkerState *w, const TrialOutcome &o) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  MultiAlgRecord &r = *args->multiAlg;
  r.solves++;
  const TrialClass cls = classifyTrial(o, w->sub->options.feastol, w->sub->options.feastol_abs);
  if (cls.feasible) r.feasibleCount++;
  // The verdict needs the flags as they stood before this trial, so they are set afterwards. Say
  // the best is infeasible with objective -5 and a feasible trial brings 2 when minimising: with
  // feasibleFound already 1, the objectives would be compared and the feasible point lost.
  takeBestVerdict(ctx, *w, o, cls, maIsNewBest(r, cls, o.obj, o.absFeas, ctx->problem.objGoal),
                  "--- Debug:   multiple algorithms making this the new best solution\n",
                  "--- Debug:   multiple algorithms ignoring solution because it's no better\n", &r.best);
  if (cls.feasible) {
    r.feasibleFound = 1;
    ctx->driverResults.maFeasibleFound = 1;
  }
  if (cls.optimal) r.optimalFound = 1;
  if (stopsAfterTrial(ctx, r)) {
    // The trials still running end through their forwarded evaluations.
    stopRunFromWorker(args);
  }
}

void runTrial(WorkerState *w, int trial) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  ODX_context *sub = w->sub;
  const int number = trial + 1;
  // Counted before the set-up, so trialsStarted can exceed solves when a trial fails early or is
  // cut short.
  ODX_CRITICAL(trialctr) { args->multiAlg->trialsStarted++; }
  if (prepareTrialOptions(w) != 0) return;
  ODX_set_int_param(sub, ODX_PARAM_ALGORITHM, number);
  openTrialLog(w, number);
  if (trialBannerWanted(w)) {
    printMessage(sub, "\n");
    printMessage(sub, "Solving with algorithm %d <multi algorithms>.\n\n", sub->options.algorithm);
  }
  if (prepareTrialProblem(w, ctx->problem.x, ctx->problem.lambda) < 0) {
    finishTrial(w);
    return;
  }
  const TrialOutcome o = solveTrial(w);
  ODX_CRITICAL(macount) { addTrialCounts(sub, &args->multiAlg->sums); }
  if (!o.stopped) {
    ODX_CRITICAL(maprint) {
      printMessage(ctx, "%8u  %8d  %14.6e %11.3e %11.3e %10.3f\n", (unsigned)number, o.rc, o.obj, o.absFeas,
                   o.absOpt, o.wallSeconds);
    }
  }
  // stopAll is tested inside masol, so a trial that waited here while another stopped the run
  // neither counts nor replaces the best.
  ODX_CRITICAL(masol) {
    if (args->stopAll == 0) recordTrial(w, o);
  }
  finishTrial(w);
}
}  // namespace

bool maIsNewBest(const MultiAlgRecord &r, const TrialClass &cls, double obj, double absFeas, int objGoal) {
  if (r.solves == 1) return true;
  if (!r.feasibleFound) return cls.feasible || absFeas < r.best.absFeas;
  const bool better = objectiveBetter(objGoal, obj, r.best.obj);
  // An optimal trial wins here even with a worse objective: when minimising, an optimal 3 replaces
  // a merely feasible 1, and a later feasible 1 cannot win it back.
  if (!r.optimalFound) return cls.optimal || (cls.feasible && better);
  return cls.optimal && better;
}

void multiAlgWorker(ParallelRunArgs *args) {
  raceAcquire(args);
  if (omp_get_thread_num() == 0) {
    args->runTeamSize = omp_get_num_threads();
    printHeader(args->parent, args->runTeamSize);
  }
  raceRelease(args);
#pragma omp barrier
  raceAcquire(args);
  WorkerState w;
  workerStart(args, family(), &w);
#pragma omp for schedule(dynamic, 1)
  for (int trial = 0; trial < MA_TRIALS; trial++) {
    // An OpenMP loop cannot be left with break, so after a stop the remaining trials are still
    // handed out and passed over here.
    if (skipTrial(&w)) continue;
    runTrialOnWorker(args, [&] { runTrial(&w, trial); });
  }
  workerEnd(&w);
  raceRelease(args);
}

int maCheckStop(ODX_context *ctx, MultiAlgRecord *r) {
  const OptionFields &o = ctx->options;
  const bool verbose = o.outlev > 1;
  if (o.ma_terminate == 3 && r->solves >= 1) {
    if (verbose) printMessage(ctx, "Multiple algorithms stopping after first completed solve.\n");
  } else if (o.ma_terminate == 1 && r->optimalFound) {
    if (verbose) printMessage(ctx, "Multiple algorithms stopping, found local optimal solution.\n");
  } else if (o.ma_terminate == 2 && r->feasibleFound) {
    if (verbose) printMessage(ctx, "Multiple algorithms stopping, found feasible solution estimate.\n");
  } else if (r->solves >= MA_TRIALS) {
    if (verbose) printMessage(ctx, "Multiple algorithms stopping, all solves have completed.\n");
  } else if (familyTimeUp(ctx, family())) {
    // Status 0 survives the time limit; another code gives way to one that tells whether a
    // feasible point was found.
    if (r->best.status != 0)
      r->best.status = ctx->driverResults.maFeasibleFound ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS;
    if (verbose) printMessage(ctx, "Multiple algorithms stopping, reached time limit.\n");
  } else {
    return 0;
  }
  ProblemDims dims;
  queryProblemDims(ctx, &dims);
  copyBestToContext(ctx, dims, r->best, r->sums, r->trialsStarted, r->sums.evalTime);
  return 1;
}

void maFreeRecord(ODX_context *, MultiAlgRecord **slot) {
  if (*slot == nullptr) return;
  // The best trial's storage is reached through the record, so it goes first.
  releaseBestTrial(&(*slot)->best);
  freeBlock(reinterpret_cast<void **>(slot));
}

// The timer block and the statistics are the context's own, which the
// final copy writes.
int multiAlgSolve(ODX_context *ctx, MultiAlgRecord **slot, TimerBlock *, SolveStatistics *, double *, double *,
                  int evalStatus, double *obj) {
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: MA, entered multiAlgSolve\n");
  ParallelRunArgs args;
  beginRunArgs(&args, ctx, evalStatus, obj);
  // Released on every way out, an unwinding included.
  struct RecordRelease {
    ODX_context *ctx;
    MultiAlgRecord **slot;
    ~RecordRelease() { maFreeRecord(ctx, slot); }
  } release{ctx, slot};
  resizeBlock(ctx, reinterpret_cast<void **>(slot), sizeof(MultiAlgRecord));
  MultiAlgRecord *record = *slot;
  *record = MultiAlgRecord{};
  args.multiAlgSlot = slot;
  args.multiAlg = record;
  initBestTrial(ctx, args.dims, MA_NO_RESULT_STATUS, &record->best);
  clearRunStop(ctx);
  ctx->driverResults.maFeasibleFound = 0;

  // On the fresh record only the time test can succeed, so the team is not started when the time
  // is already up.
  if (maCheckStop(ctx, record) == 0) {
    runWorkerTeam(&args, 0, multiAlgWorker);
    // After an internal error nothing is copied, so the best trial's result cannot hide the error
    // code.
    if (ctx->returnCode != ODX_RC_INTERNAL_ERROR) maCheckStop(ctx, record);
    keepUserTermination(args);
  }
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return ctx->returnCode;
}
