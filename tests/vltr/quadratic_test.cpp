// Convex QPs: loading, solving, changing and reading the quadratic objective.
#include "vltr_test_support.h"

namespace {

using QuadraticTest = VltrTest;

TEST_F(QuadraticTest, ProjectionOntoAHalfPlane) {
  ASSERT_EQ(0, load(projectionQp()));
  const int minusOne = -1;
  const double minusConstant = -5;
  ASSERT_EQ(0, VLTRchgobj(prob, 1, &minusOne, &minusConstant));
  expectOptimum({0.5, 1.5}, 0.5);
  double dual[1], dj[2];
  ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, nullptr, dual, dj));
  // Gradient (2x - 2, 2y - 4) = (-1, -1) = dual * (1, 1).
  EXPECT_NEAR(-1, dual[0], 1e-6);
  EXPECT_NEAR(0, dj[0], 1e-6);
  EXPECT_NEAR(0, dj[1], 1e-6);
  EXPECT_EQ(2, intAttrib(VLTR_QELEMS));
}

// Off-diagonal triplets set both Q(i,j) and Q(j,i), in either order, and
// repeated triplets of one load add up.
TEST_F(QuadraticTest, OffDiagonalConventionAndReads) {
  // min x^2 + xy + y^2 - 3x - 3y: gradient 2x + y - 3 = 0, x + 2y - 3 = 0 ->
  // x = y = 1, objective -3.  The x*y entry is given as (1,0,0.25) + (0,1,0.75).
  LpCase c{{}, {}, {-3, -3}, {0, 0, 0}, {}, {}, {-10, -10}, {10, 10}, {0, 1, 1, 0}, {0, 1, 0, 1}, {2, 2, 0.25, 0.75}};
  ASSERT_EQ(0, load(c));
  expectOptimum({1, 1}, -3);
  double q = 0;
  ASSERT_EQ(0, VLTRgetqobj(prob, 1, 0, &q));
  EXPECT_DOUBLE_EQ(1.0, q);
  ASSERT_EQ(0, VLTRgetqobj(prob, 0, 1, &q));
  EXPECT_DOUBLE_EQ(1.0, q);
  ASSERT_EQ(0, VLTRgetqobj(prob, 1, 1, &q));
  EXPECT_DOUBLE_EQ(2.0, q);

  // Removing the cross term: min x^2 + y^2 - 3x - 3y -> x = y = 1.5.
  const int i = 1, j = 0;
  const double zero = 0;
  ASSERT_EQ(0, VLTRchgmqobj(prob, 1, &i, &j, &zero));
  ASSERT_EQ(0, VLTRgetqobj(prob, 0, 1, &q));
  EXPECT_EQ(0.0, q);
  EXPECT_EQ(2, intAttrib(VLTR_QELEMS));
  expectOptimum({1.5, 1.5}, -4.5);

  // Changing a diagonal entry (the last of repeats wins): Q(0,0) = 4 ->
  // x = 3/4.  Objective 0.5*4*x^2 - 3x + y^2 - 3y = -1.125 - 2.25.
  const int d[] = {0, 0};
  const double v[] = {8, 4};
  ASSERT_EQ(0, VLTRchgmqobj(prob, 2, d, d, v));
  expectOptimum({0.75, 1.5}, -3.375);
}

// A Q that is not positive semidefinite is not handed to the simplex code.
TEST_F(QuadraticTest, NonconvexObjectiveIsReported) {
  // Q = [[2, 3], [3, 2]] has the eigenvalue -1.
  LpCase c{{}, {}, {0, 0}, {0, 0, 0}, {}, {}, {-1, -1}, {1, 1}, {0, 1, 0}, {0, 1, 1}, {2, 2, 3}};
  ASSERT_EQ(0, load(c));
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_LP_NONCONVEX, status());
  // The singular but semidefinite [[1, 1], [1, 1]] is convex: min 0.5 (x + y)^2
  // is 0 on the line x + y = 0.
  const int i[] = {0, 1, 0};
  const int j[] = {0, 1, 1};
  const double v[] = {1, 1, 1};
  ASSERT_EQ(0, VLTRchgmqobj(prob, 3, i, j, v));
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  std::vector<double> x = primal();
  EXPECT_NEAR(0, x[0] + x[1], 1e-6);
  EXPECT_NEAR(0, objective(), 1e-9);
}

// A warm re-solve of a QP after a linear change.
TEST_F(QuadraticTest, WarmResolveAfterObjectiveChange) {
  ASSERT_EQ(0, load(projectionQp()));
  expectOptimum({0.5, 1.5}, -4.5);
  // min x^2 + y^2 - 4x - 4y on x + y <= 2: x = y = 1, objective -6.
  const int j = 0;
  const double c = -4;
  ASSERT_EQ(0, VLTRchgobj(prob, 1, &j, &c));
  expectOptimum({1, 1}, -6);
}

}  // namespace
