/*
 * Looks options up by name and sets them by name, checking the return code, the out parameter, the
 * captured log and the stored field. The cases move from plain name comparison to id lookup, then
 * to the typed getters and setters, and last to the text setter, which hands its value to the
 * option-line interpreter. The entry points do not accept the same set of names, so the tables
 * list names that one takes and another refuses. Where a table compares the whole log, each row
 * gets its own CapturedContext, since messages and changed options would otherwise carry over.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "core/memory.h"
#include "driver/context_lifecycle.h"
#include "options/option_names.h"
#include "test_support.h"

namespace {
// The two codes are kept apart because the lookups use them differently. An unknown name gives
// RC_PARAM from the id and int lookups but RC_BAD from the double lookup, and a deprecated name
// gives RC_BAD from the first two.
constexpr int RC_PARAM = ODX_RC_BAD_PARAMINPUT;
constexpr int RC_BAD = ODX_RC_BAD_CONTEXT;

// The value of a numeric option, found by its name in the table.
double optionValue(ODX_context *ctx, const char *name) {
  // The scan skips rows without a name before calling strcmp, which must not get a null pointer.
  // The comparison is case-sensitive, so callers pass the table's own spelling, such as
  // "bar_feasible" and not the alias "feasible".
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (row.name == nullptr || strcmp(row.name, name) != 0) continue;
    // Every type other than OPTION_INT is read as a double, so this must not be asked for a string
    // option; the cplexlibname rows below pass a null option for that reason. An int such as
    // -2147483648 converts to double exactly, so one return type serves both.
    return row.type == OPTION_INT ? *optionInt(ctx, row) : *optionDouble(ctx, row);
  }
  // ADD_FAILURE records the failure and carries on, so a misspelt name fails the test even where
  // the expected value happens to be 0.
  ADD_FAILURE() << "no option " << name;
  return 0;
}
}  // namespace

TEST(OptionNames, CompareWithoutRegardToAsciiCase) {
  EXPECT_TRUE(namesEqual("MS_Enable", "ms_enable"));
  EXPECT_FALSE(namesEqual("ms_enabl", "ms_enable"));
  EXPECT_FALSE(namesEqual("ms_enable", "ms_enablex"));
  EXPECT_FALSE(namesEqual(nullptr, "x"));
  EXPECT_FALSE(namesEqual("\xc4", "\xe4"));  // no locale folding beyond ASCII
}

TEST(GetParamId, AcceptsDescriptorNamesHiddenNamesAndAliases) {
  struct Case {
    const char *name;
    int rc;
    int id;
    const char *log;
  };
  // Rejected rows expect id -7, the value preset before the call, so they prove that a failed
  // lookup leaves the out parameter alone. "nu" and "feastol_abs" are refused here although the
  // double lookup accepts them.
  const Case cases[] = {
      {"MS_ENABLE", 0, 1033, ""},
      {"multistart", 0, 1033, ""},
      {"blasoption", 0, 1042, ""},
      {"FEASTOLABS", 0, 1023, ""},
      {"maxtimecpu", 0, 1024, ""},
      {"mip_maxtimereal", 0, 2007, ""},
      {"presolve_dbg", 0, 1053, ""},
      {"presolve_debug", 0, 1053, ""},
      {"linsolver_inexact", 0, 1083, ""},
      {"linsolver_inexacttol", 0, 1084, ""},
      {"mip_heuristic_maxtimecpu", 0, 2024, ""},
      {"mip_heuristic_maxtimereal", 0, 2025, ""},
      {"alg", 0, 1003, ""},
      {"mu", 0, 1025, ""},
      {"feasmodetol", 0, 1021, ""},
      {"lpsolver", 0, 1012, ""},
      {"debug", 0, 1031, ""},
      {"outdir", 0, 1047, ""},
      {"feastol_abs", RC_PARAM, -7, ""},
      {"maxtime_cpu", RC_PARAM, -7, ""},
      {"mip_maxtime_cpu", RC_PARAM, -7, ""},
      {"simplex_maxit", RC_PARAM, -7, ""},
      {"nu", RC_PARAM, -7, ""},
      {"", RC_PARAM, -7, ""},
      {nullptr, RC_PARAM, -7, ""},
      {"iprint", RC_BAD, -7, "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"},
      {"Direct", RC_BAD, -7, "WARNING:  Option 'direct' deprecated, please use 'algorithm'.\n"},
  };
  for (const Case &tc : cases) {
    // A new context for each row lets the log be compared whole; the warning for "iprint" would
    // otherwise still be there when "Direct" is checked.
    CapturedContext c;
    int id = -7;
    EXPECT_EQ(ODX_get_param_id(c.ctx, tc.name, &id), tc.rc) << (tc.name ? tc.name : "null");
    EXPECT_EQ(id, tc.id) << (tc.name ? tc.name : "null");
    EXPECT_EQ(c.log.all(), tc.log);
  }
}

TEST(GetIntParamByName, ReadsIntOptionsByTheirNames) {
  struct Case {
    const char *name;
    int rc;
    int value;
  };
  CapturedContext c;
  // The values differ from each other so that a name reaching the wrong field shows up:
  // "maxcrossit" must give 3, "simplex_maxit" 9 and "maxit" 42.
  c.ctx->options.maxit = 42;
  c.ctx->options.bar_maxcrossit = 3;
  c.ctx->options.simplex_maxit = 9;
  c.ctx->lateOptions.debug = 2;
  const Case cases[] = {
      {"MaXiT", 0, 42},          {"maxcrossit", 0, 3},       {"bar_maxcrossit", 0, 3}, {"simplex_maxit", 0, 9},
      {"presolve_dbg", 0, 0},    {"debug", 0, 2},            {"feasible", 0, 0},       {"honorbnds", 0, 2},
      {"linsolver", RC_PARAM, 0}, {"scale", RC_PARAM, 0},     {"act_qpalg", RC_PARAM, 0},
      {"blasoption", RC_PARAM, 0}, {"linsolver_inexact", RC_PARAM, 0}, {"feastol", RC_PARAM, 0},
      {"alg", RC_PARAM, 0},      {"outdir", RC_PARAM, 0},
  };
  for (const Case &tc : cases) {
    // Unlike the id lookup, this getter overwrites the out parameter on failure: "linsolver"
    // returns RC_PARAM and turns the preset -7 into 0.
    int value = -7;
    EXPECT_EQ(ODX_get_int_param_by_name(c.ctx, tc.name, &value), tc.rc) << tc.name;
    EXPECT_EQ(value, tc.value) << tc.name;
  }
  int value = -7;
  EXPECT_EQ(ODX_get_int_param_by_name(c.ctx, "nout", &value), RC_BAD);
  EXPECT_EQ(value, 0);
  // Only the deprecated name logged (debug 2 adds the entry lines).
  EXPECT_NE(c.log.all().find("WARNING:  Option 'nout' deprecated, please use 'outmode'.\n"), std::string::npos);
}

TEST(DoubleParamByName, LooksUpDoubleNamesAndAliases) {
  struct Case {
    const char *name;
    int rc;
    double value;
  };
  // Both spellings with and without the underscore occur, but not for every option: "feastolabs"
  // and "feastol_abs" both work, while "mip_maxtime_cpu" works and "mip_maxtimecpu" does not. An
  // int option such as "maxit" is refused like an unknown name.
  const Case cases[] = {
      {"nu", 0, 10.0},
      {"feastolabs", 0, 1e-3},
      {"OPTTOLABS", 0, 1e-3},
      {"feastol_abs", 0, 1e-3},
      {"mu", 0, 0.1},
      {"feasmodetol", 0, 1e-4},
      {"mip_maxtime_cpu", 0, 1e8},
      {"tuner_maxtime_real", 0, 1e8},
      {"bar_initpi_mpec", 0, 0.0},
      {"linsolver_inexacttol", RC_BAD, 0.0},
      {"maxtimecpu", RC_BAD, 0.0},
      {"mip_maxtimecpu", RC_BAD, 0.0},
      {"maxit", RC_BAD, 0.0},
  };
  CapturedContext c;
  for (const Case &tc : cases) {
    // A refused name must replace the preset -7 by 0.0, so a caller that ignores the return code
    // reads zero and not its old value.
    double value = -7;
    EXPECT_EQ(ODX_get_double_param_by_name(c.ctx, tc.name, &value), tc.rc) << tc.name;
    EXPECT_EQ(value, tc.value) << tc.name;
  }
  // The alias "mu" has to reach bar_initmu whatever its case.
  EXPECT_EQ(ODX_set_double_param_by_name(c.ctx, "Mu", 0.5), 0);
  EXPECT_EQ(c.ctx->options.bar_initmu, 0.5);
  EXPECT_EQ(ODX_set_double_param_by_name(c.ctx, "nu", 2.5), 0);
  EXPECT_EQ(c.ctx->options.nu, 2.5);
  EXPECT_EQ(ODX_set_double_param_by_name(c.ctx, "linsolver_inexacttol", 0.5), RC_BAD);
  // The refused set leaves the field at its default of 1e-3, and the empty log below shows that
  // refused double names are not reported.
  EXPECT_EQ(c.ctx->options.linsolver_inexacttol, 1e-3);
  EXPECT_EQ(c.log.all(), "");
}

TEST(SetParamByName, GoesThroughTheOptionLineInterpreter) {
  struct Case {
    const char *name;
    const char *value;
    int rc;
    const char *log;
    const char *option;  // read back, as a number, when not null
    double stored;       // for a rejected value: the default
  };
  // A return of 0 does not prove that a value was stored: "iprint" only warns and leaves outlev at
  // 2. Integers follow the C prefixes, so "0x2" gives 2 and "010" gives 8. The int range is tested
  // at its edges: -2147483648 is stored, 2147483648 is refused. The "%s%n" row requires the name
  // to be logged as plain text and not used as a format.
  const Case cases[] = {
      {"algorithm", "active", 0, "", "algorithm", 3},
      {"Algorithm", "0x2", 0, "", "algorithm", 2},
      {"maxit", "010", 0, "", "maxit", 8},  // octal
      {"maxit", "-2147483648", 0, "", "maxit", -2147483648.0},
      {"maxit", "5 6", 0, "", "maxit", 5},  // one token; trailing characters ignored
      {"linsolver", "ma86", 0, "", "linsolver", 7},
      {"hessopt", "gauss_newton", 0, "", "hessopt", 7},
      {"feasible", "yes", 0, "", "bar_feasible", 1},
      {"outmode", "50", 0, "", "outmode", 50},
      {"debug", "500", 0, "", "debug", 500},
      {"mip_method", "4", 0, "", "mip_method", 4},
      {"feastol", "1.5e-7xyz", 0, "", "feastol", 1.5e-7},
      {"cplexlibname", "lib cplex.so", 0, "", nullptr, 0},
      {"iprint", "3", 0, "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n", "outlev", 2},
      {"outlev", "9", 1, "ODX_set_param finds value 9 for 'outlev' out of range (maximum is 6)\n", "outlev", 2},
      {"feasible", "stay", 1, "ODX_set_param detects syntax error for 'feasible'\n", "bar_feasible", 0},
      {"maxit", "many", 1, "ODX_set_param detects syntax error for 'maxit'\n", "maxit", 0},
      {"maxit", nullptr, 1, "ODX_set_param missing argument for 'maxit'\n", "maxit", 0},
      {"maxit", "99999999999", 1, "Required numerical parameter not understood for maxit, line -1\n", "maxit", 0},
      {"maxit", "2147483648", 1, "Required numerical parameter not understood for maxit, line -1\n", "maxit", 0},
      {"feastol", "abc", 1, "Required numerical parameter not understood for feastol, line -1\n", "feastol", 1e-6},
      {"feastol", "-inf", 0, "", "feastol", -HUGE_VAL},  // as ODX_set_double_param takes it
      {"feastol", "-", 1, "Required numerical parameter not understood for feastol, line -1\n", "feastol", 1e-6},
      {"cplexlibname", nullptr, 1, "Argument for cplexlibname missing, line -1\n", nullptr, 0},
      {"nosuchoption", "1", 1, "ODX_set_param found unknown token 'nosuchoption'\n", nullptr, 0},
      {"%s%n", "1", 1, "ODX_set_param found unknown token '%s%n'\n", nullptr, 0},
      {nullptr, "1", 1, "", nullptr, 0},
  };
  for (const Case &tc : cases) {
    // Rejected rows compare against defaults, so no earlier row may have touched the option: after
    // "many", maxit must still read 0.
    CapturedContext c;
    const char *label = tc.name ? tc.name : "null";
    EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, tc.name, tc.value), tc.rc) << label;
    EXPECT_EQ(c.log.all(), tc.log) << label;
    if (tc.option != nullptr) EXPECT_EQ(optionValue(c.ctx, tc.option), tc.stored) << label;
  }
  CapturedContext c;
  // String options cannot go through optionValue, so the stored text is checked here. The blank
  // must survive, whereas the int row "5 6" keeps only its first token.
  ODX_set_char_param_by_name(c.ctx, "cplexlibname", "lib cplex.so");
  EXPECT_STREQ(c.ctx->options.cplexlibname, "lib cplex.so");
}

TEST(SetParamByName, IntValuesAreFormattedForTheInterpreter) {
  CapturedContext c;
  EXPECT_EQ(ODX_set_int_param_by_name(c.ctx, "algorithm", 3), 0);
  EXPECT_EQ(c.ctx->options.algorithm, 3);
  // 9 lies above the maximum of 6, so the call returns 1 and outlev keeps its default 2, with the
  // same message as for the text "9".
  EXPECT_EQ(ODX_set_int_param_by_name(c.ctx, "outlev", 9), 1);
  EXPECT_EQ(c.ctx->options.outlev, 2);
  // A negative number has to pass through the formatting with its sign; the single message in the
  // log shows that -1 drew no complaint.
  EXPECT_EQ(ODX_set_int_param_by_name(c.ctx, "bar_maxrefactor", -1), 0);
  EXPECT_EQ(c.log.all(), "ODX_set_param finds value 9 for 'outlev' out of range (maximum is 6)\n");
}

TEST(SetParamByName, DerivativeOptionsAreFixedAfterLoadingEvenInWorkers) {
  // The log is declared before the context because the context holds its address for the callback;
  // it must exist until ODX_free has run.
  CapturedLog log;
  ODX_context *ctx = createSubsolverContext(&CapturedLog::collect, &log, SUBSOLVER_TUNER);
  // Setting the flag directly puts the context into the loaded state without building a problem.
  ctx->header.problemLoaded = 1;
  // The call reports success although nothing changes: hessopt stays 1, and only the warning tells
  // the caller.
  EXPECT_EQ(ODX_set_char_param_by_name(ctx, "hessopt", "bfgs"), 0);
  EXPECT_EQ(ctx->options.hessopt, 1);
  EXPECT_EQ(log.all(), "WARNING:  Cannot change 'hessopt' after calling ODX_init_problem.\n");
  ODX_free(&ctx);
}

TEST(SetParamByName, OutdirKeepsBlanksAndIsChecked) {
  TempDir dir;
  std::string withBlank = dir.file("two words");
  ASSERT_EQ(mkdir(withBlank.c_str(), 0700), 0);
  CapturedContext c;
  EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, "outdir", withBlank.c_str()), 0);
  // The path is stored with a slash added at its end, and the blank inside it does not cut it
  // short.
  EXPECT_EQ(std::string(c.ctx->options.outdir), withBlank + "/");
  EXPECT_EQ(c.log.all(), "");
}

TEST(SetParamByName, TunerOptionsFileGoesToTheTunerLoader) {
  TempDir dir;
  CapturedContext c;
  // Only the name is formed and no file is written, so opening it must fail; the stored path then
  // has to stay null.
  const std::string missing = dir.file("none.opt");
  EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, "TUNER_OPTIONSFILE", missing.c_str()), ODX_RC_OPTIONS_FILE_ERR);
  EXPECT_EQ(c.ctx->options.tuner_optionsfile, nullptr);
  EXPECT_EQ(c.log.all(), "WARNING: Ondrix could not open file '" + missing + "' for input.\n");
  // One line names one option with two values to try, so tunedOptionCount must become 1, not 2.
  writeFile(dir.file("t.opt"), "feastol 1e-6 1e-8\n");
  EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, "TUNER_OPTIONSFILE", dir.file("t.opt").c_str()), 0);
  EXPECT_EQ(std::string(c.ctx->options.tuner_optionsfile), dir.file("t.opt"));
  EXPECT_EQ(c.ctx->tunerTable.tunedOptionCount, 1);
}

TEST(SetParamByName, OutOfMemoryEndsWith503) {
  CapturedContext c;
  // Armed only after the context exists, so the failure hits the setter's allocation and not the
  // context's own setup.
  setAllocationFailureCountdown(1);
  EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, "veltralibname", "libvltr.so"), ODX_RC_OUT_OF_MEMORY);
  // Disarmed before the retry on the same context, which must succeed: a failed allocation may
  // leave neither a half-set name nor an unusable context.
  setAllocationFailureCountdown(0);
  EXPECT_EQ(c.ctx->options.veltralibname, nullptr);
  EXPECT_EQ(ODX_set_char_param_by_name(c.ctx, "veltralibname", "libvltr.so"), 0);
  EXPECT_STREQ(c.ctx->options.veltralibname, "libvltr.so");
}
