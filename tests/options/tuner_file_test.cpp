// The Tuner options file: which lines become tuned options, with which
// values and place values, the messages of the refused lines, and the
// options left as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/tuner_table.h"
#include "options/option_access.h"
#include "options/option_table.h"
#include "test_support.h"

namespace {
// A copy of one tuned option that gtest can compare. placeValue is the product of the value counts
// of the entries before it, 1 for the first.
struct Entry {
  std::string name;
  std::vector<double> values;
  int64_t placeValue;
  int64_t kind;
};

// Copies the entries in table order, which is not always the order of the lines: the algorithm
// goes last.
std::vector<Entry> entries(ODX_context *ctx) {
  std::vector<Entry> out;
  const TunerTable &t = ctx->tunerTable;
  for (int i = 0; i < t.tunedOptionCount; i++) {
    const TunedOption &o = t.tuned[i];
    out.push_back({o.optionName, std::vector<double>(o.values, o.values + o.valueCount), o.placeValue, o.valueKind});
  }
  return out;
}

// Both ends are included: range(1, 6) holds six values.
std::vector<double> range(int first, int last) {
  std::vector<double> v;
  for (int i = first; i <= last; i++) v.push_back(i);
  return v;
}

// Loads text as a Tuner options file into a fresh captured context.
struct Loaded {
  // Members are destroyed in reverse order, so the context goes before the directory that holds
  // its file.
  TempDir dir;
  CapturedContext c;
  int rc;
  explicit Loaded(const std::string &text, int hessopt = 0) {
    // Set before the load, because the loader checks lmsize against hessopt as it reads the line.
    // 0 leaves the option at its default.
    if (hessopt != 0) ODX_set_int_param(c.ctx, ODX_PARAM_HESSOPT, hessopt);
    writeFile(dir.file("tune.opt"), text);
    // Kept for the test to check, as a constructor cannot use gtest's fatal assertions.
    rc = ODX_load_tuner_file(c.ctx, dir.file("tune.opt").c_str());
  }
};
}  // namespace

TEST(TunerFile, ThreeLinesGiveThreeEntriesWithTheAlgorithmLast) {
  // The algorithm stands on the second line but becomes the third entry. bar_murule has no values
  // of its own and gets its full list, 1 to 6.
  Loaded l("bar_murule\nalgorithm 1 3\nfeastol 1e-6 1e-8\n");
  ASSERT_EQ(l.rc, 0);
  const std::vector<Entry> e = entries(l.c.ctx);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, "bar_murule");
  EXPECT_EQ(e[0].values, range(1, 6));
  EXPECT_EQ(e[0].placeValue, 1);
  EXPECT_EQ(e[0].kind, TUNER_VALUE_INT);
  EXPECT_EQ(e[1].name, "feastol");
  EXPECT_EQ(e[1].values, (std::vector<double>{1e-6, 1e-8}));
  // Six bar_murule values come before. The algorithm's place value is then 6 * 2 = 12, and its own
  // two values make 12 * 2 = 24 combinations.
  EXPECT_EQ(e[1].placeValue, 6);
  EXPECT_EQ(e[1].kind, TUNER_VALUE_DOUBLE);
  EXPECT_EQ(e[2].name, "algorithm");
  EXPECT_EQ(e[2].values, (std::vector<double>{1, 3}));
  EXPECT_EQ(e[2].placeValue, 12);
  EXPECT_EQ(l.c.ctx->tunerTable.combinationCount, 24);
  EXPECT_EQ(l.c.ctx->tunerTable.algorithmTuned, 1);
  EXPECT_EQ(l.c.ctx->header.tunerFileLoaded, 1);
  EXPECT_EQ(l.c.log.all(), "");
}

TEST(TunerFile, RefusedLinesAndTheirMessages) {
  struct Case {
    const char *text;
    int hessopt;
    std::vector<std::string> names;  // the entries left
    // The whole log expected, or nullptr where only the closing "ignoring option" warning is
    // looked for.
    const char *log;
  };
  // Names match whatever their case, and the message repeats the name as the file spells it. In
  // the first case the entry from the first line stays.
  const Case cases[] = {
      {"bar_murule 1 2\nBAR_MURULE 3\n", 0, {"bar_murule"},
       "Tuning option BAR_MURULE has been set multiple times in the Tuner options file.\n"
       "Only the first setting will be used.\n"},
      {"maxcgit\n", 0, {}, "Ondrix Tuner ignoring option maxcgit, which has no tuning value settings.\n"},
      {"outlev 2\n", 0, {}, "Ondrix Tuner ignoring option outlev, which is not a valid tuning option.\n"},
      {"outdir /tmp\n", 0, {}, "Character type option outdir defined in Tuner options file will be ignored.\n"},
      {"lmsize\n", 2, {}, "Ondrix Tuner ignoring option lmsize, which is only valid for the LBFGS Hessian option.\n"},
      {"algorithm 9\n", 0, {}, nullptr},  // the interpreter refuses the value first
      {"nosuchoption 1\n", 0, {}, nullptr},
  };
  for (const Case &tc : cases) {
    Loaded l(tc.text, tc.hessopt);
    EXPECT_EQ(l.rc, 0) << tc.text;
    std::vector<std::string> names;
    for (const Entry &e : entries(l.c.ctx)) names.push_back(e.name);
    EXPECT_EQ(names, tc.names) << tc.text;
    const std::string log = l.c.log.all();
    if (tc.log != nullptr)
      EXPECT_EQ(log, tc.log) << tc.text;
    else
      EXPECT_NE(log.find("WARNING:  Ondrix ignoring option " + std::string(tc.text).substr(0, std::string(tc.text).find(' ')) +
                         ", which was not set correctly.\n"),
                std::string::npos)
          << log;
  }
}

TEST(TunerFile, LmsizeAloneWithLbfgsGivesOneToOneHundred) {
  // The same line is refused under hessopt 2 in the test above.
  Loaded l("lmsize\n", 6);
  const std::vector<Entry> e = entries(l.c.ctx);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].values, range(1, 100));
  EXPECT_EQ(l.c.ctx->tunerTable.combinationCount, 100);
  EXPECT_EQ(l.c.ctx->tunerTable.algorithmTuned, 0);
}

TEST(TunerFile, ValuesBeyondTenAndValueNames) {
  // The eleventh token holds the rest of the line: its leading number is
  // the tenth value.  A value name is no number and counts as 0.
  Loaded l("maxcgit 1 2 3 4 5 6 7 8 9 10 11 12\nalgorithm 1 direct\n");
  const std::vector<Entry> e = entries(l.c.ctx);
  ASSERT_EQ(e.size(), 2u);
  // The name is the first token, so the eleventh is "10 11 12"; it gives 10, and 11 and 12 are
  // lost.
  EXPECT_EQ(e[0].values, range(1, 10));
  EXPECT_EQ(e[1].values, (std::vector<double>{1, 0}));
}

TEST(TunerFile, OptionsKeepTheirValuesAndTheFirstPathStays) {
  TempDir dir;
  CapturedContext c;
  ODX_set_int_param(c.ctx, ODX_PARAM_ALGORITHM, 2);
  ODX_set_double_param(c.ctx, ODX_PARAM_FEASTOL, 1e-5);
  // Covers a line with the algorithm, a double list, a refused character option and a single int
  // value, to show that none of them changes the option itself.
  writeFile(dir.file("a.opt"), "algorithm 1 3\nfeastol 1e-6 1e-8\noutdir /tmp\nbar_murule 4\n");
  writeFile(dir.file("b.opt"), "linsolver\n");
  ASSERT_EQ(ODX_load_tuner_file(c.ctx, dir.file("a.opt").c_str()), 0);
  // Start values that differ from the expected ones, so a read that fails cannot pass the checks
  // below.
  int algorithm = 0, murule = -1;
  double feastol = 0;
  ODX_get_int_param(c.ctx, ODX_PARAM_ALGORITHM, &algorithm);
  ODX_get_int_param(c.ctx, ODX_PARAM_BAR_MURULE, &murule);
  ODX_get_double_param(c.ctx, ODX_PARAM_FEASTOL, &feastol);
  EXPECT_EQ(algorithm, 2);
  EXPECT_EQ(murule, 0);
  EXPECT_EQ(feastol, 1e-5);
  EXPECT_EQ(c.ctx->options.outdir, nullptr);
  EXPECT_EQ(std::string(c.ctx->options.tuner_optionsfile), dir.file("a.opt"));
  // 2 algorithms * 2 feastol values * 1 bar_murule value; the outdir line adds nothing.
  EXPECT_EQ(c.ctx->tunerTable.combinationCount, 4);
  // A second file replaces the table but not the path.
  ASSERT_EQ(ODX_load_tuner_file(c.ctx, dir.file("b.opt").c_str()), 0);
  EXPECT_EQ(std::string(c.ctx->options.tuner_optionsfile), dir.file("a.opt"));
  // The six values of linsolver alone: nothing of the first file's 4 combinations is carried over,
  // and the algorithm mark is cleared too.
  EXPECT_EQ(c.ctx->tunerTable.combinationCount, 6);
  EXPECT_EQ(c.ctx->tunerTable.algorithmTuned, 0);
}

TEST(TunerFile, StateChecksAndAnUnreadableFile) {
  TempDir dir;
  CapturedContext c;
  writeFile(dir.file("a.opt"), "linsolver 2 4\n");
  ASSERT_EQ(ODX_load_tuner_file(c.ctx, dir.file("a.opt").c_str()), 0);
  EXPECT_EQ(ODX_load_tuner_file(nullptr, "x"), ODX_RC_BAD_CONTEXT);
  // The path is a directory, which cannot be read as an options file.
  EXPECT_EQ(ODX_load_tuner_file(c.ctx, dir.path.c_str()), ODX_RC_OPTIONS_FILE_ERR);
  EXPECT_EQ(c.log.all(), "WARNING: Ondrix could not open file '" + dir.path + "' for input.\n");
  EXPECT_EQ(c.ctx->tunerTable.combinationCount, 2);  // the table as it was
  // Set by hand, so the check is reached without running a solve.
  c.ctx->header.solving = 1;
  EXPECT_EQ(ODX_load_tuner_file(c.ctx, dir.file("a.opt").c_str()), ODX_RC_ILLEGAL_CALL);
  EXPECT_NE(c.log.all().find("WARNING: Cannot call ODX_load_tuner_file while solving.\n"), std::string::npos);
  // Cleared first, so that the next refusal can come only from the latched error.
  c.ctx->header.solving = 0;
  c.ctx->header.errorLatched = 1;
  // A latched error refuses the call without a message: the log must not grow.
  const size_t before = c.log.all().size();
  EXPECT_EQ(ODX_load_tuner_file(c.ctx, dir.file("a.opt").c_str()), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(c.log.all().size(), before);
}

TEST(TunerFile, AnEmptyFileStillCountsAsLoaded) {
  Loaded l("# nothing to tune\n");
  EXPECT_EQ(l.c.ctx->tunerTable.tunedOptionCount, 0);
  // The product over no options is 1, not 0.
  EXPECT_EQ(l.c.ctx->tunerTable.combinationCount, 1);
  EXPECT_EQ(l.c.ctx->header.tunerFileLoaded, 1);
}

TEST(TunerFile, ProductBeyondTheSigned64BitRangeIsMarked) {
  // 19 options with 10 values each: 10^19 combinations.
  const char *names[] = {"bar_directinterval", "bar_feasmodetol", "bar_initmu", "linesearch_maxtrials",
                         "bar_maxcrossit", "bar_maxrefactor", "delta", "feastol", "feastol_abs", "maxcgit",
                         "objrange", "opttol", "opttol_abs", "par_blasnumthreads", "par_lsnumthreads",
                         "par_numthreads", "pivot", "presolve_tol", "xtol"};
  std::string text;
  // The same ten values serve int and double options alike, so each line multiplies the count by
  // 10.
  for (const char *name : names) text += std::string(name) + " 1 2 3 4 5 6 7 8 9 10\n";
  Loaded l(text);
  EXPECT_EQ(l.c.ctx->tunerTable.tunedOptionCount, 19) << l.c.log.all();
  // The signed 64-bit range ends near 9.22 * 10^18: 18 such options would still fit, the
  // nineteenth does not. A count of 0 or less is the mark for that, while all 19 entries stay in
  // the table.
  EXPECT_LE(l.c.ctx->tunerTable.combinationCount, 0);
}

TEST(TunerFile, OutOfMemoryEndsWith503) {
  CapturedContext c;
  TempDir dir;
  writeFile(dir.file("a.opt"), "linsolver 2 4\n");
  // Armed only now, so the allocations that build the context and the file do not use up the
  // countdown.
  setAllocationFailureCountdown(1);
  EXPECT_EQ(ODX_load_tuner_file(c.ctx, dir.file("a.opt").c_str()), ODX_RC_OUT_OF_MEMORY);
  setAllocationFailureCountdown(0);
  // With failures off, the same context loads the file: running out of memory neither latched an
  // error nor left the table unusable.
  EXPECT_EQ(ODX_load_tuner_file(c.ctx, dir.file("a.opt").c_str()), 0);
}
