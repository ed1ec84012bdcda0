/*
 * Checks how the active-set debug log set is opened, reopened and closed. A SetKind record hands
 * the set's open and close functions, accessors and file names to shared checks, which the first
 * four tests run on it. The last test calls the open and close functions directly, once for each
 * active-set algorithm, and reads the files back from the fixture's directory.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "activeset/basics/active_set_debug_files.h"
#include "output/debug_set_checks.h"

namespace {

// The initializer is positional, so the entries must keep the order of SetKind's fields. The file
// names come as summary, LP, EQP, profile. The last three accessors dereference fpdebug and
// therefore need an open set.
const SetKind AS_SET = {
    "active-set", ALGORITHM_ACTIVE_SET, openDebugFilesAS, closeDebugFilesAS,
    [](ODX_context *c) -> void * { return c->activeSet.stats.fpdebug; },
    [](ODX_context *c) { return c->activeSet.stats.fpdebug->summary; },
    [](ODX_context *c) { return c->activeSet.stats.fpdebug->lp; },
    [](ODX_context *c) { return c->activeSet.stats.fpdebug->profile; }, "odbg_summAS.log", "odbg_lpAS.log",
    "odbg_eqpAS.log", "odbg_profileAS.log"};

}  // namespace

TEST(ASDebugFiles, OpenNothingWithoutDebugOrOutput) {
  checkOpenNothingWithoutDebugOrOutput(AS_SET);
}

TEST(ASDebugFiles, ReopenedSetAppendsAfterARuleOnlyWithOutappend) {
  checkReopenedSetAppendsAfterARuleOnlyWithOutappend(AS_SET);
}

TEST(ASDebugFiles, UnopenableFileGivesItsPathAndMinus505) {
  checkUnopenableFileGivesItsPathAndMinus505(AS_SET);
}

TEST(ASDebugFiles, LeftOverSetsAreNotLeaked) {
  checkLeftOverSetsAreNotLeaked(AS_SET);
}

// Both active-set algorithms open the same six files; closing appends the
// report to the profile file and the LP counters to the LP file.
TEST(ASDebugFiles, ActiveSetOpensSixFilesAndClosesWithTheReport) {
  const std::set<std::string> six = {"odbg_summAS.log", "odbg_stepAS.log",   "odbg_lpAS.log",
                                     "odbg_eqpAS.log",  "odbg_actsetAS.log", "odbg_profileAS.log"};
  for (int algorithm : {ALGORITHM_ACTIVE_SET, ALGORITHM_SQP}) {
    SCOPED_TRACE(algorithm);
    DebugSetFixture s(algorithm, 1);
    ASSERT_EQ(openDebugFilesAS(s.ctx), 1);
    ASSERT_NE(s.ctx->activeSet.stats.fpdebug, nullptr);
    EXPECT_EQ(filesIn(s.dir.path), six);
    // Opening already writes the build line, and closing appends after it, so the prefix expected
    // below starts with the same line.
    EXPECT_EQ(s.read("odbg_profileAS.log"), buildLine());
    EXPECT_EQ(s.read("odbg_lpAS.log"), "");
    closeDebugFilesAS(s.ctx);
    EXPECT_EQ(s.ctx->activeSet.stats.fpdebug, nullptr);
    const std::string profile = s.read("odbg_profileAS.log");
    // With position 0, rfind can match only at the start, so a result of 0 means the file begins
    // with this text. What follows, starting with a measured time, is left unchecked.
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
