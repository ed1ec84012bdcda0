#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "activeset/active_set_debug_files.h"
#include "barrier/barrier_debug_files.h"
#include "output/debug_files.h"
#include "output/debug_set_fixture.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// What the tests of both sets need to know of one: how it is opened and
// closed, where its record lives, and a few of its files (the first, the
// third, whose failure stops the opening, and the profile).
struct SetKind {
  const char *name;
  int algorithm;
  int (*open)(ODX_context *);
  void (*close)(ODX_context *);
  void *(*record)(ODX_context *);
  FILE *(*firstStream)(ODX_context *);
  FILE *(*thirdStream)(ODX_context *);
  FILE *(*profileStream)(ODX_context *);
  const char *first, *third, *fourth, *profile;
};

const SetKind SETS[] = {
    {"interior-point", ALGORITHM_BAR_CG, openDebugFilesIP, closeDebugFilesIP,
     [](ODX_context *c) -> void * { return c->barrier.fpdebug; },
     [](ODX_context *c) { return c->barrier.fpdebug->summary; },
     [](ODX_context *c) { return c->barrier.fpdebug->barrier; },
     [](ODX_context *c) { return c->barrier.fpdebug->profile; }, "odbg_summIP.log", "odbg_barrierIP.log",
     "odbg_normalIP.log", "odbg_profileIP.log"},
    {"active-set", ALGORITHM_ACTIVE_SET, openDebugFilesAS, closeDebugFilesAS,
     [](ODX_context *c) -> void * { return c->activeSet.fpdebug; },
     [](ODX_context *c) { return c->activeSet.fpdebug->summary; },
     [](ODX_context *c) { return c->activeSet.fpdebug->lp; },
     [](ODX_context *c) { return c->activeSet.fpdebug->profile; }, "odbg_summAS.log", "odbg_lpAS.log",
     "odbg_eqpAS.log", "odbg_profileAS.log"},
};

}  // namespace

// Nothing is opened unless debug is 1 and outlev is above 0; opening then
// still reports success.
TEST(DebugFiles, OpenNothingWithoutDebugOrOutput) {
  const struct {
    int debug;
    int outlev;
  } cases[] = {{1, 0}, {0, 3}, {2, 3}};
  for (const SetKind &set : SETS) {
    for (const auto &k : cases) {
      SCOPED_TRACE(std::string(set.name) + " " + std::to_string(k.debug * 10 + k.outlev));
      DebugSetFixture s(set.algorithm);
      s.ctx->lateOptions.debug = k.debug;
      s.ctx->options.outlev = k.outlev;
      EXPECT_EQ(set.open(s.ctx), 1);
      EXPECT_EQ(set.record(s.ctx), nullptr);
      EXPECT_EQ(s.ctx->returnCode, 0);
      EXPECT_TRUE(filesIn(s.dir.path).empty());
    }
  }
}

// CG opens six files, Direct its direct-step file too; the profile file
// starts with the build line and ends, once closed, with the report.
TEST(DebugFiles, EachInteriorPointAlgorithmOpensItsSet) {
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

// Both active-set algorithms open the same six files; closing appends the
// report to the profile file and the LP counters to the LP file.
TEST(DebugFiles, ActiveSetOpensSixFilesAndClosesWithTheReport) {
  const std::set<std::string> six = {"odbg_summAS.log", "odbg_stepAS.log",   "odbg_lpAS.log",
                                     "odbg_eqpAS.log",  "odbg_actsetAS.log", "odbg_profileAS.log"};
  for (int algorithm : {ALGORITHM_ACTIVE_SET, ALGORITHM_SQP}) {
    SCOPED_TRACE(algorithm);
    DebugSetFixture s(algorithm, 1);
    ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
    ASSERT_NE(s.ctx->activeSet.fpdebug, nullptr);
    EXPECT_EQ(filesIn(s.dir.path), six);
    EXPECT_EQ(s.read("odbg_profileAS.log"), buildLine());
    EXPECT_EQ(s.read("odbg_lpAS.log"), "");
    closeDebugFilesAS(s.ctx);
    EXPECT_EQ(s.ctx->activeSet.fpdebug, nullptr);
    const std::string profile = s.read("odbg_profileAS.log");
    EXPECT_EQ(profile.rfind(buildLine() + "Ondrix 10.2.1 (Active-Set Algorithm)\nTiming information\n\n"
                                          "---------------------------------------\n"
                                          "Total solution time (real) ............ ",
                            0),
              0u)
        << profile;
    EXPECT_EQ(s.read("odbg_lpAS.log").rfind("\n-----------------------------------------------------\n"
                                            "Total IQP subproblems               "
                                            "       0\n",
                                            0),
              0u);
    EXPECT_EQ(s.read("odbg_summAS.log"), "");
  }
}

// With outappend 1 every file of a reused set starts each run with a rule
// of 70 '='; with 0 each run truncates it.
TEST(DebugFiles, ReopenedSetAppendsAfterARuleOnlyWithOutappend) {
  for (const SetKind &set : SETS) {
    for (int outappend : {0, 1}) {
      SCOPED_TRACE(std::string(set.name) + " " + std::to_string(outappend));
      DebugSetFixture s(set.algorithm);
      s.ctx->options.outappend = outappend;
      for (int run = 0; run < 2; run++) {
        ASSERT_EQ(set.open(s.ctx), 1);
        fputs("run\n", set.firstStream(s.ctx));
        set.close(s.ctx);
      }
      EXPECT_EQ(s.read(set.first), outappend == 1 ? APPEND_RULE + "run\n" + APPEND_RULE + "run\n" : "run\n");
      const std::string profile = s.read(set.profile);
      EXPECT_EQ(profile.rfind(outappend == 1 ? APPEND_RULE + buildLine() : buildLine(), 0), 0u) << profile;
    }
  }
}

// A file that cannot be opened (a directory of its name) stops the
// opening there: the error with its path on standard error, -505, and the
// files opened before it kept in the record for the clean-up; closing the
// partial set frees it.
TEST(DebugFiles, UnopenableFileGivesItsPathAndMinus505) {
  for (const SetKind &set : SETS) {
    SCOPED_TRACE(set.name);
    DebugSetFixture s(set.algorithm);
    std::filesystem::create_directory(s.dir.file(set.third));
    CaptureStderr();
    EXPECT_EQ(set.open(s.ctx), 0);
    EXPECT_EQ(GetCapturedStderr(), "Error opening " + s.dir.path + "/" + set.third + ".\n");
    EXPECT_EQ(s.ctx->returnCode, ODX_RC_OPTIONS_FILE_ERR);
    ASSERT_NE(set.record(s.ctx), nullptr);
    EXPECT_NE(set.firstStream(s.ctx), nullptr);
    EXPECT_EQ(set.thirdStream(s.ctx), nullptr);
    EXPECT_EQ(set.profileStream(s.ctx), nullptr);
    EXPECT_FALSE(fileExists(s.dir.file(set.fourth)));
    EXPECT_FALSE(fileExists(s.dir.file(set.profile)));
    set.close(s.ctx);
    EXPECT_EQ(set.record(s.ctx), nullptr);
  }
}

// Developer lines reach an open file only with debug 1 and outlev > 0.
TEST(DebugFiles, DebugLinesOnlyWithDebugAndOutput) {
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
// off meanwhile, without a report (the leak checker watches both).
TEST(DebugFiles, LeftOverSetsAreNotLeaked) {
  for (const SetKind &set : SETS) {
    SCOPED_TRACE(set.name);
    DebugSetFixture s(set.algorithm);
    ASSERT_EQ(set.open(s.ctx), 1);
    fputs("first\n", set.firstStream(s.ctx));
    ASSERT_EQ(set.open(s.ctx), 1);
    EXPECT_EQ(s.read(set.first), "");
    s.ctx->lateOptions.debug = 0;
    set.close(s.ctx);
    EXPECT_EQ(set.record(s.ctx), nullptr);
    EXPECT_EQ(s.read(set.profile), buildLine());
  }
}
