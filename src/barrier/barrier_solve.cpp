// The interior-point main loop.  Each stage of an iteration is a phase;
// a stage ends by naming the phase that comes next, and the dispatch runs
// it.  The first pass starts at the refactorization, so the start point is
// factored, its multipliers estimated and the termination test run before
// any step.
#include "barrier/barrier_solve.h"

#include <math.h>

#include <algorithm>
#include <limits>

#include "barrier/barrier_debug_rows.h"
#include "barrier/barrier_derivatives.h"
#include "barrier/barrier_init.h"
#include "barrier/barrier_systems.h"
#include "barrier/barrier_termination.h"
#include "barrier/feasibility_phase.h"
#include "barrier/barrier_values.h"
#include "barrier/cg_step.h"
#include "barrier/direct_step.h"
#include "barrier/multipliers.h"
#include "barrier/slack_products.h"
#include "barrier/mu_rules.h"
#include "barrier/step_acceptance.h"
#include "core/log_writer.h"
#include "core/numeric_utils.h"
#include "core/timers.h"
#include "core/unavailable.h"
#include "linalg/blas.h"
#include "linalg/coo_products.h"
#include "linalg/vector_helpers.h"
#include "output/debug_files.h"
#include "output/debug_tables.h"
#include "output/iteration_log.h"
#include "barrier/barrier_complementarity.h"
#include "problem/error_measures.h"
#include "problem/evaluation.h"
#include "problem/internal_problem.h"
#include "problem/quasi_newton.h"
#include "problem/user_internal_maps.h"

namespace {

// The current phase is kept in BarrierState::barPhase as a plain int. acceptBarrierStep can change
// it too, which acceptancePhase relies on, so the numbers must match those used there.
enum BarrierPhase : int {
  PHASE_REFACTOR = 1,
  PHASE_MULTIPLIERS = 2,
  PHASE_CHECK = 3,
  PHASE_CG_STEP = 4,
  PHASE_HESS_VEC = 5,
  PHASE_TANGENTIAL = 6,
  PHASE_COMBINE = 7,
  PHASE_ACCEPTANCE = 9,
  PHASE_START_SHIFT = 10,
  PHASE_DIRECT_STEP = 11,
  PHASE_RECORD = 12,
  PHASE_END_CHECK = 14,
  PHASE_REJECTED = 15,
  PHASE_COMMIT = 16,
  PHASE_PREPARE_ACCEPTANCE = 17,
  PHASE_NEXT = 18,
  PHASE_NEW_ITERATION = 21,
};

constexpr int STEP_MODE_TRUST_REGION = 1;
constexpr int STEP_MODE_DIRECT = 2;
constexpr int LAST_STEP_DIRECT = 2;
constexpr int LAST_STEP_CG = 1;
// Stored in modes.initPt to cancel a pending start shift: startShiftDue then turns false although
// initShiftPending is still set.
constexpr int INITPT_ABANDONED = 2;
constexpr double BIGGEST = std::numeric_limits<double>::max();
// A converged point is refined only when its KKT error lies strictly between these two values, so
// 1e-8 qualifies and 1e-15 does not.
constexpr double REFINE_KKT_LOW = 1e-14;
constexpr double REFINE_KKT_HIGH = 1e-4;

bool debugOn(const ODX_context *ctx) { return ctx->lateOptions.debug == 1; }

FILE *summaryDebugFile(const ODX_context *ctx) {
  if (!debugOn(ctx) || ctx->options.outlev <= 0 || ctx->barrier.fpdebug == nullptr) return nullptr;
  return ctx->barrier.fpdebug->summary;
}

// While this holds, the step computed at the start point serves only to shift slacks and
// multipliers, and the acceptance search is skipped.
bool startShiftDue(const ODX_context *ctx) {
  return ctx->barrier.initShiftPending != 0 && ctx->barrier.modes.initPt == INITPT_SHIFT;
}

// Non-finite step entries become 0 (with a debug line naming the primal
// step d or the multiplier step); true when there was one.
bool zeroUndefined(ODX_context *ctx, int n, double *v, bool multiplierStep) {
  bool found = false;
  for (int i = 0; i < n; i++) {
    if (isfinite(v[i])) continue;
    if (debugOn(ctx)) {
      if (multiplierStep)
        printMessage(ctx, "WARNING: dlambda[%d] undefined\n", i);
      else
        printMessage(ctx, "WARNING: d[%d] undefined\n", i);
    }
    // Only the bad entry is replaced, so the step leaves that component where it is and keeps its
    // other entries. Callers decide whether the step still counts as usable.
    v[i] = 0.0;
    found = true;
  }
  return found;
}

// Slacks of a trial point after the start-point shift: every slack that
// may move is raised by one common shift so that all are positive.
void shiftSlacks(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  double lowest = 0.0;
  for (int l = 0; l < b.numSlacks; l++) {
    const int j = b.numBarVars + l;
    // Slack steps are relative to the slack, so an entry of -0.5 halves the slack and anything
    // below -1 makes it negative.
    b.primalTrial[j] = b.primal[j] * (1.0 + b.stepD[j]);
    lowest = std::min(lowest, b.primalTrial[j]);
  }
  // Since lowest starts at 0, the shift is at least 1. Trial slacks -3 and 2 give lowest -3 and
  // shift 7, hence 4 and 9. The cap of 1e12 bounds the shift when the step is huge.
  const double shift = std::min(2.0 * (-lowest) + 1.0, 1e12);
  const bool feasibleMode = b.feasibleModeOn != 0;
  for (int l = 0; l < b.numSlacks; l++) {
    const int j = b.numBarVars + l;
    bool strict = feasibleMode;
    // Slacks of the inequality rows come first and the pairs' slacks follow, so subtracting
    // numIneqRows gives the pair index. The variable stored for a pair is 1-based.
    if (!strict && l >= b.numIneqRows) {
      const int var = b.pairVar[l - b.numIneqRows] - 1;
      if (var < ip.numVars)
        strict = (ip.compPartner != nullptr && ip.compPartner[var] >= 0) ||
                 (ip.xHonorBnds != nullptr && ip.xHonorBnds[var] == 1);
      else
        strict = var < b.numVarsWithRelax;  // a relaxation variable's bound
    }
    // A strict slack falls back to its current value and not to the trial value computed above, so
    // neither the step nor the shift moves it.
    b.primalTrial[j] = strict ? b.primal[j] : b.primalTrial[j] + shift;
    if (b.primalTrial[j] <= 0.0 && debugOn(ctx))
      printMessage(ctx, "ERROR: non-positive slack: %d, %g\n", j, b.primalTrial[j]);
  }
}

// Multipliers of the inequality and bound rows after the start-point
// shift: the negated multipliers of the full step, raised by one common
// shift so that all are positive.  A range row is tested by its sum with
// its pair, whose own entry comes first.
void shiftMultipliers(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  double *v = b.rowWork2;
  double *w = b.rowWork3;
  for (int r = 0; r < b.numRows; r++) {
    // Each row first receives the multiplier of the full step. Rows that the slack products below
    // do not visit keep this value, unshifted and with its sign unchanged.
    v[r] = b.lambda[r] + b.lambdaStep[r];
    b.lambdaTrial[r] = v[r];
  }
  double lowest = 0.0;
  forEachSlackProduct(b, [&](int, int row, int partner) {
    // The partner's entry is read from w, so the visiting order must have filled it already. For
    // example, v = -1.5 with a partner entry of 0.5 gives the value 1. Negative values lower the
    // minimum but are stored as 0.
    const double value = -(v[row] + (partner >= 0 ? w[partner] : 0.0));
    lowest = std::min(lowest, value);
    w[row] = std::max(0.0, value);
  });
  // Values -2 and 1 give lowest -2 and shift 5, so without partners the two rows end at 5 and 6.
  // As w holds no negative entry, each result is at least the shift.
  const double shift = std::min(2.0 * (-lowest) + 1.0, 1e12);
  forEachSlackProduct(b, [&](int, int row, int partner) {
    b.lambdaTrial[row] = w[row] + (partner >= 0 ? w[partner] : 0.0) + shift;
  });
}

// Drives one barrier solve on state that lives in the context; the object itself owns only the
// finished flag. Every phase method returns true to go on, with the next phase in barPhase, or
// false to end the loop. False does not mean failure by itself: convergence and a change of
// feasibility phase also end the loop this way, and the return code tells an error apart.
class BarrierLoop {
 public:
  explicit BarrierLoop(ODX_context *ctx) : ctx_(ctx), b_(ctx->barrier), o_(ctx->options) {}

  // Runs the phases until the method stops; the restart flag.
  int run();

 private:
  bool newIteration();
  bool directStepPhase();
  bool cgStepPhase();
  bool hessVecPhase();
  bool tangentialPhase();
  bool combinePhase();
  bool startShiftPhase();
  bool prepareAcceptance();
  bool acceptancePhase();
  bool recordDecision();
  bool rejectedStep();
  bool commitStep();
  bool refactor();
  bool estimateMultipliers();
  bool check();
  bool nextIteration();
  void printLastLine();
  bool newpointAction();
  void updateMu();

  bool evaluateHessian();
  bool algorithm1() const { return ctx_->resolved.algorithm == ALGORITHM_BAR_DIRECT; }
  bool quasiNewtonKept() const { return quasiNewtonHessian(o_.hessopt); }
  bool failed() const { return ctx_->returnCode < 0; }

  ODX_context *ctx_;
  BarrierState &b_;
  const OptionFields &o_;
  bool finished_ = false;
};

int BarrierLoop::run() {
  // The stored phase may be left over from an earlier run, so it is set before the loop reads it.
  b_.barPhase = PHASE_REFACTOR;
  while (!finished_) {
    bool goOn = true;
    switch (b_.barPhase) {
      case PHASE_NEW_ITERATION: goOn = newIteration(); break;
      case PHASE_DIRECT_STEP: goOn = directStepPhase(); break;
      case PHASE_CG_STEP: goOn = cgStepPhase(); break;
      case PHASE_HESS_VEC: goOn = hessVecPhase(); break;
      case PHASE_TANGENTIAL: goOn = tangentialPhase(); break;
      case PHASE_COMBINE: goOn = combinePhase(); break;
      case PHASE_START_SHIFT: goOn = startShiftPhase(); break;
      case PHASE_PREPARE_ACCEPTANCE: goOn = prepareAcceptance(); break;
      case PHASE_ACCEPTANCE: goOn = acceptancePhase(); break;
      case PHASE_RECORD: goOn = recordDecision(); break;
      case PHASE_REJECTED: goOn = rejectedStep(); break;
      case PHASE_COMMIT: goOn = commitStep(); break;
      case PHASE_REFACTOR: goOn = refactor(); break;
      case PHASE_MULTIPLIERS: goOn = estimateMultipliers(); break;
      case PHASE_CHECK: goOn = check(); break;
      case PHASE_END_CHECK: b_.barPhase = PHASE_NEXT; break;
      case PHASE_NEXT: goOn = nextIteration(); break;
      default:
        printMessage(ctx_, "ERROR: Internal error in the interior-point method (phase %d).\n", b_.barPhase);
        ctx_->returnCode = ODX_RC_INTERNAL_ERROR;
        goOn = false;
    }
    if (!goOn) finished_ = true;
  }
  // Reached on every exit from the loop, including errors and switches of phase.
  return barrierFinish(ctx_);
}

bool BarrierLoop::newIteration() {
  SolveStatistics &st = ctx_->stats;
  // The counts restart here and not in the CG phase, because a rejected step returns directly to
  // that phase and its retries belong to the same iteration.
  st.cgItersThisIter = 0;
  st.fcEvalsThisIter = 0;
  b_.barPhase = algorithm1() ? PHASE_DIRECT_STEP : PHASE_CG_STEP;
  return true;
}

bool BarrierLoop::evaluateHessian() {
  // In feasibility-only mode the Hessian can be requested without the objective part, provided the
  // user's option says the callback supports that request.
  const int request = (b_.feasOnlyMode != 0 && o_.hessian_no_f == 1) ? ODX_EVALH_NO_F : ODX_EVALH;
  return evalBarrierHessian(ctx_, request, b_.primal, b_.lambda, b_.slackDiag) == 0;
}

bool BarrierLoop::directStepPhase() {
  // After a rejected step the point has not moved, so the existing Hessian is still valid and the
  // evaluation is saved.
  if (b_.lastStepOutcome == OUTCOME_ACCEPTED && !evaluateHessian()) return false;
  directStep(ctx_);
  if (failed()) return false;
  if (b_.directStepOk != 0 || startShiftDue(ctx_)) {
    // A primal step with undefined entries is not trusted: the direct step is marked as failed and
    // a pending start shift is abandoned, which sends the iteration on to the CG step. Undefined
    // multiplier entries are merely zeroed.
    if (zeroUndefined(ctx_, b_.numPrimal, b_.stepD, false)) {
      b_.directStepOk = 0;
      if (b_.initShiftPending != 0) b_.modes.initPt = INITPT_ABANDONED;
    }
    zeroUndefined(ctx_, b_.numRows, b_.lambdaStep, true);
  }
  // The shift is tested before directStepOk, so a direct step that was judged unusable as a step
  // can still provide the start shift.
  if (startShiftDue(ctx_)) {
    b_.barPhase = PHASE_START_SHIFT;
  } else if (b_.directStepOk != 0) {
    b_.barPhase = PHASE_PREPARE_ACCEPTANCE;
  } else if (b_.watchdogState == 2) {
    // The step after a relaxed watchdog step failed, so the solver goes back to the saved point
    // and searches there again. Clearing the state and setting the retry flag keeps
    // acceptancePhase from restoring a second time.
    restoreWatchdogPoint(ctx_);
    b_.watchdogState = 0;
    b_.watchdogRetry = 1;
    b_.barPhase = PHASE_ACCEPTANCE;
  } else {
    b_.barPhase = PHASE_CG_STEP;
  }
  return true;
}

bool BarrierLoop::cgStepPhase() {
  // The AUG factors are reused for repeated CG steps at one point. commitStep clears the flag when
  // the point moves, and rejectStep clears it when regularization was requested.
  if (b_.augFactored == 0) {
    factoraug(ctx_);
    if (failed()) return false;
    b_.augFactored = 1;
  }
  TimerBlock *timers = ctx_->timers;
  const bool timed = debugOn(ctx_) && timers != nullptr;
  if (timed) startWallTimer(timers, TIMER_NORMAL_STEP);
  // The normal step borrows these shared work arrays, and keepNormalStepNorms receives the same
  // ones afterwards, so nothing in between may overwrite them.
  NormalStepWork work{{b_.rowWork1, b_.rowWork2},
                      {b_.primalWork1, b_.primalWork2, b_.primalWork3, b_.primalWork4, b_.primalWork5,
                       b_.primalWork6},
                      {b_.kktRhs, b_.kktSolution, b_.kktWork1, b_.kktWork2}};
  int kind = 0;
  if (b_.numRows >= 1) {
    // Variant 1 may leave the combined step beyond the slack boundary; combinePhase cuts it back
    // for this variant only.
    if (b_.normalStepVariant == 1)
      normalStepDogleg(ctx_, b_.normalStep, &b_.normalStepNormSq, b_.newtonStep, &b_.normalLinDecrease, work,
                       &kind);
    else
      normalStepSafeguarded(ctx_, b_.normalStep, &b_.normalStepNormSq, b_.newtonStep, &b_.normalLinDecrease, work,
                            &kind, 0, nullptr);
  } else {
    // Without rows there is no infeasibility to reduce. The step must still be zeroed, because the
    // Hessian product and the sum in combinePhase read it.
    for (int j = 0; j < b_.numPrimal; j++) b_.normalStep[j] = 0.0;
    b_.normalStepNormSq = 0.0;
  }
  // The complementarity variant of the normal step comes with the
  // complementarity constraints.
  if (timed) stopWallTimer(timers, TIMER_NORMAL_STEP);
  b_.normalStepKind = kind;
  keepNormalStepNorms(ctx_, work);
  b_.barPhase = PHASE_HESS_VEC;
  // Under the Direct algorithm directStepPhase has already done this evaluation in the same
  // iteration. Here it must come before hessVecPhase, which multiplies by the Hessian.
  if (ctx_->resolved.algorithm == ALGORITHM_BAR_CG && b_.lastStepOutcome == OUTCOME_ACCEPTED && !evaluateHessian())
    return false;
  return true;
}

bool BarrierLoop::hessVecPhase() {
  if (currentHessVec(ctx_, b_.normalStep, b_.hessVecV) != 0 || failed()) return false;
  const bool shift = startShiftDue(ctx_);
  for (int j = 0; j < b_.numPrimal; j++) {
    const bool slack = j >= b_.numBarVars;
    // This is the gradient of the quadratic model after the normal step v, g + Hv, because the
    // tangential step starts from there. During the start shift the barrier gradient is left out
    // for the slacks.
    b_.tangentialRhs[j] = (shift && slack) ? b_.hessVecV[j] : b_.barGrad[j] + b_.hessVecV[j];
  }
  b_.barPhase = PHASE_TANGENTIAL;
  return true;
}

bool BarrierLoop::tangentialPhase() {
  if (tangentialStep(ctx_, b_.primalWork1, b_.primalWork2, b_.primalWork3, b_.primalWork4, b_.rowSocResidual) != 0)
    return false;
  b_.barPhase = PHASE_COMBINE;
  return true;
}

bool BarrierLoop::combinePhase() {
  for (int j = 0; j < b_.numPrimal; j++) b_.stepD[j] = b_.normalStep[j] + b_.tangentialStep[j];
  zeroUndefined(ctx_, b_.numPrimal, b_.stepD, false);
  // This follows the summation so that it acts on the combined step, which is the one used from
  // here on.
  zeroHonouredFixedSteps(ctx_, b_.stepD);
  if (startShiftDue(ctx_)) {
    // The start shift needs no cut to the boundary, since shiftSlacks makes the slacks positive
    // itself. The radius returns to its saved value.
    b_.trustRadius = b_.savedRadius;
    b_.barPhase = PHASE_START_SHIFT;
    return true;
  }
  if (b_.normalStepVariant == 1) {
    // The cut is applied directly to the three step vectors, so the factor itself is not needed
    // afterwards.
    double alpha = 1.0;
    cutStepToBoundary(ctx_, &alpha, b_.stepD, b_.normalStep, b_.tangentialStep, &b_.normalStepNormSq,
                      &b_.normalLinDecrease, b_.rowWork1);
  }
  b_.barPhase = PHASE_PREPARE_ACCEPTANCE;
  return true;
}

bool BarrierLoop::startShiftPhase() {
  shiftSlacks(ctx_);
  shiftMultipliers(ctx_);
  // Only slacks and multipliers are shifted; the variables, including relaxation variables, stay
  // at the start point.
  for (int j = 0; j < b_.numBarVars; j++) b_.primalTrial[j] = b_.primal[j];
  if (FILE *f = summaryDebugFile(ctx_)) fprintf(f, "Ondrix barrier algorithm shifted slacks.\n");
  ctx_->solveStatus = ODX_EVALFC;
  b_.barPhase = PHASE_RECORD;
  b_.stepOutcome = OUTCOME_ACCEPTED;
  // No acceptance search runs on this path, so the trial values that commitStep copies, such as
  // the objective and residuals, must be produced here.
  BarrierPoint pt = trialPoint(ctx_);
  if (evalTrialPoint(ctx_, &pt) != 0) return false;
  keepTrialPoint(b_, pt);
  return true;
}

bool BarrierLoop::prepareAcceptance() {
  resetAcceptanceSearch(b_);
  b_.stepNorm = vectorNorm(ctx_, b_.numPrimal, b_.stepD);
  // After a rejection the start of the step is unchanged, so the data saved earlier still
  // describes it.
  if (quasiNewtonKept() && b_.lastStepOutcome == OUTCOME_ACCEPTED) saveQuasiNewtonStart(ctx_);
  if (currentHessVec(ctx_, b_.stepD, b_.hessVecD) != 0 || failed()) return false;
  b_.barPhase = PHASE_ACCEPTANCE;
  return true;
}

bool BarrierLoop::acceptancePhase() {
  if (acceptBarrierStep(ctx_) < 0) return false;
  // acceptBarrierStep has then already named the next phase, and this method must leave it alone.
  if (b_.barPhase == PHASE_RECORD && b_.stepOutcome == OUTCOME_ACCEPTED) return true;
  // The search failed while the watchdog was active: return to the saved point and run this phase
  // once more from there. The state is cleared first, so a second failure falls through to the
  // decision below.
  if (b_.watchdogState != 0) {
    restoreWatchdogPoint(ctx_);
    b_.watchdogState = 0;
    b_.watchdogRetry = 1;
    b_.barPhase = PHASE_ACCEPTANCE;
    return true;
  }
  // A failed retry from the watchdog point is still recorded as accepted, so it goes on to
  // commitStep instead of another rejection.
  b_.stepOutcome = b_.watchdogRetry != 0 ? OUTCOME_ACCEPTED : OUTCOME_REJECTED;
  b_.barPhase = PHASE_RECORD;
  return true;
}

bool BarrierLoop::recordDecision() {
  SolveStatistics &st = ctx_->stats;
  // Kept apart from stepOutcome because updateMu may overwrite that with OUTCOME_MONOTONE, while
  // the Hessian evaluation still needs to know whether the last step moved the point.
  b_.lastStepOutcome = b_.stepOutcome;
  b_.stepMode = b_.directStepOk != 0 ? STEP_MODE_DIRECT : STEP_MODE_TRUST_REGION;
  if (b_.directStepOk != 0) b_.cgIterations = 0;
  st.cgItersThisIter += b_.cgIterations;
  st.cgIters += b_.cgIterations;
  // Cleared once added to both totals, so that a later decision does not count the same CG
  // iterations again.
  b_.cgIterations = 0;
  if (b_.watchdogRetry != 0 && b_.stepLength <= 0.0) {
    b_.stepLength = 1.0;
    for (int j = 0; j < b_.numPrimal; j++) b_.stepD[j] = -b_.stepD[j];
    for (int r = 0; r < b_.numRows; r++) b_.lambdaStep[r] = -b_.lambdaStep[r];
  }
  b_.stepNorm = vectorNorm(ctx_, b_.numPrimal, b_.stepD);
  // The length actually travelled: a step length of 0.5 with ||d|| = 4 gives 2. The radius updates
  // compare against this number. The next norm leaves out the slacks and is the one printed in the
  // iteration line.
  b_.scaledStepNorm = b_.stepLength * b_.stepNorm;
  b_.primalStepNorm = b_.stepLength * vectorNorm(ctx_, b_.numBarVars, b_.stepD);
  // A switch ends this loop before the step is counted or committed. Steps under the watchdog are
  // exempt, because their outcome is still open.
  if (b_.feasSwitching != 0 && b_.watchdogState == 0 && b_.watchdogRetry == 0 &&
      switchToFeasibilityTest(ctx_) != 0) {
    enterFeasibilityPhase(ctx_);
    return false;
  }
  if (b_.stepOutcome == OUTCOME_ACCEPTED) {
    st.iters++;
    b_.subproblemAccepted++;
    if (b_.muSafeguard != 0) st.barCounter1++;
    const int phase = barrierPhase(ctx_->barrierRestart);
    if (phase == RESTART_ORDINARY) st.barPhase2Iters++;
    if (phase == RESTART_IN_FEAS_PHASE) st.barPhase3Iters++;
  }
  // Counts rejections too, unlike iters: three accepted and two rejected steps give 3 iterations
  // and 5 minor iterations.
  st.minorIters++;
  b_.subproblemSteps++;
  // Taken before commitStep or rejectStep changes the radius; rejectStep shrinks from this value.
  b_.savedRadius = b_.trustRadius;
  b_.iterLinePending = 1;
  b_.newpointDone = 0;
  if (b_.stepOutcome == OUTCOME_ACCEPTED)
    b_.barPhase = PHASE_COMMIT;
  else if (b_.stepOutcome == OUTCOME_REJECTED)
    b_.barPhase = PHASE_REJECTED;
  else
    b_.barPhase = PHASE_CHECK;
  return true;
}

bool BarrierLoop::rejectedStep() {
  if (b_.refineCount > 0) {
    // A refinement that cannot make a step ends the solve with the point
    // saved when it started.
    ctx_->progress.converged = 1;
    ctx_->returnCode = 0;
    return false;
  }
  rejectStep(&b_, ctx_->progress.augRegularizeRequest);
  // nextIteration sees the rejected outcome and starts a new CG step from the same point, also
  // when the rejected step was a direct one.
  b_.barPhase = PHASE_CHECK;
  return true;
}

bool BarrierLoop::commitStep() {
  InternalProblem &ip = ctx_->internal;
  // Feasible mode is switched on once the trial point satisfies the inequalities strictly. The
  // slacks are then reset in the trial vector, so this must happen before that vector is copied to
  // the current point. Later normal steps use the safeguarded variant.
  if (b_.stayFeasible != 0 && b_.feasibleModeOn == 0 && b_.watchdogState != 1) {
    StrictFeasibilityInput in{b_.primalTrial, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, o_.bar_feasmodetol};
    if (strictFeasibilityTest(ctx_, in).strictlyFeasible != 0) {
      startFeasibleMode(ctx_);
      b_.normalStepVariant = 0;
      BarrierPoint pt = trialPoint(ctx_);
      resetSlacks(ctx_, &pt, 0);
      keepTrialPoint(b_, pt);
    }
  }
  if (b_.feasSwitching != 0 && b_.feasOnlyMode != 0) {
    double norm = 0.0;
    feasPhaseStepResidual(ctx_, b_.stepD, &norm);
  }
  // The step of the internal variables: the quasi-Newton update and the
  // crossover read it.
  if (b_.barrierStep != nullptr)
    for (int j = 0; j < ip.numVars; j++) b_.barrierStep[j] = b_.stepLength * b_.stepD[j];

  // The order matters: the internal x is taken from the first numVars entries of the primal vector
  // just updated.
  blasDcopy(ctx_, b_.numPrimal, b_.primalTrial, 1, b_.primal, 1);
  blasDcopy(ctx_, ip.numVars, b_.primal, 1, ip.x, 1);
  if (b_.numRows > 0) blasDcopy(ctx_, b_.numRows, b_.residualTrial, 1, b_.residual, 1);
  // The internal problem already holds the trial point's constraint values
  // and objective: the accepted trial was the last one evaluated.
  ip.obj = b_.trialObj;
  b_.barrierObj = b_.trialBarrierObj;
  b_.penaltyObj = b_.trialPenaltyObj;
  b_.residualSqSum = b_.trialResidualSqSum;
  b_.violationCount = b_.trialViolationCount;
  if (ip.isMPEC != 0) {
    b_.compResidual = b_.trialCompResidual;
    b_.compObjTerm = b_.trialCompObjTerm;
  }
  // A direct step brings its own multipliers. After a CG step they are estimated anew, which is
  // why the phase chosen below is the refactorization.
  if (b_.directStepOk != 0 && b_.numRows > 0) blasDcopy(ctx_, b_.numRows, b_.lambdaTrial, 1, b_.lambda, 1);

  b_.muPrev = b_.mu;
  b_.barVarNorm = vectorNorm(ctx_, b_.numBarVars, b_.primal);
  // The old norm has to be moved away before the next line replaces it.
  b_.residualNormPrev = b_.residualNorm;
  b_.residualNorm = vectorNorm(ctx_, b_.numRows, b_.residual);
  b_.infeasSum = b_.trialInfeasSum;
  b_.rejectFlag = 0;
  b_.rejectStreak = 0;
  if (b_.directStepOk != 0) {
    b_.lastStepKind = LAST_STEP_DIRECT;
    b_.cgStreak = 0;
  } else {
    b_.lastStepKind = LAST_STEP_CG;
    b_.cgStreak++;
  }
  // Counts consecutive accepted steps that were CG steps or needed backtracking; one direct step
  // taken without backtracking sets it back to 0.
  if (b_.directStepOk == 0 || b_.backtrackCount > 0)
    b_.watchdogCount++;
  else
    b_.watchdogCount = 0;
  b_.watchdogRetry = 0;
  // State 1 allows one further step before judgement and becomes 2. If that step is accepted as
  // well, the watchdog ends with 0.
  b_.watchdogState = b_.watchdogState == 1 ? 2 : 0;
  // A start shift was never measured against the merit function, so it must not change the radius
  // or the stored penalty.
  if (!startShiftDue(ctx_)) {
    b_.modes.nu = b_.meritPenalty;
    radiusAfterAcceptedStep(&b_);
  }
  ctx_->solveStatus = ODX_EVALGA;
  // The factors belong to the Jacobian of the old point. After a direct step they are rebuilt only
  // if cgStepPhase needs them.
  b_.augFactored = 0;
  RetryState &retry = ctx_->progress.linsolverRetry;
  // A regularization asked for by the projections counts like one the
  // factorization applied: after three, every AUG is regularized.
  const bool regularized = b_.augSystem.regValue > 0.0 || ctx_->progress.augRegularizeRequest != 0;
  if (regularized && ip.isBoundConstrained == 0) {
    retry.augRetries++;
    if (FILE *f = summaryDebugFile(ctx_))
      fprintf(f, "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n", linsolverPivotThreshold(&b_.augSystem), retry.augRetries);
  }
  b_.barPhase = b_.directStepOk != 0 ? PHASE_CHECK : PHASE_REFACTOR;
  // The next phase reads the gradient and Jacobian, so they are evaluated at the new point before
  // it starts; a failed evaluation ends the loop.
  return evalBarrierGradient(ctx_, b_.primal, b_.barGrad, b_.jacVal, b_.jacRowNormSq) == 0;
}

bool BarrierLoop::refactor() {
  factoraug(ctx_);
  if (failed()) {
    // The loop is not ended here: the failed outcome passes through the termination test, and
    // nextIteration then stops on the negative return code.
    b_.stepOutcome = OUTCOME_FAILED;
    b_.barPhase = PHASE_CHECK;
    return true;
  }
  b_.augFactored = 1;
  b_.barPhase = PHASE_MULTIPLIERS;
  return true;
}

bool BarrierLoop::estimateMultipliers() {
  if (b_.numRows > 0) {
    replaceNegByPrimal(ctx_);
    blasDcopy(ctx_, b_.numRows, b_.lambdaTrial, 1, b_.lambda, 1);
    if (failed()) b_.stepOutcome = OUTCOME_FAILED;
  }
  b_.barPhase = PHASE_CHECK;
  return true;
}

bool BarrierLoop::check() {
  SolveStatistics &st = ctx_->stats;
  SolveProgress &p = ctx_->progress;
  InternalProblem &ip = ctx_->internal;
  barrierTerminationTest(ctx_);
  if (st.iters == 0 && p.converged != 0) {
    printMessage(ctx_, "\nWARNING: The initial point is a stationary point and only the first order\n");
    printMessage(ctx_, "         optimality conditions have been verified.\n");
  }
  if (p.converged != 0 && b_.refineCount == 0 && b_.numSlacks > 0 && b_.kktError > REFINE_KKT_LOW &&
      b_.kktError < REFINE_KKT_HIGH && b_.lastStepKind == LAST_STEP_DIRECT && o_.bar_refinement == 1) {
    // The termination test has just saved this point as the best one, in
    // the user's terms; the refinement falls back on it.  (The internal
    // arrays must not be saved instead: presolve and scaling make them a
    // different vector, and restoring them as the user's gave a wrong x.)
    b_.refineCount++;
    // Takes back convergence and requests a mu update under the monotone rule, so that
    // nextIteration goes on with a smaller problem instead of stopping. The counter allows this
    // once per solve.
    p.converged = 0;
    b_.muUpdateDue = 1;
    b_.modes.muRule = MURULE_MONOTONE;
  }
  // Weights stay fixed after a rejected step and while the watchdog is active, so that the trial
  // points being compared are measured by the same function.
  if (ctx_->returnCode >= 0 && b_.watchdogState == 0 &&
      (b_.stepOutcome == OUTCOME_ACCEPTED || b_.stepOutcome == OUTCOME_MONOTONE ||
       b_.relaxUpdateDue != 0)) {
    if (ip.isMPEC != 0 && b_.feasOnlyMode == 0) updateCompPenalty(ctx_, b_.primal);
    // The weight update may raise the objective weight at the first
    // feasible point and so leave feasibility-only mode; the exit test must
    // still judge the step that mode took, or the feasibility phase is never
    // left and mu never falls again.
    const bool feasOnlyStep = b_.feasOnlyMode != 0;
    if (b_.relaxActive != 0) updateRelaxWeights(ctx_, b_.primal, &b_.relaxPenalty, &b_.objWeight);
    // Follows the weight updates because the function values depend on them.
    updatefg(ctx_);
    if (b_.feasSwitching != 0 && feasOnlyStep && b_.stepOutcome == OUTCOME_ACCEPTED) {
      if (feasPhaseExitTest(ctx_) != 0) b_.feasPhaseExit = 1;
      feasPhaseResidual(ctx_, b_.residual, b_.primal, b_.feasTerms);
    }
  }
  const int outlev = o_.outlev;
  // Level 2 prints at iterations 0, 10, 20 and so on, higher levels at each one. The
  // minor-iteration test below suppresses the line for the first pass, before any step exists.
  const bool lineDue = (outlev == 2 && nearlyEqual(fmod((double)st.iters, 10.0), 0.0, 1e-15)) || outlev > 2;
  if (lineDue && st.minorIters >= 1 && b_.iterLinePending != 0) {
    printIterLine(ctx_, outlev, &st, b_.stepOutcome, ctx_->internal.obj, ip.obj, p.absFeasError,
                  p.absOptError, b_.primalStepNorm);
    if (debugOn(ctx_)) printIPDebugLine(ctx_, b_.fpdebug, ipDebugRow(ctx_));
    b_.iterLinePending = 0;
  }
  b_.barPhase = PHASE_END_CHECK;
  return true;
}

void BarrierLoop::printLastLine() {
  const SolveStatistics &st = ctx_->stats;
  const SolveProgress &p = ctx_->progress;
  // At level 2 a solve ending at iteration 23 would otherwise show nothing after 20, while one
  // ending at 20 has its line already. The line is left out when crossover is enabled or the
  // feasibility phase is being left.
  if (o_.outlev == 2 && st.iters % 10 != 0 && st.iters >= 1 && o_.bar_maxcrossit < 1 && b_.feasPhaseExit == 0) {
    printIterLine(ctx_, o_.outlev, &st, OUTCOME_ACCEPTED, ctx_->internal.obj, ctx_->internal.obj,
                  p.absFeasError, p.absOptError, b_.primalStepNorm);
    if (debugOn(ctx_)) printIPDebugLine(ctx_, b_.fpdebug, ipDebugRow(ctx_));
  }
}

bool BarrierLoop::newpointAction() {
  InternalProblem &ip = ctx_->internal;
  ProblemData &pd = ctx_->problem;
  b_.newpointDone = 1;
  ctx_->solveStatus = ODX_NEWPOINT;
  barrierToInternalMultipliers(b_, ip, b_.lambda, ip.lambda);
  // With a weighted objective the multipliers scale with the weight. Dividing gives those of the
  // unweighted problem: weight 0.5 and multiplier 2 become 4. A zero weight is excluded by the
  // condition.
  if (b_.relaxActive != 0 && b_.feasOnlyMode == 0 && b_.objWeight > 0.0)
    for (int k = 0; k < ip.numCons + ip.numVars; k++) ip.lambda[k] /= b_.objWeight;
  internalToUser(ctx_);
  bool goOn = true;
  if (o_.newpoint == 3) {
    goOn = callbackForNEWPOINT(ctx_, ctx_, pd.x, pd.lambda, pd.obj, pd.c, pd.objGrad, pd.jac,
                               ctx_->callbacks.userParams) == 1;
  } else if (o_.newpoint == 1 || o_.newpoint == 2) {
    writeNewPoint(ctx_);
  }
  // Returns to internal terms even when the callback asked to stop, because the code that ends the
  // solve runs after this.
  userToInternal(ctx_);
  if (ctx_->header.isQpSubsolver != 0) updatefg(ctx_);
  return goOn;
}

void BarrierLoop::updateMu() {
  // The function values depend on mu and are refreshed right after it changes; only then is the
  // new subproblem started.
  updateBarrierParameter(ctx_);
  updatefg(ctx_);
  startBarrierSubproblem(ctx_);
  if (b_.refineCount > 0 && o_.outlev > 1) printMessage(ctx_, "Attempting refinement of barrier solution...\n");
  if (muRuleInForce(ctx_).monotone) b_.stepOutcome = OUTCOME_MONOTONE;
}

bool BarrierLoop::nextIteration() {
  const SolveStatistics &st = ctx_->stats;
  // The new point is reported before the convergence test below, so the final iterate is reported
  // too. newpointDone prevents a repeat for the same step.
  if (o_.newpoint != 0 && st.iters >= 1 && b_.newpointDone == 0 &&
      (b_.lastStepOutcome == OUTCOME_ACCEPTED || b_.lastStepOutcome == OUTCOME_MONOTONE)) {
    if (!newpointAction()) return false;
  }
  if (ctx_->progress.converged != 0 || failed()) {
    ctx_->solveStatus = SOLVE_STATUS_DONE;
    printLastLine();
    return false;
  }
  if (b_.feasPhaseExit != 0) {
    leaveFeasibilityPhase(ctx_);
    return false;
  }
  // The order of these tests is a priority: a requested refactorization comes first, then the
  // retry of a rejected step, and a due mu update waits for both.
  if (b_.refactorRequest != 0) {
    b_.barPhase = PHASE_REFACTOR;
  } else if (b_.stepOutcome == OUTCOME_REJECTED) {
    b_.barPhase = PHASE_CG_STEP;
  } else if (b_.muUpdateDue != 0) {
    if (ctx_->solveStatus == SOLVE_STATUS_DONE) return false;
    updateMu();
    b_.barPhase = PHASE_NEW_ITERATION;
  } else {
    b_.barPhase = PHASE_NEW_ITERATION;
  }
  return true;
}

}  // namespace

void cutStepToBoundary(ODX_context *ctx, double *alpha, double *d, double *v, double *t, double *normalStepNormSq,
                       double *normalLinDecrease, double *work) {
  BarrierState &b = ctx->barrier;
  const double tau = b.fracToBoundary;
  *alpha = 1.0;
  // Slack steps are relative, so the limit is the same -tau for each slack. With tau = 0.9, an
  // entry of -1.8 gives alpha 0.5 and lands exactly on the limit.
  for (int i = b.numBarVars; i < b.numPrimal; i++)
    if (d[i] < -tau) *alpha = std::min(*alpha, -tau / d[i]);
  if (*alpha >= 1.0) return;
  // Scaling both parts by the same factor keeps d equal to v + t.
  for (int i = 0; i < b.numPrimal; i++) {
    v[i] *= *alpha;
    t[i] *= *alpha;
    d[i] *= *alpha;
  }
  if (b.numRows > 0) {
    // The linearized residual c + Jv does not scale with v, so it is recomputed for the shortened
    // step before the norms that depend on it are replaced.
    cooMatVec(ctx, 1, b.numPrimal, b.numRows, b.numJacNz, b.jacVal, b.jacRow, b.jacCol, v, work);
    for (int r = 0; r < b.numRows; r++) work[r] += b.residual[r];
  }
  b.linResidualNorm = vectorNorm(ctx, b.numRows, work);
  *normalLinDecrease = vectorNorm(ctx, b.numRows, b.residual) - b.linResidualNorm;
  *normalStepNormSq = vectorNorm(ctx, b.numPrimal, v) * vectorNorm(ctx, b.numPrimal, v);
}

void rejectStep(BarrierState *b, int augRegularizeRequest) {
  b->rejectFlag = 1;
  // Counts rejected CG steps only, and must be tested before the next line clears the flag.
  // shrinkTrustRadius receives the count with this rejection included.
  if (b->directStepOk == 0) b->rejectStreak++;
  b->directStepOk = 0;
  // The next CG step starts from the same point: refactor first when the
  // projections asked for a regularized AUG.
  if (augRegularizeRequest != 0) b->augFactored = 0;
  // The radius shrinks below the rejected step's length alpha ||d||: from
  // the line-search fraction (1 for a CG step) a radius above 1 would drop
  // to 1/2 whatever the step, and an unbounded problem would stall short
  // of objrange.
  shrinkTrustRadius(b->savedRadius, b->scaledStepNorm, &b->trustRadius, &b->radiusNotEnlarged, b->stepMode,
                    b->rejectStreak);
}

void startBarrierSubproblem(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  b.subproblemSteps = 0;
  b.subproblemAccepted = 0;
  b.stepMode = ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT ? STEP_MODE_DIRECT : STEP_MODE_TRUST_REGION;
  b.meritReference = 100.0 * vectorNorm(ctx, b.numRows, b.residual);
  if (muRuleInForce(ctx).monotone || (b.muSafeguard != 0 && b.muSafeguardIters > 1)) {
    // A new subproblem starts with a wider radius, at least 1: 0.1 becomes 1 and 4 becomes 20. If
    // five times the radius would overflow, the radius stays as it is.
    const double enlarged = 5.0 * b.trustRadius;
    if (enlarged < BIGGEST) b.trustRadius = std::max(enlarged, 1.0);
  }
  b.radiusNotEnlarged = 0;
}

void radiusAfterAcceptedStep(BarrierState *b) {
  // A Direct step whose search was cut to the trust radius measured the
  // radius, not the Newton step: resetting the radius to twice what it
  // kept would undo every enlargement the CG steps earned, and the two
  // kinds of step would then alternate at one length for good.  Such a
  // step updates the radius by its merit ratio, as a CG step does.
  const int newtonLength = b->directStepOk != 0 && b->radiusCutBacktrack == 0 ? 1 : 0;
  enlargeTrustRadius(b->meritRatio, &b->trustRadius, &b->radiusNotEnlarged, newtonLength, b->scaledStepNorm);
}

// A full direct step sets the radius to twice its length, even if that is smaller than before.
// Other steps can only enlarge it. With radius 3 and step length 1, a ratio of 0.95 gives 7, while
// 0.5 offers 2 and changes nothing. A ratio below 0.3 keeps the candidate at -1, which never wins.
void enlargeTrustRadius(double ratio, double *radius, int *notEnlarged, int directStepOk, double stepLen) {
  if (directStepOk != 0) {
    *radius = 2.0 * stepLen;
  } else {
    double candidate = -1.0;
    if (ratio >= 0.9)
      candidate = 7.0 * stepLen;
    else if (ratio >= 0.3)
      candidate = 2.0 * stepLen;
    if (candidate > *radius) {
      *radius = candidate;
      *notEnlarged = 0;
    } else {
      *notEnlarged = 1;
    }
  }
  *radius = std::min(*radius, BIGGEST);
}

void shrinkTrustRadius(double savedRadius, double stepLen, double *radius, int *notEnlarged, int stepMode,
                       int rejectStreak) {
  // A rejected direct step leaves the radius alone, since the CG step that follows has not been
  // tried with it yet.
  if (stepMode == STEP_MODE_TRUST_REGION) {
    // Up to six rejections in a row each halve the radius; from the seventh the cut deepens, to
    // 0.25 and then 0.125. A saved radius of 4 and a step length of 1 give 0.5 at first.
    const double factor = rejectStreak > 6 ? pow(0.5, rejectStreak - 5) : 0.5;
    *radius = std::min(savedRadius, stepLen) * factor;
  }
  *notEnlarged = 0;
}

int barrierSolve(ODX_context *ctx) {
  const int init = barrierInit(ctx);
  // A nonzero result ends the solve here, without the loop and without barrierFinish.
  if (init != 0) return init;
  BarrierLoop loop(ctx);
  return loop.run();
}
