// The working set read from an LP (or QP) solution: which equality rows
// and bounds enter, the LP box states, and the working-set matrix.
#include "activeset/lp_subproblem/working_set.h"

#include <gtest/gtest.h>

#include "active_set_fixture.h"
#include "core/bound_types.h"
#include "lpengine/lp_problem.h"

namespace {

struct EqualityRowCase;
struct BoxCase;

struct WorkingSet : ::testing::Test, ActiveSetFixture {
  void TestBody() override {}
  void equalityCase(const EqualityRowCase &tc);
  void boxCase(const BoxCase &tc);
  // Everything basic: no row or bound is active unless a case says so.
  void basicLp(double d0, double d1) {
    setUp(StateSetup{});
    a.lp.elasticMode = 1;
    for (int k = 0; k < a.dims.numLpCols + a.dims.numRows; k++) a.lp.lpBasisStatus[k] = BASIS_BASIC;
    a.lp.dLP[0] = d0;
    a.lp.dLP[1] = d1;
  }
  int rowStatus(int row) { return a.dims.numLpCols + row; }
};

// Row 1 is c0 = x0 + x1 = 1 with residual 1 at (0.7, 1.3): the step
// (-0.5 + delta/2, -0.5 + delta/2) leaves the linearized row at delta.
struct EqualityRowCase {
  const char *name;
  int qpMode;
  int rowStatus;
  int slackStatus;  // both elastic columns of the row
  double delta;
  int expectedPos;
};

const EqualityRowCase EQUALITY_ROWS[] = {
    {"slqp_basic_row_never_enters", 0, BASIS_BASIC, BASIS_AT_LOWER, 0.0, 0},
    {"slqp_tight_row_enters", 0, BASIS_AT_LOWER, BASIS_AT_LOWER, 0.3, 1},
    {"slqp_row_with_a_basic_slack_stays_out", 0, BASIS_AT_LOWER, BASIS_BASIC, 0.0, 0},
    {"sqp_row_within_tolerance_enters", 1, BASIS_BASIC, BASIS_BASIC, 0.5e-4, 1},
    {"sqp_row_beyond_tolerance_stays_out", 1, BASIS_AT_LOWER, BASIS_AT_LOWER, 2e-4, 0},
};

TEST(WorkingSetCases, EqualityRowsByMode) {
  for (const EqualityRowCase &tc : EQUALITY_ROWS) {
    SCOPED_TRACE(tc.name);
    WorkingSet f;
    f.equalityCase(tc);
  }
}

void WorkingSet::equalityCase(const EqualityRowCase &tc) {
  {
    basicLp(-0.5 + tc.delta / 2, -0.5 + tc.delta / 2);
    ASSERT_DOUBLE_EQ(a.rows.rowResidual[0], 1.0);
    a.sqp.qpMode = tc.qpMode;
    a.lp.lpBasisStatus[rowStatus(0)] = tc.rowStatus;
    a.lp.lpBasisStatus[2] = a.lp.lpBasisStatus[3] = tc.slackStatus;
    workingSetFromLP(ctx);
    EXPECT_NEAR(a.lp.lpLinRows[0], tc.delta, 1e-12);
    EXPECT_EQ(a.workingSet.rowWorkingPos[0], tc.expectedPos);
    EXPECT_EQ(a.workingSet.wsEqCount, tc.expectedPos);
    EXPECT_EQ(a.workingSet.workingSetSize, tc.expectedPos);
    // A row that stays out with a zero linearized residual is degenerate.
    EXPECT_EQ(a.workingSet.degEqCount, tc.expectedPos == 0 && tc.delta == 0.0 ? 1 : 0);
    // The working-set matrix holds row 1's two entries (1, 1) when it is in.
    EXPECT_EQ(a.workingSet.wsJacEntries, 2 * tc.expectedPos);
  }
}

// x0 = 0.7 moves by -0.5 to the edge of an LP box of radius 0.5.
struct BoxCase {
  const char *name;
  double lower;
  int expectedBound;
  int expectedBox;
  int expectedBoundsAtBox;  // the bound lies within the LP box's reach
};

const BoxCase BOXES[] = {
    {"far_bound_leaves_the_box_state", -10.0, 0, -1, 0},
    {"bound_inside_the_radius_enters", 0.3, -1, 0, 1},
};

TEST(WorkingSetCases, ColumnAtTheLpBox) {
  for (const BoxCase &tc : BOXES) {
    SCOPED_TRACE(tc.name);
    WorkingSet f;
    f.boxCase(tc);
  }
}

void WorkingSet::boxCase(const BoxCase &tc) {
  {
    basicLp(-0.5, 0.0);
    ip.xBndClass[0] = BOUND_BOTH;
    ip.xLo[0] = tc.lower;
    ip.xUp[0] = 10.0;
    a.trust.lpTrustRadius = 0.5;
    a.lp.lpBasisStatus[0] = BASIS_AT_LOWER;
    workingSetFromLP(ctx);
    EXPECT_EQ(a.workingSet.varBoundState[0], tc.expectedBound);
    EXPECT_EQ(a.lp.lpBoxState[0], tc.expectedBox);
    EXPECT_EQ(a.lp.trBoxCount, tc.expectedBox != 0 ? 1 : 0);
    EXPECT_EQ(a.workingSet.wsBoundCount, tc.expectedBound != 0 ? 1 : 0);
    EXPECT_EQ(a.lp.boundsAtBox, tc.expectedBoundsAtBox);
    if (tc.expectedBound != 0) {
      // One bound row: +1 in column 1.
      ASSERT_EQ(a.workingSet.wsJacEntries, 1);
      EXPECT_EQ(a.workingSet.wsRows[0], 1);
      EXPECT_EQ(a.workingSet.wsCols[0], 1);
      EXPECT_EQ(a.workingSet.wsVals[0], 1.0);
    }
  }
}

// A second update with the same LP solution changes nothing: the stall
// counter goes up.
TEST_F(WorkingSet, UnchangedWorkingSetRaisesTheStallCounter) {
  basicLp(-0.5, -0.5);
  a.lp.lpBasisStatus[rowStatus(0)] = BASIS_AT_LOWER;
  a.lp.lpBasisStatus[2] = a.lp.lpBasisStatus[3] = BASIS_AT_LOWER;
  a.workingSet.wsUnchangedCount = 4;
  workingSetFromLP(ctx);
  EXPECT_EQ(a.workingSet.wsChanges, 1);
  EXPECT_EQ(a.workingSet.wsUnchangedCount, 0);
  workingSetFromLP(ctx);
  EXPECT_EQ(a.workingSet.wsChanges, 0);
  EXPECT_EQ(a.workingSet.wsUnchangedCount, 1);
}

TEST(ViolationPattern, MarksRowsOutsideTheWorkingSet) {
  const int pos[4] = {0, 1, 0, 0};
  const double lin[4] = {-0.5, 3.0, -0.2, 1e-9};
  int pattern[4] = {9, 9, 9, 9};
  // One equality row and three inequality rows.
  linearizedViolationPattern(1, 3, pos, pattern, lin, 1e-8);
  EXPECT_EQ(asVector(pattern, 4), (std::vector<int>{-1, 0, 1, 0}));
}

}  // namespace

namespace {

// LP statuses from the working set, on the four-row problem at (0.7, 1.3):
// one equality row (row 0) and four inequality rows.  With elastic columns
// the 8 columns are x0, x1, the equality row's two slacks and the four
// inequality slacks, the rows' statuses follow at 8; without them the rows
// follow the two variables.  The multipliers are 0, so the Lagrangian
// gradient is the objective gradient the case sets; the LP box is
// [-0.5, 0.5] for x0 and [-0.3, 0.3] for x1 (radius 0.5).
struct HintCase {
  const char *name;
  bool elastic;
  bool lp;                    // an LP problem: no step-four fill
  std::vector<int> varState;  // varBoundState
  std::vector<int> rowPos;    // rowWorkingPos
  std::vector<double> grad;
  double x1Lower;  // x1's lower bound
  std::vector<int> expected;
};

constexpr int L = BASIS_AT_LOWER, U = BASIS_AT_UPPER, B = BASIS_BASIC;

const HintCase HINTS[] = {
    // 7 of 8 nonbasic: one short.  Ratios 0.5 / 2 and 0.3 / 4: x1 first,
    // pushed down to its box end; the walk stops there.
    {"elastic, empty working set: x1 fills the gap", true, false, {0, 0}, {0, 0, 0, 0, 0}, {2, 4}, -INF,
     {B, L, L, L, L, L, L, L, /* rows */ L, B, B, B, B}},
    // A negative gradient pushes up: x0's upper box end; x1 (gradient 0)
    // is never hinted.
    {"negative gradient: upper box end", true, false, {0, 0}, {0, 0, 0, 0, 0}, {-2, 0}, -INF,
     {U, B, L, L, L, L, L, L, L, B, B, B, B}},
    // x1's bound 1.1 lies within the box (1.1 - 1.3 > -0.5): the box does
    // not hold it, and x0 takes the missing status.
    {"bound within the box: the next ratio fills", true, false, {0, 0}, {0, 0, 0, 0, 0}, {2, 4}, 1.1,
     {L, B, L, L, L, L, L, L, L, B, B, B, B}},
    // A working-set bound and inequality row make 9 nonbasic: no fill, and
    // the rows outside the working set are basic.
    {"bound and inequality row in the working set", true, false, {1, 0}, {1, 2, 0, 0, 0}, {2, 4}, -INF,
     {U, B, L, L, L, L, L, L, L, L, B, B, B}},
    // The equality row is nonbasic even outside the working set; a fixed
    // variable's bound (-2) is its lower one.
    {"fixed variable, equality row outside", true, false, {-2, 0}, {0, 0, 0, 0, 0}, {2, 4}, -INF,
     {L, B, L, L, L, L, L, L, L, B, B, B, B}},
    {"fixed variable at its upper side", true, false, {0, 2}, {0, 0, 0, 0, 0}, {2, 4}, -INF,
     {B, U, L, L, L, L, L, L, L, B, B, B, B}},
    // Without elastic columns the rows start at 2: the equality row and the
    // working-set row make the 2 nonbasic statuses.
    {"no elastic columns: rows after the variables", false, false, {0, 0}, {0, 0, 0, 3, 0}, {2, 4}, -INF,
     {B, B, /* rows */ L, B, B, L, B}},
    {"no elastic columns, one short: x1 fills", false, false, {0, 0}, {0, 0, 0, 0, 0}, {2, 4}, -INF,
     {B, L, L, B, B, B, B}},
    // An LP problem stays short: no fill.
    {"LP problem: no fill", false, true, {0, 0}, {0, 0, 0, 0, 0}, {2, 4}, -INF, {B, B, L, B, B, B, B}},
};

TEST(LpBasisHints, FromTheWorkingSetAndTheGradient) {
  for (const HintCase &tc : HINTS) {
    SCOPED_TRACE(tc.name);
    WorkingSet f;
    f.basicLp(0.0, 0.0);
    ActiveSetState &a = f.a;
    for (int k = 0; k < f.ip.numCons + f.ip.numVars; k++) f.ip.lambda[k] = 0.0;
    a.lp.elasticMode = tc.elastic ? 1 : 0;
    if (!tc.elastic) a.dims.numLpCols = f.ip.numVars;
    f.ip.isLP = tc.lp ? 1 : 0;
    for (int j = 0; j < 2; j++) {
      a.workingSet.varBoundState[j] = tc.varState[j];
      f.ip.objGrad[j] = tc.grad[j];
    }
    for (int r = 0; r < a.dims.numRows; r++) a.workingSet.rowWorkingPos[r] = tc.rowPos[r];
    f.ip.xLo[1] = tc.x1Lower;
    a.trust.lpTrustRadius = 0.5;
    a.lp.lpColLower[0] = -0.5;
    a.lp.lpColUpper[0] = 0.5;
    a.lp.lpColLower[1] = tc.x1Lower == -INF ? -0.3 : tc.x1Lower - a.iterate.xCur[1];
    a.lp.lpColUpper[1] = 0.3;
    std::vector<double> lagGrad(2), ratio(2);
    std::vector<int> order(2);
    lpBasisHints(a, f.ip, LpHintWork{lagGrad.data(), ratio.data(), order.data()});
    EXPECT_EQ(asVector(a.lp.lpBasisStatus, (int)tc.expected.size()), tc.expected);
  }
}

}  // namespace
