// The interior-point developer debug files of whole solves through the
// public API: which files a run creates, what the tables hold, and how an
// unopenable file ends the solve.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "problem_set.h"
#include "test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using namespace odx_problems;

std::set<std::string> filesIn(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

LoggedSolve debugSolve(const TempDir &dir, int algorithm, int outlev, int outappend = 0) {
  const TestProblem *p = findProblem("HS71");
  EXPECT_NE(p, nullptr);
  return solveLogged(*p, [&](ODX_context *ctx) {
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
    ODX_set_int_param(ctx, ODX_PARAM_DEBUG, 1);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, outlev);
    ODX_set_int_param(ctx, ODX_PARAM_OUTAPPEND, outappend);
    ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  });
}

const std::set<std::string> CG_FILES = {"odbg_summIP.log",   "odbg_stepIP.log", "odbg_barrierIP.log",
                                        "odbg_normalIP.log", "odbg_tangIP.log", "odbg_profileIP.log"};

}  // namespace

TEST(DebugFilesSolve, OutlevZeroOpensNoFileAndSolves) {
  TempDir dir;
  const LoggedSolve s = debugSolve(dir, 2, 0);
  EXPECT_EQ(s.out.code, 0);
  EXPECT_NEAR(s.out.f, 17.0140173, 1e-5);
  EXPECT_TRUE(filesIn(dir.path).empty());
}

// CG writes six files, Direct its direct-step file too; the profile ends
// with the report and its counters.  At outlev 3 the tables get the start
// row and one row per table for each decided step: accepted rows carry the
// iteration, rejected ones line up under it; the accepted rows number the
// iterations.
TEST(DebugFilesSolve, EachAlgorithmWritesItsSetWithARowPerStep) {
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    TempDir dir;
    const LoggedSolve s = debugSolve(dir, algorithm, 3);
    EXPECT_EQ(s.out.code, 0) << s.log;
    std::set<std::string> expected = CG_FILES;
    if (algorithm == 1) expected.insert("odbg_directIP.log");
    EXPECT_EQ(filesIn(dir.path), expected);
    const std::string profile = readFile(dir.file("odbg_profileIP.log"));
    EXPECT_EQ(profile.rfind("Built ", 0), 0u) << profile;
    EXPECT_NE(profile.find("# Major Iterations (barrier) ..........." +
                           std::string(10 - std::to_string(s.iters).size(), ' ') + std::to_string(s.iters) + "\n"),
              std::string::npos)
        << profile;
    for (const char *name : {"odbg_summIP.log", "odbg_stepIP.log", "odbg_barrierIP.log", "odbg_normalIP.log",
                             "odbg_tangIP.log"}) {
      SCOPED_TRACE(name);
      const std::vector<std::string> lines = linesOf(readFile(dir.file(name)));
      ASSERT_GE(lines.size(), 4u);
      EXPECT_EQ(lines[0], "Ondrix 10.2.1 (Barrier Algorithm)");
      int accepted = 0;
      bool startSeen = false;
      for (const std::string &line : lines) {
        if (line.rfind("       0  ---", 0) == 0) startSeen = true;
        if (line.size() > 13 && line.substr(8, 5) == "  Acc") {
          accepted++;
          EXPECT_EQ(std::stoi(line.substr(0, 8)), accepted) << line;
        }
        if (line.find(" Rej ") != std::string::npos || line.find(" Err ") != std::string::npos)
          EXPECT_EQ(line.rfind("          Rej ", 0), 0u) << line;
      }
      EXPECT_TRUE(startSeen);
      EXPECT_EQ(accepted, s.iters);
    }
  }
}

// With outappend 1 a second solve appends to every file after a rule.
TEST(DebugFilesSolve, OutappendStartsEachRunWithARule) {
  TempDir dir;
  for (int run = 0; run < 2; run++) EXPECT_EQ(debugSolve(dir, 2, 2, 1).out.code, 0);
  const std::string rule = "\n" + std::string(70, '=') + "\n";
  for (const std::string &name : CG_FILES) {
    const std::string text = readFile(dir.file(name));
    EXPECT_EQ(text.rfind(rule, 0), 0u) << name;
    size_t rules = 0;
    for (size_t at = text.find(rule); at != std::string::npos; at = text.find(rule, at + 1)) rules++;
    EXPECT_EQ(rules, 2u) << name;
  }
}

// A debug file that cannot be opened ends the solve with -505 and the
// file's path on standard error.
TEST(DebugFilesSolve, UnopenableFileEndsTheSolveWithMinus505) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("odbg_barrierIP.log"));
  CaptureStderr();
  const LoggedSolve s = debugSolve(dir, 2, 1);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(s.out.code, ODX_RC_OPTIONS_FILE_ERR) << s.log;
  EXPECT_EQ(err, "Error opening " + dir.path + "/odbg_barrierIP.log.\n");
}
