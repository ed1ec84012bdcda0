// The getters by range and entry, the presolve-state functions, the calc
// functions, single changes, solution loads and the 64-bit whole loads.
#include <cmath>
#include <string>
#include <vector>

#include "vltr_test_support.h"

namespace {

// Loads the small LP through the 64-bit entry point, so the tests also exercise its int64_t column
// starts. With x <= 3 the optimum is x = 3, y = 1 with objective -9 - 2 = -11, the point the tests
// below check against.
class Queries : public VltrTest {
 protected:
  // min -3x - 2y  s.t.  x + y <= 4,  x + 3y <= 9 (two columns of two entries).
  void SetUp() override {
    // This override hides the base SetUp, which has to run first because the load uses the
    // inherited prob.
    VltrTest::SetUp();
    LpCase c = twoVariableLp();
    // One start per column plus an end mark: the entries of column j are start[j] to start[j + 1]
    // - 1, here 0..1 and 2..3.
    const std::vector<int64_t> start = {0, 2, 4};
    ASSERT_EQ(0, VLTRloadlp64(prob, "q", 2, 2, c.rowType.data(), c.rhs.data(), nullptr, c.obj.data(), start.data(),
                              nullptr, c.rows.data(), c.values.data(), c.lower.data(), c.upper.data()));
  }
};

TEST_F(Queries, EntriesAndRanges) {
  double value = 0;
  ASSERT_EQ(0, VLTRgetcoef(prob, 1, 1, &value));
  EXPECT_EQ(3.0, value);
  double obj[2];
  // Ranges include both ends, so 0, 1 fetches two coefficients and fills obj exactly.
  ASSERT_EQ(0, VLTRgetobj(prob, obj, 0, 1));
  EXPECT_EQ(-3.0, obj[0]);
  EXPECT_EQ(-2.0, obj[1]);
  // Column 2 does not exist in a problem of two columns, so a range that is only partly valid is
  // refused, and the message names the getter.
  EXPECT_NE(0, VLTRgetobj(prob, obj, 1, 2));
  EXPECT_NE(std::string(lastError(prob)).find("VLTRgetobj"), std::string::npos);
}

// A caller can ask for the count with null arrays and size 0, allocate, and call again to fetch
// the entries.
TEST_F(Queries, SparseGettersCountThenFill) {
  int64_t nels = -1;
  ASSERT_EQ(0, VLTRgetrows64(prob, nullptr, nullptr, nullptr, 0, &nels, 0, 1));
  EXPECT_EQ(4, nels);
  int64_t start[3];
  int cols[4] = {-1, -1, -1, -1};
  double vals[4] = {0, 0, 0, 0};
  // Size 3 is one short of the four entries. The starts still describe the full rows, 0, 2, 4,
  // while the last -1 in cols shows that nothing was written past the given size.
  ASSERT_EQ(0, VLTRgetrows64(prob, start, cols, vals, 3, &nels, 0, 1));
  EXPECT_EQ((std::vector<int64_t>{0, 2, 4}), std::vector<int64_t>(start, start + 3));
  EXPECT_EQ((std::vector<int>{0, 1, 0, -1}), std::vector<int>(cols, cols + 4));  // size 3 cuts the last
  EXPECT_EQ(1.0, vals[2]);
  ASSERT_EQ(0, VLTRgetcols64(prob, start, cols, vals, 4, &nels, 1, 1));
  EXPECT_EQ(2, nels);
  EXPECT_EQ(1.0, vals[0]);
  EXPECT_EQ(3.0, vals[1]);
  // A negative size is an error, unlike size 0, which just counts.
  EXPECT_NE(0, VLTRgetcols64(prob, start, cols, vals, -1, &nels, 0, 1));
}

TEST_F(Queries, CalcFunctionsAtTheOptimum) {
  // At x = 3, y = 1 the rows have activities 4 and 6 against 4 and 9, so the slacks are 0 and 3.
  // The duals price only the first, tight row: the reduced costs are -3 + 2 = -1 and -2 + 2 = 0.
  const double x[2] = {3, 1}, duals[2] = {-2, 0};
  double objective = 0, slacks[2], djs[2], info = -1;
  ASSERT_EQ(0, VLTRcalcobjective(prob, x, &objective));
  EXPECT_DOUBLE_EQ(-11.0, objective);
  ASSERT_EQ(0, VLTRcalcslacks(prob, x, slacks));
  EXPECT_DOUBLE_EQ(0.0, slacks[0]);
  EXPECT_DOUBLE_EQ(3.0, slacks[1]);
  ASSERT_EQ(0, VLTRcalcreducedcosts(prob, duals, x, djs));
  EXPECT_DOUBLE_EQ(-1.0, djs[0]);
  EXPECT_DOUBLE_EQ(0.0, djs[1]);
  for (int property = 0; property < 4; ++property) {
    ASSERT_EQ(0, VLTRcalcsolinfo(prob, x, duals, property, &info));
    EXPECT_NEAR(0.0, info, 1e-12) << property;  // x = 3 sits at its upper bound: dj -1 is right
  }
  const double outside[2] = {5, 0};
  ASSERT_EQ(0, VLTRcalcsolinfo(prob, outside, duals, 0, &info));
  EXPECT_DOUBLE_EQ(2.0, info);  // 5 > ub 3 and 5 > rhs 4 by 1: the larger counts
  // An unknown property number is refused rather than answered with some value.
  EXPECT_NE(0, VLTRcalcsolinfo(prob, x, duals, 5, &info));
}

// The presolve-state getters are expected to give the original problem back: the same basis, index
// 1 mapped to itself, and the same solution value. The solve comes first so that there is a basis
// and a solution to compare.
TEST_F(Queries, IdentityPresolve) {
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  int rows[2], cols[2], prow[2], pcol[2];
  ASSERT_EQ(0, VLTRgetbasis(prob, rows, cols));
  ASSERT_EQ(0, VLTRgetpresolvebasis(prob, prow, pcol));
  EXPECT_EQ(std::vector<int>(rows, rows + 2), std::vector<int>(prow, prow + 2));
  EXPECT_EQ(std::vector<int>(cols, cols + 2), std::vector<int>(pcol, pcol + 2));
  int rowmap[2], colmap[2];
  ASSERT_EQ(0, VLTRgetpresolvemap(prob, rowmap, colmap));
  EXPECT_EQ(1, rowmap[1]);
  EXPECT_EQ(1, colmap[1]);
  double x[2], px[2];
  ASSERT_EQ(0, VLTRgetlpsol(prob, x, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, VLTRgetpresolvesol(prob, px, nullptr, nullptr, nullptr));
  // Compared exactly, since both getters should return the same stored number.
  EXPECT_EQ(x[0], px[0]);
  EXPECT_EQ(0, VLTRpostsolve(prob));
}

// The steps build on each other: row 1 becomes 'G', then its range turns it into 'R'. The refused
// type 'X' and the refused negative range in between must not disturb that result.
TEST_F(Queries, RowTypesRangesAndQuadraticRows) {
  const int row = 1;
  const char type = 'G';
  ASSERT_EQ(0, VLTRchgrowtype(prob, 1, &row, &type));
  const char bad = 'X';
  EXPECT_NE(0, VLTRchgrowtype(prob, 1, &row, &bad));
  const double range = 2.0, negative = -1.0;
  ASSERT_EQ(0, VLTRchgrhsrange(prob, 1, &row, &range));
  EXPECT_NE(0, VLTRchgrhsrange(prob, 1, &row, &negative));
  char types[2];
  ASSERT_EQ(0, VLTRgetrowtype(prob, types, 0, 1));
  EXPECT_EQ('R', types[1]);
  // The coefficient is set at (1, 0) and read at (0, 1), which shows that the row's matrix is kept
  // symmetric and that both positions read the full 4.
  ASSERT_EQ(0, VLTRchgqrowcoeff(prob, 0, 1, 0, 4.0));
  double q = 0;
  ASSERT_EQ(0, VLTRgetqrowcoeff(prob, 0, 0, 1, &q));
  EXPECT_EQ(4.0, q);
  int n = 0, qrows[2];
  ASSERT_EQ(0, VLTRgetqrows(prob, &n, qrows));
  ASSERT_EQ(1, n);
  EXPECT_EQ(0, qrows[0]);
  ASSERT_EQ(0, VLTRdelqmatrix(prob, 0));
  // With a null array the call only counts; 0 confirms that deleting the matrix removed row 0 from
  // the quadratic rows.
  ASSERT_EQ(0, VLTRgetqrows(prob, &n, nullptr));
  EXPECT_EQ(0, n);
  EXPECT_NE(0, VLTRdelqmatrix(prob, 2));
}

// The call returns 0 even when it turns a point down; the verdict is in status: 1 for an
// infeasible point, 0 for an accepted one, 2 for a feasible one that does not improve on the
// incumbent.
TEST_F(Queries, SolutionLoadsReportAStatus) {
  const int col = 0;
  const char integer = 'I';
  ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &col, &integer));
  int status = -1;
  // Each rejected point breaks one thing: 2.5 is fractional in the integer column, and 4 exceeds
  // the upper bound 3 though both rows hold. The objectives of worse and best are -5 and -11.
  const double fractional[2] = {2.5, 1}, worse[2] = {1, 1}, best[2] = {3, 1}, violating[2] = {4, 0};
  ASSERT_EQ(0, VLTRloadmipsol(prob, fractional, &status));
  EXPECT_EQ(1, status);
  ASSERT_EQ(0, VLTRloadmipsol(prob, violating, &status));
  EXPECT_EQ(1, status);
  ASSERT_EQ(0, VLTRloadmipsol(prob, worse, &status));
  EXPECT_EQ(0, status);
  ASSERT_EQ(0, VLTRloadmipsol(prob, best, &status));
  EXPECT_EQ(0, status);
  // The same point was accepted above while there was no incumbent; now -5 loses to -11, so the
  // order of these loads matters.
  ASSERT_EQ(0, VLTRloadmipsol(prob, worse, &status));
  EXPECT_EQ(2, status);
  double x[2];
  ASSERT_EQ(0, VLTRgetmipsol(prob, x, nullptr));
  EXPECT_EQ(3.0, x[0]);
  // Fixing takes the incumbent's value for the integer column, so its lower bound becomes 3.
  ASSERT_EQ(0, VLTRfixglobals(prob, 1));
  double lb = 0;
  ASSERT_EQ(0, VLTRgetlb(prob, &lb, 0, 0));
  EXPECT_EQ(3.0, lb);
  const double dual[2] = {-2, 0};
  // Slacks and reduced costs are passed as null, and the getter below still returns them: 9 - 6 =
  // 3 for row 1 and -3 + 2 = -1 for column 0.
  ASSERT_EQ(0, VLTRloadlpsol(prob, best, nullptr, dual, nullptr, &status));
  EXPECT_EQ(0, status);
  double slack[2], dj[2];
  ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, slack, nullptr, dj));
  EXPECT_DOUBLE_EQ(3.0, slack[1]);
  EXPECT_DOUBLE_EQ(-1.0, dj[0]);
}

// The fixture neither solves nor loads a solution, so there are no values to fix the columns at.
TEST_F(Queries, FixglobalsNeedsAnIncumbent) {
  EXPECT_NE(0, VLTRfixglobals(prob, 0));
  EXPECT_NE(std::string(lastError(prob)).find("no MIP solution"), std::string::npos);
}

class Loads64 : public VltrTest {};

TEST_F(Loads64, GlobalLoadWithEntitiesAndSets) {
  // max x + y + z, x + y + z <= 2.5, x integer, {x, y, z} an SOS1.
  const char rowtype[1] = {'L'};
  // The maximization is loaded as a minimization of the negated objective, so the expected optimum
  // is negative.
  const double rhs[1] = {2.5}, obj[3] = {-1, -1, -1}, val[3] = {1, 1, 1}, ub[3] = {10, 10, 10};
  const int64_t start[4] = {0, 1, 2, 3}, setstart[2] = {0, 3};
  const int rows[3] = {0, 0, 0}, gcols[1] = {0}, scols[3] = {0, 1, 2};
  const char gtype[1] = {'I'}, stype[1] = {'1'};
  const double weights[3] = {1, 2, 3};
  ASSERT_EQ(0, VLTRloadglobal64(prob, "g", 3, 1, rowtype, rhs, nullptr, obj, start, nullptr, rows, val, nullptr, ub,
                                1, 1, gtype, gcols, nullptr, stype, setstart, scols, weights));
  int ngents = 0, nsets = 0;
  // The arrays may all be null when only the numbers of entities and sets are wanted.
  ASSERT_EQ(0, VLTRgetglobal64(prob, &ngents, &nsets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, ngents);
  EXPECT_EQ(1, nsets);
  ASSERT_EQ(0, VLTRmipoptimize(prob, ""));
  double objective = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &objective));
  EXPECT_NEAR(-2.5, objective, 1e-7);  // one member only: y or z at 2.5
}

TEST_F(Loads64, QuadraticRowsAndObjective) {
  const char rowtype[1] = {'L'};
  const double rhs[1] = {1}, obj[2] = {0, 0}, val[2] = {1, 1};
  const int64_t start[3] = {0, 1, 2}, nquads[1] = {2};
  // q1 and q2 index the objective's matrix; qrows, nquads, qc1 and qc2 describe the quadratic
  // rows. nquads gives the number of triplets per quadratic row, here two diagonal ones for row 0.
  const int rows[2] = {0, 0}, q1[1] = {0}, q2[1] = {0}, qrows[1] = {0}, qc1[2] = {0, 1}, qc2[2] = {0, 1};
  const double dqe[1] = {2.0}, qv[2] = {1.0, 1.0};
  ASSERT_EQ(0, VLTRloadqcqp64(prob, "qc", 2, 1, rowtype, rhs, nullptr, obj, start, nullptr, rows, val, nullptr,
                              nullptr, 1, q1, q2, dqe, 1, qrows, nquads, qc1, qc2, qv));
  double q = 0;
  ASSERT_EQ(0, VLTRgetqobj(prob, 0, 0, &q));
  EXPECT_EQ(2.0, q);
  int n = 0;
  ASSERT_EQ(0, VLTRgetqrowqmatrixtriplets(prob, 0, &n, nullptr, nullptr, nullptr));
  EXPECT_EQ(2, n);
  int mstart[3], mclind[2], nels = 0;
  double values[2];
  ASSERT_EQ(0, VLTRgetqrowqmatrix(prob, 0, mstart, mclind, values, 2, &nels, 0, 1));
  EXPECT_EQ(2, nels);
  EXPECT_EQ(1, mclind[1]);
}

TEST_F(Loads64, FailedLoadKeepsTheOldProblem) {
  LpCase c = twoVariableLp();
  const std::vector<int64_t> start = {0, 2, 4};
  ASSERT_EQ(0, VLTRloadlp64(prob, "old", 2, 2, c.rowType.data(), c.rhs.data(), nullptr, c.obj.data(), start.data(),
                            nullptr, c.rows.data(), c.values.data(), c.lower.data(), c.upper.data()));
  // The load itself passes, the entity column 5 does not exist.
  const int gcols[1] = {5};
  const char gtype[1] = {'I'};
  // The bounds are null here, so the upper bound 3 read back below can only come from the old
  // problem. Together with the name it shows that a load failing at its last part leaves nothing
  // half replaced.
  EXPECT_NE(0, VLTRloadglobal64(prob, "new", 2, 2, c.rowType.data(), c.rhs.data(), nullptr, c.obj.data(),
                                start.data(), nullptr, c.rows.data(), c.values.data(), nullptr, nullptr, 1, 0, gtype,
                                gcols, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(std::string(lastError(prob)).empty());
  double ub[2];
  ASSERT_EQ(0, VLTRgetub(prob, ub, 0, 1));
  EXPECT_EQ(3.0, ub[0]);
  char name[VLTR_NAMELENGTH];
  ASSERT_EQ(0, VLTRgetprobname(prob, name));
  EXPECT_STREQ("old", name);
  // The end mark claims 2^40 entries, more than an int can count, while the arrays hold four. The
  // load has to refuse it before walking the entries.
  const int64_t huge[3] = {0, 2, int64_t{1} << 40};
  EXPECT_NE(0, VLTRloadlp64(prob, "x", 2, 2, c.rowType.data(), c.rhs.data(), nullptr, c.obj.data(), huge, nullptr,
                            c.rows.data(), c.values.data(), nullptr, nullptr));
}

}  // namespace
