// Solving small LPs: optimal solutions with their duals, and the statuses of
// infeasible, unbounded and unfinished problems.
#include <fstream>
#include <string>

#include "vltr_test_support.h"

namespace {

using LpSolveTest = VltrTest;

TEST_F(LpSolveTest, OptimalSolutionWithSlacksDualsAndReducedCosts) {
  ASSERT_EQ(0, load(twoVariableLp()));
  expectOptimum({3, 1}, -11);
  double x[2], slack[2], dual[2], dj[2];
  ASSERT_EQ(0, VLTRgetlpsol(prob, x, slack, dual, dj));
  EXPECT_NEAR(0, slack[0], kSolutionTol);
  EXPECT_NEAR(3, slack[1], kSolutionTol);
  EXPECT_NEAR(-2, dual[0], kSolutionTol);
  EXPECT_NEAR(0, dual[1], kSolutionTol);
  EXPECT_NEAR(-1, dj[0], kSolutionTol);
  EXPECT_NEAR(0, dj[1], kSolutionTol);
  EXPECT_GT(intAttrib(VLTR_SIMPLEXITER), 0);
}

// Every algorithm choice, by flag or by control, reaches the same optimum.
TEST_F(LpSolveTest, AlgorithmsAgree) {
  struct Case {
    const char *flags;
    int algorithm;
    int presolve;
  } cases[] = {{"", 1, 1}, {"", 2, 0}, {"", 3, 0}, {"d", 1, 1}, {"p", 1, 0}, {nullptr, 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("flags ") + (c.flags ? c.flags : "null") + " algorithm " + std::to_string(c.algorithm));
    ASSERT_EQ(0, load(twoVariableLp()));
    ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_LPALGORITHM, c.algorithm));
    ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, c.presolve));
    expectOptimum({3, 1}, -11, c.flags);
  }
}

// Statuses of problems without an optimum, for each algorithm.
TEST_F(LpSolveTest, InfeasibleAndUnboundedStatuses) {
  // x + y >= 5 with x, y in [0, 1]: infeasible.
  const LpCase infeasible{{'G'}, {5}, {1, 1}, {0, 1, 2}, {0, 0}, {1, 1}, {0, 0}, {1, 1}, {}, {}, {}};
  // min -x  s.t.  x - y <= 1,  x, y >= 0: unbounded along x = y.
  const LpCase unbounded{{'L'}, {1}, {-1, 0}, {0, 1, 2}, {0, 0}, {1, -1}, {0, 0},
                         {VLTR_INFINITY, VLTR_INFINITY}, {}, {}, {}};
  // min -x + 3y  s.t.  x + 3y = 6,  0 = 8 (a row of no entries),  -x >= 0,
  // x >= 0, y in [0, 1]: infeasible; the engine's primal code stops "with
  // errors" on it.
  const LpCase emptyRow{{'E', 'E', 'G'}, {6, 8, 0}, {-1, 3}, {0, 2, 3}, {0, 2, 0}, {1, -1, 3}, {0, 0},
                        {VLTR_INFINITY, 1}, {}, {}, {}};
  // No matrix entries: min 2x + 5y  s.t.  0 >= -18,  0 = 6,  x in [0, 12],
  // y free: infeasible, though y is unbounded too; with 0 = 0 unbounded.
  const LpCase noEntries{{'G', 'E'}, {-18, 6}, {2, 5}, {0, 0, 0}, {}, {}, {0, -VLTR_INFINITY},
                         {12, VLTR_INFINITY}, {}, {}, {}};
  LpCase noEntriesMet = noEntries;
  noEntriesMet.rhs[1] = 0;
  struct Case {
    const LpCase *lp;
    const char *flags;
    int status;
  } cases[] = {{&infeasible, "", VLTR_LP_INFEAS},  {&infeasible, "d", VLTR_LP_INFEAS},
               {&infeasible, "p", VLTR_LP_INFEAS}, {&emptyRow, "", VLTR_LP_INFEAS},
               {&emptyRow, "d", VLTR_LP_INFEAS},   {&emptyRow, "p", VLTR_LP_INFEAS},
               {&noEntries, "", VLTR_LP_INFEAS},   {&noEntries, "p", VLTR_LP_INFEAS},
               {&noEntriesMet, "", VLTR_LP_UNBOUNDED}, {&unbounded, "", VLTR_LP_UNBOUNDED},
               {&unbounded, "p", VLTR_LP_UNBOUNDED}};
  for (const Case &c : cases) {
    for (int presolve : {0, 1}) {
      SCOPED_TRACE(std::string("flags \"") + c.flags + "\" presolve " + std::to_string(presolve));
      ASSERT_EQ(0, load(*c.lp));
      ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, presolve));
      ASSERT_EQ(0, VLTRlpoptimize(prob, c.flags)) << lastError(prob);
      EXPECT_EQ(c.status, status());
      // The solution arrays stay readable, as the status says what they are worth.
      double x[2];
      EXPECT_EQ(0, VLTRgetlpsol(prob, x, nullptr, nullptr, nullptr)) << lastError(prob);
    }
  }
}

// A column in no row whose cost improves toward an infinite bound: the
// engine's simplex codes call this LP infeasible, though its rows can be
// met and it is unbounded as z grows.  With a row that cannot be met it is
// infeasible.
TEST_F(LpSolveTest, ColumnInNoRowMakesAnLpUnboundedWhereItsRowsCanBeMet) {
  TempFiles files("vltr_lp_");
  const std::string path = files.path("empty_column.mps");
  for (bool rowsMet : {true, false}) {
    std::ofstream(path) << "NAME empty FREE\nROWS\n N obj\n L r0\n L r1\n" << (rowsMet ? "" : " G r2\n")
                        << "COLUMNS\n x obj 2\n x r0 2\n x r1 2\n z obj -1\n u obj -8\n u r0 1\n"
                           " w obj -7\n w r1 3\n"
                        << (rowsMet ? "" : " w r2 1\n") << "RHS\n rhs r0 18\n rhs r1 14\n"
                        << (rowsMet ? "" : " rhs r2 30\n")
                        << "RANGES\n rng r0 5\nBOUNDS\n FR bnd x\n FR bnd z\n FR bnd u\n UP bnd w 24\nENDATA\n";
    for (const char *flags : {"", "d", "p"})
      for (int presolve : {0, 1}) {
        SCOPED_TRACE(std::string(rowsMet ? "rows met" : "rows not met") + ", flags \"" + flags + "\" presolve " +
                     std::to_string(presolve));
        ASSERT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
        ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, presolve));
        ASSERT_EQ(0, VLTRlpoptimize(prob, flags)) << lastError(prob);
        ASSERT_EQ(rowsMet ? VLTR_LP_UNBOUNDED : VLTR_LP_INFEAS, status());
        if (!rowsMet) continue;
        // The point meets the rows: 13 <= 2x + u <= 18, 2x + 3w <= 14.
        double x[4];
        ASSERT_EQ(0, VLTRgetlpsol(prob, x, nullptr, nullptr, nullptr));
        EXPECT_GE(2 * x[0] + x[2], 13 - kSolutionTol);
        EXPECT_LE(2 * x[0] + x[2], 18 + kSolutionTol);
        EXPECT_LE(2 * x[0] + 3 * x[3], 14 + kSolutionTol);
        // The ray is z's.
        double ray[4] = {1, 1, 1, 1};
        int has = 0;
        ASSERT_EQ(0, VLTRgetprimalray(prob, ray, &has));
        ASSERT_EQ(1, has);
        EXPECT_EQ(0, ray[0]);
        EXPECT_GT(ray[1], 0);
        EXPECT_EQ(0, ray[2]);
        EXPECT_EQ(0, ray[3]);
      }
  }
}

// Another such column, c24, in an LP that the engine's dual code calls
// optimal at -7.2e11, c24 left at 0 with its cost -3 for a reduced cost.
// The point that comes back meets the rows; as a MIP with c24 integer the
// problem is unbounded too.
TEST_F(LpSolveTest, ColumnInNoRowIsNotLeftInAnOptimum) {
  const std::string lp =
      "NAME s130297 FREE\nROWS\n N obj\n L r0\n E r1\nCOLUMNS\n c0 obj -3\n c0 r0 -1\n c1 obj 9\n"
      " c2 obj -3\n c2 r1 1\n c3 obj -7\n c4 obj 4\n c4 r0 1\n c5 obj 7\n c6 obj -4\n c7 obj 4\n c7 r0 1\n"
      " c7 r1 1\n c8 obj -8\n c8 r1 1\n c9 obj 4\n c10 obj 3\n c10 r1 1\n c11 obj -8\n c12 obj -5\n"
      " c13 obj 3\n c14 obj -4\n c15 obj 4\n c16 obj 2\n c17 obj 8\n c17 r0 2\n c17 r1 1\n c18 obj 7\n"
      " c19 obj 4\n c19 r0 1\n c20 obj 7\n c21 obj 7\n c22 obj 0\n c22 r0 3\n c23 obj 9\n c24 obj -3\n"
      " c27 obj -7\n c27 r0 2\n c27 r1 -1\n c33 obj 9\n c33 r1 1\n c37 obj 6\n c37 r0 1\n c37 r1 -1\n"
      " c39 obj -8\n c39 r0 -1\n c39 r1 1\nRHS\n rhs r0 11\n rhs r1 0\nRANGES\n rng r0 5\nBOUNDS\n"
      " UP bnd c0 0\n UP bnd c2 1\n UP bnd c3 22\n FR bnd c4\n UP bnd c6 1\n UP bnd c7 5\n UP bnd c8 12\n"
      " UP bnd c10 0\n UP bnd c11 3\n UP bnd c12 3\n UP bnd c14 1\n UP bnd c17 11\n UP bnd c22 13\n"
      " FR bnd c24\n UP bnd c27 13\n FR bnd c33\n FR bnd c37\n FR bnd c39\nENDATA\n";
  TempFiles files("vltr_lp_");
  const std::string path = files.path("optimal_empty_column.mps");
  std::ofstream(path) << lp;
  for (const char *flags : {"", "d", "p"})
    for (int presolve : {0, 1}) {
      SCOPED_TRACE(std::string("flags \"") + flags + "\" presolve " + std::to_string(presolve));
      ASSERT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
      ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, presolve));
      ASSERT_EQ(0, VLTRlpoptimize(prob, flags)) << lastError(prob);
      ASSERT_EQ(VLTR_LP_UNBOUNDED, status());
      // 6 <= r0 <= 11 and r1 = 0 at the point.
      double slack[2];
      ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, slack, nullptr, nullptr));
      EXPECT_GE(slack[0], -kSolutionTol);
      EXPECT_LE(slack[0], 5 + kSolutionTol);
      EXPECT_NEAR(0, slack[1], kSolutionTol);
    }
  const std::string integer = " M0 'MARKER' 'INTORG'\n c24 obj -3\n M1 'MARKER' 'INTEND'\n";
  std::string mip = lp;
  mip.replace(mip.find(" c24 obj -3\n"), 12, integer);
  std::ofstream(path) << mip;
  ASSERT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_MIP_UNBOUNDED, intAttrib(VLTR_MIPSTATUS));
}

// An unbounded LP with free columns that the engine's dual code ends
// "optimal" at 1e21: the problem itself, unscaled, has dual
// infeasibilities there, and the primal code goes on to the ray.  As a MIP
// (y integer) its relaxation is unbounded too.
const char kUnboundedFreeColumns[] =
    "NAME free FREE\nROWS\n N obj\n L r0\n L r1\n L r2\nCOLUMNS\n v obj 5\n v r0 1\n v r2 1\n w obj 7\n w r0 -1\n"
    " M0 'MARKER' 'INTORG'\n y obj -6\n y r1 2\n M1 'MARKER' 'INTEND'\n s r0 1\n s r2 2\n t obj -5\n t r0 -3\n"
    " t r1 1\nRHS\n rhs r0 32\n rhs r1 12\n rhs r2 6\nBOUNDS\n FR bnd v\n FR bnd w\n LO bnd y -1\n UP bnd y 6\n"
    " UP bnd s 1\n UP bnd t 4\nENDATA\n";

// Another, where the primal code on the scaled problem stops at once,
// optimal there too: it goes on unscaled.
const char kUnboundedFreeColumnsScaled[] =
    "NAME free2 FREE\nROWS\n N obj\n L r0\n L r1\n G r2\nCOLUMNS\n a obj 7\n a r0 -1\n b obj 8\n b r2 3\n"
    " c obj -8\n c r2 1\n d obj -3\n d r1 1\n d r2 1\nRHS\n rhs r0 22\n rhs r1 8\n rhs r2 -7\nBOUNDS\n"
    " FR bnd a\n FR bnd b\n FR bnd c\n UP bnd d 26\nENDATA\n";

// And one where the primal code, unscaled, ends "optimal" at -4.7e16, c10
// about -5e15: from the slack basis it finds the ray.
const char kUnboundedAtAFarVertex[] =
    "NAME far FREE\nROWS\n N obj\n L r0\n E r1\n L r3\nCOLUMNS\n c0 obj 2\n c0 r0 1\n c0 r1 2\n c0 r3 3\n"
    " c5 obj -8\n c5 r0 1\n c8 obj -3\n c8 r0 1\n c8 r1 -1\n c10 obj 9\n c10 r0 1\nRHS\n rhs r0 5\n rhs r1 0\n"
    " rhs r3 14\nBOUNDS\n FR bnd c0\n FR bnd c5\n LO bnd c8 -5\n UP bnd c8 3\n FR bnd c10\nENDATA\n";

TEST_F(LpSolveTest, ScaledOptimumWithUnscaledInfeasibilitiesIsNotTheEnd) {
  TempFiles files("vltr_lp_");
  const std::string path = files.path("free.mps");
  const char *const texts[] = {kUnboundedFreeColumns, kUnboundedFreeColumnsScaled, kUnboundedAtAFarVertex};
  for (int k = 0; k < 3; ++k) {
    std::ofstream(path) << texts[k];
    for (const char *flags : {"", "d", "p"})
      for (int presolve : {0, 1}) {
        SCOPED_TRACE("LP " + std::to_string(k) + ", flags \"" + flags + "\" presolve " + std::to_string(presolve));
        ASSERT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
        ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, presolve));
        ASSERT_EQ(0, VLTRlpoptimize(prob, flags)) << lastError(prob);
        EXPECT_EQ(VLTR_LP_UNBOUNDED, status());
      }
  }
  std::ofstream(path) << kUnboundedFreeColumns;
  ASSERT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_MIP_UNBOUNDED, intAttrib(VLTR_MIPSTATUS));
}

TEST_F(LpSolveTest, IterationLimitLeavesTheSolveUnfinished) {
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, 0));
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_LPITERLIMIT, 0));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(VLTR_LP_UNFINISHED, status());
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_LPITERLIMIT, 1000));
  expectOptimum({3, 1}, -11);
}

// Range, equality, greater-or-equal and free rows, defaults for missing
// arrays, and the objective constant through column -1.
TEST_F(LpSolveTest, RowTypesRangesAndObjectiveConstant) {
  // min x + y + 10  s.t.  1 <= x - y <= 3 (range row 'R' rhs 3 range 2),
  // x + y >= 2, x = 2 y ('E' row x - 2y = 0), free row x + 5y.
  const char types[] = {'R', 'G', 'E', 'N'};
  const double rhs[] = {3, 2, 0, 100};
  const double range[] = {2, 0, 0, 0};
  const double obj[] = {1, 1};
  const int start[] = {0, 4, 8};
  const int rows[] = {0, 1, 2, 3, 0, 1, 2, 3};
  const double values[] = {1, 1, 1, 1, -1, 1, -2, 5};
  ASSERT_EQ(0, VLTRloadlp(prob, "ranges", 2, 4, types, rhs, range, obj, start, nullptr, rows, values, nullptr,
                          nullptr))
      << lastError(prob);
  const int minusOne = -1;
  const double minusConstant = -10;
  ASSERT_EQ(0, VLTRchgobj(prob, 1, &minusOne, &minusConstant));
  // x = 2y, x + y >= 2 -> y = 2/3, x = 4/3; x - y = 2/3 < 1, so the range row
  // binds: x - y = 1 -> y = 1, x = 2; objective 3 + 10.
  expectOptimum({2, 1}, 13);
  double slack[4];
  ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, slack, nullptr, nullptr));
  EXPECT_NEAR(2, slack[0], kSolutionTol);   // 3 - (x - y)
  EXPECT_NEAR(-1, slack[1], kSolutionTol);  // 2 - (x + y)
  EXPECT_NEAR(0, slack[2], kSolutionTol);
  EXPECT_NEAR(93, slack[3], kSolutionTol);  // 100 - (x + 5y)
}

// A problem given with column lengths: starts need not be contiguous.
TEST_F(LpSolveTest, ColumnLengthsAndDuplicateEntries) {
  const char types[] = {'L', 'L'};
  const double rhs[] = {4, 9};
  const double obj[] = {-3, -2};
  // Column 0 holds row 0 as 0.25 + 0.75 (summed), column 1 starts after a gap.
  const int start[] = {0, 5};
  const int length[] = {3, 2};
  const int rows[] = {0, 1, 0, -7, -7, 0, 1};
  const double values[] = {0.25, 1, 0.75, 99, 99, 1, 3};
  const double lower[] = {0, 0};
  const double upper[] = {3, VLTR_INFINITY};
  ASSERT_EQ(0, VLTRloadlp(prob, "lp", 2, 2, types, rhs, nullptr, obj, start, length, rows, values, lower, upper))
      << lastError(prob);
  expectOptimum({3, 1}, -11);
}

TEST_F(LpSolveTest, EmptyProblemSolvesToTheConstant) {
  ASSERT_EQ(0, VLTRloadlp(prob, "", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr));
  const int minusOne = -1;
  const double minusConstant = 2.5;
  ASSERT_EQ(0, VLTRchgobj(prob, 1, &minusOne, &minusConstant));
  expectOptimum({}, -2.5);
}

}  // namespace
