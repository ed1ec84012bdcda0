/*
 * Exercises the options file end to end: options are changed in one context, saved as text, loaded
 * into a fresh context, and the two are compared field by field through the option table. Fixed
 * texts are also fed to the loader and to the line helpers, to pin which spellings are accepted,
 * which value is stored and the exact message logged. The helpers at the top carry the common
 * path: a temporary directory holds the files, a captured context holds the options and their log,
 * and the list of differing option names is the verdict. Other tests cover paths that cannot be
 * read or written, failing allocations and the quoting of strings.
 */
#include <gtest/gtest.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "options/option_access.h"
#include "options/option_line.h"
#include "options/option_table.h"
#include "options/options_file.h"
#include "test_support.h"
#include "watchdog.h"

namespace {
// The names of the options whose values differ between two contexts.
std::vector<std::string> changedOptions(ODX_context *a, ODX_context *b) {
  // Names are collected in table order, so expected lists must be in that order too. Rows without
  // a field have no storage to compare and are passed over.
  std::vector<std::string> changed;
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (!row.hasField()) continue;
    bool same = true;
    switch (row.type) {
      case OPTION_INT:
        same = *optionInt(a, row) == *optionInt(b, row);
        break;
      case OPTION_DOUBLE: {
        // NaN equals NaN here, and -0 differs from 0: the file must keep both.
        const double x = *optionDouble(a, row), y = *optionDouble(b, row);
        // Neither test is enough alone: 0.0 == -0.0 is true although the signs differ, and NaN ==
        // NaN is false although both fields hold the same thing. Two NaNs of opposite sign count
        // as different.
        same = signbit(x) == signbit(y) && (x == y || (isnan(x) && isnan(y)));
        break;
      }
      case OPTION_STRING: {
        const char *x = *optionString(a, row), *y = *optionString(b, row);
        // Both pointers are checked before strcmp, which must not be given null. An unset string
        // (null) and an empty one therefore count as different values.
        same = (x == nullptr && y == nullptr) || (x != nullptr && y != nullptr && strcmp(x, y) == 0);
        break;
      }
    }
    // A row without a name still has to show up in the result, so it gets a fixed substitute.
    if (!same) changed.push_back(row.name != nullptr ? row.name : "option999");
  }
  return changed;
}

// Binary mode keeps "\r" and "\n" exactly as the test gives them. The stream is closed when the
// function returns, so a load that follows sees the whole text.
void writeText(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Replaces the value line of an option (the line that begins with its name
// and a blank) in a saved file.
std::string replaceValueLine(const std::string &file, const std::string &name, const std::string &line) {
  // The newline in front ties the match to the start of a line, which keeps commented text out.
  // The blank behind keeps a name from matching a longer one: "feastol " does not match the
  // "feastol_abs" line.
  size_t at = file.find("\n" + name + " ");
  EXPECT_NE(at, std::string::npos) << name;
  // The search starts one past the newline that was matched, or it would find that one again. The
  // newline that ends the old line is kept, so the new text is passed without one.
  size_t end = file.find('\n', at + 1);
  return file.substr(0, at + 1) + line + file.substr(end);
}

// Options the writer leaves out of the file.
const std::set<std::string> UNWRITTEN = {"precond",    "presolve_dbg", "linsolver_inexact", "simplex_maxit",
                                         "linsolver_inexacttol", "nu"};
// Tells which options a round trip can be expected to carry: those with storage, a name to write
// and no place in the set above.
bool isWritten(const OptionDef &row) {
  return row.hasField() && row.name != nullptr && UNWRITTEN.count(row.name) == 0;
}

// Saves source, loads the file into a fresh context, and expects every
// option value back, without a message.
void expectRoundTrip(ODX_context *source, const TempDir &dir, const std::string &label) {
  // The same file name is reused by each call and overwritten, so the label is what tells a
  // failing case from the others.
  const std::string path = dir.file("roundtrip.opt");
  ASSERT_EQ(ODX_save_param_file(source, path.c_str()), 0) << label;
  CapturedContext loaded;
  EXPECT_EQ(ODX_load_param_file(loaded.ctx, path.c_str()), 0) << label;
  EXPECT_EQ(changedOptions(source, loaded.ctx), std::vector<std::string>{}) << label;
  EXPECT_EQ(loaded.log.all(), "") << label;
}

// Writes straight into the option's field instead of going through ODX_set_char_param, so a test
// can plant the exact text, with the length taken from the string.
void setText(ODX_context *ctx, const OptionDef &row, const std::string &text) {
  storeOptionText(ctx, optionString(ctx, row), text.c_str(), text.size());
}

// The second half of what the loader logs for a rejected line. Expected logs are built as the
// specific complaint followed by this.
std::string ignoring(const std::string &name) {
  return "WARNING:  Ondrix ignoring option " + name + ", which was not set correctly.\n";
}
}  // namespace

// The saving context must stay silent as well, so both logs are compared with the empty string.
TEST(OptionsFile, SavedDefaultsLoadBackWithoutChangeOrMessage) {
  TempDir dir;
  CapturedContext saved, loaded;
  ASSERT_EQ(ODX_save_param_file(saved.ctx, dir.file("defaults.opt").c_str()), 0);
  EXPECT_EQ(ODX_load_param_file(loaded.ctx, dir.file("defaults.opt").c_str()), 0);
  EXPECT_EQ(changedOptions(saved.ctx, loaded.ctx), std::vector<std::string>{});
  EXPECT_EQ(loaded.log.all(), "");
  EXPECT_EQ(saved.log.all(), "");
}

TEST(OptionsFile, AfterLoadingTheDerivativeOptionsAreRefused) {
  TempDir dir;
  CapturedContext saved, loaded;
  ASSERT_EQ(ODX_save_param_file(saved.ctx, dir.file("defaults.opt").c_str()), 0);
  // The flag is set by hand, which puts the context in the state the loader checks for without
  // building a problem.
  loaded.ctx->header.problemLoaded = 1;
  EXPECT_EQ(ODX_load_param_file(loaded.ctx, dir.file("defaults.opt").c_str()), 0);
  // The file holds defaults, so refusing two of its lines leaves no difference. The load still
  // returns 0, and the refusals show only in the log.
  EXPECT_EQ(changedOptions(saved.ctx, loaded.ctx), std::vector<std::string>{});
  EXPECT_EQ(loaded.log.all(),
            "WARNING:  Cannot change 'gradopt' after calling ODX_init_problem.\n"
            "WARNING:  Cannot change 'hessopt' after calling ODX_init_problem.\n");
}

// Each case edits one value line in a file of saved defaults and loads it into a new context, so
// any second difference from the defaults comes from the edit or from the loader.
TEST(OptionsFile, SaveEditLoadChangesExactlyTheEditedOption) {
  struct Case {
    const char *name;  // as written in the file
    const char *line;  // the edited value line
    const char *changed;
  };
  // The values cover names as well as numbers, and 0x10 shows an int given in hexadecimal. The
  // feastol and feastol_abs rows also check that a name which begins another is kept apart from
  // it.
  const Case cases[] = {
      {"algorithm", "algorithm    sqp", "algorithm"},
      {"maxit", "maxit 250", "maxit"},
      {"maxfevals", "maxfevals -1000", "maxfevals"},
      {"feastol", "feastol 2.5e-9", "feastol"},
      {"feastol_abs", "feastol_abs 7", "feastol_abs"},
      {"fstopval", "fstopval -1e+30", "fstopval"},
      {"outlev", "outlev iter_x", "outlev"},
      {"hessopt", "hessopt lbfgs", "hessopt"},
      {"act_lpsolver", "act_lpsolver veltra", "act_lpsolver"},
      {"mip_outlevel", "mip_outlevel 3", "mip_outlevel"},
      {"mip_heuristic_terminate", "mip_heuristic_terminate limit", "mip_heuristic_terminate"},
      {"linsolver", "linsolver ma57", "linsolver"},
      {"debug", "debug execution", "debug"},
      {"par_numthreads", "par_numthreads 0x10", "par_numthreads"},
      {"blasoption", "blasoption  dynamic\nblasoptionlib /opt/lib/libblas.so", "blasoption"},
  };
  TempDir dir;
  CapturedContext defaults;
  ASSERT_EQ(ODX_save_param_file(defaults.ctx, dir.file("base.opt").c_str()), 0);
  const std::string base = readFile(dir.file("base.opt"));
  for (const Case &tc : cases) {
    CapturedContext c;
    writeText(dir.file("edited.opt"), replaceValueLine(base, tc.name, tc.line));
    EXPECT_EQ(ODX_load_param_file(c.ctx, dir.file("edited.opt").c_str()), 0) << tc.name;
    std::vector<std::string> expected = {tc.changed};
    // This edit puts in two lines, so two options change. The library name comes second because
    // the comparison reports in table order.
    if (std::string(tc.name) == "blasoption") expected.push_back("blasoptionlib");
    EXPECT_EQ(changedOptions(defaults.ctx, c.ctx), expected) << tc.name;
    EXPECT_EQ(c.log.all(), "") << tc.name;
  }
}

TEST(OptionsFile, ChangedOptionsSurviveSaveAndLoad) {
  // Each option type, and enumerated values outside the named range, which
  // are written as numbers.
  TempDir dir;
  CapturedContext source;
  ODX_context *ctx = source.ctx;
  // The numbers are chosen for how they are written as much as for their value: linsolver 7 has a
  // name and appears as ma86, while hessopt 7 has none and appears as 7.
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 4), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MIP_OUTLEVEL, 3), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, 7), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, 7), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_DERIVCHECK, 3), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MIP_HEUR_TERMINATE, 2), 0);
  ASSERT_EQ(ODX_set_int_param(ctx, ODX_PARAM_MS_SEED, -12), 0);
  ASSERT_EQ(ODX_set_double_param(ctx, ODX_PARAM_OPTTOL, 3.25e-7), 0);
  ASSERT_EQ(ODX_set_double_param(ctx, ODX_PARAM_MIP_MAXTIME_CPU, 12.5), 0);
  // The path is given without a final slash, and the file is expected to show it with one.
  ASSERT_EQ(ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, dir.path.c_str()), 0);
  ASSERT_EQ(ODX_set_char_param(ctx, ODX_PARAM_CPLEXLIB, "libcplex.so"), 0);
  ASSERT_EQ(ODX_set_char_param(ctx, ODX_PARAM_VELTRALIB, "libvltr.so"), 0);
  ASSERT_EQ(ODX_save_param_file(ctx, dir.file("changed.opt").c_str()), 0);

  const std::string text = readFile(dir.file("changed.opt"));
  // The newlines on both sides make each search match a whole line. Names are padded to twelve
  // columns plus a blank, so hessopt is followed by six blanks; a longer name such as
  // mip_heuristic_terminate gets a single one.
  EXPECT_NE(text.find("\nmip_outlevel 3\n"), std::string::npos);
  EXPECT_NE(text.find("\nhessopt      7\n"), std::string::npos);
  EXPECT_NE(text.find("\nlinsolver    ma86\n"), std::string::npos);
  EXPECT_NE(text.find("\nderivcheck   3\n"), std::string::npos);
  EXPECT_NE(text.find("\nmip_heuristic_terminate 2\n"), std::string::npos);
  EXPECT_NE(text.find("\noutdir       " + dir.path + "/\n"), std::string::npos);

  CapturedContext loaded;
  EXPECT_EQ(ODX_load_param_file(loaded.ctx, dir.file("changed.opt").c_str()), 0);
  EXPECT_EQ(changedOptions(ctx, loaded.ctx), std::vector<std::string>{});
  EXPECT_EQ(loaded.log.all(), "");
}

TEST(OptionsFile, DoublesNeedingMoreThanSixDigitsSurviveSaveAndLoad) {
  // Values that "%g" writes exactly keep their short form; the others are
  // written with the fewest digits that read back exactly.
  const struct {
    // Six digits would turn 1.23456789e-7 into 1.23457e-07 and 123456789 into 1.23457e+08, so
    // those values need the longer form. One third needs sixteen digits to read back as the same
    // double.
    double value;
    const char *line;
  } cases[] = {
      {1e-6, "\nopttol       1e-06\n"},
      {0.1, "\nopttol       0.1\n"},
      {-2.5e30, "\nopttol       -2.5e+30\n"},
      {1.23456789e-7, "\nopttol       1.23456789e-07\n"},
      {1.0 / 3.0, "\nopttol       0.3333333333333333\n"},
      {123456789.0, "\nopttol       123456789\n"},
  };
  TempDir dir;
  for (const auto &tc : cases) {
    CapturedContext source, loaded;
    ASSERT_EQ(ODX_set_double_param(source.ctx, ODX_PARAM_OPTTOL, tc.value), 0);
    ASSERT_EQ(ODX_save_param_file(source.ctx, dir.file("d.opt").c_str()), 0);
    EXPECT_NE(readFile(dir.file("d.opt")).find(tc.line), std::string::npos) << tc.line;
    EXPECT_EQ(ODX_load_param_file(loaded.ctx, dir.file("d.opt").c_str()), 0);
    double back = 0;
    ASSERT_EQ(ODX_get_double_param(loaded.ctx, ODX_PARAM_OPTTOL, &back), 0);
    // Compared for exact equality on purpose: a tolerance would hide a lost last digit.
    EXPECT_EQ(back, tc.value) << tc.line;
    EXPECT_EQ(loaded.log.all(), "") << tc.line;
  }
}

TEST(OptionsFile, WriterLayout) {
  TempDir dir;
  CapturedContext c;
  // Set so that the library line appears in the file; the layout check further down looks for it
  // directly after blasoption.
  ASSERT_EQ(ODX_set_char_param(c.ctx, ODX_PARAM_BLASOPTIONLIB, "/opt/blas.so"), 0);
  ASSERT_EQ(ODX_save_param_file(c.ctx, dir.file("o.opt").c_str()), 0);
  const std::string text = readFile(dir.file("o.opt"));
  // The documentation text goes into the file as the table holds it. It brings its own line end,
  // since the option name is expected right behind it.
  const std::string algorithmDoc = findOptionById(ODX_PARAM_ALGORITHM)->doc;
  const std::string actDoc = findOptionById(ODX_PARAM_ACT_LPSOLVER)->doc;
  const std::string termDoc = findOptionById(ODX_PARAM_MIP_HEUR_TERMINATE)->doc;

  // A backward search limited to position 0 can match only at the start, so this tests the
  // beginning of the file without scanning the rest.
  EXPECT_EQ(text.rfind("\n# Tovarel Ondrix 10.2.1 Options file\n# ", 0), 0u);
  EXPECT_NE(text.find("\n\n" + algorithmDoc + "algorithm    auto\n\n" + actDoc + "act_lpsolver internal\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nmip_heuristic_maxit 100\n" + termDoc + "mip_heuristic_terminate feasible\n"),
            std::string::npos);
  // The library line belongs to the blasoption block but has its own comment. Two blanks follow
  // its name, unlike the padding of the other lines.
  EXPECT_NE(text.find("\nblasoption   intel\n\n# Location of the dynamic BLAS/LAPACK library.\n"
                      "blasoptionlib  /opt/blas.so\n\n"),
            std::string::npos);
  // String options that are not set get no value line at all. The blank after the name keeps the
  // search on value lines.
  EXPECT_EQ(text.find("cplexlibname "), std::string::npos);
  EXPECT_EQ(text.find("tuner_optionsfile "), std::string::npos);
  // An unset outdir is shown as a commented-out line, so loading the file leaves the option unset.
  EXPECT_NE(text.find("\n#outdir       .\n"), std::string::npos);
  EXPECT_NE(text.find("\nfeastol_abs  0.001\n"), std::string::npos);
  EXPECT_NE(text.find("\nsoc          maybe\n"), std::string::npos);
  const std::string ending = "\nxtol_iters   0\n\n";
  // Compares the tail of the text, so nothing may follow xtol_iters but one empty line.
  EXPECT_EQ(text.substr(text.size() - ending.size()), ending);
  // The linsolver_inexact entry has no blank behind it and so covers linsolver_inexacttol too. The
  // one for nu needs its blank, or it would match any longer name with the same beginning.
  for (const char *hidden : {"\nprecond", "\npresolve_dbg", "\nlinsolver_inexact", "\nsimplex_maxit", "\nnu ",
                             "mip_heuristic_maxtimecpu"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  // 118 blocks: 117 value lines and the commented-out outdir line; and the
  // blasoptionlib line.
  int valueLines = 0;
  // Looks at the character after each newline and counts the lines that are neither empty nor
  // comments. It can work from newlines alone because the text itself begins with one, so no line
  // is missed at the start.
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at++)
    if (at + 1 < text.size() && text[at + 1] != '#' && text[at + 1] != '\n') valueLines++;
  EXPECT_EQ(valueLines, 117 + 1);
}

// Runs short texts through the loader, each in its own context, and compares the whole log, so an
// extra message fails as surely as a missing one.
TEST(OptionsFile, LinesAndTheirMessages) {
  struct Case {
    std::string text;
    std::string log;
  };
  // An empty log means the line was taken: names match in either case, and a '#' starts a comment
  // only at the beginning of a token. The number 4294967297 is 2^32 + 1, which would become 1 if
  // cut to 32 bits, so it must be refused. The name with percent signs must come back literally,
  // which it would not if it were used as a printf format.
  const Case cases[] = {
      {"  algorithm   active  # note\n", ""},
      {"Algorithm 0x2\n", ""},
      {"# comment only\n\n   \t\r\n", ""},
      {"maxit 5#not-a-comment\n", ""},
      {"algorithm 9\n",
       "ODX_load_param_file finds value 9 for 'algorithm' out of range (maximum is 5), line 1\n" + ignoring("algorithm")},
      {"\noutmode 50\ndebug 500\n", ""},
      {"hessopt newton\n", "ODX_load_param_file detects syntax error for 'hessopt', line 1\n" + ignoring("hessopt")},
      {"maxit lots\n", "ODX_load_param_file detects syntax error for 'maxit', line 1\n" + ignoring("maxit")},
      {"maxit 1 2\n", "ODX_load_param_file found extra tokens for 'maxit', line 1\n" + ignoring("maxit")},
      {"maxit\n", "ODX_load_param_file missing argument for 'maxit', line 1\n" + ignoring("maxit")},
      {"maxit 4294967297\n", "Required numerical parameter not understood for maxit, line 1\n" + ignoring("maxit")},
      {"feastol\n", "Argument for feastol missing, line 1\n" + ignoring("feastol")},
      {"feastol 1 2\n", "Extra tokens for feastol, line 1\n" + ignoring("feastol")},
      {"feastol tight\n", "Required numerical parameter not understood for feastol, line 1\n" + ignoring("feastol")},
      {"FeasTol 1e-9\n", ""},
      {"outdir\n", "Argument for outdir missing, line 1\n" + ignoring("outdir")},
      {"iprint 3\n", "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n"},
      {"\n\nbogus 1\n", "ODX_load_param_file found unknown token 'bogus', line 3\n" + ignoring("bogus")},
      {"%n%s 1\n", "ODX_load_param_file found unknown token '%n%s', line 1\n" + ignoring("%n%s")},
      {"linsolver_inexacttol 0.5\n",
       "ODX_load_param_file found unknown token 'linsolver_inexacttol', line 1\n" + ignoring("linsolver_inexacttol")},
  };
  TempDir dir;
  for (const Case &tc : cases) {
    CapturedContext c;
    writeText(dir.file("lines.opt"), tc.text);
    // A rejected line is logged and skipped, and the load as a whole still succeeds.
    EXPECT_EQ(ODX_load_param_file(c.ctx, dir.file("lines.opt").c_str()), 0) << tc.text;
    EXPECT_EQ(c.log.all(), tc.log) << tc.text;
  }
}

TEST(OptionsFile, LineValuesReachTheirOptions) {
  TempDir dir;
  CapturedContext c;
  // Bad and good lines for the same option are mixed. The feastol line with two values is refused,
  // so only the later 1e-9 counts, and the maxit value that is too large leaves the way free for
  // the 5.
  writeText(dir.file("v.opt"),
            "  algorithm   active  # note\n"
            "outmode 50\n"
            "feastol 1 2\n"
            "FeasTol 1e-9\n"
            "maxit 4294967297\n"
            "maxit 5#x\n");
  ASSERT_EQ(ODX_load_param_file(c.ctx, dir.file("v.opt").c_str()), 0);
  EXPECT_EQ(c.ctx->options.algorithm, 3);
  EXPECT_EQ(c.ctx->options.outmode, 50);
  EXPECT_EQ(c.ctx->options.feastol, 1e-9);
  // The number is read up to the '#', which is part of the token here and starts no comment.
  EXPECT_EQ(c.ctx->options.maxit, 5);
}

TEST(OptionsFile, OutdirWordsAreJoinedBySingleBlanks) {
  TempDir dir;
  std::string spaced = dir.file("a b c");
  // The directory must exist under the joined name, because the reader checks it before taking the
  // option.
  ASSERT_EQ(mkdir(spaced.c_str(), 0700), 0);
  CapturedContext c;
  writeText(dir.file("o.opt"), "outdir " + dir.path + "/a   b\t c\n");
  ASSERT_EQ(ODX_load_param_file(c.ctx, dir.file("o.opt").c_str()), 0);
  ASSERT_NE(c.ctx->options.outdir, nullptr);
  // The three blanks and the tab with its blank each shrink to one blank, and a final slash is
  // added.
  EXPECT_EQ(std::string(c.ctx->options.outdir), spaced + "/");
  EXPECT_EQ(c.log.all(), "");
}

TEST(OptionsFile, LongLinesAreReadInPiecesThatCountAsLines) {
  TempDir dir;
  // The reader takes 1023 characters at a time. The blanks and "maxit 7" make 1007, and 16 more
  // blanks fill the first piece exactly, so "bogus1" opens the second one.
  std::string first = std::string(1000, ' ') + "maxit 7";
  first += std::string(1023 - first.size(), ' ');
  std::string longLine = first + "bogus1" + std::string(1500 - 1023 - 6, ' ');
  ASSERT_EQ(longLine.size(), 1500u);
  writeText(dir.file("long.opt"), longLine + "\nbogus2\n");
  CapturedContext c;
  ASSERT_EQ(ODX_load_param_file(c.ctx, dir.file("long.opt").c_str()), 0);
  EXPECT_EQ(c.ctx->options.maxit, 7);
  EXPECT_EQ(c.log.all(), "ODX_load_param_file found unknown token 'bogus1', line 2\n" + ignoring("bogus1") +
                             "ODX_load_param_file found unknown token 'bogus2', line 3\n" + ignoring("bogus2"));
}

TEST(OptionsFile, UnopenablePaths) {
  TempDir dir;
  CapturedContext c;
  const std::string missing = dir.file("missing.opt");
  EXPECT_EQ(ODX_load_param_file(c.ctx, missing.c_str()), ODX_RC_OPTIONS_FILE_ERR);
  // The parent directories do not exist, so the file cannot be created either.
  const std::string noDir = dir.file("no/such/dir.opt");
  EXPECT_EQ(ODX_save_param_file(c.ctx, noDir.c_str()), ODX_RC_OPTIONS_FILE_ERR);
  EXPECT_EQ(c.log.all(), "WARNING: Ondrix could not open file '" + missing + "' for input.\n" +
                             "WARNING: Ondrix could not open file '" + noDir + "' for output.\n");
}

TEST(OptionsFile, FailedWritesAreReportedAsTheFileError) {
  // A full device takes the opening and refuses every write; a proc file
  // refuses the writes, or their flush or close.  Nothing is stored, and
  // the caller must not read success.
  for (const char *path : {"/dev/full", "/proc/self/status"}) {
    SCOPED_TRACE(path);
    CapturedContext c;
    EXPECT_EQ(ODX_save_param_file(c.ctx, path), ODX_RC_OPTIONS_FILE_ERR);
    const std::string log = c.log.all();
    // Either message will do, because it depends on the system whether the proc file is refused
    // when opened or when written.
    EXPECT_TRUE(log == std::string("WARNING: Ondrix could not write file '") + path + "'.\n" ||
                log == std::string("WARNING: Ondrix could not open file '") + path + "' for output.\n")
        << log;
  }
  // The full device can be opened, so here the message is known and must be the one about writing.
  CapturedContext c;
  EXPECT_EQ(ODX_save_param_file(c.ctx, "/dev/full"), ODX_RC_OPTIONS_FILE_ERR);
  EXPECT_EQ(c.log.all(), "WARNING: Ondrix could not write file '/dev/full'.\n");
  // The context stays usable: a file that takes the writes is saved.
  TempDir dir;
  EXPECT_EQ(ODX_save_param_file(c.ctx, dir.file("ok.opt").c_str()), 0);
  EXPECT_NE(readFile(dir.file("ok.opt")).find("\nmaxit        0\n"), std::string::npos);
}

// The two lines are given in both orders, and the result must be the same: the decision cannot be
// taken at the moment either line is read.
TEST(OptionsFile, TunerFileNamedInAnOptionsFileIsLoadedOnlyWithTheTunerOn) {
  TempDir dir;
  struct Case {
    const char *text;
    bool loaded;
  };
  const Case cases[] = {
      {"tuner_optionsfile tuner.opt\ntuner on\n", true},
      {"tuner on\ntuner_optionsfile tuner.opt\n", true},
      {"tuner_optionsfile tuner.opt\ntuner off\n", false},
      {"tuner on\n", false},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    writeText(dir.file("t.opt"), tc.text);
    // The load returns 0 even when the named Tuner file cannot be opened; only the log tells of
    // it.
    EXPECT_EQ(ODX_load_param_file(c.ctx, dir.file("t.opt").c_str()), 0);
    // The named file does not exist: the Tuner's loader says so.
    EXPECT_EQ(c.log.all(), tc.loaded ? "WARNING: Ondrix could not open file 'tuner.opt' for input.\n" : "")
        << tc.text;
  }
}

TEST(OptionsFile, OutOfMemoryWhileStoringAStringEndsTheLoad) {
  TempDir dir;
  // The value has two words so that they must be joined, and the maxit lines on either side show
  // how far the load got.
  writeText(dir.file("s.opt"), "maxit 3\ncplexlibname lib  so\nmaxit 4\n");
  // The first allocation joins the value words, the second copies them into
  // the option; the leak checker sees a joined text that is not released.
  for (int failing : {1, 2}) {
    CapturedContext c;
    // A countdown of 1 makes the next allocation fail, and 2 the one after it. It must be set
    // after the context is built, or that would use it up.
    setAllocationFailureCountdown(failing);
    EXPECT_EQ(ODX_load_param_file(c.ctx, dir.file("s.opt").c_str()), ODX_RC_OUT_OF_MEMORY) << failing;
    // Zero switches the failures off again, before the checks and the second load allocate memory.
    setAllocationFailureCountdown(0);
    // The line before the failure keeps its effect and the one after it is never reached, so maxit
    // is 3 and not 4.
    EXPECT_EQ(c.ctx->options.maxit, 3) << failing;
    EXPECT_EQ(c.ctx->options.cplexlibname, nullptr) << failing;
    EXPECT_EQ(c.log.all(), "ERROR: Not enough memory.\n") << failing;
    EXPECT_EQ(ODX_load_param_file(c.ctx, dir.file("s.opt").c_str()), 0);  // the mutex was released
    EXPECT_EQ(c.ctx->options.maxit, 4);
    EXPECT_STREQ(c.ctx->options.cplexlibname, "lib so");
  }
}

TEST(OptionLine, SplitsIntoAtMostElevenTokens) {
  // Blanks, tabs and carriage returns all separate tokens, in runs of any length. The text is a
  // writable array because the splitter takes a plain char pointer.
  char line[] = " a\tb  c\rd e f g h i j k l  m\n";
  char *tokens[MAX_LINE_TOKENS];
  // The letters a to j fill ten tokens. The eleventh takes the rest of the line with its inner
  // blanks, so nothing is dropped when there are more words.
  ASSERT_EQ(splitOptionLine(line, tokens), 11);
  EXPECT_STREQ(tokens[0], "a");
  EXPECT_STREQ(tokens[3], "d");
  EXPECT_STREQ(tokens[10], "k l  m");  // the line end is no part of a value

  // A '#' that begins a token ends the line there, so only the name is left; inside a token, as in
  // the next text, it is an ordinary character.
  char comment[] = "name #value 1\n";
  EXPECT_EQ(splitOptionLine(comment, tokens), 1);
  char hashInside[] = "na#me 1\n";
  ASSERT_EQ(splitOptionLine(hashInside, tokens), 2);
  EXPECT_STREQ(tokens[0], "na#me");
}

TEST(OptionLine, TunerModeTakesNamesAloneAndTheFirstValue) {
  CapturedContext c;
  struct Case {
    std::vector<const char *> tokens;
    // The expected result and kind are separate: outdir without a value is rejected but still
    // reported as a string option.
    int result;
    int kind;
  };
  const Case cases[] = {
      {{"bar_murule"}, LINE_HANDLED, LINE_KIND_INT},
      {{"feastol"}, LINE_HANDLED, LINE_KIND_DOUBLE},
      {{"feastol", "1e-8", "1e-9"}, LINE_HANDLED, LINE_KIND_DOUBLE},
      {{"maxit", "4", "5", "6"}, LINE_HANDLED, LINE_KIND_INT},
      {{"outdir", "/tmp"}, LINE_HANDLED, LINE_KIND_STRING},
      {{"outdir"}, LINE_REJECTED, LINE_KIND_STRING},
      {{"iprint", "1"}, LINE_HANDLED, LINE_KIND_INT},
      {{"nothing", "1"}, LINE_UNKNOWN_NAME, LINE_KIND_UNKNOWN},
  };
  for (const Case &tc : cases) {
    // Starts at a number the cases do not expect, so a call that leaves the kind unset is noticed,
    // even for an unknown name.
    int kind = -1;
    EXPECT_EQ(setOptionFromTokens(c.ctx, 1, (int)tc.tokens.size(), tc.tokens.data(), TUNER_FILE_MODE, &kind),
              tc.result)
        << tc.tokens[0];
    EXPECT_EQ(kind, tc.kind) << tc.tokens[0];
  }
  // The row with two values leaves the first, 1e-8. The extra value is ignored here, while the
  // options file loader refuses such a line.
  EXPECT_EQ(c.ctx->options.feastol, 1e-8);
  EXPECT_EQ(c.ctx->options.maxit, 4);
  EXPECT_EQ(c.ctx->options.outdir, nullptr);  // string options are not set from a Tuner file
}

// The parser takes the longest decimal beginning and ignores what follows: "1e" gives 1, and
// "0x10" gives 0 because it stops at the x. At least one digit, or a word such as inf, is
// required.
TEST(OptionLine, DecimalNumbersOnly) {
  struct Case {
    const char *text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5},   {" -2e3x", true, -2000}, {".5", true, 0.5},     {"5.", true, 5},
      {"1e", true, 1},      {"0x10", true, 0},       {"+7E-1", true, 0.7},  {"inf", true, HUGE_VAL},
      {"-INF", true, -HUGE_VAL}, {"+infinity", true, HUGE_VAL}, {"in", false, 0}, {"-", false, 0},
      {".", false, 0},      {"", false, 0},          {"0x1p3", true, 0},    {"-0", true, -0.0},
  };
  for (const Case &tc : cases) {
    double value = -99;
    EXPECT_EQ(parseDecimalNumber(tc.text, &value), tc.ok) << tc.text;
    // For text that is refused only the return value is checked; the content of the output is left
    // open.
    if (!tc.ok) continue;
    EXPECT_EQ(value, tc.value) << tc.text;
    // Equality cannot tell -0 from 0, so the sign is compared on its own.
    EXPECT_EQ(signbit(value), signbit(tc.value)) << tc.text;
  }
  // NaN, with its sign, as "%g" writes it.
  for (const char *text : {"nan", "-nan", "NaN"}) {
    double value = 0;
    EXPECT_TRUE(parseDecimalNumber(text, &value)) << text;
    EXPECT_TRUE(isnan(value)) << text;
    EXPECT_EQ(signbit(value) != 0, text[0] == '-') << text;
  }
}

TEST(OptionsFile, EveryIntValueTheReaderTakesSurvivesSaveAndLoad) {
  // Every written int option at each value its interpreter accepts: named
  // values are written by name, the others as numbers, and all read back.
  const std::set<std::string> unwritten = {"precond", "presolve_dbg", "linsolver_inexact", "simplex_maxit"};
  TempDir dir;
  for (int v = -1; v <= 9; v++) {
    CapturedContext source, loaded;
    ASSERT_EQ(ODX_set_char_param(source.ctx, ODX_PARAM_OUTDIR, dir.path.c_str()), 0);
    for (int i = 0; i < NUM_OPTIONS; i++) {
      const OptionDef &row = OPTION_TABLE[i];
      if (row.type != OPTION_INT || row.name == nullptr || unwritten.count(row.name)) continue;
      // A fileMax of 0 means the reader sets no upper limit. Options whose limit lies below v keep
      // their default, and the field is written directly so that no setter stands between.
      if (row.fileMax == 0 || v <= row.fileMax) *optionInt(source.ctx, row) = v;
    }
    ASSERT_EQ(ODX_save_param_file(source.ctx, dir.file("all.opt").c_str()), 0);
    EXPECT_EQ(ODX_load_param_file(loaded.ctx, dir.file("all.opt").c_str()), 0);
    EXPECT_EQ(changedOptions(source.ctx, loaded.ctx), std::vector<std::string>{}) << v;
    EXPECT_EQ(loaded.log.all(), "") << v;
  }
}

TEST(OptionsFile, EveryOptionAtANonDefaultLegalValueSurvivesSaveAndLoad) {
  // Each written option at a legal value other than its default, doubles
  // with all 17 significant digits: "%g" alone would keep six.
  TempDir dir;
  CapturedContext source;
  int doubles = 0, ints = 0, strings = 0;
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (!isWritten(row)) continue;
    switch (row.type) {
      case OPTION_INT: {
        // Picks the top of the legal range, cut to 1000 when it is practically unlimited and to
        // the reader's own maximum, or else the bottom. With a range of 0 to 5, a default of 5
        // gives 0 and any other default gives 5.
        int hi = row.maxValue < 1e9 ? (int)row.maxValue : 1000;
        if (row.fileMax > 0 && hi > row.fileMax) hi = row.fileMax;
        int lo = row.minValue > -1e9 ? (int)row.minValue : -1000;
        int value = (int)row.defaultValue != hi ? hi : lo;
        // An option with a single legal value would be tested at its default without anyone
        // noticing, so that stops the test.
        ASSERT_NE(value, (int)row.defaultValue) << row.name;
        *optionInt(source.ctx, row) = value;
        ints++;
        break;
      }
      case OPTION_DOUBLE: {
        // Infinite ends are replaced so that a point inside the range can be computed. A range
        // from 0 upward without limit becomes 0 to 1000 and gives about 123.457, with many more
        // digits behind it.
        const double lo = isfinite(row.minValue) ? row.minValue : -1.0;
        const double hi = isfinite(row.maxValue) ? row.maxValue : lo + 1e3;
        double value = lo + (hi - lo) * 0.12345678901234567;
        if (value == row.defaultValue) value = lo + (hi - lo) * 0.76543210987654321;
        *optionDouble(source.ctx, row) = value;
        doubles++;
        break;
      }
      case OPTION_STRING:
        // With the Tuner on, a named Tuner file would be loaded: the string
        // test below carries that name.
        if (row.id == ODX_PARAM_TUNER_OPTIONSFILE) break;
        // The directory must be a real one with its final slash, as the reader would store it. The
        // other strings get a blank inside, which has to survive as well.
        setText(source.ctx, row, row.id == ODX_PARAM_OUTDIR ? dir.path + "/" : std::string("lib ") + row.name + ".so");
        strings++;
        break;
    }
  }
  // Every legal int value is one the reader takes: only illegal ones lie
  // above its maximum.
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    if (isWritten(row) && row.type == OPTION_INT && row.fileMax > 0) EXPECT_LE(row.maxValue, row.fileMax) << row.name;
  }
  // These lower bounds keep the test from passing when a change to the filter or the table leaves
  // few options to check.
  EXPECT_GT(ints, 80);
  EXPECT_GT(doubles, 30);
  // The Tuner file name leaves the switch before it is counted, so four of the five string options
  // remain.
  EXPECT_EQ(strings, 4);
  expectRoundTrip(source.ctx, dir, "non-default");
}

TEST(OptionsFile, InfiniteNanAndExtremeDoublesSurviveSaveAndLoad) {
  // What ODX_set_double_param stores, the file carries back: infinities
  // (written as inf, -inf), negative zero, the extremes of the range and a
  // subnormal.  The setter refuses NaN (the refusal has its own test); a
  // field that holds one anyway is written as nan.
  const double cases[] = {HUGE_VAL, -HUGE_VAL, -0.0, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9406564584124654e-324,
                          0.1, 1.0 / 3.0, -123456789.0123456};
  TempDir dir;
  for (double value : cases) {
    CapturedContext source;
    for (int i = 0; i < NUM_OPTIONS; i++) {
      const OptionDef &row = OPTION_TABLE[i];
      // Goes through the public setter, which must accept each of these values for each written
      // double option, whatever its legal range.
      if (isWritten(row) && row.type == OPTION_DOUBLE) ASSERT_EQ(ODX_set_double_param(source.ctx, row.id, value), 0);
    }
    expectRoundTrip(source.ctx, dir, std::to_string(value));
  }
  CapturedContext c;
  ASSERT_EQ(ODX_set_double_param(c.ctx, ODX_PARAM_FSTOPVAL, -HUGE_VAL), 0);
  *optionDouble(c.ctx, *findOptionById(ODX_PARAM_FEASTOL)) = NAN;
  ASSERT_EQ(ODX_save_param_file(c.ctx, dir.file("words.opt").c_str()), 0);
  const std::string text = readFile(dir.file("words.opt"));
  // Infinity and NaN are written as words, and these are the spellings that the decimal parser
  // takes back.
  EXPECT_NE(text.find("\nfstopval     -inf\n"), std::string::npos);
  EXPECT_NE(text.find("\nfeastol      nan\n"), std::string::npos);
  EXPECT_NE(text.find("\nopttol       1e-06\n"), std::string::npos);  // "%g" where it is exact
}

TEST(OptionsFile, ExtremeIntsAndLongStringsSurviveSaveAndLoad) {
  TempDir dir;
  for (int value : {INT_MIN, INT_MAX, -1, 0}) {
    CapturedContext source;
    for (int i = 0; i < NUM_OPTIONS; i++) {
      const OptionDef &row = OPTION_TABLE[i];
      // Numbers above the reader's maximum are refused by it (and illegal).
      if (isWritten(row) && row.type == OPTION_INT && (row.fileMax == 0 || value <= row.fileMax))
        *optionInt(source.ctx, row) = value;
    }
    expectRoundTrip(source.ctx, dir, std::to_string(value));
  }
  // Eleven words and more: the last token runs to the line end; 990
  // characters: still one piece of the reader.
  CapturedContext source;
  setText(source.ctx, *findOptionById(ODX_PARAM_CPLEXLIB), "a b c d e f g h i j k l m n o");
  // With the name and one blank in front the line has 1004 characters, which stays under the 1023
  // the reader takes at once.
  setText(source.ctx, *findOptionById(ODX_PARAM_VELTRALIB), std::string(990, 'v'));
  setText(source.ctx, *findOptionById(ODX_PARAM_BLASOPTIONLIB), "/opt/My Libs/libblas.so");
  // The Tuner is left at its default here, and the empty log that the round trip demands shows
  // that the name is carried without the file being opened.
  setText(source.ctx, *findOptionById(ODX_PARAM_TUNER_OPTIONSFILE), "tuner options.txt");
  expectRoundTrip(source.ctx, dir, "strings");
}

TEST(OptionsFile, OnlyRegularFilesAreLoaded) {
  // A FIFO without a writer blocked the open and /dev/zero was read
  // forever: the watchdog turns such a hang into a failure.
  TempDir dir;
  const std::string fifo = dir.file("options.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Loader {
    const char *name;
    // Both loaders have the same signature, so one loop can hold them to the same rules.
    int (*load)(ODX_context *, const char *);
  };
  const Loader loaders[] = {{"ODX_load_param_file", ODX_load_param_file},
                            {"ODX_load_tuner_file", ODX_load_tuner_file}};
  for (const Loader &loader : loaders) {
    // A directory, a missing file, a FIFO and a device must all give the same error and the same
    // message as a file that cannot be opened.
    for (const std::string &path : {dir.path, dir.file("missing.opt"), fifo, std::string("/dev/zero")}) {
      CapturedContext c;
      runWithWatchdog(loader.name, [&] {
        EXPECT_EQ(loader.load(c.ctx, path.c_str()), ODX_RC_OPTIONS_FILE_ERR) << loader.name << " " << path;
      });
      EXPECT_EQ(c.log.all(), "WARNING: Ondrix could not open file '" + path + "' for input.\n") << loader.name;
    }
  }
}

namespace {
// String values that do not read back when written as they stand.
const char *const AWKWARD_TEXTS[] = {
    "two  blanks",
    " leading and trailing ",
    "tab\there",
    "say \"hi\" now",
    "\"all quoted\"",
    "it's 'single'",
    "#starts a comment",
    "a # inside",
    "back\\slash \\\" and \\n",
    "line\nend\rreturn",
    "",
};
}  // namespace

TEST(OptionsFile, EveryStringOptionWithBlanksQuotesAndHashesSurvivesSaveAndLoad) {
  TempDir dir;
  // Each text is put into all string options at once, so the quoting is tried on each string line
  // the writer has.
  for (const char *text : AWKWARD_TEXTS) {
    CapturedContext source;
    // Other options changed too: the quoting must not disturb their lines.
    ASSERT_EQ(ODX_set_int_param(source.ctx, ODX_PARAM_ALGORITHM, 4), 0);
    ASSERT_EQ(ODX_set_double_param(source.ctx, ODX_PARAM_OPTTOL, 3.25e-7), 0);
    int strings = 0;
    for (int i = 0; i < NUM_OPTIONS; i++) {
      const OptionDef &row = OPTION_TABLE[i];
      if (row.type != OPTION_STRING) continue;
      strings++;
      std::string value = text;
      if (row.id == ODX_PARAM_OUTDIR) {
        // A directory of that name (the reader checks it); a name cannot be
        // empty.
        std::string sub = dir.file(std::string("d") + text);
        mkdir(sub.c_str(), 0700);
        value = sub + "/";
      }
      setText(source.ctx, row, value);
    }
    // Guards the loop above: all five string options take part, including the Tuner file name.
    EXPECT_EQ(strings, 5);
    expectRoundTrip(source.ctx, dir, std::string("value '") + text + "'");
  }
}

// Files written without quoting (and hand-written ones) read as before: a
// quote that does not open a closed token, and backslashes, are text.
TEST(OptionsFile, UnquotedValuesReadAsBeforeAndClosedQuotesAreUnquoted) {
  struct Case {
    const char *line;
    const char *value;
  };
  // A quote closes a token only when a blank or the line end follows, so the closed"but-more case
  // stays as it stands. Inside quotes a backslash before t remains two characters, and two quoted
  // tokens are joined by one blank like plain words.
  const Case cases[] = {
      {"cplexlibname C:\\libs\\cplex.dll\n", "C:\\libs\\cplex.dll"},
      {"cplexlibname lib\"x\".so\n", "lib\"x\".so"},
      {"cplexlibname \"unclosed value\n", "\"unclosed value"},
      {"cplexlibname \"closed\"but-more\n", "\"closed\"but-more"},
      {"cplexlibname my   lib.so   # a comment\n", "my lib.so"},
      {"cplexlibname \"a \\t b\"\n", "a \\t b"},
      {"cplexlibname \"quoted\"  \"twice\" # comment\n", "quoted twice"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    CapturedContext loaded;
    writeText(dir.file("old.opt"), c.line);
    ASSERT_EQ(ODX_load_param_file(loaded.ctx, dir.file("old.opt").c_str()), 0) << c.line;
    ASSERT_NE(loaded.ctx->options.cplexlibname, nullptr) << c.line;
    EXPECT_STREQ(loaded.ctx->options.cplexlibname, c.value) << c.line;
    EXPECT_EQ(loaded.log.all(), "") << c.line;
  }
}

TEST(OptionsFile, OnlyValuesThatNeedQuotesAreQuoted) {
  TempDir dir;
  CapturedContext source;
  // A path without blanks or quotes is written bare, so the common case stays easy to read and to
  // edit by hand.
  ASSERT_EQ(ODX_set_char_param(source.ctx, ODX_PARAM_CPLEXLIB, "/opt/lib/libcplex.so"), 0);
  ASSERT_EQ(ODX_set_char_param(source.ctx, ODX_PARAM_VELTRALIB, "my \"vltr\" lib.so"), 0);
  ASSERT_EQ(ODX_save_param_file(source.ctx, dir.file("q.opt").c_str()), 0);
  const std::string text = readFile(dir.file("q.opt"));
  EXPECT_NE(text.find("\ncplexlibname /opt/lib/libcplex.so\n"), std::string::npos) << text;
  // The whole value is put in quotes and each quote inside it gets a backslash, which the reader
  // removes again.
  EXPECT_NE(text.find("\nveltralibname \"my \\\"vltr\\\" lib.so\"\n"), std::string::npos) << text;
}
