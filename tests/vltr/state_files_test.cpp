// Basis and solution files, save and restore, and the tuner.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vltr_test_support.h"

namespace {

// Checks that state written to disk comes back intact, and that damaged or foreign files are
// refused. Each test starts from the same two-variable LP, whose known optimum x = 3, y = 1
// supplies the expected numbers. The usual path is to solve or edit prob, write a file, then read
// it into a second problem or back into prob after its solution has been dropped. Files go to the
// test temporary folder and are removed at the end of each test.
class StateFiles : public VltrTest {
 protected:
  void SetUp() override {
    VltrTest::SetUp();
    ASSERT_EQ(0, load(twoVariableLp(), "state"));
    // Names are packed one after another, each ended by a null character; the literal's own
    // terminator ends y.
    ASSERT_EQ(0, VLTRaddnames(prob, 2, "x\0y", 0, 1));
    ASSERT_EQ(0, VLTRsetintcontrol(prob, VLTR_PRESOLVE, 0));
  }
  std::string path(const std::string &name) { return std::string(::testing::TempDir()) + name; }
  // Gives an empty string when the file cannot be opened, so a comparison fails instead of the
  // helper.
  static std::string contents(const std::string &file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream is destroyed at the end of the statement, so the text is flushed and
  // closed before a library call reads it.
  static void writeText(const std::string &file, const std::string &text) { std::ofstream(file) << text; }
};

TEST_F(StateFiles, BasisFileRestartsWithoutIterations) {
  expectOptimum({3, 1}, -11);
  const std::string file = path("state.bss");
  ASSERT_EQ(0, VLTRwritebasis(prob, file.c_str(), ""));
  EXPECT_NE(contents(file).find(" UL x"), std::string::npos) << contents(file);  // x at its upper bound 3
  VLTRprob other = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&other));
  ASSERT_EQ(0, loadInto(other, twoVariableLp(), "other"));
  ASSERT_EQ(0, VLTRaddnames(other, 2, "x\0y", 0, 1));
  ASSERT_EQ(0, VLTRreadbasis(other, file.c_str(), ""));
  // The statuses are compared before other is optimized, so they can only come from the file.
  int rows[2], cols[2], mine[2], minecols[2];
  ASSERT_EQ(0, VLTRgetbasis(other, rows, cols));
  ASSERT_EQ(0, VLTRgetbasis(prob, mine, minecols));
  EXPECT_EQ(std::vector<int>(mine, mine + 2), std::vector<int>(rows, rows + 2));
  EXPECT_EQ(std::vector<int>(minecols, minecols + 2), std::vector<int>(cols, cols + 2));
  ASSERT_EQ(0, VLTRlpoptimize(other, ""));
  int iterations = -1;
  ASSERT_EQ(0, VLTRgetintattrib(other, VLTR_SIMPLEXITER, &iterations));
  // The basis read is already optimal for the same LP, so the simplex has nothing left to do.
  EXPECT_EQ(0, iterations);
  EXPECT_NE(0, VLTRreadbasis(other, path("absent.bss").c_str(), ""));
  EXPECT_EQ(0, VLTRdestroyprob(other));
  std::remove(file.c_str());
}

TEST_F(StateFiles, SolutionFilesRoundTrip) {
  EXPECT_NE(0, VLTRwritebinsol(prob, path("none.bin").c_str(), ""));  // no solution yet
  expectOptimum({3, 1}, -11);
  const std::string bin = path("state.bin"), slx = path("state.slx"), prt = path("state.prt"), sol = path("state.sol");
  ASSERT_EQ(0, VLTRwritebinsol(prob, bin.c_str(), ""));
  ASSERT_EQ(0, VLTRwriteslxsol(prob, slx.c_str(), ""));
  ASSERT_EQ(0, VLTRwriteprtsol(prob, prt.c_str(), ""));
  ASSERT_EQ(0, VLTRwritesol(prob, sol.c_str(), ""));
  EXPECT_EQ("NAME state\n    C x 3\n    C y 1\nEND\n", contents(slx));
  // The last field is the reduced cost of x: its cost -3 less the row 0 dual -2 times its
  // coefficient 1 gives -1.
  EXPECT_NE(contents(sol).find("\"C\",0,\"x\",3,-1\n"), std::string::npos) << contents(sol);
  EXPECT_NE(contents(prt).find("objective -11"), std::string::npos) << contents(prt);
  const double obj[2] = {0, 0};
  const int idx[2] = {0, 1};
  ASSERT_EQ(0, VLTRchgobj(prob, 2, idx, obj));  // the solution is gone
  ASSERT_EQ(0, VLTRreadbinsol(prob, bin.c_str(), ""));
  double x[2], dual[2];
  ASSERT_EQ(0, VLTRgetlpsol(prob, x, nullptr, dual, nullptr));
  EXPECT_EQ(3.0, x[0]);
  // Row 1 has slack, so its dual is 0, and y, lying between its bounds, needs a dual of -2 on row
  // 0 to match its cost of -2.
  EXPECT_NEAR(-2.0, dual[0], 1e-9);
  // With the m flag the values are fetched through VLTRgetmipsol rather than VLTRgetlpsol.
  ASSERT_EQ(0, VLTRreadslxsol(prob, slx.c_str(), "m"));
  ASSERT_EQ(0, VLTRgetmipsol(prob, x, nullptr));
  EXPECT_EQ(1.0, x[1]);
  // The problem has only x and y, so z must be refused with a message that says why.
  writeText(slx, "NAME state\n    C z 1\nEND\n");
  EXPECT_NE(0, VLTRreadslxsol(prob, slx.c_str(), ""));
  EXPECT_NE(lastError(prob).find("names no column"), std::string::npos);
  // The column line is valid here, but the closing END is absent.
  writeText(slx, "NAME state\n    C x 1\n");
  EXPECT_NE(0, VLTRreadslxsol(prob, slx.c_str(), ""));
  // A text solution must not pass for a binary one.
  EXPECT_NE(0, VLTRreadbinsol(prob, slx.c_str(), ""));
  for (const std::string &f : {bin, slx, prt, sol}) std::remove(f.c_str());
}

TEST_F(StateFiles, SaveAndRestoreTheWholeProblem) {
  expectOptimum({3, 1}, -11);
  const std::string cwd = ::testing::TempDir();
  // The problem name carries the folder, because VLTRsave takes no path and writes to the name
  // plus .svf.
  ASSERT_EQ(0, VLTRsetprobname(prob, (cwd + "saved").c_str()));
  ASSERT_EQ(0, VLTRsave(prob));
  VLTRprob other = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&other));
  ASSERT_EQ(0, VLTRrestore(other, (cwd + "saved").c_str(), ""));
  double objective = 0, x[2];
  ASSERT_EQ(0, VLTRgetdblattrib(other, VLTR_LPOBJVAL, &objective));
  EXPECT_DOUBLE_EQ(-11.0, objective);
  ASSERT_EQ(0, VLTRgetlpsol(other, x, nullptr, nullptr, nullptr));
  EXPECT_EQ(3.0, x[0]);
  // Both start at values the checks would reject, so 1 and 0 must come from the restored problem;
  // 0 is the presolve setting made in SetUp.
  int index = -1, presolve = 1;
  ASSERT_EQ(0, VLTRgetindex(other, 2, "y", &index));
  EXPECT_EQ(1, index);
  ASSERT_EQ(0, VLTRgetintcontrol(other, VLTR_PRESOLVE, &presolve));
  EXPECT_EQ(0, presolve);
  ASSERT_EQ(0, VLTRlpoptimize(other, ""));
  // A cut-off file or one that is not a saved problem leaves the problem.
  const std::string file = cwd + "saved.svf";
  std::string bytes = contents(file);
  // The first half keeps a genuine beginning, so the restore has to notice that the data runs out.
  writeText(file, bytes.substr(0, bytes.size() / 2));
  EXPECT_NE(0, VLTRrestore(other, (cwd + "saved").c_str(), ""));
  // This one has a readable opening tag followed by 64 filler bytes in place of a problem.
  writeText(file, "VLTRSAV1" + std::string(64, '\x7f'));
  EXPECT_NE(0, VLTRrestore(other, (cwd + "saved").c_str(), ""));
  // Two refused restores later, other still has the two columns of the good one.
  int cols = 0;
  ASSERT_EQ(0, VLTRgetintattrib(other, VLTR_COLS, &cols));
  EXPECT_EQ(2, cols);
  EXPECT_EQ(0, VLTRdestroyprob(other));
  std::remove(file.c_str());
}

// Column limits are held only once a column has one: they survive added
// and deleted columns, a save and a restore, and a problem without any
// restores without them.
TEST_F(StateFiles, SemiContinuousLimitsThroughEditsAndSaves) {
  // Lists each global column with its limit. The first call passes null arrays to learn the count,
  // the second fills arrays of that size.
  auto limits = [](VLTRprob p) {
    int ngents = 0, nsets = 0;
    EXPECT_EQ(0, VLTRgetglobal64(p, &ngents, &nsets, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // One spare element keeps the arrays non-empty when the count is 0, so data() still points at
    // storage.
    std::vector<char> types(static_cast<size_t>(ngents) + 1);
    std::vector<int> cols(types.size());
    std::vector<double> dlim(types.size());
    EXPECT_EQ(0, VLTRgetglobal64(p, &ngents, &nsets, types.data(), cols.data(), dlim.data(), nullptr, nullptr,
                                 nullptr, nullptr));
    std::vector<std::pair<int, double>> out;
    for (int k = 0; k < ngents; ++k) out.push_back({cols[static_cast<size_t>(k)], dlim[static_cast<size_t>(k)]});
    return out;
  };
  const std::string cwd = ::testing::TempDir();
  ASSERT_EQ(0, VLTRsetprobname(prob, (cwd + "limits").c_str()));
  // Saved before a column has a limit, to cover the restore that must come back with none.
  ASSERT_EQ(0, VLTRsave(prob));
  VLTRprob other = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&other));
  ASSERT_EQ(0, VLTRrestore(other, (cwd + "limits").c_str(), ""));
  EXPECT_TRUE(limits(other).empty());
  const std::vector<double> up(3, 10.0);
  const std::vector<int64_t> start(3, 0);
  // The new columns take indexes 2 to 4, after x and y.
  ASSERT_EQ(0, VLTRaddcols64(prob, 3, 0, nullptr, start.data(), nullptr, nullptr, nullptr, up.data()));
  const int semi[] = {0, 3};
  const char types[] = {'S', 'S'};
  const double given[] = {1.5, 2.5};
  ASSERT_EQ(0, VLTRchgcoltype(prob, 2, semi, types));
  ASSERT_EQ(0, VLTRchgglblimit(prob, 2, semi, given));
  const int gone[] = {1};
  ASSERT_EQ(0, VLTRdelcols(prob, 1, gone)) << lastError(prob);
  // Deleting column 1 moves column 3 down to 2 with its limit 2.5, while column 0 keeps 1.5.
  const std::vector<std::pair<int, double>> expected = {{0, 1.5}, {2, 2.5}};
  EXPECT_EQ(expected, limits(prob));
  ASSERT_EQ(0, VLTRsave(prob));
  // The second save reuses the name, and other, restored earlier without limits, must now take
  // them on.
  ASSERT_EQ(0, VLTRrestore(other, (cwd + "limits").c_str(), ""));
  EXPECT_EQ(expected, limits(other));
  EXPECT_EQ(0, VLTRdestroyprob(other));
  std::remove((cwd + "limits.svf").c_str());
}

TEST_F(StateFiles, TunerKeepsTheCheapestAlgorithm) {
  const std::string method = path("tuner.txt");
  ASSERT_EQ(0, VLTRtunerwritemethod(prob, method.c_str()));
  // The method file has a header line, then the algorithms to try in order.
  EXPECT_EQ("VLTRTUNER 1\nlpalgorithm 2 3 1\n", contents(method));
  ASSERT_EQ(0, VLTRtune(prob, ""));
  int algorithm = 0;
  ASSERT_EQ(0, VLTRgetintcontrol(prob, VLTR_LPALGORITHM, &algorithm));
  // Which algorithm wins is not fixed, so only the range is checked.
  EXPECT_TRUE(algorithm >= 1 && algorithm <= 3);
  // The test never optimizes by itself, so this objective is left by the tuning run.
  EXPECT_NEAR(-11.0, objective(), 1e-9);
  // With a single candidate the outcome is certain, which shows that the file read was used.
  writeText(method, "VLTRTUNER 1\nlpalgorithm 3\n");
  ASSERT_EQ(0, VLTRtunerreadmethod(prob, method.c_str()));
  ASSERT_EQ(0, VLTRtune(prob, ""));
  ASSERT_EQ(0, VLTRgetintcontrol(prob, VLTR_LPALGORITHM, &algorithm));
  EXPECT_EQ(3, algorithm);
  // In turn: an algorithm number outside those the tuner wrote, an empty list, and a foreign
  // header.
  for (const char *bad : {"VLTRTUNER 1\nlpalgorithm 9\n", "VLTRTUNER 1\nlpalgorithm\n", "OTHER 1\n"}) {
    writeText(method, bad);
    EXPECT_NE(0, VLTRtunerreadmethod(prob, method.c_str())) << bad;
  }
  std::remove(method.c_str());
}

}  // namespace
