#include "barrier/termination/barrier_termination.h"
#include "barrier/basics/barrier_jacobian.h"

#include <math.h>

#include <algorithm>

#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/steps/direct_step.h"
#include "barrier/termination/feasibility_phase.h"
#include "barrier/termination/multipliers.h"
#include "problem/problem_data/internal_problem.h"
#include "barrier/steps/mu_rules.h"
#include "barrier/basics/slack_products.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/objective_sense.h"
#include "core/return_codes.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "barrier/basics/barrier_debug_files.h"
#include "output/debug_files.h"
#include "barrier/evaluation/barrier_complementarity.h"
#include "problem/measures/error_measures.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/mapping/user_internal_maps.h"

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

int firstPairRow(const BarrierState &b) { return b.layout.numGenRows + b.layout.numFixedRows; }
int firstRangePair(const BarrierState &b) { return b.layout.numPairs - b.layout.numRangeRows; }

// The multiplier that goes with a slack (a range row's by the sum with its pair).
double slackMultiplier(const double *y, int row, int partner) {
  return partner < 0 ? y[row] : y[row] + y[partner];
}

bool nodeSubsolve(const ODX_context *ctx) { return ctx->header.isNodeSubsolver != 0; }
bool monotoneRule(const ODX_context *ctx) { return muRuleInForce(ctx->barrier.modes).monotone; }
bool safeguardInForce(const BarrierState &b) { return b.muRule.muSafeguard != 0 && b.muRule.muSafeguardIters > 1; }
bool feasiblePoint(const ODX_context *ctx) { return ctx->progress.currentPointFeasible != 0; }

// The relaxation penalty cap of a mixed-integer node sub-solve.
double nodePenaltyCap(const ODX_context *ctx) {
  const double base = ctx->barrier.feasibility.feasSwitching != 0 ? 1.0 : NODE_PENALTY_BASE;
  return std::min(std::max(base, NODE_PENALTY_MU_FACTOR * ctx->barrier.muRule.mu), PENALTY_CAP_MAX);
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
  t.penaltyCap = nodeSubsolve(ctx) ? nodePenaltyCap(ctx) : b.feasibility.relaxPenaltyCap;
  s.feasScale = std::max(1.0, b.termination.feasRef);
  if (b.layout.numRows > 0) {
    s.optScale = std::max(1.0, b.iterate.maxObjGrad);
  } else {
    const double smaller = std::min(fabs(userObj), b.iterate.maxObjGrad);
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
  if (b.layout.relaxActive != 0 && b.feasibility.objWeight != 0.0)
    for (int k = 0; k < ip.numCons + ip.numVars; k++) out[k] /= b.feasibility.objWeight;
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
  if (ip.isMPEC != 0 && b.comp.barrierCompPenaltyGrad != nullptr) {
    const double weight = b.layout.relaxActive != 0 && b.feasibility.objWeight != 0.0 ? b.feasibility.objWeight : 1.0;
    for (int j = 0; j < ip.numVars; j++) penalized.get()[j] = ip.objGrad[j] + b.comp.barrierCompPenaltyGrad[j] / weight;
    objGrad = penalized.get();
  }
  return computeOptError(0, ip.numVars, ip.numCons, ip.nnzJ, lambda, ip.jac, ip.jacIndexVars, ip.jacIndexCons, objGrad,
                         ip.cBndClass, ip.cLo, ip.cUp, ip.xBndClass, ip.xLo, ip.xUp, ip.x, ip.c, b.work.kktWork1,
                         &stationarity, &complementarity);
}

// r := g - J^T y over the numPrimal barrier columns.
void dualResidual(ODX_context *ctx, const double *g, const double *y, double *r) {
  BarrierState &b = ctx->barrier;
  barrierJacTransVec(ctx, y, r);
  for (int j = 0; j < b.layout.numPrimal; j++) r[j] = g[j] - r[j];
}

// After a step whose multipliers are an estimate, each bound pair takes up
// the dual residual of the variable it bounds, within what the central
// path allows; the pair's slack entry of r follows.
void absorbPairResiduals(ODX_context *ctx, double *y2, double *r) {
  BarrierState &b = ctx->barrier;
  const bool start = ctx->stats.iters == 0;
  const double mu = b.muRule.mu;
  for (int a = 0; a < firstRangePair(b); a++) {
    const int var = b.layout.pairVar[a] - 1;
    if (var >= b.layout.numBarVars) continue;
    const int row = firstPairRow(b) + a;
    const int slack = b.layout.numBarVars + b.layout.numIneqRows + a;
    const double s = b.iterate.primal[slack];
    // The pair row reads x - l - t (lower) or u - x - t (upper): its
    // Jacobian entry on the variable is +1 or -1.
    const double sign = pairIsLower(b, a) ? 1.0 : -1.0;
    const double rVar = sign * (r[var] + sign * y2[row]);  // without the pair, lower-pair signs
    double yp = y2[row];
    if (start) {
      yp = std::max(yp, std::min(-rVar, PAIR_ABSORB_FACTOR * mu / s));
      b.iterate.lambda[row] = std::max(b.iterate.lambda[row], yp);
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
  if (b.layout.numRows < 1) {
    const double g = maxAbsValue(ctx, b.layout.numBarVars, b.iterate.barGrad, 1);
    b.termination.barDualError = b.termination.barOptError = g;
    b.termination.barCompError = 0.0;
    s.absOptError = g;
    for (int k = 0; k < mi; k++) ip.lambda[k] = 0.0;
    b.termination.multiplierChoice = 2;
    if (ctx->stats.minorIters == 0) b.termination.optReference = g;
    return;
  }

  // The step solves' vectors are free during the test.
  double *r = b.work.kktWork2;
  // The estimate solves with the AUG factored at this point.  The loop
  // factors it before every test that asks for an estimate (after a CG
  // step, and after a tiny Direct step asked for the refactorization);
  // only a failed factorization leaves it without factors, or, on the
  // KKT's pattern, with the KKT's: the current multipliers serve then.
  const bool estimate = b.layout.numSlacks > 0 && !(b.step.directStepOk != 0 && b.systems.refactorRequest == 0) &&
                        b.systems.augFactored != 0;
  // Without an estimate both sets are the current multipliers, read in
  // place; the estimate's two sets live only as long as this test (after
  // the Direct steps take over it is seldom made again).
  const uint64_t estimateRows = estimate ? (uint64_t)b.layout.numRows : 0;
  ScratchBlock<double> estimateY(ctx, estimateRows), estimateY2(ctx, estimateRows);
  double *y = estimate ? estimateY.get() : b.iterate.lambda;
  double *y2 = estimate ? estimateY2.get() : b.iterate.lambda;
  if (estimate) {
    leastSquaresMultipliers(ctx, y);
    // The first candidate: the estimate clipped at zero, or the current
    // multipliers where the start-point shift kept them.
    const double *first = shiftStepKeepsMultipliers(ctx) ? b.iterate.lambda : y;
    std::copy(first, first + b.layout.numRows, y2);
    replaceNegByZero(ctx, y2);
    if (mostNegativeMultiplier(b, y) >= NEGATIVE_ESTIMATE)
      blendMultipliers(ctx, b.muRule.mu, b.iterate.primal, y, y);
    else
      replaceNegByZero(ctx, y);
  }

  if (b.feasibility.feasOnlyMode != 0) {
    // Stationarity of the infeasibility alone: the slack gradient left out.
    dualResidual(ctx, b.iterate.barGrad, y, r);
    b.termination.feasOnlyDualBar = maxAbsValue(ctx, b.layout.numBarVars, r, 1);
    double slackPart = 0.0;
    for (int j = b.layout.numBarVars; j < b.layout.numPrimal; j++)
      slackPart = std::max(slackPart, fabs(r[j] - b.iterate.barGrad[j]));
    b.termination.feasOnlyDualSlack = slackPart;
  }

  dualResidual(ctx, b.iterate.barGrad, y2, r);
  if (estimate && b.layout.numPairs > 0) absorbPairResiduals(ctx, y2, r);
  b.termination.barDualError = maxAbsValue(ctx, b.layout.numBarVars, r, 1);
  b.termination.barCompError = maxAbsValue(ctx, b.layout.numSlacks, r + b.layout.numBarVars, 1);
  if (b.muRule.mu <= EXCESS_MU)
    b.termination.barCompError =
        std::min(b.termination.barCompError, complementarityExcess(b, b.iterate.primal, y2, b.muRule.mu));
  b.termination.barOptError = std::max(b.termination.barDualError, b.termination.barCompError);
  if (ctx->stats.minorIters == 0) b.termination.optReference = b.termination.barDualError;

  // The candidates, each mapped to the internal problem; the estimate's
  // own (B) only when there is one.
  // Each in a vector of its own: the step solves write these only up to
  // the order of their systems.
  double *lamA = b.work.kktRhs, *lamC = b.work.kktSolution;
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
  } else if (b.termination.chosenMultipliersValid != 0) {
    internalMultipliers(ctx, b.termination.lambdaChosen, lamC);
    third = thirdFromBarrier = true;
  }
  if (third) {
    const double err = internalOptError(ctx, lamC);
    if (err < best) {
      best = err;
      winner = lamC;
      winnerBarrier = thirdFromBarrier ? b.termination.lambdaChosen : nullptr;
      choice = 1;
    }
  }
  s.absOptError = best;
  std::copy(winner, winner + mi, ip.lambda);
  b.termination.multiplierChoice = choice;
  if (winnerBarrier != nullptr) {
    if (winnerBarrier != b.termination.lambdaChosen)
      std::copy(winnerBarrier, winnerBarrier + b.layout.numRows, b.termination.lambdaChosen);
    b.termination.chosenMultipliersValid = 1;
  }
}

// The filter of (objective, feasibility error) pairs that switches
// the safeguard mode on when the method stops making progress.  The
// objective is the internal (minimized) one, so that lower is better for a
// maximization too.
void nonProgressFilter(ODX_context *ctx, double obj) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &s = ctx->progress;
  if (monotoneRule(ctx) || b.layout.numSlacks < 1 || b.merit.watchdogState != 0) return;
  const double feas = s.absFeasError;
  const double margin = FILTER_MARGIN * std::min(1.0, std::max(feas / s.feasScale, s.absOptError / s.optScale));
  const bool shift = b.modes.initPt == INITPT_SHIFT;
  const int minor = ctx->stats.minorIters;
  if (minor == 0 || (shift && minor == 1)) {
    b.termination.filterObj[0] = obj;
    b.termination.filterFeas[0] = feas;
    b.termination.filterLength = 1;
    b.termination.filterNext = 1;
    b.termination.nonProgressCount = 0;
    return;
  }
  bool acceptable = true, dominated = false;
  for (int k = 0; k < b.termination.filterLength; k++) {
    if (!(obj < b.termination.filterObj[k] - margin || feas < b.termination.filterFeas[k] - margin)) acceptable = false;
    if (b.termination.filterObj[k] <= obj && b.termination.filterFeas[k] <= feas) dominated = true;
  }
  // Drop the pairs the new one beats in both measures.
  int kept = 0;
  for (int k = 0; k < b.termination.filterLength; k++) {
    if (obj < b.termination.filterObj[k] && feas < b.termination.filterFeas[k]) continue;
    b.termination.filterObj[kept] = b.termination.filterObj[k];
    b.termination.filterFeas[kept] = b.termination.filterFeas[k];
    kept++;
  }
  if (kept < b.termination.filterLength) b.termination.filterNext = kept;
  b.termination.filterLength = kept;
  if (!dominated) {
    if (b.termination.filterNext >= TerminationRecord::FILTER_CAPACITY) b.termination.filterNext = 0;
    b.termination.filterObj[b.termination.filterNext] = obj;
    b.termination.filterFeas[b.termination.filterNext] = feas;
    b.termination.filterNext++;
    b.termination.filterLength = std::max(b.termination.filterLength, b.termination.filterNext);
  }
  b.termination.nonProgressCount = acceptable ? 0 : b.termination.nonProgressCount + 1;
  if (b.muRule.muSafeguard == 0) {
    if (b.termination.nonProgressCount > SAFEGUARD_AFTER) {
      b.muRule.muSafeguard = 1;
      b.muRule.muSafeguardIters++;
    } else {
      b.muRule.muSafeguardIters = 0;
    }
  } else if (acceptable) {
    b.muRule.muSafeguard = 0;
    b.muRule.muSafeguardIters = 0;
  } else {
    b.muRule.muSafeguardIters++;
  }
}

// Whether the barrier subproblem counts as solved.
void subproblemSolvedTest(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &s = ctx->progress;
  const double tolB = s.feasScale * b.muRule.muTarget;
  const double g = std::max(s.optScale, maxAbsValue(ctx, b.layout.numBarVars, b.iterate.barGrad, 1));
  bool exception = false;
  if (b.feasibility.feasOnlyMode != 0 && b.layout.numSlacks > 0 && b.iterate.feasError <= tolB &&
      b.muRule.subproblemSteps >= FEAS_EXCEPTION_STEPS && b.muRule.mu > FEAS_EXCEPTION_MU) {
    exception = true;
    if (b.muRule.mu <= b.muRule.muMin) b.muRule.muMin = 0.1 * b.muRule.mu;
  }
  const bool unmet = (b.iterate.feasError > tolB || b.termination.barOptError > b.muRule.muTarget * g) && !exception;
  const bool rulesAsk = monotoneRule(ctx) || safeguardInForce(b);
  b.termination.subproblemSolved = (b.loop.stepOutcome == OUTCOME_FAILED || b.merit.watchdogState == 1 || !rulesAsk ||
                                    unmet || b.muRule.mu <= b.muRule.muMin)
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
  double *keptLambda = ctx->barrier.work.kktRhs, *keptX = ctx->barrier.work.kktSolution;
  std::copy(ip.lambda, ip.lambda + mi, keptLambda);
  std::copy(ip.x, ip.x + ip.numVars, keptX);
  internalToUser(ctx);
  std::copy(keptLambda, keptLambda + mi, ip.lambda);
  std::copy(keptX, keptX + ip.numVars, ip.x);
  consInternalToUser(ctx, ip.c, p.c);
  p.obj = objInternalToUser(ctx, ip.obj);
  const SolveProgress &s = ctx->progress;
  TerminationRecord &t = ctx->barrier.termination;
  if (derivativesReadOnlyX(ctx)) {
    // No copy of the derivatives: the user's arrays hold those of the last
    // evaluation, this point's when that was the evaluation at the current
    // point (a finite-difference Hessian-vector product evaluates at
    // perturbed points).  A restore finds them there while nothing was
    // evaluated since, and evaluates them again otherwise.
    saveBestPointWithoutDerivatives(ctx, p.x, p.lambda, p.c, s.absFeasError, s.absOptError, p.obj);
    t.bestDerivEvals = ctx->barrier.loop.derivEvalsAtCurrent == s.derivativeEvals ? s.derivativeEvals : -1;
  } else {
    // The gradient and Jacobian in the user's arrays are the current point's:
    // only accepted points have their derivatives evaluated.
    saveBestPoint(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, s.absFeasError, s.absOptError, p.obj);
  }
  t.bestPointSaved = 1;
}

// The derivatives of the restored best point, evaluated again at its x in
// the user's arrays.  A failure keeps the first code of a solve that was
// already failing and leaves the arrays as the callback left them; no
// second attempt follows.  False when the evaluation failed.
bool evaluateBestDerivatives(ODX_context *ctx) {
  const int codeBefore = ctx->returnCode;
  const int statusBefore = ctx->solveStatus;
  ctx->solveStatus = ODX_EVALGA;
  const bool ok = evaluateUserDerivatives(ctx, nullptr, nullptr, nullptr) == 0;
  ctx->barrier.termination.bestDerivEvals = ctx->progress.derivativeEvals;
  // The mapping into the internal problem that follows sees the status it
  // saw before.
  ctx->solveStatus = statusBefore;
  if (!ok && codeBefore < 0) ctx->returnCode = codeBefore;
  return ok;
}

// The saved best point back into the user's and the internal problem, with
// its gradient and Jacobian.  False when they had to be evaluated again
// and that failed (returnCode set).
bool restoreSavedBest(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  SolveProgress &s = ctx->progress;
  BarrierState &b = ctx->barrier;
  restoreBestPoint(ctx, &s.absFeasError, &s.absOptError, &p.obj, p.x, p.lambda, p.c, p.objGrad, p.jac);
  bool ok = true;
  if (derivativesReadOnlyX(ctx) && b.termination.bestDerivEvals != s.derivativeEvals)
    ok = evaluateBestDerivatives(ctx);
  userToInternal(ctx);
  const InternalProblem &ip = ctx->internal;
  std::copy(ip.x, ip.x + ip.numVars, b.iterate.primal);
  return ok;
}

// Whether the complementarity summed over the rows and bounds is small
// beside the objective (userObj, in the user's terms).  Each item's own
// test may pass while the sum, the duality gap, is of the order of the
// objective: with one variable in every row, or a sum over every variable
// in the objective, a point far from the optimum has a small product in
// each.  Such a point is no optimum and the barrier parameter goes on
// down; once it is at its floor the test no longer holds the exit.  The
// internal objective and multipliers carry the objective's scale factor:
// the gap is compared in those terms.
bool dualityGapSmall(const ODX_context *ctx, double userObj) {
  const InternalProblem &ip = ctx->internal;
  const BarrierState &b = ctx->barrier;
  if (b.muRule.mu <= b.muRule.muMin) return true;
  const double objScale = scalingOn(ctx) && ip.scaleFactors != nullptr ? ip.scaleFactors[ip.numCons] : 1.0;
  const double gap = computeComplementaritySum(ip.numVars, ip.numCons, ip.lambda, ip.cBndClass, ip.cLo, ip.cUp,
                                               ip.xBndClass, ip.xLo, ip.xUp, ip.x, ip.c);
  return gap <= ctx->options.opttol * std::max(1.0, fabs(userObj)) * fabs(objScale);
}

int limitCode(const ODX_context *ctx, int feasibleCode, int infeasibleCode) {
  return feasiblePoint(ctx) ? feasibleCode : infeasibleCode;
}

bool tinyStep(const BarrierState &b) {
  for (int j = 0; j < b.layout.numBarVars; j++)
    if (!(fabs(b.step.stepD[j]) < TINY_STEP * (fabs(b.iterate.primal[j]) + 1.0))) return b.step.stepNorm < MACHINE_EPS;
  return true;
}

bool belowXtol(const ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  for (int j = 0; j < b.layout.numBarVars; j++)
    if (!(fabs(b.step.stepD[j]) < ctx->options.xtol * (fabs(b.iterate.primal[j]) + 1.0))) return false;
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
  if (b.layout.relaxActive != 0 && feasible && b.feasibility.feasOnlyMode == 0 &&
      (b.feasibility.relaxPenalty < penaltyCap || b.feasibility.objWeight > MACHINE_EPS)) {
    b.feasibility.relaxUpdateDue = 1;
    return 0;
  }
  // A point held back only by complementarity moves again once the penalty
  // grows: no stop while the penalty rule still raises it.
  if (ctx->internal.isMPEC != 0 && b.feasibility.feasOnlyMode == 0 && !feasible) {
    const double penalty = b.comp.compPenalty;
    updateCompPenalty(b, ctx->internal, ctx->progress, ctx->stats.iters, b.iterate.primal);
    if (b.comp.compPenalty > penalty) {
      updatefg(ctx);
      return 0;
    }
  }
  if (b.layout.numSlacks > 0 && b.muRule.mu > b.muRule.muMin) {
    ctx->returnCode = 0;
    b.muRule.forcedMuCuts++;
    b.modes.muRule = MURULE_MONOTONE;
    const double from = b.muRule.mu >= FORCED_MU_CAP ? FORCED_MU_CAP : b.muRule.mu;
    b.muRule.mu = std::max(MU_LOWEST, std::min(from, FORCED_MU_FACTOR * b.muRule.muPrev));
    b.muRule.muPrev = b.muRule.mu;
    int code = 0;
    if (b.loop.stepOutcome != OUTCOME_ACCEPTED) {
      // The decrease stands for the iteration the rejected step did not make.
      ctx->stats.iters++;
      if (ctx->stats.iters >= ctx->resolved.maxit)
        code = limitCode(ctx, ODX_RC_ITER_LIMIT_FEAS, ODX_RC_ITER_LIMIT_INFEAS);
    }
    b.loop.stepOutcome = b.loop.lastStepOutcome = OUTCOME_MONOTONE;
    b.step.primalStepNorm = 0.0;
    b.muRule.muUpdateDue = b.termination.subproblemSolved = 1;
    return code;
  }
  if (b.step.lastStepKind == STEP_DIRECT) {
    b.step.lastStepKind = b.loop.stepOutcome = OUTCOME_TINY_DIRECT;
    ctx->returnCode = 0;
    b.systems.refactorRequest = 1;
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
  const bool accepted = b.loop.stepOutcome == OUTCOME_ACCEPTED;
  const bool feasible = feasiblePoint(ctx);
  const bool maximize = maximizing(ctx);

  if (accepted || st.minorIters == 1) {
    barrierJacTransVec(ctx, b.iterate.residual, b.work.kktWork2);
    b.termination.jtcNorm = blasDnrm2(ctx, b.layout.numPrimal, b.work.kktWork2, 1);
    // The step solves' vectors are free during the test.
    double *rowNormsSq = b.work.kktWork1;
    barrierRowNormsSq(ctx, rowNormsSq);
    double weighted = 0.0;
    for (int i = 0; i < b.layout.numRows; i++)
      weighted = std::max(weighted, (1.0 + rowNormsSq[i]) * fabs(b.iterate.residual[i]));
    b.termination.weightedResidual = weighted;
  }
  const bool tiny = b.layout.numBarVars < 1 || tinyStep(b);
  if (accepted && st.iters > 0) {
    s.xtolCount = belowXtol(ctx) ? s.xtolCount + 1 : 0;
    const bool flat = fabs(userObj - b.termination.prevUserObj) <= o.ftol * (fabs(userObj) + 1.0);
    s.ftolCount = flat && feasible && s.prevPointFeasible != 0 ? s.ftolCount + 1 : 0;
  }

  if (b.feasibility.feasOnlyMode != 0 && s.absFeasError > FEAS_PHASE_INFEASIBLE &&
      o.infeastol > b.termination.feasOnlyDualBar && o.infeastol > b.termination.feasOnlyDualSlack)
    return ODX_RC_INFEASIBLE;
  if (b.termination.jtcNorm < STATIONARY_TOL * b.termination.weightedResidual &&
      blasDnrm2(ctx, b.layout.numRows, b.iterate.residual, 1) > STATIONARY_TOL &&
      b.step.primalStepNorm < STATIONARY_TOL * (1.0 + blasDnrm2(ctx, b.layout.numBarVars, b.iterate.primal, 1))) {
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

void resetTerminationState(BarrierState &b) {
  b.termination.filterLength = b.termination.filterNext = b.termination.nonProgressCount = 0;
  b.feasibility.penaltyErrorCount = 0;
  b.feasibility.relaxPhaseCount = 0;
  b.feasibility.switchHistoryCount = b.feasibility.switchCounter = 0;
  b.termination.chosenMultipliersValid = 0;
  b.termination.subproblemSolved = 0;
  b.termination.jtcNorm = b.termination.weightedResidual = 0.0;
  b.termination.feasOnlyDualBar = b.termination.feasOnlyDualSlack = 0.0;
}

void barrierTerminationTest(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  SolveProgress &s = ctx->progress;
  const SolveStatistics &st = ctx->stats;
  const double userObj = objInternalToUser(ctx, ip.obj);
  const Tolerances t = computeTolerances(ctx, userObj);

  const bool rejected = b.loop.stepOutcome == OUTCOME_REJECTED && st.minorIters >= 1 && b.systems.refactorRequest == 0;
  if (rejected) {
    b.muRule.muUpdateDue = b.termination.subproblemSolved = 0;
  } else {
    b.iterate.feasError = b.layout.numRows < 1 ? 0.0 : maxAbsValue(ctx, b.layout.numRows, b.iterate.residual, 1);
    double varErr = 0.0, conErr = 0.0;
    s.absFeasError = computeFeasError(ip.numVars, ip.numCons, ip.x, ip.xLo, ip.xUp, ip.c, ip.cLo, ip.cUp, &varErr,
                                      &conErr);
    // What the complementarity penalty rule reads of this point.
    b.comp.penaltyFeasTol = t.feasTol;
    b.comp.feasErrorNoComp = s.absFeasError;
    if (ip.numCompPairs > 0) {
      b.comp.compViolationCur = compViolation(ctx, ip.x);
      s.absFeasError = std::max(s.absFeasError, b.comp.compViolationCur);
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
    b.termination.kktErrorPrev = st.minorIters > 0 ? b.iterate.kktError : kkt;
    b.iterate.kktError = kkt;
    b.comp.progressValue = kkt;

    if (b.systems.refineCount == 0) saveCurrentAsBest(ctx);

    const bool feasible = feasiblePoint(ctx);
    const OptionFields &o = ctx->options;
    if (b.feasibility.feasOnlyMode == 0 && feasible) {
      if (s.absOptError <= t.optTol && stationarityMeasurable(ctx, t.optTol) &&
          dualityGapSmall(ctx, userObj)) {
        s.converged = 1;
      } else if (fabs(o.fstopval) < FSTOPVAL_OFF && (maximizing(ctx) ? userObj >= o.fstopval : userObj <= o.fstopval)) {
        s.converged = 1;
        s.fstopvalHit = 1;
        ctx->header.fstopvalReached = 1;
      }
    }

    if (b.systems.refineCount > 0) {
      if (s.converged != 0 && b.iterate.kktError <= b.termination.kktErrorPrev) {
        saveCurrentAsBest(ctx);
      } else {
        if (ctx->lateOptions.debug == 1) printMessage(ctx, "Restore Solution...\n");
        // A failed evaluation of the restored point's derivatives ends the
        // solve with its code.
        if (!restoreSavedBest(ctx)) return;
        b.step.primalStepNorm = 0.0;
        s.converged = 1;
      }
    }
    if (s.converged != 0) {
      b.termination.subproblemSolved = 1;
      b.muRule.muUpdateDue = 1;
      ctx->returnCode = 0;
    } else {
      const bool held = b.termination.subproblemSolved == 0 && (monotoneRule(ctx) || safeguardInForce(b));
      b.muRule.muUpdateDue = (b.loop.stepOutcome == OUTCOME_FAILED || b.muRule.subproblemSteps == 0 ||
                              b.layout.numSlacks < 1 || b.merit.watchdogState != 0 || held)
                                 ? 0
                                 : 1;
      if (b.feasibility.initShiftPending != 0) {
        if (st.iters == 0) {
          if (b.termination.subproblemSolved != 0)
            b.feasibility.initShiftPending = 0;
          else
            b.muRule.muUpdateDue = 0;
        } else {
          b.muRule.muUpdateDue = 1;
        }
      }
    }
    b.systems.refactorRequest = 0;
    if (s.converged != 0) return;
  }

  int code = 0;
  if (st.minorIters >= 1 && b.loop.stepOutcome != OUTCOME_FAILED) code = stopTests(ctx, t, userObj);
  if (!rejected) b.termination.prevUserObj = userObj;
  if (code == 0 && s.converged == 0) code = timeLimit(ctx);
  if (code != 0) ctx->returnCode = code;
}

void updateRelaxWeights(ODX_context *ctx, const double *primal, double *relaxPenalty, double *objWeight) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &s = ctx->progress;
  const bool feasSwitching = b.feasibility.feasSwitching != 0;
  const double a = nodeSubsolve(ctx) && !feasSwitching ? nodePenaltyCap(ctx) : b.feasibility.relaxPenaltyCap;
  const bool inFeasPhase = ctx->barrierRestart.restartMode == RESTART_IN_FEAS_PHASE;
  const int iterations = inFeasPhase ? ctx->stats.barPhase3Iters : ctx->stats.iters;
  const bool feasible = feasiblePoint(ctx);
  double P = *relaxPenalty, W = *objWeight;
  const double e = penaltyError(b, primal, 1);
  const double largestRelax = maxRelaxValue(b, primal);

  bool increase = false, decrease = false;
  if (iterations > 0 || b.feasibility.getFeasible == 0) {
    if (feasible) {
      decrease = W < 1.0 && P >= a && (inFeasPhase || P > DECREASE_RATIO * W);
    } else if (largestRelax > s.feasScale * b.muRule.muTarget && (P < a || W > MACHINE_EPS)) {
      double lastThree = 0.0;
      for (int k = 0; k < std::min(3, b.feasibility.penaltyErrorCount); k++)
        lastThree = std::max(lastThree, b.feasibility.penaltyErrors[k]);
      const bool stalled = iterations >= 4 && b.feasibility.penaltyErrorCount > 0 && e > STALL_RATIO * lastThree;
      increase = (b.termination.subproblemSolved != 0 && iterations > 0) || stalled;
    }
  } else if (!feasible) {
    b.feasibility.relaxUpdateDue = 1;
  }
  if (P > 10.0 * a) {
    if (W > MACHINE_EPS) W = std::max(MACHINE_EPS, W * a / P);
    P = a;
  }
  double largestRecent = HUGE_VAL;
  if (iterations > RELAX_STUCK_ITERS) {
    largestRecent = 0.0;
    for (int k = 0; k < b.feasibility.penaltyErrorCount; k++)
      largestRecent = std::max(largestRecent, b.feasibility.penaltyErrors[k]);
    if (!feasible && b.feasibility.feasOnlyMode == 0 && e > STUCK_RATIO * largestRecent) increase = true;
  }
  for (int k = FeasibilityRecord::PENALTY_HISTORY - 1; k > 0; k--)
    b.feasibility.penaltyErrors[k] = b.feasibility.penaltyErrors[k - 1];
  b.feasibility.penaltyErrors[0] = e;
  b.feasibility.penaltyErrorCount = std::min(b.feasibility.penaltyErrorCount + 1, FeasibilityRecord::PENALTY_HISTORY);

  const bool due = b.feasibility.relaxUpdateDue != 0;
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
    b.termination.subproblemSolved = 0;
    if (monotoneRule(ctx) || safeguardInForce(b)) b.muRule.muUpdateDue = 0;
  }

  if (P >= a && W <= MACHINE_EPS) {
    if (b.feasibility.feasOnlyMode == 0) {
      b.feasibility.relaxSavedMeritPenalty = b.modes.nu;
      b.feasibility.relaxSavedMu = b.muRule.mu;
      b.modes.muRule = MURULE_MONOTONE;
      b.feasibility.feasOnlyMode = 1;
    }
    b.feasibility.relaxPhaseCount++;
    if (nodeSubsolve(ctx) && !feasible && e > STUCK_RATIO * largestRecent &&
        b.feasibility.relaxPhaseCount > RELAX_STUCK_ITERS) {
      ctx->returnCode = ODX_RC_INFEASIBLE;
      b.loop.stepOutcome = OUTCOME_FAILED;
    }
  } else {
    if (b.feasibility.feasOnlyMode != 0 && !feasSwitching) {
      b.modes.nu = b.feasibility.relaxSavedMeritPenalty;
      b.muRule.mu = b.feasibility.relaxSavedMu;
    }
    b.feasibility.feasOnlyMode = 0;
    b.feasibility.relaxPhaseCount = 0;
  }
  b.feasibility.relaxUpdateDue = 0;
  *relaxPenalty = P;
  *objWeight = W;
}

int barrierFinish(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  BarrierRestart &r = ctx->barrierRestart;
  // A failed evaluation of the restored point's derivatives ends the solve
  // with its code, also where a restart was due.
  if (b.termination.bestPointSaved != 0 && !restoreSavedBest(ctx)) r.restartFlag = 0;
  if (r.restartFlag == 0) {
    // A solve that ends inside the feasibility phase ends with the modes
    // it had before (the crossover and the driver read them).
    if (r.restartMode == RESTART_IN_FEAS_PHASE) restoreFeasibilityPhaseModes(b.modes, ctx->barrierRestart);
    closeDebugFilesIP(ctx);
  }
  ctx->solveStatus = SOLVE_STATUS_DONE;
  return r.restartFlag;
}

double minInequalityMultiplier(const BarrierState &b, const double *lambda) {
  if (b.layout.numRows < 1 || b.layout.numSlacks < 1) return 0.0;
  double smallest = STAT_CAP;
  forEachSlackProduct(b, [&](int, int row, int partner) {
    smallest = std::min(smallest, std::min(slackMultiplier(lambda, row, partner), STAT_CAP));
  });
  return smallest;
}

double maxSlack(const BarrierState &b, const double *primal) {
  double big = 0.0;
  for (int k = b.layout.numBarVars; k < b.layout.numPrimal; k++) big = std::max(big, primal[k]);
  return big;
}

double minSlack(const BarrierState &b, const double *primal) {
  if (b.layout.numSlacks < 1) return 0.0;
  double small = primal[b.layout.numBarVars];
  for (int k = b.layout.numBarVars; k < b.layout.numPrimal; k++) small = std::min(small, primal[k]);
  return small;
}

double maxRelaxValue(const BarrierState &b, const double *primal) {
  double big = 0.0;
  for (int j = b.layout.numVarsWithRelax - b.layout.numRelaxVars; j < b.layout.numVarsWithRelax; j++)
    big = std::max(big, primal[j]);
  return big;
}

double penaltyError(const BarrierState &b, const double *primal, int positiveParts) {
  double sum = 0.0;
  for (int j = b.layout.numVarsWithRelax - b.layout.numRelaxVars; j < b.layout.numVarsWithRelax; j++)
    sum += positiveParts != 0 ? std::max(0.0, primal[j]) : primal[j];
  return sum;
}

double mostNegativeMultiplier(const BarrierState &b, const double *y) {
  if (b.layout.numSlacks < 1) return 0.0;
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
