// The merit function of the barrier step acceptance: predicted and actual
// reductions, the penalty parameter rules (single and flexible) and the
// ratio that decides a trial.
#include <math.h>

#include <algorithm>

#include "barrier/acceptance/step_acceptance.h"
#include "barrier/evaluation/barrier_values.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/vector_helpers.h"
#include "output/debug_files.h"
#include "problem/measures/error_measures.h"

namespace {

constexpr double MACHINE_EPS = 0x1p-52;
// Reductions this small on both sides count as no change at all.
constexpr double TINY_REDUCTION = 2.22e-15;
// The objective model may claim at most this multiple of the slope.
constexpr double CURVATURE_CAP = 1000.0;
// nu is chosen so that the penalty term covers this multiple of the
// objective model's increase.
constexpr double PENALTY_MARGIN = 1.5;
constexpr double RELAX_PENALTY_SHARE = 0.01;
constexpr double RELAX_NEED_CAP = 1000.0;
// At the first step of a subproblem a CG step may lower nu only when its
// normal step is this short and the subproblem nearly feasible.
constexpr double SHORT_NORMAL_STEP = 0.08;
constexpr double NEARLY_FEASIBLE = 1000.0;
// Without slacks the barrier parameter never changes, so the one barrier
// subproblem is the whole solve and the penalty could never fall from what
// the first steps raised it to (100 ||c_0||, or a run of rejected trials):
// hundreds of times the multipliers, so that a third-order rise of ||c||
// outweighed every objective gain and the steps crept along curved
// valleys.  There it may fall at every step to this multiple of the
// multipliers' weight on the residual (residualWeightedMultipliers), never
// below what the step itself needs.
constexpr double MULTIPLIER_PENALTY_FACTOR = 2.0;
// The penalty increases: the new value overshoots the need by 10%, and may
// not exceed the old one by more than this factor nor this cap.
constexpr double PENALTY_OVERSHOOT = 1.1;
constexpr double PENALTY_GROWTH_CAP = 1e5;
constexpr double PENALTY_CAP = 1e16;
constexpr double INCREASE_TOL = 1e-5;
// ... and only for a step that cuts ||c|| by at least this share.  The
// penalty never falls inside a barrier subproblem (and never at all without
// slacks, where mu is not updated), so raising it for a step that trades a
// tiny feasibility gain for a large objective rise (nu ~ |objRed| / feasRed)
// weighs every later step by a penalty far above the multipliers: each
// step must then keep ||c|| flat and the method creeps.
constexpr double INCREASE_MIN_CUT = 0.1;
// The flexible pair grows when the trial's residual reaches these levels.
constexpr double FEAS_GROWTH_FACTOR = 2.0;
constexpr double FEAS_GROWTH_FLOOR = 1e-4;
constexpr double FEAS_REFERENCE_FACTOR = 1e5;
// Steps in a row that only the upper penalty accepts before the lower one
// is raised, and the growth of ||c|| they must have caused.
constexpr int FLEX_LOSS_STEPS = 3;
constexpr double FLEX_LOSS_FACTOR = 1000.0;
constexpr double FLEX_LOSS_SMALL_RESIDUAL = 1e-6;
constexpr double FLEX_LOSS_FLOOR = 1e-3;
constexpr double FLEX_LOSS_FEAS_ERROR = 1e-3;
// The lower penalty moves to a weighted geometric mean of its value and
// the target, at least by this step; the mean is a power of this constant.
constexpr double FLEX_LOW_STEP = 1e-4;
constexpr double FLEX_LOW_WEIGHT = 0.8;
constexpr double LOG_BASE = 2.7182812;

double ratioOf(double ared, double pred) { return pred > 0.0 ? ared / pred : 0.0; }

// The multipliers enter the merit's slope along a step through lambda^T c
// (J d = -c for a Direct step): sum |lambda_i| |c_i| / ||c|| bounds what
// they weigh on the current residual, row by row.  ||lambda|| bounds it for
// any residual, but grows with the square root of the number of rows: on a
// chain of thousands of rows whose residual sits in a few of them it stood
// hundreds of times above that weight, and every Newton step that raised
// ||c|| there was cut to a quarter or fell back to a CG step (broydenmod0
// at n = 1e4: two iterations per block of the chain).  The Direct step's
// trial multipliers lambda + dlambda are used.
double residualWeightedMultipliers(const BarrierState &b, double resNorm, bool direct) {
  if (resNorm <= 0.0) return 0.0;
  double weight = 0.0;
  for (int r = 0; r < b.layout.numRows; r++)
    weight += fabs(b.iterate.lambda[r] + (direct ? b.step.lambdaStep[r] : 0.0)) * fabs(b.iterate.residual[r]);
  return weight / resNorm;
}

// The penalty a reduction of feasRed needs to turn objRed into a
// sufficient reduction, with the overshoot.
double neededPenalty(double pred, double objRed, double feasRed) {
  return PENALTY_OVERSHOOT * (MERIT_ACCEPT_RATIO * pred - objRed) / feasRed;
}

}  // namespace

double predictObjectiveDecrease(const ObjectiveModel &m) {
  const double gd = m.gradStep, dHd = m.curvature;
  if (m.directStep == 0) return -dHd / 2.0 - gd;
  if (dHd < 0.0) return -gd;
  if (gd >= MACHINE_EPS) return -gd - std::min(dHd / 2.0, CURVATURE_CAP * gd);
  const double allowance = CURVATURE_CAP * m.contextPenalty * m.linFeasReduction / PENALTY_MARGIN - gd;
  return -gd - std::min(dHd / 2.0, std::max(0.0, allowance));
}

void predictMeritDecrease(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  if (b.merit.watchdogState == 2) return;  // the watchdog judges its step by the saved prediction
  const bool direct = b.step.directStepOk != 0;
  const bool flex = flexPenaltyRule(ctx->resolved);
  const int nP = b.layout.numPrimal;
  const double alpha = b.step.stepLength;
  const double resNorm = vectorNorm(ctx, b.layout.numRows, b.iterate.residual);
  const double ps = direct ? b.step.maxStepLength * alpha * resNorm : b.step.normalLinDecrease;
  const double gTd = nP > 0 ? blasDdot(ctx, nP, b.iterate.barGrad, 1, b.step.stepD, 1) : 0.0;
  const double dHd = nP > 0 ? blasDdot(ctx, nP, b.step.stepD, 1, b.step.hessVecD, 1) : 0.0;
  const double nuCtx = b.modes.nu;
  const ObjectiveModel model{alpha * gTd, alpha * alpha * dHd, direct ? 1 : 0, nuCtx, ps};
  const double predObj = predictObjectiveDecrease(model);
  const double slopeScale = alpha * b.step.maxStepLength;
  b.merit.meritSlope = slopeScale > 0.0 ? model.gradStep / slopeScale : 0.0;
  b.merit.predictedObjDecrease = predObj;
  b.merit.linFeasReduction = ps;
  b.merit.predOk = 1;

  double pred = predObj;
  if (b.layout.numRows > 0) {
    double nu = b.merit.meritPenalty;
    // The upper penalty never lies below the lower one, also before a step
    // with a feasibility gain has set it.
    if (flex) b.merit.flexPenaltyUp = std::max(b.merit.flexPenaltyUp, b.merit.flexPenaltyMin);
    if (ps > 0.0) {
      double nuNeed = -PENALTY_MARGIN * predObj / ps;
      if (b.layout.relaxActive != 0 && b.feasibility.feasSwitching == 0)
        nuNeed = std::max(nuNeed, std::min(RELAX_NEED_CAP * nuNeed, RELAX_PENALTY_SHARE * b.feasibility.relaxPenalty));
      if (flex) b.merit.flexPenaltyUp = std::max(b.merit.flexPenaltyMin, nuNeed);
      const bool mayFall =
          b.muRule.subproblemSteps == 0 &&
          (direct || (b.step.normalStepNormSq < SHORT_NORMAL_STEP * b.trust.trustRadius &&
                      b.iterate.feasError < NEARLY_FEASIBLE * b.muRule.muTarget && nuCtx > b.merit.meritReference));
      if (mayFall) {
        nu = std::max(b.merit.meritReference, nuNeed);
        if (flex) b.merit.flexPenaltyMin = std::min(b.merit.flexPenaltyMin, nu);
      } else if (b.layout.numSlacks == 0) {
        nu = std::max(nuNeed, MULTIPLIER_PENALTY_FACTOR * residualWeightedMultipliers(b, resNorm, direct));
        if (flex) b.merit.flexPenaltyMin = std::min(b.merit.flexPenaltyMin, nu);
      } else {
        nu = std::max(nuCtx, nuNeed);
      }
      pred = (flex ? b.merit.flexPenaltyUp : nu) * ps + predObj;
    }
    b.merit.meritPenalty = nu;
    b.merit.meritSlope -= nu * resNorm;
  } else {
    b.merit.meritPenalty = 0.0;
    if (fabs(pred) < MACHINE_EPS) pred = pred <= 0.0 ? -MACHINE_EPS : MACHINE_EPS;
  }
  if (pred < 0.0) {
    b.merit.predOk = 0;
    FILE *summary = b.debug.fpdebug != nullptr ? b.debug.fpdebug->summary : nullptr;
    if (direct)
      debugFileLine(ctx, summary, "WARNING: increase direction for merit! pred = %e\n", pred);
    else
      debugFileLine(ctx, summary, "WARNING: negative predicted reduction! pred = %e\n", pred);
  }
  if (b.layout.numRows > 0) pred = std::max(pred, MACHINE_EPS);
  b.merit.predictedReduction = pred;
}

void computeMeritValues(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const bool rows = b.layout.numRows > 0;
  const bool flex = flexPenaltyRule(ctx->resolved);
  const bool atWatchdogPoint = b.merit.watchdogState != 0;
  const double fCur = atWatchdogPoint ? b.merit.watchdogBarrierObj : b.iterate.barrierObj;
  const double cCur =
      atWatchdogPoint ? b.merit.watchdogResidualNorm : vectorNorm(ctx, b.layout.numRows, b.iterate.residual);
  const double cTrial = vectorNorm(ctx, b.layout.numRows, b.merit.residualTrial);
  b.merit.residualNormTrial = cTrial;
  if (ctx->lateOptions.debug == 1) {
    const InternalProblem &ip = ctx->internal;
    double varSum = 0.0, conSum = 0.0;
    b.merit.trialInfeasSum =
        computeInfeasSum(ip.numVars, ip.numCons, ip.x, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, &varSum, &conSum);
  }

  double &nuCtx = b.modes.nu;
  double nu = b.merit.meritPenalty;
  const double pred = b.merit.predictedReduction;
  const double objRed = fCur - b.merit.trialBarrierObj;
  const double feasRed = cCur - cTrial;
  auto reduction = [&](double penalty) { return rows ? penalty * feasRed + objRed : objRed; };
  double ared = reduction(nu);
  double aredLow = ared, aredUp = ared;
  if (flex) {
    aredLow = reduction(b.merit.flexPenaltyMin);
    aredUp = reduction(b.merit.flexPenaltyUp);
  } else if (ared < 0.0 && nuCtx > nu && reduction(nuCtx) > 0.0) {
    // The context's penalty, kept from earlier steps, already accepts it.
    ared = reduction(nuCtx);
    nu = nuCtx;
  }
  auto level = [&]() { return flex ? std::max(ared, aredLow) : ared; };

  const bool mayIncrease = b.layout.numRelaxVars == 0 && rows;
  if (mayIncrease && level() < MERIT_ACCEPT_RATIO * pred && cCur > TINY_REDUCTION && feasRed > 0.0) {
    const SolveProgress &p = ctx->progress;
    const double feasPart = p.absFeasError / std::max(1.0, p.feasScale);
    const double optPart = p.absOptError / std::max(1.0, p.optScale);
    const double t = INCREASE_TOL * std::min(1.0, std::max(feasPart, optPart));
    if (feasRed >= t * (1.0 + cCur) && feasRed >= INCREASE_MIN_CUT * cCur) {
      const double nuNew = neededPenalty(pred, objRed, feasRed);
      if (nu < nuNew && nuNew <= std::min(PENALTY_CAP, PENALTY_GROWTH_CAP * nu)) {
        nu = nuNew;
        ared = reduction(nu);
        if (!flex) aredLow = aredUp = ared;
      }
    }
  }

  if ((flex || b.feasibility.feasOnlyMode != 0) && mayIncrease && level() >= MERIT_ACCEPT_RATIO * pred &&
      feasRed != 0.0) {
    const bool grew = b.feasibility.feasOnlyMode != 0
                          ? cTrial >= std::max(FEAS_GROWTH_FACTOR * cCur, FEAS_GROWTH_FLOOR)
                          : cTrial >= std::max(FEAS_REFERENCE_FACTOR * b.merit.feasReference, 1.0);
    const double nuNew = neededPenalty(pred, objRed, feasRed);
    if (grew && b.merit.flexPenaltyMin < nuNew) {
      b.merit.flexPenaltyMin = std::min({nuNew, PENALTY_GROWTH_CAP * b.merit.flexPenaltyMin, PENALTY_CAP});
      b.merit.flexPenaltyUp = std::max(nu, b.merit.flexPenaltyMin);
      nuCtx = std::max(nuCtx, b.merit.flexPenaltyMin);
      nu = std::max(nu, nuCtx);
      ared = reduction(nu);
      aredLow = flex ? reduction(b.merit.flexPenaltyMin) : ared;
      aredUp = flex ? reduction(b.merit.flexPenaltyUp) : ared;
    }
  }

  b.merit.actualReductionPlain = ared;
  if (flex) ared = std::max(ared, aredLow);
  b.merit.actualReduction = ared;
  b.merit.actualReductionLow = aredLow;
  b.merit.actualReductionUp = aredUp;
  b.merit.meritPenalty = nu;
  b.merit.objReduction = objRed;
  b.merit.feasReduction = feasRed;
  b.merit.meritCurrent = fCur + (rows ? nu * cCur : 0.0);
  b.merit.meritTrial = b.merit.trialBarrierObj + (rows ? nu * cTrial : 0.0);
}

void trialMeritWithSlackReset(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  if (b.layout.numRows == 0 || b.layout.numSlacks == 0) {
    computeMeritValues(ctx);
    return;
  }
  if (b.step.directStepOk == 0)
    for (int s = 0; s < b.layout.numSlacks; s++) b.step.slackStepRatio[s] = 1.0;
  // An LP's merit cannot gain from the merit-tested reset: no second try.
  const bool retry = ctx->internal.isLP == 0;
  const int nS = b.layout.numSlacks, nR = b.layout.numRows;
  double *trialSlacks = b.merit.primalTrial + b.layout.numBarVars;
  struct Saved {
    double barrierObj, penaltyObj, nu, nuCtx, nuLow, nuUp;
  } saved{b.merit.trialBarrierObj, b.merit.trialPenaltyObj, b.merit.meritPenalty, b.modes.nu,
          b.merit.flexPenaltyMin,  b.merit.flexPenaltyUp};
  // The step solves' vectors hold nothing during the acceptance test:
  // they keep the trial slacks and rows for the second try (kktWork2
  // already holds a step trial's residual for a second-order correction:
  // the same rows).
  double *savedSlacks = b.work.kktSolution, *savedGaps = b.work.kktWork1, *savedResiduals = b.work.kktWork2;
  if (retry) {
    blasDcopy(ctx, nS, trialSlacks, 1, savedSlacks, 1);
    blasDcopy(ctx, nR, b.merit.rowGapTrial, 1, savedGaps, 1);
    blasDcopy(ctx, nR, b.merit.residualTrial, 1, savedResiduals, 1);
  }
  auto resetAndMeasure = [&](int meritTest) {
    BarrierPoint pt = trialPoint(b, ctx->internal);
    pt.residualSqSum = blasDdot(ctx, nR, b.merit.residualTrial, 1, b.merit.residualTrial, 1);
    resetSlacks(ctx, &pt, meritTest);
    b.merit.trialBarrierObj = pt.barrierObj;
    b.merit.trialResidualSqSum = pt.residualSqSum;
    computeMeritValues(ctx);
  };
  resetAndMeasure(0);
  const double pred = b.merit.predictedReduction;
  if (!retry || (pred > 0.0 && b.merit.actualReduction >= MERIT_ACCEPT_RATIO * pred)) return;
  blasDcopy(ctx, nS, savedSlacks, 1, trialSlacks, 1);
  blasDcopy(ctx, nR, savedGaps, 1, b.merit.rowGapTrial, 1);
  blasDcopy(ctx, nR, savedResiduals, 1, b.merit.residualTrial, 1);
  b.merit.trialBarrierObj = saved.barrierObj;
  b.merit.trialPenaltyObj = saved.penaltyObj;
  b.merit.meritPenalty = saved.nu;
  b.modes.nu = saved.nuCtx;
  b.merit.flexPenaltyMin = saved.nuLow;
  b.merit.flexPenaltyUp = saved.nuUp;
  resetAndMeasure(1);
}

void computeMeritRatio(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  SolveProgress &p = ctx->progress;
  if (b.merit.watchdogRetry != 0 && b.step.stepLength <= 0.0) {
    // The retried watchdog step has been cut back to the saved point.
    b.merit.meritRatio = b.merit.meritRatioPlain = b.merit.meritRatioLow = b.merit.meritRatioUp = 1.0;
    return;
  }
  const double pred = b.merit.predictedReduction;
  const bool tinyAllowed = p.tinyReductionAccepts < MAX_TINY_REDUCTION_ACCEPTS && fabs(pred) < TINY_REDUCTION;
  bool tinyUsed = false;
  auto ratio = [&](double ared) {
    if (tinyAllowed && fabs(ared) < TINY_REDUCTION) {
      tinyUsed = true;
      return 1.0;
    }
    return ratioOf(ared, pred);
  };
  b.merit.meritRatio = ratio(b.merit.actualReduction);
  if (!flexPenaltyRule(ctx->resolved)) {
    b.merit.meritRatioPlain = b.merit.meritRatioLow = b.merit.meritRatioUp = b.merit.meritRatio;
    if (tinyUsed) p.tinyReductionAccepts++;
    return;
  }
  b.merit.meritRatioPlain = ratio(b.merit.actualReductionPlain);
  b.merit.meritRatioLow = ratio(b.merit.actualReductionLow);
  b.merit.meritRatioUp = ratio(b.merit.actualReductionUp);
  if (tinyUsed) p.tinyReductionAccepts++;

  // Steps that only the upper penalty accepts while ||c|| grows: after a
  // few in a row that added up to a real loss, the lower penalty rises to
  // what such a step needs and the step passes at the threshold.
  const bool upperOnly = (b.merit.meritRatio >= MERIT_ACCEPT_RATIO || b.merit.smallStepAccepted != 0) &&
                         b.merit.meritRatioLow < MERIT_ACCEPT_RATIO && b.merit.meritRatioUp >= MERIT_ACCEPT_RATIO &&
                         b.merit.feasReduction < 0.0;
  if (!upperOnly) {
    b.merit.flexLossCount = 0;
    b.merit.flexLossSum = 0.0;
    return;
  }
  b.merit.flexLossCount++;
  b.merit.flexLossSum += -b.merit.feasReduction;
  if (b.merit.flexLossCount < FLEX_LOSS_STEPS) return;
  const double cNorm = vectorNorm(ctx, b.layout.numRows, b.iterate.residual);
  const double lossLimit = cNorm > FLEX_LOSS_SMALL_RESIDUAL ? FLEX_LOSS_FACTOR * cNorm : FLEX_LOSS_FLOOR;
  if (b.merit.flexLossSum <= lossLimit || p.absFeasError <= FLEX_LOSS_FEAS_ERROR) return;
  const double need = (MERIT_ACCEPT_RATIO * pred - b.merit.objReduction) / b.merit.feasReduction;
  b.merit.flexPenaltyMin = std::min(b.merit.meritPenalty, std::max(b.merit.flexPenaltyMin, need));
  b.merit.actualReductionUp = b.merit.flexPenaltyMin * b.merit.feasReduction + b.merit.objReduction;
  b.merit.meritRatioUp = ratioOf(b.merit.actualReductionUp, pred);
  b.merit.actualReduction = MERIT_ACCEPT_RATIO * pred;
  b.merit.meritRatio = MERIT_ACCEPT_RATIO;
  b.merit.flexLossCount = 0;
  b.merit.flexLossSum = 0.0;
}

void updateFlexPenalty(MeritRecord &m) {
  const double pred = m.predictedReduction;
  m.actualReduction = std::max(m.actualReductionUp, MERIT_ACCEPT_RATIO * pred);
  m.meritRatio = std::max(m.meritRatioUp, MERIT_ACCEPT_RATIO);
  if (m.meritRatioLow < MERIT_ACCEPT_RATIO || m.meritRatioPlain >= MERIT_ACCEPT_RATIO) return;
  const double nu = m.meritPenalty;
  double target = nu;
  if (m.feasReduction != 0.0) target = std::min(nu, (MERIT_ACCEPT_RATIO * pred - m.objReduction) / m.feasReduction);
  const double base = std::max(MACHINE_EPS, m.flexPenaltyMin);
  target = std::max(MACHINE_EPS, target);
  const double mean = pow(LOG_BASE, FLEX_LOW_WEIGHT * log(base) + (1.0 - FLEX_LOW_WEIGHT) * log(target));
  m.flexPenaltyMin = std::min(nu, std::max(m.flexPenaltyMin + FLEX_LOW_STEP, mean));
}
