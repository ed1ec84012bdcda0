/*
 * Checks the text that printFinalReport writes to the captured log. No solve is run: a test puts
 * the outcome straight into the context's options, header flags, statistics or timers, and
 * report() supplies a fixed point, errors and multipliers. Three things steer the output: the
 * return code picks the EXIT lines, the report kind decides whether statistics follow, and outlev
 * 5 or 6 adds the vectors. Some tests compare the whole text, so that surplus output fails too,
 * while the vector tests search for a block inside it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "output/final_report.h"
#include "test_support.h"

namespace {
const std::string RULE = std::string(79, '=') + "\n";
// The blank line before the rule belongs to the closing. Appending CLOSING to a searched block
// therefore also proves that the block is the last thing in the report.
const std::string CLOSING = "\n" + RULE + "\n";

// A small problem: n = 2, m = 1, with its point, constraint and multipliers.
struct ReportArgs {
  int n = 2, m = 1;
  // lambda holds m + n entries, constraints first and then variables: 0.5 belongs to c[0], -1.0 to
  // x[0] and 2.0 to x[1]. A test that changes n or m must keep the vectors at least that long.
  std::vector<double> x{1.5, -2.25}, c{3.0}, lambda{0.5, -1.0, 2.0};
  // The relative errors are the absolute ones divided by their scales: 2e-3 / 2.0 prints as
  // 1.00e-03 and 4e-4 / 4.0 as 1.00e-04.
  double obj = 1.5, absFeas = 2e-3, feasScale = 2.0, absOpt = 4e-4, optScale = 4.0;
};

// Clearing the log first lets a test report several times on one context and get back just the
// latest text.
std::string report(CapturedContext &c, int code, int kind, const ReportArgs &a = ReportArgs()) {
  c.log.lines.clear();
  printFinalReport(c.ctx, code, a.n, a.m, a.x.data(), a.obj, a.absFeas, a.feasScale, a.absOpt, a.optScale,
                   a.c.data(), a.lambda.data(), kind);
  return c.log.all();
}

// Loads the 2-variable, 1-constraint problem so that names can be set.
void loadSmallProblem(ODX_context *ctx) {
  const double xLo[2] = {-1e20, -1e20}, xUp[2] = {1e20, 1e20}, cLo[1] = {0.0}, cUp[1] = {1e20};
  // The two arrays pair up into the Jacobian entries: constraint 0 with variable 0, and constraint
  // 0 with variable 1. The sizes match the defaults of ReportArgs, so the names set later fit its
  // x and c.
  const int cType[1] = {0}, jacVars[2] = {0, 1}, jacCons[2] = {0, 0};
  // A failed ASSERT leaves this helper but not the test that called it, which then goes on to its
  // own ODX_set_names check.
  ASSERT_EQ(ODX_init_problem(ctx, 2, 0, 0, xLo, xUp, 1, cType, cLo, cUp, 2, jacVars, jacCons, 0, nullptr, nullptr,
                             nullptr, nullptr),
            0);
}

// The statistics block between the EXIT lines and the closing rule, with
// the two time lines (whose values vary) taken out.
std::string withoutTimeLines(const std::vector<std::string> &lines) {
  // The pieces are joined without adding newlines, so each captured entry has to carry its own
  // line end.
  std::string s;
  for (const auto &l : lines)
    if (l.rfind("Total program time", 0) != 0 && l.rfind("Time spent in evaluations", 0) != 0) s += l;
  return s;
}
}  // namespace

// The wording depends on the context as well as on the code, so several codes appear more than
// once with different setups.
TEST(FinalReport, ExitMessageOfEveryReturnCode) {
  struct Case {
    int code;
    std::function<void(ODX_context *)> setup;
    std::string lines;  // between the leading blank line and the closing rule
  };
  // For rows whose code is tested on the context just as CapturedContext leaves it.
  auto none = [](ODX_context *) {};
  // Code 0 chooses its words by isLP and fstopvalReached, and -200 by internalProblemReady. The
  // xtol and ftol messages add the iteration count when it is above 1. For -300 the short text
  // needs both isLP and algorithm 3 or 4; either alone gives the objrange text. Codes without a
  // message, such as -522 just past the fatal -521, fall through to "Unknown termination code".
  const std::vector<Case> cases = {
      {0, [](ODX_context *ctx) { ctx->options.ms_enable = 1, ctx->options.fstopval = 5.0; },
       "MULTISTART: Best optimal or satisfactory solution is returned.\n"
       "EXIT: Optimal or satisfactory solution found.\n"},
      {0, [](ODX_context *ctx) { ctx->options.ms_enable = 1, ctx->internal.isLP = 1; },
       "MULTISTART: Best locally optimal solution is returned.\n"
       "EXIT: Optimal solution found.\n"},
      {0, [](ODX_context *ctx) { ctx->options.fstopval = 5.0, ctx->header.fstopvalReached = 1; },
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective <= 5.000000e+00\n"},
      {0,
       [](ODX_context *ctx) {
         // objGoal 1 turns the "<=" of the previous case into ">="; the threshold itself is
         // printed with its sign unchanged, as -2.500000e+00.
         ctx->options.fstopval = -2.5, ctx->header.fstopvalReached = 1, ctx->problem.objGoal = 1;
       },
       "EXIT: Satisfactory solution found.\n"
       "      The solution estimate is feasible with objective >= -2.500000e+00\n"},
      {0, [](ODX_context *ctx) { ctx->internal.isLP = 1; }, "EXIT: Optimal solution found.\n"},
      {0, none, "EXIT: Locally optimal solution found.\n"},
      {-100, none,
       "EXIT: Primal feasible solution estimate cannot be improved. It appears to be\n"
       "      optimal, but desired accuracy in dual feasibility could not be achieved.\n"},
      {-101, [](ODX_context *ctx) { ctx->options.xtol_iters = 1; },
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      solution estimate < xtol.\n"},
      {-101, [](ODX_context *ctx) { ctx->options.xtol_iters = 3; },
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      solution estimate < xtol for 3 consecutive iterations.\n"},
      {-102, none,
       "EXIT: Primal feasible solution estimate cannot be improved; desired accuracy\n"
       "      in dual feasibility could not be achieved.\n"},
      {-103, [](ODX_context *ctx) { ctx->options.ftol = 1e-10, ctx->options.ftol_iters = 7; },
       "EXIT: Primal feasible solution; terminate because the relative change in\n"
       "      the objective function < 1.000000e-10 for 7 consecutive feasible iterations.\n"
       "      Decrease ftol or increase ftol_iters to try for more accuracy.\n"},
      {-200, [](ODX_context *ctx) { ctx->header.internalProblemReady = 1; },
       "EXIT: Convergence to an infeasible point. Problem appears to be locally\n"
       "      infeasible. If problem is believed to be feasible, try multistart \n"
       "      to search for feasible points, or decrease infeastol.\n"},
      {-200, none, "EXIT: The problem is determined to be infeasible.\n"},
      {-201, [](ODX_context *ctx) { ctx->options.xtol_iters = 1; },
       "EXIT: Terminate at infeasible point because the relative change in solution\n"
       "      estimate < xtol.\n"},
      {-201, [](ODX_context *ctx) { ctx->options.xtol_iters = 4; },
       "EXIT: Terminate at infeasible point because the relative change in solution\n"
       "      estimate < xtol for 4 consecutive iterations.\n"},
      {-202, none,
       "EXIT: Current infeasible solution estimate cannot be improved. Problem may\n"
       "      be locally infeasible. If problem is believed to be feasible, try\n"
       "      multistart to search for feasible points.\n"},
      {-203, none, "MULTISTART: No primal feasible point found.\n"},
      {-300, [](ODX_context *ctx) { ctx->internal.isLP = 1, ctx->resolved.algorithm = 3; },
       "EXIT: Problem appears to be unbounded.\n"},
      {-300, [](ODX_context *ctx) { ctx->internal.isLP = 1, ctx->resolved.algorithm = 4; },
       "EXIT: Problem appears to be unbounded.\n"},
      {-300, [](ODX_context *ctx) { ctx->internal.isLP = 1, ctx->resolved.algorithm = 1; },
       "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
       "      magnitude > objrange.\n"},
      {-300, [](ODX_context *ctx) { ctx->resolved.algorithm = 3; },
       "EXIT: Problem appears to be unbounded. Iterate is feasible and objective\n"
       "      magnitude > objrange.\n"},
      {-400, none, "EXIT: Iteration limit reached. Current point is feasible.\n"},
      {-401, none, "EXIT: Time limit reached. Current point is feasible.\n"},
      {-402, none, "EXIT: Function evaluation limit reached. Current point is feasible.\n"},
      {-410, none, "EXIT: Iteration limit reached. Current point is infeasible.\n"},
      {-411, none, "EXIT: Time limit reached. Current point is infeasible.\n"},
      {-412, none, "EXIT: Function evaluation limit reached. Current point is infeasible.\n"},
      {-500, none, "EXIT: Callback function error.\n"},
      {-501, none, "EXIT: LP solver error.\n"},
      {-502, none, "EXIT: Evaluation error.\n"},
      {-503, none, "EXIT: Not enough memory available to solve problem.\n"},
      {-504, none, "EXIT: Termination by user.\n"},
      {-505, none, "EXIT: Fatal Error, ODX_RC = -505.  Please check the User Manual.\n"},
      {-514, none, "EXIT: Fatal Error, ODX_RC = -514.  Please check the User Manual.\n"},
      {-521, none, "EXIT: Fatal Error, ODX_RC = -521.  Please check the User Manual.\n"},
      {-600, none, "EXIT: Internal Error.  Please notify Ondrix support.\n"},
      {-522, none, "EXIT: Unknown termination code -522.\n      Please notify Ondrix support.\n"},
      {-403, none, "EXIT: Unknown termination code -403.\n      Please notify Ondrix support.\n"},
      {-99, none, "EXIT: Unknown termination code -99.\n      Please notify Ondrix support.\n"},
      {7, none, "EXIT: Unknown termination code 7.\n      Please notify Ondrix support.\n"},
      // Multistart lines of the other codes.
      {-400, [](ODX_context *ctx) { ctx->options.ms_enable = 1, ctx->driverResults.msFeasibleFound = 1; },
       "MULTISTART: Best feasible solution estimate is returned.\n"
       "EXIT: Iteration limit reached. Current point is feasible.\n"},
      {-203, [](ODX_context *ctx) { ctx->options.ms_enable = 1; },
       "MULTISTART: Least infeasible point is returned.\n"
       "MULTISTART: No primal feasible point found.\n"},
  };
  for (const Case &k : cases) {
    // A fresh context per row keeps one row's options, such as ms_enable, from altering the
    // message of the next.
    CapturedContext c;
    k.setup(c.ctx);
    EXPECT_EQ(report(c, k.code, REPORT_EXIT_ONLY), "\n" + k.lines + CLOSING) << "code " << k.code;
  }
}

TEST(FinalReport, MixedIntegerContextStopsAfterTheMultistartLine) {
  CapturedContext c;
  // With this flag the report ends early: no EXIT line, no statistics and no closing rule, even
  // though the statistics kind is asked for. What is left is the leading blank line and, under
  // multistart, its one line.
  c.ctx->header.isMipProblem = 1;
  EXPECT_EQ(report(c, 0, REPORT_WITH_STATISTICS), "\n");
  c.ctx->options.ms_enable = 1;
  EXPECT_EQ(report(c, 0, REPORT_WITH_STATISTICS), "\nMULTISTART: Best locally optimal solution is returned.\n");
}

TEST(FinalReport, ReportKindZeroHasNoStatisticsOrVectorsEvenAtOutlevAll) {
  CapturedContext c;
  // At outlev 6 the statistics kind would print both vectors, so their absence here is due to the
  // report kind alone.
  c.ctx->options.outlev = 6;
  EXPECT_EQ(report(c, -400, REPORT_EXIT_ONLY),
            "\nEXIT: Iteration limit reached. Current point is feasible.\n" + CLOSING);
}

TEST(FinalReport, StatisticsBlockByProblemKindAndHessianOption) {
  // The iteration and CG counts end in a blank before the newline, while the evaluation counts
  // below do not; the comparison is exact and depends on it.
  const std::string head =
      "\n"
      "Final Statistics\n"
      "----------------\n"
      "Final objective value               =   1.50000000000000e+00\n"
      "Final feasibility error (abs / rel) =   2.00e-03 / 1.00e-03\n"
      "Final optimality error  (abs / rel) =   4.00e-04 / 1.00e-04\n"
      "# of iterations                     =          7 \n"
      "# of CG iterations                  =          3 \n";
  // Shared by the rows with leastSquares 0. The least-squares row prints the same two counters, 11
  // and 9, but calls them residual and Jacobian evaluations.
  const std::string functionCounts =
      "# of function evaluations           =         11\n"
      "# of gradient evaluations           =          9\n";
  struct Case {
    int hessopt;
    int leastSquares;
    std::string tail;
  };
  // The Hessian option decides the last line: 1 prints the Hessian count, 5 the Hessian-vector
  // products, and 2 and 6 print neither.
  const std::vector<Case> cases = {
      {1, 0, functionCounts + "# of Hessian evaluations            =          4\n"},
      {5, 0, functionCounts + "# of Hessian-vector product evals   =          6\n"},
      {2, 0, functionCounts},
      {6, 0, functionCounts},
      {1, 1,
       "# of residual evaluations           =         11\n"
       "# of Jacobian evaluations           =          9\n"
       "# of Hessian evaluations            =          4\n"},
  };
  for (const Case &k : cases) {
    CapturedContext c;
    SolveStatistics &s = c.ctx->stats;
    // The six counters all differ, so a line that reads the wrong one shows up in the comparison.
    s.iters = 7, s.cgIters = 3, s.fcEvals = 11, s.gaEvals = 9, s.hEvals = 4, s.hvEvals = 6;
    c.ctx->options.hessopt = k.hessopt;
    c.ctx->header.isLeastSquares = k.leastSquares;
    // The returned text is not used, because the time lines have to be dropped entry by entry from
    // the log.
    report(c, 0, REPORT_WITH_STATISTICS);
    EXPECT_EQ(withoutTimeLines(c.log.lines),
              "\nEXIT: Locally optimal solution found.\n" + head + k.tail + CLOSING)
        << "hessopt " << k.hessopt;
  }
}

TEST(FinalReport, TimeLineReadsTheTimersOfTheRun) {
  // The slot the report must read is started 100 s earlier than the others.
  struct Case {
    int msEnable, algorithm, wallSlot, cpuSlot;
    bool evalLine;
  };
  // Multistart takes precedence: with ms_enable 1 its slot is read even when the algorithm is 5.
  // The evaluation line appears only in the first row, where the total timers are the ones
  // reported.
  const std::vector<Case> cases = {
      {0, 1, TIMER_TOTAL, CPU_TIMER_TOTAL, true},
      {1, 1, TIMER_MULTISTART, CPU_TIMER_MULTISTART, false},
      {0, 5, TIMER_MULTIALG, CPU_TIMER_MULTIALG, false},
      {1, 5, TIMER_MULTISTART, CPU_TIMER_MULTISTART, false},
  };
  // regex_match has to cover the whole line, newline included, and fixes five decimals for wall
  // time and three for CPU time.
  const std::regex timeLine(R"(Total program time \(secs\)           =  +(\d+\.\d{5}) \( +(\d+\.\d{3}) CPU time\)\n)");
  for (const Case &k : cases) {
    CapturedContext c;
    TimerBlock *t = c.ctx->timers;
    // All three slots are started, so one read by mistake gives a time near 0 rather than an
    // undefined one.
    for (int slot : {TIMER_TOTAL, TIMER_MULTISTART, TIMER_MULTIALG}) startWallTimer(t, slot);
    for (int slot : {CPU_TIMER_TOTAL, CPU_TIMER_MULTISTART, CPU_TIMER_MULTIALG}) startCpuTimer(t, slot);
    // Moving a start back by 100 s makes its elapsed time about 100 s without waiting. The
    // tolerance of 1 s below absorbs the time the test itself takes, and a wrong slot misses it by
    // far.
    t->wallStart[k.wallSlot].tv_sec -= 100;
    t->cpuStart[k.cpuSlot].sec -= 100;
    // The evaluation total is set directly, and 2.5 is exact in a float, so this line can be
    // compared as text.
    t->wallTotal[TIMER_EVAL_ALL] = 2.5f;
    c.ctx->options.ms_enable = k.msEnable;
    c.ctx->resolved.algorithm = k.algorithm;
    report(c, 0, REPORT_WITH_STATISTICS);

    std::vector<std::string> timeLines;
    for (const auto &l : c.log.lines)
      if (l.rfind("Total program time", 0) == 0 || l.rfind("Time spent", 0) == 0) timeLines.push_back(l);
    // This has to stop the test on failure, since the entries are indexed right after it.
    ASSERT_EQ(timeLines.size(), k.evalLine ? 2u : 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(timeLines[0], match, timeLine)) << timeLines[0];
    EXPECT_NEAR(std::stod(match[1]), 100.0, 1.0);
    EXPECT_NEAR(std::stod(match[2]), 100.0, 1.0);
    if (k.evalLine) EXPECT_EQ(timeLines[1], "Time spent in evaluations (secs)    =       2.50000\n");
  }
}

TEST(FinalReport, SolutionVectorAtIterX) {
  CapturedContext c;
  // Level 5 prints x alone; the constraints and multipliers come in at level 6, as the next test
  // shows.
  c.ctx->options.outlev = 5;
  report(c, 0, REPORT_WITH_STATISTICS);
  const std::string out = c.log.all();
  const std::string vectors =
      "\n"
      "Solution Vector\n"
      "---------------\n"
      "x[       0] =   1.50000000000e+00\n"
      "x[       1] =  -2.25000000000e+00\n";
  EXPECT_NE(out.find(vectors + CLOSING), std::string::npos) << out;
  EXPECT_EQ(out.find("Constraint Vector"), std::string::npos);

  // n = 0 keeps the heading.
  ReportArgs empty;
  // The vectors keep their contents; only the sizes passed on become 0, so no entry may be
  // printed.
  empty.n = 0, empty.m = 0;
  const std::string none = report(c, 0, REPORT_WITH_STATISTICS, empty);
  EXPECT_NE(none.find("\nSolution Vector\n---------------\n" + CLOSING), std::string::npos) << none;
}

// Constraints are printed before variables. The multiplier of x[i] is lambda[m + i]: with m = 1,
// x[1] stands beside lambda[2] = 2.0.
TEST(FinalReport, VectorsWithMultipliersAtOutlevAll) {
  CapturedContext c;
  c.ctx->options.outlev = 6;
  std::string out = report(c, 0, REPORT_WITH_STATISTICS);
  EXPECT_NE(out.find("\n"
                     "Constraint Vector \t\t     Lagrange Multipliers\n"
                     "----------------- \t\t     ---------------------\n"
                     "c[       0] =   3.00000000000e+00,   lambda[       0] =   5.00000000000e-01\n"
                     "\n"
                     "Solution Vector\n"
                     "---------------\n"
                     "x[       0] =   1.50000000000e+00,   lambda[       1] =  -1.00000000000e+00\n"
                     "x[       1] =  -2.25000000000e+00,   lambda[       2] =   2.00000000000e+00\n" +
                     CLOSING),
            std::string::npos)
      << out;

  // m = 0: no constraint block; the bound multipliers start at lambda[0].
  ReportArgs noCons;
  noCons.m = 0;
  // With m = 0 the array needs just n = 2 entries, and 7.0 and 8.0 differ from the defaults, so a
  // shifted index would be seen.
  noCons.lambda = {7.0, 8.0};
  out = report(c, 0, REPORT_WITH_STATISTICS, noCons);
  EXPECT_EQ(out.find("Constraint Vector"), std::string::npos);
  EXPECT_NE(out.find("x[       0] =   1.50000000000e+00,   lambda[       0] =   7.00000000000e+00\n"
                     "x[       1] =  -2.25000000000e+00,   lambda[       1] =   8.00000000000e+00\n"),
            std::string::npos)
      << out;
}

// Null variable and constraint names must leave the vectors in the x[i] and c[i] form, although a
// name call was made and accepted.
TEST(FinalReport, OnlyAnObjectiveNameKeepsTheNumberedForm) {
  CapturedContext c;
  loadSmallProblem(c.ctx);
  ASSERT_EQ(ODX_set_names(c.ctx, "cost", nullptr, nullptr), 0);
  c.ctx->options.outlev = 6;
  const std::string out = report(c, 0, REPORT_WITH_STATISTICS);
  EXPECT_NE(out.find("c[       0] =   3.00000000000e+00,   lambda[       0] =   5.00000000000e-01\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("x[       1] =  -2.25000000000e+00,   lambda[       2] =   2.00000000000e+00\n"),
            std::string::npos)
      << out;
}

// Names replace the x[i] and c[i] labels, right-aligned to 15 characters, while the multipliers
// keep their lambda[i] numbers. Two blanks precede lambda here, against three in the numbered
// form.
TEST(FinalReport, NamedVectors) {
  CapturedContext c;
  loadSmallProblem(c.ctx);
  // The names are writable arrays because the lists hold plain char pointers, which a string
  // literal cannot initialize in C++.
  char v0[] = "width", v1[] = "height", c0[] = "area";
  char *varNames[] = {v0, v1}, *conNames[] = {c0};
  ASSERT_EQ(ODX_set_names(c.ctx, nullptr, varNames, conNames), 0);

  c.ctx->options.outlev = 5;
  std::string out = report(c, 0, REPORT_WITH_STATISTICS);
  EXPECT_NE(out.find("          width =   1.50000000000e+00\n"
                     "         height =  -2.25000000000e+00\n"),
            std::string::npos)
      << out;

  // The same context serves both levels, as the names stay set and report() empties the log in
  // between.
  c.ctx->options.outlev = 6;
  out = report(c, 0, REPORT_WITH_STATISTICS);
  EXPECT_NE(out.find("           area =   3.00000000000e+00,  lambda[       0] =   5.00000000000e-01\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("          width =   1.50000000000e+00,  lambda[       1] =  -1.00000000000e+00\n"
                     "         height =  -2.25000000000e+00,  lambda[       2] =   2.00000000000e+00\n"),
            std::string::npos)
      << out;
}
