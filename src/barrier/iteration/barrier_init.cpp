/*
 * Prepares the barrier method for a run, both at the first entry and when the feasibility phase is
 * entered or left. The restart mode decides which penalties, radius, mu and point are reset and
 * which are carried over from the other phase. The layout comes first because the sizes it sets
 * are used by everything after it; then follow the scalar state, the linear systems, the start
 * point with its slacks, and the barrier values and gradient there. The bookkeeping that moves the
 * restart mode on comes near the end, since earlier steps still depend on the old mode.
 */
#include "barrier/iteration/barrier_init.h"

#include <math.h>

#include <algorithm>

#include "barrier/iteration/barrier_debug_rows.h"
#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/basics/barrier_state.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/termination/barrier_termination.h"
#include "barrier/evaluation/barrier_values.h"
#include "barrier/termination/feasibility_phase.h"
#include "barrier/steps/mu_rules.h"
#include "barrier/basics/start_values.h"
#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/return_codes.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "linalg/kernels/vector_helpers.h"
#include "options/derivative_modes.h"
#include "barrier/basics/barrier_debug_files.h"
#include "output/debug_files.h"
#include "output/debug_tables.h"
#include "output/iteration_log.h"
#include "problem/measures/error_measures.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "problem/mapping/start_point.h"

namespace {

// An LP has no curvature to limit the step: the trust region is wide open.
constexpr double LP_TRUST_RADIUS = 1e10;
// Algorithm 2's first step is the start-point shift, not bounded by the radius.
constexpr double SHIFT_TRUST_RADIUS = 1e20;
constexpr double RELAX_PENALTY_START = 10.0;
constexpr double RELAX_PENALTY_MAX = 1e10;
// The relaxation penalty is at least this multiple of the largest objective gradient element, so
// that it is not dwarfed by the objective.
constexpr double RELAX_PENALTY_GRAD_FACTOR = 5.0;
constexpr double COMP_PENALTY_START = 10.0;
// The progress value before any test, and the floor of its value at an
// increase of the complementarity penalty: below it every new test is a
// new low.
constexpr double PROGRESS_NONE = 1e300;
constexpr double PROGRESS_FLOOR = 1e-7;
// Objective weight floor when the penalty is capped.
constexpr double MIN_OBJ_WEIGHT = 0x1p-52;
constexpr double FEAS_PHASE_OBJ_WEIGHT = 1e-8;
constexpr double FLEX_PENALTY_MIN = 1e-6;
// Bounds the merit reference when the start residuals are huge.
constexpr double FLEX_REFERENCE_CAP = 1e8;
constexpr double FLEX_REFERENCE_FACTOR = 100.0;
constexpr int PENALTYRULE_FLEX = 2;
constexpr int HONORBNDS_ALWAYS = 1;


// Relaxation penalty, objective weight and complementarity penalty.
void setPenalties(ODX_context *ctx, int mode) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  b.feasibility.relaxPenalty = b.feasibility.feasSwitching != 0 ? 1.0 : RELAX_PENALTY_START;
  b.feasibility.objWeight = 1.0;
  // Cleared only on the first entry with a positive bar_initpi_mpec: the given complementarity
  // penalty is then kept as it is, and the gradient scaling below is skipped.
  bool penaltyFromGradient = true;
  if (mode == RESTART_FIRST) {
    const double init = ctx->options.bar_initpi_mpec;
    b.comp.compPenalty = init > 0.0 ? init : COMP_PENALTY_START;
    penaltyFromGradient = init <= 0.0;
  }
  if (!penaltyFromGradient || !(ip.isMPEC != 0 || b.layout.relaxActive != 0)) return;
  // With a largest gradient element of 30 and a start penalty of 10, the relaxation penalty
  // becomes max(10, 5 * 30) = 150.
  const double grad = maxAbsValue(ctx, ip.numVars, ip.objGrad, 1);
  b.feasibility.relaxPenalty =
      std::min(std::max(b.feasibility.relaxPenalty, RELAX_PENALTY_GRAD_FACTOR * grad), RELAX_PENALTY_MAX);
  if (b.feasibility.feasSwitching != 0 && mode == RESTART_ENTER_FEAS_PHASE) {
    // The feasibility phase puts the penalty at its cap and nearly drops the objective. The
    // capping test below then has no effect, as the penalty equals the cap.
    b.feasibility.relaxPenalty = b.feasibility.relaxPenaltyCap;
    b.feasibility.objWeight = b.feasibility.feasOnlyMode != 0 ? MIN_OBJ_WEIGHT : FEAS_PHASE_OBJ_WEIGHT;
  }
  // Instead of exceeding the cap, the penalty is held there and the objective is scaled down to
  // keep their ratio: a penalty of 2000 with a cap of 1000 gives weight 0.5 and penalty 1000.
  if (ip.isMPEC == 0 && b.feasibility.relaxPenalty > b.feasibility.relaxPenaltyCap) {
    b.feasibility.objWeight = std::max(MIN_OBJ_WEIGHT, b.feasibility.relaxPenaltyCap / b.feasibility.relaxPenalty);
    b.feasibility.relaxPenalty = b.feasibility.relaxPenaltyCap;
  }
  // The complementarity penalty is raised to the relaxation penalty if smaller. On a restart it
  // can keep the larger value it had grown to, because it is reset only on the first entry.
  b.comp.compPenalty = std::max(b.comp.compPenalty, b.feasibility.relaxPenalty);
}

// The state of the complementarity penalty rule: no increase yet.
void resetCompPenaltyRule(BarrierState &b) {
  b.comp.compNoIncreaseCount = 0;
  b.comp.compSecondMode = 0;
  // Both progress values start equal, so the new-low test in updateCompPenalty (progressValue <=
  // progressAtIncrease) passes and the first increase is not blocked.
  b.comp.progressValue = PROGRESS_NONE;
  b.comp.progressAtIncrease = PROGRESS_NONE;
  b.comp.progressFloor = PROGRESS_FLOOR;
}

// Counters, flags, trust radius, merit penalties and the linear-solver
// retry state.
void resetScalarState(ODX_context *ctx, int mode) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const ResolvedOptions &r = ctx->resolved;
  const BarrierRestart &saved = ctx->barrierRestart;
  b.loop.barPhase = b.loop.stepOutcome = b.step.stepMode = b.step.directStepOk = b.systems.augFactored = 0;
  // As if a step had just been accepted: the first step evaluates the
  // Hessian.
  b.loop.lastStepOutcome = OUTCOME_ACCEPTED;
  b.feasibility.feasPhaseExit = b.systems.refactorRequest = b.feasibility.relaxUpdateDue = b.muRule.muUpdateDue =
      b.systems.refineCount = 0;
  b.loop.newpointDone = b.loop.iterLinePending = b.merit.watchdogState = b.merit.watchdogRetry = b.merit.watchdogCount =
      0;
  b.merit.rejectStreak = b.merit.rejectFlag = b.step.cgStreak = b.step.lastStepKind = b.step.cgTrouble = 0;
  // Provisional: evaluateStartPoint sets it back to 0 when bounds must be honoured, relaxation is
  // active, the problem is an MPEC or the stay-feasible mode starts.
  b.step.normalStepVariant = r.algorithm == ALGORITHM_BAR_CG ? 1 : 0;

  const int n = ip.numVars;
  if (mode == RESTART_FIRST) {
    // The radius grows with the root of the dimension: 100 variables and delta 1 give 10. Division
    // by sqrt(n) below is guarded, as n can be 0.
    b.trust.trustRadius = ip.isLP != 0 ? LP_TRUST_RADIUS : sqrt((double)n) * ctx->options.delta;
    b.trust.trustRadiusInit = b.trust.trustRadius;
  } else if (mode == RESTART_ENTER_FEAS_PHASE && n > 0) {
    // Rescales the current radius to the larger space of the feasibility phase: from 100 internal
    // variables to 400 barrier variables it doubles. The new layout must already be built. On
    // leaving the phase the radius is kept.
    b.trust.trustRadius *= sqrt((double)b.layout.numBarVars) / sqrt((double)n);
  }
  b.muRule.muMin = MU_LOWEST;
  const bool flex = r.bar_penaltyrule == PENALTYRULE_FLEX;
  // Leaving the feasibility phase brings back the merit penalties saved at its entry, so that
  // values grown inside the phase do not carry over. Entering it keeps nu, but at no less than 1.
  if (mode == RESTART_LEAVE_FEAS_PHASE) {
    b.modes.nu = saved.meritPenaltyAtEnter;
    b.merit.flexPenaltyMin = saved.flexPenaltyMinAtEnter;
  } else if (mode == RESTART_ENTER_FEAS_PHASE) {
    b.modes.nu = std::max(b.modes.nu, 1.0);
    b.merit.flexPenaltyMin = flex ? std::max(b.merit.flexPenaltyMin, FLEX_PENALTY_MIN) : 1.0;
  } else {
    b.modes.nu = 1.0;
    b.merit.flexPenaltyMin = flex ? FLEX_PENALTY_MIN : 1.0;
  }
  b.merit.meritPenalty = b.modes.nu;
  // evaluateStartPoint may raise this once the start residuals are known, if the flexible penalty
  // rule is in use.
  b.merit.meritReference = 1.0;
  b.systems.qrFactor.rankTol = 1e-14;
  if (mode == RESTART_FIRST) {
    b.feasibility.feasOnlyMode = 0;
    b.feasibility.feasibleModeAnnounced = 0;  // announced once per solve, not per restart
  }
  b.systems.lastPertH = 0.0;
  b.systems.inertiaOk = 0;
  // Forgets linear-solver retries of the previous phase, so that the new run starts with a fresh
  // retry state.
  ctx->progress.linsolverRetry = RetryState{};
  b.systems.augSystem.info[0] = b.systems.kktSystem.info[0] = 0;
  b.systems.linsolverInexact = ctx->options.linsolver_inexact == 1 ? 1 : 0;
}

// Chooses the starting barrier parameter. With slacks it is bar_initmu, except that leaving the
// feasibility phase resumes the mu saved at entry, and a repeated entry resumes the mu saved when
// the phase was last left.
void setInitialMu(ODX_context *ctx, int mode) {
  BarrierState &b = ctx->barrier;
  const BarrierRestart &saved = ctx->barrierRestart;
  b.step.fracToBoundary = TAU_MIN;
  if (b.layout.numSlacks > 0) {
    b.muRule.mu = ctx->options.bar_initmu;
    if (mode == RESTART_LEAVE_FEAS_PHASE)
      b.muRule.mu = saved.muAtEnter;
    else if (mode == RESTART_ENTER_FEAS_PHASE && saved.feasPhaseCount > 0)
      b.muRule.mu = saved.muAtLeave;
    b.muRule.muTarget = b.muRule.mu;
  } else {
    // Without slacks there are no log terms, so mu is 0; the target still needs a positive scale
    // and takes the tighter of the two tolerances.
    b.muRule.mu = 0.0;
    b.muRule.muTarget = std::min(ctx->options.feastol, ctx->options.opttol);
  }
  b.muRule.muPrev = b.muRule.mu;
  b.muRule.muStart = b.muRule.mu;
  // Kept beside mu because updateCompPenalty compares the violation with it. For mu 0.01 it is
  // about 0.158, so the allowed violation shrinks more slowly than mu.
  b.muRule.muPow04 = pow(b.muRule.mu, 0.4);
}

// The start slacks, in row order: each gap, but at least START_SLACK.
void setInitialSlacks(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  // The slacks follow the barrier variables in primal: first those of the inequality rows, then
  // one per pair.
  double *slack = b.iterate.primal + b.layout.numBarVars;
  const double big = ODX_INFBOUND;
  for (int i = 0; i < ip.numCons; i++) {
    if (ip.cBndClass[i] == BOUND_EQUAL) continue;
    // Equality rows carry no slack, so their number is subtracted from the row index.
    const int k = conBarrierRow(b, i) - b.layout.numEqRows;
    const double c = ip.c[i];
    double gap = START_SLACK;
    // A constraint with both bounds finite uses its lower one here. With no finite bound the gap
    // stays at START_SLACK.
    if (ip.cLo[i] > -big)
      gap = c - ip.cLo[i];
    else if (ip.cUp[i] < big)
      gap = ip.cUp[i] - c;
    // A violated row has a negative gap; the floor replaces it, since a slack must be positive to
    // have a log term.
    slack[k] = std::max(START_SLACK, gap);
  }
  for (int k = ip.numIneqCons; k < b.layout.numIneqRows; k++) slack[k] = START_SLACK;
  for (int a = 0; a < b.layout.numPairs; a++) {
    // pairVar is 1-based. The values it points to must be set already, which is why the slacks are
    // filled in last. For a lower bound of 2 and a value of 5 the gap is 3.
    const double value = b.iterate.primal[b.layout.pairVar[a] - 1];
    const double gap = pairIsLower(b, a) ? value - b.layout.pairBound[a] : b.layout.pairBound[a] - value;
    slack[b.layout.numIneqRows + a] = std::max(START_SLACK, gap);
  }
}

// Relaxation variables at START_RELAX, equality-relaxation variables 0,
// then the start slacks.
void setStartValues(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const int n = ctx->internal.numVars;
  for (int j = n; j < b.layout.numVarsWithRelax; j++) b.iterate.primal[j] = START_RELAX;
  for (int j = b.layout.numVarsWithRelax; j < b.layout.numBarVars; j++) b.iterate.primal[j] = 0.0;
  setInitialSlacks(ctx);
}

// The start point is unusable: its message, -502, status 5, and the debug
// files closed on the first entry.
int failAtStart(ODX_context *ctx, int mode) {
  ctx->returnCode = ODX_RC_EVAL_ERR;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->progress.evalSucceeded = 0;
  // The files are opened only on the first entry, so a restart leaves their closing to others.
  if (mode == RESTART_FIRST) closeDebugFilesIP(ctx);
  return -1;
}

// The objective and every constraint value must be defined at the start.
bool startValuesDefined(ODX_context *ctx) {
  const InternalProblem &ip = ctx->internal;
  // Rejects NaN as well as both infinities. The first undefined value ends the test, so one
  // message is logged.
  if (!isfinite(ip.obj)) {
    logUndefinedObjectiveAtStart(ctx);
    return false;
  }
  for (int i = 0; i < ip.numCons; i++) {
    if (isfinite(ip.c[i])) continue;
    logUndefinedConstraintAtStart(ctx, i);
    return false;
  }
  return true;
}

// The arrays are shared with the iterate, not copied: formfc and resetSlacks write straight into
// the state. Only the scalar results stay in the returned struct until keepPointValues stores
// them.
BarrierPoint currentPoint(BarrierState &b, const InternalProblem &ip) {
  BarrierPoint pt{};
  pt.primal = b.iterate.primal;
  pt.c = ip.c;
  pt.f = ip.obj;
  pt.mu = b.muRule.mu;
  pt.residual = b.iterate.residual;
  pt.rowGap = b.iterate.rowGap;
  return pt;
}

// Must run after resetSlacks, which changes the objective and the squared residuals; an earlier
// copy would no longer match the slacks.
void keepPointValues(BarrierState &b, const BarrierPoint &pt) {
  b.iterate.barrierObj = pt.barrierObj;
  b.iterate.penaltyObj = pt.penaltyObj;
  b.iterate.residualSqSum = pt.residualSqSum;
  b.comp.compResidual = pt.compResidual;
  b.comp.compObjTerm = pt.compObjTerm;
  b.iterate.violationCount = pt.violationCount;
}

// The barrier objective and residuals at the start, with the stay-feasible
// mode and the slack reset.
void evaluateStartPoint(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  // Tested before the slack reset, on the internal variables and constraint values; the result
  // decides below whether the stay-feasible mode starts at once.
  if (b.feasibility.stayFeasible != 0) {
    StrictFeasibilityInput in{b.iterate.primal, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, ctx->options.bar_feasmodetol};
    b.feasibility.strictlyFeasible = strictFeasibilityTest(b, ip, in).strictlyFeasible;
  }
  BarrierPoint pt = currentPoint(b, ip);
  formfc(ctx, &pt);
  if (ip.isMPEC != 0) b.comp.compObjTermSaved = pt.compObjTerm;

  const bool feasibleStart = b.feasibility.stayFeasible != 0 && b.feasibility.strictlyFeasible != 0;
  if (feasibleStart || b.modes.honorBnds == HONORBNDS_ALWAYS || b.layout.relaxActive != 0 || ip.isMPEC != 0)
    b.step.normalStepVariant = 0;
  if (feasibleStart) startFeasibleMode(ctx);
  for (int s = 0; s < b.layout.numSlacks; s++) b.step.slackStepRatio[s] = 1.0;
  resetSlacks(ctx, &pt, 0);
  keepPointValues(b, pt);

  // Taken after the slack reset, because moving the slacks changes the residuals.
  b.iterate.feasError = b.layout.numRows < 1 ? 0.0 : maxAbsValue(ctx, b.layout.numRows, b.iterate.residual, 1);
  // The reference is 100 times the residual norm, held between 1 and 1e8: a norm of 3 gives 300,
  // and a norm of 0.001 leaves it at 1.
  if (ctx->resolved.bar_penaltyrule == PENALTYRULE_FLEX)
    b.merit.meritReference = std::min(
        FLEX_REFERENCE_CAP, std::max(b.merit.meritReference,
                                     FLEX_REFERENCE_FACTOR * vectorNorm(ctx, b.layout.numRows, b.iterate.residual)));
}

// The quasi-Newton update differences against the start-point derivatives.
}  // namespace

// Does nothing unless the Hessian option is a quasi-Newton one. For an MPEC the gradient of the
// complementarity penalty is saved as well, if its array exists, so barrierInit calls this only
// after the barrier gradient has been evaluated.
void saveQuasiNewtonStart(ODX_context *ctx) {
  if (!quasiNewtonHessian(ctx->options.hessopt)) return;
  saveQuasiNewtonDerivatives(ctx);
  const InternalProblem &ip = ctx->internal;
  BarrierState &b = ctx->barrier;
  if (ip.isMPEC != 0 && b.comp.barrierCompPenaltyGradOld != nullptr)
    std::copy(b.comp.barrierCompPenaltyGrad, b.comp.barrierCompPenaltyGrad + ip.numVars,
              b.comp.barrierCompPenaltyGradOld);
}

namespace {

// Takes the mode as an argument because it overwrites restartMode itself: entering becomes being
// in the feasibility phase, and a first entry or a return becomes ordinary.
void finishBookkeeping(ODX_context *ctx, int mode) {
  BarrierState &b = ctx->barrier;
  BarrierRestart &r = ctx->barrierRestart;
  r.restartFlag = 0;
  b.feasibility.feasPhaseExit = 0;
  // A new phase counts its accepted iterations from 0, which also
  // restarts the quasi-Newton approximation at its first iteration.
  if (mode == RESTART_FIRST || mode == RESTART_ENTER_FEAS_PHASE || mode == RESTART_LEAVE_FEAS_PHASE) {
    ctx->stats.barPhase2Iters = 0;
    ctx->stats.barPhase3Iters = 0;
  }
  if (mode == RESTART_ENTER_FEAS_PHASE) {
    r.restartMode = RESTART_IN_FEAS_PHASE;
    // Counted only now, after setInitialMu has used the old count to tell a first entry into the
    // phase from a repeated one.
    r.feasPhaseCount++;
  } else if (mode == RESTART_FIRST || mode == RESTART_LEAVE_FEAS_PHASE) {
    r.restartMode = RESTART_ORDINARY;
    b.feasibility.switchCounter = 0;
  }
  if (b.modes.initPt == INITPT_SHIFT && ctx->stats.iters == 0) {
    b.feasibility.initShiftPending = 1;
    // Replaces the radius set in resetScalarState, so this must come after it.
    if (ctx->resolved.algorithm == ALGORITHM_BAR_CG) b.trust.trustRadius = SHIFT_TRUST_RADIUS;
  } else {
    b.feasibility.initShiftPending = 0;
  }
}

}  // namespace

// Turns the mode on for the whole problem: with every honour flag set, boundsMustHold is true for
// each variable, and a trial point on a bound is refused before evaluation. The message appears
// once per solve, as its flag is cleared only on the first entry.
void startFeasibleMode(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  b.feasibility.feasibleModeOn = 1;
  b.modes.honorBnds = HONORBNDS_ALWAYS;
  if (ip.xHonorBnds != nullptr)
    for (int j = 0; j < ip.numVars; j++) ip.xHonorBnds[j] = 1;
  if (ctx->options.outlev > 1 && b.feasibility.feasibleModeAnnounced == 0) {
    printMessage(ctx, "Starting feasible mode...\n");
    b.feasibility.feasibleModeAnnounced = 1;
  }
}

// Returns 0 when the iterations can begin and -1 on failure, with the solve status then set to
// done.
int barrierInit(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  // A local copy, because finishBookkeeping changes the stored mode before this function ends.
  const int mode = ctx->barrierRestart.restartMode;
  ctx->solveStatus = SOLVE_STATUS_RUNNING;
  if (mode == RESTART_FIRST && openDebugFilesIP(ctx) == 0) {
    ctx->solveStatus = SOLVE_STATUS_DONE;
    return -1;
  }

  buildBarrierLayout(ctx);
  setPenalties(ctx, mode);
  resetCompPenaltyRule(b);
  resetScalarState(ctx, mode);
  setInitialMu(ctx, mode);
  b.systems.augOnKktPattern = 0;
  // The QR solver uses neither the KKT nor the augmented system, so no pattern is built for it.
  if (ctx->resolved.linsolver != LINSOLVER_QR) {
    if (ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT) {
      // The AUG's own pattern only where it does not borrow the KKT's.
      readyAugSystem(ctx);
      barrierKKTinit(ctx);
      if (ctx->returnCode >= 0) shareKktPatternWithAug(ctx);
      // The augmented system gets a pattern of its own only if sharing did not succeed in setting
      // augOnKktPattern.
      if (ctx->returnCode >= 0 && b.systems.augOnKktPattern == 0) placeAugPattern(ctx);
    } else {
      initaug(ctx);
    }
    // A set-up that failed has said why and set the code.
    if (ctx->returnCode < 0) {
      ctx->solveStatus = SOLVE_STATUS_DONE;
      if (mode == RESTART_FIRST) closeDebugFilesIP(ctx);
      return -1;
    }
  }

  // Precedes the start values, because the slacks of the pairs are computed from these entries. A
  // restored point is likewise written after this copy and the zeroed multipliers.
  for (int j = 0; j < ip.numVars; j++) b.iterate.primal[j] = ip.x[j];
  for (int r = 0; r < b.layout.numRows; r++) b.iterate.lambda[r] = 0.0;
  if (!startValuesDefined(ctx)) return failAtStart(ctx, mode);
  // A re-entered run starts from the point the other phase saved.
  const bool restored =
      (mode == RESTART_ENTER_FEAS_PHASE && feasibilityPhaseStartValues(b, ctx->barrierRestart, ip) != 0) ||
      (mode == RESTART_LEAVE_FEAS_PHASE && optimalityPhaseStartValues(b, ctx->barrierRestart, ip) != 0);
  if (!restored) setStartValues(ctx);
  resetTerminationState(b);

  if (mode == RESTART_FIRST) {
    const ProblemData &p = ctx->problem;
    double varErr = 0.0, conErr = 0.0;
    ctx->progress.absFeasError = computeFeasError(p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds,
                                                  &varErr, &conErr);
    // The feasibility reference R of the termination test: the start
    // point's error (the feasibility phase sets its own).
    b.termination.feasRef = b.termination.feasRefStart = ctx->progress.absFeasError;
    if (ctx->options.outlev > 1) printIterHeader(ctx, ctx->options.outlev, 0, ip.obj, ctx->progress.absFeasError);
  } else if (mode == RESTART_ENTER_FEAS_PHASE) {
    // Must come before evaluateStartPoint, which copies mu into the point it evaluates.
    feasibilityPhaseMu(b, ctx->barrierRestart, ip, muFloorTerms(ctx));
  }
  evaluateStartPoint(ctx);
  // Gives updateCompPenalty a previous residual for its first comparison; without it that test
  // would use a value from an earlier phase.
  b.comp.compResidualPrev = b.comp.compResidual;
  if (mode == RESTART_FIRST && ctx->options.outlev > 1 && ctx->lateOptions.debug == 1)
    printIPDebugHeaders(ctx, b.debug.fpdebug, ipDebugStart(ctx));

  if (evalBarrierGradient(ctx, b.iterate.primal, b.iterate.barGrad, nullptr) != 0) {
    ctx->solveStatus = SOLVE_STATUS_DONE;
    if (mode == RESTART_FIRST) closeDebugFilesIP(ctx);
    return -1;
  }
  ctx->solveStatus = SOLVE_STATUS_RUNNING;
  saveQuasiNewtonStart(ctx);
  // Runs before the test below, which relies on restartMode already having moved on to the
  // in-phase value.
  finishBookkeeping(ctx, mode);
  // The per-term residuals are read only by the feasibility phase's exit test.
  if (b.feasibility.feasSwitching != 0 && ctx->barrierRestart.restartMode == RESTART_IN_FEAS_PHASE)
    feasPhaseResidual(b, ip, b.iterate.residual, b.iterate.primal, b.feasibility.feasTerms);
  return 0;
}
