// Branching directives, their files, and the row and column marks.
#include <cstdio>
#include <string>
#include <vector>

#include "vltr_test_support.h"

namespace {

// The fixture gives the marks something to refer to: one row, an integer column 0, and continuous
// columns 1 and 2 that form the only set. The optimum is -2.5, since the row limits the sum and y
// or z can take up any fraction.
class SearchMarks : public VltrTest {
 protected:
  // max x + y + z, x + y + z <= 2.5, x integer, {y, z} an SOS1.
  void SetUp() override {
    VltrTest::SetUp();
    const char rowtype[1] = {'L'}, gtype[1] = {'I'}, stype[1] = {'1'};
    const double rhs[1] = {2.5}, obj[3] = {-1, -1, -1}, val[3] = {1, 1, 1}, ub[3] = {10, 10, 10}, w[2] = {1, 2};
    const int64_t start[4] = {0, 1, 2, 3}, setstart[2] = {0, 2};
    const int rows[3] = {0, 0, 0}, gcols[1] = {0}, scols[2] = {1, 2};
    ASSERT_EQ(0, VLTRloadglobal64(prob, "m", 3, 1, rowtype, rhs, nullptr, obj, start, nullptr, rows, val, nullptr, ub,
                                  1, 1, gtype, gcols, nullptr, stype, setstart, scols, w));
  }
  std::string path(const char *name) { return std::string(::testing::TempDir()) + name; }
};

TEST_F(SearchMarks, DirectivesSteerTheSearchNotTheOptimum) {
  // -1 is not a column: it is accepted here, where one set is loaded, while
  // BadDirectivesAreRefused shows -2 being turned down.
  const int cols[2] = {0, -1}, pri[2] = {3, 1};
  const char branch[2] = {'U', 'N'};
  ASSERT_EQ(0, VLTRloaddirs(prob, 2, cols, pri, branch, nullptr, nullptr)) << lastError(prob);
  ASSERT_EQ(0, VLTRmipoptimize(prob, ""));
  double objective = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &objective));
  // Directives only change the order in which the tree is searched, so the optimum must be the
  // same as without them.
  EXPECT_NEAR(-2.5, objective, 1e-7);
  int n = 0, got[2], gotpri[2];
  char gotbranch[2];
  ASSERT_EQ(0, VLTRgetdirs(prob, &n, got, gotpri, gotbranch, nullptr, nullptr));
  ASSERT_EQ(2, n);
  EXPECT_EQ(-1, got[1]);
  EXPECT_EQ(3, gotpri[0]);
  EXPECT_EQ('U', gotbranch[0]);
}

// One directive and a piece of the message its refusal must contain.
struct BadDirective {
  int col, pri;
  char branch;
  const char *text;
};

TEST_F(SearchMarks, BadDirectivesAreRefused) {
  // The columns run from 0 to 2, so 3 is one past the end, and 1001 is one above the highest
  // priority. Column 1 is refused although it belongs to the set, because it is itself continuous.
  const BadDirective cases[] = {{1, 5, 'U', "is continuous"}, {3, 5, 'U', "names no column"},
                                {-2, 5, 'U', "names no column"}, {0, 1001, 'U', "outside 0..1000"},
                                {0, 5, 'X', "none of 'U', 'D', 'N'"}};
  for (const BadDirective &c : cases) {
    EXPECT_NE(0, VLTRloaddirs(prob, 1, &c.col, &c.pri, &c.branch, nullptr, nullptr)) << c.text;
    EXPECT_NE(lastError(prob).find(c.text), std::string::npos) << lastError(prob);
  }
  int n = -1;
  ASSERT_EQ(0, VLTRgetdirs(prob, &n, nullptr, nullptr, nullptr, nullptr, nullptr));
  // No refused call may leave its directive behind.
  EXPECT_EQ(0, n);
}

TEST_F(SearchMarks, DirectiveFilesRoundTripAndRefuseOtherFiles) {
  const int col = 0, pri = 9;
  const char branch = 'D';
  // Both values are exact in binary and short in decimal, so they can be compared exactly after a
  // trip through a text file.
  const double up = 0.25, down = 4;
  ASSERT_EQ(0, VLTRloaddirs(prob, 1, &col, &pri, &branch, &up, &down));
  const std::string file = path("marks.dir");
  ASSERT_EQ(0, VLTRwritedirs(prob, file.c_str()));
  // Another directive is loaded after the write. Finding just the one for column 0 afterwards
  // proves that the read replaced the list rather than adding to it or leaving it alone.
  const int other = -1;
  ASSERT_EQ(0, VLTRloadbranchdirs(prob, 1, &other, nullptr));
  ASSERT_EQ(0, VLTRreaddirs(prob, file.c_str()));
  int n = 0, c = -5, p = 0;
  char b = 0;
  double u = 0, d = 0;
  ASSERT_EQ(0, VLTRgetdirs(prob, &n, &c, &p, &b, &u, &d));
  EXPECT_EQ(1, n);
  EXPECT_EQ(0, c);
  EXPECT_EQ(9, p);
  EXPECT_EQ('D', b);
  EXPECT_EQ(0.25, u);
  EXPECT_EQ(4.0, d);
  FILE *f = fopen(file.c_str(), "w");
  ASSERT_NE(nullptr, f);
  // The record has an x where a number belongs. The file is closed before the read so that the
  // buffered text has reached it.
  fputs("VLTRDIRS 1\n0 9 D x\n", f);
  fclose(f);
  EXPECT_NE(0, VLTRreaddirs(prob, file.c_str()));
  EXPECT_NE(0, VLTRreaddirs(prob, path("missing.dir").c_str()));
  ASSERT_EQ(0, VLTRgetdirs(prob, &n, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, n);  // a failed read keeps the directives
  std::remove(file.c_str());
}

// Row 0 may be both a delayed row and a model cut, but a list that names it twice is refused, and
// so is row 1, one past the only row.
TEST_F(SearchMarks, RowAndColumnMarksAreChecked) {
  const int row = 0, twice[2] = {0, 0}, col = 2, bad = 1;
  EXPECT_EQ(0, VLTRloaddelayedrows(prob, 1, &row));
  EXPECT_EQ(0, VLTRloadmodelcuts(prob, 1, &row));
  EXPECT_NE(0, VLTRloadmodelcuts(prob, 2, twice));
  EXPECT_NE(0, VLTRloaddelayedrows(prob, 1, &bad));
  // With a count of 0 the row list may be null; only column 2 is marked.
  EXPECT_EQ(0, VLTRloadsecurevecs(prob, 0, 1, nullptr, &col));
  const int rscal[1] = {3}, cscal[3] = {0, -2, 65};
  EXPECT_EQ(0, VLTRscale(prob, rscal, nullptr));
  EXPECT_NE(0, VLTRscale(prob, nullptr, cscal));
  // The accepted marks and row scaling are still in place here, and the search has to run through
  // with them.
  ASSERT_EQ(0, VLTRmipoptimize(prob, ""));
}

}  // namespace
