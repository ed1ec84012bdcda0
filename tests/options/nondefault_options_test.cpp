/*
 * Checks the three printers of changed options and the copy of changed options from one context to
 * another. The helpers write the option fields directly, through OPTION_TABLE, and a captured log
 * then gives the printed lines back for comparison. Expected names come from one ordered list,
 * from which the snapshot listing's expectation is derived by leaving names out. The copy test
 * walks the same table and works out for each row whether its value should have travelled.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "core/memory.h"
#include "options/nondefault_options.h"
#include "options/option_access.h"
#include "test_support.h"

namespace {
// The lookup result is dereferenced at once, so id must belong to a row of the table, and that row
// must be a string option. The store allocates, which is why it runs inside guardedCall.
void setText(ODX_context *ctx, int id, const std::string &text) {
  guardedCall(ctx, [&] {
    storeOptionText(ctx, optionString(ctx, *findOptionById(id)), text.c_str(), text.size());
    return 0;
  });
}

// Gives every option with a field a value other than its default, directly
// in the fields (no setter side effects).
void changeEveryOption(ODX_context *ctx, const std::string &outdir) {
  for (int i = 0; i < NUM_OPTIONS; i++) {
    const OptionDef &row = OPTION_TABLE[i];
    // Rows without a field have no storage to write to.
    if (!row.hasField()) continue;
    switch (row.type) {
      case OPTION_INT:
        *optionInt(ctx, row) = (int)row.defaultValue + 1;
        break;
      // Halving moves a default such as 1e-6 to 5e-7, but would leave 0 at 0, so a zero default
      // becomes 0.25 instead.
      case OPTION_DOUBLE:
        *optionDouble(ctx, row) = row.defaultValue == 0 ? 0.25 : row.defaultValue * 0.5;
        break;
      case OPTION_STRING:
        // outdir gets the caller's directory, while the other strings get a made-up name built
        // from the row, so two strings mixed up by a copy or a listing would differ.
        setText(ctx, row.id, row.id == ODX_PARAM_OUTDIR ? outdir : std::string("lib_") + row.name + ".so");
        break;
    }
  }
}

// Earlier log lines are dropped first, so the result holds what this one print wrote. The lines
// stay in c.log.lines afterwards, for callers that want them one by one.
std::string listing(CapturedContext &c, void (*print)(ODX_context *)) {
  c.log.lines.clear();
  print(c.ctx);
  return c.log.all();
}

// The option names of a listing, in order.
std::vector<std::string> names(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  // The name ends at the first colon: "nu:" followed by padding and 20 gives "nu".
  for (const auto &l : lines) out.push_back(l.substr(0, l.find(':')));
  return out;
}

// Owns a heap snapshot of the context's options for the length of a scope. The snapshot can
// outlive later changes to the context, which the snapshot listing test relies on.
struct SnapshotHolder {
  OptionSnapshot *snapshot = nullptr;
  explicit SnapshotHolder(ODX_context *ctx) {
    guardedCall(ctx, [&] {
      // The block must exist before the save, which fills it.
      resizeBlock(ctx, reinterpret_cast<void **>(&snapshot), sizeof(OptionSnapshot));
      saveOptionSnapshot(ctx, snapshot);
      return 0;
    });
  }
  ~SnapshotHolder() {
    // The strings are reached through the snapshot, so they have to go before the block that
    // points to them.
    freeOptionSnapshotStrings(snapshot);
    freeBlock(reinterpret_cast<void **>(&snapshot));
  }
};

// The general listing's order with every option changed (act_lpsolver 2,
// multistart and Tuner on).
const std::vector<std::string> GENERAL_ORDER = {
    "algorithm", "act_lpsolver", "act_qpalg", "bar_directinterval", "bar_feasible", "bar_feasmodetol", "bar_initmu",
    "bar_initpi_mpec", "bar_initpt", "bar_maxcrossit", "bar_maxrefactor", "bar_murule", "bar_penaltycons",
    "bar_penaltyrule", "bar_refinement", "bar_relaxcons", "bar_switchrule", "bar_watchdog", "blasoption",
    "blasoptionlib", "cplexlibname", "datacheck", "debug", "delta", "derivcheck", "derivcheck_terminate",
    "derivcheck_type", "derivcheck_tol", "feastol", "feastol_abs", "fstopval", "ftol", "ftol_iters", "gradopt",
    "hessopt", "hessian_no_f", "honorbnds", "infeastol", "linesearch", "linesearch_maxtrials", "linsolver",
    "linsolver_inexact", "linsolver_inexacttol", "linsolver_ooc", "lmsize", "ma_maxtime_cpu", "ma_maxtime_real",
    "ma_outsub", "ma_terminate", "maxcgit", "maxfevals", "maxit", "maxtime_cpu", "maxtime_real", "ms_enable",
    "ms_deterministic", "ms_maxbndrange", "ms_startptrange", "ms_seed", "ms_maxsolves", "ms_maxtime_cpu",
    "ms_maxtime_real", "ms_num_to_save", "ms_outsub", "ms_savetol", "ms_terminate", "par_msnumthreads", "newpoint",
    "nu", "objrange", "opttol", "opttol_abs", "outappend", "outdir", "outlev", "outmode", "par_concurrent_evals",
    "par_blasnumthreads", "par_lsnumthreads", "par_numthreads", "pivot", "precond", "presolve", "presolve_dbg",
    "presolve_tol", "scale", "soc", "tuner", "tuner_optionsfile", "tuner_maxtime_cpu", "tuner_maxtime_real",
    "tuner_outsub", "tuner_terminate", "xtol", "xtol_iters"};

// Names the general listing prints but the snapshot listing does not. They are subtracted from
// GENERAL_ORDER, so both listings are held to the same relative order.
const std::set<std::string> SNAPSHOT_OMITTED = {
    "bar_watchdog", "datacheck", "derivcheck", "derivcheck_terminate", "derivcheck_type",
    "derivcheck_tol", "fstopval", "ftol", "ftol_iters", "maxtime_cpu",
    "maxtime_real", "nu", "precond", "tuner_optionsfile", "xtol_iters"};
}  // namespace

TEST(NondefaultOptions, DefaultContextListsNothing) {
  CapturedContext c;
  EXPECT_EQ(listing(c, printNondefaultOptions), "");
  EXPECT_EQ(listing(c, printNondefaultMipOptions), "");
  // The snapshot is taken from an untouched context, and the log is cleared after that, so just
  // the printer's own output is compared.
  SnapshotHolder held(c.ctx);
  c.log.lines.clear();
  printSnapshotOptions(c.ctx, held.snapshot);
  EXPECT_EQ(c.log.all(), "");
}

TEST(NondefaultOptions, GeneralListingLinesAndGroupRules) {
  struct Case {
    const char *what;
    void (*change)(ODX_context *);
    std::string expected;
  };
  // Values start after a 25-character field. Some options depend on others: ms_ options show only
  // with ms_enable on, and ms_maxsolves then shows even at its default 0. Doubles are compared
  // with a tiny relative tolerance: one unit in the last place of 1e-6, about 2e-16 relative,
  // counts as unchanged, while 1e-15 is listed although it still prints as 1e-06.
  const std::vector<Case> cases = {
      {"multistart on", [](ODX_context *ctx) { ctx->options.ms_enable = 1; },
       "ms_enable:               1\n"
       "ms_maxsolves:            0\n"},
      {"multistart options without multistart",
       [](ODX_context *ctx) { ctx->options.ms_seed = 5, ctx->options.ms_maxsolves = 3; }, ""},
      {"multistart group",
       [](ODX_context *ctx) { ctx->options.ms_enable = 1, ctx->options.ms_seed = 5, ctx->options.par_msnumthreads = 2; },
       "ms_enable:               1\n"
       "ms_seed:                 5\n"
       "ms_maxsolves:            0\n"
       "par_msnumthreads:        2\n"},
      {"double", [](ODX_context *ctx) { ctx->options.feastol = 1e-4; }, "feastol:                 0.0001\n"},
      {"underscore names", [](ODX_context *ctx) { ctx->options.feastol_abs = 0.5, ctx->options.maxtime_cpu = 60; },
       "feastol_abs:             0.5\n"
       "maxtime_cpu:             60\n"},
      {"fstopval at its default", [](ODX_context *ctx) { ctx->options.fstopval = 1e20; }, ""},
      {"one unit in the last place", [](ODX_context *ctx) { ctx->options.opttol = nextafter(1e-6, 1.0); }, ""},
      {"just beyond the tolerance", [](ODX_context *ctx) { ctx->options.opttol = 1e-6 * (1 + 1e-15); },
       "opttol:                  1e-06\n"},
      {"cplexlibname with the internal LP solver",
       [](ODX_context *ctx) { setText(ctx, ODX_PARAM_CPLEXLIB, "libcplex.so"); }, ""},
      {"cplexlibname with cplex",
       [](ODX_context *ctx) { setText(ctx, ODX_PARAM_CPLEXLIB, "libcplex.so"), ctx->options.act_lpsolver = 2; },
       "act_lpsolver:            2\n"
       "cplexlibname:            libcplex.so\n"},
      {"veltralibname with veltra",
       [](ODX_context *ctx) {
         // Both library names are set, so the missing cplexlibname line shows that solver 3
         // selects which one is printed.
         setText(ctx, ODX_PARAM_VELTRALIB, "libvltr.so"), setText(ctx, ODX_PARAM_CPLEXLIB, "libcplex.so");
         ctx->options.act_lpsolver = 3;
       },
       "act_lpsolver:            3\n"
       "veltralibname:           libvltr.so\n"},
      {"tuner off", [](ODX_context *ctx) { ctx->options.tuner_outsub = 1; }, ""},
      {"tuner group",
       [](ODX_context *ctx) {
         // The same tuner group stays hidden in the case above, where an option of it is changed
         // but tuner itself is not.
         ctx->options.tuner = 1, ctx->options.tuner_terminate = 2;
         setText(ctx, ODX_PARAM_TUNER_OPTIONSFILE, "tune.opt");
       },
       "tuner:                   1\n"
       "tuner_optionsfile:       tune.opt\n"
       "tuner_terminate:         2\n"},
      {"debug, nu and a string",
       [](ODX_context *ctx) {
         // debug lives in lateOptions rather than options, yet it must appear at its place in the
         // same listing.
         ctx->lateOptions.debug = 1, ctx->options.nu = 20.0;
         // Storing the text directly avoids the directory check of ODX_set_char_param, which
         // leaves outdir null when the directory does not exist.
         setText(ctx, ODX_PARAM_OUTDIR, "/tmp/runs/");
       },
       "debug:                   1\n"
       "nu:                      20\n"
       "outdir:                  /tmp/runs/\n"},
      {"linsolver as the user set it",
       [](ODX_context *ctx) { ctx->options.linsolver = 1, ctx->resolved.linsolver = 4; },
       "linsolver:               1\n"},
  };
  for (const Case &k : cases) {
    // Each case starts from a new context, since changes left by an earlier case would show up in
    // the listing.
    CapturedContext c;
    k.change(c.ctx);
    EXPECT_EQ(listing(c, printNondefaultOptions), k.expected) << k.what;
    // None of these options belongs to the mixed-integer listing, so it has to stay empty in every
    // case.
    EXPECT_EQ(listing(c, printNondefaultMipOptions), "") << k.what;
  }
}

TEST(NondefaultOptions, GeneralListingOrder) {
  CapturedContext c;
  TempDir dir;
  changeEveryOption(c.ctx, dir.path + "/");
  // The three switches are set to fixed values after the general change, because they decide which
  // dependent options are printed. With solver 2, cplexlibname is listed and veltralibname is not,
  // which is why GENERAL_ORDER lacks the latter.
  c.ctx->options.act_lpsolver = 2;
  c.ctx->options.ms_enable = 1;
  c.ctx->options.tuner = 1;
  listing(c, printNondefaultOptions);
  EXPECT_EQ(names(c.log.lines), GENERAL_ORDER);

  // The mixed-integer listing, in its own order.
  listing(c, printNondefaultMipOptions);
  const std::vector<std::string> mipOrder = {
      "mip_branchrule", "mip_debug", "mip_gub_branch", "mip_heuristic", "mip_heuristic_maxit",
      "mip_heuristic_terminate", "mip_implications", "mip_integer_tol", "mip_integral_gap_abs",
      "mip_integral_gap_rel", "mip_intvar_strategy", "mip_knapsack", "mip_lpalg", "mip_maxnodes", "mip_maxsolves",
      "mip_maxtime_cpu", "mip_maxtime_real", "mip_method", "mip_nodealg", "mip_outinterval", "mip_outlevel",
      "mip_outsub", "mip_pseudoinit", "mip_relaxable", "mip_rootalg", "mip_rounding", "mip_selectrule",
      "mip_strong_candlim", "mip_strong_level", "mip_strong_maxit", "mip_terminate"};
  EXPECT_EQ(names(c.log.lines), mipOrder);
  // Spot checks on values, with indexes that follow mipOrder: entry 7 is a double at half its
  // default, 1e-8 * 0.5, and entry 17 an int one above its default of 0.
  EXPECT_EQ(c.log.lines[7], "mip_integer_tol:         5e-09\n");
  EXPECT_EQ(c.log.lines[17], "mip_method:              1\n");
}

TEST(NondefaultOptions, SnapshotListingReadsTheSnapshotWithItsShorterField) {
  CapturedContext c;
  TempDir dir;
  changeEveryOption(c.ctx, dir.path + "/");
  c.ctx->options.act_lpsolver = 2;
  c.ctx->options.ms_enable = 1;
  c.ctx->options.tuner = 1;
  // The snapshot must be taken before the defaults are written back. A printer that read the
  // context instead would then find almost nothing to list.
  SnapshotHolder held(c.ctx);
  writeOptionDefaults(c.ctx);  // the context no longer holds what is listed

  c.log.lines.clear();
  printSnapshotOptions(c.ctx, held.snapshot);
  std::vector<std::string> expected;
  // Filtering keeps the order, so a new option in GENERAL_ORDER is also expected here unless it is
  // added to SNAPSHOT_OMITTED.
  for (const auto &name : GENERAL_ORDER)
    if (SNAPSHOT_OMITTED.count(name) == 0) expected.push_back(name);
  EXPECT_EQ(names(c.log.lines), expected);
  // The name and colon take 10 characters and 12 spaces follow, so the value sits at index 22,
  // three columns earlier than in the general listing.
  EXPECT_EQ(c.log.lines[0], "algorithm:            1\n");
  for (const auto &l : c.log.lines) EXPECT_NE(l[22], ' ') << l;  // values follow a 22-character field
}

TEST(NondefaultOptions, CopyReproducesTheChangedOptions) {
  // The four combinations cover the two conditions of the copy: the LP solver picks which library
  // name travels, and ms_enable decides about the multistart options.
  for (int lpsolver : {2, 3}) {
    for (int msEnable : {0, 1}) {
      TempDir dir;
      CapturedContext source;
      changeEveryOption(source.ctx, dir.path + "/");
      source.ctx->options.act_lpsolver = lpsolver;
      source.ctx->options.ms_enable = msEnable;
      CapturedContext destination;
      copyNondefaultOptions(source.ctx, destination.ctx);

      // These keep the destination's value whatever the source holds: the thread counts, the
      // Tuner's options file and id 999.
      const std::set<int> neverCopied = {ODX_PARAM_PAR_NUMTHREADS, ODX_PARAM_PAR_CONCURRENT_EVALS,
                                         ODX_PARAM_PAR_BLASNUMTHREADS, ODX_PARAM_PAR_LSNUMTHREADS,
                                         ODX_PARAM_PAR_MSNUMTHREADS, ODX_PARAM_TUNER_OPTIONSFILE, 999};
      for (int i = 0; i < NUM_OPTIONS; i++) {
        const OptionDef &row = OPTION_TABLE[i];
        if (!row.hasField()) continue;
        bool copied = neverCopied.count(row.id) == 0;
        // For the two library names the solver alone decides, so with solver 2 the destination
        // gets cplexlibname and its veltralibname stays null.
        if (row.id == ODX_PARAM_CPLEXLIB) copied = lpsolver == 2;
        if (row.id == ODX_PARAM_VELTRALIB) copied = lpsolver == 3;
        // ms_enable itself is exempt, as it travels in both cases. A row may have no name, so that
        // is tested before the prefix. Combining with the earlier value of copied keeps an
        // exclusion made above.
        if (row.name != nullptr && row.id != ODX_PARAM_MS_ENABLE && strncmp(row.name, "ms_", 3) == 0) copied = copied && msEnable == 1;
        SCOPED_TRACE(std::to_string(row.id) + " lpsolver " + std::to_string(lpsolver) + " ms " +
                     std::to_string(msEnable));
        switch (row.type) {
          case OPTION_INT:
            // An option that is not copied must still have its default, since the destination was
            // new before the copy.
            EXPECT_EQ(*optionInt(destination.ctx, row), copied ? *optionInt(source.ctx, row) : (int)row.defaultValue);
            break;
          case OPTION_DOUBLE:
            EXPECT_EQ(*optionDouble(destination.ctx, row),
                      copied ? *optionDouble(source.ctx, row) : row.defaultValue);
            break;
          case OPTION_STRING: {
            const char *got = *optionString(destination.ctx, row);
            // A string that did not travel has to be null in the destination, not an empty text.
            if (copied)
              EXPECT_STREQ(got, *optionString(source.ctx, row));
            else
              EXPECT_EQ(got, nullptr);
            // Equal pointers would mean that two contexts own one buffer, and releasing or
            // replacing it in one would break the other.
            EXPECT_NE(got, *optionString(source.ctx, row));  // the destination's own copy
            break;
          }
        }
      }
    }
  }
}

TEST(NondefaultOptions, CopyOfADefaultContextChangesNothingAndMultistartBringsItsSolveCount) {
  CapturedContext source, destination;
  copyNondefaultOptions(source.ctx, destination.ctx);
  // A byte comparison also covers the string pointers. It can hold here because unset strings are
  // null in both contexts.
  EXPECT_EQ(memcmp(&source.ctx->options, &destination.ctx->options, sizeof(OptionFields)), 0);

  source.ctx->options.ms_enable = 1;
  // The 7 makes the copy visible: the source's ms_maxsolves is 0, which a plain "copy what differs
  // from its default" rule would skip, leaving 7 behind.
  destination.ctx->options.ms_maxsolves = 7;
  copyNondefaultOptions(source.ctx, destination.ctx);
  EXPECT_EQ(destination.ctx->options.ms_enable, 1);
  EXPECT_EQ(destination.ctx->options.ms_maxsolves, 0);  // copied although at its default
}
