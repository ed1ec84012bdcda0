/*
 * Checks where printMessage sends its text (callback, screen, log file or nowhere) and how the
 * files and the directory behind it are set up. The destination follows from outlev, outmode, the
 * discard flag, the presence of a callback and whether openLogFile has opened ondrix.log. Contexts
 * made by ODX_new have no callback, so their tests capture stdout or stderr and read files from a
 * TempDir. The last tests cover openOutputFile, which prepares debug files, and checkOutdir, which
 * normalizes or drops the output directory.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "core/memory.h"
#include "core/log_writer.h"
#include "test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {
// Sets outdir as the string-option setter would.
void setOutdir(ODX_context *ctx, const std::string &dir) {
  guardedCall(ctx, [&] {
    // The old string is released before the new one is allocated. The size includes the
    // terminating zero, which memcpy copies along with the text.
    freeChars(&ctx->options.outdir);
    resizeChars(ctx, &ctx->options.outdir, dir.size() + 1);
    memcpy(ctx->options.outdir, dir.c_str(), dir.size() + 1);
    return 0;
  });
}
}  // namespace

TEST(PrintMessage, CallbackGetsTextAndUserPointer) {
  CapturedContext c;
  printMessage(c.ctx, "x=%d %s\n", 3, "ok");
  ASSERT_EQ(c.log.lines.size(), 1u);
  EXPECT_EQ(c.log.lines[0], "x=3 ok\n");
  EXPECT_EQ(c.log.userPointers[0], &c.log);
}

TEST(PrintMessage, OutlevZeroSilencesEveryRoute) {
  TempDir dir;
  // The loop value goes only to the plain context, whose text would otherwise reach the screen or
  // the log file. The callback context is checked beside it with its own default outmode.
  for (int outmode : {0, 1, 2}) {
    CapturedContext c;
    c.ctx->options.outlev = 0;
    printMessage(c.ctx, "hidden\n");
    EXPECT_TRUE(c.log.lines.empty());

    ODX_context *plain = ODX_new();
    plain->options.outlev = 0;
    plain->options.outmode = outmode;
    setOutdir(plain, dir.path + "/");
    CaptureStdout();
    printMessage(plain, "hidden\n");
    EXPECT_EQ(GetCapturedStdout(), "");
    ODX_free(&plain);
  }
  // openLogFile was not called, so this also shows that printMessage does not create the log file
  // by itself.
  EXPECT_FALSE(fileExists(dir.file("ondrix.log")));
}

// A context whose callback drops every line (the nested QPs of SQP) says
// so, and its lines are not even formatted: the callback is not called.
TEST(PrintMessage, DiscardedOutputNeverReachesTheCallback) {
  CapturedContext c;
  c.ctx->options.outlev = 4;
  c.ctx->header.outputDiscarded = 1;
  EXPECT_EQ(printMessage(c.ctx, "x=%d\n", 3), 0);
  EXPECT_TRUE(c.log.lines.empty());
  // Clearing the flag brings the callback back at once, which shows that the flag is read at each
  // call and that outlev 4 was not what silenced the first message.
  c.ctx->header.outputDiscarded = 0;
  printMessage(c.ctx, "x=%d\n", 4);
  ASSERT_EQ(c.log.lines.size(), 1u);
  EXPECT_EQ(c.log.lines[0], "x=4\n");
}

TEST(PrintMessage, LongMessagesAreCutTo1024CharactersForTheCallback) {
  CapturedContext c;
  // Exactly 1024 characters pass uncut, so the limit counts text only and not a terminator. Of the
  // 1500 characters below, the first 1024 arrive and the rest are dropped.
  std::string exact(1024, 'a');
  printMessage(c.ctx, "%s", exact.c_str());
  std::string longer(1500, 'b');
  printMessage(c.ctx, "%s", longer.c_str());
  ASSERT_EQ(c.log.lines.size(), 2u);
  EXPECT_EQ(c.log.lines[0], exact);
  EXPECT_EQ(c.log.lines[1], std::string(1024, 'b'));
}

TEST(PrintMessage, UserTextIsNeverAFormat) {
  CapturedContext c;
  // The text goes in as the argument of %s, so its percent signs come out as plain characters.
  // Used as a format, it would make the formatter read arguments that were not passed.
  printMessage(c.ctx, "%s\n", "%s%n%d");
  EXPECT_EQ(c.log.all(), "%s%n%d\n");
}

TEST(PrintMessage, OutmodeRoutesToScreenFileOrBoth) {
  TempDir dir;
  ODX_context *ctx = ODX_new();
  setOutdir(ctx, dir.path + "/");

  // outmode 1 without an open log file: the text is lost.
  ctx->options.outmode = 1;
  CaptureStdout();
  printMessage(ctx, "lost\n");
  EXPECT_EQ(GetCapturedStdout(), "");

  // The file stays open while outmode changes below. Each message follows the mode in force at its
  // own call, so one context can show all three routes.
  openLogFile(ctx);
  ASSERT_NE(ctx->run.logFile, nullptr);
  CaptureStdout();
  printMessage(ctx, "file only\n");
  ctx->options.outmode = 2;
  printMessage(ctx, "both\n");
  ctx->options.outmode = 0;
  printMessage(ctx, "screen only\n");
  EXPECT_EQ(GetCapturedStdout(), "both\nscreen only\n");
  // The file is read while the context still has it open, so the text must already have been
  // flushed when printMessage returns.
  EXPECT_EQ(readFile(dir.file("ondrix.log")), "file only\nboth\n");
  ODX_free(&ctx);
}

TEST(PrintMessage, LogFileOpensOnlyWhenAsked) {
  TempDir dir;
  struct Case {
    int outmode, outlev;
    bool callback, opens;
  };
  // The file opens only with outmode 1 or 2, a positive outlev and no callback. The last three
  // rows break one of these conditions or keep them all, and the final row shows that a callback
  // wins over outmode 1.
  const Case cases[] = {
      {0, 2, false, false}, {1, 2, false, true}, {2, 2, false, true}, {1, 0, false, false}, {1, 2, true, false},
  };
  for (const Case &tc : cases) {
    CapturedLog log;
    ODX_context *ctx = tc.callback ? ODX_new_puts(&CapturedLog::collect, &log) : ODX_new();
    setOutdir(ctx, dir.path + "/");
    ctx->options.outmode = tc.outmode;
    ctx->options.outlev = tc.outlev;
    openLogFile(ctx);
    EXPECT_EQ(ctx->run.logFile != nullptr, tc.opens) << tc.outmode << " " << tc.outlev << " " << tc.callback;
    ODX_free(&ctx);
  }
}

TEST(PrintMessage, FailedLogFileOpenFallsBackToTheScreen) {
  TempDir dir;
  ODX_context *ctx = ODX_new();
  // The directory does not exist, so opening the file in it fails. The trailing slash matters
  // because the file name is appended directly to outdir.
  setOutdir(ctx, dir.path + "/missing/");
  ctx->options.outmode = 1;
  CaptureStderr();
  openLogFile(ctx);
  std::string err = GetCapturedStderr();
  EXPECT_EQ(err, "Error opening " + dir.path + "/missing/ondrix.log.\n" +
                     "WARNING: Could not open file ondrix.log.\n"
                     "         Output will be sent to the screen (outmode=0).\n");
  // Resetting the mode to 0 keeps later messages visible; with outmode 1 and no open file they
  // would be lost.
  EXPECT_EQ(ctx->options.outmode, 0);
  EXPECT_EQ(ctx->run.logFile, nullptr);
  ODX_free(&ctx);
}

TEST(OutputFiles, DebugFilesGetARuleOnlyWhenAppending) {
  TempDir dir;
  for (int outappend : {0, 1}) {
    ODX_context *ctx = ODX_new();
    setOutdir(ctx, dir.path + "/");
    ctx->options.outappend = outappend;
    // Each setting gets its own file name, so the appending pass also starts with a file that does
    // not exist yet.
    std::string name = "odbg_summIP" + std::to_string(outappend) + ".log";
    FILE *f = openOutputFile(ctx, name.c_str(), 1, 0);
    ASSERT_NE(f, nullptr);
    fputs("run\n", f);
    fclose(f);
    // The second opening tells the modes apart: without outappend it discards the first run's
    // text, with it the new text goes after the old. When appending, the rule is written even at
    // the top of a new file, hence two rules for two runs.
    f = openOutputFile(ctx, name.c_str(), 1, 0);
    fputs("run\n", f);
    fclose(f);
    std::string rule = "\n" + std::string(70, '=') + "\n";
    if (outappend)
      EXPECT_EQ(readFile(dir.file(name)), rule + "run\n" + rule + "run\n");
    else
      EXPECT_EQ(readFile(dir.file(name)), "run\n");
    ODX_free(&ctx);
  }
}

TEST(Outdir, CheckTable) {
  TempDir dir;
  struct Case {
    std::string value;
    std::string expected;  // empty: dropped
  };
  // Both spellings of the current directory end as a null outdir. Other existing directories end
  // with exactly one slash, added only when it is missing, so that file names can be appended
  // directly.
  const Case cases[] = {
      {".", ""},
      {"./", ""},
      {dir.path, dir.path + "/"},
      {dir.path + "/", dir.path + "/"},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    setOutdir(c.ctx, tc.value);
    guardedCall(c.ctx, [&] { checkOutdir(c.ctx); return 0; });
    if (tc.expected.empty())
      EXPECT_EQ(c.ctx->options.outdir, nullptr) << tc.value;
    else
      EXPECT_STREQ(c.ctx->options.outdir, tc.expected.c_str()) << tc.value;
    EXPECT_EQ(c.log.all(), "") << tc.value;
  }

  CapturedContext c;
  std::string missing = dir.path + "/nowhere";
  setOutdir(c.ctx, missing);
  guardedCall(c.ctx, [&] { checkOutdir(c.ctx); return 0; });
  // A directory that cannot be found is dropped rather than treated as an error, and output falls
  // back to the current directory with a warning.
  EXPECT_EQ(c.ctx->options.outdir, nullptr);
  EXPECT_EQ(c.log.all(), "WARNING: Could not find outdir '" + missing + "'.\n" +
                             "         Unix error = ENOENT (no such entry).\n"
                             "         Output files will be in the current directory.\n");

  // A plain file is not a directory.
  FILE *f = fopen(dir.file("plain").c_str(), "w");
  fclose(f);
  CapturedContext d;
  setOutdir(d.ctx, dir.file("plain"));
  guardedCall(d.ctx, [&] { checkOutdir(d.ctx); return 0; });
  EXPECT_NE(d.log.all().find("         Unix error = ENOTDIR (not a directory).\n"), std::string::npos);
}
