#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "output/debug_files.h"
#include "output/debug_set_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

std::set<std::string> filesIn(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::string buildLine() {
  return std::string("Built ") + __DATE__ + " for Linux (x86 64-bit), gcc " + std::to_string(__GNUC__) + "." +
         std::to_string(__GNUC_MINOR__) + "\n";
}

const std::string RULE = "\n" + std::string(70, '=') + "\n";

}  // namespace

// Nothing is opened unless debug is 1 and outlev is above 0; opening then
// still reports success.
TEST(DebugFilesIP, OpenNothingWithoutDebugOrOutput) {
  const struct {
    int debug;
    int outlev;
  } cases[] = {{1, 0}, {0, 3}, {2, 3}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.debug * 10 + k.outlev);
    DebugSetFixture s;
    s.ctx->lateOptions.debug = k.debug;
    s.ctx->options.outlev = k.outlev;
    EXPECT_EQ(openDebugFilesIP(s.ctx), 1);
    EXPECT_EQ(s.ctx->barrier.fpdebug, nullptr);
    EXPECT_EQ(s.ctx->returnCode, 0);
    EXPECT_TRUE(filesIn(s.dir.path).empty());
  }
}

// CG opens six files, Direct its direct-step file too; the profile file
// starts with the build line and ends, once closed, with the report.
TEST(DebugFilesIP, EachAlgorithmOpensItsSet) {
  const std::set<std::string> six = {"odbg_summIP.log", "odbg_stepIP.log",  "odbg_barrierIP.log",
                                     "odbg_normalIP.log", "odbg_tangIP.log", "odbg_profileIP.log"};
  std::set<std::string> seven = six;
  seven.insert("odbg_directIP.log");
  const struct {
    int algorithm;
    std::set<std::string> files;
  } cases[] = {{ALGORITHM_BAR_CG, six}, {ALGORITHM_BAR_DIRECT, seven}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.algorithm);
    DebugSetFixture s(k.algorithm);
    ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
    ASSERT_NE(s.ctx->barrier.fpdebug, nullptr);
    EXPECT_EQ(s.ctx->barrier.fpdebug->direct != nullptr, k.algorithm == ALGORITHM_BAR_DIRECT);
    EXPECT_EQ(filesIn(s.dir.path), k.files);
    EXPECT_EQ(s.read("odbg_profileIP.log"), buildLine());
    closeDebugFilesIP(s.ctx);
    EXPECT_EQ(s.ctx->barrier.fpdebug, nullptr);
    const std::string profile = s.read("odbg_profileIP.log");
    EXPECT_EQ(profile.rfind(buildLine() + "Ondrix 10.2.1 (Barrier Algorithm)\n\nTiming information\n", 0), 0u)
        << profile;
    EXPECT_NE(profile.find("# Major Iterations (barrier) ..........."), std::string::npos);
  }
}

// With outappend 1 every file of a reused set starts each run with a rule;
// with 0 each run truncates it.
TEST(DebugFilesIP, ReopenedSetAppendsAfterARuleOnlyWithOutappend) {
  for (int outappend : {0, 1}) {
    SCOPED_TRACE(outappend);
    DebugSetFixture s;
    s.ctx->options.outappend = outappend;
    for (int run = 0; run < 2; run++) {
      ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
      fputs("run\n", s.ctx->barrier.fpdebug->summary);
      closeDebugFilesIP(s.ctx);
    }
    EXPECT_EQ(s.read("odbg_summIP.log"), outappend == 1 ? RULE + "run\n" + RULE + "run\n" : "run\n");
    const std::string profile = s.read("odbg_profileIP.log");
    EXPECT_EQ(profile.rfind(outappend == 1 ? RULE + buildLine() : buildLine(), 0), 0u) << profile;
  }
}

// A file that cannot be opened (a directory of its name) stops the
// opening there: the error on standard error, -505, and the files opened
// before it kept in the record for the clean-up.
TEST(DebugFilesIP, UnopenableFileGivesItsPathAndMinus505) {
  DebugSetFixture s;
  std::filesystem::create_directory(s.dir.file("odbg_stepIP.log"));
  CaptureStderr();
  EXPECT_EQ(openDebugFilesIP(s.ctx), 0);
  EXPECT_EQ(GetCapturedStderr(), "Error opening " + s.dir.path + "/odbg_stepIP.log.\n");
  EXPECT_EQ(s.ctx->returnCode, ODX_RC_OPTIONS_FILE_ERR);
  ASSERT_NE(s.ctx->barrier.fpdebug, nullptr);
  EXPECT_NE(s.ctx->barrier.fpdebug->summary, nullptr);
  EXPECT_EQ(s.ctx->barrier.fpdebug->barrier, nullptr);
  EXPECT_FALSE(fileExists(s.dir.file("odbg_profileIP.log")));
}

// Developer lines reach an open file only with debug 1 and outlev > 0.
TEST(DebugFilesIP, DebugLinesOnlyWithDebugAndOutput) {
  const struct {
    int debug;
    int outlev;
    const char *expected;
  } cases[] = {{1, 1, "line 7\n"}, {1, 0, ""}, {2, 3, ""}};
  for (const auto &k : cases) {
    DebugSetFixture s;
    ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
    s.ctx->lateOptions.debug = k.debug;
    s.ctx->options.outlev = k.outlev;
    debugFileLine(s.ctx, s.ctx->barrier.fpdebug->normal, "line %d\n", 7);
    releaseIPDebugFiles(&s.ctx->barrier.fpdebug);
    EXPECT_EQ(s.read("odbg_normalIP.log"), k.expected);
  }
}

// A set left open by a run that never reached its end is closed before a
// new one opens, and closing frees the set even when debug was switched
// off meanwhile (the leak checker watches both).
TEST(DebugFilesIP, LeftOverSetsAreNotLeaked) {
  DebugSetFixture s;
  ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
  fputs("first\n", s.ctx->barrier.fpdebug->summary);
  ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
  EXPECT_EQ(s.read("odbg_summIP.log"), "");
  s.ctx->lateOptions.debug = 0;
  closeDebugFilesIP(s.ctx);
  EXPECT_EQ(s.ctx->barrier.fpdebug, nullptr);
  EXPECT_EQ(s.read("odbg_profileIP.log"), buildLine());
}
