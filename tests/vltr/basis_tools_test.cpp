// Rays, the unbounded column, infeasibilities, and products with the
// basis inverse.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "vltr_test_support.h"

namespace {

class BasisTools : public VltrTest {};

// At the optimum of twoVariableLp x = 3 sits at its upper bound and y and
// row 1's slack are basic: B = [[1, 0], [3, 1]] over (y, slack 1), so
// B^-1 = [[1, 0], [-3, 1]].
TEST_F(BasisTools, FtranAndBtranInvertTheBasis) {
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  double f0[2] = {1, 0}, f1[2] = {0, 1}, b0[2] = {1, 0}, b1[2] = {0, 1};
  ASSERT_EQ(0, VLTRftran(prob, f0)) << lastError(prob);
  ASSERT_EQ(0, VLTRftran(prob, f1));
  ASSERT_EQ(0, VLTRbtran(prob, b0));
  ASSERT_EQ(0, VLTRbtran(prob, b1));
  // Columns of B^-1 from ftran, rows from btran: the same matrix.
  EXPECT_NEAR(f0[0], b0[0], 1e-12);
  EXPECT_NEAR(f0[1], b1[0], 1e-12);
  EXPECT_NEAR(f1[0], b0[1], 1e-12);
  EXPECT_NEAR(f1[1], b1[1], 1e-12);
  // Its entries are those of B^-1 up to the order of the basic positions.
  std::vector<double> entries = {std::fabs(f0[0]), std::fabs(f0[1]), std::fabs(f1[0]), std::fabs(f1[1])};
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ((std::vector<double>{0, 1, 1, 3}), entries);
  double stability = 0;
  ASSERT_EQ(0, VLTRbasisstability(prob, 0, 1, 0, &stability));
  EXPECT_DOUBLE_EQ(4.0 * 4.0, stability);  // |B|_1 = 4, |B^-1|_1 = 4
  ASSERT_EQ(0, VLTRbasisstability(prob, 2, 2, 0, &stability));
  EXPECT_DOUBLE_EQ(std::sqrt(11.0), stability);
  EXPECT_NE(0, VLTRbasisstability(prob, 3, 0, 0, &stability));
}

TEST_F(BasisTools, PivotOrderNumbersRowsFirst) {
  ASSERT_EQ(0, load(twoVariableLp()));
  int order[2] = {-1, -1};
  ASSERT_EQ(0, VLTRgetpivotorder(prob, order));
  EXPECT_EQ(0, std::min(order[0], order[1]));  // the slack basis: both rows
  EXPECT_EQ(1, std::max(order[0], order[1]));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(0, VLTRgetpivotorder(prob, order));
  // y (2 + 1) and row 1's slack are basic.
  EXPECT_EQ(1, std::min(order[0], order[1]));
  EXPECT_EQ(3, std::max(order[0], order[1]));
}

// From the optimum of twoVariableLp, row 0's slack (at 0) entering rises
// along B^-1 e_0 = (1, -3) over (y, slack 1): y falls from 1 to 0 first
// (step 1), and slack 1 grows from 3 to 6.
TEST_F(BasisTools, PivotsOfTheRatioTest) {
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  int out[2] = {-1, -1}, npiv = -1;
  double x[4], objective = 0;
  ASSERT_EQ(0, VLTRgetpivots(prob, 0, out, x, &objective, &npiv, 2)) << lastError(prob);
  ASSERT_EQ(1, npiv);
  EXPECT_EQ(3, out[0]);  // y, numbered after the two rows
  const double expected[4] = {1, 6, 3, 0};
  for (int v = 0; v < 4; ++v) EXPECT_NEAR(expected[v], x[v], 1e-9) << v;
  EXPECT_NEAR(-9.0, objective, 1e-9);
  // x (at its upper bound 3) entering downwards: y grows (row 0 at its
  // limit keeps x + y = 4) until slack 1 = 9 - x - 3y reaches 0 at x = 1.5.
  ASSERT_EQ(0, VLTRgetpivots(prob, 2, out, x, &objective, &npiv, 2));
  ASSERT_EQ(1, npiv);
  EXPECT_EQ(1, out[0]);
  EXPECT_NEAR(1.5, x[2], 1e-9);
  EXPECT_NEAR(2.5, x[3], 1e-9);
  EXPECT_NE(0, VLTRgetpivots(prob, 3, out, x, &objective, &npiv, 2));  // y is basic
  EXPECT_NE(0, VLTRgetpivots(prob, 4, out, x, &objective, &npiv, 2));
}

TEST_F(BasisTools, PresolvedRowIsTheRow) {
  ASSERT_EQ(0, load(twoVariableLp()));
  const int cols[3] = {1, 0, 1};
  const double vals[3] = {1, 2, -1};
  int np = -1, out[2] = {-1, -1}, status = -1;
  double outv[2], rhs = 0;
  ASSERT_EQ(0, VLTRpresolverow(prob, 'G', 3, cols, vals, 7.0, 2, &np, out, outv, &rhs, &status));
  EXPECT_EQ(1, np);  // column 1's entries cancel
  EXPECT_EQ(0, out[0]);
  EXPECT_EQ(2.0, outv[0]);
  EXPECT_EQ(7.0, rhs);
  EXPECT_EQ(0, status);
  const int bad[1] = {2};
  EXPECT_NE(0, VLTRpresolverow(prob, 'L', 1, bad, vals, 1.0, 2, &np, out, outv, &rhs, &status));
  EXPECT_NE(0, VLTRpresolverow(prob, 'N', 1, cols, vals, 1.0, 2, &np, out, outv, &rhs, &status));
}

TEST_F(BasisTools, SlackBasisBeforeAnySolve) {
  ASSERT_EQ(0, load(twoVariableLp()));
  double v[2] = {2, -5};
  ASSERT_EQ(0, VLTRftran(prob, v));
  EXPECT_DOUBLE_EQ(2.0, std::fabs(v[0]));
  EXPECT_DOUBLE_EQ(5.0, std::fabs(v[1]));
  EXPECT_NE(0, VLTRftran(prob, nullptr));
}

TEST_F(BasisTools, RaysOfUnboundedAndInfeasibleProblems) {
  // min -x - y, x - y <= 1, x, y >= 0: unbounded along x = y.
  LpCase unbounded{{'L'}, {1}, {-1, -1}, {0, 1, 2}, {0, 0}, {1, -1}, {0, 0}, {VLTR_INFINITY, VLTR_INFINITY},
                   {}, {}, {}};
  ASSERT_EQ(0, load(unbounded));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(VLTR_LP_UNBOUNDED, intAttrib(VLTR_LPSTATUS));
  int has = 0;
  double ray[2] = {0, 0};
  ASSERT_EQ(0, VLTRgetprimalray(prob, ray, &has));
  ASSERT_EQ(1, has);
  EXPECT_LT(-ray[0] - ray[1], 0.0);      // the objective falls along it
  EXPECT_LE(ray[0] - ray[1], 1e-9);      // the row stays satisfied
  EXPECT_GE(std::min(ray[0], ray[1]), -1e-9);
  int seq = -2;
  ASSERT_EQ(0, VLTRgetunbvec(prob, &seq));
  EXPECT_TRUE(seq == 0 || seq == 1);
  ASSERT_EQ(0, VLTRgetdualray(prob, nullptr, &has));
  EXPECT_EQ(0, has);
  // x + y <= 1, x + y >= 3: infeasible.
  LpCase infeasible{{'L', 'G'}, {1, 3}, {1, 1}, {0, 2, 4}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 0},
                    {VLTR_INFINITY, VLTR_INFINITY}, {}, {}, {}};
  ASSERT_EQ(0, load(infeasible));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(VLTR_LP_INFEAS, intAttrib(VLTR_LPSTATUS));
  double dual[2] = {0, 0};
  ASSERT_EQ(0, VLTRgetdualray(prob, dual, &has));
  ASSERT_EQ(1, has);
  // A Farkas combination of the rows: equal weights of opposite signs.
  EXPECT_NEAR(std::fabs(dual[0]), std::fabs(dual[1]), 1e-9);
  EXPECT_GT(std::fabs(dual[0]), 0.0);
  EXPECT_LT(dual[0] * dual[1], 0.0);
  ASSERT_EQ(0, VLTRgetprimalray(prob, nullptr, &has));
  EXPECT_EQ(0, has);
  ASSERT_EQ(0, VLTRgetunbvec(prob, &seq));
  EXPECT_EQ(-1, seq);
}

TEST_F(BasisTools, InfeasibilitiesOfLoadedSolutions) {
  ASSERT_EQ(0, load(twoVariableLp()));
  int npv = -1, nps = -1, nds = -1, ndv = -1;
  EXPECT_NE(0, VLTRgetinfeas(prob, &npv, &nps, &nds, &ndv, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(0, VLTRgetinfeas(prob, &npv, &nps, &nds, &ndv, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, npv + nps + nds + ndv);
  // x = 4 breaks its bound 3 and row 0 (x + y <= 4 with y = 1); a positive
  // dual on a <= row and a negative dj of y between its bounds are wrong.
  const double x[2] = {4, 1}, dual[2] = {1, 0};
  int status = -1;
  ASSERT_EQ(0, VLTRloadlpsol(prob, x, nullptr, dual, nullptr, &status));
  int mx[2], ms[2], md[2], mdj[2];
  ASSERT_EQ(0, VLTRgetscaledinfeas(prob, &npv, &nps, &nds, &ndv, mx, ms, md, mdj));
  EXPECT_EQ(1, npv);
  EXPECT_EQ(0, mx[0]);
  EXPECT_EQ(1, nps);
  EXPECT_EQ(0, ms[0]);
  EXPECT_EQ(1, nds);
  EXPECT_EQ(0, md[0]);
  EXPECT_EQ(1, ndv);  // dj of y = -2 - 1 = -3 with y between its bounds
  EXPECT_EQ(1, mdj[0]);
}

}  // namespace
