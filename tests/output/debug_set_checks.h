// The behaviour both algorithms' debug file sets share (opening, appending,
// a file that cannot be opened, left-over sets), checked on one set.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "output/debug_files.h"
#include "output/debug_set_fixture.h"

// What the checks need to know of a set: how it is opened and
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

// Nothing is opened unless debug is 1 and outlev is above 0; opening then
// still reports success.
inline void checkOpenNothingWithoutDebugOrOutput(const SetKind &set) {
  const struct {
    int debug;
    int outlev;
  } cases[] = {{1, 0}, {0, 3}, {2, 3}};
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

// With outappend 1 every file of a reused set starts each run with a rule
// of 70 '='; with 0 each run truncates it.
inline void checkReopenedSetAppendsAfterARuleOnlyWithOutappend(const SetKind &set) {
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

// A file that cannot be opened (a directory of its name) stops the
// opening there: the error with its path on standard error, -505, and the
// files opened before it kept in the record for the clean-up; closing the
// partial set frees it.
inline void checkUnopenableFileGivesItsPathAndMinus505(const SetKind &set) {
  SCOPED_TRACE(set.name);
  DebugSetFixture s(set.algorithm);
  std::filesystem::create_directory(s.dir.file(set.third));
  testing::internal::CaptureStderr();
  EXPECT_EQ(set.open(s.ctx), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error opening " + s.dir.path + "/" + set.third + ".\n");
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

// A set left open by a run that never reached its end is closed before a
// new one opens, and closing frees the set even when debug was switched
// off meanwhile, without a report (the leak checker watches both).
inline void checkLeftOverSetsAreNotLeaked(const SetKind &set) {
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
