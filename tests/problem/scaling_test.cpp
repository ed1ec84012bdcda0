// Scaling of the internal problem: factors, their floors and overrides,
// the element-wise routines and the round trip through the maps.
#include <math.h>

#include <random>

#include "problem/mapping/scaling.h"
#include "problem/mapping/user_internal_maps.h"
#include "problem_fixtures.h"

namespace {

// Four rows over two variables; row i has one derivative, in column i % 2.
ProblemDef fourRows() {
  // Each row has one finite side or equal sides, so none is split in two: internal row i is the
  // user's row i, and the factor array has five entries, four rows and then the objective. The
  // expected values below index on that.
  ProblemDef s;
  s.n = 2;
  s.xLo = {-INF, 0.0};
  s.xUp = {INF, 10.0};
  s.cType = {0, 0, 0, 0};
  s.cLo = {1.0, -INF, 2.0, 0.5};
  s.cUp = {INF, 3.0, 2.0, INF};
  s.jacVars = {0, 1, 0, 1};
  s.jacCons = {0, 1, 2, 3};
  s.x0 = {1.0, 2.0};
  return s;
}

// Row derivatives 50, 1e4, 1e12 and 0; objective gradient of largest
// magnitude 250.
void setFourRowValues(ODX_context *ctx) {
  setUserValues(ctx, 10.0, {250.0, -3.0}, {4.0, 5.0, 6.0, 7.0}, {50.0, -1e4, 1e12, 0.0});
  // Entries 0 to 3 are the row multipliers 1 to 4, entries 4 and 5 the bound multipliers 5 and 6
  // of the two variables.
  for (int i = 0; i < 6; i++) ctx->problem.lambda[i] = i + 1.0;
}

// The tests share one order of calls: load, buildInternalProblem, fill in the user's values,
// userToInternal. The values must be in place before the first conversion, because the factors are
// computed from the derivatives found there and then kept.
struct ScalingFixture : ::testing::Test {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;

  // A failing ASSERT returns from this helper only, so the calling test still runs on after it.
  void load(const ProblemDef &def, int scale) {
    ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_SCALE, scale), 0);
    ASSERT_EQ(loadProblem(ctx, def), 0);
  }
  // The objective's factor comes last, at index numCons. Call this only after buildInternalProblem
  // and with scaling on, since under scale 0 the array is null.
  std::vector<double> factors() { return asVector(ctx->internal.scaleFactors, ctx->internal.numCons + 1); }
};

TEST_F(ScalingFixture, UndefinedDerivativesAreNotFoldedIntoFactors) {
  // An infinite or NaN largest derivative says nothing about the row's or
  // the objective's size: the factor stays 1 instead of the floor 1e-8.
  load(fourRows(), 1);
  buildInternalProblem(ctx);
  // The objective and rows 1 and 2 carry the undefined values. Rows 0 and 3, with 50 and 0, would
  // keep the factor 1 anyway.
  setUserValues(ctx, 10.0, {INFINITY, -3.0}, {4.0, 5.0, 6.0, 7.0}, {50.0, -INFINITY, NAN, 0.0});
  userToInternal(ctx);
  const std::vector<double> got = factors();
  for (int i = 0; i < 5; i++) EXPECT_EQ(got[i], 1.0) << "factor " << i;
}

TEST_F(ScalingFixture, ComputedFactorsAreAppliedToEverything) {
  load(fourRows(), 1);
  buildInternalProblem(ctx);
  setFourRowValues(ctx);
  userToInternal(ctx);

  // 50 keeps 1; 1e4 gets 0.01; 1e12 gets the floor 1e-8; no derivative
  // keeps 1; the objective gets 100 / 250.
  const std::vector<double> expected = {1.0, 0.01, 1e-8, 1.0, 0.4};
  const std::vector<double> got = factors();
  for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(got[i], expected[i]) << "factor " << i;

  const InternalProblem &ip = ctx->internal;
  // Values, gradients and bounds are multiplied by their own factor: 10 * 0.4 = 4 for the
  // objective, 5 * 0.01 = 0.05 for row 1, 1e12 * 1e-8 = 1e4 for the derivative of row 2.
  EXPECT_DOUBLE_EQ(ip.obj, 4.0);
  EXPECT_DOUBLE_EQ(ip.objGrad[0], 100.0);
  EXPECT_DOUBLE_EQ(ip.objGrad[1], -1.2);
  EXPECT_DOUBLE_EQ(ip.c[1], 0.05);
  EXPECT_DOUBLE_EQ(ip.jac[1], -100.0);
  EXPECT_DOUBLE_EQ(ip.jac[2], 1e4);
  EXPECT_DOUBLE_EQ(ip.cUp[1], 0.03);
  EXPECT_EQ(ip.cLo[1], -INF);
  EXPECT_DOUBLE_EQ(ip.cLo[2], 2e-8);
  // A row multiplier is divided by its row factor and multiplied by the objective factor, here 2 /
  // 0.01 * 0.4 = 80, so that multiplier times row gradient scales like the objective gradient. A
  // bound multiplier has no row factor, and with unscaled variables it takes the objective factor
  // alone.
  EXPECT_DOUBLE_EQ(ip.lambda[1], 2.0 / 0.01 * 0.4);
  EXPECT_DOUBLE_EQ(ip.lambda[4], 5.0 * 0.4);
  EXPECT_DOUBLE_EQ(objInternalToUser(ctx, ip.obj), 10.0);
  EXPECT_EQ(ctx->header.scalingComputed, 1);

  // Later conversions keep the factors and do not scale the bounds again.
  setUserValues(ctx, 10.0, {1.0, 1.0}, {4.0, 5.0, 6.0, 7.0}, {1.0, 1.0, 1.0, 1.0});
  userToInternal(ctx);
  EXPECT_EQ(factors(), got);
  EXPECT_DOUBLE_EQ(ip.cUp[1], 0.03);
}

// Which factors each scale mode uses.
struct FactorCase {
  const char *name;
  int scale;
  bool userRows;   // row factors 3, 1e-17 (too small), 0.5, 2
  bool userObj;    // objective factor 5
  // Four row factors, then the objective's.
  std::vector<double> expected;
};

class ScaleModes : public ScalingFixture, public ::testing::WithParamInterface<FactorCase> {};

TEST_P(ScaleModes, ChooseTheirFactors) {
  const FactorCase &t = GetParam();
  load(fourRows(), t.scale);
  // The second factor is rejected as too small, and the row falls back to what the mode offers
  // without it: 1 in mode 2, the computed 0.01 in mode 1. Row 2 takes the user's 0.5 in both
  // modes, in place of the computed floor 1e-8.
  const double userRows[4] = {3.0, 1e-17, 0.5, 2.0};
  if (t.userRows) ASSERT_EQ(ODX_set_con_scalings(ctx, userRows, nullptr), 0);
  if (t.userObj) ASSERT_EQ(ODX_set_obj_scaling(ctx, 5.0), 0);
  buildInternalProblem(ctx);
  setFourRowValues(ctx);
  userToInternal(ctx);
  const std::vector<double> got = factors();
  for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(got[i], t.expected[i]) << "factor " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScaleModes,
    ::testing::Values(FactorCase{"UserNoneWithoutUserFactors", 2, false, false, {1, 1, 1, 1, 1}},
                      FactorCase{"UserNone", 2, true, true, {3, 1, 0.5, 2, 5}},
                      FactorCase{"UserInternal", 1, true, true, {3, 0.01, 0.5, 2, 5}},
                      FactorCase{"InternalIgnoresUserFactors", 3, true, true, {1, 0.01, 1e-8, 1, 0.4}}),
    [](const ::testing::TestParamInfo<FactorCase> &info) { return std::string(info.param.name); });

TEST_F(ScalingFixture, VariableScalingsApplyUnderInternalScaling) {
  load(fourRows(), 3);
  const double factors[2] = {2.0, 4.0}, centres[2] = {5.0, 0.0};
  ASSERT_EQ(ODX_set_var_scalings(ctx, factors, centres), 0);
  buildInternalProblem(ctx);
  setFourRowValues(ctx);
  userToInternal(ctx);
  const InternalProblem &ip = ctx->internal;
  // A point or bound becomes (value - centre) / factor, so the upper bound 10 of the second
  // variable gives 10 / 4 = 2.5, while an infinite bound stays infinite.
  EXPECT_DOUBLE_EQ(ip.x[0], (1.0 - 5.0) / 2.0);
  EXPECT_DOUBLE_EQ(ip.x[1], 0.5);
  EXPECT_EQ(ip.xLo[0], -INF);
  EXPECT_DOUBLE_EQ(ip.xUp[1], 2.5);
  // Objective factor from the unscaled gradient (250), then D and s.
  EXPECT_DOUBLE_EQ(ip.objGrad[0], 250.0 * 2.0 * 0.4);
  // Derivatives are multiplied by the variable factor. The row factor 0.01 comes from the unscaled
  // 1e4; taken from the scaled 4e4 it would be 0.0025.
  EXPECT_DOUBLE_EQ(ip.jac[1], -1e4 * 4.0 * 0.01);
}

TEST_F(ScalingFixture, NoScalingLeavesTheProblemAsItIs) {
  load(fourRows(), 0);
  buildInternalProblem(ctx);
  EXPECT_EQ(ctx->internal.scaleFactors, nullptr);
  setFourRowValues(ctx);
  userToInternal(ctx);
  const InternalProblem &ip = ctx->internal;
  EXPECT_EQ(ip.obj, 10.0);
  EXPECT_EQ(asVector(ip.jac, 4), (std::vector<double>{50.0, -1e4, 1e12, 0.0}));
  EXPECT_EQ(ip.cUp[1], 3.0);
  EXPECT_EQ(ip.lambda[1], 2.0);
  EXPECT_EQ(ctx->header.scalingComputed, 0);
}

TEST_F(ScalingFixture, WarmMipResolveKeepsTheFactorsItHas) {
  load(fourRows(), 1);
  buildInternalProblem(ctx);
  InternalProblem &ip = ctx->internal;
  // 0.5 is a factor these derivatives would not produce for any row or the objective, so a
  // recomputation would show.
  for (int i = 0; i < 5; i++) ip.scaleFactors[i] = 0.5;
  ctx->header.restartPending = 2;
  setFourRowValues(ctx);
  userToInternal(ctx);
  EXPECT_EQ(factors(), std::vector<double>(5, 0.5));
  // The flag is set although nothing was computed, so later conversions treat the factors as
  // final.
  EXPECT_EQ(ctx->header.scalingComputed, 1);
  EXPECT_EQ(ip.cUp[1], 3.0);  // bounds belong to the set-up that was skipped
  EXPECT_DOUBLE_EQ(ip.c[1], 2.5);
}

TEST_F(ScalingFixture, HessianAndProductFollowThePendingRequest) {
  ProblemDef s = fourRows();
  s.hessRows = {0, 0, 1};
  s.hessCols = {0, 1, 1};
  load(s, 1);
  const double factors[2] = {2.0, 4.0};
  ASSERT_EQ(ODX_set_var_scalings(ctx, factors, nullptr), 0);
  buildInternalProblem(ctx);
  setFourRowValues(ctx);
  ProblemData &p = ctx->problem;
  p.hess[0] = 1.0;
  p.hess[1] = 1.0;
  p.hess[2] = 1.0;
  // The status names the evaluation being answered, and the Hessian is converted only when it is
  // the one requested.
  ctx->solveStatus = ODX_EVALH;
  userToInternal(ctx);
  // s D H D with D = diag(2, 4) and s = 0.4.
  EXPECT_EQ(asVector(ctx->internal.hess, 3), (std::vector<double>{4.0 * 0.4, 8.0 * 0.4, 16.0 * 0.4}));

  ctx->solveStatus = ODX_EVALFC;
  // Converting this new value would give 7 * 4 * 0.4 = 11.2 instead of the earlier 1.6.
  p.hess[0] = 7.0;
  userToInternal(ctx);
  EXPECT_DOUBLE_EQ(ctx->internal.hess[0], 4.0 * 0.4);  // not evaluated, not converted
}

TEST_F(ScalingFixture, ProductIsScaledByTheObjectiveFactorOnly) {
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 5), 0);
  load(fourRows(), 1);
  buildInternalProblem(ctx);
  setFourRowValues(ctx);
  ProblemData &p = ctx->problem;
  p.hessVector[0] = 10.0;
  p.hessVector[1] = -5.0;
  ctx->solveStatus = ODX_EVALHV;
  userToInternal(ctx);
  EXPECT_DOUBLE_EQ(ctx->internal.hessVector[0], 4.0);
  EXPECT_DOUBLE_EQ(ctx->internal.hessVector[1], -2.0);
}

// The element-wise routines.
TEST_F(ScalingFixture, ShiftBoundsKeepsInfiniteBounds) {
  double lo[3] = {9.0, -INF, 1.0}, up[3] = {INF, 9.0, 3.0};
  const double factors[3] = {2.0, 2.0, 0.5}, centres[3] = {5.0, 5.0, 1.0};
  // Finite bounds become (bound - centre) / factor: (9 - 5) / 2 = 2 and (3 - 1) / 0.5 = 4. The
  // inputs are chosen so that the results are exact and can be compared with EXPECT_EQ.
  shiftBounds(ctx, 3, factors, centres, lo, up);
  EXPECT_EQ(asVector(lo, 3), (std::vector<double>{2.0, -INF, 0.0}));
  EXPECT_EQ(asVector(up, 3), (std::vector<double>{INF, 2.0, 4.0}));
  // Null factors and centres, and below a count of zero, leave the bounds alone; another shift
  // would turn 2 into -1.5.
  shiftBounds(ctx, 3, nullptr, nullptr, lo, up);
  EXPECT_EQ(lo[0], 2.0);
  shiftBounds(ctx, 0, factors, centres, lo, up);
  EXPECT_EQ(up[1], 2.0);
}

TEST_F(ScalingFixture, VectorScalingAndItsInverse) {
  double v[2] = {9.0, -3.0};
  const double factors[2] = {2.0, 0.25}, centres[2] = {5.0, 1.0};
  scaleVector(ctx, 2, factors, centres, v);
  EXPECT_EQ(asVector(v, 2), (std::vector<double>{2.0, -16.0}));
  unscaleVector(ctx, 2, factors, centres, v);
  EXPECT_EQ(asVector(v, 2), (std::vector<double>{9.0, -3.0}));
  // Without factors the centres are still subtracted: 9 - 5 = 4 and -3 - 1 = -4.
  scaleVector(ctx, 2, nullptr, centres, v);
  EXPECT_EQ(asVector(v, 2), (std::vector<double>{4.0, -4.0}));
}

TEST_F(ScalingFixture, HessianScalingSkipsAUnitObjectiveFactor) {
  double hess[2] = {1.0, 1.0};
  const int rows[2] = {0, 0}, cols[2] = {0, 1};
  const double D[2] = {3.0, 2.0};
  const double unit[2] = {0.5, 1.0 + 0x1p-53};
  // With one row the objective factor is entry 1, and the row factor 0.5 in entry 0 must not
  // enter. Each element is multiplied by the factors of its row and column variables: 3 * 3 = 9
  // and 3 * 2 = 6.
  scaleHessian(ctx, D, 1, unit, 2, hess, rows, cols);
  EXPECT_EQ(asVector(hess, 2), (std::vector<double>{9.0, 6.0}));
  const double half[2] = {1.0, 0.5};
  // Null variable factors leave only the objective factor, applied to the result of the first
  // call: 9 * 0.5 = 4.5.
  scaleHessian(ctx, nullptr, 1, half, 2, hess, rows, cols);
  EXPECT_EQ(asVector(hess, 2), (std::vector<double>{4.5, 3.0}));
}

// Round trip over random problems: userToInternal then internalToUser
// gives back the user's x and multipliers up to rounding.
TEST_F(ScalingFixture, RoundTripRestoresPointAndMultipliers) {
  // The fixed seed repeats the same generator sequence on every run, so a reported trial number
  // can be reproduced with the same standard library.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Either sign, with a power of ten between 1e-3 and 1e9, to mix very small and very large
  // values.
  auto magnitude = [&] { return unit(rng) * pow(10.0, 6.0 * (unit(rng) + 0.5)); };
  for (int trial = 0; trial < 200; trial++) {
    // A fresh context per trial, because factors once computed are kept and would carry over to
    // the next problem.
    CapturedContext local;
    ODX_context *c = local.ctx;
    ProblemDef s;
    s.n = 1 + (int)(rng() % 6);
    s.goal = (int)(rng() % 2);
    const int m = (int)(rng() % 5);
    for (int i = 0; i < m; i++) {
      s.cType.push_back((int)(rng() % 3));
      // The gap b - a lies between 0.5 and 1.5, so the lower side stays below the upper.
      double a = unit(rng), b = a + 1.0 + unit(rng) * 0.5;
      switch (rng() % 4) {
        case 0: s.cLo.push_back(a); s.cUp.push_back(b); break;       // two-sided: split
        case 1: s.cLo.push_back(a); s.cUp.push_back(INF); break;
        case 2: s.cLo.push_back(-INF); s.cUp.push_back(b); break;
        default: s.cLo.push_back(a); s.cUp.push_back(a); break;      // equality
      }
      for (int j = 0; j < s.n; j++)
        if (rng() % 2 == 0) {
          s.jacVars.push_back(j);
          s.jacCons.push_back(i);
        }
    }
    for (int j = 0; j < s.n; j++) {
      s.x0.push_back(magnitude());
      s.xLo.push_back(rng() % 2 == 0 ? -INF : -1e3);
      s.xUp.push_back(rng() % 2 == 0 ? INF : 1e3);
    }
    for (int i = 0; i < m + s.n; i++) s.lambda0.push_back(magnitude());
    const int scale = 1 + (int)(rng() % 3);
    ASSERT_EQ(ODX_set_int_param(c, ODX_PARAM_SCALE, scale), 0);
    ASSERT_EQ(loadProblem(c, s), 0);
    std::vector<double> vf, vc, rf;
    for (int j = 0; j < s.n; j++) {
      // At least 0.01, so that dividing by a variable factor is well defined.
      vf.push_back(0.01 + fabs(magnitude()));
      vc.push_back(magnitude());
    }
    for (int i = 0; i < m; i++) rf.push_back(fabs(unit(rng)) * 10.0);
    if (rng() % 2 == 0) ASSERT_EQ(ODX_set_var_scalings(c, vf.data(), rng() % 2 == 0 ? vc.data() : nullptr), 0);
    if (m > 0 && rng() % 2 == 0) ASSERT_EQ(ODX_set_con_scalings(c, rf.data(), nullptr), 0);

    buildInternalProblem(c);
    ProblemData &p = c->problem;
    for (int j = 0; j < s.n; j++) p.objGrad[j] = magnitude();
    for (int k = 0; k < p.nnzJ; k++) p.jac[k] = magnitude();
    for (int i = 0; i < m; i++) p.c[i] = magnitude();
    // Taken after loading and building, so the comparison is with what the context holds just
    // before the conversion.
    const std::vector<double> x = asVector(p.x, s.n), lambda = asVector(p.lambda, m + s.n);

    userToInternal(c);
    internalToUser(c);
    for (int j = 0; j < s.n; j++) {
      // Subtracting and adding back a centre rounds at the size of the centre, not of x: for x =
      // 1e-3 and a centre of 1e6 the error can be near 1e-10. The tolerance therefore grows with
      // both.
      double centre = c->internal.xScaleCenters != nullptr ? fabs(vc[j]) : 0.0;
      EXPECT_NEAR(p.x[j], x[j], 4 * 0x1p-52 * (fabs(x[j]) + centre)) << "trial " << trial << " x " << j;
    }
    // Multipliers are only multiplied and divided, so a purely relative tolerance is enough. The
    // loop covers the m rows, split ones included, and then the n variable bounds.
    for (int i = 0; i < m + s.n; i++)
      EXPECT_NEAR(p.lambda[i], lambda[i], 4 * 0x1p-52 * fabs(lambda[i])) << "trial " << trial << " lambda " << i;
  }
}

}  // namespace
