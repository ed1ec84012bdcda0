// Building a problem piece by piece: columns, rows, names, quadratic
// objective, sense and deletions.
#include <cmath>
#include <cstring>
#include <functional>

#include "records/name_text.h"
#include "vltr_test_support.h"

namespace {

// Builds problems step by step through the library's add, change and delete calls, then compares
// what the getters and the solvers report with values worked out by hand or kept in local arrays.
// The tests act on the inherited handle prob, which the helpers here and the inherited checks
// read, so a test with a second problem either passes that handle itself or swaps it into prob.
// Apart from the concave quadratic, which loads a ready case, they start from loadEmpty and add
// columns before rows, because a row may only name columns that already exist. The last test needs
// no problem: it checks the text type for names.
class BuildingTest : public VltrTest {
 protected:
  // A failed ASSERT in this helper, as in addColumns and addRow, leaves only the helper; the
  // calling test runs on with the problem as it then stands.
  void loadEmpty() {
    ASSERT_EQ(0, VLTRloadlp(prob, "noname", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr));
  }
  // Appends n continuous columns on [0, upper] without entries.
  void addColumns(int n, double upper = VLTR_INFINITY) {
    std::vector<double> lower(n, 0.0), up(n, upper);
    // With no entries to add, every column starts at offset 0 and the row index and value arrays
    // can be null.
    std::vector<int64_t> start(n, 0);
    ASSERT_EQ(0, VLTRaddcols64(prob, n, 0, nullptr, start.data(), nullptr, nullptr, lower.data(), up.data()))
        << lastError(prob);
  }
  // Appends one row over the given columns.
  void addRow(char type, double rhs, std::vector<int> cols, std::vector<double> values, double range = 0) {
    // The single row starts at offset 0 and ends at the entry count passed to the call. The range
    // is passed for every type, but it matters for 'R': rhs 10 with range 4 means 6 <= row <= 10.
    const int64_t start = 0;
    ASSERT_EQ(0, VLTRaddrows64(prob, 1, static_cast<int64_t>(cols.size()), &type, &rhs, &range, &start, cols.data(),
                               values.data()))
        << lastError(prob);
  }
  std::string name(int type, int index) {
    // The name length attribute counts units of 8 characters, so one name needs 8 * units
    // characters and a terminator. It is read on each call because it changes with the names:
    // deleting the longest one can lower it.
    int units = intAttrib(VLTR_NAMELENGTHUNITS);
    std::vector<char> buffer(8 * units + 1);
    EXPECT_EQ(0, VLTRgetnames(prob, type, buffer.data(), index, index)) << lastError(prob);
    return buffer.data();
  }
};

// Both rows are tight at the optimum: x + 2y = 4 and 3x + y = 6 give x = 1.6, y = 1.2 and the
// objective 2.8.
TEST_F(BuildingTest, MaximizedLpBuiltFromAnEmptyProblem) {
  loadEmpty();
  addColumns(2);
  addRow('L', 4, {0, 1}, {1, 2});
  addRow('L', 6, {0, 1}, {3, 1});
  const int cols[] = {0, 1};
  const double obj[] = {1, 1};
  ASSERT_EQ(0, VLTRchgobj(prob, 2, cols, obj));
  ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  EXPECT_EQ(2, intAttrib(VLTR_ROWS));
  EXPECT_EQ(intAttrib(VLTR_ORIGINALROWS), intAttrib(VLTR_ROWS));
  EXPECT_EQ(intAttrib(VLTR_ORIGINALCOLS), intAttrib(VLTR_COLS));
  expectOptimum({1.6, 1.2}, 2.8);
  // Duals and reduced costs are those of the maximized objective.
  std::vector<double> dual(2), dj(2);
  ASSERT_EQ(0, VLTRgetlpsol(prob, nullptr, nullptr, dual.data(), dj.data()));
  // Both columns are positive, so their reduced costs are 0 and the duals solve u + 3v = 1, 2u + v
  // = 1: u = 0.4, v = 0.2. As a check, 4 * 0.4 + 6 * 0.2 = 2.8. The duals are positive because the
  // problem is maximized.
  EXPECT_NEAR(0.4, dual[0], kSolutionTol);
  EXPECT_NEAR(0.2, dual[1], kSolutionTol);
  EXPECT_NEAR(0.0, dj[0], kSolutionTol);
}

// Builds the same three rows by single calls and by one batch; both must reach the same objective,
// which is also checked against a hand-computed value so that a mistake common to both ways shows.
TEST_F(BuildingTest, RowsAddedOneAtATimeMatchRowsAddedTogether) {
  loadEmpty();
  addColumns(3, 10);
  addRow('G', 2, {0, 1}, {1, 1});
  addRow('R', 10, {1, 2}, {1, 1}, 4);
  addRow('E', 3, {0, 2, 0}, {1, 1, 1});  // the repeated column is summed: 2x + z = 3
  const int cols[] = {0, 1, 2};
  const double obj[] = {1, 2, 3};
  ASSERT_EQ(0, VLTRchgobj(prob, 3, cols, obj));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(VLTR_LP_OPTIMAL, status());
  // Kept now because the second problem is solved through its own handle, while objective() reads
  // prob.
  const double oneByOne = objective();

  VLTRprob together = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&together));
  ASSERT_EQ(0, VLTRloadlp(together, "t", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr));
  const double up[] = {10, 10, 10};
  const int64_t colStart[] = {0, 0, 0};
  // The objective comes with the columns here instead of through VLTRchgobj, and the lower bounds
  // are null. The comparison therefore also needs null to mean the bound 0 that addColumns passes
  // explicitly.
  ASSERT_EQ(0, VLTRaddcols64(together, 3, 0, obj, colStart, nullptr, nullptr, nullptr, up));
  const char types[] = {'G', 'R', 'E'};
  const double rhs[] = {2, 10, 3}, range[] = {0, 4, 0};
  // One start per row and no end mark: the last row runs from 4 to the total of 7 entries. It
  // holds columns 0, 2, 0, so column 0 is repeated in the batch as well.
  const int64_t start[] = {0, 2, 4};
  const int rowCols[] = {0, 1, 1, 2, 0, 2, 0};
  const double values[] = {1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(0, VLTRaddrows64(together, 3, 7, types, rhs, range, start, rowCols, values)) << lastError(together);
  ASSERT_EQ(0, VLTRlpoptimize(together, ""));
  double f = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(together, VLTR_LPOBJVAL, &f));
  // At the optimum y + z = 6 and 2x + z = 3 are tight. Raising z by t lowers x by t/2 and y by t,
  // which changes the objective by 3t - t/2 - 2t = t/2, so z stays at 0.
  EXPECT_NEAR(oneByOne, f, kSolutionTol);
  // min x + 2y + 3z with x + y >= 2, 6 <= y + z <= 10, 2x + z = 3: x = 1.5,
  // z = 0, y = 6 gives 13.5.
  EXPECT_NEAR(13.5, f, kSolutionTol);
  EXPECT_EQ(0, VLTRdestroyprob(together));
}

TEST_F(BuildingTest, QuadraticObjectiveByEntriesWithConstant) {
  loadEmpty();
  // Counting over the columns of the empty problem finds nothing.
  int none = -1;
  // The inclusive range 0..-1 is how an empty problem spells "all columns"; it must be accepted,
  // not refused as out of range.
  ASSERT_EQ(0, VLTRgetmqobj(prob, nullptr, nullptr, nullptr, 0, &none, 0, -1)) << lastError(prob);
  EXPECT_EQ(0, none);
  addColumns(2);
  const int64_t count = 2;
  const int q[] = {0, 1};
  // The quadratic part carries a factor of one half, so a diagonal entry of 2 stands for x^2. With
  // the linear terms and the constant the objective is (x - 1)^2 + (y - 2)^2, which is 0 at (1,
  // 2).
  const double diag[] = {2, 2};
  ASSERT_EQ(0, VLTRchgmqobj64(prob, count, q, q, diag)) << lastError(prob);
  const int cols[] = {0, 1};
  const double obj[] = {-2, -4};
  ASSERT_EQ(0, VLTRchgobj(prob, 2, cols, obj));
  // Column index -1 addresses the objective's constant, with the sign reversed: -5 adds +5.
  // Without it the optimum would be 1 + 4 - 2 - 8 = -5 instead of 0.
  const int constant[] = {-1};
  const double rhs[] = {-5.0};
  ASSERT_EQ(0, VLTRchgobj(prob, 1, constant, rhs));
  expectOptimum({1, 2}, 0);

  // VLTRgetmqobj counts with null arrays, then lists both triangles by column.
  const int offDiagonal[][2] = {{0, 1}};
  const double half[] = {0.5};
  ASSERT_EQ(0, VLTRchgmqobj(prob, 1, &offDiagonal[0][0], &offDiagonal[0][1], half));
  int nels = -1;
  ASSERT_EQ(0, VLTRgetmqobj(prob, nullptr, nullptr, nullptr, 0, &nels, 0, 1));
  // Two diagonal entries, plus the one off-diagonal entry counted once in each triangle.
  EXPECT_EQ(4, nels);
  // The starts need one element more than there are columns; the last one, 4, marks the end of
  // column 1.
  std::vector<int> start(3), other(4);
  std::vector<double> value(4);
  ASSERT_EQ(0, VLTRgetmqobj(prob, start.data(), other.data(), value.data(), 4, &nels, 0, 1));
  EXPECT_EQ((std::vector<int>{0, 2, 4}), start);
  EXPECT_EQ((std::vector<int>{0, 1, 0, 1}), other);
  EXPECT_EQ((std::vector<double>{2, 0.5, 0.5, 2}), value);
  // Room for 3 of the 4 entries is refused with an error rather than filled with part of the list.
  EXPECT_EQ(1, VLTRgetmqobj(prob, start.data(), other.data(), value.data(), 3, &nels, 0, 1));
  EXPECT_EQ("VLTRgetmqobj: size 3 is below the 4 entries", lastError(prob));
}

// Batches of quadratic entries in any order, with repeats: the objective's
// change keeps the last value of a position (either triangle), a row's
// addition sums them, and an entry that ends at 0 goes; deleting a column
// renumbers the rest.
TEST_F(BuildingTest, QuadraticBatchesInAnyOrderWithRepeats) {
  loadEmpty();
  addColumns(4);
  addRow('L', 10, {0, 1, 2, 3}, {1, 1, 1, 1});
  // By position: (3,3) is 9 then 1, (0,2) is 5 then 7 through its mirror (2,0), (1,1) is 4, (0,1)
  // is 3 and (2,2) is 0. The batch leaves (3,3) = 1, (0,2) = 7, (1,1) = 4 and (0,1) = 3.
  const int i1[] = {3, 2, 1, 0, 3, 1, 2};
  const int j1[] = {3, 0, 1, 2, 3, 0, 2};
  const double v1[] = {9, 5, 4, 7, 1, 3, 0};
  ASSERT_EQ(0, VLTRchgmqobj(prob, 7, i1, j1, v1)) << lastError(prob);
  // A second batch merges with the first: (0,2) set to 0 goes, (2,3) is new.
  const int i2[] = {2, 3, 0};
  const int j2[] = {0, 2, 0};
  const double v2[] = {0, 6, 8};
  ASSERT_EQ(0, VLTRchgmqobj(prob, 3, i2, j2, v2)) << lastError(prob);
  struct Expect {
    int i, j;
    double v;
  };
  for (const Expect &e : {Expect{0, 0, 8}, Expect{0, 1, 3}, Expect{1, 0, 3}, Expect{1, 1, 4}, Expect{0, 2, 0},
                          Expect{2, 2, 0}, Expect{2, 3, 6}, Expect{3, 3, 1}}) {
    // The -1 is none of the expected values, so a getter that returns 0 without writing its result
    // fails the comparison; a removed position has to read as 0.
    double got = -1;
    ASSERT_EQ(0, VLTRgetqobj(prob, e.i, e.j, &got)) << lastError(prob);
    EXPECT_EQ(e.v, got) << e.i << "," << e.j;
  }
  int nels = -1;
  ASSERT_EQ(0, VLTRgetmqobj(prob, nullptr, nullptr, nullptr, 0, &nels, 0, 3));
  EXPECT_EQ(7, nels);  // (0,0) (0,1)x2 (1,1) (2,3)x2 (3,3)

  // (3,1) and (1,3) are the same position of the symmetric matrix, so its value is 2 - 2 + 0.5 =
  // 0.5. (1,1) gets 5 here and 1.5 from the second call, 6.5 together.
  const int r1[] = {3, 1, 3, 0, 1};
  const int r2[] = {1, 1, 1, 0, 3};
  const double rv[] = {2, 5, -2, 1, 0.5};
  ASSERT_EQ(0, VLTRaddqmatrix64(prob, 0, 5, r1, r2, rv)) << lastError(prob);
  const int r3[] = {1};
  const double rv3[] = {1.5};
  ASSERT_EQ(0, VLTRaddqmatrix64(prob, 0, 1, r3, r3, rv3)) << lastError(prob);
  int nq = -1;
  std::vector<int> q1(3), q2(3);
  std::vector<double> qv(3);
  ASSERT_EQ(0, VLTRgetqrowqmatrixtriplets(prob, 0, &nq, q1.data(), q2.data(), qv.data())) << lastError(prob);
  ASSERT_EQ(3, nq);  // (1,3) summed to 0 and went
  EXPECT_EQ((std::vector<int>{0, 1, 1}), q1);
  EXPECT_EQ((std::vector<int>{0, 1, 3}), q2);
  EXPECT_EQ((std::vector<double>{1, 6.5, 0.5}), qv);

  // Columns 2 and 3 become 1 and 2. The objective loses (0,1) and (1,1), and the row's matrix
  // loses (1,1) and (1,3), which leaves it only (0,0).
  const int gone[] = {1};
  ASSERT_EQ(0, VLTRdelcols(prob, 1, gone)) << lastError(prob);
  double got = -1;
  ASSERT_EQ(0, VLTRgetqobj(prob, 1, 2, &got));  // was (2,3)
  EXPECT_EQ(6, got);
  ASSERT_EQ(0, VLTRgetqobj(prob, 0, 0, &got));
  EXPECT_EQ(8, got);
  ASSERT_EQ(0, VLTRgetmqobj(prob, nullptr, nullptr, nullptr, 0, &nels, 0, 2));
  EXPECT_EQ(4, nels);  // (0,0) (1,2)x2 (2,2)
  ASSERT_EQ(0, VLTRgetqrowqmatrixtriplets(prob, 0, &nq, q1.data(), q2.data(), qv.data())) << lastError(prob);
  ASSERT_EQ(1, nq);
  EXPECT_EQ(0, q1[0]);
  EXPECT_EQ(0, q2[0]);
}

// Packed names are separated by zero bytes, and each literal's own final zero follows the one
// written in it. The ten letters of "longername" need two units of 8 characters.
TEST_F(BuildingTest, NamesLookupAndDeletionRenumbering) {
  loadEmpty();
  addColumns(5);
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, "x\0longername\0c2\0c3\0c4\0", 0, 4)) << lastError(prob);
  const int units = intAttrib(VLTR_NAMELENGTHUNITS);
  EXPECT_GE(units, 2);
  // Names read as a range lie in slots of equal width, 8 * units + 1 characters each, so the
  // second name starts at that offset however short the first one is.
  std::vector<char> buffer(2 * (8 * units + 1));
  ASSERT_EQ(0, VLTRgetnames(prob, VLTR_NAMES_COLUMNS, buffer.data(), 0, 1));
  EXPECT_STREQ("x", buffer.data());
  EXPECT_STREQ("longername", buffer.data() + 8 * units + 1);
  int index = -7;
  ASSERT_EQ(0, VLTRgetindex(prob, VLTR_NAMES_COLUMNS, "longername", &index));
  EXPECT_EQ(1, index);
  // An unknown name is not an error: the call succeeds and the index is -1.
  ASSERT_EQ(0, VLTRgetindex(prob, VLTR_NAMES_COLUMNS, "nosuch", &index));
  EXPECT_EQ(-1, index);

  // Columns 0, 2 and 4 remain and become 0, 1 and 2, so both the stored names and the lookup by
  // name must move "c4" from 4 to 2.
  const int gone[] = {1, 3};
  ASSERT_EQ(0, VLTRdelcols(prob, 2, gone)) << lastError(prob);
  EXPECT_EQ(3, intAttrib(VLTR_ORIGINALCOLS));
  EXPECT_EQ("c4", name(VLTR_NAMES_COLUMNS, 2));
  ASSERT_EQ(0, VLTRgetindex(prob, VLTR_NAMES_COLUMNS, "c4", &index));
  EXPECT_EQ(2, index);
  ASSERT_EQ(0, VLTRgetindex(prob, VLTR_NAMES_COLUMNS, "longername", &index));
  EXPECT_EQ(-1, index);
  // The longest name went with its column.
  EXPECT_EQ(1, intAttrib(VLTR_NAMELENGTHUNITS));

  const int outside[] = {5};
  EXPECT_EQ(1, VLTRdelcols(prob, 1, outside));
  EXPECT_EQ("VLTRdelcols: index 5 (entry 0) out of range; the problem has 3 columns", lastError(prob));
  const int twice[] = {0, 0};
  // Index 0 is valid, but a repeated index refuses the whole call, so the column count stays at 3.
  EXPECT_EQ(1, VLTRdelcols(prob, 2, twice));
  EXPECT_EQ("VLTRdelcols: index 0 is listed twice", lastError(prob));
  EXPECT_EQ(3, intAttrib(VLTR_ORIGINALCOLS));
}

TEST_F(BuildingTest, DeletingRowsKeepsTheRestOfTheProblem) {
  // min -x - y with x + y <= 4 (deleted), x <= 1, y <= 2: after the
  // deletion the optimum is x = 1, y = 2.
  loadEmpty();
  addColumns(2);
  addRow('L', 4, {0, 1}, {1, 1});
  addRow('L', 1, {0}, {1});
  addRow('L', 2, {1}, {1});
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_ROWS, "sum\0xcap\0ycap\0", 0, 2));
  const int cols[] = {0, 1};
  const double obj[] = {-1, -1};
  ASSERT_EQ(0, VLTRchgobj(prob, 2, cols, obj));
  // Solved once before the deletion, so that the rows are removed from a problem that already
  // holds a solution. At (1, 2) the sum is 3, below 4, so dropping that row leaves the optimum
  // alone.
  expectOptimum({1, 2}, -3);
  const int first[] = {0};
  ASSERT_EQ(0, VLTRdelrows(prob, 1, first));
  EXPECT_EQ(2, intAttrib(VLTR_ROWS));
  EXPECT_EQ("xcap", name(VLTR_NAMES_ROWS, 0));
  char types[2];
  double rhs[2];
  ASSERT_EQ(0, VLTRgetrowtype(prob, types, 0, 1));
  ASSERT_EQ(0, VLTRgetrhs(prob, rhs, 0, 1));
  // Row 1 is now the former row 2, y <= 2; its type and right-hand side must have moved with its
  // name.
  EXPECT_EQ('L', types[1]);
  EXPECT_EQ(2.0, rhs[1]);
  expectOptimum({1, 2}, -3);
}

TEST_F(BuildingTest, ColumnTypesLimitsAndRangeGetters) {
  loadEmpty();
  addColumns(3, 5);
  const int cols[] = {0, 1, 2};
  const char types[] = {'B', 'I', 'S'};
  ASSERT_EQ(0, VLTRchgcoltype(prob, 3, cols, types));
  const int scCol[] = {2};
  const double limit[] = {2};
  // The limit belongs to column 2, of type 'S'. Setting it must not raise the lower bound, which
  // is still read as 0 below.
  ASSERT_EQ(0, VLTRchgglblimit(prob, 1, scCol, limit));
  char got[3];
  double lb[3], ub[3];
  ASSERT_EQ(0, VLTRgetcoltype(prob, got, 0, 2));
  ASSERT_EQ(0, VLTRgetlb(prob, lb, 0, 2));
  ASSERT_EQ(0, VLTRgetub(prob, ub, 0, 2));
  EXPECT_EQ(std::string("BIS"), std::string(got, 3));
  EXPECT_EQ(1.0, ub[0]);  // a binary column's bounds are clipped into [0, 1]
  EXPECT_EQ(5.0, ub[1]);
  EXPECT_EQ(0.0, lb[2]);
  EXPECT_EQ(3, intAttrib(VLTR_MIPENTS));
  EXPECT_EQ(3, intAttrib(VLTR_ORIGINALMIPENTS));
  // Both ends of a getter's range are included, so 2..3 reaches one past the last column, 2.
  EXPECT_EQ(1, VLTRgetlb(prob, lb, 2, 3));
  EXPECT_EQ("VLTRgetlb: range 2..3 is not within the 3 columns", lastError(prob));
}

TEST_F(BuildingTest, ConcaveQuadraticIsMaximized) {
  // max -(x-1)^2 - (y-2)^2 over x + y <= 2: -0.5 at (0.5, 1.5); minimizing
  // the same objective is not convex.
  LpCase c = projectionQp();
  // Negating the linear and the quadratic values turns the convex case into its mirror image. The
  // constant index -1 reverses the sign, so 5 adds -5 and completes -(x - 1)^2 - (y - 2)^2.
  for (double &v : c.obj) v = -v;
  for (double &v : c.qv) v = -v;
  ASSERT_EQ(0, load(c));
  const int constant[] = {-1};
  const double five[] = {5};
  ASSERT_EQ(0, VLTRchgobj(prob, 1, constant, five));
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  // A nonconvex problem is reported through the status; the optimize call itself still returns 0.
  // Changing the sense alone then makes the same data solvable.
  EXPECT_EQ(VLTR_LP_NONCONVEX, status());
  ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  expectOptimum({0.5, 1.5}, -0.5);
}

// The expected 3 depends on everything copied. The type 1 set lets one column be nonzero, and the
// best is column 2 at its bound 1 with cost 3. Without the set the row would allow 2 + 3 = 5, and
// without the sense the minimum would be 0.
TEST_F(BuildingTest, CopyCarriesSetsNamesAndSense) {
  loadEmpty();
  addColumns(3, 1);
  addRow('L', 2, {0, 1, 2}, {1, 1, 1});
  const int cols[] = {0, 1, 2};
  const double obj[] = {1, 2, 3};
  ASSERT_EQ(0, VLTRchgobj(prob, 3, cols, obj));
  ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  const int64_t start = 0;
  const double weights[] = {1, 2, 3};
  ASSERT_EQ(0, VLTRaddsets64(prob, 1, 3, "1", &start, cols, weights));
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_SETS, "pick\0", 0, 0));
  VLTRprob copy = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&copy));
  ASSERT_EQ(0, VLTRcopyprob(copy, prob, ""));
  // The source goes before the copy is used, so the copy must own all its data. It then takes the
  // place of prob, which the helpers read.
  ASSERT_EQ(0, VLTRdestroyprob(prob));
  prob = copy;
  EXPECT_EQ(1, intAttrib(VLTR_SETS));
  EXPECT_EQ("pick", name(VLTR_NAMES_SETS, 0));
  ASSERT_EQ(0, VLTRmipoptimize(prob, ""));
  double f = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &f));
  EXPECT_NEAR(3, f, 1e-6);
  const int first[] = {0};
  ASSERT_EQ(0, VLTRdelsets(prob, 1, first));
  EXPECT_EQ(0, intAttrib(VLTR_SETS));
  // No set is left, so index 0 is now out of range.
  EXPECT_EQ(1, VLTRdelsets(prob, 1, first));
}

// Bad arguments: a code, a text, and the problem left as it was.
// Columns come one call at a time past the sizes where the column arrays
// grow, with their types set as they come; then single bound and entry
// changes, a refused change, and a comparison of everything with a copy
// kept here.
TEST_F(BuildingTest, SingleAdditionsAndChangesMatchAKeptCopy) {
  loadEmpty();
  const int n = 600, m = 40;
  std::vector<double> lower(n), upper(n);
  std::vector<char> type(n);
  for (int j = 0; j < n; ++j) {
    const int64_t start = 0;
    lower[j] = -1.0 - j % 4;
    upper[j] = 10.0 + j;
    ASSERT_EQ(0, VLTRaddcols64(prob, 1, 0, nullptr, &start, nullptr, nullptr, &lower[j], &upper[j])) << lastError(prob);
    type[j] = "IBC"[j % 3];
    ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &j, &type[j])) << lastError(prob);
    // A binary column's bounds are clipped to [0, 1].
    if (type[j] == 'B') lower[j] = 0, upper[j] = 1;
  }
  std::vector<std::vector<double>> a(m, std::vector<double>(n, 0.0));
  for (int i = 0; i < m; ++i) {
    // Row i uses columns 15i and 15i + 1, up to 585 and 586 for row 39. Many columns thus stay
    // empty, and the kept array a mirrors every entry.
    addRow('L', 100, {15 * i, 15 * i + 1}, {1, 2});
    a[i][15 * i] = 1;
    a[i][15 * i + 1] = 2;
  }
  struct Bound {
    int col;
    char type;
    double value;
  };
  // 'U' sets the upper bound, 'L' the lower one and 'B' both, so column 299 ends fixed at 4.
  const Bound bounds[] = {{0, 'U', 7}, {n - 1, 'L', -3}, {299, 'B', 4}, {2, 'L', 0.5}};
  for (const Bound &b : bounds) {
    ASSERT_EQ(0, VLTRchgbounds(prob, 1, &b.col, &b.type, &b.value)) << lastError(prob);
    if (b.type != 'U') lower[b.col] = b.value;
    if (b.type != 'L') upper[b.col] = b.value;
  }
  // One column twice in a call: both changes hold.
  const int twice[] = {5, 5};
  const char twiceTypes[] = {'U', 'L'};
  const double twiceValues[] = {6, 2};
  ASSERT_EQ(0, VLTRchgbounds(prob, 2, twice, twiceTypes, twiceValues)) << lastError(prob);
  upper[5] = 6, lower[5] = 2;
  // A refused call leaves every column of it as it was.
  const int refusedCols[] = {3, 4, 3};
  const char refusedTypes[] = {'U', 'B', 'L'};
  // The third change is compared with the upper bound 8 set by the first change of the same call,
  // as the message shows; column 3 had 13 before. The kept arrays are not touched, so the
  // comparison below proves that columns 3 and 4 kept their old bounds.
  const double refusedValues[] = {8, 9, VLTR_INFINITY};
  EXPECT_NE(0, VLTRchgbounds(prob, 3, refusedCols, refusedTypes, refusedValues));
  EXPECT_EQ("VLTRchgbounds: column 3 would get lower bound 1e+20 above upper bound 8", lastError(prob));

  struct Entry {
    int row, col;
    double value;
  };
  // A changed entry, new ones in the first, middle and last columns and in
  // an empty column, a removed one, and one entry changed twice in a call
  // (the later wins) and removed and put back in another.
  const Entry single[] = {{0, 0, 4}, {5, 0, -1}, {39, n - 1, 3}, {20, 300, 2.5}, {7, 599 - 7, 1.5},
                          {3, 46, 0}, {1, 15, -2}};
  for (const Entry &e : single) {
    ASSERT_EQ(0, VLTRchgcoef(prob, e.row, e.col, e.value)) << lastError(prob);
    a[e.row][e.col] = e.value;
  }
  // (2,30) goes from 1 to 3 to 6, and (9,136) from 2 to 0 to 5.
  const int mrow[] = {2, 2, 9, 9}, mcol[] = {30, 30, 136, 136};
  const double mval[] = {3, 6, 0, 5};
  ASSERT_EQ(0, VLTRchgmcoef(prob, 4, mrow, mcol, mval)) << lastError(prob);
  a[2][30] = 6;
  a[9][136] = 5;
  // Columns added after the changes start empty behind the changed ones.
  for (int j = n; j < n + 3; ++j) {
    const int64_t start = 0;
    const int row = j - n;
    const double value = 1.0 + row, lo = 0, up = 1;
    ASSERT_EQ(0, VLTRaddcols64(prob, 1, 1, nullptr, &start, &row, &value, &lo, &up)) << lastError(prob);
  }

  ASSERT_EQ(n + 3, intAttrib(VLTR_ORIGINALCOLS));
  std::vector<double> gotLower(n), gotUpper(n);
  std::vector<char> gotType(n);
  ASSERT_EQ(0, VLTRgetlb(prob, gotLower.data(), 0, n - 1));
  ASSERT_EQ(0, VLTRgetub(prob, gotUpper.data(), 0, n - 1));
  ASSERT_EQ(0, VLTRgetcoltype(prob, gotType.data(), 0, n - 1));
  // Starts at 3 for the single entries of the three columns added last, which the loop over the
  // first n columns does not visit. The total is 80 from the rows, 3 new, 1 removed and these 3:
  // 85.
  int nonzeros = 3;
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(lower[j], gotLower[j]) << "column " << j;
    EXPECT_EQ(upper[j], gotUpper[j]) << "column " << j;
    EXPECT_EQ(type[j], gotType[j]) << "column " << j;
    for (int i = 0; i < m; ++i) {
      double value = -99;
      ASSERT_EQ(0, VLTRgetcoef(prob, i, j, &value));
      EXPECT_EQ(a[i][j], value) << "row " << i << ", column " << j;
      if (a[i][j] != 0) ++nonzeros;
    }
  }
  // The column lists hold exactly the nonzero entries, by column and by row.
  std::vector<int64_t> start(n + 4);
  // One place more than expected, so that a surplus stored entry has room and shows up as a wrong
  // count.
  std::vector<int> rowIndex(nonzeros + 1);
  std::vector<double> value(nonzeros + 1);
  int64_t count = 0;
  ASSERT_EQ(0, VLTRgetcols64(prob, start.data(), rowIndex.data(), value.data(), nonzeros + 1, &count, 0, n + 2));
  ASSERT_EQ(nonzeros, count);
  for (int j = 0; j < n + 3; ++j)
    for (int64_t k = start[j]; k < start[j + 1]; ++k) {
      // Strictly rising row numbers also rule out the same row stored twice in a column.
      if (k > start[j]) EXPECT_LT(rowIndex[k - 1], rowIndex[k]) << "column " << j;
      const double expected = j < n ? a[rowIndex[k]][j] : 1.0 + (j - n);
      EXPECT_EQ(expected, value[k]) << "column " << j;
    }
}

// Changed entries wait beside the entries of rows added one at a time: a
// change of an entry of a row not yet merged sets it, never adds to it, and
// an entry removed and changed again ends at its last value.
TEST_F(BuildingTest, EntryChangesAndAddedRowsInterleave) {
  loadEmpty();
  addColumns(3);
  addRow('L', 10, {0, 1}, {1, 2});
  ASSERT_EQ(0, VLTRchgcoef(prob, 0, 2, 7)) << lastError(prob);
  ASSERT_EQ(0, VLTRchgcoef(prob, 0, 0, 0)) << lastError(prob);
  addRow('G', 1, {1, 2}, {3, 4});
  // The row added just before holds 4 here; the result must be -5, while adding would give -1.
  ASSERT_EQ(0, VLTRchgcoef(prob, 1, 2, -5)) << lastError(prob);
  ASSERT_EQ(0, VLTRchgcoef(prob, 0, 0, 9)) << lastError(prob);
  // The value 0 takes the entry out of storage, which is why the count below is 5 and not 6.
  ASSERT_EQ(0, VLTRchgcoef(prob, 0, 1, 0)) << lastError(prob);
  ASSERT_EQ(0, VLTRchgcoef(prob, 1, 0, 6)) << lastError(prob);
  const double expected[2][3] = {{9, 0, 7}, {6, 3, -5}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) {
      double value = -99;
      ASSERT_EQ(0, VLTRgetcoef(prob, i, j, &value));
      EXPECT_EQ(expected[i][j], value) << "row " << i << ", column " << j;
    }
  // Exactly the five nonzeros are stored.
  std::vector<int64_t> start(4);
  std::vector<int> rowIndex(6);
  std::vector<double> value(6);
  int64_t count = 0;
  ASSERT_EQ(0, VLTRgetcols64(prob, start.data(), rowIndex.data(), value.data(), 6, &count, 0, 2));
  EXPECT_EQ(5, count);
}

TEST_F(BuildingTest, BadArgumentsChangeNothing) {
  loadEmpty();
  addColumns(2);
  addRow('L', 4, {0, 1}, {1, 2});
  // Serves as the start array of the one-row, one-column and one-set calls in the table.
  const int64_t zero = 0;
  const int badCol[] = {7};
  const double one[] = {1.0};
  const double nan[] = {std::nan("")};
  const char letterL = 'L', letterQ = 'Q';
  const int cols[] = {0, 1};
  const double weights[] = {1, 1};
  struct Case {
    const char *what;
    std::function<int()> call;
    // Null where the message cannot be read from the problem, as for the null handle; that text is
    // checked after the loop.
    const char *text;
  };
  const Case cases[] = {
      {"column index", [&] { return VLTRaddrows64(prob, 1, 1, &letterL, one, nullptr, &zero, badCol, one); },
       "VLTRaddrows64: index 7 (entry 0) out of range; the problem has 2 columns"},
      {"row type", [&] { return VLTRaddrows64(prob, 1, 0, &letterQ, one, nullptr, &zero, nullptr, nullptr); },
       "VLTRaddrows64: row 0 has unknown type 'Q' (code 81)"},
      {"NaN bound", [&] { return VLTRaddcols64(prob, 1, 0, nullptr, &zero, nullptr, nullptr, nan, nullptr); },
       "VLTRaddcols64: column lower bound (entry 0) is not a number"},
      {"negative count", [&] { return VLTRaddcols64(prob, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       "VLTRaddcols64: negative number of columns (-1)"},
      {"crossed bounds",
       [&] {
         const double lo = 3, up = 2;
         return VLTRaddcols64(prob, 1, 0, nullptr, &zero, nullptr, nullptr, &lo, &up);
       },
       "VLTRaddcols64: column 0 has lower bound 3 above upper bound 2"},
      {"name type", [&] { return VLTRaddnames(prob, 4, "a\0", 0, 0); },
       "VLTRaddnames: name type 4 is none of 1 (rows), 2 (columns), 3 (sets)"},
      {"name range", [&] { return VLTRaddnames(prob, 2, "a\0b\0c\0", 0, 2); },
       "VLTRaddnames: range 0..2 is not within the 2 columns"},
      {"column type", [&] { return VLTRchgcoltype(prob, 1, cols, &letterQ); },
       "VLTRchgcoltype: column type 'Q' (entry 0) is none of C, I, B, S, R, P"},
      {"set weights", [&] { return VLTRaddsets64(prob, 1, 2, "1", &zero, cols, weights); },
       "VLTRaddsets64: reference weight 1 is twice in set 0"},
      {"set type", [&] { return VLTRaddsets64(prob, 1, 0, "3", &zero, nullptr, nullptr); },
       "VLTRaddsets64: set type '3' (set 0) is neither '1' nor '2'"},
      {"indicator sense",
       [&] {
         const int row = 0, col = 1, comp = 2;
         return VLTRsetindicators(prob, 1, &row, &col, &comp);
       },
       "VLTRsetindicators: comps[0] = 2 is none of 1, -1, 0"},
      {"objective sense", [&] { return VLTRchgobjsense(prob, 0); },
       "VLTRchgobjsense: sense 0 is neither 1 (minimize) nor -1 (maximize)"},
      {"quadratic row", [&] { return VLTRaddqmatrix64(prob, 3, 1, cols, cols, one); },
       "VLTRaddqmatrix64: index 3 (entry 0) out of range; the problem has 1 rows"},
      {"null handle", [&] { return VLTRaddcols64(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); },
       nullptr},
  };
  for (const Case &c : cases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure. The counts are
    // compared after every case, so a call that fails but leaves something behind is traced to its
    // own entry.
    EXPECT_NE(0, c.call()) << c.what;
    if (c.text) EXPECT_EQ(c.text, lastError(prob)) << c.what;
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALCOLS)) << c.what;
    EXPECT_EQ(1, intAttrib(VLTR_ORIGINALROWS)) << c.what;
    EXPECT_EQ(0, intAttrib(VLTR_SETS)) << c.what;
    EXPECT_EQ(0, intAttrib(VLTR_MIPENTS)) << c.what;
  }
  // The null handle is the last case of the table and has no problem to keep its message, so the
  // text is read from the global error.
  EXPECT_EQ("VLTRaddcols64: null problem handle", globalError());
}

// Names of every length around the 15 bytes a name holds in place: set,
// read, looked up, renumbered by a deletion and copied with the problem.
TEST_F(BuildingTest, NamesOfEveryLengthAroundTheInlineLimit) {
  loadEmpty();
  const int n = 40;
  addColumns(n);
  std::vector<std::string> names;
  std::string packed;
  for (int j = 0; j < n; ++j) {
    // Name j is its number followed by j - 1 letters, which makes each name unique. Number 14 has
    // 2 + 13 = 15 bytes, the longest held in place, and 15 has 16; the longest, 39, has 40. Column
    // 0 has the empty name.
    std::string name = j == 0 ? std::string() : std::to_string(j) + std::string(static_cast<size_t>(j) - 1, 'n');
    names.push_back(name);
    packed += name;
    packed += '\0';
  }
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, packed.data(), 0, n - 1)) << lastError(prob);
  std::vector<int> gone;
  // Every third column goes, 14 of the 40, including the one with the empty name. The 26 names in
  // kept are then numbered without gaps.
  for (int j = 0; j < n; j += 3) gone.push_back(j);
  std::vector<std::string> kept;
  for (int j = 0; j < n; ++j)
    if (j % 3 != 0) kept.push_back(names[static_cast<size_t>(j)]);
  ASSERT_EQ(0, VLTRdelcols(prob, static_cast<int>(gone.size()), gone.data())) << lastError(prob);
  VLTRprob copy = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&copy));
  ASSERT_EQ(0, VLTRcopyprob(copy, prob, ""));
  for (VLTRprob each : {prob, copy}) {
    // name() reads prob, so the handle under test is swapped in and swapped back after the loop.
    // In the first pass both are the same handle and the swap changes nothing.
    std::swap(each, prob);
    for (size_t j = 0; j < kept.size(); ++j) {
      EXPECT_EQ(kept[j], name(VLTR_NAMES_COLUMNS, static_cast<int>(j))) << j;
      int index = -7;
      ASSERT_EQ(0, VLTRgetindex(prob, VLTR_NAMES_COLUMNS, kept[j].c_str(), &index));
      EXPECT_EQ(static_cast<int>(j), index) << kept[j];
    }
    std::swap(each, prob);
  }
  // Renaming a long name to a short one and back.
  ASSERT_EQ(0, VLTRaddnames(copy, VLTR_NAMES_COLUMNS, "s\0", 0, 0));
  ASSERT_EQ(0, VLTRaddnames(copy, VLTR_NAMES_COLUMNS, "a_name_of_twenty_six_bytes\0", 1, 1));
  std::swap(copy, prob);
  EXPECT_EQ("s", name(VLTR_NAMES_COLUMNS, 0));
  EXPECT_EQ("a_name_of_twenty_six_bytes", name(VLTR_NAMES_COLUMNS, 1));
  std::swap(copy, prob);
  // The renaming was done in the copy alone; the original must still have its own first name, "1".
  EXPECT_EQ(kept[0], name(VLTR_NAMES_COLUMNS, 0));
  VLTRdestroyprob(copy);
}

// The texts have 0, 1, 15, 16 and 300 bytes, so both ways of storing and the border between them
// are covered. Each length goes through copying, moving and assignment.
TEST(NameTextTest, CopiesMovesAndComparesInPlaceAndHeapTexts) {
  const std::vector<std::string> texts = {"", "a", "fifteen_bytes_x", "sixteen_bytes_xx", std::string(300, 'q')};
  for (const std::string &text : texts) {
    vltr::NameText name(text);
    EXPECT_EQ(text, name.str());
    EXPECT_EQ(text.size(), name.size());
    EXPECT_STREQ(text.c_str(), name.c_str());
    EXPECT_EQ(text.size() > 15, name.onHeap());
    vltr::NameText copy(name);
    EXPECT_TRUE(copy == name && copy == text && text == copy);
    vltr::NameText moved(std::move(copy));
    EXPECT_TRUE(moved == text && copy.empty());
    // Assigns to an object that has just been moved from; it must be usable again, not merely
    // destructible.
    copy = moved;
    const vltr::NameText &same = copy;
    // same refers to copy itself, so this is a self-assignment; the text must survive even when it
    // lives on the heap.
    copy = same;
    EXPECT_TRUE(copy == text);
    // Replaces the old text, on the heap for the two longest cases, with a short one held in
    // place.
    moved = vltr::NameText("other");
    EXPECT_TRUE(moved != text && moved == std::string("other"));
  }
}

}  // namespace
