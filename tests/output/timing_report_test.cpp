/*
 * Checks the timing and counter reports left in the debug files of the barrier and active-set
 * algorithms. Each test fills timers and statistics in a DebugSetFixture, opens and closes the
 * algorithm's debug files, and reads the reports back; no solve takes place, so the numbers in the
 * text are the ones put in. The values must be set before the files are opened and closed. Single
 * lines are compared exactly, while the order of lines is checked by searching forward through the
 * report.
 */
#include <gtest/gtest.h>

#include "activeset/basics/active_set_debug_files.h"
#include "barrier/basics/barrier_debug_files.h"
#include "core/timers.h"
#include "output/debug_files.h"
#include "output/debug_set_fixture.h"
#include "output/timing_report.h"

namespace {

// Returns the text from the first match of start up to and including the next newline, or an empty
// string when there is no match. The match may lie anywhere in the text, so start has to be
// distinctive enough to hit the wanted line first.
std::string lineStarting(const std::string &text, const std::string &start) {
  const size_t at = text.find(start);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at + 1);
}

// Reads the profile only after the files are closed, when the buffered text is complete. Opening
// returns 1 on success.
std::string profileOf(DebugSetFixture &s) {
  EXPECT_EQ(openDebugFilesIP(s.ctx), 1);
  closeDebugFilesIP(s.ctx);
  return s.read("odbg_profileIP.log");
}

}  // namespace

// The fixed-iteration shares divide by the iteration counts; a run
// without iterations shows 0.00 instead of dividing by zero.
TEST(IPTimingReport, FixedIterationSharesWithAndWithoutIterations) {
  // The expected shares are 1 of 4 and 2 of 8, both 25 percent, and 3 of 3, which is 100. The last
  // case has major but no minor iterations, so the two divisors must be guarded separately.
  const struct {
    int iters, minorIters, majorFixed, minorFixed;
    const char *major, *minor;
  } cases[] = {
      {0, 0, 0, 0, "  0.00", "  0.00"},
      {4, 8, 1, 2, " 25.00", " 25.00"},
      {3, 0, 3, 0, "100.00", "  0.00"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.iters);
    DebugSetFixture s;
    s.ctx->stats.iters = k.iters;
    s.ctx->stats.minorIters = k.minorIters;
    s.ctx->stats.barMajorFixedIters = k.majorFixed;
    s.ctx->stats.barMinorFixedIters = k.minorFixed;
    const std::string profile = profileOf(s);
    EXPECT_EQ(lineStarting(profile, "% Major"), std::string("% Major Fixed Iterations (barrier) .....") + k.major + "\n");
    EXPECT_EQ(lineStarting(profile, "% Minor"), std::string("% Minor Fixed Iterations (barrier) .....") + k.minor + "\n");
    // The count fills ten characters. Nine fixed spaces are right only while each case has a
    // single-digit iteration count.
    EXPECT_EQ(lineStarting(profile, "# Major Iterations"),
              "# Major Iterations (barrier) ..........." + std::string(9, ' ') + std::to_string(k.iters) + "\n");
  }
}

// The Hessian lines show their time and share only when the Hessian (or
// Hessian-vector) count is positive.
TEST(IPTimingReport, HessianTimeOnlyWithEvaluations) {
  DebugSetFixture s;
  // Both Hessian lines draw on this one timer. Only hvEvals is set, so the 1.5 seconds appear on
  // the Hessian-vector line and the plain Hessian line stays at zero.
  s.ctx->timers->wallTotal[TIMER_EVAL_H] = 1.5f;
  s.ctx->stats.hvEvals = 7;
  const std::string profile = profileOf(s);
  EXPECT_EQ(lineStarting(profile, "  Hessian evaluation"),
            "  Hessian evaluation time/count .......      0.00000 /      0  ( 0.0% )\n");
  // The first 61 characters are the label (39), the time (13), the slash (2) and the count (7).
  // The percentage after them is left out of the comparison.
  EXPECT_EQ(lineStarting(profile, "  Hessian-vector").substr(0, 61),
            "  Hessian-vector eval time/count ......      1.50000 /      7");
}

// The report's lines in order, with the counters beside their times.
TEST(IPTimingReport, LinesInOrder) {
  DebugSetFixture s;
  s.ctx->timers->wallTotal[TIMER_KKT_FACTOR] = 0.25f;
  s.ctx->stats.kktFactors = 12;
  s.ctx->stats.blasCalls = 345;
  const std::string profile = profileOf(s);
  const char *starts[] = {"Total solution time (real) ............ ", "Total evaluation time ................. ",
                          "  Function/constraint eval time/count . ", "  Gradient/Jacobian eval time/count ... ",
                          "  Hessian evaluation time/count ....... ", "  Hessian-vector eval time/count ...... ",
                          "Total BLAS calls time/count ........... ", "Total LINPACK calls time/count ........ ",
                          "Presolve time ......................... ", "Setup time ............................ ",
                          "Time solving Normal subproblem ........ ", "Time solving Tangential subproblem .... ",
                          "Time computing LS multipliers ......... ", "Av Product time/count ................. ",
                          "ATv Product time/count ................ ", "Hv Product time/count ................. ",
                          "AUG Analyze time/count ................ ", "AUG Factorization time/count .......... ",
                          "AUG Backsolve time/count .............. ", "KKT Analyze time/count ................ ",
                          "KKT Factorization time/count .......... ", "KKT Backsolve time/count .............. ",
                          "\nCounters\n"};
  size_t at = 0;
  for (const char *start : starts) {
    // Each search starts where the previous label was found, so a label that came too early in the
    // report is not found and the test stops there with the whole profile in the message.
    const size_t found = profile.find(start, at);
    ASSERT_NE(found, std::string::npos) << start << "\n" << profile;
    at = found;
  }
  EXPECT_EQ(lineStarting(profile, "KKT Factorization"), "KKT Factorization time/count ..........      0.25000 /     12\n");
  // The BLAS count follows the slash without padding, unlike the seven-character count on the KKT
  // line. The cut at 57 is 39 for the label, 13 for the time and 5 for " /345".
  EXPECT_EQ(lineStarting(profile, "Total BLAS").substr(0, 57), "Total BLAS calls time/count ...........      0.00000 /345");
  // The report ends with a rule of 39 dashes and a newline, 40 characters in all.
  EXPECT_EQ(profile.substr(profile.size() - 40), "---------------------------------------\n");
}

TEST(IPTimingReport, PercentOfNothingIsZero) {
  // A zero whole gives 0 instead of an infinite share. Exact comparison works here because 0.25
  // and 25 have exact binary values.
  EXPECT_EQ(percentOf(1.0, 0.0), 0.0);
  EXPECT_EQ(percentOf(1.0, 4.0), 25.0);
}

namespace {

// The texts of the two active-set files, kept together because one open and close of the debug
// files produces both.
struct ASReport {
  std::string profile, lp;
};

// A count right-aligned in eight characters.
std::string padded(int count) {
  // For example, 50 becomes six spaces and two digits. The count may have at most eight digits,
  // because the unsigned subtraction would wrap around beyond that.
  const std::string digits = std::to_string(count);
  return std::string(8 - digits.size(), ' ') + digits;
}

ASReport asReportOf(DebugSetFixture &s) {
  EXPECT_EQ(openDebugFilesAS(s.ctx), 1);
  closeDebugFilesAS(s.ctx);
  return {s.read("odbg_profileAS.log"), s.read("odbg_lpAS.log")};
}

}  // namespace

// The extra LP iterations' shares divide by the LP iterations; a run whose
// LPs took no iteration shows 0.00 instead of dividing by zero.
TEST(ASTimingReport, ExtraLpSharesWithAndWithoutLpIterations) {
  // Both shares use lpIters as the whole: 50 / 200 = 25 and 30 / 200 = 15 percent, 1 / 3 prints as
  // 33.33. In the second case there are extra iterations but no total, and the shares must still
  // be 0.00.
  const struct {
    int lpIters, penaltyIters, cauchyIters;
    const char *penalty, *cauchy;
  } cases[] = {
      {0, 0, 0, "  0.00", "  0.00"},
      {0, 3, 2, "  0.00", "  0.00"},
      {200, 50, 30, " 25.00", " 15.00"},
      {3, 1, 3, " 33.33", "100.00"},
  };
  for (const auto &k : cases) {
    // Combining both numbers gives the two cases with lpIters = 0 different traces, 0 and 3.
    SCOPED_TRACE(k.lpIters * 1000 + k.penaltyIters);
    DebugSetFixture s(ALGORITHM_ACTIVE_SET);
    s.ctx->stats.lpIters = k.lpIters;
    s.ctx->stats.penaltyLpIters = k.penaltyIters;
    s.ctx->stats.cauchyLpIters = k.cauchyIters;
    const ASReport report = asReportOf(s);
    EXPECT_EQ(lineStarting(report.lp, "Extra LP iters  (penalty)"),
              "Extra LP iters  (penalty) / percent " + padded(k.penaltyIters) + " / " + k.penalty + "\n");
    EXPECT_EQ(lineStarting(report.lp, "Extra LP iters  (cauchy)"),
              "Extra LP iters  (cauchy)  / percent " + padded(k.cauchyIters) + " / " + k.cauchy + "\n");
    // The LP line counts solves and not iterations, so it stays at 0 even with lpIters = 200.
    EXPECT_EQ(lineStarting(report.profile, "LP solve").substr(0, 61),
              "LP solve time/count ...................      0.00000 /      0");
  }
}

// The profile report's lines in order with the counters beside their
// times; the LP counters close the LP file.
TEST(ASTimingReport, LinesInOrder) {
  DebugSetFixture s(ALGORITHM_ACTIVE_SET);
  // The timers are floats; 0.25 and 0.125 are exact in binary, so they print with five decimals
  // without a rounding difference.
  s.ctx->timers->wallTotal[TIMER_AUG_FACTOR] = 0.25f;
  s.ctx->timers->wallTotal[TIMER_LINESEARCH] = 0.125f;
  s.ctx->stats.augFactors = 12;
  s.ctx->stats.eqpSolves = 9;
  s.ctx->stats.iqpSolves = 2;
  s.ctx->stats.lpSubproblems = 5;
  s.ctx->stats.penaltyLpSolves = 1;
  s.ctx->stats.cauchyLpSolves = 4;
  const ASReport report = asReportOf(s);
  const char *starts[] = {"Total solution time (real) ............ ", "Total evaluation time ................. ",
                          "Presolve time ......................... ", "Setup time ............................ ",
                          "LP solve time/count ................... ", "EQP solve time/count .................. ",
                          "IQP solve time/count .................. ", "Analyze time/count (MA27AD) ........... ",
                          "Factorization time/count (MA27BD) ..... ", "Time computing LS multipliers ......... ",
                          "Line search time ...................... ", "---------------------------------------\n"};
  size_t at = 0;
  for (const char *start : starts) {
    const size_t found = report.profile.find(start, at);
    ASSERT_NE(found, std::string::npos) << start << "\n" << report.profile;
    at = found;
  }
  // After the loop, at is the position of the closing rule. Its 39 dashes and newline make 40
  // characters, so the equality shows that nothing follows it.
  EXPECT_EQ(at + 40, report.profile.size());
  EXPECT_EQ(lineStarting(report.profile, "Factorization time"),
            "Factorization time/count (MA27BD) .....      0.25000 /     12\n");
  EXPECT_EQ(lineStarting(report.profile, "Line search"), "Line search time ......................      0.12500\n");
  EXPECT_EQ(lineStarting(report.profile, "EQP solve").substr(0, 61),
            "EQP solve time/count ..................      0.00000 /      9");
  // The LP file is compared whole, so a stray line would fail too. The counts 2, 5, 1 and 4 are
  // the values set above, and the iteration rows show 0 and 0.00 because no LP iterations were
  // set.
  EXPECT_EQ(report.lp,
            "\n-----------------------------------------------------\n"
            "Total IQP subproblems                      2\n"
            "Total LP subproblems                       5\n"
            "Total LP iterations                        0\n"
            "Extra LP solves (penalty)                  1\n"
            "Extra LP iters  (penalty) / percent        0 /   0.00\n"
            "Extra LP solves (cauchy)                   4\n"
            "Extra LP iters  (cauchy)  / percent        0 /   0.00\n"
            "-----------------------------------------------------\n");
}
