/*
 * Checks the text of the five interior-point debug tables as it stands on disk. The table tests
 * set context fields, open the file set in the fixture's fresh directory, print headers or one row
 * through the record in ctx->barrier.debug.fpdebug, and read the files back. The set is released
 * before the reading, because text still held in a stream buffer would be missing from it.
 * Expected rows come from sampleRow plus the fields a test overrides, so a changed sample value
 * changes expectations in several tests. The last test opens no files and checks the type-code
 * lookups directly.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "barrier/basics/barrier_debug_files.h"
#include "output/debug_files.h"
#include "output/debug_set_fixture.h"
#include "output/debug_tables.h"

namespace {

constexpr const char *TABLE_FILES[] = {"odbg_summIP.log", "odbg_stepIP.log", "odbg_barrierIP.log",
                                       "odbg_normalIP.log", "odbg_tangIP.log"};

// The search resumes one character after the last hit, so overlapping hits count separately: "--"
// is found twice in "---".
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// The braces zero every field not set below. That is why DualFeas and Comp print as 0.00e+00 in
// the expected step rows and the summary marks stay blank unless a test turns their flags on.
IPDebugRow sampleRow(int stepKind) {
  IPDebugRow r{};
  r.stepKind = stepKind;
  r.objective = 2.5;
  r.primFeas = 1e-3;
  r.cgIters = 4;
  r.mu = 0.1;
  r.trustRadius = 2.0;
  r.stepNorm = 0.5;
  r.normalStepComputed = 1;
  r.normalNorm = 0.25;
  r.tangentialNorm = 0.125;
  r.alphaS = 1.0;
  r.alphaLS = 0.5;
  r.backtracks = 1;
  r.barrierObj = 3.0;
  r.barrierFeas = 1e-2;
  // As the type-code test shows, normal kind 6 prints "I   " and CG termination 2 prints "EXCT".
  r.normalKind = 6;
  r.cgTermination = 2;
  r.cNorm = 1.0;
  r.linResidualNorm = 0.5;
  r.cred = 0.5;
  return r;
}

}  // namespace

// The titles, headings and start rows of the five tables, as written.
TEST(IPDebugTables, HeadersAndStartRows) {
  DebugSetFixture s;
  ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
  // The values are positional. 12.5 and 0.25 come back as Objective and PrimFeas in the step and
  // summary tables, 14.0 and 0.5 as their barrier counterparts in the tangential and barrier
  // tables, and 3.0 as the Delta of the step table.
  const IPDebugStart start{0, 12.5, 0.25, 0.1, 3.0, 1.0, 14.0, 0.5, 0.0};
  printIPDebugHeaders(s.ctx, s.ctx->barrier.debug.fpdebug, start);
  releaseIPDebugFiles(&s.ctx->barrier.debug.fpdebug);
  EXPECT_EQ(s.read("odbg_normalIP.log"),
            "Ondrix 10.2.1 (Barrier Algorithm)\nNormal subproblem information\n\n"
            "  Iter    Res    ||v||    ||vC||    ||vI||    ||vN||     cred     ||c||  ||c+Av|| type\n"
            "--------  --- --------- --------- --------- --------- --------- -------- -------- ----\n"
            "       0  ---\n");
  EXPECT_EQ(s.read("odbg_tangIP.log"),
            "Ondrix 10.2.1 (Barrier Algorithm)\nTangential subproblem information\n\n"
            "                 Barrier      Barrier\n"
            "  Iter    Res   Objective    PrimFeas    CGits type\n"
            "--------  --- ------------- --------- -------- ----\n"
            "       0  ---   1.40000e+01  5.00e-01\n");
  // The blanks after 2.50e-01 hold the places of DualFeas and Comp, which have no value at the
  // start, so that 3.00e+00 still falls under Delta.
  EXPECT_EQ(s.read("odbg_stepIP.log"),
            "Ondrix 10.2.1 (Barrier Algorithm)\nStep information\n\n"
            "  Iter    Res    Objective   PrimFeas  DualFeas    Comp      Delta   ||step||    ||v||    ||Zu||  "
            "  ||SOC||   alphaS    alphaLS #bk   pertH   regKKT  regAUG\n"
            "--------  --- ------------- --------- --------- --------- --------- --------- --------- --------- "
            "--------- --------- --------- ---  ------- ------- -------\n"
            "       0  ---   1.25000e+01  2.50e-01                      3.00e+00\n");
  const std::vector<std::string> barrier = linesOf(s.read("odbg_barrierIP.log"));
  // The size must hold before lines are indexed. The start row is the last line of both files, at
  // index 6 here and at index 5 in the summary, which has one line less.
  ASSERT_EQ(barrier.size(), 7u);
  EXPECT_EQ(barrier[1], "Barrier subproblem information");
  EXPECT_EQ(barrier[6], "       0  ---   1.40000e+01  5.00e-01  \t\t\t\t\t\t         1.00e+00 \t\t\t\t              "
                        " 1.00e-01  0.00e+00");
  const std::vector<std::string> summary = linesOf(s.read("odbg_summIP.log"));
  ASSERT_EQ(summary.size(), 6u);
  EXPECT_EQ(summary[3].substr(0, 30), "  Iter    Res    Objective   P");
  // rfind with position 0 tests how the line starts, so whatever follows 1.00e-01 is left
  // unchecked.
  EXPECT_EQ(summary[5].rfind("       0  ---   1.25000e+01  2.50e-01  \t\t\t\t\t\t\t\t\t\t\t\t          1.00e-01 ", 0),
            0u)
      << summary[5];
}

// The objective of the problem is shown in the user's sign.
TEST(IPDebugTables, MaximizationShowsTheUsersObjective) {
  DebugSetFixture s;
  // The sample row carries 2.5; with the goal set to maximize, the summary must print it negated,
  // as -2.50000e+00.
  s.ctx->problem.objGoal = ODX_OBJGOAL_MAXIMIZE;
  ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
  printIPDebugLine(s.ctx, s.ctx->barrier.debug.fpdebug, sampleRow(1));
  releaseIPDebugFiles(&s.ctx->barrier.debug.fpdebug);
  EXPECT_NE(s.read("odbg_summIP.log").find("Acc  -2.50000e+00"), std::string::npos);
}

// Accepted steps (kinds 1 and 4) carry the iteration; the rows of a
// rejected step line up under it with ten blanks and "Rej"; any other kind
// is an error row.
TEST(IPDebugTables, RowsMarkTheStepKind) {
  const struct {
    int kind;
    const char *start;
  } cases[] = {{1, "      17  Acc "}, {4, "      17  Acc "}, {2, "          Rej "}, {3, "          Err "}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.kind);
    DebugSetFixture s;
    s.ctx->stats.iters = 17;
    // 23 is not a multiple of 20, so no headings are repeated and each table holds just its one
    // row. The 17 above is the number expected in the Iter column.
    s.ctx->stats.minorIters = 23;
    ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
    printIPDebugLine(s.ctx, s.ctx->barrier.debug.fpdebug, sampleRow(k.kind));
    releaseIPDebugFiles(&s.ctx->barrier.debug.fpdebug);
    for (const char *name : TABLE_FILES) {
      const std::vector<std::string> lines = linesOf(s.read(name));
      ASSERT_EQ(lines.size(), 1u) << name;
      EXPECT_EQ(lines[0].rfind(k.start, 0), 0u) << name << ": " << lines[0];
    }
  }
}

// The exact rows of a CG step with a dogleg normal step, and of a step
// without a normal step (dashes for ||v|| and ||Zu||, zero norms, "UNKN"
// in both type columns) that took a second-order correction with every
// summary mark on.
TEST(IPDebugTables, RowsOfOneStep) {
  const struct {
    int algorithm;
    bool normalStep;
    const char *normal, *tangential, *step, *summaryEnd;
  } cases[] = {
      {ALGORITHM_BAR_CG, true,
       "       3  Acc  2.50e-01  2.00e-01  2.50e-01  3.00e-01  5.00e-01 1.00e+00 5.00e-01 I   \n",
       "       3  Acc   3.00000e+00  1.00e-02        4 EXCT\n",
       "       3  Acc   2.50000e+00  1.00e-03  0.00e+00  0.00e+00  2.00e+00  5.00e-01  2.50e-01  1.25e-01"
       "  --------  1.00e+00  5.00e-01   1  0.0e+00 0.0e+00 0.0e+00\n",
       "      \n"},
      {ALGORITHM_BAR_DIRECT, false,
       "       3  Acc  0.00e+00  0.00e+00  0.00e+00  0.00e+00  5.00e-01 1.00e+00 5.00e-01 UNKN\n",
       "       3  Acc   3.00000e+00  1.00e-02        4 UNKN\n",
       "       3  Acc   2.50000e+00  1.00e-03  0.00e+00  0.00e+00  2.00e+00  5.00e-01  --------  --------"
       "  7.50e-01  1.00e+00  5.00e-01   1  0.0e+00 0.0e+00 0.0e+00\n",
       " * F W\n"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.algorithm);
    DebugSetFixture s(k.algorithm);
    s.ctx->stats.iters = 3;
    // A count of 0 would be a multiple of 20 and put headings before the row, breaking the
    // whole-file comparisons below.
    s.ctx->stats.minorIters = 5;
    ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
    IPDebugRow r = sampleRow(1);
    // These three norms fill the ||vC||, ||vI|| and ||vN|| columns in this order: 2.00e-01,
    // 2.50e-01, 3.00e-01.
    r.cauchyNorm = 0.2;
    r.doglegNorm = 0.25;
    r.newtonNorm = 0.3;
    if (!k.normalStep) {
      // The norms stay set in the row, yet the expected tables show zeros and dashes for them: a
      // stored norm does not count when no normal step was computed.
      r.normalStepComputed = 0;
      r.socComputed = 1;
      r.socNorm = 0.75;
      r.muCutsFlag = r.feasPhaseFlag = r.watchdogFlag = 1;
    }
    printIPDebugLine(s.ctx, s.ctx->barrier.debug.fpdebug, r);
    releaseIPDebugFiles(&s.ctx->barrier.debug.fpdebug);
    EXPECT_EQ(s.read("odbg_normalIP.log"), k.normal);
    EXPECT_EQ(s.read("odbg_tangIP.log"), k.tangential);
    EXPECT_EQ(s.read("odbg_stepIP.log"), k.step);
    const std::string summary = s.read("odbg_summIP.log");
    // Seven characters are three marks of two characters each plus the newline; the barrier table
    // below ends in a single such mark, hence three.
    EXPECT_EQ(summary.substr(summary.size() - 7), k.summaryEnd) << summary;
    const std::string barrier = s.read("odbg_barrierIP.log");
    EXPECT_EQ(barrier.substr(barrier.size() - 3), k.normalStep ? "  \n" : " W\n") << barrier;
  }
}

// The headings come again before a row whose minor-iteration count is a
// multiple of 20, and only at outlev above 2.
TEST(IPDebugTables, HeadingsRepeatEveryTwentyMinorIterationsAboveOutlevTwo) {
  // The 10 at outlev 3 rules out a shorter period, and 20 at outlev 2 shows that the count alone
  // is not enough.
  const struct {
    int outlev;
    int minorIters;
    bool repeated;
  } cases[] = {{2, 20, false}, {3, 20, true}, {3, 21, false}, {4, 40, true}, {3, 10, false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.outlev * 1000 + k.minorIters);
    DebugSetFixture s(ALGORITHM_BAR_CG, k.outlev);
    s.ctx->stats.minorIters = k.minorIters;
    ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
    printIPDebugLine(s.ctx, s.ctx->barrier.debug.fpdebug, sampleRow(1));
    releaseIPDebugFiles(&s.ctx->barrier.debug.fpdebug);
    const std::string normal = s.read("odbg_normalIP.log");
    // The headers are not printed separately in this test, so a count of 1 can come only from the
    // row call itself.
    EXPECT_EQ(count(normal, "  Iter    Res    ||v||"), k.repeated ? 1u : 0u) << normal;
    EXPECT_EQ(count(s.read("odbg_tangIP.log"), "                 Barrier      Barrier\n"), k.repeated ? 1u : 0u);
    EXPECT_EQ(count(s.read("odbg_summIP.log"), "--------  --- "), k.repeated ? 1u : 0u);
  }
}

// Both loops run past the known codes at either end, where the answer must be "UNKN". With 0 as
// second argument the normal kind is ignored. Codes are padded to four characters, as in "C   ",
// to keep the column width.
TEST(IPDebugTables, TypeCodes) {
  const char *normal[] = {"UNKN", "ZERO", "Z-  ", "C   ", "Ccut", "C-  ", "I   ", "Icut", "N   ", "Ncut", "Ntr ", "UNKN"};
  for (int kind = 0; kind <= 11; kind++) {
    EXPECT_STREQ(normalStepTypeCode(kind, 1), normal[kind]) << kind;
    EXPECT_STREQ(normalStepTypeCode(kind, 0), "UNKN") << kind;
  }
  // Code 7 is a gap inside the range: it gives "UNKN" although 6 and 8 are known.
  const char *cg[] = {"UNKN", "ZERO", "EXCT", "NCRV", "TRGN", "MXIT", "ILCD", "UNKN", "MXTM", "UNKN"};
  for (int code = 0; code <= 9; code++) EXPECT_STREQ(cgTerminationCode(code), cg[code]) << code;
}
