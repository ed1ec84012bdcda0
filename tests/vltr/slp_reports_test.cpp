// Reports, solution files, the global solve, the current point and the
// cascade order of the nonlinear part.
#include <math.h>
#include <stdio.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "nonlinear_record/slp_formula.h"
#include "slp_test_support.h"

namespace {

// Runs small problems with known answers through the library's calls and checks what comes back:
// log lines, file lines, return codes, error texts, attributes and stored formulas. SlpReportTest
// builds the common models and owns the log file; a test calls logToFile, then the reporting
// calls, then loggedLines, which detaches the file and reads it. QuarticModel and CascadeChain
// extend that fixture with their own problems. User callbacks report back through the global
// userCalls or through a data pointer registered with them. The last two tests keep their own copy
// of the expected tokens and compare the store with it after every kind of change.
constexpr double kNlpTol = 1e-6;

// A file that cannot be opened gives an empty list, just like an empty file. Text beyond 4095
// characters without a line break would be split into several entries.
std::vector<std::string> readLines(const std::string &path) {
  std::vector<std::string> lines;
  FILE *file = fopen(path.c_str(), "r");
  if (!file) return lines;
  char buffer[4096];
  while (fgets(buffer, sizeof buffer, file)) {
    std::string line(buffer);
    // The last line of a file may have no line break, so it is taken off only where it is present.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  fclose(file);
  return lines;
}

// (a - 3)^2 with its partial; counts its calls.
int userCalls = 0;
// results[0] takes the value and results[1] the partial, which is wanted only when deltas[0] is
// nonzero. The minimum is 0 at a = 3.
double square(const double *values, void *, double *deltas, double *results) {
  ++userCalls;
  results[0] = (values[0] - 3) * (values[0] - 3);
  if (deltas[0] != 0) results[1] = 2 * (values[0] - 3);
  return results[0];
}
// Leaves results[0] NaN: a failure.
double failing(const double *, void *, double *, double *) { return 0.0; }

// The fields start at -2 because -1 is a real answer here: it is the column of a coefficient that
// multiplies no column.
struct CoefEvalError {
  int calls = 0, row = -2, col = -2;
};
int recordCoefEvalError(VSLPprob, void *data, int row, int col) {
  CoefEvalError *e = static_cast<CoefEvalError *>(data);
  ++e->calls;
  e->row = row;
  e->col = col;
  return 0;
}

class SlpReportTest : public SlpTest {
 protected:
  void TearDown() override {
    // logPath stays empty in tests that never called logToFile, and then there is nothing to
    // remove.
    if (!logPath.empty()) std::remove(logPath.c_str());
    SlpTest::TearDown();
  }

  // min e^x - 2x on [0, 5] through an objective column z: -z - 2x + e^x = 0.
  void buildExp() {
    // z is free and carries the whole cost, so minimizing it minimizes e^x - 2x. At x = ln 2 that
    // is 2 - 2 ln 2, about 0.614.
    addCols({0, -VLTR_INFINITY}, {5, VLTR_INFINITY}, {0, 1});
    addRow('E', 0, {0, 1}, {-2, -1});
    // Column -1 puts the formula into the row as it is, without multiplying it by a column.
    ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "exp(#0)")) << slpError();
  }
  // min z with -z + f(a) = 0, a in [-10, 10], f a user function at entry.
  void buildUser(void *entry) {
    addCols({-10, -VLTR_INFINITY}, {10, VLTR_INFINITY}, {0, 1});
    addRow('E', 0, {1}, {-1});
    // The function has to be defined before the formula text that names it. It becomes user
    // function 1, the index later used to change its address.
    defineUserFunction("square", entry);
    ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "square(#0)")) << slpError();
  }
  // The problem's messages go to a log file in the temporary folder.
  void logToFile(const char *name) {
    logPath = ::testing::TempDir() + name;
    // Lines left by an earlier run or an earlier call with the same name would otherwise be
    // counted as new ones.
    std::remove(logPath.c_str());
    ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 1));
    ASSERT_EQ(0, VLTRsetlogfile(prob, logPath.c_str()));
    // A message function keeps the lines off standard output.
    ASSERT_EQ(0, VLTRaddcbmessage(prob, ignoreMessage, nullptr, 0));
  }
  static void ignoreMessage(VLTRprob, void *, const char *, int, int) {}
  std::vector<std::string> loggedLines() {
    // The file is detached before it is read, so a later report needs another logToFile call.
    EXPECT_EQ(0, VLTRsetlogfile(prob, nullptr));
    return readLines(logPath);
  }
  std::string path(const char *name) { return ::testing::TempDir() + name; }

  std::string logPath;
};

// Each text must come back character for character: the doubled and trailing blanks stay, and "%s
// %d" shows that the text is not used as a format.
TEST_F(SlpReportTest, PrintedTextsKeepTheirTypesAndNumbers) {
  logToFile("slp_printmsg.log");
  struct Case {
    int type;
    const char *text;
  } cases[] = {{VLTR_MSG_INFO, "an information"}, {VLTR_MSG_WARNING, "a  warning "}, {VLTR_MSG_ERROR, "%s %d"}};
  for (const Case &c : cases) {
    ASSERT_EQ(0, VSLPprintmsg(slp, c.type, c.text)) << slpError();
    int type = 0;
    // Message numbers are 900020 plus the type, so types 1, 3 and 4 give 900021, 900023 and
    // 900024.
    ASSERT_EQ(0, VSLPgetmessagetype(900020 + c.type, &type));
    EXPECT_EQ(c.type, type);
  }
  const std::vector<std::string> lines = loggedLines();
  ASSERT_EQ(3u, lines.size());
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(cases[k].text, lines[k]);

  struct Bad {
    int type;
    const char *text;
    const char *reason;
  } bad[] = {{2, "x", "message type 2 is none of 1 (information), 3 (warning), 4 (error)"},
             {0, "x", "message type 0 is none of"},
             {VLTR_MSG_INFO, nullptr, "null message"}};
  // A refused call must return nonzero and leave a text containing the given reason, shorter than
  // 512 characters.
  for (const Bad &b : bad) {
    EXPECT_NE(0, VSLPprintmsg(slp, b.type, b.text));
    const std::string why = slpError();
    EXPECT_NE(std::string::npos, why.find(b.reason)) << why;
    EXPECT_LT(why.size(), 512u);
  }
}

TEST_F(SlpReportTest, NothingIsPrintedWhileTheLogIsOff) {
  logToFile("slp_silent.log");
  // This has to follow logToFile, which switches the log on. The three calls still succeed; they
  // just write nothing.
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 0));
  ASSERT_EQ(0, VSLPprintmsg(slp, VLTR_MSG_INFO, "hidden"));
  ASSERT_EQ(0, VSLPprintmemory(slp));
  ASSERT_EQ(0, VSLPprintevalinfo(slp));
  EXPECT_TRUE(loggedLines().empty());
}

TEST_F(SlpReportTest, MessageTypesOfTheLibrarysNumbers) {
  const struct {
    int code, type;
  } known[] = {{900001, VLTR_MSG_INFO},    {900002, VLTR_MSG_INFO},    {900005, VLTR_MSG_WARNING},
               {900010, VLTR_MSG_INFO},    {900011, VLTR_MSG_INFO},    {900021, VLTR_MSG_INFO},
               {900023, VLTR_MSG_WARNING}, {900024, VLTR_MSG_ERROR}};
  for (const auto &k : known) {
    int type = -1;
    ASSERT_EQ(0, VSLPgetmessagetype(k.code, &type)) << k.code;
    EXPECT_EQ(k.type, type) << k.code;
  }
  // 900022 would stand for message type 2, which does not exist, so it is as unknown as the
  // arbitrary numbers.
  for (int unknown : {900022, 12345, -1, 0}) {
    // The odd start value shows that a failed call leaves the output alone.
    int type = -7;
    EXPECT_NE(0, VSLPgetmessagetype(unknown, &type));
    EXPECT_EQ(-7, type);
    char text[VLTR_MAXMESSAGELENGTH];
    int code = 0;
    // VSLPgetmessagetype takes no problem handle, so its error is read with a null handle too.
    ASSERT_EQ(0, VSLPgetlasterror(nullptr, &code, text));
    EXPECT_NE(nullptr, strstr(text, "is no message number of this library")) << text;
  }
  EXPECT_NE(0, VSLPgetmessagetype(900001, nullptr));
}

TEST_F(SlpReportTest, MemoryReportCountsTheStructures) {
  buildExp();
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, 0, nullptr, "sin(#1) * #0")) << slpError();
  const int cols[2] = {0, 1};
  ASSERT_EQ(0, VSLPaddvars(slp, 2, cols, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // Two tolerance sets of nine values each.
  const double tols[18] = {};
  ASSERT_EQ(0, VSLPaddtolsets(slp, 2, tols));
  logToFile("slp_memory.log");
  ASSERT_EQ(0, VSLPprintmemory(slp)) << slpError();
  const std::vector<std::string> lines = loggedLines();
  // A title, a heading, eight structures and the total make 11 lines.
  ASSERT_EQ(11u, lines.size());
  EXPECT_EQ("Memory of the nonlinear part:", lines[0]);
  EXPECT_EQ(vltr::format("  %-24s %12s %14s", "", "items", "bytes"), lines[1]);
  // Items: two coefficients, of 3 (bracket #0 exp) and 5 (bracket #1 sin #0 *) tokens.
  const struct {
    const char *what;
    long long items;
  } expected[] = {{"coefficients", 2},   {"formula tokens", 8},    {"user functions", 0},
                  {"SLP variables", 2},  {"tolerance sets", 2},    {"row and column settings", 0},
                  {"multistart jobs", 0}, {"solution values", 0}};
  unsigned long long sum = 0;
  for (size_t k = 0; k < 8; ++k) {
    const std::string &line = lines[2 + k];
    // The name and item count fill 2 + 24 + 1 + 12 = 39 characters, so the bytes are read from
    // position 39. Their exact number is left open; it must only be positive where there are
    // items.
    ASSERT_EQ(vltr::format("  %-24s %12lld", expected[k].what, expected[k].items), line.substr(0, 39)) << line;
    unsigned long long bytes = 0;
    ASSERT_EQ(1, sscanf(line.c_str() + 39, "%llu", &bytes)) << line;
    if (expected[k].items > 0) EXPECT_GT(bytes, 0u) << line;
    sum += bytes;
  }
  unsigned long long total = 0;
  ASSERT_EQ(vltr::format("  %-24s %12s", "total", ""), lines[10].substr(0, 39));
  ASSERT_EQ(1, sscanf(lines[10].c_str() + 39, "%llu", &total));
  EXPECT_GT(total, sum);  // the record itself too
}

TEST_F(SlpReportTest, EvaluationReportBeforeAndAfterASolve) {
  buildUser(reinterpret_cast<void *>(square));
  logToFile("slp_evalinfo.log");
  ASSERT_EQ(0, VSLPprintevalinfo(slp));
  // Reset after the first report and right before the solve, so that the counter covers the same
  // calls as the second report.
  userCalls = 0;
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_NEAR(3.0, solution()[0], 1e-5);
  ASSERT_EQ(0, VSLPprintevalinfo(slp));
  const std::vector<std::string> lines = loggedLines();
  // Two reports of six lines each. The solve between them must add no line of its own, or the
  // split below would cut at the wrong places.
  ASSERT_EQ(12u, lines.size());
  const char *whats[4] = {"function values", "gradients", "Hessians", "user function calls"};
  for (int report = 0; report < 2; ++report) {
    const std::vector<std::string> part(lines.begin() + 6 * report, lines.begin() + 6 * report + 6);
    EXPECT_EQ("Evaluations of the last solve:", part[0]);
    long long counts[4] = {-1, -1, -1, -1};
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(vltr::format("  %-24s ", whats[k]), part[1 + k].substr(0, 27)) << part[1 + k];
      ASSERT_EQ(1, sscanf(part[1 + k].c_str() + 27, "%lld", &counts[k]));
    }
    double seconds = -1;
    ASSERT_EQ(vltr::format("  %-24s ", "seconds evaluating"), part[5].substr(0, 27));
    ASSERT_EQ(1, sscanf(part[5].c_str() + 27, "%lf", &seconds));
    // The first report was printed before any solve, so its counts and its time are all zero.
    if (report == 0) {
      for (long long c : counts) EXPECT_EQ(0, c);
      EXPECT_EQ(0.0, seconds);
    } else {
      EXPECT_GE(counts[0], slpInt(12001));
      EXPECT_GT(counts[1], 0);
      EXPECT_EQ(0, counts[2]);  // user functions: libondrix's L-BFGS
      // The report must agree exactly with the function's own counter, including calls made for
      // differences.
      EXPECT_EQ(userCalls, counts[3]);
      EXPECT_GT(seconds, 0.0);
    }
  }
}

// Records VSLPgetdtime inside iterend.
struct Clock {
  std::vector<double> seen;
};
int readClock(VSLPprob slp, void *data) {
  // Starting at -1 makes a call that writes nothing visible, since the test demands readings of at
  // least 0.
  double t = -1;
  EXPECT_EQ(0, VSLPgetdtime(slp, &t));
  static_cast<Clock *>(data)->seen.push_back(t);
  return 0;
}

// Before the first solve the clock reads 0. During a solve the readings may not go backwards, and
// afterwards the clock stands still at the solve's length, which cannot be less than the last
// reading.
TEST_F(SlpReportTest, SolveClockRunsInsideASolveAndHoldsItsLengthAfter) {
  buildExp();
  double t = -1;
  ASSERT_EQ(0, VSLPgetdtime(slp, &t));
  EXPECT_EQ(0.0, t);
  Clock clock;
  ASSERT_EQ(0, VSLPsetcbiterend(slp, readClock, &clock));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  // Must stop the test when the callback never ran, because front() and back() of an empty vector
  // are undefined.
  ASSERT_FALSE(clock.seen.empty());
  for (size_t k = 1; k < clock.seen.size(); ++k) EXPECT_GE(clock.seen[k], clock.seen[k - 1]);
  EXPECT_GE(clock.seen.front(), 0.0);
  ASSERT_EQ(0, VSLPgetdtime(slp, &t));
  EXPECT_EQ(slpDbl(12180), t);
  EXPECT_GE(t, clock.seen.back());
  EXPECT_NE(0, VSLPgetdtime(slp, nullptr));
}

TEST_F(SlpReportTest, SolutionFileLinesReadBack) {
  buildExp();
  const std::string file = path("slp_solution.csv");
  EXPECT_NE(0, VSLPfilesol(slp, file.c_str()));
  EXPECT_NE(std::string::npos, slpError().find("no solution of the problem as it is")) << slpError();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  ASSERT_EQ(0, VSLPfilesol(slp, file.c_str())) << slpError();
  const std::vector<std::string> lines = readLines(file);
  // Removed before the checks, so that a failing one leaves no file behind.
  std::remove(file.c_str());
  ASSERT_EQ(4u, lines.size());
  // %.17g gives enough digits to restore a double exactly, so the lines can be compared as text.
  EXPECT_EQ(vltr::format("\"S\",1,%.17g", slpDbl(VSLP_OBJVAL)), lines[0]);
  double x[2], slack[1], dual[1], dj[2];
  ASSERT_EQ(0, VSLPgetslpsol(slp, x, slack, dual, dj));
  // The row's activity is its right-hand side 0 minus the slack. Writing 0.0 - slack rather than
  // -slack matters for a zero slack, which would otherwise print as -0.
  EXPECT_EQ(vltr::format("\"R\",0,\"R0\",%.17g,%.17g,%.17g", 0.0 - slack[0], slack[0], dual[0]), lines[1]);
  EXPECT_EQ(vltr::format("\"C\",0,\"C0\",%.17g,%.17g", x[0], dj[0]), lines[2]);
  EXPECT_EQ(vltr::format("\"C\",1,\"C1\",%.17g,%.17g", x[1], dj[1]), lines[3]);
  EXPECT_NEAR(std::log(2.0), x[0], kNlpTol);

  struct Bad {
    const char *name;
    const char *reason;
  } bad[] = {{"", "no file name"}, {nullptr, "no file name"}, {"/nonexistent-folder/x.sol", "cannot open"}};
  for (const Bad &b : bad) {
    EXPECT_NE(0, VSLPfilesol(slp, b.name));
    EXPECT_NE(std::string::npos, slpError().find(b.reason)) << slpError();
  }
}

// x^4 - 4x^2 + x on [-3, 3]: local minima near 1.35 and -1.47 (the global one).
class QuarticModel : public SlpReportTest {
 protected:
  void build() {
    addCols({-3, -VLTR_INFINITY}, {3, VLTR_INFINITY}, {0, 1});
    addRow('E', 0, {0, 1}, {1, -1});
    ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, "#0 ^ 4 - 4 * #0 ^ 2")) << slpError();
    const int col = 0;
    // At x = 1 the slope is 4 - 8 + 1 = -3, so going downhill leads to the poorer minimum near
    // 1.35. Reaching the other one takes more than a single descent from here.
    const double start = 1.0;
    ASSERT_EQ(0, VSLPaddvars(slp, 1, &col, nullptr, nullptr, nullptr, nullptr, &start, nullptr));
  }
  static double globalMinimizer() {
    // The first step adds 0.5 / 19, about 0.026, giving -1.474. Starting this close, 50 steps are
    // far more than needed.
    double x = -1.5;  // Newton on 4x^3 - 8x + 1
    for (int k = 0; k < 50; ++k) x -= (4 * x * x * x - 8 * x + 1) / (12 * x * x - 8);
    return x;
  }
};

TEST_F(QuarticModel, GlobalSolveFindsTheLowerMinimumWithoutClaimingIt) {
  build();
  ASSERT_EQ(0, VSLPglobal(slp)) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));  // formulas: not provably global
  const double x = globalMinimizer();
  EXPECT_NEAR(x, solution()[0], 1e-5);
  // About -5.44, against about -2.62 at the minimum near 1.35, so the two cannot be confused
  // within the tolerance.
  EXPECT_NEAR(x * x * x * x - 4 * x * x + x, slpDbl(VSLP_OBJVAL), 1e-6);
  int multistart = -1;
  ASSERT_EQ(0, VSLPgetintcontrol(slp, 12102, &multistart));
  EXPECT_EQ(0, multistart);  // the global solve does not change the control
}

// The same convex problem is solved both ways: the local solve reports a local optimum, and only
// VSLPglobal reports a global one.
TEST_F(SlpReportTest, ConvexQuadraticIsGloballyOptimalOnlyThroughTheGlobalSolve) {
  // min (x - 1)^2 + (y - 2)^2 as -2x - 4y + 0.5 (2x^2 + 2y^2), x + y <= 10.
  addCols({-10, -10}, {10, 10}, {-2, -4});
  addRow('L', 10, {0, 1}, {1, 1});
  ASSERT_EQ(0, VLTRchgqobj(prob, 0, 0, 2.0)) << lastError(prob);
  ASSERT_EQ(0, VLTRchgqobj(prob, 1, 1, 2.0)) << lastError(prob);
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  ASSERT_EQ(0, VSLPglobal(slp)) << slpError();
  EXPECT_EQ(VSLP_STATUS_GLOBAL, slpInt(VSLP_STATUS));
  std::vector<double> x = solution();
  EXPECT_NEAR(1.0, x[0], kNlpTol);
  EXPECT_NEAR(2.0, x[1], kNlpTol);
  // The constant 1 + 4 of the two squares is left out of the model, so the optimum is -5 and not
  // 0.
  EXPECT_NEAR(-5.0, slpDbl(VSLP_OBJVAL), kNlpTol);
  // A non-convex objective is not claimed.
  ASSERT_EQ(0, VLTRchgqobj(prob, 1, 1, -2.0)) << lastError(prob);
  ASSERT_EQ(0, VSLPglobal(slp)) << slpError();
  EXPECT_NE(VSLP_STATUS_GLOBAL, slpInt(VSLP_STATUS));
}

// The order of the calls is the point here: the solution becomes the initial values first, and
// then the reinitialization drops the solve but not those values.
TEST_F(SlpReportTest, ReinitializeForgetsTheSolveAndSetcurrentivKeepsItsPoint) {
  buildExp();
  // Without a solve there is no point to keep, so the call is refused.
  EXPECT_NE(0, VSLPsetcurrentiv(slp));
  EXPECT_NE(std::string::npos, slpError().find("no current point")) << slpError();
  const int col = 0;
  const double start = 4.0;
  ASSERT_EQ(0, VSLPaddvars(slp, 1, &col, nullptr, nullptr, nullptr, nullptr, &start, nullptr));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  const std::vector<double> x = solution();
  ASSERT_EQ(0, VSLPsetcurrentiv(slp)) << slpError();
  // Column 1 is checked as well, although just column 0 was given an SLP variable and a start
  // value above.
  for (int j = 0; j < 2; ++j) {
    double initvalue = -1;
    ASSERT_EQ(0, VSLPgetvar(slp, j, nullptr, nullptr, nullptr, nullptr, nullptr, &initvalue, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(x[j], initvalue) << j;
  }
  ASSERT_EQ(0, VSLPreinitialize(slp)) << slpError();
  EXPECT_EQ(VSLP_STATUS_UNSTARTED, slpInt(VSLP_STATUS));
  EXPECT_EQ(0, slpInt(12001));
  double out[2];
  // Both ways of getting the solution out, the call and the file, must be refused again.
  EXPECT_NE(0, VSLPgetslpsol(slp, out, nullptr, nullptr, nullptr));
  EXPECT_NE(0, VSLPfilesol(slp, path("slp_none.csv").c_str()));
  double value = -1;
  int converged = -1;
  ASSERT_EQ(0, VSLPgetvar(slp, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &value, nullptr, nullptr,
                          &converged, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(x[0], value);  // the initial value set from the solution
  EXPECT_EQ(0, converged);
  // The next solve starts at the kept point and ends there again.
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_NEAR(std::log(2.0), solution()[0], kNlpTol);
}

TEST_F(SlpReportTest, LinearizationFailsWhereAUserFunctionFails) {
  buildUser(reinterpret_cast<void *>(square));
  // Shows that the linearization works with the first function, so the later failure comes from
  // the new address alone.
  ASSERT_EQ(0, VSLPupdatelinearization(slp)) << slpError();
  ASSERT_EQ(0, VSLPchguserfuncaddress(slp, 1, reinterpret_cast<void *>(failing)));
  CoefEvalError error;
  ASSERT_EQ(0, VSLPsetcbcoefevalerror(slp, recordCoefEvalError, &error));
  EXPECT_NE(0, VSLPupdatelinearization(slp));
  EXPECT_NE(std::string::npos, slpError().find("user function 1 (square) failed at row 0, column -1")) << slpError();
  // One failure is reported once, with the position of the coefficient whose formula called the
  // function.
  EXPECT_EQ(1, error.calls);
  EXPECT_EQ(0, error.row);
  EXPECT_EQ(-1, error.col);
  // The failed linearization does not block the calls that follow.
  ASSERT_EQ(0, VSLPscaling(slp)) << slpError();
  int status = -1;
  ASSERT_EQ(0, VSLPfixpenalties(slp, &status));
  EXPECT_EQ(0, status);
}

// Columns a, b; rows: a - c_ab b = 1 (determining a), b - c_ba a = r1 (determining b).
class CascadeChain : public SlpReportTest {
 protected:
  void build(double cab, double cba, double r1) {
    addCols({-100, -100}, {100, 100}, {0, 0});
    addRow('E', 1, {0, 1}, {1, -cab});
    // With cba = 0 the entry of a is left out altogether, so row 1 does not refer to a and the
    // chain has no cycle.
    if (cba != 0) addRow('E', r1, {0, 1}, {-cba, 1});
    else addRow('E', r1, {1}, {1});
    const int cols[2] = {0, 1}, rows[2] = {0, 1};
    // Names row 0 as the determining row of a and row 1 as that of b; the cascade computes each
    // variable from its row.
    ASSERT_EQ(0, VSLPaddvars(slp, 2, cols, nullptr, rows, nullptr, nullptr, nullptr, nullptr)) << slpError();
    ASSERT_EQ(0, VSLPsetcbcascadevar(slp, recordVar, &visited));
  }
  double value(int col) {
    // NaN equals nothing, so a call that leaves v unset cannot pass a comparison.
    double v = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(0, VSLPgetvar(slp, col, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &v, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    return v;
  }
  static int recordVar(VSLPprob, void *data, int col) {
    static_cast<std::vector<int> *>(data)->push_back(col);
    return 0;
  }
  std::vector<int> visited;
};

// a needs b, so b must be visited first although it is the later column. Taking a first would use
// the old b and not give 6.
TEST_F(CascadeChain, VariablesFollowTheirRowsDependencies) {
  build(1.0, 0.0, 5.0);  // a = 1 + b, b = 5
  ASSERT_EQ(0, VSLPcascadeorder(slp)) << slpError();
  ASSERT_EQ(0, VSLPcascade(slp)) << slpError();
  EXPECT_EQ((std::vector<int>{1, 0}), visited);
  EXPECT_EQ(5.0, value(1));
  EXPECT_EQ(6.0, value(0));
}

TEST_F(CascadeChain, PassLimitsSettleACycle) {
  struct Case {
    int limitA, limitB;
    double a, b;
    double tol;
  } cases[] = {
      {1, 1, 1.5, 1.0, 0.0},    // one pass from 0: b = 1, then a = 1 + b / 2
      {0, 1, 0.0, 1.0, 0.0},    // a never moves
      {60, 60, 2.0, 2.0, 1e-5},  // a = 1 + b / 2, b = 1 + a / 2 settle at 2
  };
  // The two rows now depend on each other. Each pass cuts the distance to the solution to a
  // quarter: a goes 1.5, 1.875 and on towards 2, so 60 passes are ample for the tolerance of 1e-5.
  build(0.5, 0.5, 1.0);
  for (const Case &c : cases) {
    ASSERT_EQ(0, VSLPreinitialize(slp));
    ASSERT_EQ(0, VSLPchgcascadenlimit(slp, 0, c.limitA)) << slpError();
    ASSERT_EQ(0, VSLPchgcascadenlimit(slp, 1, c.limitB)) << slpError();
    // Both values go back to 0, the start the expected numbers assume; otherwise a case would
    // continue from the result of the one before.
    for (int j = 0; j < 2; ++j) {
      const double zero = 0.0;
      ASSERT_EQ(0, VSLPchgvar(slp, j, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &zero, nullptr, nullptr,
                              nullptr, nullptr));
    }
    ASSERT_EQ(0, VSLPcascade(slp)) << slpError();
    EXPECT_NEAR(c.a, value(0), c.tol) << c.limitA << " " << c.limitB;
    EXPECT_NEAR(c.b, value(1), c.tol) << c.limitA << " " << c.limitB;
  }
  // A negative limit is refused, and so is column 2 of a problem with two columns.
  EXPECT_NE(0, VSLPchgcascadenlimit(slp, 0, -1));
  EXPECT_NE(std::string::npos, slpError().find("negative cascade limit -1")) << slpError();
  EXPECT_NE(0, VSLPchgcascadenlimit(slp, 2, 1));
}

TEST_F(SlpReportTest, UniquePrefixAvoidsEveryName) {
  // The prefix is computed anew on each use and then read back as a string attribute.
  auto prefix = [&] {
    EXPECT_EQ(0, VSLPsetuniqueprefix(slp)) << slpError();
    char text[64];
    int len = 0;
    EXPECT_EQ(0, VSLPgetstrattrib(slp, VSLP_UNIQUEPREFIX, text, sizeof text, &len)) << slpError();
    return std::string(text);
  };
  addCols({0, 0}, {1, 1}, {0, 0});
  addRow('L', 1, {0}, {1});
  EXPECT_EQ("slp_", prefix());
  const struct {
    int type;
    const char *name;
    int index;
    const char *expected;
  } cases[] = {{VLTR_NAMES_COLUMNS, "slp_x", 0, "slp1_"}, {VLTR_NAMES_ROWS, "slp1_row", 0, "slp2_"},
               {VLTR_NAMES_COLUMNS, "slp2", 1, "slp2_"}, {VLTR_NAMES_COLUMNS, "slp2_", 1, "slp3_"}};
  // The names add up from case to case. "slp2" does not begin with "slp2_", so that prefix stays
  // free; renaming the same column to "slp2_" takes it and moves the answer on to "slp3_".
  for (const auto &c : cases) {
    ASSERT_EQ(0, VLTRaddnames(prob, c.type, c.name, c.index, c.index)) << lastError(prob);
    EXPECT_EQ(c.expected, prefix()) << c.name;
  }
}

TEST_F(SlpReportTest, DeltaTypesAreCheckedAndKept) {
  addCols({0, 0}, {1, 1}, {0, 0});
  const int vars[2] = {0, 1}, types[2] = {1, 3};
  const double values[2] = {0.5, 1e-3};
  ASSERT_EQ(0, VSLPchgdeltatype(slp, 2, vars, types, values)) << slpError();
  // The values may be left out; the types alone are accepted.
  ASSERT_EQ(0, VSLPchgdeltatype(slp, 2, vars, types, nullptr)) << slpError();
  // Each refused call has one thing wrong: type 4, column 2 of two, a NaN value, a negative count
  // or a null column list.
  const int badTypes[2] = {1, 4}, badCols[2] = {0, 2};
  const double badValues[2] = {0.5, NAN};
  EXPECT_NE(0, VSLPchgdeltatype(slp, 2, vars, badTypes, values));
  EXPECT_NE(std::string::npos, slpError().find("delta type 4 (0 to 3)")) << slpError();
  EXPECT_NE(0, VSLPchgdeltatype(slp, 2, badCols, types, values));
  EXPECT_NE(0, VSLPchgdeltatype(slp, 2, vars, types, badValues));
  EXPECT_NE(0, VSLPchgdeltatype(slp, -1, vars, types, values));
  EXPECT_NE(0, VSLPchgdeltatype(slp, 1, nullptr, types, values));
}

TEST(SlpReportHandles, NullHandlesAreRefusedWithAText) {
  double d = 0;
  int i = 0;
  // The calls take different arguments, so each is wrapped to look alike: no parameters and a
  // return code.
  const std::vector<std::pair<const char *, std::function<int()>>> calls = {
      {"VSLPglobal", [] { return VSLPglobal(nullptr); }},
      {"VSLPreinitialize", [] { return VSLPreinitialize(nullptr); }},
      {"VSLPsetcurrentiv", [] { return VSLPsetcurrentiv(nullptr); }},
      {"VSLPupdatelinearization", [] { return VSLPupdatelinearization(nullptr); }},
      {"VSLPscaling", [] { return VSLPscaling(nullptr); }},
      {"VSLPfixpenalties", [&] { return VSLPfixpenalties(nullptr, &i); }},
      {"VSLPcascadeorder", [] { return VSLPcascadeorder(nullptr); }},
      {"VSLPchgcascadenlimit", [] { return VSLPchgcascadenlimit(nullptr, 0, 1); }},
      {"VSLPchgdeltatype", [] { return VSLPchgdeltatype(nullptr, 0, nullptr, nullptr, nullptr); }},
      {"VSLPsetuniqueprefix", [] { return VSLPsetuniqueprefix(nullptr); }},
      {"VSLPprintmemory", [] { return VSLPprintmemory(nullptr); }},
      {"VSLPprintevalinfo", [] { return VSLPprintevalinfo(nullptr); }},
      {"VSLPprintmsg", [] { return VSLPprintmsg(nullptr, 1, "x"); }},
      {"VSLPgetdtime", [&] { return VSLPgetdtime(nullptr, &d); }},
      {"VSLPfilesol", [] { return VSLPfilesol(nullptr, "x"); }},
  };
  for (const auto &c : calls) {
    EXPECT_NE(0, c.second()) << c.first;
    char text[VLTR_MAXMESSAGELENGTH];
    int code = 0;
    // With no problem to hold it, the error text is fetched through a null handle; it must begin
    // with the name of the refused function.
    ASSERT_EQ(0, VSLPgetlasterror(nullptr, &code, text));
    EXPECT_EQ(std::string(c.first) + ": null SLP problem handle", text);
  }
}

// Formulas share one token pool per problem: coefficients taken out by
// deletions, changes and loads give their room back, and the rest read back
// token for token (renumbered where a column before them went).
TEST_F(SlpReportTest, TheFormulaStoreKeepsTokensAndGivesBackTheRoomOfFormulasTakenOut) {
  constexpr int n = 40;
  addCols(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<double>(n, 0.0));
  for (int i = 0; i < 4; ++i) addRow('L', 10, {}, {});
  // Coefficient j: row j % 4, its own column j, sin(x[(j + 1) % n]) * 2.5.
  std::map<std::pair<int, int>, Tokens> expected;
  // The column read is the second token, which is why the code below looks for it in value[1].
  auto formula = [](int read, double c) {
    return Tokens().bracket().col(read).fn(VSLP_FN_SIN).num(c).op(VSLP_OP_TIMES).end();
  };
  for (int j = 0; j < n; ++j) {
    expected[{j % 4, j}] = formula((j + 1) % n, 2.5);
    ASSERT_EQ(0, addCoef(j % 4, j, 1.0, expected[{j % 4, j}])) << slpError();
  }
  // Logs a fresh memory report and reads the bytes behind the 39 characters of name and count.
  auto formulaBytes = [&] {
    logToFile("slp_pool.log");
    EXPECT_EQ(0, VSLPprintmemory(slp)) << slpError();
    unsigned long long bytes = 0;
    for (const std::string &line : loggedLines())
      if (line.find("formula tokens") != std::string::npos) EXPECT_EQ(1, sscanf(line.c_str() + 39, "%llu", &bytes));
    return bytes;
  };
  // The count is compared first, so a leftover coefficient is noticed too. The arrays have room
  // for 16 tokens and are then cut to the number returned, which makes the vectors comparable as a
  // whole.
  auto check = [&](const char *stage) {
    int count = -1;
    ASSERT_EQ(0, VSLPgetcoefs(slp, &count, nullptr, nullptr));
    ASSERT_EQ(static_cast<int>(expected.size()), count) << stage;
    for (const auto &e : expected) {
      std::vector<int> type(16);
      std::vector<double> value(16);
      int ntoken = 0;
      double factor = 0;
      ASSERT_EQ(0, VSLPgetcoefformula(slp, e.first.first, e.first.second, &factor, 1, 16, &ntoken, type.data(),
                                      value.data()))
          << stage << ": " << slpError();
      type.resize(ntoken);
      value.resize(ntoken);
      EXPECT_EQ(e.second.type, type) << stage << " at column " << e.first.second;
      EXPECT_EQ(e.second.value, value) << stage << " at column " << e.first.second;
    }
  };
  check("added");
  const unsigned long long full = formulaBytes();
  // Three of four go: the room of their tokens with them.
  std::vector<int> rows, cols;
  for (int j = 0; j < n; ++j)
    if (j % 4 != 3) {
      rows.push_back(j % 4);
      cols.push_back(j);
      expected.erase({j % 4, j});
    }
  ASSERT_EQ(0, VSLPdelcoefs(slp, static_cast<int>(rows.size()), rows.data(), cols.data())) << slpError();
  check("deleted");
  const unsigned long long kept = formulaBytes();
  // Ten of 40 formulas of equal length remain, a quarter of the tokens, so half of the old room is
  // a generous limit.
  EXPECT_LT(kept, full / 2) << "the pool kept the deleted formulas' room";
  // Changed many times over, a formula does not pile up old tokens.
  for (int round = 0; round < 50; ++round)
    for (int j = 3; j < n; j += 4) {
      // After the last round, 49, coefficient j reads column (j + 50) % 40. For j = 31 that is
      // column 1, the one deleted below.
      expected[{3, j}] = formula((j + 1 + round) % n, 1.5 + round);
      const Tokens &t = expected[{3, j}];
      ASSERT_EQ(0, VSLPchgcoef(slp, 3, j, nullptr, 1, t.type.data(), t.value.data())) << slpError();
    }
  check("changed");
  // 500 changes were made to ten formulas. Keeping the old tokens would go far beyond three times
  // the room.
  EXPECT_LT(formulaBytes(), 3 * kept) << "changes piled up tokens";
  // Column 1 goes: the formula reading it with it, the others renumbered.
  const int gone = 1;
  ASSERT_EQ(0, VLTRdelcols(prob, 1, &gone)) << lastError(prob);
  std::map<std::pair<int, int>, Tokens> moved;
  for (auto &e : expected) {
    if (e.second.value[1] == gone) continue;
    // Columns behind the deleted one move down by one, both as columns read and as the
    // coefficient's own column, which is at least 3 here.
    if (e.second.value[1] > gone) e.second.value[1] -= 1;
    moved[{e.first.first, e.first.second - 1}] = e.second;
  }
  expected.swap(moved);
  // Makes sure that the deletion really took a formula along; without that the check would prove
  // less.
  ASSERT_LT(expected.size(), 10u);
  check("column deleted");
  // A load replaces them all.
  const Tokens one = formula(5, 2.0);
  const int fstart[2] = {0, static_cast<int>(one.type.size())};
  const int row = 1, col = 7;
  ASSERT_EQ(0, VSLPloadcoefs(slp, 1, &row, &col, nullptr, fstart, 1, one.type.data(), one.value.data())) << slpError();
  expected.clear();
  expected[{row, col}] = one;
  check("loaded");
  // One formula must need less room than the ten that were kept.
  EXPECT_LT(formulaBytes(), kept);
}

// Token values that are 32-bit integers are pooled narrower than the
// others: every value reads back bit for bit, also after the pool was
// compacted and columns renumbered, and a refused formula leaves the values
// kept before it.
TEST_F(SlpReportTest, PooledTokenValuesReadBackBitForBitWhateverTheirSize) {
  constexpr int n = 12;
  addCols(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<double>(n, 0.0));
  addRow('L', 10, {}, {});
  addRow('L', 10, {}, {});
  // The values sit on both sides of the 32-bit limits: 2147483647 and -2147483648 still fit, their
  // neighbours 2147483648 and -2147483649 do not. -0.0 compares equal to the integer 0 but would
  // lose its sign as one.
  const double constants[] = {0.0,  -0.0,         2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0,
                              -7.0, 0.1,          1e300,        -1e-300,      4294967296.0,  3.0};
  // Coefficient j on row 1: x[(j + 5) % n] * c_j, the bracket's value
  // c_j too (a bracket's value is kept as given).
  std::map<int, Tokens> expected;
  for (int j = 0; j < n; ++j) {
    Tokens t;
    t.add(VSLP_TOK_BRACKET, constants[j]).col((j + 5) % n).fn(VSLP_FN_ABS).num(constants[j]).op(VSLP_OP_TIMES).end();
    expected[j] = t;
    ASSERT_EQ(0, addCoef(1, j, 1.0, t)) << slpError();
  }
  // Filler on row 0 that goes again, so that the pool is compacted.
  std::vector<int> rows, cols;
  for (int j = 0; j < n; ++j) {
    // Each filler mixes both sizes: 0.25 + j is no integer, while 1e9 + j fits into 32 bits.
    // Removing them therefore moves the remaining values of both kinds.
    ASSERT_EQ(0, addCoef(0, j, 1.0, Tokens().num(0.25 + j).num(1e9 + j).op(VSLP_OP_PLUS).end())) << slpError();
    rows.push_back(0);
    cols.push_back(j);
  }
  // A refused formula (an unknown column after wide values) takes nothing.
  const Tokens bad = Tokens().num(0.5).num(-0.0).op(VSLP_OP_PLUS).col(n + 3).op(VSLP_OP_TIMES).end();
  EXPECT_NE(0, addCoef(0, 0, 1.0, bad));
  // Comparing doubles with == would take -0.0 for 0.0, so the bit patterns are compared.
  auto bits = [](double v) {
    unsigned long long u;
    memcpy(&u, &v, sizeof u);
    return u;
  };
  auto check = [&](const char *stage) {
    for (const auto &e : expected) {
      std::vector<int> type(16);
      std::vector<double> value(16);
      int ntoken = 0;
      double factor = 0;
      ASSERT_EQ(0, VSLPgetcoefformula(slp, 1, e.first, &factor, 1, 16, &ntoken, type.data(), value.data()))
          << stage << ": " << slpError();
      ASSERT_EQ(e.second.type.size(), static_cast<size_t>(ntoken)) << stage;
      type.resize(ntoken);
      EXPECT_EQ(e.second.type, type) << stage << " at column " << e.first;
      for (int k = 0; k < ntoken; ++k)
        EXPECT_EQ(bits(e.second.value[k]), bits(value[k])) << stage << " at column " << e.first << ", token " << k;
    }
  };
  check("added");
  ASSERT_EQ(0, VSLPdelcoefs(slp, static_cast<int>(rows.size()), rows.data(), cols.data())) << slpError();
  check("compacted");
  // Column 0 goes: coefficient 0 with it, the columns read move down.
  const int gone = 0;
  ASSERT_EQ(0, VLTRdelcols(prob, 1, &gone)) << lastError(prob);
  std::map<int, Tokens> moved;
  for (auto &e : expected) {
    // Two coefficients go: number 0 with its own column, and number 7, which reads column (7 + 5)
    // % 12 = 0. That leaves n - 2 = 10.
    if (e.first == gone || e.second.value[1] == gone) continue;
    // No test is needed, since the remaining formulas all read a column above 0.
    e.second.value[1] -= 1;
    moved[e.first - 1] = e.second;
  }
  expected.swap(moved);
  ASSERT_EQ(static_cast<size_t>(n - 2), expected.size());
  check("column deleted");
}

}  // namespace
