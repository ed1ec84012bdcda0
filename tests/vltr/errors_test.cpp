// Failures: null handles, bad counts and indices, bad data, calls out of
// order, and the texts they leave.
#include <math.h>
#include <string.h>

#include <functional>

#include "vltr_test_support.h"

namespace {

using ErrorsTest = VltrTest;

// Pairs one call that must be refused with the exact text it must leave. The call is a closure, so
// building a table runs nothing; the loops run a case and read its text straight after, before a
// later call can replace it.
struct FailureCase {
  std::function<int()> call;
  const char *text;
};

// With a null handle there is no problem to keep the error on, so text and code are read from the
// global error. VLTRgetlasterror fails here like the others, and its own failure becomes the
// global text.
TEST_F(ErrorsTest, NullHandleFailsWithTheGlobalError) {
  const int j = 0;
  const double c = 1;
  int value = 0;
  char buffer[VLTR_MAXMESSAGELENGTH];
  const FailureCase cases[] = {
      {[&] { return VLTRchgobj(nullptr, 1, &j, &c); }, "VLTRchgobj: null problem handle"},
      {[&] { return VLTRlpoptimize(nullptr, ""); }, "VLTRlpoptimize: null problem handle"},
      {[&] { return VLTRgetintattrib(nullptr, VLTR_LPSTATUS, &value); }, "VLTRgetintattrib: null problem handle"},
      {[&] { return VLTRdestroyprob(nullptr); }, "VLTRdestroyprob: null problem handle"},
      {[&] { return VLTRgetlasterror(nullptr, buffer); }, "VLTRgetlasterror: null problem handle"},
      {[&] { return VLTRcreateprob(nullptr); }, "VLTRcreateprob: null handle pointer"},
  };
  for (const FailureCase &k : cases) {
    EXPECT_EQ(1, k.call());
    // Starts at 0, so the 1 checked below must have been written by globalError.
    int code = 0;
    EXPECT_EQ(k.text, globalError(&code));
    EXPECT_EQ(1, code);
  }
}

// The problem has 2 columns and 2 rows, so indices 0 and 1 are in range and 5, -1 and -2 are not.
TEST_F(ErrorsTest, BadIndicesCountsAndFlags) {
  ASSERT_EQ(0, load(twoVariableLp()));
  const int five = 5, minusTwo = -2, zero = 0, minusOne = -1;
  const char upper = 'U', bogus = 'X';
  const double one = 1;
  double out = 0;
  // The entry number in a text is the position in the caller's list, not the bad index.
  // VLTRgetqobj takes two column numbers, 0 and 2, and the second is the bad one, hence entry 1.
  // VLTRchgmcoef has a row list and a column list, so a bad value at the front of either is entry
  // 0.
  const FailureCase cases[] = {
      {[&] { return VLTRchgobj(prob, 1, &five, &one); },
       "VLTRchgobj: index 5 (entry 0) out of range; the problem has 2 columns"},
      {[&] { return VLTRchgobj(prob, 1, &minusTwo, &one); },
       "VLTRchgobj: index -2 (entry 0) out of range; the problem has 2 columns"},
      {[&] { return VLTRchgobj(prob, -1, &zero, &one); }, "VLTRchgobj: negative count (-1)"},
      {[&] { return VLTRchgobj(prob, 1, nullptr, &one); }, "VLTRchgobj: array mindex is null"},
      {[&] { return VLTRchgbounds(prob, 1, &five, &upper, &one); },
       "VLTRchgbounds: index 5 (entry 0) out of range; the problem has 2 columns"},
      {[&] { return VLTRchgbounds(prob, 1, &zero, &bogus, &one); },
       "VLTRchgbounds: bound type 'X' (entry 0) is none of 'L', 'U', 'B'"},
      {[&] { return VLTRchgrhs(prob, 1, &five, &one); },
       "VLTRchgrhs: index 5 (entry 0) out of range; the problem has 2 rows"},
      {[&] { return VLTRchgmcoef(prob, 1, &zero, &five, &one); },
       "VLTRchgmcoef: index 5 (entry 0) out of range; the problem has 2 columns"},
      {[&] { return VLTRchgmcoef(prob, 1, &minusOne, &zero, &one); },
       "VLTRchgmcoef: index -1 (entry 0) out of range; the problem has 2 rows"},
      {[&] { return VLTRchgmqobj(prob, 1, &zero, &five, &one); },
       "VLTRchgmqobj: index 5 (entry 0) out of range; the problem has 2 columns"},
      {[&] { return VLTRgetqobj(prob, 0, 2, &out); },
       "VLTRgetqobj: index 2 (entry 1) out of range; the problem has 2 columns"},
      {[&] { return VLTRlpoptimize(prob, "x"); },
       "VLTRlpoptimize: unknown flags \"x\" (expected \"\", \"d\" or \"p\")"},
  };
  for (const FailureCase &c : cases) {
    EXPECT_EQ(1, c.call());
    EXPECT_EQ(c.text, lastError(prob));
  }
  // None of the refused calls touched the problem.
  expectOptimum({3, 1}, -11);
}

// A failed load leaves the problem that was loaded before.
TEST_F(ErrorsTest, BadLoadsLeaveThePreviousProblem) {
  ASSERT_EQ(0, load(twoVariableLp()));
  LpCase badRow = twoVariableLp();
  // Matrix entry 1 now names row 2, while the rows are numbered 0 and 1.
  badRow.rows[1] = 2;
  LpCase badType = twoVariableLp();
  badType.rowType[1] = 'Q';
  LpCase crossed = twoVariableLp();
  crossed.lower[0] = 4;
  LpCase notANumber = twoVariableLp();
  notANumber.values[3] = NAN;
  LpCase badStart = twoVariableLp();
  // Column 0 takes entries 0 to 2, and column 1 would run from 3 to before 2, which is 2 - 3 = -1
  // entries.
  badStart.start = {0, 3, 2};
  LpCase badQuad = projectionQp();
  badQuad.q2[1] = 2;
  LpCase badRange = twoVariableLp();
  badRange.rowType[0] = 'R';
  // The ranges are handed to VLTRloadlp directly in the case below. Row 0 is of type 'R', so its
  // range -1 is used and refused.
  const double negativeRange[] = {-1, 0};
  std::string tooLong(300, 'n');
  const FailureCase cases[] = {
      {[&] { return load(badRow); }, "VLTRloadlp: index 2 (entry 1) out of range; the problem has 2 rows"},
      {[&] { return load(badType); }, "VLTRloadlp: row 1 has unknown type 'Q' (code 81)"},
      {[&] { return load(crossed); }, "VLTRloadlp: column 0 has lower bound 4 above upper bound 3"},
      {[&] { return load(notANumber); }, "VLTRloadlp: matrix entry (entry 3) is not a number"},
      {[&] { return load(badStart); }, "VLTRloadlp: column 1 has start 3 and -1 entries"},
      {[&] { return load(badQuad); }, "VLTRloadqp: index 2 (entry 1) out of range; the problem has 2 columns"},
      {[&] {
         const LpCase &c = badRange;
         return VLTRloadlp(prob, "lp", 2, 2, c.rowType.data(), c.rhs.data(), negativeRange, c.obj.data(),
                           c.start.data(), nullptr, c.rows.data(), c.values.data(), nullptr, nullptr);
       },
       "VLTRloadlp: range row 0 has negative range -1"},
      {[&] { return load(twoVariableLp(), tooLong.c_str()); }, "VLTRloadlp: problem name longer than 255 characters"},
      {[&] {
         // The arrays are null as well, so this case also fixes the order of the checks: the bad
         // count is reported before a missing array.
         return VLTRloadlp(prob, "lp", -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
       },
       "VLTRloadlp: negative number of columns (-1)"},
      {[&] {
         // One row is enough to make the row type array required, even with no columns.
         return VLTRloadlp(prob, "lp", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr);
       },
       "VLTRloadlp: array rowtype is null"},
  };
  for (const FailureCase &c : cases) {
    EXPECT_EQ(1, c.call());
    EXPECT_EQ(c.text, lastError(prob));
    EXPECT_EQ(2, intAttrib(VLTR_ORIGINALCOLS));
  }
  // The refused LpCase problems have 2 columns too, so the column count in the loop cannot tell
  // them from the first problem. The solution and objective can.
  expectOptimum({3, 1}, -11);
}

// Without checked mode, crossed bounds pass to the solver, which finds the
// problem infeasible; indices and NaN values are checked in either mode.
TEST_F(ErrorsTest, CheckedModeGuardsValuesOnly) {
  // The mode is set without a handle, so it outlives this test's problem. The destructor sets it
  // back to 1 even when an ASSERT leaves the test early, and later tests in the same process rely
  // on that.
  struct CheckedModeBack {
    ~CheckedModeBack() { VLTRsetcheckedmode(1); }
  } back;
  int mode = -1;
  ASSERT_EQ(0, VLTRgetcheckedmode(&mode));
  EXPECT_EQ(1, mode);
  ASSERT_EQ(0, VLTRsetcheckedmode(0));
  ASSERT_EQ(0, VLTRgetcheckedmode(&mode));
  EXPECT_EQ(0, mode);
  LpCase crossed = twoVariableLp();
  crossed.lower[0] = 4;
  // The same crossed bounds, 4 above 3, are refused in BadLoadsLeaveThePreviousProblem, where
  // checked mode is on.
  ASSERT_EQ(0, load(crossed)) << lastError(prob);
  const int x = 0, five = 5;
  const char upper = 'U';
  const double minusOne = -1;
  EXPECT_EQ(1, VLTRchgbounds(prob, 1, &five, &upper, &minusOne));
  const double notANumber = NAN;
  EXPECT_EQ(1, VLTRchgbounds(prob, 1, &x, &upper, &notANumber));
  EXPECT_EQ("VLTRchgbounds: bound (entry 0) is not a number", lastError(prob));
  // Both refused bound changes left column 0 with 4 <= x <= 3, which no value meets.
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ(VLTR_LP_INFEAS, status());

  ASSERT_EQ(0, VLTRsetcheckedmode(1));
  // Column 0 still has lower bound 4 from the load made with mode 0, so an upper bound of -1 would
  // cross it. The text quotes the pair that would result, not just the new value.
  EXPECT_EQ(1, VLTRchgbounds(prob, 1, &x, &upper, &minusOne));
  EXPECT_EQ("VLTRchgbounds: column 0 would get lower bound 4 above upper bound -1", lastError(prob));
  EXPECT_EQ(1, VLTRsetcheckedmode(2));
  // The mode call takes no problem, so its error is found in the global text.
  EXPECT_EQ("VLTRsetcheckedmode: mode 2 is neither 0 nor 1", globalError());
}

TEST_F(ErrorsTest, CallsOutOfOrder) {
  double x[2];
  ASSERT_EQ(0, load(twoVariableLp()));
  // Code 2 marks a call made too early, as opposed to the 1 for bad arguments.
  EXPECT_EQ(2, VLTRgetlpsol(prob, x, nullptr, nullptr, nullptr));
  EXPECT_EQ("VLTRgetlpsol: no solution (the problem was not optimized since it was loaded or changed)",
            lastError(prob));
  expectOptimum({3, 1}, -11);
  const int j = 0;
  const double c = -1;
  // The problem has just been optimized. Changing one objective coefficient drops that solution,
  // so the getter is refused again.
  ASSERT_EQ(0, VLTRchgobj(prob, 1, &j, &c));
  EXPECT_EQ(2, VLTRgetlpsol(prob, x, nullptr, nullptr, nullptr));
}

// The text tells of the last call on the problem: a success clears it.
TEST_F(ErrorsTest, SuccessClearsTheText) {
  ASSERT_EQ(0, load(twoVariableLp()));
  EXPECT_EQ(1, VLTRsetintcontrol(prob, 1, 0));
  EXPECT_EQ("VLTRsetintcontrol: unknown id 1", lastError(prob));
  // The second read shows that fetching the text does not clear it.
  EXPECT_EQ("VLTRsetintcontrol: unknown id 1", lastError(prob));
  EXPECT_EQ(0, VLTRlpoptimize(prob, ""));
  EXPECT_EQ("", lastError(prob));
}

// The error getter never writes beyond VLTR_MAXMESSAGELENGTH bytes.
TEST_F(ErrorsTest, TextFitsTheDocumentedBuffer) {
  ASSERT_EQ(0, load(twoVariableLp()));
  std::string flags(2000, 'f');
  EXPECT_EQ(1, VLTRlpoptimize(prob, flags.c_str()));
  // Twice the documented size and filled with '#', so a write past the documented end lands in the
  // array and shows up in the loop below.
  char buffer[2 * VLTR_MAXMESSAGELENGTH];
  memset(buffer, '#', sizeof buffer);
  ASSERT_EQ(0, VLTRgetlasterror(prob, buffer));
  const size_t length = strlen(buffer);
  // Strictly less, because the terminating zero needs a byte of the documented size too.
  EXPECT_LT(length, static_cast<size_t>(VLTR_MAXMESSAGELENGTH));
  // The text up to the opening quote is 31 characters, and four of the flags make 35.
  EXPECT_EQ(0, strncmp(buffer, "VLTRlpoptimize: unknown flags \"ffff", 35));
  for (size_t k = VLTR_MAXMESSAGELENGTH; k < sizeof buffer; ++k) ASSERT_EQ('#', buffer[k]);
}

}  // namespace
