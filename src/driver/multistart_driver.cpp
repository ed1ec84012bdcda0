#include "driver/multistart_driver.h"

#include <math.h>
#include <omp.h>
#include <string.h>

#include "core/critical_sections.h"
#include "core/log_writer.h"
#include "driver/parallel_drivers.h"
#include "problem/evaluation/evaluation.h"

namespace {
constexpr int MS_NO_RESULT_STATUS = ODX_RC_INFEAS_MULTISTART;  // the best code before any local solve ends
constexpr int MS_SOLVES_PER_VARIABLE = 10;  // ms_maxsolves 0: ten local solves per variable,
constexpr int MS_MAX_DEFAULT_SOLVES = 200;  // at most 200
constexpr double MS_FAILURE_SHARE = 0.2;    // a worker may fail at a fifth of the solves in a row,
constexpr int MS_MIN_FAILURE_LIMIT = 3;     // and at 3 at least
constexpr int NESTED_LEVELS = 2;            // workers, and the parallel work inside their local solves
constexpr int OPTION_999_ONE_SOLVE = 1;     // the hidden switch: stop silently after the first solve

const DriverFamily &family() { return driverFamily(FAMILY_MULTISTART); }

void printHeader(ODX_context *ctx, int teamSize) {
  if (teamSize == 1)
    printMessage(ctx, "\nOndrix multistart will run with 1 thread.\n\n");
  else
    printMessage(ctx, "\nOndrix parallel multistart will run with %i threads.\n\n", teamSize);
  if (ctx->header.isMipProblem == 1) {
    printMessage(ctx, " Solve #  ThreadID  Status     Objective     FeasError   Real Time \n");
    printMessage(ctx, "--------  --------  ------  --------------  ----------  ----------\n");
  } else {
    printMessage(ctx, " Solve #  ThreadID  Status     Objective     FeasError   OptError   Real Time \n");
    printMessage(ctx, "--------  --------  ------  --------------  ----------  ---------- ----------\n");
  }
}

void printPlan(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  const OptionFields &o = ctx->options;
  int withinBounds = 0;
  for (int i = 0; i < p.n; i++)
    if (p.xUpBnds[i] - p.xLoBnds[i] < o.ms_startptrange) withinBounds++;
  printMessage(ctx, "\nMultistart will generate %d start points as follows:\n", o.ms_maxsolves);
  printMessage(ctx, "  %5d variables will vary within their upper and lower bounds\n", withinBounds);
  printMessage(ctx, "  %5d variables will vary over a range of %g\n", p.n - withinBounds,
               fmin(o.ms_maxbndrange, o.ms_startptrange));
}

// Threads of the local solves of worker `id`: par_numthreads spread over
// the outer team, the first workers taking one more of the remainder.
int innerThreadCount(int total, int teamSize, int id) {
  const int q = total / teamSize;
  if (q < 1) return 1;
  return teamSize * q + id < total ? q + 1 : q;
}

bool stopsAfterSolve(ODX_context *ctx, const MultiStartRecord &r, int processResult) {
  const int terminate = ctx->options.ms_terminate;
  return terminate == 3 || (terminate == 1 && r.optimalFound) || (terminate == 2 && r.feasibleFound) ||
         r.solves >= ctx->options.ms_maxsolves || familyTimeUp(ctx, family()) || processResult < 0;
}

// The finished local solve against the record; the caller holds mssol.
void recordSolve(WorkerState *w, const TrialOutcome &o) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  MultiStartRecord &r = *args->multiStart;
  r.solves = r.solves + 1;
  const TrialClass cls = classifyTrial(o, w->sub->options.feastol, w->sub->options.feastol_abs);
  if (cls.feasible) {
    r.feasibleCount = r.feasibleCount + 1;
    const RepositoryPoint point{w->x,      w->lambda, o.rc,     r.solves, o.obj,
                                o.absFeas, o.relFeas, o.absOpt, o.relOpt};
    repositoryInsert(r.repository, ctx, point);
  }
  takeBestVerdict(ctx, *w, o, cls, msIsNewBest(r, cls, o.obj, o.absFeas, ctx->problem.objGoal),
                  "--- Debug:   multistart making this the new best solution\n",
                  "--- Debug:   multistart ignoring solution because it's no better\n", &r.best);
  if (cls.feasible) {
    r.feasibleFound = 1;
    ctx->driverResults.msFeasibleFound = 1;
  }
  if (cls.optimal) r.optimalFound = 1;
  double obj = o.obj;
  const int processResult = msCallProcessCallback(ctx, &obj, w->x, w->lambda, w->values, ctx->callbacks.userParams);
  // The local solves still running end through their forwarded evaluations.
  if (stopsAfterSolve(ctx, r, processResult)) stopRunFromWorker(args, &processResult);
}

// Evaluates a generated start point, replacing it while its evaluation
// fails (outside the deterministic mode).  False when the worker's failures
// in a row reached the limit: the run stops and the point is not solved.
bool evaluateStartPoint(WorkerState *w, int *state, int *failures) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  MultiStartRecord &r = *args->multiStart;
  const bool serial = ctx->options.par_concurrent_evals == 0;
  for (;;) {
    int outcome = msCheckTime(ctx);
    if (outcome == 0) {
      startWallTimer(w->timers, TIMER_MS_EVAL);
      if (!runStopRequested(ctx)) {
        double obj = 0;
        EvalFailure failure{0};
        auto evaluate = [&] {
          return callbackForEVALFC(ctx, w->x, nullptr, &obj, w->values, nullptr, nullptr, nullptr, nullptr,
                                   ctx->callbacks.userParams, &failure);
        };
        int result;
        if (serial) {
          ODX_CRITICAL(evals) { result = evaluate(); }
        } else {
          result = evaluate();
        }
        outcome = result < 0 ? result : msCheckTime(ctx);
      }
      const float seconds = readWallTimer(w->timers, TIMER_MS_EVAL);
      ODX_CRITICAL(mscount) { r.startPointEvalTime += seconds; }
    }
    if (outcome == ODX_RC_USER_TERMINATION) {
      // The user's callback stops the whole solve, here as in a local solve.
      stopRunForUser(args);
      return false;
    }
    // An evaluation error at the point is the local solve's business.
    const bool failed = outcome < 0 && outcome != ODX_RC_EVAL_ERR;
    msCountEvalFailure(ctx, failed ? 1 : 0, failures);
    if (*failures >= r.failureLimit) {
      r.failures = *failures;
      stopRunFromWorker(args, nullptr);
      return false;
    }
    if (!failed || runStopRequested(ctx) || ctx->options.ms_deterministic != 0) return true;
    msGenerateStartPoint(ctx, r, *failures, state, w->x);
  }
}

// The start point of a trial into the worker's x; returns its solve
// number, or 0 when the trial is not solved.
int prepareStartPoint(WorkerState *w, int trial, int *state, int *failures) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  MultiStartRecord &r = *args->multiStart;
  const ProblemData &p = ctx->problem;
  if (trial == 0) {
    memcpy(w->x, r.centre, (size_t)p.n * sizeof(double));
    return 1;
  }
  int number = trial + 1;
  if (ctx->options.ms_deterministic != 0) {
    // One sequence of points, numbered in the order they are drawn,
    // whatever the threads' timing.
    ODX_CRITICAL(msstartpt) {
      msGenerateStartPoint(ctx, r, *failures, &ctx->run.randomState, w->x);
      number = ++args->nextSolveNumber;
    }
  } else {
    msGenerateStartPoint(ctx, r, *failures, state, w->x);
  }
  const bool evaluable = ctx->callbacks.funcCallback != nullptr || ctx->callbacks.lsqResCallback != nullptr;
  if (evaluable && !evaluateStartPoint(w, state, failures)) return 0;
  return number;
}

void runTrial(WorkerState *w, int trial, int *state, int *failures) {
  ParallelRunArgs *args = w->args;
  ODX_context *ctx = args->parent;
  ODX_context *sub = w->sub;
  const int number = prepareStartPoint(w, trial, state, failures);
  if (number == 0) return;
  ODX_CRITICAL(trialctr) { args->multiStart->trialsStarted++; }
  if (prepareTrialOptions(w) != 0) return;
  ODX_set_int_param(sub, ODX_PARAM_MS_MAXSOLVES, 0);
  // Opened through the sub-solver, once it holds the driver's outdir.
  openTrialLog(w, number);
  if (trialBannerWanted(w)) {
    printMessage(sub, "\n");
    printMessage(sub, "Solving from new start point (number %d of %d) <multistart>.\n\n", number,
                 ctx->options.ms_maxsolves);
  }
  if (prepareTrialProblem(w, w->x, nullptr) < 0) {
    finishTrial(w);
    return;
  }
  const TrialOutcome o = solveTrial(w);
  ODX_CRITICAL(mscount) { addTrialCounts(sub, &args->multiStart->sums); }
  // A local solve that failed beyond recovery ends the run with its code,
  // unless the run was already stopping and cut it short.
  if (sub->header.errorLatched == 1 && !o.stopped) stopRunFromWorker(args, &o.rc);
  if (!o.stopped) {
    ODX_CRITICAL(msprint) {
      // A mixed-integer solve has no optimality error of its own.
      if (ctx->header.isMipProblem == 1)
        printMessage(ctx, "%8u  %8u  %6d  %14.6e %11.3e %10.3f\n", (unsigned)number, (unsigned)omp_get_thread_num(),
                     o.rc, o.obj, o.absFeas, o.wallSeconds);
      else
        printMessage(ctx, "%8u  %8u  %6d  %14.6e %11.3e %11.3e %10.3f\n", (unsigned)number,
                     (unsigned)omp_get_thread_num(), o.rc, o.obj, o.absFeas, o.absOpt, o.wallSeconds);
    }
  }
  ODX_CRITICAL(mssol) {
    if (args->stopAll == 0) recordSolve(w, o);
  }
  finishTrial(w);
}
}  // namespace

bool msIsNewBest(const MultiStartRecord &r, const TrialClass &cls, double obj, double absFeas, int objGoal) {
  if (r.solves == 1) return true;
  if (!r.feasibleFound) return cls.feasible || absFeas < r.best.absFeas;
  return cls.feasible && objectiveBetter(objGoal, obj, r.best.obj);
}

int msCallProcessCallback(ODX_context *ctx, double *obj, const double *x, const double *lambda, double *c,
                          void *userParams) {
  ODX_callback *process = ctx->callbacks.msProcessCallback;
  if (process == nullptr) return 0;
  const ProblemData &p = ctx->problem;
  const int result = process(ODX_MSSOLVEDONE, p.n, p.m, p.nnzJ, p.nnzH, x, lambda, obj, c, nullptr, nullptr,
                             nullptr, nullptr, userParams);
  if (result >= 0) return 0;
  if (result == ODX_RC_USER_TERMINATION) {
    printMessage(ctx, "\nEXIT: User routine for ms_process_callback returned %d.\n", result);
    return ODX_RC_USER_TERMINATION;
  }
  printMessage(ctx, "\nERROR: User routine for ms_process_callback returned %d.\n", result);
  printMessage(ctx, "       User's operation apparently failed.\n");
  return ODX_RC_CALLBACK_ERR;
}

void multiStartWorker(ParallelRunArgs *args) {
  raceAcquire(args);
  ODX_context *ctx = args->parent;
  const int id = omp_get_thread_num();
  omp_set_num_threads(innerThreadCount(ctx->options.par_numthreads, args->outerTeamSize, id));
  if (id == 0) {
    args->runTeamSize = omp_get_num_threads();
    printHeader(ctx, args->runTeamSize);
  }
  raceRelease(args);
#pragma omp barrier
  raceAcquire(args);
  WorkerState w;
  workerStart(args, family(), &w);
  // One thread, or the deterministic mode, draws from the context's state;
  // otherwise each worker draws from a private state of its own.
  const bool shared = args->outerTeamSize == 1 || ctx->options.ms_deterministic != 0;
  // Read only when private: the deterministic mode changes the context's
  // state under msstartpt while the workers start.
  int ownState = shared ? 0 : ctx->run.randomState + id;
  int *state = shared ? &ctx->run.randomState : &ownState;
  int failures = 0;
#pragma omp for schedule(dynamic, 1)
  for (int trial = 0; trial < ctx->options.ms_maxsolves; trial++) {
    if (skipTrial(&w)) continue;
    runTrialOnWorker(args, [&] { runTrial(&w, trial, state, &failures); });
  }
  workerEnd(&w);
  raceRelease(args);
}

int msCheckStop(ODX_context *ctx, MultiStartRecord *r) {
  const OptionFields &o = ctx->options;
  const bool verbose = o.outlev > 1;
  if (ctx->lateOptions.option999 == OPTION_999_ONE_SOLVE) {
    if (r->solves <= 1) return 0;
  } else if (r->failures >= r->failureLimit) {
    if (verbose) printMessage(ctx, "Multistart stopping, too many evaluation errors.\n");
  } else if (o.ms_terminate == 3 && r->solves >= 1) {
    if (verbose) printMessage(ctx, "Multistart stopping after first completed solve.\n");
  } else if (o.ms_terminate == 1 && r->optimalFound) {
    if (verbose) printMessage(ctx, "Multistart stopping, found local optimal solution.\n");
  } else if (o.ms_terminate == 2 && r->feasibleFound) {
    if (verbose) printMessage(ctx, "Multistart stopping, found feasible solution estimate.\n");
  } else if (r->solves >= o.ms_maxsolves) {
    if (verbose) printMessage(ctx, "Multistart stopping, reached ms_maxsolves limit.\n");
  } else if (familyTimeUp(ctx, family())) {
    if (r->best.status != 0)
      r->best.status = ctx->driverResults.msFeasibleFound ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS;
    if (verbose) printMessage(ctx, "Multistart stopping, reached time limit.\n");
  } else if (ctx->returnCode == ODX_RC_USER_TERMINATION) {
    if (verbose) printMessage(ctx, "Multistart stopping, user callback termination.\n");
  } else {
    return 0;
  }
  ProblemDims dims;
  queryProblemDims(ctx, &dims);
  copyBestToContext(ctx, dims, r->best, r->sums, r->trialsStarted, r->sums.evalTime + r->startPointEvalTime);
  return 1;
}

void msCreateRecord(ODX_context *ctx, MultiStartRecord **slot, const ProblemDims &dims) {
  resizeBlock(ctx, reinterpret_cast<void **>(slot), sizeof(MultiStartRecord));
  MultiStartRecord *r = *slot;
  const OptionFields &o = ctx->options;
  r->failureLimit = (int)fmax(MS_MIN_FAILURE_LIMIT, (int)(MS_FAILURE_SHARE * o.ms_maxsolves));
  resizeDoubles(ctx, &r->centre, (uint64_t)(dims.n > 0 ? dims.n : 1));
  if (dims.n > 0) memcpy(r->centre, ctx->problem.x, (size_t)dims.n * sizeof(double));
  initBestTrial(ctx, dims, MS_NO_RESULT_STATUS, &r->best);
  r->repository = createRepository(ctx, o.ms_num_to_save, o.ms_savetol, 1, ctx->problem.objGoal, dims.n, dims.m,
                                   dims.multipliers);
}

void msFreeRecord(ODX_context *, MultiStartRecord **slot) {
  MultiStartRecord *r = *slot;
  if (r == nullptr) return;
  freeRepository(r->repository);
  freeDoubles(&r->centre);
  releaseBestTrial(&r->best);
  freeBlock(reinterpret_cast<void **>(slot));
}

// The timer block and the statistics are the context's own, which the
// final copy writes.
int parallelMultiStart(ODX_context *ctx, MultiStartRecord **slot, TimerBlock *, SolveStatistics *, double *,
                       double *, int evalStatus, double *obj) {
  if (ctx->lateOptions.debug == 2) printMessage(ctx, "--- Debug: MS, entered parallelMultiStart\n");
  ParallelRunArgs args;
  beginRunArgs(&args, ctx, evalStatus, obj);
  // Released on every way out, an unwinding included.
  struct RecordRelease {
    ODX_context *ctx;
    MultiStartRecord **slot;
    ~RecordRelease() { msFreeRecord(ctx, slot); }
  } release{ctx, slot};
  msCreateRecord(ctx, slot, args.dims);
  MultiStartRecord *record = *slot;
  args.multiStartSlot = slot;
  args.multiStart = record;
  clearRunStop(ctx);
  ctx->driverResults.msFeasibleFound = 0;

  OptionFields &o = ctx->options;
  const ProblemData &p = ctx->problem;
  // Kept on purpose, an option changed while the run goes on: the default
  // replaces 0 and the user reads it back from ms_maxsolves afterwards.
  if (o.ms_maxsolves == 0) o.ms_maxsolves = (int)fmin(MS_SOLVES_PER_VARIABLE * (double)p.n, MS_MAX_DEFAULT_SOLVES);
  if (o.outlev > 1) printPlan(ctx);
  if (ctx->callbacks.msInitptCallback != nullptr) {
    ctx->callbacks.msInitptCallback(1, p.n, args.dims.m, p.xLoBnds, p.xUpBnds, p.x, p.lambda,
                                    ctx->callbacks.userParams);
    memcpy(record->centre, p.x, (size_t)p.n * sizeof(double));
  }

  if (msCheckStop(ctx, record) == 0) {
    omp_set_max_active_levels(NESTED_LEVELS);
    args.outerTeamSize = o.par_msnumthreads >= 1   ? o.par_msnumthreads
                         : o.par_numthreads >= 1 ? o.par_numthreads
                                                 : 1;
    runWorkerTeam(&args, args.outerTeamSize, multiStartWorker);
    if (ctx->returnCode != ODX_RC_INTERNAL_ERROR) msCheckStop(ctx, record);
    keepUserTermination(args);
  }
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return ctx->returnCode;
}
