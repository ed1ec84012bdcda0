/*
 * Checks the life of the interior-point debug files: which ones are opened, what is written to
 * them and what closing leaves behind. Four tests hand one description of the set to shared
 * checks, while the other two open the set themselves to cover what is particular to it. In those
 * two, the set is closed or released before the final contents are read.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "barrier/basics/barrier_debug_files.h"
#include "output/debug_set_checks.h"

namespace {

// The stream accessors dereference fpdebug, so they can be called only while the set is open. The
// first accessor returns the pointer itself and also works when it is null.
const SetKind IP_SET = {"interior-point",
                        ALGORITHM_BAR_CG,
                        openDebugFilesIP,
                        closeDebugFilesIP,
                        [](ODX_context *c) -> void * { return c->barrier.debug.fpdebug; },
                        [](ODX_context *c) { return c->barrier.debug.fpdebug->summary; },
                        [](ODX_context *c) { return c->barrier.debug.fpdebug->barrier; },
                        [](ODX_context *c) { return c->barrier.debug.fpdebug->profile; },
                        "odbg_summIP.log",
                        "odbg_barrierIP.log",
                        "odbg_normalIP.log",
                        "odbg_profileIP.log"};

}  // namespace

TEST(IPDebugFiles, OpenNothingWithoutDebugOrOutput) {
  checkOpenNothingWithoutDebugOrOutput(IP_SET);
}

TEST(IPDebugFiles, ReopenedSetAppendsAfterARuleOnlyWithOutappend) {
  checkReopenedSetAppendsAfterARuleOnlyWithOutappend(IP_SET);
}

TEST(IPDebugFiles, UnopenableFileGivesItsPathAndMinus505) {
  checkUnopenableFileGivesItsPathAndMinus505(IP_SET);
}

TEST(IPDebugFiles, LeftOverSetsAreNotLeaked) {
  checkLeftOverSetsAreNotLeaked(IP_SET);
}

// CG opens six files, Direct its direct-step file too; the profile file
// starts with the build line and ends, once closed, with the report.
TEST(IPDebugFiles, EachInteriorPointAlgorithmOpensItsSet) {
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
    ASSERT_NE(s.ctx->barrier.debug.fpdebug, nullptr);
    EXPECT_EQ(s.ctx->barrier.debug.fpdebug->direct != nullptr, k.algorithm == ALGORITHM_BAR_DIRECT);
    // The whole directory listing is compared, so an unexpected extra file fails as well as a
    // missing one.
    EXPECT_EQ(filesIn(s.dir.path), k.files);
    EXPECT_EQ(s.read("odbg_profileIP.log"), buildLine());
    closeDebugFilesIP(s.ctx);
    EXPECT_EQ(s.ctx->barrier.debug.fpdebug, nullptr);
    // Read again after closing, because the timing report is added only then.
    const std::string profile = s.read("odbg_profileIP.log");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(profile.rfind(buildLine() + "Ondrix 10.2.1 (Barrier Algorithm)\n\nTiming information\n", 0), 0u)
        << profile;
    EXPECT_NE(profile.find("# Major Iterations (barrier) ..........."), std::string::npos);
  }
}

// Developer lines reach an open file only with debug 1 and outlev > 0.
TEST(IPDebugFiles, DebugLinesOnlyWithDebugAndOutput) {
  // The last case shows that debug must equal 1: a value of 2 writes nothing even with outlev 3.
  const struct {
    int debug;
    int outlev;
    const char *expected;
  } cases[] = {{1, 1, "line 7\n"}, {1, 0, ""}, {2, 3, ""}};
  for (const auto &k : cases) {
    DebugSetFixture s;
    // Opened before the case's settings are applied, so the file exists in every case and only
    // debugFileLine decides whether the line is written.
    ASSERT_EQ(openDebugFilesIP(s.ctx), 1);
    // The debug level is held in two places, which are kept equal here.
    s.ctx->lateOptions.debug = s.ctx->blas.settings.debug = k.debug;
    s.ctx->options.outlev = k.outlev;
    debugFileLine(s.ctx, s.ctx->barrier.debug.fpdebug->normal, "line %d\n", 7);
    // Released before the read, since a written line may stay in the stream's buffer while the
    // file is open.
    releaseIPDebugFiles(&s.ctx->barrier.debug.fpdebug);
    EXPECT_EQ(s.read("odbg_normalIP.log"), k.expected);
  }
}
