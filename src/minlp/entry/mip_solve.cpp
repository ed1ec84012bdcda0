#include "minlp/entry/mip_solve.h"

#include <math.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "linalg/blas/blas_library.h"
#include "minlp/entry/intvar_model.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/search/mip_report.h"
#include "minlp/node_solve/node_handoff.h"
#include "options/nondefault_options.h"
#include "options/option_validation.h"
#include "output/problem_characteristics.h"
#include "problem/deriv_check/deriv_check.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/problem_data/linalg_options.h"
#include "problem/evaluation/finite_differences.h"
#include "options/derivative_modes.h"
#include "problem/presolve/presolve.h"
#include "problem/problem_data/problem_setters.h"
#include "problem/mapping/start_point.h"

namespace {
constexpr double INF = 1e20;

// The driver goes with every node and nested solve it holds, then the
// threads that ran nested solves.
void releaseDriver(ODX_context *ctx) {
  MINLPfree(ctx->driverResults.mipDriver);
  ctx->driverResults.mipDriver = nullptr;
  NODEreleaseHandoffPool(ctx);
}

// Ends the call before the driver exists: the solve is over with code.
int endSetup(ODX_context *ctx, int code) {
  ctx->returnCode = code;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->header.solving = 0;
  return code;
}

struct ProblemClass {
  int linear;
  int convex;
};

ProblemClass classifyProblem(const ProblemData &p) {
  bool convex = p.objFnType == ODX_FNTYPE_CONVEX;
  bool linear = p.objType == ODX_OBJTYPE_LINEAR;
  for (int j = 0; j < p.m; j++) {
    if (p.cFnType != nullptr && p.cFnType[j] != ODX_FNTYPE_CONVEX) convex = false;
    if (p.cType[j] != ODX_CONTYPE_LINEAR) linear = false;
  }
  if (p.numCompCons > 0) return {0, 0};
  return {linear ? 1 : 0, linear || convex ? 1 : 0};
}

void resolveAuto(ODX_context *ctx, int &value, const char *name, int resolved) {
  if (value != 0) return;
  value = resolved;
  printMessage(ctx, "Ondrix changing %s from AUTO to %d.\n", name, resolved);
}

void resolveAutoOptions(ODX_context *ctx) {
  OptionFields &o = ctx->options;
  resolveAuto(ctx, o.mip_method, "mip_method", o.mip_relaxable != 0 ? 1 : 3);
  resolveAuto(ctx, o.mip_rootalg, "mip_rootalg", 1);
  resolveAuto(ctx, o.mip_lpalg, "mip_lpalg", 3);
  resolveAuto(ctx, o.mip_branchrule, "mip_branchrule", o.mip_method == 1 ? 2 : 1);
  resolveAuto(ctx, o.mip_selectrule, "mip_selectrule", 2);
  resolveAuto(ctx, o.mip_rounding, "mip_rounding", 3);
  resolveAuto(ctx, o.mip_heuristic, "mip_heuristic", 2);
  resolveAuto(ctx, o.mip_pseudoinit, "mip_pseudoinit", 1);
}

void checkMethod(ODX_context *ctx, const ProblemClass &cls) {
  OptionFields &o = ctx->options;
  if (ctx->problem.numCompCons > 0 && o.mip_method == 2) {
    printMessage(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", o.mip_method);
    printMessage(ctx, "         complementarity constraints.\n");
    printMessage(ctx, "         Switching to branch and bound method.\n");
    o.mip_method = 1;
  } else if (!cls.convex && o.mip_method == 2) {
    printMessage(ctx, "WARNING: Option mip_method=%d not intended for nonconvex problem.\n", o.mip_method);
    printMessage(ctx, "         Recommend switching to branch and bound method.\n");
  }
  if (o.mip_relaxable == 0 && o.mip_method != 3) {
    printMessage(ctx, "WARNING: Option mip_method=%d not valid for problems with\n", o.mip_method);
    printMessage(ctx, "         non-relaxable integer variables.\n");
    printMessage(ctx, "         Switching to mixed-integer SQP (MISQP) method.\n");
    o.mip_method = 3;
  }
}

bool hasIntegerVariable(const ProblemData &p) {
  for (int i = 0; i < p.n; i++)
    if (p.xType[i] == ODX_VARTYPE_INTEGER || p.xType[i] == ODX_VARTYPE_BINARY) return true;
  return false;
}

// Moves every start value into its finite bounds; returns the moves.
int clipToBounds(ProblemData &p) {
  int moved = 0;
  for (int i = 0; i < p.n; i++) {
    if (p.xUpBnds[i] < INF && p.x[i] > p.xUpBnds[i]) {
      p.x[i] = p.xUpBnds[i];
      moved++;
    }
    if (p.xLoBnds[i] > -INF && p.x[i] < p.xLoBnds[i]) {
      p.x[i] = p.xLoBnds[i];
      moved++;
    }
  }
  return moved;
}

// The integer value nearest to v, ties to the floor, inside [lo, up] when
// one of the two neighbours is.
double roundIntoBounds(double v, double lo, double up) {
  const double down = floor(v), upward = ceil(v);
  if (v - down <= upward - v) return down < lo ? upward : down;
  return upward > up ? down : upward;
}

void prepareStartPoint(ODX_context *ctx, double *xOut) {
  ProblemData &p = ctx->problem;
  if (ctx->header.noUserStartPoint == 1) {
    printMessage(ctx, "No start point provided -- Ondrix computing one.\n");
    printMessage(ctx, "\n");
    computeDefaultStartPoint(ctx, &ctx->run.randomState, START_MODE_PLAIN, p.xLoBnds, p.xUpBnds, p.x);
    memcpy(xOut, p.x, sizeof(double) * p.n);
  } else if (ctx->resolved.honorbnds != 0) {
    const int moved = clipToBounds(p);
    if (moved > 0)
      printMessage(ctx, "MINLP solver shifted start point to satisfy bounds (%d %s).\n", moved,
                   moved == 1 ? "variable" : "variables");
  }
  if (ctx->options.mip_method != 3) return;
  // The SQP iterates of the mixed-integer SQP method keep the integer
  // variables integral from the start.
  const int moved = clipToBounds(p);
  for (int i = 0; i < p.n; i++)
    if (p.xType[i] == ODX_VARTYPE_INTEGER || p.xType[i] == ODX_VARTYPE_BINARY)
      p.x[i] = roundIntoBounds(p.x[i], p.xLoBnds[i], p.xUpBnds[i]);
  if (moved > 0)
    printMessage(ctx, "MISQP solver shifted start point to satisfy bounds (%d %s).\n", moved,
                 moved == 1 ? "variable" : "variables");
}

// The mixed-integer SQP method presolves at its evaluated start point.  0
// to go on, else the code that ends the solve.
int evaluateForMisqpPresolve(ODX_context *ctx) {
  ContextHeader &h = ctx->header;
  h.startPointEvalState = EVALUATED_NOTHING;
  int status = 0;
  if (evaluateFCGA(ctx, &status, 1) != 0) {
    const int rc = ctx->returnCode;
    if (rc == ODX_RC_FEVAL_LIMIT_FEAS || rc == ODX_RC_FEVAL_LIMIT_INFEAS || rc == ODX_RC_USER_TERMINATION)
      return rc;
    printMessage(ctx, "WARNING: Evaluation error in Ondrix presolver.\n");
    printMessage(ctx, "         No presolve will be applied.\n");
    h.presolveOff = 1;
  }
  h.startPointEvalState = EVALUATED_DERIVATIVES;
  return 0;
}

// Methods that cannot resume between requests: they reset their solve and
// evaluate with null arrays.  The refusal is not latched, so a restart with
// the callbacks installed solves.
int refuseReverseCommunication(ODX_context *ctx, const char *reason) {
  printMessage(ctx, "ERROR: Reverse communication is not available with %s.\n", reason);
  printMessage(ctx, "       Please provide all necessary callbacks for evaluations.\n");
  return ODX_RC_ILLEGAL_CALL;
}

// The first call's set-up up to the driver.  0 to go on, else the code
// that ended the solve.
int firstCall(ODX_context *ctx, const MipServices *services, double *x) {
  ProblemData &p = ctx->problem;
  OptionFields &opt = ctx->options;
  TimerBlock *t = ctx->timers;

  ctx->header.presolveOff = 0;
  const bool reverse = checkCallbacks(ctx) == 0;
  if (reverse) {
    printMessage(ctx, "WARNING: The reverse communication API for Ondrix will be deprecated\n");
    printMessage(ctx, "         in a future release.  Please switch to using callbacks.\n\n");
  }

  // Options set after the load were never checked; the search and its
  // node solves read them from here on.
  validateOptions(ctx);
  memset(&ctx->stats, 0, sizeof ctx->stats);
  storeLinalgSettings(ctx);
  for (int slot = 0; slot < NUM_TIMER_SLOTS; slot++) t->wallTotal[slot] = 0.0f;
  startCpuTimer(t, CPU_TIMER_MIP);
  startWallTimer(t, TIMER_MIP_TOTAL);

  if (p.varScaleFactors != nullptr || p.varScaleCenters != nullptr) {
    for (int i = 0; i < p.n; i++) {
      if (p.xType[i] != ODX_VARTYPE_INTEGER && p.xType[i] != ODX_VARTYPE_BINARY) continue;
      if (p.varScaleFactors != nullptr) p.varScaleFactors[i] = 1.0;
      if (p.varScaleCenters != nullptr) p.varScaleCenters[i] = 0.0;
    }
  }
  DriverResults &res = ctx->driverResults;
  res.mipOpttolAbs = opt.opttol_abs;
  res.mipOpttol = opt.opttol;
  const ProblemClass cls = classifyProblem(p);
  res.mipAbsGap = INF;
  res.mipRelGap = INF;
  res.mipIncumbentObj = INF;

  warnFindiffWithoutPattern(ctx);
  printNondefaultOptions(ctx);
  printNondefaultMipOptions(ctx);
  resolveAutoOptions(ctx);
  checkMethod(ctx, cls);
  if (reverse && opt.mip_method == 3) return endSetup(ctx, refuseReverseCommunication(ctx, "mip_method=3 (MISQP)"));

  if (opt.newpoint != 0) {
    printMessage(ctx, "WARNING: Option newpoint=%d not valid for MIP problem.\n", opt.newpoint);
    printMessage(ctx, "         Resetting to newpoint=%d.\n", 0);
    opt.newpoint = 0;
  }
  printProblemCharacteristics(ctx);
  if (p.n <= 0 || !hasIntegerVariable(p))
    printMessage(ctx, "WARNING: MINLP solver invoked, but the problem has no integer variables.\n");
  printMessage(ctx, "\n");
  setupHonorBounds(ctx);
  if (opt.tuner == 1) {
    printMessage(ctx, "Ondrix Tuner not yet functional for MIP models; ignoring this option.\n");
    opt.tuner = 0;
  }
  services->setupThreads(ctx, &ctx->threads.threadSetupDone);
  loadBlasLibrary(ctx, ctx->lateOptions.debug, &opt.blasoption, opt.blasoptionlib, &ctx->blas.blasLoaded,
                  &ctx->blas.blasTable);
  storeLinalgSettings(ctx);
  prepareStartPoint(ctx, x);

  if (opt.derivcheck != 0) {
    const int code = runSolveDerivativeCheck(ctx);
    if (code != 0) return endSetup(ctx, code);
  }
  // Node subproblems presolve for themselves.
  if (opt.mip_method == 1 || opt.mip_method == 2) ctx->header.presolveOff = 1;
  if (opt.mip_method == 3) {
    const int code = evaluateForMisqpPresolve(ctx);
    if (code != 0) return endSetup(ctx, code);
  }
  const int presolved = presolveAnalyze(ctx);
  if (presolved != 1) return endSetup(ctx, presolved);
  MINLPcreate(ctx, cls.linear, cls.convex);
  return 0;
}

// Copies the context's point, multipliers and objective to the caller.
void copyOut(ODX_context *ctx, const EvalExchange &caller) {
  const ProblemData &p = ctx->problem;
  *caller.obj = p.obj;
  memcpy(caller.x, p.x, sizeof(double) * p.n);
  memcpy(caller.lambda, p.lambda, sizeof(double) * (p.n + p.m));
  if (ctx->callbacks.hessCallback == nullptr && ctx->options.hessopt == 5 && caller.hessVector != nullptr)
    memcpy(caller.hessVector, p.hessVector, sizeof(double) * p.n);
}

// The solve has ended with code: report, release the driver.
int finishSolve(ODX_context *ctx, int code, double *x, double *lambda, double *obj) {
  ProblemData &p = ctx->problem;
  MINLPdriver *drv = ctx->driverResults.mipDriver;
  const bool misqp = ctx->options.mip_method == 3;
  // The SQP solve's own successes say nothing of the integer search: only
  // a reached fstopval stays a success.
  if (misqp && (code == ODX_RC_NEAR_OPT || (code == 0 && ctx->header.fstopvalReached == 0)))
    code = MINLPhasIncumbent(drv) ? ODX_RC_MIP_EXH_FEAS : ODX_RC_MIP_EXH_INFEAS;
  ctx->returnCode = code;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  if (code < 0 && !misqp) {
    double f;
    if (MINLPgetIncumbent(drv, &f, x, lambda, p.c)) {
      *obj = f;
      p.obj = f;
      memcpy(p.x, x, sizeof(double) * p.n);
      memcpy(p.lambda, lambda, sizeof(double) * (p.n + p.m));
    }
  }
  printMIPfinal(ctx, code, x, lambda, p.c, *obj);
  ctx->header.solving = 0;
  releaseDriver(ctx);
  if (ctx->lateOptions.debug == 2) ctx->storedChecksum = contextChecksum(ctx);
  return code;
}

// A failed evaluation wrapper ends the solve without an EXIT message.
int stopOnCallbackFailure(ODX_context *ctx) {
  ctx->solveStatus = SOLVE_STATUS_DONE;
  const int rc = ctx->returnCode;
  if (rc != ODX_RC_EVAL_ERR && rc != ODX_RC_FEVAL_LIMIT_FEAS && rc != ODX_RC_FEVAL_LIMIT_INFEAS)
    ctx->header.errorLatched = 1;
  ctx->header.solving = 0;
  releaseDriver(ctx);
  if (ctx->lateOptions.debug == 2) ctx->storedChecksum = contextChecksum(ctx);
  return rc;
}

// Answers one request of the driver through the callbacks: 1 to go on,
// 0 when an evaluation failed, -1 when the request goes to the caller.
int answerRequest(ODX_context *ctx, int request, void *userParams) {
  ProblemData &p = ctx->problem;
  const CallbackTable &cb = ctx->callbacks;
  const OptionFields &opt = ctx->options;
  switch (request) {
    case ODX_EVALFC: {
      if (cb.funcCallback == nullptr) return -1;
      const int r = callbackForEVALFC(ctx, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr,
                                      userParams);
      return r >= 0 || r == ODX_RC_EVAL_ERR ? 1 : 0;
    }
    case ODX_EVALGA:
      if (opt.gradopt == 2 || opt.gradopt == 3) {
        if (cb.funcCallback == nullptr) return -1;
        return findiffGradient(ctx, p.x, p.objGrad, p.jac, nullptr, nullptr, nullptr, userParams);
      }
      if (cb.gradCallback == nullptr) return -1;
      return callbackForEVALGA(ctx, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr, userParams);
    case ODX_EVALH:
    case ODX_EVALHV:
    case ODX_EVALH_NO_F:
    case ODX_EVALHV_NO_F:
      if (cb.hessCallback == nullptr) return -1;
      return callbackForEVALH(ctx, request, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, p.hess, p.hessVector,
                              userParams);
    default: return 1;  // a new point is not asked for in a MIP solve
  }
}

// A request goes to the caller, who evaluates without the lock.
int returnRequest(ODX_context *ctx, int request) {
  if (ctx->lateOptions.debug == 2) ctx->storedChecksum = contextChecksum(ctx);
  return request;
}

bool differencedGradients(const ODX_context *ctx) {
  return ctx->options.gradopt == GRADOPT_FORWARD || ctx->options.gradopt == GRADOPT_CENTRAL;
}

// Runs the driver on the context's own arrays, answering what the
// callbacks can, until a request goes to the caller or the solve ends.
int driveSolve(ODX_context *ctx, const EvalExchange &caller) {
  ProblemData &p = ctx->problem;
  EvalExchange own{p.x, p.lambda, caller.evalStatus, &p.obj, p.c, p.objGrad, p.jac, p.hess, p.hessVector,
                   caller.userParams};
  for (;;) {
    const int result = MINLPrun(ctx->driverResults.mipDriver, own);
    copyOut(ctx, caller);
    if (result <= 0) return finishSolve(ctx, result, caller.x, caller.lambda, caller.obj);
    ctx->solveStatus = result;
    own.evalStatus = 0;
    const int answered = answerRequest(ctx, result, caller.userParams);
    if (answered == 0) return stopOnCallbackFailure(ctx);
    if (answered > 0) continue;
    if (result == ODX_EVALGA && differencedGradients(ctx)) {
      // The caller evaluates f and c at each perturbed point.
      ctx->findiff.phase = 0;
      if (findiffGradientRC(ctx, p.c, p.x, p.objGrad, p.jac, p.obj) == 0) continue;
      memcpy(caller.x, p.x, sizeof(double) * p.n);
      return returnRequest(ctx, ODX_EVALFC);
    }
    return returnRequest(ctx, result);
  }
}

// The caller's values must be there for the request it answers.
const char *missingAnswer(const ODX_context *ctx, const EvalExchange &answer) {
  const ProblemData &p = ctx->problem;
  switch (ctx->solveStatus) {
    case ODX_EVALFC: return p.m > 0 && answer.c == nullptr ? "c" : nullptr;
    case ODX_EVALGA:
      if (differencedGradients(ctx)) return p.m > 0 && answer.c == nullptr ? "c" : nullptr;
      return answer.objGrad == nullptr ? "objGrad" : p.nnzJ > 0 && answer.jac == nullptr ? "jac" : nullptr;
    case ODX_EVALH:
    case ODX_EVALH_NO_F: return p.nnzH > 0 && answer.hess == nullptr ? "hess" : nullptr;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F: return answer.hessVector == nullptr ? "hessVector" : nullptr;
    default: return nullptr;
  }
}

void copyIn(double *to, const double *from, int count) {
  if (count > 0) memcpy(to, from, sizeof(double) * count);
}

// Takes in the caller's answer to the request returned last.  0 to go on
// with the driver, else what the call returns: the next point of a
// finite-difference pass (1) or a missing array (-517).
int takeInAnswer(ODX_context *ctx, const EvalExchange &answer) {
  ProblemData &p = ctx->problem;
  const OptionFields &opt = ctx->options;
  const int request = ctx->solveStatus;
  if (request == ODX_EVALGA && differencedGradients(ctx)) {
    if (answer.evalStatus != 0) {
      findiffRestorePointRC(ctx, p.x);
      return 0;
    }
  } else if (answer.evalStatus != 0) {
    return 0;  // the driver hears of the failure
  }
  if (const char *missing = missingAnswer(ctx, answer)) {
    printMessage(ctx, "ERROR: ODX_mip_solve given a null pointer for '%s'.\n", missing);
    return ODX_RC_NULL_POINTER;
  }
  switch (request) {
    case ODX_EVALFC:
      p.obj = *answer.obj;
      copyIn(p.c, answer.c, p.m);
      return 0;
    case ODX_EVALGA:
      if (differencedGradients(ctx)) {
        // The base values stay in the context; the gradient is built there.
        if (findiffGradientRC(ctx, answer.c, p.x, p.objGrad, p.jac, *answer.obj) == 0) return 0;
        copyOut(ctx, answer);
        return returnRequest(ctx, ODX_EVALFC);
      }
      copyIn(p.objGrad, answer.objGrad, p.n);
      copyIn(p.jac, answer.jac, p.nnzJ);
      return 0;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      if (opt.hessopt == HESSOPT_EXACT) copyIn(p.hess, answer.hess, p.nnzH);
      return 0;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F:
      if (opt.hessopt == HESSOPT_PRODUCT) copyIn(p.hessVector, answer.hessVector, p.n);
      return 0;
    default: return 0;
  }
}

const char *missingOutput(const double *x, const double *lambda, const double *obj) {
  return x == nullptr ? "x" : lambda == nullptr ? "lambda" : obj == nullptr ? "obj" : nullptr;
}

// The integer-variable strategies: the problem is solved as its transformed
// model, under this call's lock and recovery point like any other solve.
int solveTransformed(ODX_context *ctx, const MipServices *services, double *x, double *lambda, double *obj,
                     void *userParams) {
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  if (const char *missing = missingOutput(x, lambda, obj)) {
    printMessage(ctx, "ERROR: ODX_mip_solve given a null pointer for '%s'.\n", missing);
    return ODX_RC_NULL_POINTER;
  }
  if (checkCallbacks(ctx) == 0) return refuseReverseCommunication(ctx, "integer-variable strategies");
  IntvarModel *model = nullptr;
  auto release = [&] {
    intvarFreeData(model);
    intvarFree(&model);
  };
  return guardedCall(
      ctx,
      [&] {
        ctx->callbacks.userParams = userParams;
        model = intvarCreate(ctx);
        int rc = intvarBuildModel(ctx, services, model);
        if (rc == 0)
          rc = intvarSolve(model, x, lambda, obj, userParams);
        else
          ctx->returnCode = rc;
        release();
        return rc;
      },
      [&](int code) {
        release();
        ctx->returnCode = code;
        return code;
      });
}
}  // namespace

int mipSolve(ODX_context *ctx, const MipServices *services, const EvalExchange &ex) {
  if (checkContext(ctx, 0, "ODX_mip_solve")) return ODX_RC_BAD_CONTEXT;
  ContextHeader &h = ctx->header;
  ProblemData &p = ctx->problem;
  if (h.errorLatched == 1 || h.problemLoaded == 0) return ODX_RC_ILLEGAL_CALL;

  const int strategy = ctx->options.mip_intvar_strategy;
  if (p.numIntvarStrategyRelax + p.numIntvarStrategyMpec > 0 || strategy == 1 || strategy == 2)
    return solveTransformed(ctx, services, ex.x, ex.lambda, ex.obj, ex.userParams);
  if (h.hasIntegerVars == 0) {
    h.isMipProblem = 0;
    const int rc = ctx->driverEntries->solve(ctx, ex.x, ex.lambda, ex.evalStatus, ex.obj, ex.c, ex.objGrad, ex.jac,
                                             ex.hess, ex.hessVector, ex.userParams);
    ContextLock lock(ctx);
    if (lock.acquired()) freeInts(&p.cFnType);
    return rc;
  }
  if (h.isMipProblem == 0) return ODX_RC_ILLEGAL_CALL;

  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  if (ctx->solveStatus == SOLVE_STATUS_DONE) return SOLVE_STATUS_DONE;
  if (const char *missing = missingOutput(ex.x, ex.lambda, ex.obj)) {
    printMessage(ctx, "ERROR: ODX_mip_solve given a null pointer for '%s'.\n", missing);
    return ODX_RC_NULL_POINTER;
  }
  return guardedCall(
      ctx,
      [&] {
        ctx->driverResults.mipServices = services;
        h.solving = 1;
        ctx->callbacks.userParams = ex.userParams;
        if (ctx->solveStatus == SOLVE_STATUS_IDLE) {
          const int code = firstCall(ctx, services, ex.x);
          if (code != 0) return code;
        } else if (const int code = takeInAnswer(ctx, ex)) {
          return code;
        }
        return driveSolve(ctx, ex);
      },
      [&](int code) {
        // Nothing of the solve runs any more: its driver goes, and the
        // context refuses further solves until ODX_restart.
        *ex.obj = ctx->internal.obj;
        releaseDriver(ctx);
        ctx->solveStatus = SOLVE_STATUS_DONE;
        ctx->returnCode = code;
        return code;
      });
}

void mipAbandonSolve(ODX_context *ctx) { releaseDriver(ctx); }
