#include "barrier/barrier_termination.h"

#include <math.h>

#include <algorithm>

#include "barrier/barrier_derivatives.h"
#include "barrier/direct_step.h"
#include "barrier/feasibility_phase.h"
#include "barrier/multipliers.h"
#include "problem/internal_problem.h"
#include "barrier/mu_rules.h"
#include "barrier/slack_products.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/objective_sense.h"
#include "core/return_codes.h"
#include "core/timers.h"
#include "linalg/blas.h"
#include "linalg/coo_products.h"
#include "linalg/vector_helpers.h"
#include "barrier/barrier_debug_files.h"
#include "output/debug_files.h"
#include "barrier/barrier_complementarity.h"
#include "problem/error_measures.h"
#include "problem/user_internal_maps.h"

namespace {

constexpr double MACHINE_EPS = 0x1p-52;
// The relaxation penalty cap of a mixed-integer node sub-solve follows mu
// from this base (1 with phase switching) up to PENALTY_CAP_MAX.
constexpr double NODE_PENALTY_BASE = 1000.0;
constexpr double NODE_PENALTY_MU_FACTOR = 1e10;
constexpr double PENALTY_CAP_MAX = 1e20;
constexpr double NODE_FEAS_TOL = 1e-6;
constexpr double FSTOPVAL_OFF = 1e20;  // |fstopval| at or beyond this disables it
// A least-squares estimate more negative than this is blended toward mu/s.
constexpr double NEGATIVE_ESTIMATE = 1e-5;
// Below this mu the complementarity excess may stand for the slack residual.
constexpr double EXCESS_MU = 1e-3;
// Largest multiplier a bound pair takes on to absorb a dual residual at the start.
constexpr double PAIR_ABSORB_FACTOR = 1e6;
constexpr double FILTER_MARGIN = 1e-5;
constexpr int SAFEGUARD_AFTER = 5;  // unacceptable pairs tolerated before the safeguard mode
constexpr int FEAS_EXCEPTION_STEPS = 100;
constexpr double FEAS_EXCEPTION_MU = 1e-8;
constexpr double TINY_STEP = 1e-15;  // relative step below which nothing moves
constexpr double FEAS_PHASE_INFEASIBLE = 1e-4;
constexpr double STATIONARY_TOL = 1e-6;
constexpr double FORCED_MU_CAP = 1e-8;
constexpr double FORCED_MU_FACTOR = 0.1;
constexpr double NEAR_OPTIMAL_FACTOR = 100.0;
constexpr int NODE_STAGNATION_ITERS = 99;
constexpr double NODE_STAGNATION_RATIO = 0.9999;
constexpr double STAT_CAP = 1e99;
// Relaxation weights.
constexpr double PENALTY_INCREASE = 10.0;
constexpr double WEIGHT_DECREASE = 0.1;
constexpr double DECREASE_RATIO = 1e6;  // a decrease wants P > 1e6 W
constexpr double STALL_RATIO = 0.9;     // penalty error against the last three
constexpr double STUCK_RATIO = 0.999999;
constexpr int RELAX_STUCK_ITERS = 100;

constexpr int STEP_DIRECT = 2;


int firstPairRow(const BarrierState &b) { return b.numGenRows + b.numFixedRows; }
int firstRangePair(const BarrierState &b) { return b.numPairs - b.numRangeRows; }

// The multiplier that goes with a slack (a range row's by the sum with its pair).
double slackMultiplier(const double *y, int row, int partner) {
  return partner < 0 ? y[row] : y[row] + y[partner];
}

bool nodeSubsolve(const ODX_context *ctx) { return ctx->header.isNodeSubsolver != 0; }
bool monotoneRule(const ODX_context *ctx) { return muRuleInForce(ctx).monotone; }
bool safeguardInForce(const BarrierState &b) { return b.muSafeguard != 0 && b.muSafeguardIters > 1; }
bool feasiblePoint(const ODX_context *ctx) { return ctx->progress.currentPointFeasible != 0; }

// The relaxation penalty cap of a mixed-integer node sub-solve.
double nodePenaltyCap(const ODX_context *ctx) {
  const double base = ctx->barrier.feasSwitching != 0 ? 1.0 : NODE_PENALTY_BASE;
  return std::min(std::max(base, NODE_PENALTY_MU_FACTOR * ctx->barrier.mu), PENALTY_CAP_MAX);
}

struct Tolerances {
  double penaltyCap;
  double feasTol;
  double optTol;
};

// Scales into SolveProgress, and the tolerances they give.  The
// feasibility reference R is feasRef (see BarrierState), G is maxObjGrad.
Tolerances computeTolerances(ODX_context *ctx, double userObj) {
  const BarrierState &b = ctx->barrier;
  const OptionFields &o = ctx->options;
  SolveProgress &s = ctx->progress;
  Tolerances t{};
  t.penaltyCap = nodeSubsolve(ctx) ? nodePenaltyCap(ctx) : b.relaxPenaltyCap;
  s.feasScale = std::max(1.0, b.feasRef);
  if (b.numRows > 0) {
    s.optScale = std::max(1.0, b.maxObjGrad);
  } else {
    const double smaller = std::min(fabs(userObj), b.maxObjGrad);
    s.optScale = smaller >= 1.0 ? smaller : 1.0;
  }
  t.feasTol = nodeSubsolve(ctx) ? NODE_FEAS_TOL : std::min(s.feasScale * o.feastol, o.feastol_abs);
  t.optTol = std::min(s.optScale * o.opttol, o.opttol_abs);
  return t;
}

// Internal multipliers of barrier multipliers y into out (m' + n').
void internalMultipliers(const ODX_context *ctx, const double *y, double *out) {
  const BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  barrierToInternalMultipliers(b, ip, y, out);
  if (b.relaxActive != 0 && b.objWeight != 0.0)
    for (int k = 0; k < ip.numCons + ip.numVars; k++) out[k] /= b.objWeight;
}

double internalOptError(ODX_context *ctx, double *lambda) {
  const InternalProblem &ip = ctx->internal;
  const BarrierState &b = ctx->barrier;
  double stationarity = 0.0, complementarity = 0.0;
  const double *objGrad = ip.objGrad;
  // An MPEC is stationary for the penalized objective: a variable at zero
  // whose partner is positive may carry a bound multiplier of either sign,
  // and only the penalty term pays for it.  The multipliers are divided by
  // the objective weight, so the penalty gradient is too.
  ScratchBlock<double> penalized(ctx, ip.isMPEC != 0 ? (uint64_t)ip.numVars : 1);
  if (ip.isMPEC != 0 && b.barrierCompPenaltyGrad != nullptr) {
    const double weight = b.relaxActive != 0 && b.objWeight != 0.0 ? b.objWeight : 1.0;
    for (int j = 0; j < ip.numVars; j++) penalized.get()[j] = ip.objGrad[j] + b.barrierCompPenaltyGrad[j] / weight;
    objGrad = penalized.get();
  }
  return computeOptError(0, ip.numVars, ip.numCons, ip.nnzJ, lambda, ip.jac, ip.jacIndexVars, ip.jacIndexCons,
                         objGrad, ip.cBndClass, ip.cLo, ip.cUp, ip.xBndClass, ip.xLo, ip.xUp, ip.x, ip.c,
                         b.kktWork1, &stationarity, &complementarity);
}

// r := g - J^T y over the numPrimal barrier columns.
void dualResidual(ODX_context *ctx, const double *g, const double *y, double *r) {
  BarrierState &b = ctx->barrier;
  cooMatTransVec(ctx, 1, b.numPrimal, b.numRows, b.numJacNz, b.jacVal, b.jacRow, b.jacCol, y, r);
  for (int j = 0; j < b.numPrimal; j++) r[j] = g[j] - r[j];
}

// After a step whose multipliers are an estimate, each bound pair takes up
// the dual residual of the variable it bounds, within what the central
// path allows; the pair's slack entry of r follows.
void absorbPairResiduals(ODX_context *ctx, double *y2, double *r) {
  BarrierState &b = ctx->barrier;
  const bool start = ctx->stats.iters == 0;
  const double mu = b.mu;
  for (int a = 0; a < firstRangePair(b); a++) {
    const int var = b.pairVar[a] - 1;
    if (var >= b.numBarVars) continue;
    const int row = firstPairRow(b) + a;
    const int slack = b.numBarVars + b.numIneqRows + a;
    const double s = b.primal[slack];
    // The pair row reads x - l - t (lower) or u - x - t (upper): its
    // Jacobian entry on the variable is +1 or -1.
    const double sign = b.pairIsLower[a] != 0 ? 1.0 : -1.0;
    const double rVar = sign * (r[var] + sign * y2[row]);  // without the pair, lower-pair signs
    double yp = y2[row];
    if (start) {
      yp = std::max(yp, std::min(-rVar, PAIR_ABSORB_FACTOR * mu / s));
      b.lambda[row] = std::max(b.lambda[row], yp);
    } else if (yp < -rVar) {
      yp = -rVar < mu / s ? -rVar : std::max(yp, (mu - rVar) / (s + 1.0));
    }
    y2[row] = yp;
    r[var] = sign * (rVar - yp);
    r[slack] = s * yp - mu;
  }
}

// The multipliers, the barrier subproblem's errors and the absolute
// optimality error with the winning multipliers.
void measureOptimality(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  SolveProgress &s = ctx->progress;
  const int mi = ip.numCons + ip.numVars;
  if (b.numRows < 1) {
    const double g = maxAbsValue(ctx, b.numBarVars, b.barGrad, 1);
    b.barDualError = b.barOptError = g;
    b.barCompError = 0.0;
    s.absOptError = g;
    for (int k = 0; k < mi; k++) ip.lambda[k] = 0.0;
    b.multiplierChoice = 2;
    if (ctx->stats.minorIters == 0) b.optReference = g;
    return;
  }

  // The step solves' vectors are free during the test.
  double *r = b.kktWork2;
  const bool estimate = b.numSlacks > 0 && !(b.directStepOk != 0 && b.refactorRequest == 0);
  // Without an estimate both sets are the current multipliers, read in
  // place; the estimate's two sets live only as long as this test (after
  // the Direct steps take over it is seldom made again).
  const uint64_t estimateRows = estimate ? (uint64_t)b.numRows : 0;
  ScratchBlock<double> estimateY(ctx, estimateRows), estimateY2(ctx, estimateRows);
  double *y = estimate ? estimateY.get() : b.lambda;
  double *y2 = estimate ? estimateY2.get() : b.lambda;
  if (estimate) {
    leastSquaresMultipliers(ctx, y);
    if (mostNegativeMultiplier(b, y) >= NEGATIVE_ESTIMATE) {
      blendMultipliers(ctx, b.mu, b.primal, y, y2);
      std::copy(y2, y2 + b.numRows, y);
    } else {
      replaceNegByZero(ctx, y);
    }
    std::copy(b.lambdaClipped, b.lambdaClipped + b.numRows, y2);
  }

  if (b.feasOnlyMode != 0) {
    // Stationarity of the infeasibility alone: the slack gradient left out.
    dualResidual(ctx, b.barGrad, y, r);
    b.feasOnlyDualBar = maxAbsValue(ctx, b.numBarVars, r, 1);
    double slackPart = 0.0;
    for (int j = b.numBarVars; j < b.numPrimal; j++) slackPart = std::max(slackPart, fabs(r[j] - b.barGrad[j]));
    b.feasOnlyDualSlack = slackPart;
  }

  dualResidual(ctx, b.barGrad, y2, r);
  if (estimate && b.numPairs > 0) absorbPairResiduals(ctx, y2, r);
  b.barDualError = maxAbsValue(ctx, b.numBarVars, r, 1);
  b.barCompError = maxAbsValue(ctx, b.numSlacks, r + b.numBarVars, 1);
  if (b.mu <= EXCESS_MU) b.barCompError = std::min(b.barCompError, complementarityExcess(b, b.primal, y2, b.mu));
  b.barOptError = std::max(b.barDualError, b.barCompError);
  if (ctx->stats.minorIters == 0) b.optReference = b.barDualError;

  // The candidates, each mapped to the internal problem; the estimate's
  // own (B) only when there is one.
  double *lamA = b.kktRhs, *lamC = lamA + mi;
  ScratchBlock<double> estimateLambda(ctx, estimate ? (uint64_t)mi : 0);
  double *lamB = estimateLambda.get();
  internalMultipliers(ctx, y2, lamA);
  double best = internalOptError(ctx, lamA);
  const double *winner = lamA, *winnerBarrier = y2;
  int choice = 2;
  if (estimate) {
    internalMultipliers(ctx, y, lamB);
    const double err = internalOptError(ctx, lamB);
    if (err <= best) {
      best = err;
      winner = lamB;
      winnerBarrier = y;
      choice = 0;
    }
  }
  bool thirdFromBarrier = false;
  bool third = false;
  if (ctx->stats.iters == 0) {
    std::copy(ip.lambda, ip.lambda + mi, lamC);
    projectMultiplierSigns(ip.numCons, ip.cBndClass, ip.cLo, ip.cUp, ip.c, ip.numVars, ip.xBndClass, ip.xLo, ip.xUp,
                           ip.x, lamC);
    third = true;
  } else if (b.chosenMultipliersValid != 0) {
    internalMultipliers(ctx, b.lambdaChosen, lamC);
    third = thirdFromBarrier = true;
  }
  if (third) {
    const double err = internalOptError(ctx, lamC);
    if (err < best) {
      best = err;
      winner = lamC;
      winnerBarrier = thirdFromBarrier ? b.lambdaChosen : nullptr;
      choice = 1;
    }
  }
  s.absOptError = best;
  std::copy(winner, winner + mi, ip.lambda);
  b.multiplierChoice = choice;
  if (winnerBarrier != nullptr) {
    if (winnerBarrier != b.lambdaChosen) std::copy(winnerBarrier, winnerBarrier + b.numRows, b.lambdaChosen);
    b.chosenMultipliersValid = 1;
  }
}

// The filter of (objective, feasibility error) pairs that switches
// the safeguard mode on when the method stops making progress.  The
// objective is the internal (minimized) one, so that lower is better for a
// maximization too.
void nonProgressFilter(ODX_context *ctx, double obj) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &s = ctx->progress;
  if (monotoneRule(ctx) || b.numSlacks < 1 || b.watchdogState != 0) return;
  const double feas = s.absFeasError;
  const double margin = FILTER_MARGIN * std::min(1.0, std::max(feas / s.feasScale, s.absOptError / s.optScale));
  const bool shift = ctx->barrier.modes.initPt == INITPT_SHIFT;
  const int minor = ctx->stats.minorIters;
  if (minor == 0 || (shift && minor == 1)) {
    b.filterObj[0] = obj;
    b.filterFeas[0] = feas;
    b.filterLength = 1;
    b.filterNext = 1;
    b.nonProgressCount = 0;
    return;
  }
  bool acceptable = true, dominated = false;
  for (int k = 0; k < b.filterLength; k++) {
    if (!(obj < b.filterObj[k] - margin || feas < b.filterFeas[k] - margin)) acceptable = false;
    if (b.filterObj[k] <= obj && b.filterFeas[k] <= feas) dominated = true;
  }
  // Drop the pairs the new one beats in both measures.
  int kept = 0;
  for (int k = 0; k < b.filterLength; k++) {
    if (obj < b.filterObj[k] && feas < b.filterFeas[k]) continue;
    b.filterObj[kept] = b.filterObj[k];
    b.filterFeas[kept] = b.filterFeas[k];
    kept++;
  }
  if (kept < b.filterLength) b.filterNext = kept;
  b.filterLength = kept;
  if (!dominated) {
    if (b.filterNext >= BarrierState::FILTER_CAPACITY) b.filterNext = 0;
    b.filterObj[b.filterNext] = obj;
    b.filterFeas[b.filterNext] = feas;
    b.filterNext++;
    b.filterLength = std::max(b.filterLength, b.filterNext);
  }
  b.nonProgressCount = acceptable ? 0 : b.nonProgressCount + 1;
  if (b.muSafeguard == 0) {
    if (b.nonProgressCount > SAFEGUARD_AFTER) {
      b.muSafeguard = 1;
      b.muSafeguardIters++;
    } else {
      b.muSafeguardIters = 0;
    }
  } else if (acceptable) {
    b.muSafeguard = 0;
    b.muSafeguardIters = 0;
  } else {
    b.muSafeguardIters++;
  }
}

// Whether the barrier subproblem counts as solved.
void subproblemSolvedTest(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &s = ctx->progress;
  const double tolB = s.feasScale * b.muTarget;
  const double g = std::max(s.optScale, maxAbsValue(ctx, b.numBarVars, b.barGrad, 1));
  bool exception = false;
  if (b.feasOnlyMode != 0 && b.numSlacks > 0 && b.feasError <= tolB && b.subproblemSteps >= FEAS_EXCEPTION_STEPS &&
      b.mu > FEAS_EXCEPTION_MU) {
    exception = true;
    if (b.mu <= b.muMin) b.muMin = 0.1 * b.mu;
  }
  const bool unmet = (b.feasError > tolB || b.barOptError > b.muTarget * g) && !exception;
  const bool rulesAsk = monotoneRule(ctx) || safeguardInForce(b);
  b.subproblemSolved = (b.stepOutcome == OUTCOME_FAILED || b.watchdogState == 1 || !rulesAsk || unmet ||
                        b.mu <= b.muMin)
                           ? 0
                           : 1;
}

// The current point in the user's terms as the best point.  The internal
// point stays untouched: its x and multipliers are put back bit for bit
// after the in-place map, and the user's values and gradients are not read
// back (the last function evaluation may have been a rejected trial point).
void saveCurrentAsBest(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  InternalProblem &ip = ctx->internal;
  const int mi = ip.numCons + ip.numVars;
  double *keptLambda = ctx->barrier.kktRhs, *keptX = keptLambda + mi;
  std::copy(ip.lambda, ip.lambda + mi, keptLambda);
  std::copy(ip.x, ip.x + ip.numVars, keptX);
  internalToUser(ctx);
  std::copy(keptLambda, keptLambda + mi, ip.lambda);
  std::copy(keptX, keptX + ip.numVars, ip.x);
  consInternalToUser(ctx, ip.c, p.c);
  p.obj = objInternalToUser(ctx, ip.obj);
  // The gradient and Jacobian in the user's arrays are the current point's:
  // only accepted points have their derivatives evaluated.
  saveBestPoint(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, ctx->progress.absFeasError, ctx->progress.absOptError,
                p.obj);
  ctx->barrier.bestPointSaved = 1;
}

// The saved best point back into the user's and the internal problem.
void restoreSavedBest(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  SolveProgress &s = ctx->progress;
  restoreBestPoint(ctx, &s.absFeasError, &s.absOptError, &p.obj, p.x, p.lambda, p.c, p.objGrad, p.jac);
  userToInternal(ctx);
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  std::copy(ip.x, ip.x + ip.numVars, b.primal);
}

int limitCode(const ODX_context *ctx, int feasibleCode, int infeasibleCode) {
  return feasiblePoint(ctx) ? feasibleCode : infeasibleCode;
}

bool tinyStep(const BarrierState &b) {
  for (int j = 0; j < b.numBarVars; j++)
    if (!(fabs(b.stepD[j]) < TINY_STEP * (fabs(b.primal[j]) + 1.0))) return b.stepNorm < MACHINE_EPS;
  return true;
}

bool belowXtol(const ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  for (int j = 0; j < b.numBarVars; j++)
    if (!(fabs(b.stepD[j]) < ctx->options.xtol * (fabs(b.primal[j]) + 1.0))) return false;
  return true;
}

// The tiny-step decision of the stop tests: 0 or a return code; may ask
// for a relaxation update, force a monotone decrease of mu or a retry of
// the Direct step.
int tinyStepDecision(ODX_context *ctx, double optTol, double penaltyCap) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &s = ctx->progress;
  const OptionFields &o = ctx->options;
  const bool feasible = feasiblePoint(ctx);
  if (b.relaxActive != 0 && feasible && b.feasOnlyMode == 0 &&
      (b.relaxPenalty < penaltyCap || b.objWeight > MACHINE_EPS)) {
    b.relaxUpdateDue = 1;
    return 0;
  }
  // A point held back only by complementarity moves again once the penalty
  // grows: no stop while the penalty rule still raises it.
  if (ctx->internal.isMPEC != 0 && b.feasOnlyMode == 0 && !feasible) {
    const double penalty = b.compPenalty;
    updateCompPenalty(ctx, b.primal);
    if (b.compPenalty > penalty) {
      updatefg(ctx);
      return 0;
    }
  }
  if (b.numSlacks > 0 && b.mu > b.muMin) {
    ctx->returnCode = 0;
    b.forcedMuCuts++;
    b.modes.muRule = MURULE_MONOTONE;
    const double from = b.mu >= FORCED_MU_CAP ? FORCED_MU_CAP : b.mu;
    b.mu = std::max(MU_LOWEST, std::min(from, FORCED_MU_FACTOR * b.muPrev));
    b.muPrev = b.mu;
    int code = 0;
    if (b.stepOutcome != OUTCOME_ACCEPTED) {
      // The decrease stands for the iteration the rejected step did not make.
      ctx->stats.iters++;
      if (ctx->stats.iters >= ctx->resolved.maxit)
        code = limitCode(ctx, ODX_RC_ITER_LIMIT_FEAS, ODX_RC_ITER_LIMIT_INFEAS);
    }
    b.stepOutcome = b.lastStepOutcome = OUTCOME_MONOTONE;
    b.primalStepNorm = 0.0;
    b.muUpdateDue = b.subproblemSolved = 1;
    return code;
  }
  if (b.lastStepKind == STEP_DIRECT) {
    b.lastStepKind = b.stepOutcome = OUTCOME_TINY_DIRECT;
    ctx->returnCode = 0;
    b.refactorRequest = 1;
    return 0;
  }
  const bool xtolReached = s.xtolCount >= o.xtol_iters;
  if (!feasible) return xtolReached ? ODX_RC_INFEAS_XTOL : ODX_RC_INFEAS_NO_IMPROVE;
  if (s.absOptError > NEAR_OPTIMAL_FACTOR * optTol) return xtolReached ? ODX_RC_FEAS_XTOL : ODX_RC_FEAS_NO_IMPROVE;
  return ODX_RC_NEAR_OPT;
}

// The stop tests in their order; 0 or the return code.
int stopTests(ODX_context *ctx, const Tolerances &t, double userObj) {
  BarrierState &b = ctx->barrier;
  SolveProgress &s = ctx->progress;
  const OptionFields &o = ctx->options;
  const SolveStatistics &st = ctx->stats;
  const bool accepted = b.stepOutcome == OUTCOME_ACCEPTED;
  const bool feasible = feasiblePoint(ctx);
  const bool maximize = maximizing(ctx);

  if (accepted || st.minorIters == 1) {
    cooMatTransVec(ctx, 1, b.numPrimal, b.numRows, b.numJacNz, b.jacVal, b.jacRow, b.jacCol, b.residual,
                   b.kktWork2);
    b.jtcNorm = blasDnrm2(ctx, b.numPrimal, b.kktWork2, 1);
    double weighted = 0.0;
    for (int i = 0; i < b.numRows; i++) weighted = std::max(weighted, (1.0 + b.jacRowNormSq[i]) * fabs(b.residual[i]));
    b.weightedResidual = weighted;
  }
  const bool tiny = b.numBarVars < 1 || tinyStep(b);
  if (accepted && st.iters > 0) {
    s.xtolCount = belowXtol(ctx) ? s.xtolCount + 1 : 0;
    const bool flat = fabs(userObj - b.prevUserObj) <= o.ftol * (fabs(userObj) + 1.0);
    s.ftolCount = flat && feasible && s.prevPointFeasible != 0 ? s.ftolCount + 1 : 0;
  }

  if (b.feasOnlyMode != 0 && s.absFeasError > FEAS_PHASE_INFEASIBLE && o.infeastol > b.feasOnlyDualBar &&
      o.infeastol > b.feasOnlyDualSlack)
    return ODX_RC_INFEASIBLE;
  if (b.jtcNorm < STATIONARY_TOL * b.weightedResidual &&
      blasDnrm2(ctx, b.numRows, b.residual, 1) > STATIONARY_TOL &&
      b.primalStepNorm < STATIONARY_TOL * (1.0 + blasDnrm2(ctx, b.numBarVars, b.primal, 1))) {
    // One detection may be a passing point; the second of the solve ends it.
    if (++s.infeasStationaryCount >= 2) return ODX_RC_INFEASIBLE;
  }
  if (accepted && feasible && (maximize ? userObj > o.objrange : userObj < -o.objrange)) return ODX_RC_UNBOUNDED;
  if (st.iters >= ctx->resolved.maxit) return limitCode(ctx, ODX_RC_ITER_LIMIT_FEAS, ODX_RC_ITER_LIMIT_INFEAS);
  if (o.maxfevals > 0 && st.fcEvals >= o.maxfevals)
    return limitCode(ctx, ODX_RC_FEVAL_LIMIT_FEAS, ODX_RC_FEVAL_LIMIT_INFEAS);
  if (tiny) return tinyStepDecision(ctx, t.optTol, t.penaltyCap);
  if (accepted && st.iters > 0) {
    if (s.xtolCount >= o.xtol_iters) return limitCode(ctx, ODX_RC_FEAS_XTOL, ODX_RC_INFEAS_XTOL);
    if (s.ftolCount >= o.ftol_iters) return ODX_RC_FEAS_FTOL;
  }
  if (nodeSubsolve(ctx) && s.consecFeasibleIters > NODE_STAGNATION_ITERS &&
      ctx->internal.obj > NODE_STAGNATION_RATIO * s.objHistoryMax)
    return ODX_RC_FEAS_NO_IMPROVE;
  return 0;
}

int timeLimit(ODX_context *ctx) {
  if (solveTimeUsedUp(ctx)) return limitCode(ctx, ODX_RC_TIME_LIMIT_FEAS, ODX_RC_TIME_LIMIT_INFEAS);
  return 0;
}

}  // namespace

void resetTerminationState(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  b.filterLength = b.filterNext = b.nonProgressCount = 0;
  b.penaltyErrorCount = 0;
  b.relaxPhaseCount = 0;
  b.switchHistoryCount = b.switchCounter = 0;
  b.chosenMultipliersValid = 0;
  b.subproblemSolved = 0;
  b.jtcNorm = b.weightedResidual = 0.0;
  b.feasOnlyDualBar = b.feasOnlyDualSlack = 0.0;
}

void barrierTerminationTest(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  SolveProgress &s = ctx->progress;
  const SolveStatistics &st = ctx->stats;
  const double userObj = objInternalToUser(ctx, ip.obj);
  const Tolerances t = computeTolerances(ctx, userObj);

  const bool rejected = b.stepOutcome == OUTCOME_REJECTED && st.minorIters >= 1 && b.refactorRequest == 0;
  if (rejected) {
    b.muUpdateDue = b.subproblemSolved = 0;
  } else {
    b.feasError = b.numRows < 1 ? 0.0 : maxAbsValue(ctx, b.numRows, b.residual, 1);
    double varErr = 0.0, conErr = 0.0;
    s.absFeasError = computeFeasError(ip.numVars, ip.numCons, ip.x, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, &varErr,
                                      &conErr);
    // What the complementarity penalty rule reads of this point.
    b.penaltyFeasTol = t.feasTol;
    b.feasErrorNoComp = s.absFeasError;
    if (ip.numCompPairs > 0) {
      b.compViolationCur = compViolation(ctx, ip.x);
      s.absFeasError = std::max(s.absFeasError, b.compViolationCur);
    }
    measureOptimality(ctx);
    nonProgressFilter(ctx, ip.obj);
    subproblemSolvedTest(ctx);
    recordObjectiveHistory(ctx, ip.obj);

    s.prevPointFeasible = s.currentPointFeasible;
    s.currentPointFeasible = isFeasibleWithTols(ctx, ip.numVars, ip.numCons, ip.x, ip.xLo, ip.xUp, s.absFeasError,
                                                t.feasTol, ip.c, ip.cLo, ip.cUp);
    s.consecFeasibleIters = s.currentPointFeasible != 0 ? s.consecFeasibleIters + 1 : 0;
    const double kkt = std::max(s.absFeasError, s.absOptError);
    b.kktErrorPrev = st.minorIters > 0 ? b.kktError : kkt;
    b.kktError = kkt;
    b.progressValue = kkt;

    if (b.refineCount == 0) saveCurrentAsBest(ctx);

    const bool feasible = feasiblePoint(ctx);
    const OptionFields &o = ctx->options;
    if (b.feasOnlyMode == 0 && feasible) {
      if (s.absOptError <= t.optTol && stationarityMeasurable(ctx, t.optTol)) {
        s.converged = 1;
      } else if (fabs(o.fstopval) < FSTOPVAL_OFF && (maximizing(ctx) ? userObj >= o.fstopval : userObj <= o.fstopval)) {
        s.converged = 1;
        s.fstopvalHit = 1;
        ctx->header.fstopvalReached = 1;
      }
    }

    if (b.refineCount > 0) {
      if (s.converged != 0 && b.kktError <= b.kktErrorPrev) {
        saveCurrentAsBest(ctx);
      } else {
        if (ctx->lateOptions.debug == 1) printMessage(ctx, "Restore Solution...\n");
        restoreSavedBest(ctx);
        b.primalStepNorm = 0.0;
        s.converged = 1;
      }
    }
    if (s.converged != 0) {
      b.subproblemSolved = 1;
      b.muUpdateDue = 1;
      ctx->returnCode = 0;
    } else {
      const bool held = b.subproblemSolved == 0 && (monotoneRule(ctx) || safeguardInForce(b));
      b.muUpdateDue = (b.stepOutcome == OUTCOME_FAILED || b.subproblemSteps == 0 || b.numSlacks < 1 ||
                       b.watchdogState != 0 || held)
                          ? 0
                          : 1;
      if (b.initShiftPending != 0) {
        if (st.iters == 0) {
          if (b.subproblemSolved != 0)
            b.initShiftPending = 0;
          else
            b.muUpdateDue = 0;
        } else {
          b.muUpdateDue = 1;
        }
      }
    }
    b.refactorRequest = 0;
    if (s.converged != 0) return;
  }

  int code = 0;
  if (st.minorIters >= 1 && b.stepOutcome != OUTCOME_FAILED) code = stopTests(ctx, t, userObj);
  if (!rejected) b.prevUserObj = userObj;
  if (code == 0 && s.converged == 0) code = timeLimit(ctx);
  if (code != 0) ctx->returnCode = code;
}

void updateRelaxWeights(ODX_context *ctx, const double *primal, double *relaxPenalty, double *objWeight) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &s = ctx->progress;
  const bool feasSwitching = b.feasSwitching != 0;
  const double a = nodeSubsolve(ctx) && !feasSwitching ? nodePenaltyCap(ctx) : b.relaxPenaltyCap;
  const bool inFeasPhase = ctx->barrierRestart.restartMode == RESTART_IN_FEAS_PHASE;
  const int iterations = inFeasPhase ? ctx->stats.barPhase3Iters : ctx->stats.iters;
  const bool feasible = feasiblePoint(ctx);
  double P = *relaxPenalty, W = *objWeight;
  const double e = penaltyError(b, primal, 1);
  const double largestRelax = maxRelaxValue(b, primal);

  bool increase = false, decrease = false;
  if (iterations > 0 || b.getFeasible == 0) {
    if (feasible) {
      decrease = W < 1.0 && P >= a && (inFeasPhase || P > DECREASE_RATIO * W);
    } else if (largestRelax > s.feasScale * b.muTarget && (P < a || W > MACHINE_EPS)) {
      double lastThree = 0.0;
      for (int k = 0; k < std::min(3, b.penaltyErrorCount); k++) lastThree = std::max(lastThree, b.penaltyErrors[k]);
      const bool stalled = iterations >= 4 && b.penaltyErrorCount > 0 && e > STALL_RATIO * lastThree;
      increase = (b.subproblemSolved != 0 && iterations > 0) || stalled;
    }
  } else if (!feasible) {
    b.relaxUpdateDue = 1;
  }
  if (P > 10.0 * a) {
    if (W > MACHINE_EPS) W = std::max(MACHINE_EPS, W * a / P);
    P = a;
  }
  double largestRecent = HUGE_VAL;
  if (iterations > RELAX_STUCK_ITERS) {
    largestRecent = 0.0;
    for (int k = 0; k < b.penaltyErrorCount; k++) largestRecent = std::max(largestRecent, b.penaltyErrors[k]);
    if (!feasible && b.feasOnlyMode == 0 && e > STUCK_RATIO * largestRecent) increase = true;
  }
  for (int k = BarrierState::PENALTY_HISTORY - 1; k > 0; k--) b.penaltyErrors[k] = b.penaltyErrors[k - 1];
  b.penaltyErrors[0] = e;
  b.penaltyErrorCount = std::min(b.penaltyErrorCount + 1, BarrierState::PENALTY_HISTORY);

  const bool due = b.relaxUpdateDue != 0;
  if (increase || decrease || due) {
    if (!decrease) P = due ? std::max(P, a) : (P < a ? PENALTY_INCREASE * P : P);
    if (P >= a || due) {
      if (decrease)
        W = std::min(1.0, P / DECREASE_RATIO);
      else if (due)
        W = std::min(W, MACHINE_EPS);
      else
        W = WEIGHT_DECREASE * W;
    }
    b.subproblemSolved = 0;
    if (monotoneRule(ctx) || safeguardInForce(b)) b.muUpdateDue = 0;
  }

  if (P >= a && W <= MACHINE_EPS) {
    if (b.feasOnlyMode == 0) {
      b.relaxSavedMeritPenalty = b.modes.nu;
      b.relaxSavedMu = b.mu;
      b.modes.muRule = MURULE_MONOTONE;
      b.feasOnlyMode = 1;
    }
    b.relaxPhaseCount++;
    if (nodeSubsolve(ctx) && !feasible && e > STUCK_RATIO * largestRecent && b.relaxPhaseCount > RELAX_STUCK_ITERS) {
      ctx->returnCode = ODX_RC_INFEASIBLE;
      b.stepOutcome = OUTCOME_FAILED;
    }
  } else {
    if (b.feasOnlyMode != 0 && !feasSwitching) {
      b.modes.nu = b.relaxSavedMeritPenalty;
      b.mu = b.relaxSavedMu;
    }
    b.feasOnlyMode = 0;
    b.relaxPhaseCount = 0;
  }
  b.relaxUpdateDue = 0;
  *relaxPenalty = P;
  *objWeight = W;
}

int barrierFinish(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  BarrierRestart &r = ctx->barrierRestart;
  if (b.bestPointSaved != 0) restoreSavedBest(ctx);
  if (r.restartFlag == 0) {
    // A solve that ends inside the feasibility phase ends with the modes
    // it had before (the crossover and the driver read them).
    if (r.restartMode == RESTART_IN_FEAS_PHASE) restoreFeasibilityPhaseModes(ctx);
    closeDebugFilesIP(ctx);
  }
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return r.restartFlag;
}

double minInequalityMultiplier(const BarrierState &b, const double *lambda) {
  if (b.numRows < 1 || b.numSlacks < 1) return 0.0;
  double smallest = STAT_CAP;
  forEachSlackProduct(b, [&](int, int row, int partner) {
    smallest = std::min(smallest, std::min(slackMultiplier(lambda, row, partner), STAT_CAP));
  });
  return smallest;
}

double maxSlack(const BarrierState &b, const double *primal) {
  double big = 0.0;
  for (int k = b.numBarVars; k < b.numPrimal; k++) big = std::max(big, primal[k]);
  return big;
}

double minSlack(const BarrierState &b, const double *primal) {
  if (b.numSlacks < 1) return 0.0;
  double small = primal[b.numBarVars];
  for (int k = b.numBarVars; k < b.numPrimal; k++) small = std::min(small, primal[k]);
  return small;
}

double maxRelaxValue(const BarrierState &b, const double *primal) {
  double big = 0.0;
  for (int j = b.numVarsWithRelax - b.numRelaxVars; j < b.numVarsWithRelax; j++) big = std::max(big, primal[j]);
  return big;
}

double penaltyError(const BarrierState &b, const double *primal, int positiveParts) {
  double sum = 0.0;
  for (int j = b.numVarsWithRelax - b.numRelaxVars; j < b.numVarsWithRelax; j++)
    sum += positiveParts != 0 ? std::max(0.0, primal[j]) : primal[j];
  return sum;
}

double mostNegativeMultiplier(const BarrierState &b, const double *y) {
  if (b.numSlacks < 1) return 0.0;
  double smallest = 0.0;
  forEachSlackProduct(b, [&](int, int row, int partner) { smallest = std::min(smallest, slackMultiplier(y, row, partner)); });
  return -smallest;
}

double complementarityExcess(const BarrierState &b, const double *primal, const double *y, double mu) {
  double excess = 0.0;
  forEachSlackProduct(b, [&](int slack, int row, int partner) {
    const double yi = slackMultiplier(y, row, partner);
    const double s = primal[slack];
    excess = std::max(excess, std::max(0.0, std::min(std::min(s * yi, yi), s) - mu));
  });
  return excess;
}
