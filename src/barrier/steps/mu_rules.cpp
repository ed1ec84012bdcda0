#include "barrier/steps/mu_rules.h"
#include "barrier/basics/barrier_jacobian.h"

#include <math.h>

#include <algorithm>

#include "barrier/basics/barrier_arrays.h"
#include "barrier/basics/slack_products.h"
#include "barrier/steps/direct_step.h"
#include "core/memory.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "problem/quasi_newton/quasi_newton.h"

namespace {

// The largest barrier parameter any rule sets.
constexpr double MU_HIGHEST = 1e16;
// Floor rule: far from a solution (errors above the limit) mu stays at
// least the cap; closer in the floor follows the errors.
constexpr double FLOOR_ERROR_LIMIT = 0.01;
constexpr double FLOOR_CAP = 1e-8;
constexpr double FLOOR_ERROR_FACTOR = 1e-6;
// Statistics: the running minimum starts here.
constexpr double STATS_MIN_START = 1e20;
// An average (or centrality ratio) below this is taken as zero.
constexpr double ZERO_AVERAGE = 1e-15;
// Adaptive centring: sigma = SIGMA_SCALE * min(SIGMA_SLOPE (1 - xi) / xi,
// SIGMA_LIMIT)^3, SIGMA_FULL for a vanishing xi (= its largest value).
constexpr double SIGMA_SCALE = 0.1;
constexpr double SIGMA_SLOPE = 0.05;
constexpr double SIGMA_LIMIT = 2.0;
constexpr double SIGMA_FULL = 0.8;
// Clip around a reference m: [max(min(1e-8 m, m^2), lowest),
// min(max(sqrt(m), 1e8 m), highest)]; one update cannot jump arbitrarily
// far from the parameter in force.
constexpr double CLIP_DOWN = 1e-8;
constexpr double CLIP_UP = 1e8;
// Monotone rule: a subproblem solved in few steps allows a deep cut.
constexpr int MONOTONE_QUICK_STEPS = 2;
constexpr double MONOTONE_DEEP_CUT = 0.01;
constexpr double MONOTONE_CUT = 0.2;
// Safeguard mode's first update: a little below the complementarity.
constexpr double SAFEGUARD_FACTOR = 0.8;
// Start-point strategy: the target starts an order of magnitude below mu.
constexpr double SHIFT_TARGET_FACTOR = 0.1;
// The rules measure the products as they are, not capped by the slacks.
constexpr int EXACT_PRODUCTS = 1;

// max(floor rule, muMin): the value every rule ends with.
double floored(const BarrierState &b, const MuFloorTerms &t, double mu) {
  return std::max(muFloor(b, t, mu), b.muRule.muMin);
}

// The target clipped to the interval the reference m allows.
double clipAroundReference(double target, double m) {
  const double lower = std::max(std::min(CLIP_DOWN * m, m * m), MU_LOWEST);
  const double upper = std::min(std::max(sqrt(m), CLIP_UP * m), MU_HIGHEST);
  return std::min(std::max(target, lower), upper);
}

// Negative inequality and pair multipliers become 0; a range row keeps a
// negative entry as long as its sum with its (clipped) pair stays >= 0.
void clipSlackMultipliers(const BarrierState &b, double *y) {
  forEachSlackProduct(b, [&](int, int row, int partner) {
    if (partner < 0) {
      y[row] = std::max(y[row], 0.0);
    } else if (y[row] + y[partner] < 0.0) {
      y[row] = -y[partner];
    }
  });
}

}  // namespace

MuFloorTerms muFloorTerms(const ODX_context *ctx) {
  return MuFloorTerms{ctx->progress.absOptError,
                      ctx->internal.numCompPairs > 0 && quasiNewtonHessian(ctx->options.hessopt)};
}

double muFloor(const BarrierState &b, const MuFloorTerms &t, double value) {
  double floor = MU_LOWEST;
  if (!muRuleInForce(b.modes).monotone && b.muRule.forcedMuCuts < 2 && !t.quasiNewtonMpec) {
    // The absolute optimality error of the internal problem, kept by the
    // termination test.
    const double e = std::max(t.absOptError, b.iterate.feasError);
    floor = e > FLOOR_ERROR_LIMIT ? FLOOR_CAP : std::min(std::max(FLOOR_ERROR_FACTOR * e, MU_LOWEST), FLOOR_CAP);
  }
  return std::max(value, floor);
}

double fracToBoundaryRule(const BarrierIterate &iterate, double mu) {
  return std::max(TAU_MIN, std::min(1.0 - mu, 1.0 - iterate.kktError));
}

ComplementarityStats complementarityStats(const BarrierState &b, const double *primal, const double *lambda,
                                          int exact) {
  ComplementarityStats st{0.0, 0.0, 0.0, 0.0};
  if (b.layout.numSlacks <= 0) return st;
  st.min = STATS_MIN_START;
  forEachSlackProduct(b, [&](int slack, int row, int partner) {
    const double multiplier = partner < 0 ? lambda[row] : lambda[row] + lambda[partner];
    const double s = std::max(primal[slack], 0.0);
    double p = std::max(multiplier, 0.0) * s;
    if (exact == 0) p = std::min(p, s);
    st.sum += p;
    st.min = std::min(st.min, p);
    st.max = std::max(st.max, p);
  });
  if (st.sum <= 0.0) st.sum = st.min = 0.0;
  st.min = std::max(st.min, 0.0);
  st.max = std::max(st.max, 0.0);
  st.average = st.sum / b.layout.numSlacks;
  return st;
}

double maxAbsMultiplier(ODX_context *ctx, const double *v) {
  const int rows = ctx->barrier.layout.numRows;
  return rows < 1 ? 0.0 : maxAbsValue(ctx, rows, v, 1);
}

double adaptiveMuRule(const BarrierState &b, const MuFloorTerms &t, const double *primal, const double *lambda,
                      double reference) {
  const ComplementarityStats st = complementarityStats(b, primal, lambda, EXACT_PRODUCTS);
  double target = 0.0;
  if (fabs(st.average) >= ZERO_AVERAGE) {
    const double xi = st.min / st.average;
    double sigma = SIGMA_FULL;
    if (fabs(xi) >= ZERO_AVERAGE) sigma = SIGMA_SCALE * pow(std::min(SIGMA_SLOPE * (1.0 - xi) / xi, SIGMA_LIMIT), 3);
    target = sigma * st.average;
  }
  return floored(b, t, clipAroundReference(target, reference));
}

PredictorResult mehrotraMuRule(BarrierState &b, const InternalProblem &ip, const MuFloorTerms &t, double currentSum,
                               const double *dz, const double *dlambda) {
  const BoundaryStep steps = stepToBoundary(b, ip, b.iterate.primal, dz, b.iterate.lambda, dlambda, 1.0);
  const double aP = steps.alphaPrimal, aD = steps.alphaDual;

  double *x = b.merit.primalTrial;
  for (int j = 0; j < b.layout.numBarVars; j++) x[j] = b.iterate.primal[j] + aP * dz[j];
  for (int j = b.layout.numBarVars; j < b.layout.numPrimal; j++)
    x[j] = std::max(0.0, b.iterate.primal[j] * (1.0 + aP * dz[j]));
  // Between the two solves of the Direct step the step solves' vectors
  // hold nothing.
  double *y = b.work.kktWork1;
  for (int i = 0; i < b.layout.numRows; i++) y[i] = b.iterate.lambda[i] + aD * dlambda[i];
  clipSlackMultipliers(b, y);

  double target = 0.0;
  if (currentSum > 0.0 && b.layout.numSlacks > 0) {
    const double ratio = complementarityStats(b, x, y, EXACT_PRODUCTS).sum / currentSum;
    target = ratio * ratio * ratio * currentSum / b.layout.numSlacks;
  }
  b.muRule.muCandidate = floored(b, t, clipAroundReference(target, b.muRule.muPrev));
  return PredictorResult{b.muRule.muCandidate, aP, aD};
}

void applyBarrierParameter(BarrierState &b, const MuFloorTerms &t, double mu) {
  b.muRule.mu = floored(b, t, mu);
  b.muRule.muTarget = b.muRule.mu;
  b.muRule.muPow04 = pow(b.muRule.mu, 0.4);
  b.step.fracToBoundary = fracToBoundaryRule(b.iterate, b.muRule.mu);
}

namespace {

// The start-point strategy's mu: the size of the dual residual without the
// slack gradient, g = [barGrad over the barrier variables; 0] - J^T lambda,
// measured by its largest entry over the barrier variables, the mean |g|
// over the slacks (their complementarity) and feasError.
double startShiftMu(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  double *g = b.work.primalWork1;
  barrierJacTransVec(ctx, b.iterate.lambda, g);
  double a = 0.0, c = 0.0;
  for (int j = 0; j < b.layout.numBarVars; j++) a = std::max(a, fabs(b.iterate.barGrad[j] - g[j]));
  for (int j = b.layout.numBarVars; j < b.layout.numPrimal; j++) c += fabs(g[j]);
  if (b.layout.numSlacks > 0) c /= b.layout.numSlacks;
  // g is scratch: under Direct steps its pages go back rather than stay
  // resident through the rest of the run.
  if (cgVectorsOnDemand(ctx)) discardBlockPages(g);
  return std::max(std::max(c, a), b.iterate.feasError);
}

// The monotone cut: a subproblem solved in few steps allows a deep one.
double monotoneCut(BarrierState &b, const MuFloorTerms &, double mu) {
  b.muRule.muPrev = mu;
  return mu * (b.muRule.subproblemSteps > MONOTONE_QUICK_STEPS ? MONOTONE_CUT : MONOTONE_DEEP_CUT);
}

double adaptiveUpdate(BarrierState &b, const MuFloorTerms &t, double mu) {
  b.muRule.muPrev = mu;
  return adaptiveMuRule(b, t, b.iterate.primal, b.iterate.lambda, mu);
}

// The predictor rules set mu in the Direct step; a solved subproblem
// leaves it as it is.
double keepMu(BarrierState &, const MuFloorTerms &, double mu) { return mu; }

double plainTarget(double target, double, double, double) { return target; }
double dampedSecondOrder(double target, double q, double alphaP, double alphaD) { return target - alphaP * alphaD * q; }
double fullSecondOrder(double target, double q, double, double) { return target - q; }

// Indexed by the bar_murule value; entry 0 stands for any value outside
// the rules.
constexpr MuRuleEntry MU_RULE_TABLE[] = {
    {false, false, false, plainTarget, keepMu},               // not a rule
    {true, false, false, plainTarget, monotoneCut},           // 1 monotone
    {false, false, false, plainTarget, adaptiveUpdate},       // 2 adaptive
    {false, true, false, plainTarget, keepMu},                // 3 probing
    {false, true, false, dampedSecondOrder, keepMu},          // 4 damped predictor-corrector
    {false, true, false, fullSecondOrder, keepMu},            // 5 full predictor-corrector
    {false, true, true, plainTarget, keepMu},                 // 6 quality function
};
constexpr int MU_RULE_COUNT = sizeof(MU_RULE_TABLE) / sizeof(MU_RULE_TABLE[0]);

}  // namespace

const MuRuleEntry &muRuleEntry(int rule) { return MU_RULE_TABLE[rule > 0 && rule < MU_RULE_COUNT ? rule : 0]; }

const MuRuleEntry &muRuleInForce(const BarrierModes &modes) { return muRuleEntry(modes.muRule); }

void updateBarrierParameter(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const MuFloorTerms terms = muFloorTerms(ctx);
  const MuRuleEntry &rule = muRuleInForce(b.modes);
  if (b.feasibility.initShiftPending != 0) {
    double mu = b.muRule.mu;
    if (b.modes.initPt == INITPT_SHIFT) mu = startShiftMu(ctx);
    b.muRule.mu = floored(b, terms, mu);
    b.muRule.muTarget = SHIFT_TARGET_FACTOR * b.muRule.mu;
    b.muRule.muPrev = b.muRule.mu;
    b.feasibility.initShiftPending = 0;
    return;
  }
  double mu = b.muRule.mu;
  if (b.muRule.forcedMuCuts >= 2 || b.systems.refineCount > 0) {
    b.muRule.muPrev = mu;
    mu = MU_LOWEST;
  } else if (rule.monotone || (b.muRule.muSafeguard != 0 && b.muRule.muSafeguardIters > 1)) {
    mu = monotoneCut(b, terms, mu);
  } else if (b.muRule.muSafeguard != 0 && b.muRule.muSafeguardIters == 1) {
    const ComplementarityStats st = complementarityStats(b, b.iterate.primal, b.iterate.lambda, EXACT_PRODUCTS);
    mu = std::min(std::max(SAFEGUARD_FACTOR * std::min(st.average, b.muRule.safeguardCompRef), MU_LOWEST), MU_HIGHEST);
  } else {
    mu = rule.afterSubproblem(b, terms, mu);
  }
  applyBarrierParameter(b, terms, mu);
}
