// The interior-point main loop.  Each stage of an iteration is a phase;
// a stage ends by naming the phase that comes next, and the dispatch runs
// it.  The first pass starts at the refactorization, so the start point is
// factored, its multipliers estimated and the termination test run before
// any step.
#include "barrier/iteration/barrier_solve.h"
#include "barrier/basics/barrier_jacobian.h"

#include <math.h>

#include <algorithm>
#include <limits>

#include "barrier/basics/barrier_arrays.h"
#include "barrier/iteration/barrier_debug_rows.h"
#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/termination/barrier_termination.h"
#include "barrier/termination/feasibility_phase.h"
#include "barrier/evaluation/barrier_values.h"
#include "barrier/steps/cg_step.h"
#include "barrier/steps/direct_step.h"
#include "barrier/termination/multipliers.h"
#include "barrier/basics/slack_products.h"
#include "barrier/steps/mu_rules.h"
#include "barrier/acceptance/step_acceptance.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/solve_progress.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "output/debug_files.h"
#include "output/debug_tables.h"
#include "output/iteration_log.h"
#include "barrier/evaluation/barrier_complementarity.h"
#include "problem/measures/error_measures.h"
#include "problem/evaluation/evaluation.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// The values are stored as plain ints in loop.barPhase. An ordinary Direct iteration runs 21, 11,
// 17, 9, 12, 16, 3, 14, 18; a CG iteration runs 21, 4, 5, 6, 7, 17, 9, 12, 16, then 1 and 2 for
// new multipliers, then 3, 14, 18. A value with no case in run() ends the solve with an internal
// error.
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

// stepMode decides whether a rejection shrinks the trust radius (only in trust-region mode), while
// lastStepKind below remembers how the last committed step was made.
constexpr int STEP_MODE_TRUST_REGION = 1;
constexpr int STEP_MODE_DIRECT = 2;
constexpr int LAST_STEP_DIRECT = 2;
constexpr int LAST_STEP_CG = 1;
// Written to modes.initPt when the step computed for the start shift had undefined entries, so
// that startShiftDue no longer sends the iteration to the shift.
constexpr int INITPT_ABANDONED = 2;
constexpr double BIGGEST = std::numeric_limits<double>::max();
// Both ends are exclusive: a converged point with a KKT error of 1e-7 may be refined, one at 1e-4
// or at 1e-14 may not.
constexpr double REFINE_KKT_LOW = 1e-14;
constexpr double REFINE_KKT_HIGH = 1e-4;

bool debugOn(const ODX_context *ctx) { return ctx->lateOptions.debug == 1; }

FILE *summaryDebugFile(const ODX_context *ctx) {
  if (!debugOn(ctx) || ctx->options.outlev <= 0 || ctx->barrier.debug.fpdebug == nullptr) return nullptr;
  return ctx->barrier.debug.fpdebug->summary;
}

// Several phases ask this again within one iteration, so initShiftPending and initPt must not
// change between them unless the shift is really to be dropped, as directStepPhase does.
bool startShiftDue(const ODX_context *ctx) {
  return ctx->barrier.feasibility.initShiftPending != 0 && ctx->barrier.modes.initPt == INITPT_SHIFT;
}

// Non-finite step entries become 0 (with a debug line naming the primal
// step d or the multiplier step); true when there was one.
bool zeroUndefined(ODX_context *ctx, int n, double *v, bool multiplierStep) {
  // Catches NaN and both infinities. Zeroing keeps the later norms and products finite, but the
  // caller must decide whether a step altered like this may still be used.
  bool found = false;
  for (int i = 0; i < n; i++) {
    if (isfinite(v[i])) continue;
    if (debugOn(ctx)) {
      if (multiplierStep)
        printMessage(ctx, "WARNING: dlambda[%d] undefined\n", i);
      else
        printMessage(ctx, "WARNING: d[%d] undefined\n", i);
    }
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
  // Starting from 0 makes the shift at least 1 even when no slack is negative. With trial slacks
  // -3 and 2, lowest is -3, the shift is 2 * 3 + 1 = 7 and the slacks become 4 and 9. The cap of
  // 1e12 limits the shift for hugely negative values.
  double lowest = 0.0;
  for (int l = 0; l < b.layout.numSlacks; l++) {
    const int j = b.layout.numBarVars + l;
    // A slack's step entry is relative to the slack itself, so -1 would bring it exactly to zero.
    b.merit.primalTrial[j] = b.iterate.primal[j] * (1.0 + b.step.stepD[j]);
    lowest = std::min(lowest, b.merit.primalTrial[j]);
  }
  const double shift = std::min(2.0 * (-lowest) + 1.0, 1e12);
  const bool feasibleMode = b.feasibility.feasibleModeOn != 0;
  for (int l = 0; l < b.layout.numSlacks; l++) {
    const int j = b.layout.numBarVars + l;
    bool strict = feasibleMode;
    // Outside feasible mode the slacks of inequality rows may move; only bound slacks need the
    // test below. They follow the inequality rows in the slack order, and pairVar holds 1-based
    // variable numbers.
    if (!strict && l >= b.layout.numIneqRows) {
      const int var = b.layout.pairVar[l - b.layout.numIneqRows] - 1;
      if (var < ip.numVars)
        strict = (ip.compPartner != nullptr && ip.compPartner[var] >= 0) ||
                 (ip.xHonorBnds != nullptr && ip.xHonorBnds[var] == 1);
      else
        strict = var < b.layout.numVarsWithRelax;  // a relaxation variable's bound
    }
    // A strict slack drops its step as well as the shift and keeps its current value, so it stays
    // consistent with the variables, which the start shift leaves where they are.
    b.merit.primalTrial[j] = strict ? b.iterate.primal[j] : b.merit.primalTrial[j] + shift;
    if (b.merit.primalTrial[j] <= 0.0 && debugOn(ctx))
      printMessage(ctx, "ERROR: non-positive slack: %d, %g\n", j, b.merit.primalTrial[j]);
  }
}

// Multipliers of the inequality and bound rows after the start-point
// shift: the negated multipliers of the full step, raised by one common
// shift so that all are positive.  A range row is tested by its sum with
// its pair, whose own entry comes first.  The full step's multipliers
// stay in lambdaTrial until the last pass overwrites the slack rows; the
// clipped values are scratch, whose pages go back afterwards under Direct
// steps (nothing reads them later).
void shiftMultipliers(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  double *v = b.merit.lambdaTrial;
  double *w = b.work.rowWork3;
  // v is lambdaTrial itself. The first pass below reads it and the second overwrites it, which is
  // why the clipped values need an array of their own.
  for (int r = 0; r < b.layout.numRows; r++) v[r] = b.iterate.lambda[r] + b.step.lambdaStep[r];
  double lowest = 0.0;
  forEachSlackProduct(b, [&](int, int row, int partner) {
    // w[partner] must already hold the partner's clipped value here, so the visiting order of
    // forEachSlackProduct matters.
    const double value = -(v[row] + (partner >= 0 ? w[partner] : 0.0));
    // The minimum is taken before clipping. For single rows with v of 2 and -3 the values are -2
    // and 3, so lowest is -2, the shift is 5, w holds 0 and 3, and the multipliers become 5 and 8.
    lowest = std::min(lowest, value);
    w[row] = std::max(0.0, value);
  });
  const double shift = std::min(2.0 * (-lowest) + 1.0, 1e12);
  forEachSlackProduct(b, [&](int, int row, int partner) {
    b.merit.lambdaTrial[row] = w[row] + (partner >= 0 ? w[partner] : 0.0) + shift;
  });
  if (cgVectorsOnDemand(ctx)) discardBlockPages(w);
}

// Each phase method does one stage on the shared state in the context, sets barPhase to its
// successor and returns true; returning false ends the loop, whether for success, failure or a
// restart. The object holds only references and the finished_ flag, so the context must outlive
// it.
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
  // Calls such as factoraug and directStep return nothing here and report through returnCode, so
  // this must be asked after them before their results are used.
  bool failed() const { return ctx_->returnCode < 0; }

  ODX_context *ctx_;
  BarrierState &b_;
  const OptionFields &o_;
  bool finished_ = false;
};

int BarrierLoop::run() {
  b_.loop.barPhase = PHASE_REFACTOR;
  while (!finished_) {
    bool goOn = true;
    switch (b_.loop.barPhase) {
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
      // A pass-through stage: the decisions about stopping are made in nextIteration.
      case PHASE_END_CHECK: b_.loop.barPhase = PHASE_NEXT; break;
      case PHASE_NEXT: goOn = nextIteration(); break;
      default:
        printMessage(ctx_, "ERROR: Internal error in the interior-point method (phase %d).\n", b_.loop.barPhase);
        ctx_->returnCode = ODX_RC_INTERNAL_ERROR;
        goOn = false;
    }
    if (!goOn) finished_ = true;
  }
  // Reached from any phase that returns false, including failed evaluations, so the closing work
  // is done once and in one place.
  return barrierFinish(ctx_);
}

// A rejected step goes back to the CG phase without passing here, so the per-iteration counters
// keep adding up over the retries from the same point.
bool BarrierLoop::newIteration() {
  SolveStatistics &st = ctx_->stats;
  st.cgItersThisIter = 0;
  st.fcEvalsThisIter = 0;
  b_.loop.barPhase = algorithm1() ? PHASE_DIRECT_STEP : PHASE_CG_STEP;
  return true;
}

bool BarrierLoop::evaluateHessian() {
  // In feasibility-only mode the objective plays no part, so with hessian_no_f set to 1 the
  // Hessian is requested without it.
  const int request = (b_.feasibility.feasOnlyMode != 0 && o_.hessian_no_f == 1) ? ODX_EVALH_NO_F : ODX_EVALH;
  return evalBarrierHessian(ctx_, request, b_.iterate.primal, b_.iterate.lambda, b_.iterate.slackDiag) == 0;
}

bool BarrierLoop::directStepPhase() {
  const bool scratchDiscarded = cgVectorsOnDemand(ctx_);
  if (scratchDiscarded) discardIterationScratch(b_);
  // The Hessian depends on the current point, so it is computed again only when the last recorded
  // step moved that point; after a rejection the stored one still holds.
  if (b_.loop.lastStepOutcome == OUTCOME_ACCEPTED && !evaluateHessian()) return false;
  directStep(ctx_);
  if (failed()) return false;
  // The entries are cleaned even for a failed Direct step if the start shift is due, because
  // shiftSlacks and shiftMultipliers read stepD and lambdaStep whatever directStepOk says.
  if (b_.step.directStepOk != 0 || startShiftDue(ctx_)) {
    if (zeroUndefined(ctx_, b_.layout.numPrimal, b_.step.stepD, false)) {
      // An undefined primal step disqualifies the Direct step and cancels a pending start shift,
      // so control falls to the watchdog or CG branch below. Undefined multiplier entries are only
      // zeroed and do not disqualify it.
      b_.step.directStepOk = 0;
      if (b_.feasibility.initShiftPending != 0) b_.modes.initPt = INITPT_ABANDONED;
    }
    zeroUndefined(ctx_, b_.layout.numRows, b_.step.lambdaStep, true);
  }
  if (startShiftDue(ctx_)) {
    b_.loop.barPhase = PHASE_START_SHIFT;
  } else if (b_.step.directStepOk != 0) {
    if (scratchDiscarded) discardStepSolveScratch(b_);
    b_.loop.barPhase = PHASE_PREPARE_ACCEPTANCE;
  } else if (b_.merit.watchdogState == 2) {
    restoreWatchdogPoint(ctx_);
    b_.merit.watchdogState = 0;
    b_.merit.watchdogRetry = 1;
    b_.loop.barPhase = PHASE_ACCEPTANCE;
  } else {
    // The CG step writes its own step: the Direct step's vectors are dead.
    if (scratchDiscarded) discardIterationScratch(b_);
    b_.loop.barPhase = PHASE_CG_STEP;
  }
  return true;
}

bool BarrierLoop::cgStepPhase() {
  if (cgVectorsOnDemand(ctx_)) holdCgStepVectors(ctx_, false);
  // commitStep clears augFactored because the matrix belongs to the old point. After a plain
  // rejection the factors are still good and are used again; only a regularization request makes
  // rejectStep clear the flag.
  if (b_.systems.augFactored == 0) {
    factoraug(ctx_);
    if (failed()) return false;
  }
  TimerBlock *timers = ctx_->timers;
  const bool timed = debugOn(ctx_) && timers != nullptr;
  if (timed) startWallTimer(timers, TIMER_NORMAL_STEP);
  // These are shared scratch arrays, not storage: tangentialPhase hands primalWork1 to primalWork4
  // on to the tangential step.
  NormalStepWork work{{b_.work.rowWork1, b_.work.rowWork2},
                      {b_.work.primalWork1, b_.work.primalWork2, b_.work.primalWork3, b_.work.primalWork4,
                       b_.work.primalWork5, b_.work.primalWork6},
                      {b_.work.kktRhs, b_.work.kktSolution, b_.work.kktWork1, b_.work.kktWork2}};
  int kind = 0;
  if (b_.layout.numRows >= 1) {
    // The dogleg variant goes with the boundary cut in combinePhase, which is made for variant 1
    // only; commitStep switches to the safeguarded variant when feasible mode starts.
    if (b_.step.normalStepVariant == 1)
      normalStepDogleg(ctx_, b_.step.normalStep, &b_.step.normalStepNormSq, b_.step.newtonStep,
                       &b_.step.normalLinDecrease, work, &kind);
    else
      normalStepSafeguarded(ctx_, b_.step.normalStep, &b_.step.normalStepNormSq, b_.step.newtonStep,
                            &b_.step.normalLinDecrease, work, &kind, 0, nullptr);
  } else {
    // Without rows there is no linearized constraint to reduce, so the whole step comes from the
    // tangential part.
    for (int j = 0; j < b_.layout.numPrimal; j++) b_.step.normalStep[j] = 0.0;
    b_.step.normalStepNormSq = 0.0;
  }
  // The complementarity variant of the normal step comes with the
  // complementarity constraints.
  if (timed) stopWallTimer(timers, TIMER_NORMAL_STEP);
  b_.step.normalStepKind = kind;
  // Must come before tangentialPhase, which reuses part of the work arrays passed here.
  keepNormalStepNorms(ctx_, work);
  b_.loop.barPhase = PHASE_HESS_VEC;
  // Interior/CG has no Direct phase that would have refreshed the Hessian, so it happens here,
  // before the first product with it in hessVecPhase. A CG step that follows a failed Direct step
  // finds the Hessian already current.
  if (ctx_->resolved.algorithm == ALGORITHM_BAR_CG && b_.loop.lastStepOutcome == OUTCOME_ACCEPTED && !evaluateHessian())
    return false;
  return true;
}

bool BarrierLoop::hessVecPhase() {
  // H v goes straight into the right-hand side g + H v (H v alone on the
  // slacks during the start-point shift).
  double *rhs = b_.step.tangentialRhs;
  // With v the normal step, g + H v is the gradient of the quadratic model at v, which is what the
  // tangential step has to start from once v is fixed.
  if (currentHessVec(ctx_, b_.step.normalStep, rhs) != 0 || failed()) return false;
  const bool shift = startShiftDue(ctx_);
  for (int j = 0; j < b_.layout.numPrimal; j++) {
    const bool slack = j >= b_.layout.numBarVars;
    if (!(shift && slack)) rhs[j] = b_.iterate.barGrad[j] + rhs[j];
  }
  b_.loop.barPhase = PHASE_TANGENTIAL;
  return true;
}

bool BarrierLoop::tangentialPhase() {
  if (tangentialStep(ctx_, b_.work.primalWork1, b_.work.primalWork2, b_.work.primalWork3, b_.work.primalWork4,
                     b_.step.rowSocResidual) != 0)
    return false;
  // The first CG step after Direct steps (or of the run): a streak of CG
  // steps keeps its vectors, which the next step would write again.
  if (b_.step.cgStreak == 0 && cgVectorsOnDemand(ctx_)) releaseCgScratchVectors(b_);
  b_.loop.barPhase = PHASE_COMBINE;
  return true;
}

bool BarrierLoop::combinePhase() {
  for (int j = 0; j < b_.layout.numPrimal; j++) b_.step.stepD[j] = b_.step.normalStep[j] + b_.step.tangentialStep[j];
  zeroUndefined(ctx_, b_.layout.numPrimal, b_.step.stepD, false);
  // Runs on the combined step, so that neither the normal nor the tangential part can move these
  // entries.
  zeroHonouredFixedSteps(b_.layout, ctx_->internal, b_.step.stepD);
  if (startShiftDue(ctx_)) {
    // The shift is not judged by the acceptance test, so the radius goes back to its saved value
    // and any change made while computing this step is dropped.
    b_.trust.trustRadius = b_.trust.savedRadius;
    b_.loop.barPhase = PHASE_START_SHIFT;
    return true;
  }
  if (b_.step.normalStepVariant == 1) {
    // The cut fraction itself is not needed afterwards: cutStepToBoundary scales stepD and both of
    // its parts in place, and acceptance starts from the scaled step.
    double alpha = 1.0;
    cutStepToBoundary(ctx_, &alpha, b_.step.stepD, b_.step.normalStep, b_.step.tangentialStep,
                      &b_.step.normalStepNormSq, &b_.step.normalLinDecrease, b_.work.rowWork1);
  }
  b_.loop.barPhase = PHASE_PREPARE_ACCEPTANCE;
  return true;
}

// Only slacks and multipliers move. shiftSlacks fills the slack part of primalTrial and the loop
// below copies the variables unchanged, so the variable part of the step is dropped. The result is
// recorded as accepted without a merit test.
bool BarrierLoop::startShiftPhase() {
  shiftSlacks(ctx_);
  shiftMultipliers(ctx_);
  for (int j = 0; j < b_.layout.numBarVars; j++) b_.merit.primalTrial[j] = b_.iterate.primal[j];
  if (FILE *f = summaryDebugFile(ctx_)) fprintf(f, "Ondrix barrier algorithm shifted slacks.\n");
  ctx_->solveStatus = ODX_EVALFC;
  b_.loop.barPhase = PHASE_RECORD;
  b_.loop.stepOutcome = OUTCOME_ACCEPTED;
  BarrierPoint pt = trialPoint(b_, ctx_->internal);
  if (evalTrialPoint(ctx_, &pt) != 0) return false;
  // The evaluated values must be stored back into the barrier state, because commitStep takes the
  // objective, residuals and norms of the new point from there.
  keepTrialPoint(b_, pt);
  return true;
}

bool BarrierLoop::prepareAcceptance() {
  resetAcceptanceSearch(b_);
  b_.step.stepNorm = vectorNorm(ctx_, b_.layout.numPrimal, b_.step.stepD);
  // After a rejection the iterate is unchanged, so the start data saved for the quasi-Newton
  // update still belongs to it and is not saved again.
  if (quasiNewtonKept() && b_.loop.lastStepOutcome == OUTCOME_ACCEPTED) saveQuasiNewtonStart(ctx_);
  // H d is computed once for the full step, after stepD has reached its final form for this
  // attempt; later changes to stepD would leave hessVecD out of date.
  if (currentHessVec(ctx_, b_.step.stepD, b_.step.hessVecD) != 0 || failed()) return false;
  b_.loop.barPhase = PHASE_ACCEPTANCE;
  return true;
}

bool BarrierLoop::acceptancePhase() {
  switch (acceptBarrierStep(ctx_)) {
    case StepVerdict::EvaluationFailed: return false;
    case StepVerdict::Accepted:
      b_.loop.barPhase = PHASE_RECORD;
      b_.loop.stepOutcome = OUTCOME_ACCEPTED;
      return true;
    case StepVerdict::NotAccepted:
    case StepVerdict::Undecided: break;
  }
  // A step that fails while the watchdog is active leads back to the saved point. Clearing the
  // state and setting watchdogRetry marks the next pass through this phase as the retry, so a
  // second failure goes on to the code below.
  if (b_.merit.watchdogState != 0) {
    restoreWatchdogPoint(ctx_);
    b_.merit.watchdogState = 0;
    b_.merit.watchdogRetry = 1;
    b_.loop.barPhase = PHASE_ACCEPTANCE;
    return true;
  }
  // A retry counts as accepted even without a passing verdict, so it is committed instead of being
  // sent to the rejection phase.
  b_.loop.stepOutcome = b_.merit.watchdogRetry != 0 ? OUTCOME_ACCEPTED : OUTCOME_REJECTED;
  b_.loop.barPhase = PHASE_RECORD;
  return true;
}

bool BarrierLoop::recordDecision() {
  SolveStatistics &st = ctx_->stats;
  // updateMu may later overwrite stepOutcome with the monotone outcome. This copy keeps the real
  // decision for the Hessian, quasi-Newton and newpoint tests.
  b_.loop.lastStepOutcome = b_.loop.stepOutcome;
  // Must be set before rejectStep clears directStepOk, since the radius update there depends on
  // which kind of step was rejected.
  b_.step.stepMode = b_.step.directStepOk != 0 ? STEP_MODE_DIRECT : STEP_MODE_TRUST_REGION;
  if (b_.step.directStepOk != 0) b_.step.cgIterations = 0;
  st.cgItersThisIter += b_.step.cgIterations;
  st.cgIters += b_.step.cgIterations;
  // Cleared once it is added to the totals, so the same CG iterations cannot be counted twice.
  b_.step.cgIterations = 0;
  // A retry with a length of zero or less is turned into a full step in the opposite direction:
  // length 0 with d = (2, -1) becomes length 1 with d = (-2, 1). It has to happen before the norms
  // below, which assume a positive length.
  if (b_.merit.watchdogRetry != 0 && b_.step.stepLength <= 0.0) {
    b_.step.stepLength = 1.0;
    for (int j = 0; j < b_.layout.numPrimal; j++) b_.step.stepD[j] = -b_.step.stepD[j];
    for (int r = 0; r < b_.layout.numRows; r++) b_.step.lambdaStep[r] = -b_.step.lambdaStep[r];
  }
  b_.step.stepNorm = vectorNorm(ctx_, b_.layout.numPrimal, b_.step.stepD);
  // The length actually travelled; both the enlargement and the shrinking of the trust radius are
  // based on it.
  b_.step.scaledStepNorm = b_.step.stepLength * b_.step.stepNorm;
  b_.step.primalStepNorm = b_.step.stepLength * vectorNorm(ctx_, b_.layout.numBarVars, b_.step.stepD);
  // No switch is made while the watchdog is active or retrying. Switching ends the run before the
  // step is counted or committed.
  if (b_.feasibility.feasSwitching != 0 && b_.merit.watchdogState == 0 && b_.merit.watchdogRetry == 0 &&
      switchToFeasibilityTest(ctx_) != 0) {
    enterFeasibilityPhase(ctx_);
    return false;
  }
  if (b_.loop.stepOutcome == OUTCOME_ACCEPTED) {
    // iters counts accepted steps only, while minorIters below counts rejected ones as well. Three
    // rejections followed by an acceptance add 1 to iters and 4 to minorIters.
    st.iters++;
    b_.muRule.subproblemAccepted++;
    if (b_.muRule.muSafeguard != 0) st.barCounter1++;
    const int phase = barrierPhase(ctx_->barrierRestart);
    if (phase == RESTART_ORDINARY) st.barPhase2Iters++;
    if (phase == RESTART_IN_FEAS_PHASE) st.barPhase3Iters++;
  }
  st.minorIters++;
  b_.muRule.subproblemSteps++;
  // Saved before the commit or rejection phase changes the radius; shrinkTrustRadius uses it as an
  // upper limit.
  b_.trust.savedRadius = b_.trust.trustRadius;
  b_.loop.iterLinePending = 1;
  b_.loop.newpointDone = 0;
  if (b_.loop.stepOutcome == OUTCOME_ACCEPTED)
    b_.loop.barPhase = PHASE_COMMIT;
  else if (b_.loop.stepOutcome == OUTCOME_REJECTED)
    b_.loop.barPhase = PHASE_REJECTED;
  else
    b_.loop.barPhase = PHASE_CHECK;
  return true;
}

bool BarrierLoop::rejectedStep() {
  if (b_.systems.refineCount > 0) {
    // A refinement that cannot make a step ends the solve with the point
    // saved when it started.
    ctx_->progress.converged = 1;
    ctx_->returnCode = 0;
    return false;
  }
  rejectStep(&b_, ctx_->progress.augRegularizeRequest);
  b_.loop.barPhase = PHASE_CHECK;
  return true;
}

bool BarrierLoop::commitStep() {
  InternalProblem &ip = ctx_->internal;
  // In watchdog state 1 the trial point may still be undone, so it must not trigger the permanent
  // change to feasible mode.
  if (b_.feasibility.stayFeasible != 0 && b_.feasibility.feasibleModeOn == 0 && b_.merit.watchdogState != 1) {
    StrictFeasibilityInput in{b_.merit.primalTrial, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, o_.bar_feasmodetol};
    if (strictFeasibilityTest(b_, ctx_->internal, in).strictlyFeasible != 0) {
      startFeasibleMode(ctx_);
      b_.step.normalStepVariant = 0;
      // The slacks are reset on the trial point and stored back before the copies below, so that
      // the committed iterate already has the slacks of feasible mode.
      BarrierPoint pt = trialPoint(b_, ctx_->internal);
      resetSlacks(ctx_, &pt, 0);
      keepTrialPoint(b_, pt);
    }
  }
  if (b_.feasibility.feasSwitching != 0 && b_.feasibility.feasOnlyMode != 0) {
    double norm = 0.0;
    feasPhaseStepResidual(ctx_, b_.step.stepD, &norm);
  }
  // The step of the internal variables: the quasi-Newton update and the
  // crossover read it.
  if (b_.step.barrierStep != nullptr)
    for (int j = 0; j < ip.numVars; j++) b_.step.barrierStep[j] = b_.step.stepLength * b_.step.stepD[j];

  blasDcopy(ctx_, b_.layout.numPrimal, b_.merit.primalTrial, 1, b_.iterate.primal, 1);
  // The internal variables are the leading entries of the primal vector; the remaining entries
  // belong to the barrier method alone.
  blasDcopy(ctx_, ip.numVars, b_.iterate.primal, 1, ip.x, 1);
  if (b_.layout.numRows > 0) blasDcopy(ctx_, b_.layout.numRows, b_.merit.residualTrial, 1, b_.iterate.residual, 1);
  // The internal problem already holds the trial point's constraint values
  // and objective: the accepted trial was the last one evaluated.
  ip.obj = b_.merit.trialObj;
  b_.iterate.barrierObj = b_.merit.trialBarrierObj;
  b_.iterate.penaltyObj = b_.merit.trialPenaltyObj;
  b_.iterate.residualSqSum = b_.merit.trialResidualSqSum;
  b_.iterate.violationCount = b_.merit.trialViolationCount;
  if (ip.isMPEC != 0) {
    b_.comp.compResidual = b_.merit.trialCompResidual;
    b_.comp.compObjTerm = b_.merit.trialCompObjTerm;
  }
  // Only a Direct step brings its own multipliers. After a CG step they are estimated anew, which
  // is why that case continues with the refactorization at the end of this method.
  if (b_.step.directStepOk != 0 && b_.layout.numRows > 0)
    blasDcopy(ctx_, b_.layout.numRows, b_.merit.lambdaTrial, 1, b_.iterate.lambda, 1);

  b_.muRule.muPrev = b_.muRule.mu;
  b_.iterate.barVarNorm = vectorNorm(ctx_, b_.layout.numBarVars, b_.iterate.primal);
  // The old norm has to be kept before the next line replaces it.
  b_.iterate.residualNormPrev = b_.iterate.residualNorm;
  b_.iterate.residualNorm = vectorNorm(ctx_, b_.layout.numRows, b_.iterate.residual);
  b_.iterate.infeasSum = b_.merit.trialInfeasSum;
  b_.merit.rejectFlag = 0;
  b_.merit.rejectStreak = 0;
  if (b_.step.directStepOk != 0) {
    if (cgVectorsOnDemand(ctx_)) {
      // lastStepKind still names the previous step here, so the shared pages are dropped only on
      // the change from CG to Direct; the assignment below must stay after this test.
      if (b_.step.lastStepKind == LAST_STEP_CG) discardCgSharedPages(b_);
      releaseCgStepVectors(b_);
    }
    b_.step.lastStepKind = LAST_STEP_DIRECT;
    b_.step.cgStreak = 0;
  } else {
    b_.step.lastStepKind = LAST_STEP_CG;
    b_.step.cgStreak++;
  }
  // Counts consecutive CG or backtracked steps; one Direct step taken without backtracking sets
  // the count back to zero.
  if (b_.step.directStepOk == 0 || b_.merit.backtrackCount > 0)
    b_.merit.watchdogCount++;
  else
    b_.merit.watchdogCount = 0;
  b_.merit.watchdogRetry = 0;
  // State 1 becomes 2 once its step is committed, so that the next step is judged against the
  // saved point; a committed follow-up step ends the watchdog.
  b_.merit.watchdogState = b_.merit.watchdogState == 1 ? 2 : 0;
  // The trial vectors may go only now that primal, residual and multipliers have been copied to
  // the iterate.
  if (b_.step.directStepOk != 0 && cgVectorsOnDemand(ctx_)) discardTrialPoint(b_);
  // The start shift skipped the merit test, so there is no penalty or merit ratio of this step
  // from which to update nu and the radius.
  if (!startShiftDue(ctx_)) {
    b_.modes.nu = b_.merit.meritPenalty;
    radiusAfterAcceptedStep(&b_);
  }
  ctx_->solveStatus = ODX_EVALGA;
  b_.systems.augFactored = 0;
  RetryState &retry = ctx_->progress.linsolverRetry;
  // A regularization asked for by the projections counts like one the
  // factorization applied: after three, every AUG is regularized.
  const bool regularized = b_.systems.augSystem.regValue > 0.0 || ctx_->progress.augRegularizeRequest != 0;
  if (regularized && ip.isBoundConstrained == 0) {
    retry.augRetries++;
    if (FILE *f = summaryDebugFile(ctx_))
      fprintf(f, "*** Ill-conditioned: pivot = %e, regularize_aug = %d\n",
              linsolverPivotThreshold(&b_.systems.augSystem), retry.augRetries);
  }
  // The Direct step's multipliers can be tested at once. After a CG step the matrix must be
  // factored at the new point first, then the multipliers estimated, then the test run.
  b_.loop.barPhase = b_.step.directStepOk != 0 ? PHASE_CHECK : PHASE_REFACTOR;
  // The gradient belongs to the new point, so it is evaluated after the copy to iterate.primal; a
  // failure stops the loop whatever phase was named above.
  return evalBarrierGradient(ctx_, b_.iterate.primal, b_.iterate.barGrad, nullptr) == 0;
}

bool BarrierLoop::refactor() {
  factoraug(ctx_);
  if (failed()) {
    // A failed factorization does not leave the loop directly: the termination test still runs,
    // and nextIteration stops on the negative returnCode and closes the output.
    b_.loop.stepOutcome = OUTCOME_FAILED;
    b_.loop.barPhase = PHASE_CHECK;
    return true;
  }
  b_.loop.barPhase = PHASE_MULTIPLIERS;
  return true;
}

bool BarrierLoop::estimateMultipliers() {
  if (b_.layout.numRows > 0) {
    replaceNegByPrimal(ctx_);
    blasDcopy(ctx_, b_.layout.numRows, b_.merit.lambdaTrial, 1, b_.iterate.lambda, 1);
    if (failed()) b_.loop.stepOutcome = OUTCOME_FAILED;
  }
  b_.loop.barPhase = PHASE_CHECK;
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
  // refineCount allows a single refinement per run. It withdraws the convergence and asks for a mu
  // update under the monotone rule, so nextIteration goes on with a new subproblem. If a step is
  // rejected there, rejectedStep ends the solve as converged.
  if (p.converged != 0 && b_.systems.refineCount == 0 && b_.layout.numSlacks > 0 &&
      b_.iterate.kktError > REFINE_KKT_LOW && b_.iterate.kktError < REFINE_KKT_HIGH &&
      b_.step.lastStepKind == LAST_STEP_DIRECT && o_.bar_refinement == 1) {
    // The termination test has just saved this point as the best one, in
    // the user's terms; the refinement falls back on it.  (The internal
    // arrays must not be saved instead: presolve and scaling make them a
    // different vector, and restoring them as the user's gave a wrong x.)
    b_.systems.refineCount++;
    p.converged = 0;
    b_.muRule.muUpdateDue = 1;
    b_.modes.muRule = MURULE_MONOTONE;
  }
  // The weights change the merit function, so they are left alone while the watchdog compares
  // points and after a rejected step, unless an update was explicitly asked for.
  if (ctx_->returnCode >= 0 && b_.merit.watchdogState == 0 &&
      (b_.loop.stepOutcome == OUTCOME_ACCEPTED || b_.loop.stepOutcome == OUTCOME_MONOTONE ||
       b_.feasibility.relaxUpdateDue != 0)) {
    if (ip.isMPEC != 0 && b_.feasibility.feasOnlyMode == 0)
      updateCompPenalty(b_, ip, ctx_->progress, ctx_->stats.iters, b_.iterate.primal);
    // The weight update may raise the objective weight at the first
    // feasible point and so leave feasibility-only mode; the exit test must
    // still judge the step that mode took, or the feasibility phase is never
    // left and mu never falls again.
    const bool feasOnlyStep = b_.feasibility.feasOnlyMode != 0;
    if (b_.layout.relaxActive != 0)
      updateRelaxWeights(ctx_, b_.iterate.primal, &b_.feasibility.relaxPenalty, &b_.feasibility.objWeight);
    // Must follow the weight updates, so that the barrier values used from here on match the new
    // weights.
    updatefg(ctx_);
    if (b_.feasibility.feasSwitching != 0 && feasOnlyStep && b_.loop.stepOutcome == OUTCOME_ACCEPTED) {
      if (feasPhaseExitTest(ctx_) != 0) b_.feasibility.feasPhaseExit = 1;
      feasPhaseResidual(b_, ctx_->internal, b_.iterate.residual, b_.iterate.primal, b_.feasibility.feasTerms);
    }
  }
  const int outlev = o_.outlev;
  // At output level 2 only accepted-iteration counts divisible by 10 print a line. Rejected steps
  // leave iters unchanged, and iterLinePending keeps one step from being printed twice when the
  // check runs again without a new step.
  const bool lineDue = (outlev == 2 && nearlyEqual(fmod((double)st.iters, 10.0), 0.0, 1e-15)) || outlev > 2;
  if (lineDue && st.minorIters >= 1 && b_.loop.iterLinePending != 0) {
    printIterLine(ctx_, outlev, &st, b_.loop.stepOutcome, ctx_->internal.obj, ip.obj, p.absFeasError, p.absOptError,
                  b_.step.primalStepNorm);
    if (debugOn(ctx_)) printIPDebugLine(ctx_, b_.debug.fpdebug, ipDebugRow(ctx_));
    b_.loop.iterLinePending = 0;
  }
  b_.loop.barPhase = PHASE_END_CHECK;
  return true;
}

void BarrierLoop::printLastLine() {
  const SolveStatistics &st = ctx_->stats;
  const SolveProgress &p = ctx_->progress;
  // At level 2 a solve ending at iteration 37 has not shown its last point yet, while one ending
  // at 40 printed it in check. No extra line appears when crossover is allowed or the feasibility
  // phase is being left.
  if (o_.outlev == 2 && st.iters % 10 != 0 && st.iters >= 1 && o_.bar_maxcrossit < 1 &&
      b_.feasibility.feasPhaseExit == 0) {
    printIterLine(ctx_, o_.outlev, &st, OUTCOME_ACCEPTED, ctx_->internal.obj, ctx_->internal.obj, p.absFeasError,
                  p.absOptError, b_.step.primalStepNorm);
    if (debugOn(ctx_)) printIPDebugLine(ctx_, b_.debug.fpdebug, ipDebugRow(ctx_));
  }
}

bool BarrierLoop::newpointAction() {
  InternalProblem &ip = ctx_->internal;
  ProblemData &pd = ctx_->problem;
  // Set first, so that passing through nextIteration again without a new step does not report the
  // same point twice.
  b_.loop.newpointDone = 1;
  ctx_->solveStatus = ODX_NEWPOINT;
  barrierToInternalMultipliers(b_, ip, b_.iterate.lambda, ip.lambda);
  // The multipliers belong to the weighted objective; dividing undoes the weight. With weight 0.5
  // a multiplier of 3 becomes 6. The test for a positive weight also prevents a division by zero.
  if (b_.layout.relaxActive != 0 && b_.feasibility.feasOnlyMode == 0 && b_.feasibility.objWeight > 0.0)
    for (int k = 0; k < ip.numCons + ip.numVars; k++) ip.lambda[k] /= b_.feasibility.objWeight;
  internalToUser(ctx_);
  bool goOn = true;
  if (o_.newpoint == 3) {
    // Only a callback result of 1 lets the solve go on; any other value ends the loop.
    goOn = callbackForNEWPOINT(ctx_, ctx_, pd.x, pd.lambda, pd.obj, pd.c, pd.objGrad, pd.jac,
                               ctx_->callbacks.userParams) == 1;
  } else if (o_.newpoint == 1 || o_.newpoint == 2) {
    writeNewPoint(ctx_);
  }
  userToInternal(ctx_);
  if (ctx_->header.isQpSubsolver != 0) updatefg(ctx_);
  return goOn;
}

void BarrierLoop::updateMu() {
  // The order matters: mu changes first, updatefg then renews the function values under it, and
  // only then does the new subproblem take its reference values.
  updateBarrierParameter(ctx_);
  updatefg(ctx_);
  startBarrierSubproblem(b_, ctx_->resolved, vectorNorm(ctx_, b_.layout.numRows, b_.iterate.residual));
  if (b_.systems.refineCount > 0 && o_.outlev > 1) printMessage(ctx_, "Attempting refinement of barrier solution...\n");
  if (muRuleInForce(b_.modes).monotone) b_.loop.stepOutcome = OUTCOME_MONOTONE;
}

bool BarrierLoop::nextIteration() {
  const SolveStatistics &st = ctx_->stats;
  // Comes before the convergence test, so that the final accepted point is reported too.
  if (o_.newpoint != 0 && st.iters >= 1 && b_.loop.newpointDone == 0 &&
      (b_.loop.lastStepOutcome == OUTCOME_ACCEPTED || b_.loop.lastStepOutcome == OUTCOME_MONOTONE)) {
    if (!newpointAction()) return false;
  }
  if (ctx_->progress.converged != 0 || failed()) {
    ctx_->solveStatus = SOLVE_STATUS_DONE;
    printLastLine();
    return false;
  }
  // Tested after convergence and failure, so a finished solve is not restarted just because the
  // feasibility phase could also be left.
  if (b_.feasibility.feasPhaseExit != 0) {
    leaveFeasibilityPhase(ctx_);
    return false;
  }
  // A requested refactorization takes precedence. A rejected step comes next and is retried by CG
  // at the same mu, so a pending mu update waits until a step has been accepted.
  if (b_.systems.refactorRequest != 0) {
    b_.loop.barPhase = PHASE_REFACTOR;
  } else if (b_.loop.stepOutcome == OUTCOME_REJECTED) {
    b_.loop.barPhase = PHASE_CG_STEP;
  } else if (b_.muRule.muUpdateDue != 0) {
    if (ctx_->solveStatus == SOLVE_STATUS_DONE) return false;
    updateMu();
    b_.loop.barPhase = PHASE_NEW_ITERATION;
  } else {
    b_.loop.barPhase = PHASE_NEW_ITERATION;
  }
  return true;
}

}  // namespace

void cutStepToBoundary(ODX_context *ctx, double *alpha, double *d, double *v, double *t, double *normalStepNormSq,
                       double *normalLinDecrease, double *work) {
  BarrierState &b = ctx->barrier;
  // With tau = 0.995 and a slack step of -1.99, alpha becomes 0.5 and the slack keeps 0.005 of its
  // value. Only negative steps below -tau can lower alpha, so the division is never by zero.
  const double tau = b.step.fracToBoundary;
  *alpha = 1.0;
  for (int i = b.layout.numBarVars; i < b.layout.numPrimal; i++)
    if (d[i] < -tau) *alpha = std::min(*alpha, -tau / d[i]);
  // An uncut step leaves the vectors and the recorded decrease and norm as the normal step set
  // them.
  if (*alpha >= 1.0) return;
  for (int i = 0; i < b.layout.numPrimal; i++) {
    v[i] *= *alpha;
    t[i] *= *alpha;
    d[i] *= *alpha;
  }
  if (b.layout.numRows > 0) {
    // The linearized residual J v + residual has to be formed from the scaled v, because the
    // predicted decrease computed for the longer step no longer applies.
    barrierJacVec(ctx, v, work);
    for (int r = 0; r < b.layout.numRows; r++) work[r] += b.iterate.residual[r];
  }
  b.step.linResidualNorm = vectorNorm(ctx, b.layout.numRows, work);
  *normalLinDecrease = vectorNorm(ctx, b.layout.numRows, b.iterate.residual) - b.step.linResidualNorm;
  *normalStepNormSq = vectorNorm(ctx, b.layout.numPrimal, v) * vectorNorm(ctx, b.layout.numPrimal, v);
}

void rejectStep(BarrierState *b, int augRegularizeRequest) {
  b->merit.rejectFlag = 1;
  // The streak counts rejected CG steps only, so this test must come before directStepOk is
  // cleared. That clearing in turn makes the next attempt count as a CG step.
  if (b->step.directStepOk == 0) b->merit.rejectStreak++;
  b->step.directStepOk = 0;
  // The next CG step starts from the same point: refactor first when the
  // projections asked for a regularized AUG.
  if (augRegularizeRequest != 0) b->systems.augFactored = 0;
  // The radius shrinks below the rejected step's length alpha ||d||: from
  // the line-search fraction (1 for a CG step) a radius above 1 would drop
  // to 1/2 whatever the step, and an unbounded problem would stall short
  // of objrange.
  shrinkTrustRadius(b->trust.savedRadius, b->step.scaledStepNorm, &b->trust.trustRadius, &b->trust.radiusNotEnlarged,
                    b->step.stepMode, b->merit.rejectStreak);
}

void startBarrierSubproblem(BarrierState &b, const ResolvedOptions &resolved, double residualNorm) {
  b.muRule.subproblemSteps = 0;
  b.muRule.subproblemAccepted = 0;
  b.step.stepMode = resolved.algorithm == ALGORITHM_BAR_DIRECT ? STEP_MODE_DIRECT : STEP_MODE_TRUST_REGION;
  // The reference scales with the infeasibility at the start of the subproblem; a residual norm of
  // 0.02 gives 2.
  b.merit.meritReference = 100.0 * residualNorm;
  if (muRuleInForce(b.modes).monotone || (b.muRule.muSafeguard != 0 && b.muRule.muSafeguardIters > 1)) {
    // A radius of 0.1 grows to 0.5 and is then lifted to 1; a radius of 3 becomes 15. If the
    // product is not below the largest double, the radius is left as it is.
    const double enlarged = 5.0 * b.trust.trustRadius;
    if (enlarged < BIGGEST) b.trust.trustRadius = std::max(enlarged, 1.0);
  }
  b.trust.radiusNotEnlarged = 0;
}

void radiusAfterAcceptedStep(BarrierState *b) {
  // A Direct step whose search was cut to the trust radius measured the
  // radius, not the Newton step: resetting the radius to twice what it
  // kept would undo every enlargement the CG steps earned, and the two
  // kinds of step would then alternate at one length for good.  Such a
  // step updates the radius by its merit ratio, as a CG step does.
  const int newtonLength = b->step.directStepOk != 0 && b->merit.radiusCutBacktrack == 0 ? 1 : 0;
  enlargeTrustRadius(b->merit.meritRatio, &b->trust.trustRadius, &b->trust.radiusNotEnlarged, newtonLength,
                     b->step.scaledStepNorm);
}

void enlargeTrustRadius(double ratio, double *radius, int *notEnlarged, int directStepOk, double stepLen) {
  if (directStepOk != 0) {
    *radius = 2.0 * stepLen;
  } else {
    // The negative start value means no enlargement for ratios below 0.3. With radius 10 and step
    // length 2, a ratio of 0.95 gives 14, while 0.5 gives only 4, so the radius stays 10 and
    // notEnlarged is set. This branch never shrinks the radius; the Direct branch above may.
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
  // A rejected Direct step leaves the radius alone and only clears the flag.
  if (stepMode == STEP_MODE_TRUST_REGION) {
    // The first six rejections in a row halve the radius; after that the factor falls faster, 0.25
    // at a streak of 7 and 0.125 at 8. It applies to the smaller of saved radius and step length:
    // 4 and 1 at a streak of 7 give 0.25.
    const double factor = rejectStreak > 6 ? pow(0.5, rejectStreak - 5) : 0.5;
    *radius = std::min(savedRadius, stepLen) * factor;
  }
  *notEnlarged = 0;
}

int barrierSolve(ODX_context *ctx) {
  const int init = barrierInit(ctx);
  // Any nonzero result of the initialization is returned unchanged, and neither the loop nor
  // barrierFinish runs.
  if (init != 0) return init;
  BarrierLoop loop(ctx);
  return loop.run();
}
