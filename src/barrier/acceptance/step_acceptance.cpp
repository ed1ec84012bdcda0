// The acceptance loop of the barrier method: trial points, their
// evaluation, the merit test with its corrections, and the line search of
// a Direct step.
#include "barrier/acceptance/step_acceptance.h"

#include <math.h>

#include <algorithm>

#include "barrier/basics/barrier_arrays.h"
#include "barrier/evaluation/trial_bounds.h"
#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/vector_helpers.h"
#include "output/debug_files.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// After an undefined value, variables this far inside their bounds are
// kept inside them from then on.
constexpr double HONOUR_MARGIN = 1e-4;
// The small-step acceptance near a solution: a KKT error this small, a
// merit no more than this relative increase and a step this short, at most
// MAX_SMALL_STEP_ACCEPTS times per solve.
constexpr double SMALL_STEP_KKT = 1e-4;
constexpr double SMALL_STEP_KKT_SCALED = 1e-6;
constexpr double SMALL_STEP_MERIT = 1e-4;
constexpr double SMALL_STEP_LENGTH = 1e-4;
constexpr int MAX_SMALL_STEP_ACCEPTS = 5;
// A Direct step gets at least this many trials after a run of CG steps or
// during a refinement.
constexpr int LONG_SEARCH_TRIALS = 10;
// The first backtrack.
constexpr double FIRST_BACKTRACK = 0.5;

constexpr int LINESEARCH_INTERPOLATE = 2;

// Which step a trial point takes.
enum class TrialKind { Step, Corrector, Correction };

// trial := primal moved by factor * step; trial multipliers likewise for a
// Direct step; primalStepNorm of the move.
void formStepTrial(ODX_context *ctx, const double *step, const double *multiplierStep, double factor) {
  BarrierState &b = ctx->barrier;
  const int nP = b.layout.numPrimal;
  double *scaled = b.work.primalWork2;
  for (int i = 0; i < nP; i++) scaled[i] = factor * step[i];
  blasDcopy(ctx, nP, b.iterate.primal, 1, b.merit.primalTrial, 1);
  formTrialPoint(ctx, b.layout.numBarVars, nP, scaled, b.merit.primalTrial);
  b.step.primalStepNorm = vectorNorm(ctx, b.layout.numBarVars, scaled);
  // The scaled step is used up: its pages need not count while the trial
  // is judged.
  if (cgVectorsOnDemand(ctx)) discardBlockPages(scaled);
  if (b.step.directStepOk == 0) return;
  for (int r = 0; r < b.layout.numRows; r++) b.merit.lambdaTrial[r] = b.iterate.lambda[r] + factor * multiplierStep[r];
}

void formKindTrial(ODX_context *ctx, TrialKind kind) {
  BarrierState &b = ctx->barrier;
  if (kind == TrialKind::Corrector)
    formStepTrial(ctx, b.step.stepDCorrector, b.step.lambdaStepCorrector, 1.0);
  else
    formStepTrial(ctx, b.step.stepD, b.step.lambdaStep, b.step.stepLength);
}

// Evaluates primalTrial when its bounds allow; the residual of a step's
// trial is kept for a second-order correction, in kktWork2: the step
// solves' vectors hold nothing during the acceptance test, and the slack
// reset's saved copy of the trial rows there is this same residual (the
// correction itself works in them only after it has taken the residual
// back).  -1 on a fatal failure.
int evaluateTrial(ODX_context *ctx, TrialKind kind) {
  BarrierState &b = ctx->barrier;
  b.merit.evalAllowed = 1;
  ctx->solveStatus = ODX_EVALFC;
  checkBarrierTrialBounds(b, ctx->internal, b.merit.primalTrial);
  if (b.merit.evalAllowed == 0) return 0;
  BarrierPoint pt = trialPoint(b, ctx->internal);
  if (evalTrialPoint(ctx, &pt) != 0) return -1;
  keepTrialPoint(b, pt);
  if (kind == TrialKind::Step) blasDcopy(ctx, b.layout.numRows, b.merit.residualTrial, 1, b.work.kktWork2, 1);
  return 0;
}

int trialLimit(const ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  const OptionFields &o = ctx->options;
  if (b.step.directStepOk == 0) return 0;  // a CG step is judged once; the trust region does the rest
  int limit = o.linesearch_maxtrials;
  if ((o.bar_directinterval >= 0 && b.step.cgStreak >= o.bar_directinterval) || b.systems.refineCount > 0)
    limit = std::max(limit, LONG_SEARCH_TRIALS);
  return limit;
}

void setInfiniteMerit(BarrierState &b) {
  b.merit.actualReduction = b.merit.actualReductionPlain = b.merit.actualReductionLow = b.merit.actualReductionUp =
      -1.0;
  b.merit.meritRatio = b.merit.meritRatioPlain = b.merit.meritRatioLow = b.merit.meritRatioUp = -1.0;
  b.merit.meritTrial = HUGE_VAL;
}

bool meritNotWorse(const BarrierState &b, double tol) {
  return b.merit.meritTrial < b.merit.meritCurrent + tol * fabs(b.merit.meritCurrent);
}

bool smallStepAcceptable(ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  const double kkt = b.iterate.kktError;
  const bool nearSolution =
      kkt < SMALL_STEP_KKT || kkt < SMALL_STEP_KKT_SCALED * (1.0 + std::max(1.0, ctx->progress.optScale));
  return b.merit.meritRatio < MERIT_ACCEPT_RATIO && ctx->progress.evalSucceeded != 0 && nearSolution &&
         meritNotWorse(b, SMALL_STEP_MERIT) &&
         b.step.primalStepNorm < SMALL_STEP_LENGTH * (1.0 + vectorNorm(ctx, b.layout.numBarVars, b.iterate.primal)) &&
         ctx->progress.smallStepAccepts < MAX_SMALL_STEP_ACCEPTS;
}

// The accepted corrector or correction becomes the step d.
void adoptAsStep(ODX_context *ctx, const double *step, const double *multiplierStep) {
  BarrierState &b = ctx->barrier;
  blasDcopy(ctx, b.layout.numPrimal, step, 1, b.step.stepD, 1);
  if (b.step.directStepOk != 0) blasDcopy(ctx, b.layout.numRows, multiplierStep, 1, b.step.lambdaStep, 1);
}

StepVerdict judgeTrial(ODX_context *ctx, TrialKind kind) {
  BarrierState &b = ctx->barrier;
  b.merit.smallStepAccepted = 0;
  const bool infinite = (b.feasibility.feasibleModeOn != 0 && b.feasibility.strictlyFeasible == 0) ||
                        b.merit.evalAllowed == 0 || ctx->progress.evalSucceeded == 0 ||
                        b.step.primalStepNorm >= HUGE_STEP;
  if (infinite) {
    setInfiniteMerit(b);
  } else {
    trialMeritWithSlackReset(ctx);
    computeMeritRatio(ctx);
    if (smallStepAcceptable(ctx)) {
      b.merit.smallStepAccepted = 1;
      ctx->progress.smallStepAccepts++;
    }
    if (b.merit.meritRatio < MERIT_ACCEPT_RATIO && ctx->options.bar_watchdog == 1 && b.merit.watchdogState == 0 &&
        b.merit.smallStepAccepted == 0) {
      b.merit.watchdogState = watchdogTrigger(b, ctx->internal, ctx->stats.iters);
      if (b.merit.watchdogState == 1) saveWatchdogPoint(ctx);
    }
  }
  const bool accepted = b.merit.meritRatio >= MERIT_ACCEPT_RATIO || b.merit.smallStepAccepted != 0 ||
                        b.merit.watchdogState == 1 ||
                        (b.merit.watchdogState == 2 && meritNotWorse(b, SMALL_STEP_MERIT));
  if (accepted) {
    if (flexPenaltyRule(ctx->resolved) && b.merit.meritRatio >= MERIT_ACCEPT_RATIO) updateFlexPenalty(b.merit);
    if (kind == TrialKind::Corrector) {
      debugFileLine(ctx, b.debug.fpdebug != nullptr ? b.debug.fpdebug->step : nullptr, "Taking CORRECTOR...\n");
      adoptAsStep(ctx, b.step.stepDCorrector, b.step.lambdaStepCorrector);
    } else if (kind == TrialKind::Correction) {
      // The corrected step is alpha d + w: kept as the step over alpha, so
      // that the taken step stays stepLength times d.
      const double alpha = b.step.stepLength;
      if (alpha != 1.0) {
        blasDscal(ctx, b.layout.numPrimal, 1.0 / alpha, b.step.socStep, 1);
        blasDscal(ctx, b.layout.numRows, 1.0 / alpha, b.step.lambdaCorrector, 1);
      }
      adoptAsStep(ctx, b.step.socStep, b.step.lambdaCorrector);
    }
    return StepVerdict::Accepted;
  }
  const int maxfevals = ctx->options.maxfevals;
  if (maxfevals > 0 && __atomic_load_n(&ctx->stats.fcEvals, __ATOMIC_RELAXED) >= maxfevals)
    return StepVerdict::Undecided;
  return StepVerdict::NotAccepted;
}

// After a rejected corrector or step: the next trial point of this
// trial, or false when the search moves on to backtracking.  -1 through
// *fatal when its evaluation failed fatally.
bool nextCorrection(ODX_context *ctx, TrialKind *kind, int *fatal) {
  BarrierState &b = ctx->barrier;
  if (*kind == TrialKind::Corrector) {
    debugFileLine(ctx, b.debug.fpdebug != nullptr ? b.debug.fpdebug->step : nullptr,
                  "Reject CORRECTOR: poor merit reduction...\n");
    b.step.correctorAvail = 0;
    *kind = TrialKind::Step;
    formKindTrial(ctx, *kind);
    *fatal = evaluateTrial(ctx, *kind);
    return true;
  }
  if (ctx->options.soc == 0 || b.merit.socTried != 0 || b.merit.watchdogState != 0) return false;
  b.merit.socTried = 1;
  decideSOC(ctx);
  if (b.merit.socActive == 0) return false;
  blasDcopy(ctx, b.layout.numRows, b.work.kktWork2, 1, b.merit.residualTrial, 1);
  // The rejected trial's point and rows are dead: the correction forms a
  // trial point of its own, and under Direct steps its multipliers.  After
  // the correction's solve its vectors hold nothing the trial needs (a step
  // trial writes the residual copy again).
  const bool discard = cgVectorsOnDemand(ctx);
  if (discard) {
    discardBlockPages(b.merit.primalTrial);
    discardBlockPages(b.merit.rowGapTrial);
    if (b.step.directStepOk != 0) discardBlockPages(b.merit.lambdaTrial);
  }
  computeSOCStep(ctx);
  if (discard) discardStepSolveScratch(b);
  if (b.merit.socFailed != 0) return false;
  *kind = TrialKind::Correction;
  *fatal = evaluateTrial(ctx, *kind);
  return true;
}

// Variables the current point lies well inside (and fixed ones) keep
// their bounds from now on, so that later trial points avoid the region
// where the functions were undefined.
void honourBoundsAfterUndefinedValue(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  if (ip.xHonorBnds == nullptr) return;
  const double *x = ctx->barrier.iterate.primal;
  bool anyFinite = false;
  for (int j = 0; j < ip.numVars && !anyFinite; j++) anyFinite = finiteLower(ip.xLo[j]) || finiteUpper(ip.xUp[j]);
  if (!anyFinite) return;
  for (int j = 0; j < ip.numVars; j++) {
    const bool fixed = ip.xBndClass != nullptr && ip.xBndClass[j] == BOUND_EQUAL;
    const bool bounded = finiteLower(ip.xLo[j]) || finiteUpper(ip.xUp[j]);
    const bool inside = x[j] - ip.xLo[j] > HONOUR_MARGIN && ip.xUp[j] - x[j] > HONOUR_MARGIN;
    if (fixed || (bounded && inside)) ip.xHonorBnds[j] = 1;
  }
  ctx->barrier.modes.honorBnds = 1;
}

}  // namespace

BarrierPoint trialPoint(BarrierState &b, const InternalProblem &ip) {
  BarrierPoint pt{};
  pt.primal = b.merit.primalTrial;
  pt.c = ip.c;
  pt.f = b.merit.trialObj;
  pt.mu = b.muRule.mu;
  pt.residual = b.merit.residualTrial;
  pt.rowGap = b.merit.rowGapTrial;
  pt.barrierObj = b.merit.trialBarrierObj;
  pt.penaltyObj = b.merit.trialPenaltyObj;
  pt.residualSqSum = b.merit.trialResidualSqSum;
  pt.compResidual = b.merit.trialCompResidual;
  pt.compObjTerm = b.merit.trialCompObjTerm;
  pt.violationCount = b.merit.trialViolationCount;
  return pt;
}

void keepTrialPoint(BarrierState &b, const BarrierPoint &pt) {
  b.merit.trialObj = pt.f;
  b.merit.trialBarrierObj = pt.barrierObj;
  b.merit.trialPenaltyObj = pt.penaltyObj;
  b.merit.trialResidualSqSum = pt.residualSqSum;
  b.merit.trialCompResidual = pt.compResidual;
  b.merit.trialCompObjTerm = pt.compObjTerm;
  b.merit.trialViolationCount = pt.violationCount;
}


void resetAcceptanceSearch(BarrierState &b) {
  b.step.stepLength = 1.0;
  b.merit.backtrackCount = 0;
  b.merit.radiusCutBacktrack = 0;
  b.merit.socTried = b.merit.socActive = b.merit.socFailed = 0;
}

void formTrialPoint(ODX_context *ctx, int numBarVars, int numPrimal, const double *step, double *trial) {
  for (int i = 0; i < numBarVars; i++) trial[i] += step[i];
  for (int i = numBarVars; i < numPrimal; i++) {
    trial[i] *= 1.0 + step[i];
    if (trial[i] <= 0.0 && ctx->lateOptions.debug == 1)
      printMessage(ctx, "ERROR: non-positive slack! xTrial[%d]=%g\n", i, trial[i]);
    trial[i] = std::max(trial[i], MIN_TRIAL_SLACK);
  }
}

int evalTrialPoint(ODX_context *ctx, BarrierPoint *trial) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  setEvalSucceeded(ctx, 1);
  ctx->solveStatus = ODX_EVALFC;
  if (ip.numVars > 0) blasDcopy(ctx, ip.numVars, trial->primal, 1, ip.x, 1);
  internalToUser(ctx);
  const bool residualArrays = hasResidualForm(ctx) && p.lsq.numRes > 0;
  double *values = residualArrays ? p.lsq.res : p.c;
  double *jacValues = residualArrays ? p.lsq.resJac : p.jac;
  const int result = callbackForEVALFC(ctx, p.x, nullptr, &p.obj, values, p.objGrad, jacValues, nullptr, nullptr,
                                       ctx->callbacks.userParams);
  // The iterate's Jacobian stays: the trial's is evaluated once it is taken.
  userToInternal(ctx, false);
  const bool goOn = result == 0 || result == ODX_RC_EVAL_ERR || result == ODX_RC_FEVAL_LIMIT_FEAS ||
                    result == ODX_RC_FEVAL_LIMIT_INFEAS;
  if (!goOn) return 1;
  if (ctx->progress.evalSucceeded == 0) honourBoundsAfterUndefinedValue(ctx);
  if (b.feasibility.stayFeasible != 0) {
    const double tol = b.feasibility.feasibleModeOn != 0 ? 0.0 : ctx->options.bar_feasmodetol;
    const StrictFeasibilityInput in{trial->primal, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, tol};
    const StrictFeasibilityResult r = strictFeasibilityTest(b, ip, in);
    b.feasibility.strictlyFeasible = r.strictlyFeasible;
    if (r.evalAllowed == 0) b.merit.evalAllowed = 0;
  }
  trial->c = ip.c;
  trial->f = ip.obj;
  trial->mu = b.muRule.mu;
  formfc(ctx, trial);
  return 0;
}

void barrierBacktrackStep(BarrierState &b, const ResolvedOptions &resolved) {
  b.merit.backtrackCount++;
  const double tried = b.step.stepLength;
  double alpha;
  if (b.merit.backtrackCount >= 2) {
    alpha = tried / 2.0;
    const bool interpolate = resolved.linesearch == LINESEARCH_INTERPOLATE && b.step.maxStepLength > 0.0 &&
                             isfinite(b.merit.meritTrial) && isfinite(b.merit.lastTrialMerit);
    if (interpolate)
      alpha = cubicInterpStep(b.merit.meritSlope, b.merit.meritCurrent, b.merit.meritTrial,
                              tried * b.step.maxStepLength, b.merit.lastTrialMerit, b.merit.lastTrialStep) /
              b.step.maxStepLength;
  } else if (b.step.stepMode == 1 && b.step.stepNorm > 0.0) {
    alpha = std::min(FIRST_BACKTRACK, b.trust.trustRadius / b.step.stepNorm);
    b.merit.radiusCutBacktrack = alpha < FIRST_BACKTRACK ? 1 : 0;
  } else {
    alpha = FIRST_BACKTRACK;
  }
  b.merit.lastTrialMerit = b.merit.meritTrial;
  b.merit.lastTrialStep = tried * b.step.maxStepLength;
  b.step.stepLength = alpha;
}

StepVerdict acceptBarrierStep(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const bool direct = b.step.directStepOk != 0;
  const int baseLimit = trialLimit(ctx);
  // A retried watchdog step may end at the saved point itself (length 0).
  const int limit = baseLimit + (b.merit.watchdogRetry != 0 ? 1 : 0);
  for (int trial = 0; trial <= limit; trial++) {
    predictMeritDecrease(ctx);
    TrialKind kind = direct && b.step.correctorAvail != 0 ? TrialKind::Corrector : TrialKind::Step;
    formKindTrial(ctx, kind);
    if (evaluateTrial(ctx, kind) != 0) return StepVerdict::EvaluationFailed;
    for (;;) {
      const StepVerdict verdict = judgeTrial(ctx, kind);
      if (verdict != StepVerdict::NotAccepted) return verdict;
      int fatal = 0;
      if (!nextCorrection(ctx, &kind, &fatal)) break;
      if (fatal != 0) return StepVerdict::EvaluationFailed;
    }
    if (!direct || b.merit.watchdogState != 0) break;
    if (b.merit.predOk == 0 || b.merit.backtrackCount >= baseLimit) {
      if (b.merit.watchdogRetry == 0 || b.step.stepLength <= 0.0) break;
      b.step.stepLength = 0.0;
      continue;
    }
    barrierBacktrackStep(b, ctx->resolved);
    // Each trial point may be corrected once.
    b.merit.socTried = 0;
  }
  return StepVerdict::NotAccepted;
}
