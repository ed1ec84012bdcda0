/*
 * Checks the text of the active-set debug tables character by character, so a changed width, blank
 * or heading fails here. Most tests fill an ASDebugRow, open the set of files in a fixture's own
 * directory, print one row through writeRow and read the files back after the set is released. The
 * release has to come before the reading, as the streams are buffered until then. The headers, the
 * step codes and the call without a set are tested by direct calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "activeset/basics/active_set_debug_files.h"
#include "output/debug_files.h"
#include "output/debug_set_fixture.h"
#include "output/debug_tables.h"

namespace {

// The tables that get a row in each iteration; the profile file of the set is not among them.
constexpr const char *TABLE_FILES[] = {"odbg_summAS.log", "odbg_stepAS.log", "odbg_lpAS.log", "odbg_eqpAS.log",
                                       "odbg_actsetAS.log"};

// Opens each table when the headers are first printed; headings repeated later come without it.
const std::string TITLE = "Ondrix 10.2.1 (Active-Set Algorithm)\n";
const std::string STEP_HEADINGS =
    "  Iter    Res    Objective   PrimFeas   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||"
    "    Delta     ||d||   ||dSOC||   tauPLP\n"
    "--------  --- ------------- --------- --------- --------- --------- --------- --------- --------- ---------"
    " --------- --------- --------- ---------\n";
// The first headings with a "type" column added at the end of both lines.
const std::string STEP_REPEATED_HEADINGS =
    "  Iter    Res    Objective   PrimFeas   DeltaLP   alphaLP   ||dLP||   ||dN||   DeltaEQP  alphaEQP  ||dEQP||"
    "    Delta     ||d||   ||dSOC||   tauPLP  type\n"
    "--------  --- ------------- --------- --------- --------- --------- --------- --------- --------- ---------"
    " --------- --------- --------- --------- -----\n";
// Serves for the first headings and for the repeated ones, as this mode has no type column.
const std::string MISQP_STEP_HEADINGS =
    "  Iter    Res    Objective   PrimFeas   DeltaC    DeltaI    ||d||     ||dI||   ||dSOC||\n"
    "--------  --- ------------- --------- --------- --------- --------- --------- ---------\n";

// The braces set each field to 0 first, so whatever is not assigned here prints as zero, such as
// ||dSOC||, and the mixed-integer SQP mode, the flag and the restart marks are off. Tests switch
// on what they need.
ASDebugRow sampleRow(int accepted) {
  ASDebugRow r{};
  r.accepted = accepted;
  r.objective = 2.5;
  r.primFeas = 1e-3;
  r.dualFeas = 2e-4;
  r.comp = 3e-5;
  r.cgIters = 6;
  r.ared = 0.5;
  r.pred = 0.625;
  r.stepNorm = 0.75;
  r.lambdaNorm = 4.0;
  r.nu = 10.0;
  r.testStatus = 3;
  r.lpTrustRadius = 2.0;
  r.alphaLP = 0.5;
  r.lpStepNorm = 1.5;
  r.normalNorm = 0.25;
  r.eqpTrustRadius = 1.75;
  r.alphaEQP = 1.0;
  r.eqpStepNorm = 0.125;
  r.trustRadius = 2.5;
  r.tauPLP = 1.0;
  // Shown as CGNWT in the step table.
  r.stepType = 1;
  r.intTrustRadius = 3.0;
  r.intStepNorm = 1.0;
  r.lpObjective = -1.25;
  r.lpInfeas = 0.0625;
  r.lpCount = 2;
  r.lpIterations = 7;
  r.eqpObjective = -0.375;
  r.cgTolerance = 1e-6;
  r.eqpCount = 1;
  // With 6 CG iterations this gives relCG = 6 / 8 = 0.75.
  r.cgReference = 8;
  r.eqpStatus = 1;
  r.tauEQP = 1.0;
  r.cgTermination = 2;
  r.newViolCount = 1;
  r.newViolMax = 0.04;
  r.newViolRatio = 0.5;
  r.workingSetSize = 3;
  // Equalities, inequalities and bounds add up to the working set size, 1 + 1 + 1 = 3.
  r.wsEqCount = r.wsIneqCount = r.wsBoundCount = 1;
  r.trBoxCount = 2;
  r.wsChanges = 1;
  r.boundsAtBox = 1;
  return r;
}

// One row into each table of a fresh set, with the counts given.
void writeRow(DebugSetFixture &s, const ASDebugRow &r, int iters, int minorIters) {
  // The two counts do different work: iters is printed in the first column, minorIters decides
  // whether the headings come again before the row.
  s.ctx->stats.iters = iters;
  s.ctx->stats.minorIters = minorIters;
  // A fatal failure leaves only this helper, not the test that called it.
  ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
  printASDebugLine(s.ctx, s.ctx->activeSet.stats.fpdebug, r);
  // Releases the set without the closing report, so the files hold just the row and any repeated
  // headings.
  releaseASDebugFiles(&s.ctx->activeSet.stats.fpdebug);
}

}  // namespace

// Each table's title and headings; the summary and the step table have a
// start row, the others none; the mixed-integer SQP mode has its own step
// table.
TEST(ASDebugTables, HeadersAndStartRows) {
  for (int misqp : {0, 1}) {
    SCOPED_TRACE(misqp);
    DebugSetFixture s(ALGORITHM_SQP);
    ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
    // Iteration 0, objective 12.5, infeasibility 0.25 and nu 10: the numbers expected in the start
    // rows below.
    printASDebugHeaders(s.ctx, s.ctx->activeSet.stats.fpdebug, ASDebugStart{0, 12.5, 0.25, 10.0, misqp});
    releaseASDebugFiles(&s.ctx->activeSet.stats.fpdebug);
    // Nothing is known yet for the columns between PrimFeas and nu, so the start row crosses them
    // with tabs.
    EXPECT_EQ(s.read("odbg_summAS.log"),
              TITLE + "Summary information\n\n"
                      "  Iter    Res    Objective   PrimFeas  DualFeas    Comp     CGits "
                      "     ared       pred     ||d||   ||lmbda||     nu\n"
                      "--------  --- ------------- --------- --------- --------- --------"
                      " ---------- ---------- --------- --------- ---------\n"
                      "       0  ---   1.25000e+01  2.50e-01  \t\t\t\t\t\t\t\t\t      1.00e+01\n");
    // In both modes the start row ends after PrimFeas, without trailing blanks.
    EXPECT_EQ(s.read("odbg_stepAS.log"), TITLE + "Step information\n\n" +
                                             (misqp != 0 ? MISQP_STEP_HEADINGS : STEP_HEADINGS) +
                                             "       0  ---   1.25000e+01  2.50e-01\n");
    // This table and the two after it end with their headings, as the start values have no column
    // in them.
    EXPECT_EQ(s.read("odbg_lpAS.log"),
              TITLE + "LP subproblem information\n\n"
                      "  Iter    Res    LPobj    LPinfeas   DeltaLP  ||dLP||  #LP #QP LPits status\n"
                      "--------  --- ---------- --------- --------- --------- --- --- ----- ------\n");
    EXPECT_EQ(s.read("odbg_eqpAS.log"),
              TITLE + "EQP subproblem information\n\n"
                      "  Iter    Res    EQPobj   DeltaEQP  ||dEQP||     tol  "
                      " #EQP CGits relCG status   tauEQP  type newViol  maxViol   distViol  alphaEQP\n"
                      "--------  --- ---------- --------- --------- ---------"
                      " ---- ----- ----- ------ --------- ---- ------- --------- --------- ---------\n");
    EXPECT_EQ(s.read("odbg_actsetAS.log"),
              TITLE + "Active Set information\n\n"
                      "  Iter     #work    #eq    #ineq   #bnds    #TR "
                      " #ch(wk) #ch(TR)    #deg   #degEq  #degIn  #degBd  bnd=TR\n"
                      "--------  ------  ------  ------  ------  ------"
                      " ------- ------- | ------  ------  ------  ------  ------\n");
  }
}

// The rows of one iteration, line by line: an accepted step carries the
// iteration, a rejected one lines up under it with ten blanks and "Rej";
// the step table has its mixed-integer SQP form and its "F" mark.
TEST(ASDebugTables, RowsOfOneIteration) {
  // The iteration takes eight places and two blanks follow, which is why ten blanks line up a
  // rejected row.
  const std::string acc = "       4  Acc ";
  const std::string rej = "          Rej ";
  const struct {
    const char *name;
    int accepted;
    int misqp;
    int flagged;
    // The active-set table has no Acc or Rej: a rejected row there only leaves the iteration
    // blank.
    std::string summary, step, lp, eqp, activeSet;
  } cases[] = {
      {"accepted", 1, 0, 0,
       acc + "  2.50000e+00  1.00e-03  2.00e-04  3.00e-05        6   5.00e-01   6.25e-01  7.50e-01  4.00e+00  "
             "1.00e+01 3\n",
       acc + "  2.50000e+00  1.00e-03  2.00e+00  5.00e-01  1.50e+00  2.50e-01  1.75e+00  1.00e+00  1.25e-01  "
             "2.50e+00  7.50e-01  0.00e+00  1.00e+00 CGNWT\n",
       acc + " -1.25e+00  6.25e-02  2.00e+00  1.50e+00   2   0     7      0\n",
       acc + " -3.75e-01  1.75e+00  1.25e-01  1.00e-06    1     6  0.75      1  1.00e+00 EXCT       1  4.00e-02  "
             "5.00e-01  1.00e+00\n",
       "       4       3       1       1       1       2       1       0 |      0       0       0       0       1\n"},
      {"rejected and flagged", 0, 0, 1,
       rej + "  2.50000e+00  1.00e-03  2.00e-04  3.00e-05        6   5.00e-01   6.25e-01  7.50e-01  4.00e+00  "
             "1.00e+01 3\n",
       rej + "  2.50000e+00  1.00e-03  2.00e+00  5.00e-01  1.50e+00  2.50e-01  1.75e+00  1.00e+00  1.25e-01  "
             "2.50e+00  7.50e-01  0.00e+00  1.00e+00 CGNWT F\n",
       rej + " -1.25e+00  6.25e-02  2.00e+00  1.50e+00   2   0     7      0\n",
       rej + " -3.75e-01  1.75e+00  1.25e-01  1.00e-06    1     6  0.75      1  1.00e+00 EXCT       1  4.00e-02  "
             "5.00e-01  1.00e+00\n",
       "               3       1       1       1       2       1       0 |      0       0       0       0       1\n"},
      {"mixed-integer SQP", 1, 1, 0, "",
       acc + "  2.50000e+00  1.00e-03  2.50e+00  3.00e+00  7.50e-01  1.00e+00  0.00e+00\n", "", "", ""},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    DebugSetFixture s(ALGORITHM_SQP);
    ASDebugRow r = sampleRow(k.accepted);
    r.misqpMode = k.misqp;
    r.flagged = k.flagged;
    writeRow(s, r, 4, 5);
    EXPECT_EQ(s.read("odbg_stepAS.log"), k.step);
    // The other tables are not compared in this mode; their empty strings in the case are only
    // fillers.
    if (k.misqp != 0) continue;
    EXPECT_EQ(s.read("odbg_summAS.log"), k.summary);
    EXPECT_EQ(s.read("odbg_lpAS.log"), k.lp);
    EXPECT_EQ(s.read("odbg_eqpAS.log"), k.eqp);
    EXPECT_EQ(s.read("odbg_actsetAS.log"), k.activeSet);
  }
}

// The user's objective: negated for a maximization.
TEST(ASDebugTables, MaximizationShowsTheUsersObjective) {
  DebugSetFixture s(ALGORITHM_ACTIVE_SET);
  // The row still carries 2.5; the sign changes only when it is printed, in both tables that show
  // the objective.
  s.ctx->problem.objGoal = ODX_OBJGOAL_MAXIMIZE;
  writeRow(s, sampleRow(1), 4, 5);
  // rfind with position 0 matches only at the start of the text, so this tests the prefix of the
  // row.
  EXPECT_EQ(s.read("odbg_summAS.log").rfind("       4  Acc  -2.50000e+00", 0), 0u);
  EXPECT_EQ(s.read("odbg_stepAS.log").rfind("       4  Acc  -2.50000e+00", 0), 0u);
}

// relCG is CGits over the reference count, 0 without one; the CG ending
// shows as its four-character code.
TEST(ASDebugTables, RelativeCGIterationsAndTermination) {
  // 6 / 8 = 0.75 and 1 / 3 shows as 0.33; a reference of 0 must not be divided by and gives 0.00.
  // Code 0 has no name and shows as UNKN.
  const struct {
    int cgIters, reference, termination;
    const char *middle;
  } cases[] = {{6, 8, 2, "    1     6  0.75      1  1.00e+00 EXCT "},
               {6, 0, 3, "    1     6  0.00      1  1.00e+00 NCRV "},
               {1, 3, 0, "    1     1  0.33      1  1.00e+00 UNKN "}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.middle);
    DebugSetFixture s(ALGORITHM_ACTIVE_SET);
    ASDebugRow r = sampleRow(1);
    r.cgIters = k.cgIters;
    r.cgReference = k.reference;
    r.cgTermination = k.termination;
    writeRow(s, r, 4, 5);
    EXPECT_NE(s.read("odbg_eqpAS.log").find(k.middle), std::string::npos) << s.read("odbg_eqpAS.log");
  }
}

// The mixed-integer SQP step table names at most one action, by precedence.
TEST(ASDebugTables, MisqpActionsByPrecedence) {
  // A restart from a better point hides the other two, and a rescaled Hessian hides the
  // relaxation.
  const struct {
    int betterX, rescaled, relax;
    const char *action;
  } cases[] = {{0, 0, 0, ""},
               {1, 1, 1, "*Restart from better X\n"},
               {0, 1, 1, "*Rescale Hessian\n"},
               {0, 0, 1, "*Relax MIQP and Round\n"}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.action);
    DebugSetFixture s(ALGORITHM_SQP);
    ASDebugRow r = sampleRow(1);
    r.misqpMode = 1;
    r.betterXRestart = k.betterX;
    r.hessianRescaled = k.rescaled;
    r.relaxRestart = k.relax;
    writeRow(s, r, 4, 5);
    const std::vector<std::string> lines = linesOf(s.read("odbg_stepAS.log"));
    // The action stands on a line of its own below the row; without one the row is alone.
    ASSERT_EQ(lines.size(), k.action[0] != '\0' ? 2u : 1u);
    if (lines.size() == 2) EXPECT_EQ(lines[1] + "\n", k.action);
  }
}

// The headings come again before a row whose minor-iteration count is a
// multiple of 20, and only at outlev above 2; the step table's repeat
// names the type column (not in the mixed-integer SQP mode).
TEST(ASDebugTables, HeadingsRepeatEveryTwentyMinorIterationsAboveOutlevTwo) {
  // Each case without headings misses one condition: outlev 2 is too low, 21 and 10 are no
  // multiples of 20. The case with 40 shows that the headings come back in the mixed-integer SQP
  // mode too.
  const struct {
    int outlev, minorIters, misqp;
    bool repeated;
  } cases[] = {{2, 20, 0, false}, {3, 20, 0, true}, {3, 21, 0, false}, {4, 40, 1, true}, {3, 10, 0, false}};
  for (const auto &k : cases) {
    // One number names the case: outlev 3 with 20 minor iterations reads 3020.
    SCOPED_TRACE(k.outlev * 1000 + k.minorIters);
    DebugSetFixture s(ALGORITHM_SQP, k.outlev);
    ASDebugRow r = sampleRow(1);
    r.misqpMode = k.misqp;
    writeRow(s, r, 4, k.minorIters);
    const std::vector<std::string> step = linesOf(s.read("odbg_stepAS.log"));
    if (!k.repeated) {
      for (const char *name : TABLE_FILES) EXPECT_EQ(linesOf(s.read(name)).size(), 1u) << name;
      continue;
    }
    const std::string headings = k.misqp != 0 ? MISQP_STEP_HEADINGS : STEP_REPEATED_HEADINGS;
    EXPECT_EQ(s.read("odbg_stepAS.log").rfind(headings + "       4  Acc ", 0), 0u) << s.read("odbg_stepAS.log");
    for (const char *name : TABLE_FILES) {
      const std::vector<std::string> lines = linesOf(s.read(name));
      // Two heading lines and the row. A title would add more lines, so this also shows that the
      // repeat leaves it out.
      ASSERT_EQ(lines.size(), 3u) << name;
      EXPECT_EQ(lines[1].rfind("--------  ", 0), 0u) << name;
      // The row is an accepted one, so it starts with the iteration in the active-set table as
      // well.
      EXPECT_EQ(lines[2].rfind("       4  ", 0), 0u) << name;
    }
  }
}

TEST(ASDebugTables, StepTypeCodes) {
  // Step types 5 and 6 have a name only for the direct solver, and 6 shares DLS with 4. Values
  // outside 1 to 6 give UNK for both.
  const struct {
    int stepType;
    // Codes are padded to five characters, so the "F" mark after them stays in one column.
    const char *direct, *cg;
  } cases[] = {{1, "DNWT ", "CGNWT"}, {2, "DCHY ", "CGCHY"}, {3, "DSOC ", "CGSOC"}, {4, "DLS  ", "CGLS "},
               {5, "DIQP ", "UNK  "}, {6, "DLS  ", "UNK  "}, {0, "UNK  ", "UNK  "}, {7, "UNK  ", "UNK  "}};
  for (const auto &k : cases) {
    // The second argument picks the family: 1 for direct steps, 0 for CG steps.
    EXPECT_STREQ(asStepTypeCode(k.stepType, 1), k.direct) << k.stepType;
    EXPECT_STREQ(asStepTypeCode(k.stepType, 0), k.cg) << k.stepType;
  }
}

// Without a set nothing is written (and nothing crashes).
TEST(ASDebugTables, NoSetNoRows) {
  DebugSetFixture s(ALGORITHM_ACTIVE_SET);
  // The fixture opens no files by itself, so anything found in the directory would come from these
  // two calls.
  printASDebugHeaders(s.ctx, nullptr, ASDebugStart{0, 1.0, 0.0, 10.0, 0});
  printASDebugLine(s.ctx, nullptr, sampleRow(1));
  EXPECT_TRUE(std::filesystem::is_empty(s.dir.path));
}
