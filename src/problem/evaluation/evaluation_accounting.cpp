// Timing, counting and result mapping of the evaluation wrappers.
#include <cmath>

#include "core/critical_sections.h"
#include "core/kernel_accounting.h"
#include "core/log_writer.h"
#include "options/derivative_modes.h"
#include "core/solve_switches.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_support.h"

// Timing runs for the lifetime of the object, so the scope around a callback defines what is
// measured. The block pointer is kept from here; a context without timers gives null.
EvalTimer::EvalTimer(ODX_context *ctx, int slot) : block_(ctx->timers), slot_(slot) {
  gettimeofday(&start_, nullptr);
}

// Adds the elapsed time to the slot and then rebuilds the overall total from the three parts, so
// 1.5, 0.5 and 0.25 seconds store 2.25. The loads and the store are atomic one by one but not as a
// group, so with several threads the total can briefly lag.
EvalTimer::~EvalTimer() {
  if (block_ == nullptr) return;
  addElapsedWallTime(block_, slot_, start_);
  float fc, ga, h;
  __atomic_load(&block_->wallTotal[TIMER_EVAL_FC], &fc, __ATOMIC_RELAXED);
  __atomic_load(&block_->wallTotal[TIMER_EVAL_GA], &ga, __ATOMIC_RELAXED);
  __atomic_load(&block_->wallTotal[TIMER_EVAL_H], &h, __ATOMIC_RELAXED);
  float all = fc + ga + h;
  __atomic_store(&block_->wallTotal[TIMER_EVAL_ALL], &all, __ATOMIC_RELAXED);
}

void countFunctionEvaluation(ODX_context *ctx) {
  // Atomic inside the section too: gradopt 4 and 5 add to the same count
  // outside it.
  ODX_CRITICAL(counts_and_timer) {
    addToCount(&ctx->stats.fcEvals, 1);
    addToCount(&ctx->stats.fcEvalsThisIter, 1);
  }
}

// User-made differences are charged as function evaluations, n for forward and 2n for central:
// with 10 variables 10 or 20. They go to fcEvals, the count checkEvalLimit compares with
// maxfevals, and leave gaEvals alone.
void countGradientEvaluation(ODX_context *ctx) {
  const int n = ctx->problem.n;
  switch (ctx->options.gradopt) {
    case GRADOPT_EXACT:
      addToCount(&ctx->stats.gaEvals, 1);
      break;
    case GRADOPT_USER_FORWARD:
      addToCount(&ctx->stats.fcEvals, n);
      break;
    case GRADOPT_USER_CENTRAL:
      addToCount(&ctx->stats.fcEvals, 2 * n);
      break;
    default:  // the library's own differences count their function evaluations
      break;
  }
}

// Relaxed order makes the flag itself free of data races but orders no other memory, so it must
// not be used to publish results to another thread.
void setEvalSucceeded(ODX_context *ctx, int value) {
  __atomic_store_n(&ctx->progress.evalSucceeded, value, __ATOMIC_RELAXED);
}

// With a failure record the context stays untouched and endSolve has no effect. Otherwise
// returnCode is set, and solveStatus changes only when endSolve is true.
void recordEvalFailure(ODX_context *ctx, EvalFailure *failure, int code, bool endSolve) {
  if (failure != nullptr) {
    failure->code = code;
    return;
  }
  if (endSolve) ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = code;
}

void recordCallbackFailure(ODX_context *ctx, EvalFailure *failure) {
  recordEvalFailure(ctx, failure, ODX_RC_CALLBACK_ERR, true);
}

int checkEvalLimit(ODX_context *ctx, int result) {
  const ContextHeader &h = ctx->header;
  const OptionFields &o = ctx->options;
  // A meta-solver's top-level context never counts against maxfevals: its
  // workers count for themselves.
  bool worker = h.isMultiStartWorker != 0 || h.isMultiAlgWorker != 0 || h.isTunerWorker != 0;
  // A problem flagged as mixed-integer does not count as a meta-solve when mip_method is 3, so the
  // limit can apply to it directly.
  bool metaSolve = (h.isMipProblem == 1 && o.mip_method != 3) || algorithmInForce(ctx) == 5 || o.ms_enable != 0 || o.tuner != 0;
  if (!worker && metaSolve) return result;
  // A limit of 0 or less means no limit. Once it is reached, the limit code replaces the incoming
  // result, even a negative one.
  if (o.maxfevals <= 0 || __atomic_load_n(&ctx->stats.fcEvals, __ATOMIC_RELAXED) < o.maxfevals) return result;
  return ctx->progress.currentPointFeasible == 1 ? ODX_RC_FEVAL_LIMIT_FEAS : ODX_RC_FEVAL_LIMIT_INFEAS;
}

int checkEvalResult(ODX_context *ctx, const double *obj, const double *values, int result) {
  if (result < 0) return result;
  // The count must match the array the caller passed: residuals for least squares, else
  // constraints. With a count of 0 the objective alone decides.
  const int count = ctx->header.isLeastSquares == 1 ? ctx->problem.lsq.numRes : ctx->problem.m;
  bool bad = !std::isfinite(*obj);
  for (int i = 0; i < count; i++) bad = !std::isfinite(values[i]) || bad;
  return bad ? ODX_RC_EVAL_ERR : result;
}

int finishFunctionEvaluation(ODX_context *ctx, const double *obj, const double *values, int result,
                             EvalFailure *failure) {
  // The limit goes first: its negative code makes checkEvalResult return at once, so reaching the
  // limit takes precedence over values that are not finite.
  result = checkEvalLimit(ctx, result);
  result = checkEvalResult(ctx, obj, values, result);
  if (result >= 0) return 0;
  switch (result) {
    case ODX_RC_EVAL_ERR:
      if (ctx->lateOptions.debug == 1)
        printMessage(ctx, "WARNING: Evaluation error occurred in user routine for func_callback.\n");
      // A failed evaluation clears the flag but records no code, leaving the caller to react to
      // the negative return value.
      setEvalSucceeded(ctx, 0);
      break;
    case ODX_RC_USER_TERMINATION:
      recordEvalFailure(ctx, failure, ODX_RC_USER_TERMINATION, true);
      break;
    case ODX_RC_FEVAL_LIMIT_FEAS:
    case ODX_RC_FEVAL_LIMIT_INFEAS:
      // Records the code without marking the solve as done, unlike the user-termination and error
      // cases.
      recordEvalFailure(ctx, failure, result, false);
      break;
    default:
      printMessage(ctx, "ERROR: User routine for func_callback returned %d.\n", result);
      printMessage(ctx, "       Could not evaluate objective or constraints at the current point.\n");
      recordCallbackFailure(ctx, failure);
      break;
  }
  return result;
}

int finishDerivativeEvaluation(ODX_context *ctx, int result, bool secondOrder, EvalFailure *failure) {
  if (result >= 0) return 1;
  if (secondOrder) {
    printMessage(ctx, "ERROR: User routine for hess_callback returned %d.\n", result);
    printMessage(ctx, "       Could not evaluate second derivatives at the current point.\n");
  } else {
    printMessage(ctx, "ERROR: User routine for grad_callback returned %d.\n", result);
    printMessage(ctx, "       Could not evaluate first derivatives at the current point.\n");
  }
  printMessage(ctx, "       No further progress can be made.\n");
  // Only ODX_RC_EVAL_ERR keeps its own code; other negative results are recorded as
  // ODX_RC_CALLBACK_ERR.
  recordEvalFailure(ctx, failure, result == ODX_RC_EVAL_ERR ? ODX_RC_EVAL_ERR : ODX_RC_CALLBACK_ERR, true);
  return 0;
}
