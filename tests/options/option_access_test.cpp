/*
 * Drives the public calls that set and read options, and pins their return codes, exact log texts
 * and effects on the context. Tables of cases cover ids that are accepted, clamped, deprecated or
 * of another type, and separate tests cover setters with side effects, such as opening a log file
 * or loading a Tuner file. The SetterState tests then put a context into a latched, solving or
 * null state and check which calls are refused, and with which message. Several tests call a
 * setter again after a failure, which would hang if the mutex had been left locked.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "core/memory.h"
#include "driver/context_lifecycle.h"
#include "options/option_table.h"
#include "test_support.h"

namespace {
constexpr int RC_PARAM = ODX_RC_BAD_PARAMINPUT;

// One call of ODX_set_int_param on a new context, with the result it must have. For a refused id,
// stored is not looked at.
struct IntSetCase {
  int id;
  int value;
  int rc;
  int stored;  // read back by ODX_get_int_param when rc is 0
  // Compared with the whole log, so an empty text demands that the call was silent.
  const char *log;
};
}  // namespace

TEST(SetIntParam, StoresClampsAndRefusesById) {
  // Only some options are clamped: outlev 9 becomes 6 and -3 becomes 0, but maxit keeps -5. An id
  // that exists with another type is reported as unknown too: 1035 is a double option and outdir a
  // string, so both are refused here.
  const IntSetCase cases[] = {
      {ODX_PARAM_OUTLEV, 9, 0, 6, ""},
      {ODX_PARAM_OUTLEV, -3, 0, 0, ""},
      {ODX_PARAM_OUTMODE, -1, 0, 0, ""},
      {ODX_PARAM_ALGORITHM, 17, 0, 17, ""},  // checked only when a solve starts
      {ODX_PARAM_MAXIT, -5, 0, -5, ""},
      {ODX_PARAM_HESSOPT, 2, 0, 2, ""},
      {ODX_PARAM_DEBUG, 1, 0, 1, ""},
      {1053, 2, 0, 2, ""},  // the hidden int options
      {1083, 1, 0, 1, ""},
      {4002, 77, 0, 77, ""},
      {1018, 1, RC_PARAM, 0, "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n"},
      {1035, 5, RC_PARAM, 0, "ODX_set_int_param() Unknown parameter 1035\n"},
      {ODX_PARAM_OUTDIR, 5, RC_PARAM, 0, "ODX_set_int_param() Unknown parameter 1047\n"},
      {2024, 1, RC_PARAM, 0, "ODX_set_int_param() Unknown parameter 2024\n"},
      {0, 1, RC_PARAM, 0, "ODX_set_int_param() Unknown parameter 0\n"},
      {5000, 1, RC_PARAM, 0, "ODX_set_int_param() Unknown parameter 5000\n"},
  };
  for (const IntSetCase &tc : cases) {
    CapturedContext c;
    EXPECT_EQ(ODX_set_int_param(c.ctx, tc.id, tc.value), tc.rc) << tc.id;
    EXPECT_EQ(c.log.all(), tc.log) << tc.id;
    if (tc.rc == 0) {
      // The odd start value shows whether the getter wrote anything.
      int value = -99;
      EXPECT_EQ(ODX_get_int_param(c.ctx, tc.id, &value), 0) << tc.id;
      EXPECT_EQ(value, tc.stored) << tc.id;
    }
    // The mutex was released on every path.
    EXPECT_EQ(ODX_set_int_param(c.ctx, ODX_PARAM_MAXIT, 3), 0) << tc.id;
  }
}

TEST(SetIntParam, Option999IsSettableButNotReadable) {
  CapturedContext c;
  EXPECT_EQ(ODX_set_int_param(c.ctx, 999, 4), 0);
  EXPECT_EQ(c.ctx->lateOptions.option999, 4);
  int value = -99;
  EXPECT_EQ(ODX_get_int_param(c.ctx, 999, &value), RC_PARAM);
  // A refused id must leave the caller's variable as it was.
  EXPECT_EQ(value, -99);
  EXPECT_EQ(c.log.all(), "ODX_get_int_param() Unknown parameter 999\n");
}

TEST(SetIntParam, DerivativeOptionsAreFixedAfterLoadingExceptInWorkers) {
  struct Case {
    int kind;  // 0: an application's context
    int id;
    const char *name;
    bool stored;
  };
  // Both options default to 1 and each case tries to set 2, so the value read back tells whether
  // the change was taken. Tuner, multistart and multi-algorithm workers may change them, while
  // node solvers are held to the same rule as an application.
  const Case cases[] = {
      {0, ODX_PARAM_HESSOPT, "hessopt", false},
      {0, ODX_PARAM_GRADOPT, "gradopt", false},
      {SUBSOLVER_TUNER, ODX_PARAM_HESSOPT, "hessopt", true},
      {SUBSOLVER_MULTISTART, ODX_PARAM_GRADOPT, "gradopt", true},
      {SUBSOLVER_MULTIALG, ODX_PARAM_HESSOPT, "hessopt", true},
      {SUBSOLVER_NODE, ODX_PARAM_HESSOPT, "hessopt", false},
  };
  for (const Case &tc : cases) {
    CapturedLog log;
    ODX_context *ctx = createSubsolverContext(&CapturedLog::collect, &log, tc.kind);
    // Set directly, to reach the state after loading without building a problem.
    ctx->header.problemLoaded = 1;
    // The call returns 0 even when the change is ignored, so a caller learns of it only from the
    // warning or by reading the value back.
    EXPECT_EQ(ODX_set_int_param(ctx, tc.id, 2), 0);
    int value = 0;
    ODX_get_int_param(ctx, tc.id, &value);
    EXPECT_EQ(value, tc.stored ? 2 : 1) << tc.kind << " " << tc.name;
    std::string warning = std::string("WARNING:  Cannot change '") + tc.name + "' after calling ODX_init_problem.\n";
    EXPECT_EQ(log.all(), tc.stored ? "" : warning) << tc.kind;
    ODX_free(&ctx);
  }
}

TEST(SetIntParam, OutlevAndOutmodeOpenTheLogFileWhenItBecomesNeeded) {
  TempDir dir;
  ODX_context *ctx = ODX_new();
  // outdir has to be set before outmode, because the log file is opened by the outmode call itself
  // and lands in the directory known at that moment.
  EXPECT_EQ(ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, dir.path.c_str()), 0);

  // outmode 5 is kept as 2 (both) and opens ondrix.log.
  EXPECT_EQ(ODX_set_int_param(ctx, ODX_PARAM_OUTMODE, 5), 0);
  EXPECT_EQ(ctx->options.outmode, 2);
  EXPECT_TRUE(fileExists(dir.file("ondrix.log")));
  EXPECT_NE(ctx->run.logFile, nullptr);
  ODX_free(&ctx);

  // With outlev 0 no file is opened; raising outlev opens it.
  TempDir other;
  ctx = ODX_new();
  ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, other.path.c_str());
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  // Mode 1 asks for a file, but at outlev 0 there is nothing to write, so opening is put off until
  // outlev is raised.
  ODX_set_int_param(ctx, ODX_PARAM_OUTMODE, 1);
  EXPECT_FALSE(fileExists(other.file("ondrix.log")));
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 3);
  EXPECT_TRUE(fileExists(other.file("ondrix.log")));
  ODX_free(&ctx);
}

TEST(GetIntParam, DeprecatedIdWritesMinusOne) {
  CapturedContext c;
  int value = 5;
  EXPECT_EQ(ODX_get_int_param(c.ctx, 1018, &value), RC_PARAM);
  // Unlike an unknown id, which leaves the variable untouched, a deprecated one overwrites it with
  // -1 and still returns the error code.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(c.log.all(), "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n");
  // A null destination has its own code, even though the id is valid.
  EXPECT_EQ(ODX_get_int_param(c.ctx, ODX_PARAM_MAXIT, nullptr), ODX_RC_NULL_POINTER);
}

TEST(DoubleParam, SetAndGetById) {
  struct Case {
    int id;
    double value;
    int rc;
    const char *log;
  };
  // The mirror image of the int table: 1035 is accepted here and refused there, while the int
  // option maxit is refused here.
  const Case cases[] = {
      {1035, 5.0, 0, ""},
      {1084, 0.25, 0, ""},  // hidden
      {ODX_PARAM_FEASTOL_ABS, 1e-9, 0, ""},
      {2024, 1.0, RC_PARAM, "ODX_set_double_param() Unknown parameter 2024\n"},
      {2025, 1.0, RC_PARAM, "ODX_set_double_param() Unknown parameter 2025\n"},
      {0, 1.0, RC_PARAM, "ODX_set_double_param() Unknown parameter 0\n"},  // nu has no id
      {ODX_PARAM_MAXIT, 1.0, RC_PARAM, "ODX_set_double_param() Unknown parameter 1014\n"},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    EXPECT_EQ(ODX_set_double_param(c.ctx, tc.id, tc.value), tc.rc) << tc.id;
    // The log has to be compared before the getter runs, since a refused getter adds a line of its
    // own.
    EXPECT_EQ(c.log.all(), tc.log) << tc.id;
    double value = -99;
    EXPECT_EQ(ODX_get_double_param(c.ctx, tc.id, &value), tc.rc) << tc.id;
    // The comparison is exact: the setter must store the double unchanged, without rounding or
    // clamping.
    if (tc.rc == 0) EXPECT_EQ(value, tc.value) << tc.id;
  }
  CapturedContext c;
  double value = 0;
  EXPECT_EQ(ODX_get_double_param(c.ctx, 2024, &value), RC_PARAM);
  EXPECT_EQ(c.log.all(), "ODX_get_double_param() Unknown parameter 2024\n");
  EXPECT_DOUBLE_EQ(c.ctx->options.ms_maxbndrange, 1000.0);
}

TEST(SetCharParam, ValueCheckedFirstThenIdThenState) {
  struct Case {
    ODX_context *ctx;
    int id;
    const char *value;
    int rc;
  };
  // All cases share this context. The refused ones come first and the one that stores comes last,
  // so the check after the loop sees its text.
  CapturedContext c;
  // The codes tell which check failed: -1 for an empty or null value, -2 for an id that is not a
  // string option. The null context with an empty value gets -1, so the value is looked at before
  // the context.
  const Case cases[] = {
      {c.ctx, ODX_PARAM_OUTDIR, "", -1},
      {c.ctx, ODX_PARAM_OUTDIR, nullptr, -1},
      {nullptr, ODX_PARAM_OUTDIR, "", -1},  // before the context check
      {c.ctx, ODX_PARAM_ALGORITHM, "x", -2},
      {c.ctx, 2024, "x", -2},
      {c.ctx, ODX_PARAM_CPLEXLIB, "libcplex.so", 0},
  };
  for (const Case &tc : cases)
    EXPECT_EQ(ODX_set_char_param(tc.ctx, tc.id, tc.value), tc.rc) << tc.id << " " << (tc.value ? tc.value : "null");
  EXPECT_STREQ(c.ctx->options.cplexlibname, "libcplex.so");
}

TEST(SetCharParam, ReplacesTheOwnedCopy) {
  CapturedContext c;
  std::string text = "first.so";
  ASSERT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_VELTRALIB, text.c_str()), 0);
  text[0] = 'X';  // the context holds its own copy
  EXPECT_STREQ(c.ctx->options.veltralibname, "first.so");
  ASSERT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_VELTRALIB, "second.so"), 0);
  EXPECT_STREQ(c.ctx->options.veltralibname, "second.so");
  // The reset has to release the text as well as clear the pointer, and the option must accept a
  // new text afterwards.
  EXPECT_EQ(ODX_reset_params_to_defaults(c.ctx), 0);
  EXPECT_EQ(c.ctx->options.veltralibname, nullptr);
  ASSERT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_VELTRALIB, "third.so"), 0);
  // The leak checker sees any copy that reset, re-set or free misses.
}

TEST(SetCharParam, BlasLibraryNameAsksForAReload) {
  CapturedContext c;
  // Set by hand, so that the setter's clearing of it can be seen.
  c.ctx->blas.blasLoaded = 1;
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_BLASOPTIONLIB, "/opt/blas/libmyblas.so"), 0);
  EXPECT_EQ(c.ctx->blas.blasLoaded, 0);
  EXPECT_STREQ(c.ctx->options.blasoptionlib, "/opt/blas/libmyblas.so");
}

TEST(SetCharParam, OutdirIsCheckedUnderTheSetter) {
  TempDir dir;
  CapturedContext c;
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_OUTDIR, dir.path.c_str()), 0);
  // The stored form ends in a slash even if the caller left it out, so a file name can be appended
  // directly.
  EXPECT_EQ(std::string(c.ctx->options.outdir), dir.path + "/");
  EXPECT_EQ(c.log.all(), "");

  std::string missing = dir.file("missing");
  // A missing directory is not an error for the caller: the call returns 0 with a warning. The
  // valid outdir set before is dropped rather than kept, so the field ends up null.
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_OUTDIR, missing.c_str()), 0);
  EXPECT_EQ(c.ctx->options.outdir, nullptr);
  EXPECT_EQ(c.log.all(), "WARNING: Could not find outdir '" + missing +
                             "'.\n"
                             "         Unix error = ENOENT (no such entry).\n"
                             "         Output files will be in the current directory.\n");
}

TEST(SetCharParam, TunerOptionsFileGoesToTheTunerLoader) {
  TempDir dir;
  CapturedContext c;
  const std::string path = dir.file("tuner.opt");
  // The file is read during the call, so a path that cannot be opened fails here and not at the
  // next solve.
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_TUNER_OPTIONSFILE, path.c_str()), ODX_RC_OPTIONS_FILE_ERR);
  EXPECT_EQ(c.log.all(), "WARNING: Ondrix could not open file '" + path + "' for input.\n");
  writeFile(path, "bar_murule 1 4\n");
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_TUNER_OPTIONSFILE, path.c_str()), 0);
  // One option with the two values 1 and 4 makes two combinations to try.
  EXPECT_EQ(c.ctx->tunerTable.combinationCount, 2);
}

TEST(SetCharParam, OutOfMemoryKeepsTheOldTextAndReleasesTheMutex) {
  CapturedContext c;
  ASSERT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_CPLEXLIB, "old.so"), 0);
  // Makes the next allocation fail, which is the one for the new text.
  setAllocationFailureCountdown(1);
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_CPLEXLIB, "new.so"), ODX_RC_OUT_OF_MEMORY);
  // Switches the forced failure off, so that the later calls can allocate again.
  setAllocationFailureCountdown(0);
  // The old text must survive, so it may not be released before the new block has been obtained.
  EXPECT_STREQ(c.ctx->options.cplexlibname, "old.so");
  EXPECT_EQ(c.log.all(), "ERROR: Not enough memory.\n");
  // Success here also shows that the failure did not latch an error on the context.
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_CPLEXLIB, "new.so"), 0);
}

TEST(SetterState, LatchedContextRefusesSilentlyExceptTheStringSetter) {
  CapturedContext c;
  c.ctx->header.errorLatched = 1;
  EXPECT_EQ(ODX_set_int_param(c.ctx, ODX_PARAM_MAXIT, 100), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_double_param(c.ctx, ODX_PARAM_FEASTOL, 1.0), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_int_param_by_name(c.ctx, "maxit", 100), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_double_param_by_name(c.ctx, "feastol", 1.0), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, "maxit", "100"), ODX_RC_ILLEGAL_CALL);
  // The path does not exist, yet no message about it may appear: the state is checked before the
  // file is opened.
  EXPECT_EQ(ODX_load_param_file(c.ctx, "/nonexistent"), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(c.log.all(), "");
  EXPECT_EQ(c.ctx->options.maxit, 0);
  // The exception in the test's name: setting a string by id still works on a latched context.
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_CPLEXLIB, "lib.so"), 0);
}

TEST(SetterState, SolvingContextRefusesEverySetterWithoutWaitingForTheMutex) {
  CapturedContext c;
  c.ctx->header.solving = 1;
  pthread_mutex_lock(&c.ctx->contextMutex);  // as a running solve holds it
  // The solving flag has to be read before locking. A setter that locked first would wait here for
  // a mutex its own thread holds.
  EXPECT_EQ(ODX_set_int_param(c.ctx, ODX_PARAM_MAXIT, 1), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_double_param(c.ctx, ODX_PARAM_FEASTOL, 1.0), ODX_RC_ILLEGAL_CALL);
  // Refused like the others but without a warning, which is why the expected log has six lines for
  // seven calls.
  EXPECT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_OUTDIR, "/tmp"), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_int_param_by_name(c.ctx, "maxit", 1), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_double_param_by_name(c.ctx, "feastol", 1.0), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, "maxit", "1"), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ODX_load_param_file(c.ctx, "/nonexistent"), ODX_RC_ILLEGAL_CALL);
  pthread_mutex_unlock(&c.ctx->contextMutex);
  EXPECT_EQ(c.log.all(),
            "WARNING: Cannot call ODX_set_int_param while solving.\n"
            "WARNING: Cannot call ODX_set_double_param while solving.\n"
            "WARNING: Cannot call ODX_set_int_param_by_name while solving.\n"
            "WARNING: Cannot call ODX_set_double_param_by_name while solving.\n"
            "WARNING: Cannot call ODX_set_char_param_by_name while solving.\n"
            "WARNING: Cannot call ODX_load_param_file while solving.\n");
  c.ctx->header.solving = 0;
}

TEST(SetterState, WorkersTakeByIdSettingsWhileSolving) {
  CapturedLog log;
  // For this kind of context the setters by id skip the solving check, so a worker can be
  // configured while its flag is up.
  ODX_context *ctx = createSubsolverContext(&CapturedLog::collect, &log, SUBSOLVER_MULTISTART);
  ctx->header.solving = 1;
  EXPECT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 7), 0);
  EXPECT_EQ(ODX_set_double_param(ctx, ODX_PARAM_FEASTOL, 0.5), 0);
  // The exemption does not reach the setters by name: the 8 is refused and maxit stays at 7.
  EXPECT_EQ(ODX_set_int_param_by_name(ctx, "maxit", 8), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(ctx->options.maxit, 7);
  EXPECT_EQ(ctx->options.feastol, 0.5);
  EXPECT_EQ(log.all(), "WARNING: Cannot call ODX_set_int_param_by_name while solving.\n");
  ctx->header.solving = 0;
  ODX_free(&ctx);
}

TEST(SetterState, BadContextIsRefusedByEveryAccessFunction) {
  ODX_context *bad = nullptr;
  int i;
  double d;
  // Without a context there is no log callback to report to, so the message goes to stderr and is
  // captured there.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ODX_set_int_param(bad, 1014, 1), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(ODX_get_int_param(bad, 1014, &i), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(ODX_set_double_param(bad, 1022, 1), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(ODX_get_double_param(bad, 1022, &d), ODX_RC_BAD_CONTEXT);
  // The value must not be empty here, or the call would return the code for a bad value before it
  // looked at the context.
  EXPECT_EQ(ODX_set_char_param(bad, 1047, "x"), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(ODX_get_param_id(bad, "maxit", &i), ODX_RC_BAD_CONTEXT);
  EXPECT_EQ(ODX_save_param_file(bad, "/tmp/x"), ODX_RC_BAD_CONTEXT);
  std::string err = testing::internal::GetCapturedStderr();
  // Two of the messages are checked, one from a setter and one from a file function, to show that
  // each carries the name of the function called.
  EXPECT_NE(err.find("Fatal: ODX_set_int_param() passed NULL for ondrix context pointer.\n"), std::string::npos);
  EXPECT_NE(err.find("Fatal: ODX_save_param_file() passed NULL for ondrix context pointer.\n"), std::string::npos);
}
