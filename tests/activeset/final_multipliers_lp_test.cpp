#include <gtest/gtest.h>

#include "activeset/lp_subproblem/final_multipliers_lp.h"
#include "vltr_test_support.h"

namespace {

constexpr double INF = 1e30;
constexpr double A = 1e20;

}  // namespace

TEST(FinalMultipliersLp, ColumnsRowsAndSides) {
  // Rows: one equality (x0 + 2 x1), one inequality (x1) with residual 0.5.
  // Variables: both bounds, nearer the upper; lower only; fixed; free.
  Lp2Case c;
  c.numEqRows = 1;
  c.rowResidual = {0, 0.5};
  c.x = {0.75, 2, 1, 5};
  c.xLo = {0, 1, 1, -INF};
  c.xUp = {1, INF, 1, INF};
  c.xBndClass = {3, 1, 4, 0};
  c.rowMatRow = {1, 2, 1};
  c.rowMatCol = {1, 2, 2};
  c.rowMatVal = {1, 1, 2};
  c.objGrad = {3, 4, 5, 6};
  Lp2Inputs in = c.inputs();
  LpArrays a = lp2Room(4, 2, 3);
  LpData lp = a.data();
  buildLP2(in, A, lp);
  EXPECT_EQ(lp.numCols, 14);
  EXPECT_EQ(lp.numRows, 4);
  EXPECT_EQ(lp.numEntries, 3 + 12);
  const int sides[4] = {LP2_SIDE_UPPER, LP2_SIDE_LOWER, LP2_SIDE_FIXED, LP2_SIDE_NONE};
  for (int j = 0; j < 4; j++) EXPECT_EQ(c.sides[j], sides[j]) << j;
  struct Column {
    double objective, lower, upper;
    std::vector<int> rows;
    std::vector<double> values;
  };
  const Column columns[14] = {
      {0, -A, A, {0, 1}, {1, 2}},  // equality row: A transposed
      {0.5, 0, A, {1}, {1}},       // inequality row with its residual
      {0.25, 0, A, {0}, {-1}},     // upper side, distance 0.25
      {1, 0, A, {1}, {1}},         // lower side, distance 1
      {0, -A, A, {2}, {1}},        // fixed
      {0, 0, 0, {3}, {-1}},        // no bound
      {1, 0, A, {0}, {1}}, {1, 0, A, {1}, {1}}, {1, 0, A, {2}, {1}}, {1, 0, A, {3}, {1}},
      {1, 0, A, {0}, {-1}}, {1, 0, A, {1}, {-1}}, {1, 0, A, {2}, {-1}}, {1, 0, A, {3}, {-1}},
  };
  for (int col = 0; col < 14; col++) {
    const Column &e = columns[col];
    EXPECT_EQ(a.objective[col], e.objective) << col;
    EXPECT_EQ(a.colLower[col], e.lower) << col;
    EXPECT_EQ(a.colUpper[col], e.upper) << col;
    ASSERT_EQ(a.colStart[col + 1] - a.colStart[col], (int)e.rows.size()) << col;
    EXPECT_EQ(a.colCount[col], (int)e.rows.size()) << col;
    for (size_t k = 0; k < e.rows.size(); k++) {
      EXPECT_EQ(a.entryRow[a.colStart[col] + k], e.rows[k]) << col;
      EXPECT_EQ(a.entryCol[a.colStart[col] + k], col) << col;
      EXPECT_EQ(a.values[a.colStart[col] + k], e.values[k]) << col;
    }
  }
  for (int j = 0; j < 4; j++) {
    EXPECT_EQ(a.rowLower[j], c.objGrad[j]);
    EXPECT_EQ(a.rowUpper[j], c.objGrad[j]);
  }
}

TEST(FinalMultipliersLp, MultipliersOfAKnownSolution) {
  // minimize x0 + 2 x1 + 3 x2 subject to x0 + x1 >= 1 and x >= 0, with x2
  // fixed at 0, at its solution x = (1, 0, 0): the row's multiplier is 1, x1's
  // bound multiplier 1, x0's 0, and the fixed x2 keeps its multiplier 3.
  // With a gradient of -3 on x2 the fixed bound's multiplier is -3: kept.
  struct Case {
    double g2;
    double lambda[4];
  };
  const Case cases[] = {{3, {1, 0, 1, 3}}, {-3, {1, 0, 1, -3}}};
  for (const Case &tc : cases) {
    Lp2Case c;
    c.rowResidual = {0};
    c.x = {1, 0, 0};
    c.xLo = {0, 0, 0};
    c.xUp = {INF, INF, 0};
    c.xBndClass = {1, 1, 4};
    c.rowMatRow = {1, 1};
    c.rowMatCol = {1, 2};
    c.rowMatVal = {1, 1};
    c.objGrad = {1, 2, tc.g2};
    Lp2Inputs in = c.inputs();
    LpArrays a = lp2Room(3, 1, 2);
    LpData lp = a.data();
    EngineContext e(LP_ENGINE_CLP, 10, 3);
    EXPECT_EQ(runGuarded(e.ctx, [&] { solveLP2(e.ctx, in, lp); }), 0);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(c.lambda[k], tc.lambda[k], 1e-9) << tc.g2 << " " << k;
  }
}

TEST(FinalMultipliersLp, NegativeValuesOfInequalitiesAndNonFixedBoundsBecomeZero) {
  // The stand-in library answers -1, -2, ... for the columns: rows 0 (an
  // equality) and 1 (an inequality), then the bound multipliers of a lower
  // bound, a fixed variable and a free one.
  struct Case {
    double opttol;
    double lambda[5];
  };
  const Case cases[] = {{0.5, {-1, 0, 0, -4, 0}}, {10, {-1, -2, -3, -4, 0}}};
  for (const Case &tc : cases) {
    Lp2Case c;
    c.numEqRows = 1;
    c.rowResidual = {0, 0};
    c.x = {0, 1, 0};
    c.xLo = {0, 1, -INF};
    c.xUp = {INF, 1, INF};
    c.xBndClass = {1, 4, 0};
    c.rowMatRow = {1, 2};
    c.rowMatCol = {1, 2};
    c.rowMatVal = {1, 1};
    c.objGrad = {1, 1, 1};
    Lp2Inputs in = c.inputs();
    LpArrays a = lp2Room(3, 2, 2);
    LpData lp = a.data();
    VeltraContext v;
    v.fake->negateSolution = 1;
    v.fake->numCols = 2 + 9;
    v.ctx->options.opttol = tc.opttol;
    EXPECT_EQ(runGuarded(v.ctx, [&] { solveLP2(v.ctx, in, lp); }), 0);
    for (int k = 0; k < 5; k++) EXPECT_EQ(c.lambda[k], tc.lambda[k]) << tc.opttol << " " << k;
  }
}
