#include "driver/single_alg_driver.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "activeset/iteration/active_set_solve.h"
#include "barrier/iteration/barrier_solve.h"
#include "core/problem_data.h"
#include "core/resolved_options.h"
#include "driver/algorithm_modes.h"
#include "driver/auto_resolution.h"
#include "core/return_codes.h"
#include "driver/single_alg_start.h"
#include "driver/solve_state.h"
#include "linalg/solver_kits/kit_support.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/blas/blas.h"
#include "options/nondefault_options.h"
#include "options/option_validation.h"
#include "core/log_writer.h"
#include "options/derivative_modes.h"
#include "problem/problem_data/linalg_options.h"
#include "problem/presolve/postsolve.h"
#include "problem/quasi_newton/quasi_newton_arrays.h"
#include "problem/mapping/user_internal_maps.h"
#include "problem/problem_data/internal_problem.h"
#include "core/solve_switches.h"

namespace {
// Set only through the test hook setAlgorithmFakes.
AlgorithmEntry barrierFake = nullptr;
AlgorithmEntry activeSetFake = nullptr;

constexpr double INITIAL_OPT_ERROR = 1e20;
// A barrier run that ends infeasible this close to feasibility still
// crosses over in a node sub-solver, with at least this many iterations.
constexpr double NODE_CROSSOVER_FEAS_ERROR = 0.01;
constexpr int NODE_CROSSOVER_ITERATIONS = 5;

bool productsWithoutCallback(const ODX_context *ctx) {
  return ctx->options.hessopt == HESSOPT_PRODUCT && ctx->callbacks.hessCallback == nullptr;
}

// The fields from SolveProgress to the stored checksum, one after the other;
// the per-solve reset below names each of them, so a field added in between
// has to be added there too.
constexpr size_t alignedEnd(size_t offset, size_t size, size_t align) {
  return (offset + size + align - 1) / align * align;
}
#define ODX_FIELD_FOLLOWS(prev, next)                                                                     \
  (offsetof(ODX_context, next) == alignedEnd(offsetof(ODX_context, prev), sizeof(ODX_context::prev), \
                                             alignof(decltype(ODX_context::next))))
static_assert(ODX_FIELD_FOLLOWS(progress, quasiNewton) && ODX_FIELD_FOLLOWS(quasiNewton, returnCode) &&
                  ODX_FIELD_FOLLOWS(returnCode, solveStatus) && ODX_FIELD_FOLLOWS(solveStatus, barrier) &&
                  ODX_FIELD_FOLLOWS(barrier, activeSet) && ODX_FIELD_FOLLOWS(activeSet, derivCheck) &&
                  ODX_FIELD_FOLLOWS(derivCheck, storedChecksum),
              "the per-solve reset names every field from SolveProgress to the stored checksum");
#undef ODX_FIELD_FOLLOWS

// A fresh solve starts every group of an algorithm run from zero, after
// each group has released what it owns.  The derivative checker's state
// stays: ODX_check_first_ders keeps its pass across calls.
void clearSolveFields(ODX_context *ctx) {
  // The groups are zeroed below: kept engines end here too.
  ContextHeader &h = ctx->header;
  const int keepEngines = h.keepEngines;
  h.keepEngines = 0;
  releaseAlgorithmGroups(ctx);
  h.keepEngines = keepEngines;
  ctx->progress = SolveProgress{};
  ctx->quasiNewton = QuasiNewtonState{};
  ctx->returnCode = 0;
  ctx->solveStatus = SOLVE_STATUS_IDLE;
  ctx->barrier = BarrierState{};
  ctx->activeSet = ActiveSetState{};
  ctx->storedChecksum = 0;
}

// The termination flags and counters the algorithms keep in SolveProgress:
// a solve after ODX_restart (which keeps the rest of the record) must not
// start from the previous solve's verdict.
void clearAlgorithmProgress(SolveProgress &s) {
  s.currentPointFeasible = 0;
  s.augRegularizeRequest = 0;
  s.cgRho = s.cgRhoPrev = s.cgTolerance = 0.0;
  s.converged = 0;
  s.prevPointFeasible = 0;
  s.consecFeasibleIters = 0;
  s.xtolCount = s.ftolCount = 0;
  s.infeasStationaryCount = 0;
  for (double &v : s.objHistory) v = 0.0;
  s.objHistoryCount = 0;
  s.objHistoryMax = 0.0;
  s.tinyReductionAccepts = s.smallStepAccepts = 0;
}

void setStartValues(ODX_context *ctx) {
  SolveProgress &s = ctx->progress;
  QuasiNewtonState &q = ctx->quasiNewton;
  ctx->returnCode = 0;
  clearAlgorithmProgress(s);
  s.fstopvalHit = 0;
  ctx->header.fstopvalReached = 0;
  ctx->progress.evalSucceeded = 1;
  ctx->barrierRestart.restartFlag = 0;
  ctx->barrierRestart.restartMode = 1;
  s.crossoverActive = 0;
  q.reSolveRequested = 0;
  __atomic_store_n(&s.stopRequested, 0, __ATOMIC_RELAXED);
  s.algorithmStarted = 0;
  s.absOptError = INITIAL_OPT_ERROR;
  s.optScale = 1.0;
  s.growthDivisor = WORKSPACE_GROWTH_DIVISOR;
  s.cgResetResidual = 1;
  q.reSolveCompanion = 1;
  q.lbfgsUpdateCount = 0;
  q.lbfgsPairCount = 0;
  s.linsolverRetry = RetryState{};
}

// The counters and timer totals of the set-up, except what ODX_solve's own
// set-up counted and the clocks of the parallel drivers.
void clearCountersAndTimers(ODX_context *ctx) {
  SolveStatistics &st = ctx->stats;
  const int fcEvals = st.fcEvals, gaEvals = st.gaEvals;
  memset(&st, 0, sizeof st);
  st.fcEvals = fcEvals;
  st.gaEvals = gaEvals;
  for (int slot = TIMER_EVAL_FC; slot <= TIMER_SPARSE_JTJ; slot++)
    if (slot != TIMER_MULTIALG && slot != TIMER_TUNER) ctx->timers->wallTotal[slot] = 0.0f;
}

void prepareQuasiNewton(ODX_context *ctx) {
  SolveProgress &s = ctx->progress;
  const int hessopt = ctx->options.hessopt;
  const bool dense = hessopt == HESSOPT_BFGS || hessopt == HESSOPT_SR1;
  const bool limitedMemory = hessopt == HESSOPT_LBFGS;
  s.nonlinearHessianArrays = dense || limitedMemory ? 1 : 0;
  if (ctx->header.restartPending == 2) return;  // a warm re-solve keeps the approximation
  const int n = ctx->internal.numVars;
  s.qnDenseOrder = dense ? n : 1;
  s.qnLbfgsOrder = limitedMemory ? n : 1;
  s.lbfgsMiddleLd = limitedMemory ? 2 * ctx->options.lmsize : 1;
  allocateQuasiNewtonArrays(ctx);
}

// The barrier method, run again while it stops to enter or leave its
// feasibility phase; each run rebuilds its state from the internal problem.
void runAlgorithm(ODX_context *ctx) {
  const bool debug = ctx->lateOptions.debug == 2;
  if (isActiveSetAlgorithm(ctx->resolved.algorithm)) {
    if (debug) printMessage(ctx, "--- Debug: start active-set/SQP alg (status=%d)\n", ctx->solveStatus);
    (activeSetFake != nullptr ? activeSetFake : activeSetSolve)(ctx);
  } else {
    if (debug) printMessage(ctx, "--- Debug: start barrier alg (status=%d)\n", ctx->solveStatus);
    if (barrierFake != nullptr)
      barrierFake(ctx);
    else
      runBarrier(ctx);
  }
}

// Whether the active-set method is to run from the barrier's result.  A node
// sub-solver first gets the iterations for a nearly feasible infeasible end.
bool crossoverApplies(ODX_context *ctx) {
  const ContextHeader &h = ctx->header;
  OptionFields &opt = ctx->options;
  if (!isBarrierAlgorithm(ctx->resolved.algorithm) || ctx->solveStatus != SOLVE_STATUS_DONE) return false;
  const bool node = h.isNodeSubsolver != 0;
  // Kept on purpose, an option changed while the solve runs: the node
  // sub-solver's raised bar_maxcrossit stays for its later node solves.
  if (node && isInfeasibleEnding(ctx->returnCode) && ctx->progress.absFeasError <= NODE_CROSSOVER_FEAS_ERROR)
    opt.bar_maxcrossit = opt.bar_maxcrossit > NODE_CROSSOVER_ITERATIONS ? opt.bar_maxcrossit
                                                                        : NODE_CROSSOVER_ITERATIONS;
  return opt.bar_maxcrossit >= 1 && (ctx->returnCode == 0 || node) && ctx->barrier.layout.numInequalities > 0;
}

void prepareCrossover(ODX_context *ctx) {
  const InternalProblem &ip = ctx->internal;
  if (ctx->options.newpoint == 1 || ctx->options.newpoint == 2) writeNewPoint(ctx);
  ctx->crossoverBarrierCode = ctx->returnCode;
  const double *step = ctx->barrier.step.barrierStep;
  ctx->activeSet.step.stepNorm = step != nullptr ? maxAbsValue(ctx, ip.numVars, step, 1) : 0.0;
  freeIterationArrays(ctx);
  // The active set reads the barrier's last Hessian values as they are:
  // an objective factor pending on them is applied now.
  if (internalHessFactor(ctx->internal) != 1.0) ownInternalHessian(ctx);
  // Kept on purpose, a resolved option changed while the solve runs: the
  // solve goes on as an active-set solve and stays one after it (the final
  // report's unbounded message and the evaluation routes read it).
  ctx->resolved.algorithm = ALGORITHM_ACTIVE_SET;
  ctx->solveStatus = SOLVE_STATUS_RUNNING;
  handBarrierModesToCrossover(ctx, maxAbsValue(ctx, ip.numCons + ip.numVars, ip.lambda, 1));
  ctx->progress.crossoverActive = 1;
  ctx->progress.converged = 0;
  ctx->progress.fstopvalHit = 0;
  if (ctx->options.outlev > 1) printMessage(ctx, "Starting crossover mode...\n");
}

// The algorithm runs, re-runs and the crossover.  0, or -1 for a fatal end.
int runAlgorithms(ODX_context *ctx) {
  for (;;) {
    userToInternal(ctx);
    runAlgorithm(ctx);
    const int code = ctx->returnCode;
    if (ctx->solveStatus == SOLVE_STATUS_DONE && (code == ODX_RC_OPTIONS_FILE_ERR || code == ODX_RC_OUT_OF_MEMORY))
      return -1;
    internalToUser(ctx);
    if (ctx->quasiNewton.reSolveRequested != 0) {
      freeIterationArrays(ctx);
      ctx->solveStatus = SOLVE_STATUS_RUNNING;
      ctx->stats.minorIters = 0;
      ctx->stats.barCounter1 = 0;
      continue;
    }
    if (crossoverApplies(ctx)) {
      prepareCrossover(ctx);
      continue;
    }
    return 0;
  }
}

void warnBoundViolations(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  if (p.honorBnds == nullptr) return;
  for (int i = 0; i < p.n; i++) {
    if (p.honorBnds[i] != 1 || (p.x[i] >= p.xLoBnds[i] && p.x[i] <= p.xUpBnds[i])) continue;
    const char *name = variableName(p, i);
    if (name != nullptr)
      printMessage(ctx, "--- WARNING: new %s=%19.11e violates bound constraint\n", name, p.x[i]);
    else
      printMessage(ctx, "--- WARNING: new x[%d]=%19.11e violates bound constraint\n", i, p.x[i]);
  }
}

void finishSolve(ODX_context *ctx, double *x, double *lambda, double *hessVector) {
  const ProblemData &p = ctx->problem;
  const int debug = ctx->lateOptions.debug;
  if (ctx->solveStatus == SOLVE_STATUS_DONE && presolveInForce(ctx) != 0) postsolve(ctx);
  const int checksum = debug == 2 ? contextChecksum(ctx) : 0;
  blasDcopy(ctx, p.n, p.x, 1, x, 1);
  blasDcopy(ctx, p.n + p.m, p.lambda, 1, lambda, 1);
  if (productsWithoutCallback(ctx)) blasDcopy(ctx, p.n, p.hessVector, 1, hessVector, 1);
  if (debug == 2 && contextChecksum(ctx) != checksum) {
    printMessage(ctx, "---   WARNING: ODX_context corrupted by application!\n");
    printMessage(ctx, "---            Check the allocated length of x, lambda, and hessVector.\n");
  }
  if (debug == 1 && honorBoundsInForce(ctx) == 1) warnBoundViolations(ctx);
}

// Steps of a fresh solve up to the evaluated start point; a StartPointOutcome.
int setUpSolve(ODX_context *ctx, double *x, double *obj) {
  const ContextHeader &h = ctx->header;
  const OptionFields &opt = ctx->options;
  if (h.restartPending == 0) clearSolveFields(ctx);
  setStartValues(ctx);
  clearCountersAndTimers(ctx);
  const bool timed = ctx->lateOptions.debug == 1;
  if (timed) startWallTimer(ctx->timers, TIMER_SETUP);

  validateOptions(ctx);
  checkOptionCompatibility(ctx);
  // Validation may have switched debug off.
  storeLinalgSettings(ctx);
  if (h.quietSetup == 0 && opt.outlev > 0) printNondefaultOptions(ctx);

  copyResolvedOptions(ctx);
  identifyProblemClass(ctx);
  resolveAutoOptions(ctx);
  printResolutionMessages(ctx);
  applyResolutionPostRules(ctx);
  startAlgorithmModes(ctx);

  if (opt.newpoint == 1 || opt.newpoint == 2) writeNewPoint(ctx);
  prepareQuasiNewton(ctx);
  const int outcome = prepareStartPoint(ctx, x, obj);
  if (timed) stopWallTimer(ctx->timers, TIMER_SETUP);
  return outcome;
}
}  // namespace

void runBarrier(ODX_context *ctx) {
  while (barrierSolve(ctx) == 1) {
    if (ctx->solveStatus == SOLVE_STATUS_DONE &&
        (ctx->returnCode == ODX_RC_OUT_OF_MEMORY || ctx->returnCode == ODX_RC_OPTIONS_FILE_ERR))
      return;
    freeIterationArrays(ctx);
    ctx->solveStatus = SOLVE_STATUS_RUNNING;
    ctx->stats.minorIters = 0;
    ctx->barrier.muRule.subproblemSteps = 0;
    ctx->barrier.muRule.subproblemAccepted = 0;
  }
}

int checkSolveOutputs(ODX_context *ctx, const double *x, const double *lambda, const double *obj,
                      const double *hessVector) {
  const char *missing = x == nullptr ? "x" : lambda == nullptr ? "lambda" : obj == nullptr ? "obj" : nullptr;
  if (missing != nullptr)
    printMessage(ctx, "ERROR: ODX_solve given a null pointer for '%s'.\n", missing);
  else if (hessVector == nullptr && productsWithoutCallback(ctx))
    printMessage(ctx, "ERROR: ODX_solve given a null pointer for 'hessVector' and hessopt=%d.\n", HESSOPT_PRODUCT);
  else
    return 0;
  ctx->returnCode = ODX_RC_NULL_POINTER;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return ODX_RC_NULL_POINTER;
}

int singleAlgSolve(ODX_context *ctx, const EvalExchange &ex) {
  if (checkSolveOutputs(ctx, ex.x, ex.lambda, ex.obj, ex.hessVector) != 0) return -1;
  if (ctx->solveStatus == SOLVE_STATUS_IDLE) {
    const int outcome = setUpSolve(ctx, ex.x, ex.obj);
    if (outcome == START_FATAL) return -1;
    if (outcome == START_STOPPED) return 0;
  }
  if (runAlgorithms(ctx) != 0) return -1;
  finishSolve(ctx, ex.x, ex.lambda, ex.hessVector);
  return 0;
}

void setAlgorithmFakes(AlgorithmEntry barrier, AlgorithmEntry activeSet) {
  barrierFake = barrier;
  activeSetFake = activeSet;
}
