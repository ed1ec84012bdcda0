// Basis statuses: reading them after a solve, loading them into a problem,
// and the slack basis before any solve.
#include "vltr_test_support.h"

namespace {

using BasisTest = VltrTest;

TEST_F(BasisTest, OptimalBasisStatuses) {
  ASSERT_EQ(0, load(twoVariableLp()));
  expectOptimum({3, 1}, -11);
  int rstatus[2] = {-1, -1}, cstatus[2] = {-1, -1};
  ASSERT_EQ(0, VLTRgetbasis(prob, rstatus, cstatus));
  // x at its upper bound 3, y basic; row 0 (x + y <= 4) active at its upper
  // limit, row 1 basic.
  EXPECT_EQ(VLTR_BASIS_UPPER, cstatus[0]);
  EXPECT_EQ(VLTR_BASIS_BASIC, cstatus[1]);
  EXPECT_EQ(VLTR_BASIS_UPPER, rstatus[0]);
  EXPECT_EQ(VLTR_BASIS_BASIC, rstatus[1]);
  // Either array alone.
  int only[2] = {-1, -1};
  ASSERT_EQ(0, VLTRgetbasis(prob, nullptr, only));
  EXPECT_EQ(cstatus[1], only[1]);
  ASSERT_EQ(0, VLTRgetbasis(prob, only, nullptr));
  EXPECT_EQ(rstatus[0], only[0]);
}

// The optimal basis of one problem object, loaded into a fresh load of the
// same problem, is optimal at once.
TEST_F(BasisTest, RoundTripIntoAFreshProblem) {
  ASSERT_EQ(0, load(twoVariableLp()));
  expectOptimum({3, 1}, -11);
  int rstatus[2], cstatus[2];
  ASSERT_EQ(0, VLTRgetbasis(prob, rstatus, cstatus));

  VLTRprob other = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&other));
  std::swap(prob, other);
  ASSERT_EQ(0, load(twoVariableLp()));
  ASSERT_EQ(0, VLTRloadbasis(prob, rstatus, cstatus)) << lastError(prob);
  int back[2];
  ASSERT_EQ(0, VLTRgetbasis(prob, nullptr, back));
  EXPECT_EQ(cstatus[0], back[0]);
  EXPECT_EQ(cstatus[1], back[1]);
  expectOptimum({3, 1}, -11);
  EXPECT_EQ(0, intAttrib(VLTR_SIMPLEXITER));
  std::swap(prob, other);
  EXPECT_EQ(0, VLTRdestroyprob(other));
}

// A loaded basis that is not optimal, or not even a basis (too many or too
// few basic variables), is a start, not an answer; a nonbasic code naming an
// infinite bound is taken as the finite one.
TEST_F(BasisTest, AnyLoadedBasisIsAStart) {
  const int B = VLTR_BASIS_BASIC, L = VLTR_BASIS_LOWER, U = VLTR_BASIS_UPPER, S = VLTR_BASIS_SUPERBASIC;
  struct Case {
    const char *what;
    int rstatus[2], cstatus[2];
  } cases[] = {
      {"slack rows, y at its missing upper bound", {B, B}, {U, U}},
      {"everything basic", {B, B}, {B, B}},
      {"nothing basic, rows at their missing lower limits", {L, L}, {L, L}},
      {"superbasic columns", {B, B}, {S, S}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, load(twoVariableLp()));
    ASSERT_EQ(0, VLTRloadbasis(prob, c.rstatus, c.cstatus));
    expectOptimum({3, 1}, -11);
  }
}

TEST_F(BasisTest, SlackBasisBeforeAnySolve) {
  // Columns: finite lower -> at lower; only an upper bound -> at upper; free -> superbasic.
  const double obj[] = {1, 1, 1};
  const double lower[] = {-1, -VLTR_INFINITY, -VLTR_INFINITY};
  const double upper[] = {1, 2, VLTR_INFINITY};
  const char types[] = {'G'};
  const double rhs[] = {0};
  const int start[] = {0, 1, 2, 3};
  const int rows[] = {0, 0, 0};
  const double values[] = {1, 1, 1};
  ASSERT_EQ(0, VLTRloadlp(prob, "lp", 3, 1, types, rhs, nullptr, obj, start, nullptr, rows, values, lower, upper));
  int rstatus[1], cstatus[3];
  ASSERT_EQ(0, VLTRgetbasis(prob, rstatus, cstatus));
  EXPECT_EQ(VLTR_BASIS_BASIC, rstatus[0]);
  EXPECT_EQ(VLTR_BASIS_LOWER, cstatus[0]);
  EXPECT_EQ(VLTR_BASIS_UPPER, cstatus[1]);
  EXPECT_EQ(VLTR_BASIS_SUPERBASIC, cstatus[2]);
}

TEST_F(BasisTest, BadBasesAreRefused) {
  ASSERT_EQ(0, load(twoVariableLp()));
  const int good[2] = {VLTR_BASIS_BASIC, VLTR_BASIS_BASIC};
  const int badColumn[2] = {VLTR_BASIS_LOWER, 7};
  const int badRow[2] = {-1, VLTR_BASIS_BASIC};
  struct Case {
    const int *rstatus, *cstatus;
    const char *text;
  } cases[] = {
      {good, badColumn, "VLTRloadbasis: column 1 has basis status 7 (expected 0 to 3)"},
      {badRow, good, "VLTRloadbasis: row 0 has basis status -1 (expected 0 to 3)"},
      {nullptr, good, "VLTRloadbasis: array rstatus is null"},
      {good, nullptr, "VLTRloadbasis: array cstatus is null"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(1, VLTRloadbasis(prob, c.rstatus, c.cstatus));
    EXPECT_EQ(c.text, lastError(prob));
  }
  // Nothing was loaded: the slack basis stands.
  int cstatus[2];
  ASSERT_EQ(0, VLTRgetbasis(prob, nullptr, cstatus));
  EXPECT_EQ(VLTR_BASIS_LOWER, cstatus[1]);
}

}  // namespace
