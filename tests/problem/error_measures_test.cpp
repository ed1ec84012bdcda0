#include <gtest/gtest.h>
#include <math.h>

#include "problem/measures/error_measures.h"
#include "test_support.h"

TEST(NearlyEqual, Table) {
  struct Case {
    double a, b, tol;
    int plain, scaled;
  };
  const Case cases[] = {
      {0.0, 0.0, 1e-8, 2, 2},
      {1.0, 1.0 + 0x1p-52, 0x1p-51, 2, 2},
      {1e-300, 0.0, 1e-8, 0, 2},
      {1.0, 1.0 + 1e-9, 1e-8, 2, 2},
      {1.0, 1.1, 1e-8, 0, 0},
      {1.0, 1.0 + 0x1p-50, 0.0, 0, 0},  // tol 0 acts as 2^-52
      {1.0, 1.0 + 0x1p-53, 0.0, 2, 2},
  };
  for (const Case &tc : cases) {
    EXPECT_EQ(nearlyEqual(tc.a, tc.b, tc.tol), tc.plain) << tc.a << " " << tc.b << " " << tc.tol;
    EXPECT_EQ(nearlyEqualScaled(tc.a, tc.b, tc.tol), tc.scaled) << tc.a << " " << tc.b << " " << tc.tol;
  }
}

TEST(FeasError, InfiniteBoundsAndEqualities) {
  const double x[2] = {5.0, 1e30};
  const double xLo[2] = {-1e20, -1e20};
  const double xUp[2] = {3.0, 1e20};
  const double c[2] = {0.5, 2.0};
  const double cLo[2] = {1.0, -1e20};
  const double cUp[2] = {1.0, 1.5};
  double varErr, conErr, varSum, conSum;
  EXPECT_DOUBLE_EQ(computeFeasError(2, 2, x, xLo, xUp, c, cLo, cUp, &varErr, &conErr), 2.0);
  EXPECT_DOUBLE_EQ(varErr, 2.0);
  EXPECT_DOUBLE_EQ(conErr, 0.5);
  EXPECT_DOUBLE_EQ(computeInfeasSum(2, 2, x, xLo, xUp, c, cLo, cUp, &varSum, &conSum), 3.0);
  EXPECT_DOUBLE_EQ(varSum, 2.0);
  EXPECT_DOUBLE_EQ(conSum, 1.0);
}

TEST(ComplementarityError, ItemsAtBoundsOrWithoutMultiplierAddNothing) {
  const int xType[3] = {1, 3, 4};
  const double xLo[3] = {0.0, 0.0, 1.0};
  const double xUp[3] = {1e20, 1.0, 1.0};
  const double x[3] = {0.0, 0.5, 1.0};
  double lambda[3] = {7.0, 4.0, 9.0};  // item 0 at its bound; item 2 fixed
  EXPECT_DOUBLE_EQ(computeComplementarityError(3, 0, lambda, nullptr, nullptr, nullptr, xType, xLo, xUp, x, nullptr),
                   0.5);
  lambda[1] = 0.0;
  EXPECT_DOUBLE_EQ(computeComplementarityError(3, 0, lambda, nullptr, nullptr, nullptr, xType, xLo, xUp, x, nullptr),
                   0.0);
}

TEST(ClipBoundMultiplier, Table) {
  struct Case {
    double z, g, d, w, expected;
  };
  const Case cases[] = {
      {-3.0, -1, 0.1, 2.0, -2.0},         // |z| > |w|
      {-1.5, -1, 0.1, 2.0, -2.0},         // |z| d >= d
      {-0.5, -1, 0.1, 2.0, -2.0 / 1.1},   // |z + w| > |z| d
      {-0.05, -1, 0.1, 2.0, -0.05},       // |z| < d
      {-1.0, -1, 0.1, -2.0, 0.0},         // g w > 0 and g z > 0
      {1.0, -1, 0.1, -2.0, 1.0},          // g w > 0, g z < 0
  };
  for (const Case &tc : cases) {
    double z = tc.z;
    clipBoundMultiplier(&z, tc.g, tc.d, tc.w);
    EXPECT_DOUBLE_EQ(z, tc.expected) << tc.z << " " << tc.w;
  }
}

TEST(OptError, StationaryPointOfABoundConstrainedProblem) {
  // min (x0 - 2)^2 + x1 s.t. x0 + x1 >= 1, x1 >= 0.  At x = (2, 0) the row
  // is inactive (multiplier 0), the gradient is (0, 1) and the active lower
  // bound of x1 carries the multiplier -1.
  const int cType[1] = {1};
  const double cLo[1] = {1.0}, cUp[1] = {1e20}, c[1] = {2.0};
  const int xType[2] = {0, 1};
  const double xLo[2] = {-1e20, 0.0}, xUp[2] = {1e20, 1e20}, x[2] = {2.0, 0.0};
  const double objGrad[2] = {0.0, 1.0};
  const double jac[2] = {1.0, 1.0};
  const int jv[2] = {0, 1}, jc[2] = {0, 0};
  double lambda[3] = {0.0, 0.0, -1.0};
  double work[2], opt, compl_;
  double err = computeOptError(0, 2, 1, 2, lambda, jac, jv, jc, objGrad, cType, cLo, cUp, xType, xLo, xUp, x, c,
                               work, &opt, &compl_);
  EXPECT_NEAR(err, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(lambda[2], -1.0);

  // A bound multiplier of the wrong size is clipped to cancel the gradient.
  lambda[2] = -5.0;
  computeOptError(0, 2, 1, 2, lambda, jac, jv, jc, objGrad, cType, cLo, cUp, xType, xLo, xUp, x, c, work, &opt,
                  &compl_);
  EXPECT_DOUBLE_EQ(lambda[2], -1.0);
  EXPECT_NEAR(opt, 0.0, 1e-15);

  double lagNorm = computeLagGradNorm(2, 1, 2, jc, jv, jac, objGrad, lambda, work);
  EXPECT_NEAR(lagNorm, 0.0, 1e-15);
}

TEST(ProjectMultiplierSigns, ByBoundType) {
  const int xType[5] = {0, 1, 2, 3, 3};
  const double xLo[5] = {-1e20, 0, -1e20, 0, 0};
  const double xUp[5] = {1e20, 1e20, 0, 2, 2};
  const double x[5] = {0, 0, 0, 1.0, 1.5};  // item 3 exactly midway: nearer the lower bound
  double lambda[5] = {3, 3, -3, 3, -3};
  projectMultiplierSigns(0, nullptr, nullptr, nullptr, nullptr, 5, xType, xLo, xUp, x, lambda);
  const double expected[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5; i++) EXPECT_EQ(lambda[i], expected[i]) << i;
  double keep[5] = {-3, -3, 3, -3, 3};
  projectMultiplierSigns(0, nullptr, nullptr, nullptr, nullptr, 5, xType, xLo, xUp, x, keep);
  EXPECT_EQ(keep[0], 0.0);
  EXPECT_EQ(keep[1], -3.0);
  EXPECT_EQ(keep[2], 3.0);
  EXPECT_EQ(keep[3], -3.0);
  EXPECT_EQ(keep[4], 3.0);
}

TEST(IsFeasibleWithTols, PlainAndPerItemTolerances) {
  CapturedContext c;
  ProblemData &p = c.ctx->problem;
  const double x[2] = {1.05, 0.0};
  const double xLo[2] = {-1e20, 0.0}, xUp[2] = {1.0, 1e20};
  EXPECT_EQ(isFeasibleWithTols(c.ctx, 2, 0, x, xLo, xUp, 0.05, 0.1, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(isFeasibleWithTols(c.ctx, 2, 0, x, xLo, xUp, 0.05, 0.01, nullptr, nullptr, nullptr), 0);

  double xTols[2] = {0.0, 0.0};  // 0 falls back to tol
  p.feastolsSet = 1;
  p.xFeasTols = xTols;
  EXPECT_EQ(isFeasibleWithTols(c.ctx, 2, 0, x, xLo, xUp, 99.0, 0.1, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(isFeasibleWithTols(c.ctx, 2, 0, x, xLo, xUp, 0.0, 0.01, nullptr, nullptr, nullptr), 0);
  xTols[0] = 0.2;
  EXPECT_EQ(isFeasibleWithTols(c.ctx, 2, 0, x, xLo, xUp, 0.0, 0.01, nullptr, nullptr, nullptr), 1);

  // A complementarity pair with both members away from zero; a pair added
  // after the tolerances were set has none of its own.
  int list1[1] = {0}, list2[1] = {1};
  const double xc[2] = {0.5, 0.3};
  const double lo2[2] = {0, 0}, up2[2] = {1e20, 1e20};
  double ccTols[1] = {0.4};
  p.numCompCons = 1;
  p.compIndexList1 = list1;
  p.compIndexList2 = list2;
  p.ccFeasTols = ccTols;
  p.ccFeasTolsLength = 1;
  EXPECT_EQ(isFeasibleWithTols(c.ctx, 2, 0, xc, lo2, up2, 0.0, 0.01, nullptr, nullptr, nullptr), 1);
  p.ccFeasTolsLength = 0;
  EXPECT_EQ(isFeasibleWithTols(c.ctx, 2, 0, xc, lo2, up2, 0.0, 0.01, nullptr, nullptr, nullptr), 0);

  p = ProblemData{};  // the arrays above are the test's own
}

TEST(LagGradRoundingBound, HugeMultipliersOnDependentRowsHideTheGradient) {
  // Two copies of the row x0 + x1 with multipliers -1e17 and 1e17: the
  // true Lagrangian gradient is g = (2, 0), but the sum loses g entirely;
  // the rounding bound says the measured norm means nothing.
  const int jv[] = {0, 1, 0, 1}, jc[] = {0, 0, 1, 1};
  const double jac[] = {1, 1, 1, 1}, objGrad[] = {2, 0};
  const double lambda[] = {-1e17, 1e17, 0, 0};
  double work[2];
  const double norm = computeLagGradNorm(2, 2, 4, jc, jv, jac, objGrad, lambda, work);
  EXPECT_LT(norm, 1.0);  // far from the true 2
  EXPECT_GT(lagGradRoundingBound(2, 2, 4, jc, jv, jac, objGrad, lambda, work), 10.0);
  // With sane multipliers the bound is rounding-sized.
  const double sane[] = {0.5, 0.5, 0, 0};
  EXPECT_NEAR(computeLagGradNorm(2, 2, 4, jc, jv, jac, objGrad, sane, work), 3.0, 1e-15);
  EXPECT_LT(lagGradRoundingBound(2, 2, 4, jc, jv, jac, objGrad, sane, work), 1e-14);
}
