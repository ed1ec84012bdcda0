// The nonlinear part follows deletions of rows and columns of the VLTR
// problem under it: coefficients of deleted rows and columns go, the rest
// (and the settings indexed by rows and columns) are renumbered.
#include <string>
#include <vector>

#include "slp_test_support.h"

namespace {

constexpr double kNlpTol = 1e-6;

class FollowTest : public SlpTest {
 protected:
  double solveObjective() {
    EXPECT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
    EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
    return slpDbl(VSLP_OBJVAL);
  }
  // Rows and columns of all coefficients, in order.
  std::vector<std::pair<int, int>> coefs() {
    int n = -1;
    EXPECT_EQ(0, VSLPgetcoefs(slp, &n, nullptr, nullptr)) << slpError();
    std::vector<int> rows(n), cols(n);
    EXPECT_EQ(0, VSLPgetcoefs(slp, &n, rows.data(), cols.data())) << slpError();
    std::vector<std::pair<int, int>> out;
    for (int k = 0; k < n; ++k) out.emplace_back(rows[k], cols[k]);
    return out;
  }
  // The column tokens of the formula (or sum of formulas) at (row, col).
  std::vector<double> columnTokens(int row, int col) {
    double factor = 0;
    int n = 0;
    std::vector<int> type(64);
    std::vector<double> value(64);
    EXPECT_EQ(0, VSLPgetcoefformula(slp, row, col, &factor, 1, 64, &n, type.data(), value.data())) << slpError();
    std::vector<double> out;
    for (int k = 0; k < n; ++k)
      if (type[k] == VSLP_TOK_COLUMN) out.push_back(value[k]);
    return out;
  }
};

// Columns x (0), y (1), z (2); rows  x + y <= 0.5  (0),  x + y <= 2  (1),
// -z + (x - 1)^2 + (y - 2)^2 = 0  (2), the two squares as coefficients of
// their own; min z.
class DeletionModel : public FollowTest {
 protected:
  void build() {
    addCols({-10, -10, -VLTR_INFINITY}, {10, 10, VLTR_INFINITY}, {0, 0, 1});
    addRow('L', 0.5, {0, 1}, {1, 1});
    addRow('L', 2, {0, 1}, {1, 1});
    addRow('E', 0, {2}, {-1});
    ASSERT_EQ(0, VSLPchgccoef(slp, 2, -1, nullptr, "(#0 - 1) ^ 2")) << slpError();
    ASSERT_EQ(0, addCoef(2, -1, 1.0, yTerm)) << slpError();
  }
  // (y - 2)^2 in parsed order.
  Tokens yTerm = Tokens().col(1).num(2).op(VSLP_OP_MINUS).num(2).op(VSLP_OP_POWER).end();
};

TEST_F(DeletionModel, DeletingARowAboveTheNonlinearRowRenumbersItsCoefficients) {
  build();
  // Projection of (1, 2) on x + y = 0.5: (-0.25, 0.75), distance squared 3.125.
  EXPECT_NEAR(3.125, solveObjective(), kNlpTol);
  const int first = 0;
  ASSERT_EQ(0, VLTRdelrows(prob, 1, &first)) << lastError(prob);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, -1}, {1, -1}}), coefs());
  // On x + y = 2: (0.5, 1.5), 0.5.
  EXPECT_NEAR(0.5, solveObjective(), kNlpTol);
  const std::vector<double> x = solution();
  EXPECT_NEAR(0.5, x[0], 1e-5);
  EXPECT_NEAR(1.5, x[1], 1e-5);

  // Deleting the nonlinear row takes its coefficients with it.
  const int last = 1;
  ASSERT_EQ(0, VLTRdelrows(prob, 1, &last)) << lastError(prob);
  EXPECT_TRUE(coefs().empty());
  double factor = 0;
  char text[64];
  EXPECT_NE(0, VSLPgetccoef(slp, 1, -1, &factor, text, sizeof text));
}

TEST_F(DeletionModel, DeletingAColumnRenumbersFormulasAndDropsTheTermsReadingIt) {
  build();
  EXPECT_EQ((std::vector<double>{0, 1}), columnTokens(2, -1));
  const int x = 0;
  ASSERT_EQ(0, VLTRdelcols(prob, 1, &x)) << lastError(prob);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, -1}}), coefs());
  EXPECT_EQ(std::vector<double>{0}, columnTokens(2, -1));
  // Left: min (y - 2)^2 with y <= 0.5 and y <= 2 (z is now column 1).
  EXPECT_NEAR(2.25, solveObjective(), kNlpTol);
  EXPECT_NEAR(0.5, solution()[0], 1e-5);
}

TEST_F(FollowTest, CoefficientsOnADeletedColumnGoAndLaterColumnsMoveDown) {
  // Columns w (0), x (1), y (2); row 0: w * 3, x * x and y * y as
  // coefficients of their own columns, at most 8; max x + y.
  addCols({0, 0, 0}, {5, 5, 5}, {0, -1, -1});
  addRow('L', 8, {}, {});
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, 0, nullptr, "3")) << slpError();
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, 1, nullptr, "#1")) << slpError();
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, 2, nullptr, "#2")) << slpError();
  const int w = 0;
  ASSERT_EQ(0, VLTRdelcols(prob, 1, &w)) << lastError(prob);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}, {0, 1}}), coefs());
  EXPECT_EQ(std::vector<double>{0}, columnTokens(0, 0));
  EXPECT_EQ(std::vector<double>{1}, columnTokens(0, 1));
  // x^2 + y^2 <= 8: x = y = 2.
  EXPECT_NEAR(-4.0, solveObjective(), kNlpTol);
  const std::vector<double> s = solution();
  ASSERT_EQ(2u, s.size());
  EXPECT_NEAR(2.0, s[0], 1e-5);
  EXPECT_NEAR(2.0, s[1], 1e-5);
}

TEST_F(SlpTest, SettingsIndexedByRowsAndColumnsFollowDeletions) {
  addCols({0, 0, 0}, {1, 1, 1}, {1, 1, 1});
  addRow('L', 1, {0, 1}, {1, 1});
  addRow('L', 1, {1, 2}, {1, 1});
  addRow('L', 1, {0, 2}, {1, 1});
  const int detrow = 2, tolset = 0;
  (void)tolset;
  ASSERT_EQ(0, VSLPchgvar(slp, 2, &detrow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr))
      << slpError();
  const double weight = 4.0, df = 0.25;
  ASSERT_EQ(0, VSLPchgrowwt(slp, 2, &weight)) << slpError();
  ASSERT_EQ(0, VSLPchgdf(slp, 2, 2, &df)) << slpError();
  ASSERT_EQ(0, VSLPchgdf(slp, 0, 1, &df)) << slpError();
  const int ivcols[2] = {0, 2};
  const double ivvalues[2] = {0.5, 0.75};
  ASSERT_EQ(0, VSLPmsaddjob(slp, "job", 2, ivcols, ivvalues, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr))
      << slpError();

  const int firstRow = 0, firstCol = 0;
  ASSERT_EQ(0, VLTRdelrows(prob, 1, &firstRow)) << lastError(prob);
  ASSERT_EQ(0, VLTRdelcols(prob, 1, &firstCol)) << lastError(prob);
  int got = -5;
  ASSERT_EQ(0, VSLPgetvar(slp, 1, &got, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
      << slpError();
  EXPECT_EQ(1, got);
  double value = 0;
  ASSERT_EQ(0, VSLPgetrowwt(slp, 1, &value)) << slpError();
  EXPECT_EQ(4.0, value);
  ASSERT_EQ(0, VSLPgetrowwt(slp, 0, &value)) << slpError();
  EXPECT_EQ(1.0, value);
  ASSERT_EQ(0, VSLPgetdf(slp, 1, 1, &value)) << slpError();
  EXPECT_EQ(0.25, value);
  // The distribution factor of the deleted column is gone, none moved onto (0, 0).
  ASSERT_EQ(0, VSLPgetdf(slp, 0, 0, &value)) << slpError();
  EXPECT_EQ(1.0, value);
  // The determining row itself deleted: the variable keeps none.
  const int detRowNow = 1;
  ASSERT_EQ(0, VLTRdelrows(prob, 1, &detRowNow)) << lastError(prob);
  ASSERT_EQ(0, VSLPgetvar(slp, 1, &got, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
      << slpError();
  EXPECT_EQ(-1, got);
}

TEST_F(SlpTest, AnSlpProblemOutlivingItsVltrProblemFailsCleanly) {
  VLTRprob other = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&other));
  VSLPprob over = nullptr;
  ASSERT_EQ(0, VSLPcreateprob(&over, &other));
  ASSERT_EQ(0, VLTRdestroyprob(other));
  int value = 0, code = 0;
  EXPECT_NE(0, VSLPgetintattrib(over, VSLP_COLS, &value));
  char text[VLTR_MAXMESSAGELENGTH];
  ASSERT_EQ(0, VSLPgetlasterror(over, &code, text));
  EXPECT_NE(std::string::npos, std::string(text).find("has been destroyed")) << text;
  EXPECT_EQ(0, VSLPdestroyprob(over));
}

}  // namespace

namespace {

// A batch with one bad formula adds none of its coefficients; a refused load
// keeps the coefficients held.
TEST_F(FollowTest, ARefusedBatchLeavesTheHeldCoefficients) {
  addCols({0, 0}, {1, 1}, {0, 0});
  addRow('L', 1, {0}, {1});
  addRow('L', 1, {1}, {1});
  const Tokens good = Tokens().col(0).end(), bad = Tokens().col(0).op(VSLP_OP_PLUS).end();
  ASSERT_EQ(0, addCoef(0, -1, 1.0, good)) << slpError();
  std::vector<int> type, fstart{0};
  std::vector<double> value;
  for (const Tokens *t : {&good, &good, &bad}) {
    type.insert(type.end(), t->type.begin(), t->type.end());
    value.insert(value.end(), t->value.begin(), t->value.end());
    fstart.push_back(static_cast<int>(type.size()));
  }
  const int rows[3] = {0, 1, 1}, cols[3] = {-1, -1, 1};
  EXPECT_NE(0, VSLPaddcoefs(slp, 3, rows, cols, nullptr, fstart.data(), 1, type.data(), value.data()));
  EXPECT_NE(std::string::npos, slpError().find("coefficient 2")) << slpError();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, -1}}), coefs());
  EXPECT_NE(0, VSLPloadcoefs(slp, 3, rows, cols, nullptr, fstart.data(), 1, type.data(), value.data()));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{0, -1}}), coefs());
  // The two good ones load in place of the held one.
  ASSERT_EQ(0, VSLPloadcoefs(slp, 2, rows + 1, cols + 1, nullptr, fstart.data(), 1, type.data(), value.data()))
      << slpError();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{1, -1}, {1, 1}}), coefs());
}

}  // namespace
