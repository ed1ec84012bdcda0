// Irreducible infeasible sets and repairs of infeasible problems.
#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "vltr_test_support.h"

namespace {

// Columns x, y >= 0; c1: x >= 2, c2: x <= 1 (the conflict) and c3: x + y <= 10.
LpCase conflictLp() {
  // The matrix is given by column: the starts {0, 3, 4} hand entries 0 to 2 (rows c1, c2, c3) to x
  // and entry 3 (row c3) to y.
  return LpCase{{'G', 'L', 'L'}, {2, 1, 10}, {0, 0}, {0, 3, 4}, {0, 1, 2, 2}, {1, 1, 1, 1}, {0, 0},
                {VLTR_INFINITY, VLTR_INFINITY}, {}, {}, {}};
}

// Two sets sharing r1: r1: x >= 3 against r2: x <= 1 and against r3: x <= 2.
LpCase twoSetsLp() {
  // Either pair is contradictory by itself (3 > 1 and 3 > 2), while r2 and r3 agree with each
  // other, so r1 is in both sets and each set has exactly two rows.
  return LpCase{{'G', 'L', 'L'}, {3, 1, 2}, {1}, {0, 3}, {0, 1, 2}, {1, 1, 1}, {0}, {VLTR_INFINITY}, {}, {}, {}};
}

// Bounds in the set: x <= 1 and y <= 2 against r: x + y >= 5; s: x - y <= 7 is free to hold.
LpCase boundsLp() {
  // The two upper bounds cap x + y at 1 + 2 = 3, which is short of 5. Freeing either bound or
  // dropping r removes the conflict, so all three limits belong to the set.
  return LpCase{{'G', 'L'}, {5, 7}, {1, 1}, {0, 2, 4}, {0, 1, 0, 1}, {1, 1, 1, -1}, {0, 0}, {1, 2}, {}, {}, {}};
}

// Builds a path for a file that the library itself will write. mkstemp fills in the X characters
// in place, which is why the name is a writable array; its empty file is removed again because the
// suffix makes the final path a different one. The caller unlinks the path it gets.
std::string tempPath(const char *suffix) {
  char name[] = "/tmp/vltr_iis_XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  unlink(name);
  return std::string(name) + suffix;
}

// Fixture for the search tests. Its helpers return values, so they check with EXPECT: the ASSERT
// macros of GoogleTest return without a value and compile only in void functions.
class InfeasibilityTest : public VltrTest {
 protected:
  // The vectors run in parallel: rowSides[k], duals[k] and rowIsolation[k] belong to rows[k], and
  // likewise for the columns. A column can occur twice in cols, once for its lower and once for
  // its upper bound.
  struct SetData {
    std::vector<int> rows, cols;
    std::string rowSides, colSides;
    std::vector<double> duals, rdcs;
    std::vector<int> rowIsolation, colIsolation;
  };
  // Reads set num in two calls, the first for the sizes and the second for the contents. Number 0
  // is the initial subset; the sets found count from 1.
  SetData setData(int num) {
    int nr = -1, nc = -1;
    // With null for every array the call reports only the two sizes, which the buffers below need.
    EXPECT_EQ(0, VLTRgetiisdata(prob, num, &nr, &nc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr))
        << lastError(prob);
    SetData s;
    s.rows.resize(nr);
    s.cols.resize(nc);
    // The '?' filler is no valid side, so an entry the library fails to write shows up in the
    // comparisons.
    s.rowSides.assign(nr, '?');
    s.colSides.assign(nc, '?');
    s.duals.resize(nr);
    s.rdcs.resize(nc);
    // One spare element keeps both buffers non-empty, so data() points to real storage even for a
    // set without rows or without bounds.
    std::vector<char> isoRows(nr + 1), isoCols(nc + 1);
    EXPECT_EQ(0, VLTRgetiisdata(prob, num, &nr, &nc, s.rows.data(), s.cols.data(), &s.rowSides[0], &s.colSides[0],
                                s.duals.data(), s.rdcs.data(), isoRows.data(), isoCols.data()));
    // Plain char is unsigned on some platforms, where the marker -1 would read as 255; the cast to
    // signed char restores it.
    for (int k = 0; k < nr; ++k) s.rowIsolation.push_back(static_cast<signed char>(isoRows[k]));
    for (int k = 0; k < nc; ++k) s.colIsolation.push_back(static_cast<signed char>(isoCols[k]));
    return s;
  }
  int setCount() {
    int count = -1;
    // Without arrays the call only reports the number of sets, and the -1 going in is not taken as
    // room for entries. A negative count passed together with an array is an error, as the test of
    // the bad calls shows.
    EXPECT_EQ(0, VLTRiisstatus(prob, &count, nullptr, nullptr, nullptr, nullptr));
    return count;
  }
};

TEST_F(InfeasibilityTest, DeletionFilterFindsTheConflictingRows) {
  ASSERT_EQ(0, load(conflictLp()));
  EXPECT_EQ(0, setCount());  // before any search
  int st = -1;
  // The call's return value tells only whether it ran; the outcome is in st. The tests here meet 0
  // for a set found, 1 for a feasible problem, 2 for no further set and 3 for a search stopped by
  // the iteration limit.
  ASSERT_EQ(0, VLTRiisfirst(prob, 1, &st)) << lastError(prob);
  EXPECT_EQ(0, st);
  EXPECT_EQ(1, setCount());
  SetData s = setData(1);
  EXPECT_EQ((std::vector<int>{0, 1}), s.rows);
  EXPECT_EQ("GL", s.rowSides);
  EXPECT_TRUE(s.cols.empty());
  // Farkas multipliers: y1 x >= 2 y1 and y2 x <= y2 combine to 0 >= 1 (or the negated).
  EXPECT_NEAR(0.0, s.duals[0] + s.duals[1], 1e-9);
  // Two zero multipliers would also pass the sum check above, yet prove nothing, so one of them
  // must be clearly nonzero.
  EXPECT_GT(fabs(s.duals[0]), 1e-9);
  // Isolations read -1 until VLTRiisisolations has run for the set.
  EXPECT_EQ((std::vector<int>{-1, -1}), s.rowIsolation);
  ASSERT_EQ(0, VLTRiisisolations(prob, 1));
  EXPECT_EQ((std::vector<int>{1, 1}), setData(1).rowIsolation);
  // No second set: relaxing c1 or c2 leaves a feasible problem.
  ASSERT_EQ(0, VLTRiisnext(prob, &st)) << lastError(prob);
  EXPECT_EQ(2, st);
  EXPECT_EQ(1, setCount());
  // Two entries: the initial subset and set 1, each two rows, no bounds, the
  // least violation 1 on one of the two rows.
  int count = 2, rowsizes[2], colsizes[2], numinfeas[2];
  double suminfeas[2];
  // count works both ways: on input the number of entries the arrays can hold, on output the
  // number filled.
  ASSERT_EQ(0, VLTRiisstatus(prob, &count, rowsizes, colsizes, suminfeas, numinfeas));
  EXPECT_EQ(2, count);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(2, rowsizes[k]);
    EXPECT_EQ(0, colsizes[k]);
    // At x = 1 row c1 is missed by 1, at x = 2 row c2 is, and no x does better in total.
    EXPECT_NEAR(1.0, suminfeas[k], 1e-7);
    EXPECT_EQ(1, numinfeas[k]);
  }
  // Room for one entry: the initial subset alone.
  count = 1;
  // Overwrites the 2 left by the call above, so that the check below proves a fresh write.
  rowsizes[0] = -1;
  ASSERT_EQ(0, VLTRiisstatus(prob, &count, rowsizes, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, count);
  EXPECT_EQ(2, rowsizes[0]);
  // Any change forgets the sets.
  const int c3 = 2;
  // Only c3 changes, from 10 to 11. It is in no set and the conflict of c1 and c2 remains, so the
  // count of 0 below shows that the sets go even when the change does not touch a member.
  const double rhs = 11;
  ASSERT_EQ(0, VLTRchgrhs(prob, 1, &c3, &rhs));
  EXPECT_EQ(0, setCount());
}

TEST_F(InfeasibilityTest, FeasibleProblemsHaveNoSet) {
  ASSERT_EQ(0, load(twoVariableLp()));
  // Both modes must report feasibility through st, not as a failed call, and store no set.
  for (int mode : {0, 1}) {
    int st = -1;
    ASSERT_EQ(0, VLTRiisfirst(prob, mode, &st)) << lastError(prob);
    EXPECT_EQ(1, st);
    EXPECT_EQ(0, setCount());
  }
}

TEST_F(InfeasibilityTest, BoundsJoinTheSetWithTheirSides) {
  ASSERT_EQ(0, load(boundsLp()));
  // The initial subset is already irreducible here, so mode 0, which keeps it, and mode 1, which
  // reduces it, must agree. The second pass also shows that a new VLTRiisfirst replaces the
  // earlier result without a clear in between.
  for (int mode : {0, 1}) {
    int st = -1;
    ASSERT_EQ(0, VLTRiisfirst(prob, mode, &st)) << lastError(prob);
    ASSERT_EQ(0, st);
    SetData s = setData(1);
    EXPECT_EQ((std::vector<int>{0}), s.rows) << mode;
    EXPECT_EQ("G", s.rowSides);
    EXPECT_EQ((std::vector<int>{0, 1}), s.cols);
    EXPECT_EQ("UU", s.colSides);
    // The multipliers certify: y (x + y) >= 5 y with y x <= y, y y <= 2 y.
    ASSERT_EQ(2u, s.rdcs.size());
    // x and y both have coefficient 1 in r, so each bound's multiplier must equal the row's for
    // the variables to cancel. With 1 for all three, 5 - 1 - 2 = 2 remains, the contradiction 0 >=
    // 2.
    EXPECT_NEAR(s.duals[0], s.rdcs[0], 1e-9);
    EXPECT_NEAR(s.duals[0], s.rdcs[1], 1e-9);
  }
}

// e: x + y = 1 (an equality row) and g: x >= 2 meet y's lower bound 0.
LpCase equalityLp() {
  // With x >= 2 the equality forces y = 1 - x <= -1, against y >= 0.
  return LpCase{{'E', 'G'}, {1, 2}, {0, 0}, {0, 2, 3}, {0, 1, 0}, {1, 1, 1}, {0, 0},
                {VLTR_INFINITY, VLTR_INFINITY}, {}, {}, {}};
}

TEST_F(InfeasibilityTest, EqualityRowsKeepTheirType) {
  ASSERT_EQ(0, load(equalityLp()));
  int st = -1;
  ASSERT_EQ(0, VLTRiisfirst(prob, 1, &st)) << lastError(prob);
  ASSERT_EQ(0, st);
  SetData s = setData(1);
  EXPECT_EQ((std::vector<int>{0, 1}), s.rows);
  // Only the half x + y <= 1 takes part in the conflict, but the member is still reported as 'E',
  // not as 'L'.
  EXPECT_EQ("EG", s.rowSides);
  // The lower bound 0 of x stays out, since g already demands more of x.
  EXPECT_EQ((std::vector<int>{1}), s.cols);
  EXPECT_EQ("L", s.colSides);
}

// Crossed bounds (allowed in unchecked mode) with no row to carry a ray: the
// filter reduces all limits to the two bounds.
TEST_F(InfeasibilityTest, CrossedBoundsWithoutRows) {
  ASSERT_EQ(0, load(conflictLp()));
  // This switch takes no problem handle, so it reaches beyond prob and has to be set back.
  ASSERT_EQ(0, VLTRsetcheckedmode(0));
  // Both entries address column 1: its lower bound becomes 3 and its upper bound 1.
  const int cols[] = {1, 1};
  const char sides[] = {'L', 'U'};
  const double values[] = {3, 1};
  const int rc = VLTRchgbounds(prob, 2, cols, sides, values);
  // Checked mode is restored before rc is tested, because a failing ASSERT leaves the test at once
  // and later tests would then run unchecked.
  ASSERT_EQ(0, VLTRsetcheckedmode(1));
  ASSERT_EQ(0, rc);
  const int rows[] = {0, 1, 2};
  ASSERT_EQ(0, VLTRdelrows(prob, 3, rows));
  int st = -1;
  ASSERT_EQ(0, VLTRiisfirst(prob, 1, &st)) << lastError(prob);
  ASSERT_EQ(0, st);
  SetData s = setData(1);
  EXPECT_TRUE(s.rows.empty());
  // Column 1 is listed twice, once for each of its crossed bounds.
  EXPECT_EQ((std::vector<int>{1, 1}), s.cols);
  EXPECT_EQ("LU", s.colSides);
  // The initial subset (every finite bound) and mode 0, which keeps it.
  EXPECT_EQ("LLU", setData(0).colSides);
  ASSERT_EQ(0, VLTRiisfirst(prob, 0, &st));
  ASSERT_EQ(0, st);
  EXPECT_EQ((std::vector<int>{0, 1, 1}), setData(1).cols);
}

TEST_F(InfeasibilityTest, IterationLimitStopsTheSearch) {
  ASSERT_EQ(0, load(conflictLp()));
  // Without a single iteration allowed the search cannot finish. That is an outcome in st, not an
  // error of the call, and no partial set is stored.
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_LPITERLIMIT, 0));
  int st = -1;
  ASSERT_EQ(0, VLTRiisfirst(prob, 1, &st)) << lastError(prob);
  EXPECT_EQ(3, st);
  EXPECT_EQ(0, setCount());
}

TEST_F(InfeasibilityTest, FurtherSetsRelaxAMemberOfEachFoundSet) {
  ASSERT_EQ(0, load(twoSetsLp()));
  // Needs no VLTRiisfirst before it: the call starts the search and goes on until no further set
  // turns up.
  ASSERT_EQ(0, VLTRiisall(prob)) << lastError(prob);
  ASSERT_EQ(2, setCount());
  SetData a = setData(1), b = setData(2);
  EXPECT_EQ(0, a.rows[0]);
  EXPECT_EQ(0, b.rows[0]);
  ASSERT_EQ(2u, a.rows.size());
  ASSERT_EQ(2u, b.rows.size());
  // The order in which the sets with r2 and r3 are found is left open; they only have to differ.
  EXPECT_NE(a.rows[1], b.rows[1]);
  ASSERT_EQ(0, VLTRiisisolations(prob, 2));
  EXPECT_EQ((std::vector<int>{0, 1}), setData(2).rowIsolation);  // r1 is in set 1 too
  int st = -1;
  // The search is still open after VLTRiisall, so asking for one more set is allowed and reports
  // that there is none.
  ASSERT_EQ(0, VLTRiisnext(prob, &st));
  EXPECT_EQ(2, st);
  // The control maxiis stops the search after one set.
  ASSERT_EQ(0, VLTRiisclear(prob));
  EXPECT_EQ(0, setCount());
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_MAXIIS, 1));
  ASSERT_EQ(0, VLTRiisall(prob));
  // The same problem gave two sets above, so the 1 comes from the control alone.
  EXPECT_EQ(1, setCount());
}

// Reads a written set back and checks that it is infeasible and that
// dropping any one of its rows or bounds makes it feasible.
TEST_F(InfeasibilityTest, WrittenSetsReadBackIrreducible) {
  for (const LpCase &c : {conflictLp(), twoSetsLp(), boundsLp()}) {
    ASSERT_EQ(0, load(c));
    int st = -1;
    ASSERT_EQ(0, VLTRiisfirst(prob, 1, &st));
    ASSERT_EQ(0, st);
    const std::string path = tempPath(".lp");
    // Type 0 writes the set as an LP file, type 1 as a CSV list.
    ASSERT_EQ(0, VLTRiiswrite(prob, 1, path.c_str(), 0, "")) << lastError(prob);
    VLTRprob set = nullptr;
    ASSERT_EQ(0, VLTRcreateprob(&set));
    ASSERT_EQ(0, VLTRreadprob(set, path.c_str(), ""));
    unlink(path.c_str());
    int nr = 0, nc = 0;
    ASSERT_EQ(0, VLTRgetintattrib(set, VLTR_ROWS, &nr));
    ASSERT_EQ(0, VLTRgetintattrib(set, VLTR_COLS, &nc));
    EXPECT_EQ(static_cast<int>(setData(1).rows.size()), nr);
    // Solves a problem from its present state and returns its LP status. The callers ask for
    // optimal, so a problem that became unbounded after a drop would fail as well.
    auto solvedStatus = [](VLTRprob p) {
      int s = -1;
      EXPECT_EQ(0, VLTRlpoptimize(p, ""));
      EXPECT_EQ(0, VLTRgetintattrib(p, VLTR_LPSTATUS, &s));
      return s;
    };
    EXPECT_EQ(VLTR_LP_INFEAS, solvedStatus(set));
    VLTRprob less = nullptr;
    ASSERT_EQ(0, VLTRcreateprob(&less));
    for (int i = 0; i < nr; ++i) {
      // Each trial starts from a new copy of the full set, so exactly one member is missing at a
      // time.
      ASSERT_EQ(0, VLTRcopyprob(less, set, ""));
      ASSERT_EQ(0, VLTRdelrows(less, 1, &i));
      EXPECT_EQ(VLTR_LP_OPTIMAL, solvedStatus(less)) << "row " << i;
    }
    std::vector<double> lb(nc), ub(nc);
    ASSERT_EQ(0, VLTRgetlb(set, lb.data(), 0, nc - 1));
    ASSERT_EQ(0, VLTRgetub(set, ub.data(), 0, nc - 1));
    for (int j = 0; j < nc; ++j)
      for (char side : {'L', 'U'}) {
        // An infinite bound is no member, so there is nothing to drop. Bounds outside the set must
        // have been written as infinite: if x >= 0 survived in the file for the first case,
        // freeing it would leave c1 against c2 and the check below would fail.
        if ((side == 'L' ? lb[j] : ub[j]) == (side == 'L' ? -VLTR_INFINITY : VLTR_INFINITY)) continue;
        ASSERT_EQ(0, VLTRcopyprob(less, set, ""));
        const double free = side == 'L' ? -VLTR_INFINITY : VLTR_INFINITY;
        ASSERT_EQ(0, VLTRchgbounds(less, 1, &j, &side, &free));
        EXPECT_EQ(VLTR_LP_OPTIMAL, solvedStatus(less)) << "bound " << side << " of column " << j;
      }
    EXPECT_EQ(0, VLTRdestroyprob(less));
    EXPECT_EQ(0, VLTRdestroyprob(set));
  }
}

TEST_F(InfeasibilityTest, CsvListsTheMembers) {
  ASSERT_EQ(0, load(boundsLp()));
  // The names are packed one after another, each ended by a zero byte: "r" for row 0 and "s" for
  // row 1.
  const char *names = "r\0s\0";
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_ROWS, names, 0, 1));
  int st = -1;
  ASSERT_EQ(0, VLTRiisfirst(prob, 1, &st));
  ASSERT_EQ(0, VLTRiisisolations(prob, 1));
  const std::string path = tempPath(".csv");
  ASSERT_EQ(0, VLTRiiswrite(prob, 1, path.c_str(), 1, nullptr)) << lastError(prob);
  std::ifstream in(path);
  std::vector<std::string> lines;
  // The nested finds locate the fourth comma, and the line is cut there. Only kind, index, name
  // and side are compared; whatever follows is ignored.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.find(',', line.find(',', line.find(',', line.find(',') + 1) + 1) + 1)));
  unlink(path.c_str());
  // Row s is named but not in the set, so it has no line. The columns were given no names, which
  // leaves their name field empty.
  EXPECT_EQ((std::vector<std::string>{"kind,index,name,side", "row,0,r,G", "bound,0,,U", "bound,1,,U"}), lines);
}

TEST_F(InfeasibilityTest, BadIisCallsFailWithATextAndChangeNothing) {
  ASSERT_EQ(0, load(conflictLp()));
  int st = -1;
  // One set must exist first: the expected texts quote the count of 1, and the end of the test
  // checks that the set survived.
  ASSERT_EQ(0, VLTRiisfirst(prob, 1, &st));
  int nr = 0, nc = 0, count = 0;
  struct Case {
    const char *what;
    std::function<int()> call;
    const char *text;
  } cases[] = {
      {"mode", [&] { return VLTRiisfirst(prob, 2, &st); }, "VLTRiisfirst: unknown mode 2 (expected 0 or 1)"},
      {"set number", [&] { return VLTRgetiisdata(prob, 2, &nr, &nc, 0, 0, 0, 0, 0, 0, 0, 0); },
       "VLTRgetiisdata: there is no set 2 (1 sets found)"},
      {"isolations of no set", [&] { return VLTRiisisolations(prob, -1); },
       "VLTRiisisolations: there is no set -1 (1 sets found)"},
      {"write type", [&] { return VLTRiiswrite(prob, 1, "/tmp/x.lp", 5, ""); },
       "VLTRiiswrite: unknown type 5 (expected 0 or 1)"},
      {"write flag", [&] { return VLTRiiswrite(prob, 1, "/tmp/x.lp", 0, "q"); },
       "VLTRiiswrite: unknown flag 'q' (no flags are taken)"},
      {"status count", [&] {
         // Set inside the call so that it holds just when the case runs. The sizes array matters
         // too, because it makes count the room for entries.
         count = -3;
         int sizes[1];
         return VLTRiisstatus(prob, &count, sizes, nullptr, nullptr, nullptr);
       },
       "VLTRiisstatus: negative count (-3)"},
  };
  for (const Case &c : cases) {
    EXPECT_NE(0, c.call()) << c.what;
    EXPECT_EQ(c.text, lastError(prob)) << c.what;
  }
  EXPECT_EQ(1, setCount());
  ASSERT_EQ(0, VLTRiisclear(prob));
  // Clearing drops the search along with its sets, so there is nothing to continue and the call
  // fails with a state error.
  EXPECT_EQ(VLTR_ERR_STATE, VLTRiisnext(prob, &st));
  EXPECT_EQ("VLTRiisnext: no search started (call VLTRiisfirst first)", lastError(prob));
}

// Fixture for the repairs, which change the limits of prob itself; the helpers read the limits
// back so that the tests can see what moved.
class RepairTest : public VltrTest {
 protected:
  std::vector<double> rhs() {
    std::vector<double> r(intAttrib(VLTR_ROWS));
    // The last index is included in the range, hence size - 1.
    EXPECT_EQ(0, VLTRgetrhs(prob, r.data(), 0, static_cast<int>(r.size()) - 1));
    return r;
  }
  std::vector<double> bounds(bool lower) {
    std::vector<double> b(intAttrib(VLTR_COLS));
    const int last = static_cast<int>(b.size()) - 1;
    EXPECT_EQ(0, lower ? VLTRgetlb(prob, b.data(), 0, last) : VLTRgetub(prob, b.data(), 0, last));
    return b;
  }
  // Total widening of the conflict problem's limits against the original ones.
  double widening() {
    const std::vector<double> r = rhs(), lb = bounds(true), ub = bounds(false);
    // c1 is a >= row and widens downwards, c2 and c3 are <= rows and widen upwards, so each term
    // is positive when its limit moved. Right-hand sides {1.5, 1.5, 10} give 0.5 + 0.5 + 0 = 1.
    double w = (2 - r[0]) + (r[1] - 1) + (r[2] - 10);
    // Lower bounds start at 0, so -lb is their widening. Upper bounds start infinite and add
    // nothing while they stay so.
    for (size_t j = 0; j < lb.size(); ++j) w += -lb[j] + (ub[j] >= VLTR_INFINITY ? 0 : ub[j]);
    return w;
  }
};

TEST_F(RepairTest, LeastWideningThenTheObjectiveWithinDelta) {
  ASSERT_EQ(0, load(conflictLp()));
  int st = -1;
  ASSERT_EQ(0, VLTRrepairinfeas(prob, &st, 'c', 'o', 'n', 1.0, 1.0, 1.0, 1.0, 0.001)) << lastError(prob);
  EXPECT_EQ(0, st);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());  // left solved
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  ASSERT_EQ(VLTR_LP_OPTIMAL, status());
  const double x = primal()[0];
  // At a total widening of 1, x = 1 puts all of it on c1, x = 2 all on c2, and values between
  // share it.
  EXPECT_GE(x, 1 - 1e-6);
  EXPECT_LE(x, 2 + 1e-6);
  EXPECT_GE(widening(), 1.0 - 1e-7);
  // The second phase may exceed the least total of 1 by delta, here 0.001.
  EXPECT_LE(widening(), 1.001 + 1e-7);
}

// Which limits move, by preferences, penalty forms, maximum violations and
// integrality (rows c1: x >= 2, c2: x <= 1, c3: x + y <= 10).
TEST_F(RepairTest, PreferencesChooseTheWidenedLimits) {
  struct Case {
    const char *what;
    std::function<int(VLTRprob, int *)> call;
    int status;
    std::vector<double> rhs;
  } cases[] = {
      {"c2 alone relaxable",
       [](VLTRprob p, int *s) {
         // lrp holds the preferences for raising <= limits, grp those for lowering >= limits, one
         // entry per row. A zero or a null array keeps the limits fixed, so c2 must rise to the 2
         // of c1.
         const double lrp[] = {0, 1, 0};
         return VLTRrepairweightedinfeas(p, s, lrp, nullptr, nullptr, nullptr, 'f', 0.0, "");
       },
       0, {2, 2, 10}},
      {"scaled: c2 (price 2) is cheaper than c1 (price 3)",
       [](VLTRprob p, int *s) { return VLTRrepairinfeas(p, s, 's', 'f', 'n', 1, 1, 0, 0, 0); }, 0, {2, 2, 10}},
      {"quadratic: the violation shared", [](VLTRprob p, int *s) {
         // With violations a on c1 and b on c2, a + b = 1 and the sum of squares is least at 0.5
         // each, so both sides meet at 1.5.
         return VLTRrepairinfeas(p, s, 'n', 'f', 'n', 1, 1, 0, 0, 0);
       }, 0, {1.5, 1.5, 10}},
      {"a preference twice as high takes twice the violation, squared penalty",
       [](VLTRprob p, int *s) {
         // a + b = 1 with b = 2a gives a = 1/3 on c1 and b = 2/3 on c2, so both sides meet at 5/3.
         const double lrp[] = {0, 2, 0}, grp[] = {1, 0, 0};
         return VLTRrepairweightedinfeas(p, s, lrp, grp, nullptr, nullptr, 'o', 0.0, "n");
       },
       0, {2 - 1.0 / 3, 1 + 2.0 / 3, 10}},
      {"phase 2: min x spends the slack delta = 0.5 on c1",
       [](VLTRprob p, int *s) {
         // Phase 1 needs a total of 1 and delta allows 1.5. Minimizing x spends it all on c1, down
         // to 2 - 1.5 = 0.5, and c2 stays at 1.
         const int x = 0;
         const double one = 1;
         EXPECT_EQ(0, VLTRchgobj(p, 1, &x, &one));
         return VLTRrepairinfeas(p, s, 'c', 'o', 'n', 1, 1, 0, 0, 0.5);
       },
       0, {0.5, 1, 10}},
      {"nothing relaxable",
       [](VLTRprob p, int *s) { return VLTRrepairinfeas(p, s, 'c', 'o', 'n', 0, 0, 1, 1, 0); }, 1, {2, 1, 10}},
      {"c2 may move 0.5 only",
       [](VLTRprob p, int *s) {
         // c2 can reach only 1.5 while c1 stays at 2, so no repair exists; st is 1 and the limits
         // stay as they were.
         const double lrp[] = {0, 1, 0}, lrb[] = {0, 0.5, 0};
         return VLTRrepairweightedinfeasbounds(p, s, lrp, nullptr, nullptr, nullptr, lrb, nullptr, nullptr, nullptr,
                                               'o', 0, "");
       },
       1, {2, 1, 10}},
      {"c2 may move 1.5, c1 0.25",
       [](VLTRprob p, int *s) {
         // The higher preference makes c1 the cheaper one, so it moves by its full 0.25 to 1.75.
         // The other 0.75 falls on c2, which also ends at 1.75 and is within its maximum of 1.5.
         const double lrp[] = {0, 1, 0}, grp[] = {10, 0, 0}, lrb[] = {0, 1.5, 0}, grb[] = {0.25, 0, 0};
         return VLTRrepairweightedinfeasbounds(p, s, lrp, grp, nullptr, nullptr, lrb, grb, nullptr, nullptr, 'f', 0,
                                               "c");
       },
       0, {1.75, 1.75, 10}},
  };
  for (const Case &c : cases) {
    // A repair alters the limits, and one case the objective too, so each case needs the problem
    // loaded anew.
    ASSERT_EQ(0, load(conflictLp()));
    int st = -1;
    ASSERT_EQ(0, c.call(prob, &st)) << c.what << ": " << lastError(prob);
    EXPECT_EQ(c.status, st) << c.what;
    const std::vector<double> r = rhs();
    for (size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(c.rhs[i], r[i], 1e-6) << c.what << ", row " << i;
    // A successful repair leaves the problem solved, a failed one leaves it as if never started.
    EXPECT_EQ(c.status == 0 ? VLTR_LP_OPTIMAL : VLTR_LP_UNSTARTED, status()) << c.what;
  }
}

// A violated equality row becomes a range row holding the old value and the
// widened end.
TEST_F(RepairTest, WidenedEqualityBecomesARangeRow) {
  ASSERT_EQ(0, load(equalityLp()));
  // Only exceeding e is allowed. With x >= 2 and y >= 0 the row value has to rise from 1 to 2.
  const double lrp[] = {1, 0};
  int st = -1;
  ASSERT_EQ(0, VLTRrepairweightedinfeas(prob, &st, lrp, nullptr, nullptr, nullptr, 'f', 0, "")) << lastError(prob);
  ASSERT_EQ(0, st);
  char types[2];
  double range[2];
  ASSERT_EQ(0, VLTRgetrowtype(prob, types, 0, 1));
  ASSERT_EQ(0, VLTRgetrhsrange(prob, range, 0, 1));
  EXPECT_EQ('R', types[0]);
  EXPECT_NEAR(2.0, rhs()[0], 1e-7);
  // The right-hand side is the upper end and the range reaches down from it: 2 - 1 = 1 is the old
  // value.
  EXPECT_NEAR(1.0, range[0], 1e-7);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  EXPECT_NEAR(2.0, primal()[0], 1e-7);
}

// Integer x with 2x >= 3 and 2x <= 2.4: relaxed integrality needs 0.6 of
// widening in all (x = 1.2 .. 1.5), kept integrality 1 (x = 1: 2x >= 2).
TEST_F(RepairTest, IntegralityKeptOrRelaxed) {
  const LpCase c{{'G', 'L'}, {3, 2.4}, {0}, {0, 2}, {0, 1}, {2, 2}, {0}, {10}, {}, {}, {}};
  // 'g' keeps integrality during the repair, 'n' drops it.
  for (char g : {'g', 'n'}) {
    ASSERT_EQ(0, load(c));
    const int col = 0;
    const char type = 'I';
    ASSERT_EQ(0, VLTRchgcoltype(prob, 1, &col, &type));
    int st = -1;
    ASSERT_EQ(0, VLTRrepairinfeas(prob, &st, 'c', 'f', g, 1, 1, 0, 0, 0)) << lastError(prob);
    ASSERT_EQ(0, st);
    const std::vector<double> r = rhs();
    // Kept integral, x = 1 lowers the first row from 3 to 2 at a cost of 1, while x = 2 would
    // raise the second from 2.4 to 4 at 1.6. Relaxed, only the gap 3 - 2.4 = 0.6 must be closed.
    EXPECT_NEAR(g == 'g' ? 1.0 : 0.6, (3 - r[0]) + (r[1] - 2.4), 1e-6) << g;
  }
}

TEST_F(RepairTest, BadRepairCallsFailWithATextAndChangeNothing) {
  ASSERT_EQ(0, load(conflictLp()));
  int st = -1;
  // The first entry is valid, so the index [1] in the expected texts shows that the entries are
  // checked one by one.
  const double bad[] = {1, -1, 1};
  struct Case {
    const char *what;
    std::function<int()> call;
    const char *text;
  } cases[] = {
      {"penalty", [&] { return VLTRrepairinfeas(prob, &st, 'x', 'o', 'n', 1, 1, 1, 1, 0); },
       "VLTRrepairinfeas: penalty flag 'x' is none of 'c', 's', 'n'"},
      {"phase 2", [&] { return VLTRrepairinfeas(prob, &st, 'c', 'c', 'n', 1, 1, 1, 1, 0); },
       "VLTRrepairinfeas: phase 2 flag 'c' is neither 'o' nor 'f'"},
      {"integrality", [&] { return VLTRrepairinfeas(prob, &st, 'c', 'o', 'x', 1, 1, 1, 1, 0); },
       "VLTRrepairinfeas: integrality flag 'x' is neither 'g' nor 'n'"},
      {"negative preference", [&] { return VLTRrepairinfeas(prob, &st, 'c', 'o', 'n', 1, -2, 1, 1, 0); },
       "VLTRrepairinfeas: grp[0] is negative (-2)"},
      {"negative delta", [&] { return VLTRrepairinfeas(prob, &st, 'c', 'o', 'n', 1, 1, 1, 1, -1); },
       "VLTRrepairinfeas: negative delta (-1)"},
      {"weighted entry", [&] { return VLTRrepairweightedinfeas(prob, &st, bad, nullptr, nullptr, nullptr, 'o', 0, ""); },
       "VLTRrepairweightedinfeas: lrp_array[1] is negative (-1)"},
      {"weighted flag", [&] {
         // 'c' is a valid flag, so the text must name the second character and not just reject the
         // string.
         return VLTRrepairweightedinfeas(prob, &st, nullptr, nullptr, nullptr, nullptr, 'o', 0, "cz");
       },
       "VLTRrepairweightedinfeas: unknown flag 'z' in \"cz\" (expected 'c', 's', 'n' or 'g')"},
      {"maximum violation", [&] {
         // All preferences are null, so no limit could move, yet the maximum violations are still
         // checked.
         return VLTRrepairweightedinfeasbounds(prob, &st, nullptr, nullptr, nullptr, nullptr, nullptr, bad, nullptr,
                                               nullptr, 'f', 0, "");
       },
       "VLTRrepairweightedinfeasbounds: grb_array[1] is negative (-1)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(VLTR_ERR_ARGUMENT, c.call()) << c.what;
    EXPECT_EQ(c.text, lastError(prob)) << c.what;
  }
  // The refused calls must leave the right-hand sides exactly as loaded, hence the comparison
  // without a tolerance.
  EXPECT_EQ((std::vector<double>{2, 1, 10}), rhs());
}

}  // namespace
