// ODX_solve and ODX_restart.
#include <math.h>
#include <string.h>

#include "core/initial_point_cache.h"
#include "problem/measures/error_measures.h"
#include "problem/evaluation/eval_exchange.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "driver/parallel_drivers.h"
#include "problem/problem_data/problem_setters.h"
#include "driver/single_alg_driver.h"
#include "driver/single_alg_start.h"
#include "driver/solve_state.h"
#include "problem/mapping/start_point.h"
#include "driver/thread_setup.h"
#include "linalg/kernels/vector_helpers.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/blas_library.h"
#include "minlp/entry/mip_solve.h"
#include "options/nondefault_options.h"
#include "options/option_validation.h"
#include "output/final_report.h"
#include "core/log_writer.h"
#include "output/problem_characteristics.h"
#include "problem/deriv_check/deriv_check.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/problem_data/linalg_options.h"
#include "problem/evaluation/finite_differences.h"
#include "problem/presolve/presolve.h"
#include "problem/problem_data/problem_loading.h"
#include "core/solve_switches.h"

namespace {
constexpr double INFEASIBLE_MERIT_WEIGHT = 1e6;  // feasibility before objective when comparing start points

// Ends the call early: solving is cleared and the code returned.
int endEarly(ODX_context *ctx, int code) {
  ctx->header.solving = 0;
  return code;
}

// A call from a callback on the thread that holds the lock; inside a solve
// the application is told why.
int refuseReentry(ODX_context *ctx, const char *funcName) {
  if (ctx->header.solving == 1) printMessage(ctx, "ERROR: Cannot call %s while solving.\n", funcName);
  return ODX_RC_ILLEGAL_CALL;
}

// A callback of the set-up returned -504: the solve stops there, and the
// caller gets the point it stopped at.
int stopByUser(ODX_context *ctx, double *xOut, double *objOut) {
  ProblemData &p = ctx->problem;
  blasDcopy(ctx, p.n, p.x, 1, xOut, 1);
  *objOut = p.obj;
  if (ctx->options.outlev > 0) printMessage(ctx, "EXIT: Termination by user.\n");
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = ODX_RC_USER_TERMINATION;
  return endEarly(ctx, ODX_RC_USER_TERMINATION);
}

void warnZeroTolerances(ODX_context *ctx) {
  struct Tolerance {
    double value;
    const char *line;
  };
  const OptionFields &opt = ctx->options;
  const Tolerance tolerances[] = {
      {opt.feastol, "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n"},
      {opt.feastol_abs, "         Setting feastol_abs=0, enforces a zero feasibility error tolerance.\n\n"},
      {opt.opttol, "         Setting opttol=0, enforces a zero optimality error tolerance.\n\n"},
      {opt.opttol_abs, "         Setting opttol_abs=0, enforces a zero optimality error tolerance.\n\n"},
  };
  for (const Tolerance &t : tolerances) {
    if (t.value != 0.0) continue;
    printMessage(ctx, "WARNING: Ondrix termination test changed in version 9.0.\n");
    printMessage(ctx, "%s", t.line);
  }
}

void startRunClocks(ODX_context *ctx) {
  TimerBlock *t = ctx->timers;
  const OptionFields &opt = ctx->options;
  startCpuTimer(t, CPU_TIMER_TOTAL);
  startWallTimer(t, TIMER_TOTAL);
  if (opt.tuner == 1) {
    startCpuTimer(t, CPU_TIMER_TUNER);
    startWallTimer(t, TIMER_TUNER);
  }
  if (algorithmInForce(ctx) == 5) {
    startCpuTimer(t, CPU_TIMER_MULTIALG);
    startWallTimer(t, TIMER_MULTIALG);
  }
  if (opt.ms_enable == 1 && ctx->header.isMultiStartWorker == 0) {
    startCpuTimer(t, CPU_TIMER_MULTISTART);
    startWallTimer(t, TIMER_MULTISTART);
  }
}

// The constraint values of the solve: residuals for least squares.
double *valueArray(ODX_context *ctx) {
  return ctx->header.isLeastSquares == 1 ? ctx->problem.lsq.res : ctx->problem.c;
}

int evaluateFunctions(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  return callbackForEVALFC(ctx, p.x, nullptr, &p.obj, valueArray(ctx), p.objGrad, p.jac, nullptr, nullptr,
                           ctx->callbacks.userParams);
}

void clampHonoredStartPoint(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  for (int i = 0; i < p.n; i++) {
    if (p.honorBnds[i] != 1) continue;
    if (p.x[i] > p.xUpBnds[i]) p.x[i] = p.xUpBnds[i];
    if (p.x[i] < p.xLoBnds[i]) p.x[i] = p.xLoBnds[i];
  }
}

double meritOf(const ODX_context *ctx, double feasError, double obj) {
  return ctx->problem.objGoal == ODX_OBJGOAL_MAXIMIZE ? INFEASIBLE_MERIT_WEIGHT * feasError - obj
                                                      : INFEASIBLE_MERIT_WEIGHT * feasError + obj;
}

// A second start point inside the presolved bounds; the first one is kept
// when it was better.  Returns 1 when the solve stops there.
int secondStartPoint(ODX_context *ctx, double *xOut, double *objOut) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  InitialPointCache &cache = ctx->initialPoint;
  const OptionFields &opt = ctx->options;

  ctx->header.setupStage = SETUP_SECOND_START_POINT;
  ctx->run.randomState = opt.ms_seed > 0 ? opt.ms_seed : 0;
  const bool plainBarrierStart = opt.bar_initpt == 1 || opt.bar_initpt == 2;
  const int mode = ip.isLP || plainBarrierStart ? START_MODE_PLAIN : START_MODE_NEAR_ZERO;
  const StartPointBounds bounds(ctx);
  computeDefaultStartPoint(ctx, &ctx->run.randomState, mode, bounds.lo(), bounds.hi(), p.x);

  cache.evalResult1 = evaluateFunctions(ctx);
  // The values of the earlier point no longer apply, evaluated or not.
  ctx->header.startPointEvalState = cache.evalResult1 == 0 ? 1 : 0;
  double varErr, conErr;
  ctx->progress.absFeasError = computeFeasError(p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds,
                                                &varErr, &conErr);
  const double oldMerit = meritOf(ctx, cache.feasError0, cache.obj0);
  const double newMerit = meritOf(ctx, ctx->progress.absFeasError, p.obj);
  if (cache.evalResult0 == 0 && !ip.isLP && !plainBarrierStart && (newMerit > oldMerit || cache.evalResult1 != 0)) {
    blasDcopy(ctx, p.n, cache.x0Copy, 1, p.x, 1);
    blasDcopy(ctx, p.m, cache.c0Copy, 1, p.c, 1);
    p.obj = cache.obj0;
    ctx->progress.absFeasError = cache.feasError0;
    ctx->header.startPointEvalState = EVALUATED_NOTHING;
  }

  measureFeasibility(ctx);
  // All n values: the caller's x is in the user's numbering, and a presolve
  // that removed variables leaves fewer internal ones.
  blasDcopy(ctx, p.n, p.x, 1, xOut, 1);
  *objOut = p.obj;
  if (checkEarlyTermination(ctx, 1) == 1) return 1;
  blasDcopy(ctx, ip.numVars, p.x, 1, ip.x, 1);
  return 0;
}

// Steps from the first call's set-up to the presolved problem.  Returns 0
// to go on to the dispatch, else the code that ends the call.
int prepareSolve(ODX_context *ctx, double *xOut, double *objOut) {
  ProblemData &p = ctx->problem;
  ContextHeader &h = ctx->header;
  OptionFields &opt = ctx->options;
  InitialPointCache &cache = ctx->initialPoint;
  // A problem loaded as mixed-integer keeps what the mixed-integer set-up
  // decided for the presolve of its own solve.
  if (h.isMipProblem == 0) h.presolveOff = 0;

  if (checkCallbacks(ctx) == 0) {
    printMessage(ctx, "ERROR: The reverse communication API for Ondrix has been deprecated.\n");
    printMessage(ctx, "       Please provide all necessary callbacks for evaluations.\n\n");
    h.errorLatched = 1;
    ctx->solveStatus = SOLVE_STATUS_DONE;
    ctx->returnCode = ODX_RC_ILLEGAL_CALL;
    return endEarly(ctx, ODX_RC_ILLEGAL_CALL);
  }

  // Options set after the load were never checked: every driver, the
  // parallel ones included, reads them from here on (the time limits as
  // soon as the run clocks start).
  validateOptions(ctx);
  startRunClocks(ctx);
  memset(&ctx->stats, 0, sizeof ctx->stats);
  storeLinalgSettings(ctx);
  // The evaluations below leave their codes here; one an earlier solve
  // left must not read as theirs.
  ctx->returnCode = 0;

  // The pairs may raise lower bounds in place.
  if (p.numCompCons > 0) keepVarBoundsBeforeChange(ctx);
  if (checkCompBounds(ctx, p.xLoBnds) == 0) {
    h.errorLatched = 1;
    ctx->solveStatus = SOLVE_STATUS_DONE;
    ctx->returnCode = ODX_RC_BAD_VAR_BOUNDS;
    return endEarly(ctx, ODX_RC_BAD_VAR_BOUNDS);
  }

  warnZeroTolerances(ctx);
  warnFindiffWithoutPattern(ctx);

  setupHonorBounds(ctx);
  setupThreads(ctx, &ctx->threads.threadSetupDone);
  loadBlasLibrary(ctx, ctx->lateOptions.debug, &opt.blasoption, opt.blasoptionlib, &ctx->blas.blasLoaded,
                  &ctx->blas.blasTable);
  storeLinalgSettings(ctx);

  if (h.noUserStartPoint == 1 && h.isMipProblem == 0) {
    if (opt.outlev > 1) {
      printMessage(ctx, "No start point provided -- Ondrix computing one.\n");
      printMessage(ctx, "\n");
    }
    const int mode = opt.bar_initpt == 1 || opt.bar_initpt == 2 ? START_MODE_PLAIN : START_MODE_PLAIN_WIDE;
    computeDefaultStartPoint(ctx, &ctx->run.randomState, mode, p.xLoBnds, p.xUpBnds, p.x);
  }
  // The start point is kept only for the choice of the second start point
  // below; without it the copies would stay resident for the whole solve.
  const bool secondPointPossible = h.noUserStartPoint == 1 && h.isMipProblem == 0;
  if (secondPointPossible) {
    resizeDoubles(ctx, &cache.x0Copy, (uint64_t)p.n);
    resizeDoubles(ctx, &cache.c0Copy, (uint64_t)p.m);
    blasDcopy(ctx, p.n, p.x, 1, cache.x0Copy, 1);
  } else {
    releaseInitialPointCache(cache);
  }
  clampHonoredStartPoint(ctx);

  if (derivcheckInForce(ctx) != 0) {
    int code = runSolveDerivativeCheck(ctx);
    if (code != 0) return endEarly(ctx, code);
  }

  h.startPointEvalState = EVALUATED_NOTHING;
  cache.evalResult0 = evaluateFunctions(ctx);
  if (cache.evalResult0 == ODX_RC_USER_TERMINATION) return stopByUser(ctx, xOut, objOut);
  if (cache.evalResult0 == 0) h.startPointEvalState = EVALUATED_FUNCTIONS;
  cache.obj0 = p.obj;
  if (secondPointPossible) blasDcopy(ctx, p.m, p.c, 1, cache.c0Copy, 1);
  *objOut = p.obj;
  measureFeasibility(ctx);
  // A problem loaded as mixed-integer gets its EXIT line from the
  // mixed-integer solver's report.
  if (checkEarlyTermination(ctx, h.isMipProblem == 0 ? 1 : 0) == 1) {
    // The solve ends at this point, which may have been computed or moved
    // into its bounds: the caller receives it with its objective.
    blasDcopy(ctx, p.n, p.x, 1, xOut, 1);
    return endEarly(ctx, ctx->returnCode);
  }
  cache.feasError0 = ctx->progress.absFeasError;

  const bool compWithLinearRows = p.numCompCons > 0 && p.numLinearCons > 0;
  if (h.isMipProblem == 0 && (presolveInForce(ctx) != 0 || compWithLinearRows)) {
    h.setupStage = SETUP_EVALUATING_FOR_PRESOLVE;
    if (evaluateFCGA(ctx, &ctx->solveStatus, 0) != 0) {
      if (ctx->returnCode == ODX_RC_USER_TERMINATION) return stopByUser(ctx, xOut, objOut);
      if (ctx->returnCode == ODX_RC_FEVAL_LIMIT_FEAS || ctx->returnCode == ODX_RC_FEVAL_LIMIT_INFEAS) {
        ctx->solveStatus = SOLVE_STATUS_DONE;
        return endEarly(ctx, ctx->returnCode);
      }
      printMessage(ctx, "WARNING: Evaluation error in Ondrix presolver.\n");
      printMessage(ctx, "         No presolve will be applied.\n");
      h.presolveOff = 1;
    } else if (h.startPointEvalState == 1) {
      // Only a point whose function values were defined counts as fully
      // evaluated; a failed first evaluation is repeated by the driver.
      h.startPointEvalState = EVALUATED_DERIVATIVES;
    }
  }
  h.setupStage = SETUP_BEFORE_PRESOLVE;

  const bool timed = ctx->lateOptions.debug == 1;
  if (timed) startWallTimer(ctx->timers, TIMER_PRESOLVE);
  int presolved = presolveAnalyze(ctx);
  if (timed) stopWallTimer(ctx->timers, TIMER_PRESOLVE);
  if (presolved != 1) {
    ctx->solveStatus = SOLVE_STATUS_DONE;
    double varErr, conErr;
    ctx->progress.absFeasError = computeFeasError(p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds,
                                                  &varErr, &conErr);
    ctx->returnCode = presolved;
    return endEarly(ctx, presolved);
  }

  h.setupStage = SETUP_PRESOLVED;
  const int secondPointEnds = secondPointPossible ? secondStartPoint(ctx, xOut, objOut) : 0;
  releaseInitialPointCache(cache);
  if (secondPointEnds == 1) return endEarly(ctx, ctx->returnCode);
  h.setupStage = SETUP_READY;
  ctx->solveStatus = SOLVE_STATUS_IDLE;
  return 0;
}

void printRunHeader(ODX_context *ctx) {
  if (ctx->header.quietSetup == 0 && ctx->options.outlev > 0) {
    printNondefaultOptions(ctx);
    printProblemCharacteristics(ctx);
  }
}

// Copies the solution of a parallel driver to the caller's outputs.
void copySolutionOut(ODX_context *ctx, double *x, double *lambda, double *obj) {
  ProblemData &p = ctx->problem;
  blasDcopy(ctx, p.n, p.x, 1, x, 1);
  blasDcopy(ctx, p.n + p.m, p.lambda, 1, lambda, 1);
  *obj = p.obj;
}

void reportFinal(ODX_context *ctx, int statisticsFlag) {
  ProblemData &p = ctx->problem;
  const SolveProgress &s = ctx->progress;
  printFinalReport(ctx, ctx->returnCode, p.n, p.m, p.x, p.obj, s.absFeasError, s.feasScale, s.absOptError,
                   s.optScale, p.c, p.lambda, statisticsFlag);
}

int dispatch(ODX_context *ctx, const EvalExchange &ex) {
  OptionFields &opt = ctx->options;
  const bool parallelDriver =
      opt.tuner == 1 || algorithmInForce(ctx) == 5 || (opt.ms_enable == 1 && ctx->header.isMultiStartWorker == 0);
  // A code an earlier run left behind belongs to that run: the drivers
  // read returnCode as this run's (a worker's failure, a user's stop).
  if (parallelDriver) ctx->returnCode = 0;
  if (opt.tuner == 1) {
    printRunHeader(ctx);
    ctx->returnCode =
        tunerSolve(ctx, &ctx->run.tuner, ctx->timers, &ctx->stats, ex.x, ex.lambda, ex.evalStatus, ex.obj);
    copySolutionOut(ctx, ex.x, ex.lambda, ex.obj);
  } else if (algorithmInForce(ctx) == 5) {
    printRunHeader(ctx);
    ctx->resolved.algorithm = 5;
    // The workers start from the caller's point, where the set-up found
    // the derivatives undefined.
    if (startDerivativesUndefined(ctx)) {
      copySolutionOut(ctx, ex.x, ex.lambda, ex.obj);
      if (opt.outlev > 0) reportFinal(ctx, 0);
      return ctx->returnCode;
    }
    if (opt.ms_enable == 1) {
      printMessage(ctx, "WARNING: Option mutistart not valid when algorithm=%d (multi algorithms).\n", 5);
      printMessage(ctx, "         Turning off multistart.\n");
      opt.ms_enable = 0;
    }
    ctx->returnCode =
        multiAlgSolve(ctx, &ctx->run.multiAlg, ctx->timers, &ctx->stats, ex.x, ex.lambda, ex.evalStatus, ex.obj);
    copySolutionOut(ctx, ex.x, ex.lambda, ex.obj);
    if (opt.outlev > 0) reportFinal(ctx, 1);
  } else if (opt.ms_enable == 1 && ctx->header.isMultiStartWorker == 0) {
    printRunHeader(ctx);
    ctx->returnCode =
        parallelMultiStart(ctx, &ctx->run.multiStart, ctx->timers, &ctx->stats, ex.x, ex.lambda, ex.evalStatus,
                           ex.obj);
    copySolutionOut(ctx, ex.x, ex.lambda, ex.obj);
    if (opt.outlev > 0) reportFinal(ctx, 1);
  } else {
    if (singleAlgSolve(ctx, ex) < 0) ctx->header.errorLatched = 1;
    *ex.obj = ctx->problem.obj;
    stopWallTimer(ctx->timers, TIMER_TOTAL);
    if (opt.outlev > 0 && ctx->header.isMipProblem == 0) reportFinal(ctx, ctx->progress.algorithmStarted);
  }
  return ctx->returnCode;
}
}  // namespace

extern "C" int ODX_solve(ODX_context *ctx, double *const x, double *const lambda, const int evalStatus,
                         double *const obj, double *const c, double *const objGrad, double *const jac,
                         double *const hess, double *const hessVector, void *const userParams) {
  if (checkContext(ctx, 0, "ODX_solve")) return ODX_RC_BAD_CONTEXT;
  if (ctx->header.errorLatched == 1 || ctx->header.problemLoaded == 0) {
    ctx->returnCode = ODX_RC_ILLEGAL_CALL;
    return ODX_RC_ILLEGAL_CALL;
  }

  ContextLock lock(ctx);
  if (!lock.acquired()) return refuseReentry(ctx, "ODX_solve");
  // A mixed-integer solve left between its requests holds the context's
  // solve state: it goes on with ODX_mip_solve, or ends by ODX_restart.
  if (ctx->header.solving == 1) return refuseReentry(ctx, "ODX_solve");
  return guardedCall(
      ctx,
      [&] {
        // A finished solve is recognised once the lock is held: until then
        // solveStatus belongs to a solve that may be running on another
        // thread, and it may finish while this call waits.
        if (ctx->solveStatus == SOLVE_STATUS_DONE) return SOLVE_STATUS_DONE;
        // Null outputs are refused before the set-up writes into them.
        if (checkSolveOutputs(ctx, x, lambda, obj, hessVector) != 0) {
          ctx->header.errorLatched = 1;
          return ODX_RC_NULL_POINTER;
        }
        ContextHeader &h = ctx->header;
        if (ctx->solveStatus == SOLVE_STATUS_IDLE) settleRestartKind(ctx);
        if (h.restartPending == 1 && h.solving == 0) freeSolveState(ctx);
        h.solving = 1;
        ctx->callbacks.userParams = userParams;

        if (ctx->solveStatus == SOLVE_STATUS_IDLE) {
          int code = prepareSolve(ctx, x, obj);
          if (code != 0 || h.solving == 0) return code != 0 ? code : ctx->returnCode;
        }
        dispatch(ctx, EvalExchange{x, lambda, evalStatus, obj, c, objGrad, jac, hess, hessVector, userParams});

        h.solving = 0;
        if (ctx->lateOptions.debug == 2) ctx->storedChecksum = contextChecksum(ctx);
        return ctx->returnCode;
      },
      [&](int code) {
        // Nothing runs any more: the context is left as after any failed
        // solve, refusing further solves (5) until ODX_restart, while the
        // setters and ODX_free work again.
        if (obj != nullptr) *obj = ctx->internal.obj;
        ctx->header.solving = 0;
        ctx->solveStatus = SOLVE_STATUS_DONE;
        ctx->returnCode = code;
        return code;
      });
}

extern "C" int ODX_restart(ODX_context *ctx, const double *const x0, const double *const lambda0) {
  if (checkContext(ctx, 0, "ODX_restart")) return ODX_RC_BAD_CONTEXT;
  if (ctx->header.errorLatched == 1 || ctx->header.problemLoaded == 0) return ODX_RC_ILLEGAL_CALL;
  ContextLock lock(ctx);
  if (!lock.acquired()) return refuseReentry(ctx, "ODX_restart");
  return guardedCall(ctx, [&] {
    openLogFile(ctx);
    if (ctx->lateOptions.debug == 2)
      printMessage(ctx, "--- Debug: entered ODX_restart, status=%d\n", ctx->solveStatus);

    mipAbandonSolve(ctx);
    ProblemData &p = ctx->problem;
    ContextHeader &h = ctx->header;
    if (x0 != nullptr) {
      blasDcopy(ctx, p.n, x0, 1, p.x, 1);
      h.noUserStartPoint = 0;
    } else {
      h.noUserStartPoint = 1;
    }
    if (lambda0 != nullptr)
      blasDcopy(ctx, p.n + p.m, lambda0, 1, p.lambda, 1);
    else
      fillDoubles(ctx, p.n + p.m, p.lambda, 1, 0.0);

    markRestartPending(ctx);
    return 0;
  });
}
