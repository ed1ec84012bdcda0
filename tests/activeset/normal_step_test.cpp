// Minimum-norm normal and correction steps on the working set, the
// segment line searches of the EQP, the row-to-internal multiplier map and
// the backtracking rule.
#include "activeset/eqp_step/normal_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "active_set_fixture.h"
#include "activeset/eqp_step/backtrack_step.h"
#include "activeset/iteration/row_multipliers.h"
#include "activeset/linear_systems/active_set_systems.h"
#include "activeset/merit/segment_search.h"
#include "core/bound_types.h"
#include "core/numeric_utils.h"

namespace {

constexpr double TOL = 1e-10;

// Row 1 (x0 + x1 = 1, residual 1 at (0.7, 1.3)) alone in the working set:
// the minimum-norm v with v0 + v1 = -1 is (-0.5, -0.5).
struct NormalCase {
  const char *name;
  int linsolver;
  double radius;
  double lower0;  // lower bound of x0 (class both, upper 10); -INF: free
  int boundsFlag;
  double expected;  // both components
};

const NormalCase NORMALS[] = {
    {"ma27_uncut", LINSOLVER_MA27, 10.0, -INF, 0, -0.5},
    {"qr_uncut", LINSOLVER_QR, 10.0, -INF, 0, -0.5},
    {"cut_to_the_radius_fraction", LINSOLVER_MA27, 0.5, -INF, 0, -0.4 / std::sqrt(2.0)},
    {"cut_to_the_bound", LINSOLVER_MA27, 10.0, 0.5, 1, -0.2},
    {"bound_ignored_without_the_flag", LINSOLVER_MA27, 10.0, 0.5, 0, -0.5},
};

struct Normal : ::testing::Test, ActiveSetFixture {
  void TestBody() override {}
  void prepare(int linsolver, double lower0) {
    StateSetup s;
    s.linsolver = linsolver;
    setUp(s);
    if (lower0 > -INF) {
      ip.xBndClass[0] = BOUND_BOTH;
      ip.xLo[0] = lower0;
      ip.xUp[0] = 10.0;
    }
    setWorkingSet({1}, {});
    activeSetAugAssemble(ctx, 0);
    activeSetAugFactor(ctx, 0);
  }
};

TEST(NormalSteps, MinimumNormOnTheWorkingSet) {
  for (const NormalCase &tc : NORMALS) {
    SCOPED_TRACE(tc.name);
    Normal f;
    f.prepare(tc.linsolver, tc.lower0);
    double v[2] = {9.0, 9.0}, norm = -1.0;
    normalStep(f.ctx, f.a.iterate.xCur, 0.8, tc.radius, tc.boundsFlag, v, &norm);
    EXPECT_NEAR(v[0], tc.expected, TOL);
    EXPECT_NEAR(v[1], tc.expected, TOL);
    EXPECT_NEAR(norm, std::fabs(tc.expected) * std::sqrt(2.0), TOL);
  }
}

// The correction keeps x + v within the bounds; from a point already
// below its lower bound it does not move at all.
struct CorrectionCase {
  const char *name;
  double lower0;
  double expected;
};

const CorrectionCase CORRECTIONS[] = {
    {"free", -INF, -0.5},
    {"cut_to_the_bound", 0.5, -0.2},
    {"already_outside", 0.8, 0.0},
};

TEST(NormalSteps, CorrectionKeepsToTheBounds) {
  for (const CorrectionCase &tc : CORRECTIONS) {
    SCOPED_TRACE(tc.name);
    Normal f;
    f.prepare(LINSOLVER_MA27, tc.lower0);
    double v[2] = {9.0, 9.0};
    ASSERT_EQ(correctionStep(f.ctx, f.a.iterate.xCur, f.a.rows.rowResidual, v), 0);
    EXPECT_NEAR(v[0], tc.expected, TOL);
    EXPECT_NEAR(v[1], tc.expected, TOL);
  }
}

// The correction removes the residuals the step left at the trial point,
// not those of the current point: with the row's residual 0.3 there (1 at
// the current point) v = (-0.15, -0.15), and a trial point on the row
// needs none.
TEST(NormalSteps, CorrectionRemovesTheResidualsAtTheTrialPoint) {
  for (const double trialResidual : {0.3, 0.0}) {
    SCOPED_TRACE(trialResidual);
    Normal f;
    f.prepare(LINSOLVER_MA27, -INF);
    std::vector<double> rows(f.a.rows.rowResidual, f.a.rows.rowResidual + f.a.dims.numRows);
    int row = -1;
    for (int i = 0; i < f.a.dims.numRows; i++)
      if (f.a.workingSet.rowWorkingPos[i] != 0) row = i;
    ASSERT_GE(row, 0);
    ASSERT_NEAR(f.a.rows.rowResidual[row], 1.0, TOL);
    rows[row] = trialResidual;
    double v[2] = {9.0, 9.0};
    ASSERT_EQ(correctionStep(f.ctx, f.a.iterate.xCur, rows.data(), v), 0);
    EXPECT_NEAR(v[0], -0.5 * trialResidual, TOL);
    EXPECT_NEAR(v[1], -0.5 * trialResidual, TOL);
  }
}

// nu = 0, g = (1, 0), H = diag(2, 0), from the Cauchy point 0 along
// s = (-1, 0): q(alpha) = alpha^2 - alpha.  Inside the bounds the search
// halves until q <= qCauchy = -0.1 (alpha 0.5, q -0.25); with x0 >= 0.45
// the projected trial at alpha 1 stops at -0.25 with q = -0.1875, better
// than qCauchy, and no longer step exists.
struct SearchCase {
  const char *name;
  double lower0;
  double tau;
  double alpha;
  double qd;
};

const SearchCase SEARCHES[] = {
    {"backtracking_inside_the_bounds", -INF, 1.0, 0.5, -0.25},
    {"projected_onto_the_bound", 0.45, 0.25, 1.0, -0.1875},
};

TEST(SegmentSearches, EqpLineSearch) {
  for (const SearchCase &tc : SEARCHES) {
    SCOPED_TRACE(tc.name);
    Normal f;
    f.prepare(LINSOLVER_MA27, tc.lower0);
    ActiveSetState &a = f.a;
    f.ip.hess[0] = 2.0;
    f.ip.hess[1] = f.ip.hess[2] = 0.0;
    f.ctx->activeSet.modes.nu = 0.0;
    a.iterate.objGradCur[0] = 1.0;
    a.iterate.objGradCur[1] = 0.0;
    a.cauchy.cauchyStep[0] = a.cauchy.cauchyStep[1] = 0.0;
    a.cauchy.segmentDir[0] = -1.0;
    a.cauchy.segmentDir[1] = 0.0;
    a.cauchy.qCauchy = -0.1;
    a.cauchy.tauEQP = tc.tau;
    a.cauchy.segmentStart = 1.0;
    a.cauchy.cauchySearchFactor = 0.1;
    double alpha = -1.0;
    ASSERT_EQ(eqpLineSearch(f.ctx, &alpha), 0);
    EXPECT_DOUBLE_EQ(alpha, tc.alpha);
    EXPECT_NEAR(a.cauchy.qd, tc.qd, TOL);
    EXPECT_EQ(a.cauchy.cauchySearchFactor, 0.0);
  }
}

// Rows: 1 equality, 2 lower only, 3 upper only, 4 and 5 the range.
struct MultiplierCase {
  const char *name;
  int elastic[5];
  int boundState[2];
  double lambda[6];
  double z[6];
};

const MultiplierCase MULTIPLIERS[] = {
    {"plain", {0, 0, 0, 0, 0}, {0, 0}, {-1, -2, 3, 1, 0, 0}, {-0.1, 0, 0.3, 0.5, 0, 0}},
    {"elastic_rows_and_bounds", {1, 1, 1, 0, 1}, {-1, 2}, {10, -10, 10, 10, -6, 7}, {-0.1, 0, 0.3, 0.5, 0, -0.25}},
};

TEST(RowMultipliersMap, ByBoundClassAndElasticState) {
  for (const MultiplierCase &tc : MULTIPLIERS) {
    SCOPED_TRACE(tc.name);
    Normal f;
    f.prepare(LINSOLVER_MA27, -INF);
    f.a.workingSet.varBoundState[0] = tc.boundState[0];
    f.a.workingSet.varBoundState[1] = tc.boundState[1];
    const double y[7] = {1, 2, 3, 4, 5, 6, 7}, p[5] = {0.1, -0.2, 0.3, 0.4, 0.9}, q[2] = {-0.5, 0.25};
    double lambda[6], raw[6], z[6];
    EXPECT_EQ(rowToInternalMultipliers(f.a, f.ctx->internal,
                                       RowMultipliers{f.a.iterate.xCur, y, tc.elastic, p, q, 10.0}, lambda, raw, z),
              0);
    for (int k = 0; k < 6; k++) {
      EXPECT_DOUBLE_EQ(lambda[k], tc.lambda[k]) << k;
      EXPECT_DOUBLE_EQ(z[k], tc.z[k]) << k;
    }
    // The raw multipliers ignore the elastic states.
    EXPECT_EQ(raw[0], -1.0);
    EXPECT_EQ(raw[3], 1.0);
  }
}

TEST(Backtracking, FirstCutFollowsTheTrustRadiusThenHalvesOrInterpolates) {
  Normal f;
  f.prepare(LINSOLVER_MA27, -INF);
  ActiveSetState &a = f.a;
  a.step.stepNorm = 4.0;
  a.trust.trustRadius = 1.0;
  a.step.backtrackCalls = 0;
  double factor = -1.0;
  double alpha = backtrackStep(f.ctx->activeSet.step, f.ctx->activeSet.trust.trustRadius,
                               BacktrackTrial{1, 1, -1.0, 0.0, 2.0}, 1.0, &factor);
  EXPECT_EQ(factor, 0.25);
  EXPECT_EQ(alpha, 0.25);
  alpha = backtrackStep(f.ctx->activeSet.step, f.ctx->activeSet.trust.trustRadius, BacktrackTrial{1, 1, -1.0, 0.0, 0.5},
                        alpha, &factor);
  EXPECT_EQ(alpha, 0.125);
  const double expected = cubicInterpStep(-1.0, 0.0, 0.1, 0.125, 0.5, 0.25);
  alpha = backtrackStep(f.ctx->activeSet.step, f.ctx->activeSet.trust.trustRadius, BacktrackTrial{2, 1, -1.0, 0.0, 0.1},
                        alpha, &factor);
  EXPECT_EQ(alpha, expected);
  EXPECT_EQ(factor, 0.25);
}

TEST(SkipLpRetry, OnlyAOneIterationCrossoverKeepsItsWorkingSet) {
  for (int maxcrossit : {1, 2}) {
    Normal f;
    f.prepare(LINSOLVER_MA27, -INF);
    f.ctx->progress.crossoverActive = 1;
    f.ctx->options.bar_maxcrossit = maxcrossit;
    f.a.workingSet.skipLpStep = 1;
    skipLpRetryTest(f.ctx->activeSet, f.ctx->internal.numVars,
                    f.ctx->progress.crossoverActive != 0 && f.ctx->options.bar_maxcrossit <= 1);
    EXPECT_EQ(f.a.workingSet.skipLpStep, maxcrossit == 1 ? 1 : 0) << maxcrossit;
    EXPECT_EQ(f.a.iterate.xPrev[0], 0.7);
    EXPECT_EQ(f.a.iterate.xPrev[1], 1.3);
  }
}

}  // namespace
