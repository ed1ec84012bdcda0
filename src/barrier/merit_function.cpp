// The merit function of the barrier step acceptance: predicted and actual
// reductions, the penalty parameter rules (single and flexible) and the
// ratio that decides a trial.
#include <math.h>

#include <algorithm>

#include "barrier/barrier_values.h"
#include "barrier/step_acceptance.h"
#include "linalg/blas.h"
#include "linalg/vector_helpers.h"
#include "output/debug_files.h"
#include "problem/error_measures.h"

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
  for (int r = 0; r < b.numRows; r++)
    weight += fabs(b.lambda[r] + (direct ? b.lambdaStep[r] : 0.0)) * fabs(b.residual[r]);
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
  if (b.watchdogState == 2) return;  // the watchdog judges its step by the saved prediction
  const bool direct = b.directStepOk != 0;
  const bool flex = flexPenaltyRule(ctx);
  const int nP = b.numPrimal;
  const double alpha = b.stepLength;
  const double resNorm = vectorNorm(ctx, b.numRows, b.residual);
  const double ps = direct ? b.maxStepLength * alpha * resNorm : b.normalLinDecrease;
  const double gTd = nP > 0 ? blasDdot(ctx, nP, b.barGrad, 1, b.stepD, 1) : 0.0;
  const double dHd = nP > 0 ? blasDdot(ctx, nP, b.stepD, 1, b.hessVecD, 1) : 0.0;
  const double nuCtx = ctx->barrier.modes.nu;
  const ObjectiveModel model{alpha * gTd, alpha * alpha * dHd, direct ? 1 : 0, nuCtx, ps};
  const double predObj = predictObjectiveDecrease(model);
  const double slopeScale = alpha * b.maxStepLength;
  b.meritSlope = slopeScale > 0.0 ? model.gradStep / slopeScale : 0.0;
  b.predictedObjDecrease = predObj;
  b.linFeasReduction = ps;
  b.predOk = 1;

  double pred = predObj;
  if (b.numRows > 0) {
    double nu = b.meritPenalty;
    // The upper penalty never lies below the lower one, also before a step
    // with a feasibility gain has set it.
    if (flex) b.flexPenaltyUp = std::max(b.flexPenaltyUp, b.flexPenaltyMin);
    if (ps > 0.0) {
      double nuNeed = -PENALTY_MARGIN * predObj / ps;
      if (b.relaxActive != 0 && b.feasSwitching == 0)
        nuNeed = std::max(nuNeed, std::min(RELAX_NEED_CAP * nuNeed, RELAX_PENALTY_SHARE * b.relaxPenalty));
      if (flex) b.flexPenaltyUp = std::max(b.flexPenaltyMin, nuNeed);
      const bool mayFall =
          b.subproblemSteps == 0 &&
          (direct || (b.normalStepNormSq < SHORT_NORMAL_STEP * b.trustRadius &&
                      b.feasError < NEARLY_FEASIBLE * b.muTarget && nuCtx > b.meritReference));
      if (mayFall) {
        nu = std::max(b.meritReference, nuNeed);
        if (flex) b.flexPenaltyMin = std::min(b.flexPenaltyMin, nu);
      } else if (b.numSlacks == 0) {
        nu = std::max(nuNeed, MULTIPLIER_PENALTY_FACTOR * residualWeightedMultipliers(b, resNorm, direct));
        if (flex) b.flexPenaltyMin = std::min(b.flexPenaltyMin, nu);
      } else {
        nu = std::max(nuCtx, nuNeed);
      }
      pred = (flex ? b.flexPenaltyUp : nu) * ps + predObj;
    }
    b.meritPenalty = nu;
    b.meritSlope -= nu * resNorm;
  } else {
    b.meritPenalty = 0.0;
    if (fabs(pred) < MACHINE_EPS) pred = pred <= 0.0 ? -MACHINE_EPS : MACHINE_EPS;
  }
  if (pred < 0.0) {
    b.predOk = 0;
    FILE *summary = b.fpdebug != nullptr ? b.fpdebug->summary : nullptr;
    if (direct)
      debugFileLine(ctx, summary, "WARNING: increase direction for merit! pred = %e\n", pred);
    else
      debugFileLine(ctx, summary, "WARNING: negative predicted reduction! pred = %e\n", pred);
  }
  if (b.numRows > 0) pred = std::max(pred, MACHINE_EPS);
  b.predictedReduction = pred;
}

void computeMeritValues(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const bool rows = b.numRows > 0;
  const bool flex = flexPenaltyRule(ctx);
  const bool atWatchdogPoint = b.watchdogState != 0;
  const double fCur = atWatchdogPoint ? b.watchdogBarrierObj : b.barrierObj;
  const double cCur = atWatchdogPoint ? b.watchdogResidualNorm : vectorNorm(ctx, b.numRows, b.residual);
  const double cTrial = vectorNorm(ctx, b.numRows, b.residualTrial);
  b.residualNormTrial = cTrial;
  if (ctx->lateOptions.debug == 1) {
    const InternalProblem &ip = ctx->internal;
    double varSum = 0.0, conSum = 0.0;
    b.trialInfeasSum =
        computeInfeasSum(ip.numVars, ip.numCons, ip.x, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, &varSum, &conSum);
  }

  double &nuCtx = ctx->barrier.modes.nu;
  double nu = b.meritPenalty;
  const double pred = b.predictedReduction;
  const double objRed = fCur - b.trialBarrierObj;
  const double feasRed = cCur - cTrial;
  auto reduction = [&](double penalty) { return rows ? penalty * feasRed + objRed : objRed; };
  double ared = reduction(nu);
  double aredLow = ared, aredUp = ared;
  if (flex) {
    aredLow = reduction(b.flexPenaltyMin);
    aredUp = reduction(b.flexPenaltyUp);
  } else if (ared < 0.0 && nuCtx > nu && reduction(nuCtx) > 0.0) {
    // The context's penalty, kept from earlier steps, already accepts it.
    ared = reduction(nuCtx);
    nu = nuCtx;
  }
  auto level = [&]() { return flex ? std::max(ared, aredLow) : ared; };

  const bool mayIncrease = b.numRelaxVars == 0 && rows;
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

  if ((flex || b.feasOnlyMode != 0) && mayIncrease && level() >= MERIT_ACCEPT_RATIO * pred && feasRed != 0.0) {
    const bool grew = b.feasOnlyMode != 0
                          ? cTrial >= std::max(FEAS_GROWTH_FACTOR * cCur, FEAS_GROWTH_FLOOR)
                          : cTrial >= std::max(FEAS_REFERENCE_FACTOR * b.feasReference, 1.0);
    const double nuNew = neededPenalty(pred, objRed, feasRed);
    if (grew && b.flexPenaltyMin < nuNew) {
      b.flexPenaltyMin = std::min({nuNew, PENALTY_GROWTH_CAP * b.flexPenaltyMin, PENALTY_CAP});
      b.flexPenaltyUp = std::max(nu, b.flexPenaltyMin);
      nuCtx = std::max(nuCtx, b.flexPenaltyMin);
      nu = std::max(nu, nuCtx);
      ared = reduction(nu);
      aredLow = flex ? reduction(b.flexPenaltyMin) : ared;
      aredUp = flex ? reduction(b.flexPenaltyUp) : ared;
    }
  }

  b.actualReductionPlain = ared;
  if (flex) ared = std::max(ared, aredLow);
  b.actualReduction = ared;
  b.actualReductionLow = aredLow;
  b.actualReductionUp = aredUp;
  b.meritPenalty = nu;
  b.objReduction = objRed;
  b.feasReduction = feasRed;
  b.meritCurrent = fCur + (rows ? nu * cCur : 0.0);
  b.meritTrial = b.trialBarrierObj + (rows ? nu * cTrial : 0.0);
}

void trialMeritWithSlackReset(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  if (b.numRows == 0 || b.numSlacks == 0) {
    computeMeritValues(ctx);
    return;
  }
  if (b.directStepOk == 0)
    for (int s = 0; s < b.numSlacks; s++) b.slackStepRatio[s] = 1.0;
  // An LP's merit cannot gain from the merit-tested reset: no second try.
  const bool retry = ctx->internal.isLP == 0;
  const int nS = b.numSlacks, nR = b.numRows;
  double *trialSlacks = b.primalTrial + b.numBarVars;
  struct Saved {
    double barrierObj, penaltyObj, nu, nuCtx, nuLow, nuUp;
  } saved{b.trialBarrierObj, b.trialPenaltyObj, b.meritPenalty, b.modes.nu, b.flexPenaltyMin, b.flexPenaltyUp};
  // The step solves' vectors hold nothing during the acceptance test:
  // they keep the trial rows for the second try.
  double *savedGaps = b.kktWork1, *savedResiduals = b.kktWork2;
  if (retry) {
    blasDcopy(ctx, nS, trialSlacks, 1, b.primalWork1, 1);
    blasDcopy(ctx, nR, b.rowGapTrial, 1, savedGaps, 1);
    blasDcopy(ctx, nR, b.residualTrial, 1, savedResiduals, 1);
  }
  auto resetAndMeasure = [&](int meritTest) {
    BarrierPoint pt = trialPoint(ctx);
    pt.residualSqSum = blasDdot(ctx, nR, b.residualTrial, 1, b.residualTrial, 1);
    resetSlacks(ctx, &pt, meritTest);
    b.trialBarrierObj = pt.barrierObj;
    b.trialResidualSqSum = pt.residualSqSum;
    computeMeritValues(ctx);
  };
  resetAndMeasure(0);
  const double pred = b.predictedReduction;
  if (!retry || (pred > 0.0 && b.actualReduction >= MERIT_ACCEPT_RATIO * pred)) return;
  blasDcopy(ctx, nS, b.primalWork1, 1, trialSlacks, 1);
  blasDcopy(ctx, nR, savedGaps, 1, b.rowGapTrial, 1);
  blasDcopy(ctx, nR, savedResiduals, 1, b.residualTrial, 1);
  b.trialBarrierObj = saved.barrierObj;
  b.trialPenaltyObj = saved.penaltyObj;
  b.meritPenalty = saved.nu;
  ctx->barrier.modes.nu = saved.nuCtx;
  b.flexPenaltyMin = saved.nuLow;
  b.flexPenaltyUp = saved.nuUp;
  resetAndMeasure(1);
}

void computeMeritRatio(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  SolveProgress &p = ctx->progress;
  if (b.watchdogRetry != 0 && b.stepLength <= 0.0) {
    // The retried watchdog step has been cut back to the saved point.
    b.meritRatio = b.meritRatioPlain = b.meritRatioLow = b.meritRatioUp = 1.0;
    return;
  }
  const double pred = b.predictedReduction;
  const bool tinyAllowed = p.tinyReductionAccepts < MAX_TINY_REDUCTION_ACCEPTS && fabs(pred) < TINY_REDUCTION;
  bool tinyUsed = false;
  auto ratio = [&](double ared) {
    if (tinyAllowed && fabs(ared) < TINY_REDUCTION) {
      tinyUsed = true;
      return 1.0;
    }
    return ratioOf(ared, pred);
  };
  b.meritRatio = ratio(b.actualReduction);
  if (!flexPenaltyRule(ctx)) {
    b.meritRatioPlain = b.meritRatioLow = b.meritRatioUp = b.meritRatio;
    if (tinyUsed) p.tinyReductionAccepts++;
    return;
  }
  b.meritRatioPlain = ratio(b.actualReductionPlain);
  b.meritRatioLow = ratio(b.actualReductionLow);
  b.meritRatioUp = ratio(b.actualReductionUp);
  if (tinyUsed) p.tinyReductionAccepts++;

  // Steps that only the upper penalty accepts while ||c|| grows: after a
  // few in a row that added up to a real loss, the lower penalty rises to
  // what such a step needs and the step passes at the threshold.
  const bool upperOnly = (b.meritRatio >= MERIT_ACCEPT_RATIO || b.smallStepAccepted != 0) &&
                         b.meritRatioLow < MERIT_ACCEPT_RATIO && b.meritRatioUp >= MERIT_ACCEPT_RATIO &&
                         b.feasReduction < 0.0;
  if (!upperOnly) {
    b.flexLossCount = 0;
    b.flexLossSum = 0.0;
    return;
  }
  b.flexLossCount++;
  b.flexLossSum += -b.feasReduction;
  if (b.flexLossCount < FLEX_LOSS_STEPS) return;
  const double cNorm = vectorNorm(ctx, b.numRows, b.residual);
  const double lossLimit = cNorm > FLEX_LOSS_SMALL_RESIDUAL ? FLEX_LOSS_FACTOR * cNorm : FLEX_LOSS_FLOOR;
  if (b.flexLossSum <= lossLimit || p.absFeasError <= FLEX_LOSS_FEAS_ERROR) return;
  const double need = (MERIT_ACCEPT_RATIO * pred - b.objReduction) / b.feasReduction;
  b.flexPenaltyMin = std::min(b.meritPenalty, std::max(b.flexPenaltyMin, need));
  b.actualReductionUp = b.flexPenaltyMin * b.feasReduction + b.objReduction;
  b.meritRatioUp = ratioOf(b.actualReductionUp, pred);
  b.actualReduction = MERIT_ACCEPT_RATIO * pred;
  b.meritRatio = MERIT_ACCEPT_RATIO;
  b.flexLossCount = 0;
  b.flexLossSum = 0.0;
}

void updateFlexPenalty(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const double pred = b.predictedReduction;
  b.actualReduction = std::max(b.actualReductionUp, MERIT_ACCEPT_RATIO * pred);
  b.meritRatio = std::max(b.meritRatioUp, MERIT_ACCEPT_RATIO);
  if (b.meritRatioLow < MERIT_ACCEPT_RATIO || b.meritRatioPlain >= MERIT_ACCEPT_RATIO) return;
  const double nu = b.meritPenalty;
  double target = nu;
  if (b.feasReduction != 0.0)
    target = std::min(nu, (MERIT_ACCEPT_RATIO * pred - b.objReduction) / b.feasReduction);
  const double base = std::max(MACHINE_EPS, b.flexPenaltyMin);
  target = std::max(MACHINE_EPS, target);
  const double mean = pow(LOG_BASE, FLEX_LOW_WEIGHT * log(base) + (1.0 - FLEX_LOW_WEIGHT) * log(target));
  b.flexPenaltyMin = std::min(nu, std::max(b.flexPenaltyMin + FLEX_LOW_STEP, mean));
}
