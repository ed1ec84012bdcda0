/*
 * Checks how the barrier parameter mu is chosen, from hand-made points whose slack and multiplier
 * products are easy to work out. Fixtures fill one shared barrier state; the rule functions then
 * read it, some directly with an explicit reference or step, others through
 * updateBarrierParameter, which also writes the previous mu, the target mu and the fraction to the
 * boundary. The floor, complementarity and fraction-to-boundary tests come first because the later
 * expected values build on those results. A test must therefore set dimensions, then the point,
 * then the mu fields, before it calls a rule.
 */
#include "barrier/steps/mu_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "barrier_test_support.h"

namespace {

// Absolute tolerance for quantities of order one, such as step lengths and complementarity sums.
// Values of mu go down to 3e-16, where this bound would accept nearly anything, so they are
// compared with expectRel.
constexpr double TOL = 1e-12;

// Relative comparison for values that span many orders of magnitude.
void expectRel(double actual, double expected, const std::string &name) {
  // The bound scales with the expected value, so an expected 0 would demand exact equality.
  EXPECT_NEAR(actual, expected, 1e-12 * std::fabs(expected)) << name;
}

// A fixture with one free variable and one inequality row per slack (no
// equality rows, no pairs); lambda follows the rows.
struct IneqFixture : BarrierFixture {
  IneqFixture(const std::vector<double> &slacks, const std::vector<double> &multipliers) {
    ip.numVars = 1;
    b.layout.numIneqRows = (int)slacks.size();
    // The counts must be in place before this call. The array sizes further down read numPrimal
    // and numRows, which the constructor does not set itself.
    finishDimensions();
    std::vector<double> primal{0.0};
    primal.insert(primal.end(), slacks.begin(), slacks.end());
    // Entry 0 is x = 0 and slack i sits at entry 1 + i. Because x starts at 0, a trial x equals
    // the scaled step itself, which the predictor test relies on.
    setPoint(primal, {}, 0.0, 0.1);
    setDoubles(&b.iterate.lambda, multipliers);
    // mehrotraMuRule leaves its trial point in primalTrial, so the array needs its full length
    // before the call. The two work arrays are sized to match the rows and the primal entries.
    setDoubles(&b.merit.primalTrial, std::vector<double>(b.layout.numPrimal, 0.0));
    setDoubles(&b.work.kktWork1, std::vector<double>(b.layout.numRows, 0.0));
    setDoubles(&b.work.primalWork1, std::vector<double>(b.layout.numPrimal, 0.0));
    ctx->barrier.modes.muRule = MURULE_ADAPTIVE;
    b.muRule.muMin = 3e-16;
  }
};

// The floor is 1e-6 times the larger of the two errors, held between 3e-16 and 1e-8. An error of
// 0.02 gives 2e-8 and is cut to 1e-8; 1e-5 gives 1e-11; 1e-12 gives 1e-18 and is raised to 3e-16.
// The monotone rule, two forced cuts, or complementarity pairs with a quasi-Newton Hessian skip
// the error and go straight to 3e-16.
TEST(MuFloor, FollowsTheErrorsUnlessTheRuleOrTheForcedCutsSayOtherwise) {
  struct Case {
    const char *name;
    int rule, forcedCuts, mpecPairs, hessopt;
    double optError, feasError, floor;
  } cases[] = {
      {"far from a solution", MURULE_ADAPTIVE, 0, 0, 1, 0.02, 0.0, 1e-8},
      {"feasibility error counts too", MURULE_DAMPMPC, 0, 0, 1, 0.0, 0.02, 1e-8},
      {"1e-6 times the error", MURULE_ADAPTIVE, 0, 0, 1, 1e-5, 1e-7, 1e-11},
      {"the larger error counts", MURULE_ADAPTIVE, 0, 0, 1, 1e-7, 1e-5, 1e-11},
      {"error 0.01 exactly", MURULE_ADAPTIVE, 0, 0, 1, 0.01, 0.0, 1e-8},
      {"1e-18 clamped to 3e-16", MURULE_ADAPTIVE, 0, 0, 1, 1e-12, 0.0, 3e-16},
      {"monotone rule", MURULE_MONOTONE, 0, 0, 1, 0.02, 0.0, 3e-16},
      {"two forced cuts", MURULE_ADAPTIVE, 2, 0, 1, 0.02, 0.0, 3e-16},
      {"one forced cut keeps the error rule", MURULE_ADAPTIVE, 1, 0, 1, 0.02, 0.0, 1e-8},
      {"MPEC with BFGS", MURULE_ADAPTIVE, 0, 1, 2, 0.02, 0.0, 3e-16},
      {"MPEC with L-BFGS", MURULE_ADAPTIVE, 0, 1, 6, 0.02, 0.0, 3e-16},
      {"MPEC with exact Hessians", MURULE_ADAPTIVE, 0, 1, 1, 0.02, 0.0, 1e-8},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.ctx->barrier.modes.muRule = tc.rule;
    fx.b.muRule.forcedMuCuts = tc.forcedCuts;
    fx.ip.numCompPairs = tc.mpecPairs;
    fx.ip.isMPEC = tc.mpecPairs > 0;
    fx.ctx->options.hessopt = tc.hessopt;
    fx.ctx->progress.absOptError = tc.optError;
    fx.b.iterate.feasError = tc.feasError;
    expectRel(muFloor(fx.ctx->barrier, muFloorTerms(fx.ctx), 0.0), tc.floor, tc.name);
    // The last argument is a further lower bound: 0.5 lies above each floor in the table and must
    // come back unchanged, also in the rows that give 3e-16.
    EXPECT_EQ(muFloor(fx.ctx->barrier, muFloorTerms(fx.ctx), 0.5), 0.5) << tc.name;
  }
}

// The expected value is max(0.995, 1 - max(mu, kktError)). With mu 1e-3 and error 1e-2 the error
// decides: 1 - 0.01 = 0.99 is raised to 0.995. With mu 1e-4 and error 1e-3 the result is 0.999,
// not 0.9999.
TEST(FracToBoundaryRule, StaysAt0995UntilMuAndTheKktErrorAreSmall) {
  struct Case {
    double mu, kktError, tau;
  } cases[] = {
      {0.01, 0.01, 0.995}, {0.006, 0.1, 0.995}, {1e-3, 1e-2, 0.995},
      {1e-3, 1e-4, 0.999}, {1e-4, 1e-3, 0.999}, {1e-8, 1e-9, 1.0 - 1e-8},
      {0.0, 0.0, 1.0},
  };
  for (const Case &tc : cases) {
    BarrierFixture fx;
    fx.b.iterate.kktError = tc.kktError;
    EXPECT_NEAR(fracToBoundaryRule(fx.ctx->barrier.iterate, tc.mu), tc.tau, 1e-15) << tc.mu << " " << tc.kktError;
  }
}

// Rows: a plain inequality row (slack s0), a range row (slack s1), the
// lower pair of x (slack t0) and the range row's pair (slack t1).
// Primal: x s0 s1 t0 t1; rows: row0 row1 pair0 pair1.
struct MixedFixture : BarrierFixture {
  MixedFixture(const std::vector<double> &slacks, const std::vector<double> &multipliers) {
    ip.numVars = 1;
    b.layout.numIneqRows = 2;
    b.layout.numPairs = 2;
    b.layout.numRangeRows = 1;
    setInts(&b.layout.genRowIsRange, {0, 1});
    // Indices are 1-based and 0 means no pair. The 4 is the range row's pair counted among the
    // rows (row0, row1, pair0, pair1), while the 3 in pairVar is slack s1 counted among the primal
    // entries (x, s0, s1, t0, t1).
    setInts(&b.layout.genRowRangePair, {0, 4});
    setInts(&b.layout.pairVar, {1, 3});
    setPairSides({1, 0});
    finishDimensions();
    std::vector<double> primal{2.0};
    primal.insert(primal.end(), slacks.begin(), slacks.end());
    setPoint(primal, {}, 0.0, 0.1);
    setDoubles(&b.iterate.lambda, multipliers);
  }
};

// A range row is weighed with its own multiplier plus that of its pair, so -0.2 and 3 give 2.8 and
// not a clipped 0. Products that clip to zero still count in the average: the third case divides
// 0.2 by 4 and gives 0.05.
TEST(ComplementarityStats, RangeRowsGiveTwoProductsAndExactZeroCapsEachBySlack) {
  struct Case {
    const char *name;
    std::vector<double> slacks, lambda;
    int exact;
    double sum, min, max, average;
  } cases[] = {
      // Products: row0 0.5*4 = 2, range pair 3*1.5 = 4.5, range row
      // (-0.2 + 3)*0.5 = 1.4, x's pair 0.1*2 = 0.2.
      {"exact products", {4.0, 0.5, 2.0, 1.5}, {0.5, -0.2, 0.1, 3.0}, 1, 8.1, 0.2, 4.5, 8.1 / 4},
      // Each product capped by its slack: 2, 1.5, 0.5, 0.2.
      {"capped by the slack", {4.0, 0.5, 2.0, 1.5}, {0.5, -0.2, 0.1, 3.0}, 0, 4.2, 0.2, 2.0, 4.2 / 4},
      // Negative multipliers and slacks count as 0; the range row's sum
      // 0.3 - 0.4 < 0 too.
      {"negative parts count as zero", {4.0, -0.5, 2.0, 1.5}, {-1.0, 0.3, 0.1, -0.4}, 1, 0.2, 0.0, 0.2, 0.05},
      {"nothing positive", {4.0, 0.5, 2.0, 1.5}, {-1.0, 0.0, -0.1, 0.0}, 1, 0.0, 0.0, 0.0, 0.0},
  };
  for (const Case &tc : cases) {
    MixedFixture fx(tc.slacks, tc.lambda);
    const ComplementarityStats st = complementarityStats(fx.b, fx.b.iterate.primal, fx.b.iterate.lambda, tc.exact);
    EXPECT_NEAR(st.sum, tc.sum, TOL) << tc.name;
    EXPECT_NEAR(st.min, tc.min, TOL) << tc.name;
    EXPECT_NEAR(st.max, tc.max, TOL) << tc.name;
    EXPECT_NEAR(st.average, tc.average, TOL) << tc.name;
  }
}

TEST(ComplementarityStats, WithoutSlacksEverythingIsZero) {
  BarrierFixture fx;
  fx.ip.numVars = 2;
  fx.finishDimensions();
  fx.setPoint({1.0, 2.0}, {}, 0.0, 0.1);
  // With no slacks the average would be 0 / 0, so all four results must come out as plain zeros.
  // The null multiplier array also requires that nothing is read from it.
  const ComplementarityStats st = complementarityStats(fx.b, fx.b.iterate.primal, nullptr, 1);
  EXPECT_EQ(st.sum, 0.0);
  EXPECT_EQ(st.min, 0.0);
  EXPECT_EQ(st.max, 0.0);
  EXPECT_EQ(st.average, 0.0);
}

TEST(MaxAbsMultiplier, LargestMagnitudeAndZeroWithoutRows) {
  // The largest magnitude belongs to a negative multiplier, so a maximum taken without the
  // absolute value would give 2.
  IneqFixture fx({1.0, 1.0, 1.0}, {1.0, -5.0, 2.0});
  EXPECT_EQ(maxAbsMultiplier(fx.ctx, fx.b.iterate.lambda), 5.0);
  BarrierFixture empty;
  empty.finishDimensions();
  EXPECT_EQ(maxAbsMultiplier(empty.ctx, nullptr), 0.0);
}

// Two rows with products xi*a and (2 - xi)*a (slacks 1): average a,
// centrality min/average = xi.
TEST(AdaptiveMuRule, CentringFollowsTheCentralityRatio) {
  // The expected sigma is 0.1 * min(0.05 * (1 - xi) / xi, 2)^3. At xi = 0.01 the inner value 4.95
  // is cut to 2, giving 0.1 * 8 = 0.8; at xi = 1 it is 0. At xi = 0 the quotient has no finite
  // value and the cut at 2 must still apply.
  struct Case {
    const char *name;
    double xi, sigma;
  } cases[] = {
      {"well centred (xi = 1): no target", 1.0, 0.0},
      {"xi = 0.01: the largest sigma", 0.01, 0.8},
      {"xi = 0.05", 0.05, 0.1 * std::pow(0.05 * 0.95 / 0.05, 3)},
      {"xi = 0: the largest sigma", 0.0, 0.8},
  };
  const double a = 1e-3, mu = 1e-4;
  for (const Case &tc : cases) {
    IneqFixture fx({1.0, 1.0}, {tc.xi * a, (2.0 - tc.xi) * a});
    const double target = tc.sigma * a;
    // Below the clip interval [1e-12, 1e4] the lower end is taken.
    const double expected = target > 1e-12 ? target : 1e-12;
    expectRel(adaptiveMuRule(fx.ctx->barrier, muFloorTerms(fx.ctx), fx.b.iterate.primal, fx.b.iterate.lambda, mu),
              expected, tc.name);
  }
}

// The clip interval around the reference: a zero target shows its lower
// end, a huge one (products 1 and 1e6: sigma 0.8, target about 4e5) its
// upper end.  The error floor stays at 3e-16.
TEST(AdaptiveMuRule, ClipIntervalFollowsTheReference) {
  // The lower end is 1e-8 times the reference, but not below 3e-16: a reference of 1e-10 would
  // otherwise give 1e-18. The upper end is 1e8 times the reference in the first three rows, while
  // the last row expects 1e16 where that product would be 1e20.
  struct Case {
    double reference;
    double lower, upper;
  } cases[] = {
      {1e-4, 1e-12, 1e4},
      {1e-10, 3e-16, 0.01},
      {1.0, 1e-8, 1e8},
      {1e12, 1e4, 1e16},
  };
  for (const Case &tc : cases) {
    // Zero multipliers make the average 0, so the ratio min / average is undefined; the target
    // must still come out as 0 and fall to the lower end.
    IneqFixture zero({1.0, 1.0}, {0.0, 0.0});
    expectRel(adaptiveMuRule(zero.ctx->barrier, muFloorTerms(zero.ctx), zero.b.iterate.primal, zero.b.iterate.lambda,
                             tc.reference),
              tc.lower, "lower");
    IneqFixture huge({1.0, 1000.0}, {1.0, 1e20});
    expectRel(adaptiveMuRule(huge.ctx->barrier, muFloorTerms(huge.ctx), huge.b.iterate.primal, huge.b.iterate.lambda,
                             tc.reference),
              tc.upper, "upper");
  }
}

TEST(AdaptiveMuRule, TheErrorFloorLiftsAClippedValue) {
  IneqFixture fx({1.0, 1.0}, {0.0, 0.0});
  // 1e-6 * 0.5 is 5e-7, which the floor cuts to 1e-8. The result is the larger of this floor and
  // the clipped target.
  fx.ctx->progress.absOptError = 0.5;
  // Lower clip 3e-16 at reference 1e-10, floor 1e-8 far from a solution.
  expectRel(adaptiveMuRule(fx.ctx->barrier, muFloorTerms(fx.ctx), fx.b.iterate.primal, fx.b.iterate.lambda, 1e-10),
            1e-8, "floor");
}

// Two rows, slacks (1, 2), multipliers (1, 0.5): current sum K = 2.
TEST(MehrotraMuRule, PredictorValueFromTheAffineStep) {
  // Slack entries of dz are relative to the slack: the trial slack is s * (1 + alphaP * dz). In
  // the first case s1 = 2 with -0.25 gives 1.5, not 1.75. Multiplier steps are plain additions.
  // Steps may go all the way to zero here, with no 0.995 factor: 1 - 2 * alpha = 0 gives 0.5.
  struct Case {
    const char *name;
    std::vector<double> dz, dlambda;
    double alphaP, alphaD, trialSum;
  } cases[] = {
      // Full steps: trial slacks 0.5, 1.5; multipliers 0.5, 1: S = 1.75.
      {"full steps", {0.3, -0.5, -0.25}, {-0.5, 0.5}, 1.0, 1.0, 1.75},
      // alpha_P = 0.5 (s0 reaches 0), alpha_D = 0.5 (y0 reaches 0): trial
      // slacks 0, 1.75; multipliers 0, 0.75: S = 1.3125.
      {"cut steps", {0.3, -2.0, -0.25}, {-2.0, 0.5}, 0.5, 0.5, 1.3125},
      // alpha_P = 1, alpha_D = 0.8: slacks 0.9, 1; multipliers 1.08, 0:
      // S = 0.972.
      {"dual cut", {0.0, -0.1, -0.5}, {0.1, -0.625}, 1.0, 0.8, 0.972},
  };
  for (const Case &tc : cases) {
    IneqFixture fx({1.0, 2.0}, {1.0, 0.5});
    fx.ctx->barrier.modes.muRule = MURULE_DAMPMPC;
    fx.b.muRule.muPrev = 1.0;
    fx.b.muRule.mu = 1.0;
    // The 2.0 is the current complementarity sum K, which the caller supplies: 1 * 1 + 2 * 0.5.
    const PredictorResult r =
        mehrotraMuRule(fx.ctx->barrier, fx.ctx->internal, muFloorTerms(fx.ctx), 2.0, tc.dz.data(), tc.dlambda.data());
    EXPECT_NEAR(r.alphaPrimal, tc.alphaP, TOL) << tc.name;
    EXPECT_NEAR(r.alphaDual, tc.alphaD, TOL) << tc.name;
    // (S / K)^3 K / numSlacks, clipped to [1e-8, 1e8] around muPrev 1.
    const double ratio = tc.trialSum / 2.0;
    // For full steps the ratio is 1.75 / 2 = 0.875, so the candidate is 0.875^3 = 0.6699. These
    // values stay far below the upper end, so the lower end is enough here.
    const double expected = std::max(ratio * ratio * ratio * 2.0 / 2.0, 1e-8);
    expectRel(r.muCandidate, expected, tc.name);
    EXPECT_EQ(fx.b.muRule.muCandidate, r.muCandidate) << tc.name;
    EXPECT_NEAR(fx.b.merit.primalTrial[0], tc.alphaP * tc.dz[0], TOL) << tc.name;
  }
}

// The range row 1 <= c <= 3 (slack 0.5) and its pair (slack 1.5) with a
// negative pair multiplier: the trial multipliers are clipped as the
// multiplier estimates are (pair to 0 first, then the row's sum), so the
// row's product is 0.5 * 0.5, not (0.5 - 0.05) * 0.5.
TEST(MehrotraMuRule, TrialPairMultiplierIsClippedBeforeTheRangeSum) {
  BarrierFixture fx;
  fx.oneRangeRow();
  fx.setPoint({0.0, 0.5, 1.5}, {1.5}, 0.0, 0.1);
  // The pair multiplier starts at -0.1 and its step of 0.05 leaves it at -0.05, still negative, so
  // it is clipped to 0 and the row's sum stays 0.5.
  fx.setDoubles(&fx.b.iterate.lambda, {0.5, -0.1});
  fx.setDoubles(&fx.b.merit.primalTrial, {0.0, 0.0, 0.0});
  fx.setDoubles(&fx.b.work.kktWork1, {0.0, 0.0});
  fx.b.muRule.muMin = 3e-16;
  fx.b.muRule.muPrev = 1.0;
  const std::vector<double> dz = {0.0, 0.0, 0.0}, dl = {0.0, 0.05};
  const PredictorResult r =
      mehrotraMuRule(fx.ctx->barrier, fx.ctx->internal, muFloorTerms(fx.ctx), 1.0, dz.data(), dl.data());
  // A multiplier that is already negative and grows must not shorten the dual step.
  EXPECT_EQ(r.alphaDual, 1.0);
  // S = 0.25 against K = 1 over two slacks.
  expectRel(r.muCandidate, 0.25 * 0.25 * 0.25 / 2.0, "clipped pair");
}

TEST(MehrotraMuRule, NoComplementarityGivesTheLowerClip) {
  IneqFixture fx({1.0, 2.0}, {0.0, 0.0});
  fx.b.muRule.muPrev = 1e-4;
  // The trial multipliers become positive, so S > 0 while K = 0 and S / K cannot be formed. The
  // result is then the lower end, 1e-8 * muPrev = 1e-12.
  const std::vector<double> dz = {0.0, 0.1, 0.1}, dl = {0.1, 0.1};
  expectRel(
      mehrotraMuRule(fx.ctx->barrier, fx.ctx->internal, muFloorTerms(fx.ctx), 0.0, dz.data(), dl.data()).muCandidate,
      1e-12, "K = 0");
}

// Monotone and safeguard paths, from mu = 0.01 with the error floor at
// 3e-16 (errors 0).
TEST(UpdateBarrierParameter, MonotoneCutDependsOnTheSubproblemSteps) {
  // The cut depends on how many steps the last subproblem took: up to two steps divide mu by 100,
  // three or more by 5. In the last row the safeguard overrides the adaptive rule and, from its
  // second iteration on, takes the same cut.
  struct Case {
    const char *name;
    int rule, safeguard, safeguardIters, steps;
    double mu;
  } cases[] = {
      {"one step: divided by 100", MURULE_MONOTONE, 0, 0, 1, 1e-4},
      {"two steps: divided by 100", MURULE_MONOTONE, 0, 0, 2, 1e-4},
      {"three steps: divided by 5", MURULE_MONOTONE, 0, 0, 3, 2e-3},
      {"ten steps: divided by 5", MURULE_MONOTONE, 0, 0, 10, 2e-3},
      {"safeguard after its first iteration", MURULE_ADAPTIVE, 1, 2, 1, 1e-4},
  };
  for (const Case &tc : cases) {
    IneqFixture fx({1.0}, {1.0});
    fx.ctx->barrier.modes.muRule = tc.rule;
    fx.b.muRule.muSafeguard = tc.safeguard;
    fx.b.muRule.muSafeguardIters = tc.safeguardIters;
    fx.b.muRule.subproblemSteps = tc.steps;
    fx.b.muRule.mu = 0.01;
    updateBarrierParameter(fx.ctx);
    expectRel(fx.b.muRule.mu, tc.mu, tc.name);
    EXPECT_EQ(fx.b.muRule.muPrev, 0.01) << tc.name;
    EXPECT_EQ(fx.b.muRule.muTarget, fx.b.muRule.mu) << tc.name;
    expectRel(fx.b.muRule.muPow04, std::pow(tc.mu, 0.4), tc.name);
    // The fraction to the boundary is computed from the new mu: 1e-4 gives 0.9999 and 2e-3 gives
    // 0.998, where the old mu of 0.01 would give 0.995.
    EXPECT_NEAR(fx.b.step.fracToBoundary, 1.0 - tc.mu > 0.995 ? 1.0 - tc.mu : 0.995, TOL) << tc.name;
  }
}

// On the safeguard's first iteration mu is 0.8 times the smaller of the current average product
// and the stored reference, with no dependence on the old mu. A reference of 1e-20 gives 8e-21,
// which is raised to 3e-16.
TEST(UpdateBarrierParameter, SafeguardFirstIterationTakesTheSmallerComplementarity) {
  struct Case {
    const char *name;
    double reference, mu;
  } cases[] = {
      {"average below the reference", 0.9, 0.8 * 0.5},
      {"reference below the average", 0.3, 0.8 * 0.3},
      {"clipped at 3e-16", 1e-20, 3e-16},
  };
  for (const Case &tc : cases) {
    // Products 0.2 and 0.8: average 0.5.
    IneqFixture fx({1.0, 2.0}, {0.2, 0.4});
    fx.b.muRule.muSafeguard = 1;
    fx.b.muRule.muSafeguardIters = 1;
    fx.b.muRule.safeguardCompRef = tc.reference;
    fx.b.muRule.mu = 0.01;
    fx.b.muRule.muPrev = 0.02;
    updateBarrierParameter(fx.ctx);
    expectRel(fx.b.muRule.mu, tc.mu, tc.name);
    // Unlike the monotone cut, this path leaves muPrev alone: it stays 0.02 and does not take the
    // old mu of 0.01.
    EXPECT_EQ(fx.b.muRule.muPrev, 0.02) << tc.name;
  }
}

TEST(UpdateBarrierParameter, ForcedCutsAndRefinementGoToTheLowestMu) {
  // Two forced cuts ignore the error of 0.02, which would otherwise hold mu at 1e-8. Refinement
  // keeps the floor, so an error of 1e-5 stops at 1e-11. With one forced cut the adaptive rule
  // runs: equal products give sigma 0, and the lower end is 1e-8 * 1e-4 = 1e-12.
  struct Case {
    const char *name;
    int forcedCuts, refineCount;
    double optError, mu;
  } cases[] = {
      {"two forced cuts", 2, 0, 0.02, 3e-16},
      {"refinement near a solution", 0, 1, 1e-12, 3e-16},
      {"refinement: the error floor still applies", 0, 1, 1e-5, 1e-11},
      {"one forced cut: the adaptive rule", 1, 0, 0.0, 1e-12},
  };
  for (const Case &tc : cases) {
    IneqFixture fx({1.0, 1.0}, {1.0, 1.0});
    fx.b.muRule.forcedMuCuts = tc.forcedCuts;
    fx.b.systems.refineCount = tc.refineCount;
    fx.ctx->progress.absOptError = tc.optError;
    fx.b.muRule.mu = 1e-4;
    updateBarrierParameter(fx.ctx);
    expectRel(fx.b.muRule.mu, tc.mu, tc.name);
    EXPECT_EQ(fx.b.muRule.muPrev, 1e-4) << tc.name;
    EXPECT_EQ(fx.b.muRule.muTarget, fx.b.muRule.mu) << tc.name;
  }
}

TEST(UpdateBarrierParameter, AdaptiveRuleAndPredictorRulesInTheMainLoop) {
  // Products 1e-5 and 1.99e-3 (xi = 0.01): adaptive target 0.8 * 1e-3.
  struct Case {
    const char *name;
    int rule;
    double mu, muPrev;
  } cases[] = {
      {"adaptive", MURULE_ADAPTIVE, 8e-4, 1e-4},
      {"predictor rules leave mu to the Direct step", MURULE_DAMPMPC, 1e-4, 0.5},
      {"quality function likewise", MURULE_QUALITY, 1e-4, 0.5},
  };
  for (const Case &tc : cases) {
    IneqFixture fx({1.0, 1.0}, {1e-5, 1.99e-3});
    fx.ctx->barrier.modes.muRule = tc.rule;
    fx.b.muRule.mu = 1e-4;
    fx.b.muRule.muPrev = 0.5;
    // This large error keeps the fraction to the boundary at 0.995 in the three cases; mu = 1e-4
    // alone would give 0.9999.
    fx.b.iterate.kktError = 0.5;
    updateBarrierParameter(fx.ctx);
    expectRel(fx.b.muRule.mu, tc.mu, tc.name);
    // The adaptive rule moves the old mu into muPrev. The predictor rules change neither mu nor
    // muPrev at this stage, yet the target is still set equal to mu.
    EXPECT_EQ(fx.b.muRule.muPrev, tc.muPrev) << tc.name;
    EXPECT_EQ(fx.b.muRule.muTarget, fx.b.muRule.mu) << tc.name;
    EXPECT_EQ(fx.b.step.fracToBoundary, 0.995) << tc.name;
  }
}

TEST(UpdateBarrierParameter, WithoutInequalitiesOrBoundsMuFollowsTheLowerClip) {
  BarrierFixture fx;
  fx.ip.numVars = 2;
  fx.finishDimensions();
  // With no slacks there are no products, so the adaptive target is 0 and the lower end 1e-8 *
  // 1e-4 decides.
  fx.setPoint({1.0, 2.0}, {}, 0.0, 0.0);
  fx.ctx->barrier.modes.muRule = MURULE_ADAPTIVE;
  fx.b.muRule.muMin = 3e-16;
  fx.b.muRule.mu = 1e-4;
  updateBarrierParameter(fx.ctx);
  expectRel(fx.b.muRule.mu, 1e-12, "lower clip of 1e-4");
}

// One variable x and the row x - 1 - s = 0: Jacobian row (1, -s), barGrad
// (g, -mu).  g - J^T lambda = (g - lambda, s lambda) over (x, s).
struct ShiftCase {
  // Expected mu is the largest of |g - lambda|, |slack * lambda| and feasError, raised to the
  // error floor. The second case compares 0.5, 4 * 0.5 = 2 and 0.1, and gives 2.
  const char *name;
  int initpt;
  double g, lambda, slack, feasError, mu;
};

class StartPointUpdate : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(StartPointUpdate, TakesTheLargestResidualMeasure) {
  const ShiftCase &tc = GetParam();
  IneqFixture fx({tc.slack}, {tc.lambda});
  BarrierState &b = fx.b;
  b.layout.numJacNz = 2;
  fx.setInts(&b.layout.jacRow, {1, 1});
  fx.setInts(&b.layout.jacCol, {1, 2});
  // The slack column holds -s and not -1 because steps in the slacks are relative to the slack.
  // The -0.1 in barGrad must stay out of the slack measure: with it the second case would give 1.9
  // instead of 2.
  fx.setDoubles(&b.iterate.jacVal, {1.0, -tc.slack});
  fx.setDoubles(&b.iterate.barGrad, {tc.g, -0.1});
  b.iterate.feasError = tc.feasError;
  fx.ctx->progress.absOptError = 0.02;  // floor 1e-8
  fx.ctx->barrier.modes.initPt = tc.initpt;
  b.feasibility.initShiftPending = 1;
  b.muRule.mu = 0.1;
  b.step.fracToBoundary = 0.995;
  // A marker value with no relation to mu: if this path recomputed the power, the 7.0 would be
  // lost.
  b.muRule.muPow04 = 7.0;
  updateBarrierParameter(fx.ctx);
  expectRel(b.muRule.mu, tc.mu, tc.name);
  // The start update sets the target to a tenth of mu, where the other paths tested above make the
  // two equal. This also holds when the start strategy keeps mu at 0.1: the target becomes 0.01.
  expectRel(b.muRule.muTarget, 0.1 * tc.mu, tc.name);
  EXPECT_EQ(b.muRule.muPrev, b.muRule.mu);
  // The pending flag is cleared even when mu is kept, so the start update runs once.
  EXPECT_EQ(b.feasibility.initShiftPending, 0);
  EXPECT_EQ(b.step.fracToBoundary, 0.995);
  EXPECT_EQ(b.muRule.muPow04, 7.0);
}

INSTANTIATE_TEST_SUITE_P(MuRules, StartPointUpdate,
                         ::testing::Values(ShiftCase{"dual residual of x", 1, 3.0, 0.5, 2.0, 0.1, 2.5},
                                           ShiftCase{"slack complementarity", 1, 1.0, 0.5, 4.0, 0.1, 2.0},
                                           ShiftCase{"feasibility error", 1, 1.0, 0.5, 2.0, 7.0, 7.0},
                                           ShiftCase{"tiny measures: the floor", 1, 0.0, 0.0, 2.0, 0.0, 1e-8},
                                           ShiftCase{"another start strategy keeps mu", 2, 3.0, 0.5, 2.0, 7.0,
                                                     0.1}));

// The rule table: which rules solve a corrector, what the corrector's slack
// entry is made of, and the neutral entry for values outside the rules.
TEST(MuRuleTable, EntriesFollowTheRules) {
  struct Case {
    int rule;
    bool monotone, predictorCorrector, qualityFunction;
    // The arguments are the target, the second-order product q and the two step lengths. The
    // expected numbers match 1 - 0.5 * 0.5 * 0.8 = 0.8 for the damped rule and 1 - 0.5 = 0.5 for
    // the full one; the other rules return the target and ignore q.
    double corrector;  // entry at target 1, q 0.5, alphaP 0.5, alphaD 0.8
  };
  const Case cases[] = {
      {0, false, false, false, 1.0},
      {MURULE_MONOTONE, true, false, false, 1.0},
      {MURULE_ADAPTIVE, false, false, false, 1.0},
      {MURULE_PROBING, false, true, false, 1.0},
      {MURULE_DAMPMPC, false, true, false, 0.8},
      {MURULE_FULLMPC, false, true, false, 0.5},
      {MURULE_QUALITY, false, true, true, 1.0},
      {7, false, false, false, 1.0},
      {-1, false, false, false, 1.0},
  };
  for (const Case &tc : cases) {
    const MuRuleEntry &e = muRuleEntry(tc.rule);
    EXPECT_EQ(e.monotone, tc.monotone) << tc.rule;
    EXPECT_EQ(e.predictorCorrector, tc.predictorCorrector) << tc.rule;
    EXPECT_EQ(e.qualityFunction, tc.qualityFunction) << tc.rule;
    EXPECT_DOUBLE_EQ(e.correctorEntry(1.0, 0.5, 0.5, 0.8), tc.corrector) << tc.rule;
  }
  // Comparing addresses shows that a value outside the rules gets the same neutral entry as rule
  // 0, not a copy, so muRuleEntry must keep returning a reference to shared storage.
  EXPECT_EQ(&muRuleEntry(0), &muRuleEntry(7));
}

}  // namespace
