// Branch and bound: integer columns, sets, semi-continuous columns,
// indicator rows, the search's callbacks and interrupts.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "vltr_test_support.h"

namespace {

class MipTest : public VltrTest {
 protected:
  // Loads max/min obj.x over rows given densely, columns on [lower, upper].
  void loadDense(int sense, std::vector<double> obj, std::vector<std::vector<double>> rows, std::vector<char> types,
                 std::vector<double> rhs, double lower, double upper) {
    const int n = static_cast<int>(obj.size()), m = static_cast<int>(rows.size());
    std::vector<int> start, index;
    std::vector<double> values;
    for (int j = 0; j < n; ++j) {
      start.push_back(static_cast<int>(index.size()));
      for (int i = 0; i < m; ++i)
        if (rows[i][j] != 0) {
          index.push_back(i);
          values.push_back(rows[i][j]);
        }
    }
    start.push_back(static_cast<int>(index.size()));
    std::vector<double> lo(n, lower), up(n, upper);
    ASSERT_EQ(0, VLTRloadlp(prob, "mip", n, m, types.data(), rhs.data(), nullptr, obj.data(), start.data(), nullptr,
                            index.data(), values.data(), lo.data(), up.data()))
        << lastError(prob);
    ASSERT_EQ(0, VLTRchgobjsense(prob, sense));
  }
  void setTypes(std::vector<int> cols, std::string types) {
    ASSERT_EQ(0, VLTRchgcoltype(prob, static_cast<int>(cols.size()), cols.data(), types.data())) << lastError(prob);
  }
  double mipObjective() {
    double v = 0;
    EXPECT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &v));
    return v;
  }
  std::vector<double> mipX() {
    std::vector<double> x(intAttrib(VLTR_ORIGINALCOLS));
    EXPECT_EQ(0, VLTRgetmipsol(prob, x.data(), nullptr)) << lastError(prob);
    return x;
  }
  void expectMipOptimum(std::vector<double> x, double f) {
    ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
    ASSERT_EQ(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
    EXPECT_NEAR(f, mipObjective(), 1e-6);
    std::vector<double> got = mipX();
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], got[j], 1e-6) << "column " << j;
  }
  // The search proved optimum, its objective and best bound both there.
  void expectProvedOptimum(double optimum, double tolerance = 1e-6) {
    ASSERT_EQ(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
    EXPECT_NEAR(optimum, mipObjective(), tolerance);
    double bound = 0;
    ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPBESTBOUND, &bound));
    EXPECT_NEAR(optimum, bound, tolerance);
  }
  // Reads path and runs the MIP search with gap 0 and output log level
  // log; returns what the search printed.
  std::string solveFilePrinting(const std::string &path, int log) {
    EXPECT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
    EXPECT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, log));
    EXPECT_EQ(0, VLTRsetdblcontrol(prob, VLTR_MIPRELGAP, 0));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
    fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  struct FileOptimum {
    const char *name, *mps;
    double optimum;
  };
  // Writes each case's file, searches it with gap 0 and no output and
  // checks the proved optimum.
  void expectFileOptima(const std::vector<FileOptimum> &cases) {
    TempFiles files("vltr_mip_");
    const std::string path = files.path("case.mps");
    for (const FileOptimum &c : cases) {
      SCOPED_TRACE(c.name);
      std::ofstream(path) << c.mps;
      solveFilePrinting(path, 0);
      expectProvedOptimum(c.optimum);
    }
  }
  // max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, x and y integer: (4, 0), 20.
  void loadKnapsack() {
    loadDense(-1, {5, 4}, {{6, 4}, {1, 2}}, {'L', 'L'}, {24, 6}, 0, VLTR_INFINITY);
    setTypes({0, 1}, "II");
  }
};

TEST_F(MipTest, IntegerOptimum) {
  loadKnapsack();
  EXPECT_GT(intAttrib(VLTR_ORIGINALMIPENTS), 0);
  expectMipOptimum({4, 0}, 20);
  double bound = 0;
  ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPBESTBOUND, &bound));
  EXPECT_NEAR(20, bound, 1e-6);
  std::vector<double> slack(2);
  ASSERT_EQ(0, VLTRgetmipsol(prob, nullptr, slack.data()));
  EXPECT_NEAR(0, slack[0], 1e-6);
  EXPECT_NEAR(2, slack[1], 1e-6);
  EXPECT_GE(intAttrib(VLTR_MIPSOLS), 1);
  // The LP relaxation is better: (3, 1.5) with 21.
  expectOptimum({3, 1.5}, 21);
}

struct InterruptLog {
  int intsolCalls = 0;
};

void interruptOnFirst(VLTRprob prob, void *data) {
  ++static_cast<InterruptLog *>(data)->intsolCalls;
  VLTRinterrupt(prob, VLTR_STOP_USER);
}

TEST_F(MipTest, InterruptFromAnIntsolCallbackKeepsTheIncumbent) {
  loadKnapsack();
  InterruptLog log;
  ASSERT_EQ(0, VLTRaddcbintsol(prob, interruptOnFirst, &log, 0));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  const int status = intAttrib(VLTR_MIPSTATUS);
  EXPECT_TRUE(status == VLTR_MIP_SOLUTION || status == VLTR_MIP_OPTIMAL) << status;
  EXPECT_EQ(1, log.intsolCalls);
  EXPECT_EQ(2u, mipX().size());
  ASSERT_EQ(0, VLTRremovecbintsol(prob, interruptOnFirst, &log));
  EXPECT_EQ(1, VLTRremovecbintsol(prob, interruptOnFirst, &log));
  EXPECT_EQ("VLTRremovecbintsol: no such function and data were added", lastError(prob));
  // The next solve starts without the interrupt.
  expectMipOptimum({4, 0}, 20);
}

TEST_F(MipTest, SetsSemiContinuousColumnsAndIndicators) {
  struct Case {
    const char *what;
    std::function<void()> build;
    double objective;
    std::vector<double> x;
  };
  const Case cases[] = {
      {"without a set",
       [this] { loadDense(-1, {1, 2, 3}, {{1, 1, 1}}, {'L'}, {2}, 0, 1); },
       5, {0, 1, 1}},
      {"SOS1",
       [this] {
         loadDense(-1, {1, 2, 3}, {{1, 1, 1}}, {'L'}, {2}, 0, 1);
         const int64_t start = 0;
         const int cols[] = {0, 1, 2};
         const double weights[] = {1, 2, 3};
         ASSERT_EQ(0, VLTRaddsets64(prob, 1, 3, "1", &start, cols, weights));
         EXPECT_GT(intAttrib(VLTR_MIPENTS), 0);
         EXPECT_EQ(3, intAttrib(VLTR_SETMEMBERS));
       },
       3, {0, 0, 1}},
      {"SOS1 of a continuous and an integer column, branched on",
       [this] {
         // min c + 2y; 2c <= 5; 6 <= c + 3y <= 10; c on [0, 4], y integer
         // on [0, 3]; c or y zero: c = 0, y = 2.  The set's branches once
         // aborted inside Clp's reduced resolve.
         loadDense(1, {1, 2}, {{2, 0}, {1, 3}}, {'L', 'L'}, {5, 10}, 0, 4);
         const int row = 1, col = 1;
         const double range = 4, upper = 3;
         ASSERT_EQ(0, VLTRchgrhsrange(prob, 1, &row, &range));
         ASSERT_EQ(0, VLTRchgbounds(prob, 1, &col, "U", &upper));
         setTypes({1}, "I");
         const int64_t start = 0;
         const int cols[] = {0, 1};
         const double weights[] = {1, 2};
         ASSERT_EQ(0, VLTRaddsets64(prob, 1, 2, "1", &start, cols, weights));
       },
       4, {0, 2}},
      {"semi-continuous",
       [this] {
         loadDense(1, {1}, {{1}}, {'G'}, {1}, 0, 10);
         setTypes({0}, "S");
         const int col = 0;
         const double limit = 2;
         ASSERT_EQ(0, VLTRchgglblimit(prob, 1, &col, &limit));
       },
       2, {2}},
      {"indicator",
       [this] {
         // x, b; max x; row 0: x <= 3 when b = 1; row 1: b >= 1.
         loadDense(-1, {1, 0}, {{1, 0}, {0, 1}}, {'L', 'G'}, {3, 1}, 0, 10);
         setTypes({1}, "B");
         const int row = 0, col = 1, comp = 1;
         ASSERT_EQ(0, VLTRsetindicators(prob, 1, &row, &col, &comp));
       },
       3, {3, 1}},
      {"indicator off",
       [this] {
         // As above with b <= 0: the row does not hold, x = 10.
         loadDense(-1, {1, 0}, {{1, 0}, {0, 1}}, {'L', 'L'}, {3, 0}, 0, 10);
         setTypes({1}, "B");
         const int row = 0, col = 1, comp = 1;
         ASSERT_EQ(0, VLTRsetindicators(prob, 1, &row, &col, &comp));
       },
       10, {10, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.build();
    expectMipOptimum(c.x, c.objective);
  }
}

TEST_F(MipTest, RefusedProblemsSayWhy) {
  struct Case {
    const char *what;
    std::function<void()> build;
    const char *text;
  };
  const Case cases[] = {
      {"unbounded semi-continuous",
       [this] {
         loadDense(1, {1}, {{1}}, {'G'}, {1}, 0, VLTR_INFINITY);
         setTypes({0}, "S");
       },
       "VLTRmipoptimize: semi-continuous column 0 ('S') needs a finite upper bound"},
      {"partially integer",
       [this] {
         loadDense(1, {1}, {{1}}, {'G'}, {1}, 0, 5);
         setTypes({0}, "P");
       },
       "VLTRmipoptimize: column 0 is partially integer ('P'), which this library does not solve"},
      {"unbounded indicator row",
       [this] {
         loadDense(-1, {1, 0}, {{1, 0}, {0, 1}}, {'L', 'G'}, {3, 1}, 0, VLTR_INFINITY);
         setTypes({1}, "B");
         const int row = 0, col = 1, comp = 1;
         ASSERT_EQ(0, VLTRsetindicators(prob, 1, &row, &col, &comp));
       },
       "VLTRmipoptimize: indicator row 0 has no finite activity limit (its columns need finite bounds)"},
      {"MIQP",
       [this] {
         loadDense(1, {1}, {{1}}, {'G'}, {1}, 0, 5);
         setTypes({0}, "I");
         const int col = 0;
         const double q = 1;
         ASSERT_EQ(0, VLTRchgmqobj(prob, 1, &col, &col, &q));
       },
       "VLTRmipoptimize: the objective is quadratic and the problem has global entities (MIQP is not solved here)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.build();
    EXPECT_NE(0, VLTRmipoptimize(prob, ""));
    EXPECT_EQ(c.text, lastError(prob));
    EXPECT_EQ(VLTR_MIP_NOT_LOADED, intAttrib(VLTR_MIPSTATUS));
    std::vector<double> x(1);
    EXPECT_EQ(2, VLTRgetmipsol(prob, x.data(), nullptr));
  }
}

// min -x - y  s.t.  x^2 + y^2 <= 4.5,  x integer in [0, 5], y in [0, 5]: the
// relaxation has x = y = 1.5 (objective -3); the integer optimum is x = 1,
// y = sqrt(3.5).  With the disc's sides swapped the row bounds a nonconvex
// set: the search's point is a solution, not a proven optimum.
TEST_F(MipTest, QuadraticRowsAreSearchedByTheNonlinearSolver) {
  loadDense(1, {-1, -1}, {{0, 0}}, {'L'}, {4.5}, 0, 5);
  setTypes({0}, "I");
  const int cols[] = {0, 1};
  const double q[] = {1, 1};
  ASSERT_EQ(0, VLTRaddqmatrix64(prob, 0, 2, cols, cols, q));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
  std::vector<double> x = mipX();
  EXPECT_NEAR(1.0, x[0], 1e-6);
  EXPECT_NEAR(sqrt(3.5), x[1], 1e-5);
  EXPECT_NEAR(-x[0] - x[1], mipObjective(), 1e-9);
  EXPECT_NEAR(-1 - sqrt(3.5), mipObjective(), 1e-6);
  // The LP solve relaxes x.
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status());
  EXPECT_NEAR(-3.0, objective(), 1e-6);
  // x^2 + y^2 >= 4.5 is no convex set.
  const char type = 'G';
  const int row = 0;
  ASSERT_EQ(0, VLTRchgrowtype(prob, 1, &row, &type));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_MIP_SOLUTION, intAttrib(VLTR_MIPSTATUS));
  x = mipX();
  EXPECT_GE(x[0] * x[0] + x[1] * x[1], 4.5 - 1e-6);
}

void rejectAll(VLTRprob, void *data, int, int *reject, double *) {
  ++*static_cast<int *>(data);
  *reject = 1;
}

int stopAtFirstNode(VLTRprob, void *data) {
  ++*static_cast<int *>(data);
  return 1;
}

TEST_F(MipTest, PreintsolRejectsAndGloballogStops) {
  loadKnapsack();
  int candidates = 0;
  ASSERT_EQ(0, VLTRaddcbpreintsol(prob, rejectAll, &candidates, 0));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_GT(candidates, 0);
  const int status = intAttrib(VLTR_MIPSTATUS);
  EXPECT_TRUE(status == VLTR_MIP_INFEAS || status == VLTR_MIP_NO_SOL_FOUND) << status;
  ASSERT_EQ(0, VLTRremovecbpreintsol(prob, rejectAll, &candidates));

  // A knapsack of three rows, each holding three tenths of its items'
  // weight, that needs a search tree: the root's cuts and heuristics leave a
  // gap.
  const int items = 40;
  std::vector<double> value;
  std::vector<std::vector<double>> weights(3);
  std::vector<double> capacity(3, 0.5);
  for (int j = 0; j < items; ++j) {
    value.push_back(10 + (j * 37) % 23);
    weights[0].push_back(12 + (j * 53) % 29);
    weights[1].push_back(8 + (j * 31) % 27);
    weights[2].push_back(15 + (j * 17) % 19);
    for (int i = 0; i < 3; ++i) capacity[i] += 0.3 * weights[i].back();
  }
  loadDense(-1, value, weights, {'L', 'L', 'L'}, capacity, 0, 1);
  std::vector<int> all(items);
  for (int j = 0; j < items; ++j) all[j] = j;
  setTypes(all, std::string(items, 'B'));
  int nodes = 0;
  ASSERT_EQ(0, VLTRaddcbgloballog(prob, stopAtFirstNode, &nodes, 0));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(1, nodes);
  EXPECT_NE(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
}

void collectLine(VLTRprob, void *data, const char *msg, int len, int type) {
  static_cast<std::vector<std::pair<std::string, int>> *>(data)->emplace_back(std::string(msg, len), type);
}

// The logs' own timings differ from run to run.
std::string withoutTimes(const std::string &line) {
  static const std::regex seconds("\\([0-9.]+ seconds\\)"), time("time [0-9.]+");
  return std::regex_replace(std::regex_replace(line, seconds, "(seconds)"), time, "time");
}

TEST_F(MipTest, MessageCallbacksGetTheSearchLogThatIsPrintedWithoutThem) {
  loadKnapsack();
  ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 1));
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  fflush(stdout);
  std::istringstream printed(::testing::internal::GetCapturedStdout());
  std::vector<std::string> expected;
  for (std::string line; std::getline(printed, line);) expected.push_back(withoutTimes(line));

  std::vector<std::pair<std::string, int>> lines;
  ASSERT_EQ(0, VLTRaddcbmessage(prob, collectLine, &lines, 0));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  std::vector<std::string> got;
  for (const auto &l : lines) {
    got.push_back(withoutTimes(l.first));
    EXPECT_EQ(VLTR_MSG_INFO, l.second) << l.first;
  }
  EXPECT_EQ(expected, got);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(0u, got.back().find("MIP status 6, objective 20, ")) << got.back();
  bool searchLog = false;
  for (const std::string &line : got) searchLog = searchLog || line.rfind("Cbc0001I Search completed", 0) == 0;
  EXPECT_TRUE(searchLog);
}

TEST_F(MipTest, WithoutGlobalEntitiesTheLpIsSolved) {
  loadDense(-1, {5, 4}, {{6, 4}, {1, 2}}, {'L', 'L'}, {24, 6}, 0, VLTR_INFINITY);
  expectMipOptimum({3, 1.5}, 21);
}

// Problems that Cbc's preprocessing shrinks or solves whole: the optimum,
// the incumbent in the problem's own columns and the best bound match the
// search without preprocessing (an intsol function keeps it out, as it
// must see the problem's columns).
struct ReducibleCase {
  const char *name;
  int sense;
  std::vector<double> obj;
  std::vector<std::vector<double>> rows;
  std::string rowTypes;
  std::vector<double> rhs;
  std::vector<double> x;
  double objective;
};

void countIntsol(VLTRprob, void *data) { ++*static_cast<int *>(data); }

TEST_F(MipTest, PreprocessedSearchMatchesTheSearchOfTheProblemItself) {
  const ReducibleCase cases[] = {
      // x0 + x1 >= 2 fixes both at 1; then max 3x2 + 2x3 + 4x4 with 2x2 + x3 + 3x4 <= 3: x2 = x3 = 1.
      {"fixings", -1, {1, 1, 3, 2, 4}, {{1, 1, 0, 0, 0}, {0, 0, 2, 1, 3}}, "GL", {2, 3}, {1, 1, 1, 1, 0}, 7},
      // A set cover whose rows preprocessing reduces (row 2 dominates row 0):
      // min 3y0 + 2y1 + 4y2 + 2y3 covering four elements: y1 = y3 = 1... at 4.
      {"cover",
       1,
       {3, 2, 4, 2},
       {{1, 1, 0, 0}, {0, 1, 1, 0}, {1, 1, 0, 1}, {0, 0, 1, 1}},
       "GGGG",
       {1, 1, 1, 1},
       {0, 1, 0, 1},
       4},
      // Nothing to branch on once probing has fixed x0 (x0 = 0 forces 2 <= 1):
      // min x0 + x1 with x0 + x1 >= 1, 2 - 2x0 + x1 <= 1... as x1 - 2x0 <= -1.
      {"solved", 1, {1, 1}, {{1, 1}, {-2, 1}}, "GL", {1, -1}, {1, 0}, 1},
  };
  for (const ReducibleCase &c : cases) {
    SCOPED_TRACE(c.name);
    for (int withIntsol = 0; withIntsol < 2; ++withIntsol) {
      std::vector<char> types(c.rowTypes.begin(), c.rowTypes.end());
      loadDense(c.sense, c.obj, c.rows, types, c.rhs, 0, 1);
      std::vector<int> cols;
      for (size_t j = 0; j < c.obj.size(); ++j) cols.push_back(static_cast<int>(j));
      setTypes(cols, std::string(c.obj.size(), 'B'));
      int calls = 0;
      if (withIntsol) ASSERT_EQ(0, VLTRaddcbintsol(prob, countIntsol, &calls, 0));
      expectMipOptimum(c.x, c.objective);
      double bound = 0;
      ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPBESTBOUND, &bound));
      EXPECT_NEAR(c.objective, bound, 1e-6) << withIntsol;
      std::vector<double> slack(c.rows.size());
      ASSERT_EQ(0, VLTRgetmipsol(prob, nullptr, slack.data()));
      for (size_t i = 0; i < c.rows.size(); ++i) {
        double activity = 0;
        for (size_t j = 0; j < c.obj.size(); ++j) activity += c.rows[i][j] * c.x[j];
        EXPECT_NEAR(c.rhs[i] - activity, slack[i], 1e-6) << "row " << i;
      }
      if (withIntsol) {
        EXPECT_GE(calls, 1);
        ASSERT_EQ(0, VLTRremovecbintsol(prob, countIntsol, &calls));
      }
    }
  }
}

// A problem whose preprocessed optimum (-185) maps back to another
// objective: the incumbent is the problem's own optimum (-197, as GLPK finds
// it), and the preprocessing's warning about the way back reaches the log
// only while the log is shown (it was printed with the log off).
// Whether a problem has no solution or an unbounded relaxation, searched
// with the preprocessing and (an intsol callback set) without it.
TEST_F(MipTest, UnboundedRelaxationIsNotReportedInfeasible) {
  struct Case {
    const char *name;
    std::vector<std::vector<double>> rows;
    std::vector<char> types;
    std::vector<double> rhs;
    int status;
  };
  const Case cases[] = {
      // max x + y, x - y <= 1: unbounded, with integer points all along.
      {"unbounded", {{1, -1}}, {'L'}, {1}, VLTR_MIP_UNBOUNDED},
      // x + y >= 5, x + y <= 3: no point at all.
      {"infeasible relaxation", {{1, 1}, {1, 1}}, {'G', 'L'}, {5, 3}, VLTR_MIP_INFEAS},
      // 2x + 2y = 3: a bounded relaxation without an integer point.
      {"no integer point", {{2, 2}, {1, 0}}, {'E', 'L'}, {3, 10}, VLTR_MIP_INFEAS},
      // y in no row: unbounded as it grows (the engine's LP code calls such
      // a relaxation infeasible).
      {"column in no row", {{1, 0}}, {'L'}, {3}, VLTR_MIP_UNBOUNDED},
      // The same with x >= 4: infeasible.
      {"column in no row, rows not met", {{1, 0}, {1, 0}}, {'L', 'G'}, {3, 4}, VLTR_MIP_INFEAS},
      // 2x = 1, y >= x - 10: unbounded as y grows, and no integer x.
      {"unbounded relaxation, no integer point", {{2, 0}, {-1, 1}}, {'E', 'G'}, {1, -10}, VLTR_MIP_INFEAS},
  };
  for (const Case &c : cases)
    for (int watched = 0; watched < 2; ++watched) {
      SCOPED_TRACE(std::string(c.name) + (watched ? ", without preprocessing" : ""));
      loadDense(-1, {1, 1}, c.rows, c.types, c.rhs, 0, VLTR_INFINITY);
      setTypes({0, 1}, "II");
      int found = 0;
      if (watched) ASSERT_EQ(0, VLTRaddcbintsol(prob, countIntsol, &found, 0));
      ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
      EXPECT_EQ(c.status, intAttrib(VLTR_MIPSTATUS));
      // Maximized: no bound for an infeasible problem, an infinite one for
      // an unbounded one.
      double bound = 0;
      ASSERT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPBESTBOUND, &bound));
      EXPECT_EQ(c.status == VLTR_MIP_INFEAS ? -VLTR_INFINITY : VLTR_INFINITY, bound);
      if (watched) ASSERT_EQ(0, VLTRremovecbintsol(prob, countIntsol, &found));
    }
}

// The preprocessed search's optimum, -33.5, maps back to a point of
// objective -32.909091 that meets the rows; the engine warns of it.
const char kObjectiveMovesOnTheWayBack[] =
    "NAME moved FREE\nROWS\n N obj\n E r1\n E r4\n L r6\nCOLUMNS\n a obj -4\n a r4 2\n a r6 1\n"
    " M1 'MARKER' 'INTORG'\n b obj 7\n b r1 1\n b r4 -1\n b r6 -5\n M2 'MARKER' 'INTEND'\n c obj -1\n c r1 -2\n"
    " c r4 -1\n M3 'MARKER' 'INTORG'\n d obj 0\n d r6 1\n M4 'MARKER' 'INTEND'\n e obj -2\n e r1 3\n e r6 2\n"
    "RHS\n rhs r1 2\n rhs r4 0\n rhs r6 23\nBOUNDS\n UP bnd a 15\n LO bnd b -5\n UP bnd b 4\n UP bnd c 12\n"
    " FR bnd d\n UP bnd e 4\nENDATA\n";

TEST_F(MipTest, PreprocessingWarningOnTheWayBackFollowsTheLog) {
  TempFiles files("vltr_mip_");
  const std::string path = files.path("moved.mps");
  std::ofstream(path) << kObjectiveMovesOnTheWayBack;
  for (int log = 0; log < 2; ++log) {
    SCOPED_TRACE(log);
    ASSERT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
    ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, log));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
    fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    expectProvedOptimum(-33.5);
    if (log) {
      EXPECT_NE(std::string::npos, printed.find("Cgl0014I Postprocessing changed objective")) << printed;
    } else {
      EXPECT_EQ("", printed);
    }
  }
}

// The pump's small search preprocesses a copy of the node solver, and the
// preprocessing raised the shared handler's level: the LP presolve's
// messages came out of a search that shows none.  Optimum -331 (GLPK's).
TEST_F(MipTest, SilentSearchPrintsNothingFromThePumpsSmallSearch) {
  TempFiles files("vltr_mip_");
  const std::string path = files.path("pump.mps");
  std::ofstream(path) << R"(NAME pump FREE
ROWS
 N obj
 L r0
 G r1
 L r2
COLUMNS
 M0 'MARKER' 'INTORG'
 c0 obj 4
 c0 r0 1
 c1 obj -9
 c1 r0 9
 c2 obj -2
 c2 r2 3
 E3 'MARKER' 'INTEND'
 c3 obj 0
 M4 'MARKER' 'INTORG'
 c4 obj -9
 c4 r0 2
 c4 r2 2
 c5 obj 8
 c5 r1 3
 c6 obj -6
 c6 r1 1
 c7 obj -7
 c7 r2 3
 c8 obj -1
 c8 r0 3
 c8 r1 1
 c8 r2 2
 E9 'MARKER' 'INTEND'
 c9 obj -5
 c9 r1 -1
 M10 'MARKER' 'INTORG'
 c10 obj 8
 c10 r2 3
 c11 obj 4
 c11 r0 1
 c11 r1 3
 c11 r2 -9
 c12 obj 6
 c12 r1 3
 EEND 'MARKER' 'INTEND'
RHS
 rhs r0 31
 rhs r1 -4
 rhs r2 26
RANGES
BOUNDS
 LO bnd c0 -5
 UP bnd c0 5
 UP bnd c1 9
 UP bnd c2 1
 BV bnd c3
 UP bnd c4 0
 UP bnd c5 7
 UP bnd c6 4
 UP bnd c7 22
 FX bnd c8 3
 UP bnd c9 30
 UP bnd c10 11
 UP bnd c11 5
 UP bnd c12 4
ENDATA
)";
  EXPECT_EQ("", solveFilePrinting(path, 0));
  expectProvedOptimum(-331);
}

// Problems where the preprocessing's outcome is not the problem's, each
// with its optimum (GLPK's): the search runs again without it.
TEST_F(MipTest, PreprocessingOutcomesThatAreNotTheProblemsAreSearchedAgain) {
  struct Case {
    const char *name, *mps, *logged;
    double optimum;
  };
  const Case cases[] = {
      // min -2w, v + 2w <= 23, v integer and free, 0 <= w <= 4: -8 at w = 4.
      // The preprocessing leaves no column, and its way back puts v at 23
      // and w at 0, objective 0.
      {"no integer column left",
       "NAME left FREE\nROWS\n N obj\n L r\nCOLUMNS\n M0 'MARKER' 'INTORG'\n v obj 0\n v r 1\n"
       " M1 'MARKER' 'INTEND'\n w obj -2\n w r 2\nRHS\n rhs r 23\nBOUNDS\n FR bnd v\n UP bnd w 4\nENDATA\n",
       "processed model has 0 rows, 0 columns", -8},
      // min -6a - 3b, 3b - 9a = 5, 0 <= a <= 1, b integer in [0, 14]: the
      // preprocessing leaves no column, and the relaxation's optimum, -20
      // at b = 14/3, does not prove its point; the optimum is -16.666667 at
      // b = 4, a = 7/9.
      {"no integer column left, point not proved",
       "NAME left2 FREE\nROWS\n N obj\n E r\nCOLUMNS\n a obj -6\n a r -9\n M0 'MARKER' 'INTORG'\n b obj -3\n"
       " b r 3\n M1 'MARKER' 'INTEND'\nRHS\n rhs r 5\nBOUNDS\n UP bnd a 1\n UP bnd b 14\nENDATA\n",
       "processed model has 0 rows, 0 columns", -50.0 / 3},
      // The preprocessed search's optimum -33.5 maps back to a point of
      // objective -32.909091 that meets the rows.
      {"objective moved on the way back", kObjectiveMovesOnTheWayBack,
       "Cgl0014I Postprocessing changed objective from -33.5", -33.5},
      // Called infeasible while the presolve made dual reductions of
      // integer columns, which it no longer makes; -269 at a = 26, d = 5,
      // e = 11, the rest 0 (the free integer b is in no row and costs
      // nothing).
      {"called infeasible",
       "NAME called FREE\nROWS\n N obj\n L r1\n G r2\nCOLUMNS\n M0 'MARKER' 'INTORG'\n a obj -5\n a r2 2\n"
       " b obj 0\n M1 'MARKER' 'INTEND'\n M2 'MARKER' 'INTORG'\n c obj 8\n c r2 1\n M3 'MARKER' 'INTEND'\n"
       " f obj 5\n M4 'MARKER' 'INTORG'\n d obj -8\n d r1 -1\n M5 'MARKER' 'INTEND'\n e obj -9\n e r1 1\n"
       " g obj 1\n g r1 1\n g r2 2\nRHS\n rhs r1 35\n rhs r2 1\n"
       "BOUNDS\n UP bnd a 26\n FR bnd b\n BV bnd c\n UP bnd f 28\n LO bnd d -3\n UP bnd d 5\n UP bnd e 11\n"
       " UP bnd g 5\nENDATA\n",
       nullptr, -269},
  };
  TempFiles files("vltr_mip_");
  const std::string path = files.path("outcome.mps");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path) << c.mps;
    const std::string printed = solveFilePrinting(path, 1);
    if (c.logged) EXPECT_NE(std::string::npos, printed.find(c.logged)) << printed;
    expectProvedOptimum(c.optimum);
  }
}

// Problems whose optimum (GLPK's) the preprocessed search once lost.
TEST_F(MipTest, PreprocessedSearchKeepsTheOptimum) {
  expectFileOptima({
      // Free integer columns, which the preprocessing bounds at about
      // 1.2e10: two-MIR cuts complemented by those bounds cut off the
      // optimum, and the search ended at -160943.
      {"free integer columns", R"(NAME free FREE
ROWS
 N obj
 G r0
 L r1
 L r2
 L r3
 G r4
 E r5
 E r6
COLUMNS
 M0 'MARKER' 'INTORG'
 c3 obj 4
 c3 r0 2
 c3 r4 -1
 c3 r5 1
 c10 obj 9
 c10 r1 -1
 c10 r2 1
 c10 r3 1
 c10 r4 1
 c11 obj 5
 c11 r1 1
 c11 r2 1
 c11 r4 8
 c11 r6 3
 E13 'MARKER' 'INTEND'
 M14 'MARKER' 'INTORG'
 E16 'MARKER' 'INTEND'
 M17 'MARKER' 'INTORG'
 c18 obj -6
 c18 r0 3
 E19 'MARKER' 'INTEND'
 M21 'MARKER' 'INTORG'
 c22 obj 0
 c22 r5 1
 c22 r6 -1
 E24 'MARKER' 'INTEND'
 M25 'MARKER' 'INTORG'
 E26 'MARKER' 'INTEND'
 c27 obj 2
 c27 r0 1
 c27 r1 -1
 c27 r2 2
 c27 r5 1
 c27 r6 -9
 M28 'MARKER' 'INTORG'
 E31 'MARKER' 'INTEND'
 M32 'MARKER' 'INTORG'
 c33 obj 8
 c33 r1 -5
 c33 r4 -1
 c33 r5 -1
 c34 obj -8
 c34 r2 1
 E36 'MARKER' 'INTEND'
 M37 'MARKER' 'INTORG'
 E39 'MARKER' 'INTEND'
 M40 'MARKER' 'INTORG'
 c41 obj -6
 c41 r0 2
 c41 r1 3
 c41 r2 8
 E42 'MARKER' 'INTEND'
 M43 'MARKER' 'INTORG'
 c43 obj -6
 c43 r2 3
 c43 r5 3
 E46 'MARKER' 'INTEND'
 M47 'MARKER' 'INTORG'
 c47 obj -6
 c47 r0 3
 c47 r1 1
 c47 r3 1
 c47 r5 -1
 c48 obj 4
 c48 r0 1
 c48 r1 1
 c48 r2 1
 E50 'MARKER' 'INTEND'
RHS
 rhs r0 -2
 rhs r1 22
 rhs r2 14
 rhs r3 27
 rhs r4 -3
 rhs r5 3
 rhs r6 3
BOUNDS
 FR bnd c3
 FR bnd c10
 FR bnd c11
 UP bnd c18 22
 UP bnd c22 4
 UP bnd c27 28
 FR bnd c33
 FR bnd c34
 FR bnd c41
 UP bnd c43 18
 FR bnd c47
 UP bnd c48 16
ENDATA
)", -160951},
      // The presolve's dual reductions of integer columns fixed c27 at 0
      // (it is 1 at the optimum, with c9 at 24 and c5 at -1), and the
      // search ended at -696.
      {"dual reductions of integer columns", R"(NAME dual FREE
ROWS
 N obj
 L r2
 G r4
 E r5
 L r6
COLUMNS
 M0 'MARKER' 'INTORG'
 c0 obj -2
 c0 r5 3
 c1 obj -6
 c2 obj 5
 c2 r2 1
 c2 r6 1
 c3 obj -9
 E4 'MARKER' 'INTEND'
 c4 obj 6
 c4 r4 3
 c4 r5 6
 c5 obj 2
 c5 r2 2
 c5 r4 1
 c5 r5 1
 c5 r6 -1
 c6 obj 3
 c6 r4 1
 c6 r5 1
 c7 obj -9
 c7 r4 -1
 M8 'MARKER' 'INTORG'
 c8 obj -9
 c8 r4 1
 c8 r5 3
 E9 'MARKER' 'INTEND'
 c9 obj -5
 c9 r2 1
 M10 'MARKER' 'INTORG'
 E12 'MARKER' 'INTEND'
 c12 obj -2
 c12 r4 1
 c12 r5 -1
 M13 'MARKER' 'INTORG'
 E16 'MARKER' 'INTEND'
 M18 'MARKER' 'INTORG'
 E21 'MARKER' 'INTEND'
 M23 'MARKER' 'INTORG'
 c27 obj -3
 c27 r2 1
 E28 'MARKER' 'INTEND'
 M33 'MARKER' 'INTORG'
 E34 'MARKER' 'INTEND'
 M36 'MARKER' 'INTORG'
 E38 'MARKER' 'INTEND'
 M39 'MARKER' 'INTORG'
 E42 'MARKER' 'INTEND'
 M45 'MARKER' 'INTORG'
 E47 'MARKER' 'INTEND'
 M48 'MARKER' 'INTORG'
 E50 'MARKER' 'INTEND'
 M53 'MARKER' 'INTORG'
 c56 obj -2
 c56 r4 1
 c56 r6 1
 E57 'MARKER' 'INTEND'
RHS
 rhs r2 23
 rhs r4 -1
 rhs r5 6
 rhs r6 26
BOUNDS
 UP bnd c0 2
 UP bnd c1 26
 UP bnd c2 11
 UP bnd c3 4
 BV bnd c4
 LO bnd c5 -1
 UP bnd c5 4
 UP bnd c6 30
 BV bnd c7
 UP bnd c8 21
 UP bnd c9 24
 FR bnd c12
 UP bnd c27 18
 UP bnd c56 26
ENDATA
)", -699},
      // min 3 c1 - 6 c5 - 2 c9 + 6 c11, -7 <= 2 c5 - 4 c11 <= -1,
      // 2 c9 + c11 - c1 <= 13, c1 free, all integer: -36 at c1 = -12,
      // c5 = c11 = 1, c9 = 0.  The preprocessing's passes after the first
      // probed with the bound the first gave c1, and the search ended at -33.
      {"later preprocessing passes over a free integer column", R"(NAME passes FREE
ROWS
 N obj
 G r4
 L r5
COLUMNS
 M0 'MARKER' 'INTORG'
 c1 obj 3
 c1 r5 -1
 E2 'MARKER' 'INTEND'
 M5 'MARKER' 'INTORG'
 c5 obj -6
 c5 r4 2
 E6 'MARKER' 'INTEND'
 M8 'MARKER' 'INTORG'
 c9 obj -2
 c9 r5 2
 c11 obj 6
 c11 r4 -4
 c11 r5 1
 EEND 'MARKER' 'INTEND'
RHS
 rhs r4 -7
 rhs r5 13
RANGES
 rng r4 6
BOUNDS
 FR bnd c1
 UP bnd c5 2
 UP bnd c9 1
 UP bnd c11 28
ENDATA
)", -36},
  });
}

// Sets of continuous columns among integer columns: the engine's dynamic
// pseudocosts crashed the first search in their choice between branches,
// and pruned the second's optimum (-61 for -67).  Each optimum is the best
// of the problems that fix all but the members each set may have nonzero.
TEST_F(MipTest, SetsAmongIntegerColumnsAreSearchedToTheirOptimum) {
  expectFileOptima({
      {"two SOS1 sets", R"(NAME q5 FREE
ROWS
 N obj
 E r4
 E r6
 L r7
COLUMNS
 M0 'MARKER' 'INTORG'
 c0 r6 2
 E1 'MARKER' 'INTEND'
 c1 obj 7
 c1 r4 1
 c4 obj -2
 M6 'MARKER' 'INTORG'
 c6 r4 1
 E7 'MARKER' 'INTEND'
 c7 obj -4
 c12 obj -4
 c12 r7 3
 c14 obj -3
 c14 r4 3
 M16 'MARKER' 'INTORG'
 c16 r4 -5
 E17 'MARKER' 'INTEND'
 c17 obj -5
 c17 r6 -1
 M18 'MARKER' 'INTORG'
 c18 r4 9
 E19 'MARKER' 'INTEND'
 M21 'MARKER' 'INTORG'
 c21 r7 9
 EEND 'MARKER' 'INTEND'
RHS
 rhs r4 8
BOUNDS
 UP bnd c0 1
 UP bnd c6 1
 UP bnd c16 1
 UP bnd c18 1
 UP bnd c4 13
 UP bnd c7 13
 LO bnd c21 -1
 UP bnd c21 1
SOS
 S1
 c14 1
 c17 2
 c7 3
 S1
 c12 1
 c1 2
 c4 3
ENDATA
)", -39},
      {"an SOS2 set and an SOS1 set", R"(NAME q93 FREE
ROWS
 N obj
 G r0
 E r2
 G r6
 G r8
 G r9
COLUMNS
 c0 obj 2
 c0 r6 1
 c0 r8 1
 c0 r9 3
 M1 'MARKER' 'INTORG'
 c1 obj -5
 c1 r8 -8
 c2 r2 -1
 E3 'MARKER' 'INTEND'
 c3 obj 9
 c3 r2 -1
 c3 r6 -1
 c3 r8 1
 c4 obj -6
 c4 r9 -6
 c6 obj -3
 c6 r2 3
 c8 r2 -6
 c10 obj -7
 c12 obj -7
 c12 r2 2
 c12 r6 3
 c13 obj -3
 c13 r0 1
 c14 obj 9
 c16 obj -7
 c16 r0 -8
 c16 r2 2
 M17 'MARKER' 'INTORG'
 c17 obj -4
 c17 r6 -5
 E18 'MARKER' 'INTEND'
 c18 r0 -1
 c18 r2 3
RHS
 rhs r2 -1
 rhs r8 2
BOUNDS
 UP bnd c1 1
 UP bnd c2 1
 UP bnd c17 1
 UP bnd c0 4
 UP bnd c8 11
 UP bnd c10 2
 UP bnd c12 10
 UP bnd c13 19
SOS
 S2
 c4 1
 c14 3
 c10 4
 S1
 c8 2
 c6 3
 c13 4
 c12 5
ENDATA
)", -67},
  });
}

// c0, an integer column in no row with cost 9 on [-3, 8], is -3 at the
// optimum -135.  A search that the preprocessing does not reduce (here one
// with a chgbranchobject function that keeps the library's objects) had
// ended at -126 with c0 at -2: the engine's LP code left it at an upper
// bound that reduced-cost fixing had moved to -2.
TEST_F(MipTest, ColumnInNoRowTakesItsBestBoundInASearchWithoutPreprocessing) {
  TempFiles files("vltr_mip_");
  const std::string path = files.path("empty_column.mps");
  std::ofstream(path) << R"(NAME sm FREE
ROWS
 N obj
 L r2u
 G r2l
 L r3
COLUMNS
 M0 'MARKER' 'INTORG'
 c0 obj 9
 c2 obj 1
 c2 r2u -18
 c2 r3 35
 E4 'MARKER' 'INTEND'
 c5 obj -6
 c5 r3 2
 c7 r3 -1
 M18 'MARKER' 'INTORG'
 c19 obj -8
 c19 r2u 3
 c19 r2l 3
 c22 obj 9
 c22 r3 -4
 c25 obj -7
 c25 r3 3
 EEND 'MARKER' 'INTEND'
RHS
 rhs r3 40
BOUNDS
 LO bnd c0 -3
 UP bnd c0 8
 UP bnd c2 1
 UP bnd c5 2
 UP bnd c7 20
 UP bnd c19 6
 LO bnd c22 -3
 UP bnd c22 1
 UP bnd c25 8
ENDATA
)";
  ASSERT_EQ(0, VLTRreadprob(prob, path.c_str(), "")) << lastError(prob);
  ASSERT_EQ(0, VLTRsetdblcontrol(prob, VLTR_MIPRELGAP, 0));
  int calls = 0;
  auto keep = [](VLTRprob, void *data, VLTRbranchobject, VLTRbranchobject *) { ++*static_cast<int *>(data); };
  ASSERT_EQ(0, VLTRaddcbchgbranchobject(prob, keep, &calls, 0));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_GT(calls, 0);
  expectProvedOptimum(-135);
  EXPECT_NEAR(-3, mipX()[0], 1e-9);
}

// A 4 x 4 Latin square with given cells, x[(r * 4 + c) * 4 + v] = 1 when
// cell (r, c) holds v: one value per cell, each value once in each row and
// in each column.  The preprocessing fixes every column.
TEST_F(MipTest, PointOfAProblemThePreprocessingSettlesIsKeptWhenProvedOptimal) {
  constexpr int kN = 4;
  const int given[kN][kN] = {{1, 2, 0, 0}, {0, 0, 1, 0}, {2, 0, 0, 3}, {0, 3, 0, 0}};
  auto col = [](int r, int c, int v) { return (r * kN + c) * kN + v; };
  std::vector<std::vector<double>> rows;
  for (int kind = 0; kind < 3; ++kind)
    for (int a = 0; a < kN; ++a)
      for (int b = 0; b < kN; ++b) {
        std::vector<double> row(kN * kN * kN, 0.0);
        for (int k = 0; k < kN; ++k)
          row[kind == 0 ? col(a, b, k) : kind == 1 ? col(a, k, b) : col(k, a, b)] = 1;
        rows.push_back(row);
      }
  struct Case {
    const char *name;
    double cost;  // of every column: the objective is 16 times it wherever the rows hold
  };
  for (const Case &c : {Case{"zero objective", 0.0}, Case{"objective the relaxation proves", 1.0}}) {
    SCOPED_TRACE(c.name);
    loadDense(1, std::vector<double>(kN * kN * kN, c.cost), rows, std::vector<char>(rows.size(), 'E'),
              std::vector<double>(rows.size(), 1.0), 0, 1);
    std::vector<int> all(kN * kN * kN);
    for (int j = 0; j < kN * kN * kN; ++j) all[j] = j;
    setTypes(all, std::string(all.size(), 'B'));
    for (int r = 0; r < kN; ++r)
      for (int cc = 0; cc < kN; ++cc)
        if (given[r][cc]) {
          const int j = col(r, cc, given[r][cc] - 1);
          const char lower = 'L';
          const double one = 1;
          ASSERT_EQ(0, VLTRchgbounds(prob, 1, &j, &lower, &one));
        }
    ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_OUTPUTLOG, 1));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
    fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_NE(std::string::npos, printed.find("processed model has 0 rows, 0 columns")) << printed;
    expectProvedOptimum(16 * c.cost, 1e-9);
    EXPECT_GE(intAttrib(VLTR_MIPSOLS), 1);
    const std::vector<double> x = mipX();
    for (int j = 0; j < kN * kN * kN; ++j) EXPECT_TRUE(x[j] == 0 || x[j] == 1) << "column " << j;
    for (const std::vector<double> &row : rows) {
      double sum = 0;
      for (int j = 0; j < kN * kN * kN; ++j) sum += row[j] * x[j];
      EXPECT_NEAR(1, sum, 1e-9);
    }
    for (int r = 0; r < kN; ++r)
      for (int cc = 0; cc < kN; ++cc)
        if (given[r][cc]) EXPECT_EQ(1, x[col(r, cc, given[r][cc] - 1)]);
  }
}

// A market split problem (Cornuejols and Dawande): four equality rows over
// 30 binaries, with slacks on both sides whose sum is minimized.  Branch and
// bound needs far more than a second to prove it.
LpCase marketSplit(unsigned seed) {
  constexpr int kRows = 4, kBinaries = 30;
  LpCase c;
  unsigned state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % 100);
  };
  std::vector<std::vector<int>> a(kRows, std::vector<int>(kBinaries));
  for (int i = 0; i < kRows; ++i) {
    int sum = 0;
    for (int j = 0; j < kBinaries; ++j) sum += a[i][j] = next();
    c.rowType.push_back('E');
    c.rhs.push_back(sum / 2);
  }
  for (int j = 0; j < kBinaries + 2 * kRows; ++j) {
    c.start.push_back(static_cast<int>(c.rows.size()));
    if (j < kBinaries) {
      for (int i = 0; i < kRows; ++i) {
        c.rows.push_back(i);
        c.values.push_back(a[i][j]);
      }
    } else {
      const int slack = j - kBinaries;
      c.rows.push_back(slack / 2);
      c.values.push_back(slack % 2 == 0 ? 1.0 : -1.0);
    }
    c.obj.push_back(j < kBinaries ? 0.0 : 1.0);
    c.lower.push_back(0);
    c.upper.push_back(j < kBinaries ? 1.0 : VLTR_INFINITY);
  }
  c.start.push_back(static_cast<int>(c.rows.size()));
  return c;
}

// maxtime is wall time: searches running at once in several threads each
// run for their limit, however much processor time the process spends.
TEST_F(MipTest, TimeLimitIsWallTimeWhenSearchesRunAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kLimit = 1;
  std::vector<double> seconds(kThreads, 0.0);
  std::vector<int> status(kThreads, -1), failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &seconds, &status, &failures] {
      VLTRprob own = nullptr;
      if (VLTRcreateprob(&own) != 0) {
        failures[t]++;
        return;
      }
      std::vector<int> binaries(30);
      for (int j = 0; j < 30; ++j) binaries[j] = j;
      const auto start = std::chrono::steady_clock::now();
      if (loadInto(own, marketSplit(17u + t), "split") != 0 ||
          VLTRchgcoltype(own, 30, binaries.data(), std::string(30, 'B').c_str()) != 0 ||
          VLTRsetintcontrol(own, VLTR_MAXTIME, kLimit) != 0 || VLTRmipoptimize(own, "") != 0 ||
          VLTRgetintattrib(own, VLTR_MIPSTATUS, &status[t]) != 0)
        failures[t]++;
      seconds[t] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (VLTRdestroyprob(own) != 0) failures[t]++;
    });
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(0, failures[t]) << "thread " << t;
    EXPECT_TRUE(status[t] == VLTR_MIP_SOLUTION || status[t] == VLTR_MIP_NO_SOL_FOUND) << status[t];
    // A limit charged to the process's processor time ends a search after
    // about kLimit / kThreads seconds here.
    EXPECT_GE(seconds[t], 0.9 * kLimit) << "thread " << t;
    EXPECT_LT(seconds[t], 60.0) << "thread " << t;
  }
}

}  // namespace
