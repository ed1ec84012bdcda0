// The model built for a solve is kept while the problem stays constructed:
// every change after a solve must reach the next solve.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "slp_test_support.h"

namespace {

constexpr double kTol = 1e-6;

// (a - 3)^2 and (a - 1)^2 with their partials.
double shiftedSquare(const double *values, double *deltas, double *results, double shift) {
  results[0] = (values[0] - shift) * (values[0] - shift);
  if (deltas && deltas[0] != 0) results[1] = 2 * (values[0] - shift);
  return results[0];
}
double squareAround3(const double *values, void *, double *deltas, double *results) {
  return shiftedSquare(values, deltas, results, 3.0);
}
double squareAround1(const double *values, void *, double *deltas, double *results) {
  return shiftedSquare(values, deltas, results, 1.0);
}

struct Change {
  const char *what;
  std::function<void(VLTRprob, VSLPprob)> apply;
  double x;  // the minimizer after the change
};

}  // namespace

// min z = e^x - 2x on [0, 5] (x = ln 2): each change after a solve gives
// the next solve its own minimizer.
class KeptExpModel : public ExpModel {
 protected:
  void solveTo(double x, const char *what) {
    ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << what << ": " << slpError();
    EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS)) << what;
    EXPECT_NEAR(x, solution()[0], kTol) << what;
  }
};

TEST_F(KeptExpModel, EveryChangeAfterASolveReachesTheNextSolve) {
  const Change changes[] = {
      {"factor of the formula",
       [](VLTRprob, VSLPprob s) {
         const double half = 0.5;
         ASSERT_EQ(0, VSLPchgcoef(s, 0, -1, &half, 1, nullptr, nullptr));
       },
       std::log(4.0)},
      {"formula replaced",
       [](VLTRprob, VSLPprob s) { ASSERT_EQ(0, VSLPchgccoef(s, 0, -1, nullptr, "exp(0.5 * #0)")); },
       2 * std::log(4.0)},
      {"coefficient added",
       [](VLTRprob, VSLPprob s) {
         // -x * 1 at column 0: z = e^x - 3x.
         const int row = 0, col = 0, fstart[2] = {0, 2}, type[2] = {VSLP_TOK_CONSTANT, VSLP_TOK_END};
         const double factor = -1.0, value[2] = {1.0, 0.0};
         ASSERT_EQ(0, VSLPaddcoefs(s, 1, &row, &col, &factor, fstart, 1, type, value));
       },
       std::log(3.0)},
      {"coefficients deleted and loaded",
       [](VLTRprob, VSLPprob s) {
         const int row = 0, col = -1;
         ASSERT_EQ(0, VSLPdelcoefs(s, 1, &row, &col));
         // e^(x/4) alone (loaded over the empty store): z = e^(x/4) - 2x has no
         // stationary point in [0, 5]; the upper bound holds.
         const int fstart[2] = {0, 6};
         const int type[6] = {VSLP_TOK_BRACKET, VSLP_TOK_COLUMN, VSLP_TOK_CONSTANT, VSLP_TOK_OPERATOR,
                              VSLP_TOK_FUNCTION, VSLP_TOK_END};
         const double value[6] = {0, 0, 0.25, VSLP_OP_TIMES, VSLP_FN_EXP, 0};
         ASSERT_EQ(0, VSLPloadcoefs(s, 1, &row, &col, nullptr, fstart, 1, type, value));
       },
       5.0},
      {"bound of the column",
       [](VLTRprob p, VSLPprob) {
         const int col = 0;
         const char which = 'U';
         const double bound = 0.5;
         ASSERT_EQ(0, VLTRchgbounds(p, 1, &col, &which, &bound));
       },
       0.5},
      {"linear coefficient",
       [](VLTRprob p, VSLPprob) {
         // -3x instead of -2x: x = ln 3.
         const int row = 0, col = 0;
         ASSERT_EQ(0, VLTRchgcoef(p, row, col, -3.0));
       },
       std::log(3.0)},
  };
  for (const Change &c : changes) {
    build();
    solveTo(std::log(2.0), "before");
    EXPECT_EQ(VSLP_CONSTRUCTED, slpInt(VSLP_PRESOLVESTATE) & VSLP_CONSTRUCTED) << c.what;
    // A second solve of the unchanged problem gives the same answer.
    solveTo(std::log(2.0), "unchanged");
    c.apply(prob, slp);
    EXPECT_EQ(0, slpInt(VSLP_PRESOLVESTATE) & VSLP_CONSTRUCTED) << c.what;
    solveTo(c.x, c.what);
    // A fresh problem for the next change.
    ASSERT_EQ(0, VSLPdestroyprob(slp));
    ASSERT_EQ(0, VLTRdestroyprob(prob));
    ASSERT_EQ(0, VLTRcreateprob(&prob));
    ASSERT_EQ(0, VSLPcreateprob(&slp, &prob));
    ASSERT_EQ(0, VSLPsetintcontrol(slp, VSLP_OUTPUTLOG, 0));
  }
}

TEST_F(KeptExpModel, RowsAndColumnsAddedOrDeletedReachTheNextSolve) {
  build();
  solveTo(std::log(2.0), "before");
  // A column y in [0, 1] with -y^2 at the objective row's column -1 side
  // (z = e^x - 2x - y^2), maximal at y = 1; x stays ln 2.
  addCols({0}, {1}, {0});
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, 2, nullptr, "-1 * #2")) << slpError();
  EXPECT_EQ(0, slpInt(VSLP_PRESOLVESTATE) & VSLP_CONSTRUCTED);
  solveTo(std::log(2.0), "column added");
  EXPECT_NEAR(1.0, solution()[2], kTol);
  EXPECT_NEAR(2 - 2 * std::log(2.0) - 1, slpDbl(VSLP_OBJVAL), kTol);
  // A row x >= 1 moves x to its bound.
  addRow('G', 1, {0}, {1});
  solveTo(1.0, "row added");
  // Deleting that row and the column y brings the first minimum back.
  const int row = 1, col = 2;
  ASSERT_EQ(0, VLTRdelrows(prob, 1, &row)) << lastError(prob);
  ASSERT_EQ(0, VLTRdelcols(prob, 1, &col)) << lastError(prob);
  solveTo(std::log(2.0), "row and column deleted");
  EXPECT_NEAR(2 - 2 * std::log(2.0), slpDbl(VSLP_OBJVAL), kTol);
}

// min z = f(a) on [-10, 10] with a user function whose address changes
// after a solve.
class KeptUserFunctionModel : public SlpTest {};

TEST_F(KeptUserFunctionModel, ANewAddressReachesTheNextSolve) {
  addCols({-10, -VLTR_INFINITY}, {10, VLTR_INFINITY}, {0, 1});
  addRow('E', 0, {1}, {-1});
  defineUserFunction("square", reinterpret_cast<void *>(squareAround3));
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "square(#0)")) << slpError();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_NEAR(3.0, solution()[0], 1e-5);
  ASSERT_EQ(0, VSLPchguserfuncaddress(slp, 1, reinterpret_cast<void *>(squareAround1))) << slpError();
  EXPECT_EQ(0, slpInt(VSLP_PRESOLVESTATE) & VSLP_CONSTRUCTED);
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_NEAR(1.0, solution()[0], 1e-5);
}
