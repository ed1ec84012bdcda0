/*
 * Checks the passes that repair options after they have been set, and the related checks on
 * complementarity bounds and parallel options. validateOptions looks at values one at a time and
 * replaces those out of range, while checkOptionCompatibility looks at combinations and either
 * switches an option or only warns. The tests write fields directly, run one pass on a
 * CapturedContext, then compare the fields and the complete log. checkCompBounds is run on pairs
 * placed in the context's problem data and changes the caller's array of lower bounds.
 * copyParallelOptions works between two contexts.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <string>

#include "core/memory.h"
#include "options/option_validation.h"
#include "test_support.h"

namespace {
std::string changeLines(const std::string &change) {
  return "WARNING:  Detected an illegal value for a user option.\n          Changing " + change + "\n";
}

// set changes the fields before the call and holds judges the context afterwards. log is the
// entire expected output, so an empty string demands silence.
struct ValidationCase {
  const char *what;
  std::function<void(OptionFields &)> set;
  std::function<bool(const ODX_context *)> holds;
  std::string log;
};
}  // namespace

TEST(ValidateOptions, MovesOutOfRangeValuesWithTheirReplacements) {
  // The replacement is not always the nearest bound. pivot 0.7 becomes 0.5 and lmsize 500 becomes
  // 100, both limits, but outlev 9 falls back to its default 2 rather than to its maximum 6.
  // linsolver_inexacttol does both: 3 drops to 1, and -1 goes to the default 0.001. The messages
  // print short forms such as 1e-08 and 1e+08.
  const ValidationCase cases[] = {
      {"delta 0", [](OptionFields &o) { o.delta = 0; }, [](const ODX_context *c) { return c->options.delta == 1e-14; },
       changeLines("'delta' from 0 to 1e-14.")},
      {"pivot 0.7", [](OptionFields &o) { o.pivot = 0.7; },
       [](const ODX_context *c) { return c->options.pivot == 0.5; }, changeLines("'pivot' from 0.7 to 0.5.")},
      {"pivot -1", [](OptionFields &o) { o.pivot = -1; }, [](const ODX_context *c) { return c->options.pivot == 0; },
       changeLines("'pivot' from -1 to 0.")},
      {"lmsize 0", [](OptionFields &o) { o.lmsize = 0; }, [](const ODX_context *c) { return c->options.lmsize == 1; },
       changeLines("'lmsize' from 0 to 1.")},
      {"lmsize 500", [](OptionFields &o) { o.lmsize = 500; },
       [](const ODX_context *c) { return c->options.lmsize == 100; }, changeLines("'lmsize' from 500 to 100.")},
      {"linsolver_inexacttol -1", [](OptionFields &o) { o.linsolver_inexacttol = -1; },
       [](const ODX_context *c) { return c->options.linsolver_inexacttol == 0.001; },
       changeLines("'linsolver_inexacttol' from -1 to 0.001.")},
      {"linsolver_inexacttol 3", [](OptionFields &o) { o.linsolver_inexacttol = 3; },
       [](const ODX_context *c) { return c->options.linsolver_inexacttol == 1; },
       changeLines("'linsolver_inexacttol' from 3 to 1.")},
      {"outlev 9 takes the default", [](OptionFields &o) { o.outlev = 9; },
       [](const ODX_context *c) { return c->options.outlev == 2; }, changeLines("'outlev' from 9 to 2.")},
      {"hessopt 7 passes", [](OptionFields &o) { o.hessopt = 7; },
       [](const ODX_context *c) { return c->options.hessopt == 7; }, ""},
      {"blasoption 3 passes", [](OptionFields &o) { o.blasoption = 3; },
       [](const ODX_context *c) { return c->options.blasoption == 3; }, ""},
      {"presolve_dbg under its message name", [](OptionFields &o) { o.presolve_dbg = 3; },
       [](const ODX_context *c) { return c->options.presolve_dbg == 0; }, changeLines("'presolve_debug' from 3 to 0.")},
      {"nu", [](OptionFields &o) { o.nu = -2; }, [](const ODX_context *c) { return c->options.nu == 0; },
       changeLines("'nu' from -2 to 0.")},
      {"NaN in feastol passes", [](OptionFields &o) { o.feastol = NAN; },
       [](const ODX_context *c) { return isnan(c->options.feastol); }, ""},
      {"mip_integer_tol above", [](OptionFields &o) { o.mip_integer_tol = 2; },
       [](const ODX_context *c) { return c->options.mip_integer_tol == 1e-8; },
       changeLines("'mip_integer_tol' from 2 to 1e-08.")},
      {"maxtime_cpu negative", [](OptionFields &o) { o.maxtime_cpu = -1; },
       [](const ODX_context *c) { return c->options.maxtime_cpu == 1e8; },
       changeLines("'maxtime_cpu' from -1 to 1e+08.")},
      {"maxtime_cpu under the Tuner's limit, silently",
       [](OptionFields &o) {
         // Both limits are legal by themselves; the smaller one, 100, wins over 500, and since
         // nothing was illegal no warning is due.
         o.maxtime_cpu = 500;
         o.tuner_maxtime_cpu = 100;
       },
       [](const ODX_context *c) { return c->options.maxtime_cpu == 100; }, ""},
      {"maxtime_real under the multi-algorithm limit, silently",
       [](OptionFields &o) {
         o.maxtime_real = 500;
         o.ma_maxtime_real = 60;
       },
       [](const ODX_context *c) { return c->options.maxtime_real == 60; }, ""},
      {"maxtime_cpu under the multistart limit when multistart is on",
       [](OptionFields &o) {
         // Three limits compete here, 500, 100 and 50, and the smallest must win. The multistart
         // limit takes part only because ms_enable is 1.
         o.maxtime_cpu = 500;
         o.tuner_maxtime_cpu = 100;
         o.ms_enable = 1;
         o.ms_maxtime_cpu = 50;
       },
       [](const ODX_context *c) { return c->options.maxtime_cpu == 50; }, ""},
      {"multistart limit ignored when multistart is off",
       [](OptionFields &o) {
         // With ms_enable left at its default the limit of 50 is not applied, and even the illegal
         // -5 stays as it was without a warning.
         o.maxtime_cpu = 500;
         o.ms_maxtime_cpu = 50;
         o.ms_maxsolves = -5;
       },
       [](const ODX_context *c) { return c->options.maxtime_cpu == 500 && c->options.ms_maxsolves == -5; }, ""},
      {"multistart options with multistart on",
       [](OptionFields &o) {
         // The same -5 as in the row before is now corrected to 0, so ms_enable alone decides
         // whether the multistart options are validated.
         o.ms_enable = 1;
         o.ms_maxsolves = -5;
       },
       [](const ODX_context *c) { return c->options.ms_maxsolves == 0; }, changeLines("'ms_maxsolves' from -5 to 0.")},
      {"maxfevals and fstopval are left alone",
       [](OptionFields &o) {
         o.maxfevals = -77;
         o.fstopval = -1e30;
       },
       [](const ODX_context *c) { return c->options.maxfevals == -77 && c->options.fstopval == -1e30; }, ""},
      {"two options in table order",
       [](OptionFields &o) {
         // The messages must follow the option table, algorithm first, regardless of the order of
         // these assignments.
         o.par_msnumthreads = -4;
         o.algorithm = 9;
       },
       [](const ODX_context *c) { return c->options.algorithm == 0 && c->options.par_msnumthreads == 0; },
       changeLines("'algorithm' from 9 to 0.") + changeLines("'par_msnumthreads' from -4 to 0.")},
  };
  for (const ValidationCase &tc : cases) {
    CapturedContext c;
    // Writes straight into the fields, because a setter would refuse a value such as outlev 9 and
    // validateOptions would never see it.
    tc.set(c.ctx->options);
    validateOptions(c.ctx);
    EXPECT_TRUE(tc.holds(c.ctx)) << tc.what;
    EXPECT_EQ(c.log.all(), tc.log) << tc.what;
  }
}

TEST(ValidateOptions, DefaultsPassUnchanged) {
  CapturedContext c;
  // A copy of the whole struct lets memcmp catch a change in any field. String options are
  // compared as pointers, so replacing one by an equal copy would fail as well.
  OptionFields before = c.ctx->options;
  validateOptions(c.ctx);
  EXPECT_EQ(memcmp(&before, &c.ctx->options, sizeof before), 0);
  EXPECT_EQ(c.log.all(), "");
}

TEST(ValidateOptions, DebugIsValidatedToo) {
  CapturedContext c;
  // debug lives in lateOptions and not in OptionFields, so the table above, whose set functions
  // receive only OptionFields, cannot cover it.
  c.ctx->lateOptions.debug = 5;
  validateOptions(c.ctx);
  EXPECT_EQ(c.ctx->lateOptions.debug, 0);
  EXPECT_EQ(c.log.all(), changeLines("'debug' from 5 to 0."));
}

TEST(CheckOptionCompatibility, ResolvesConflictingCombinations) {
  const ValidationCase cases[] = {
      {"direct with hessopt 5",
       [](OptionFields &o) {
         // The algorithm gives way, from 1 to 2, and the user's hessopt of 5 is kept.
         o.algorithm = 1;
         o.hessopt = 5;
       },
       [](const ODX_context *c) { return c->options.algorithm == 2 && c->options.hessopt == 5; },
       "WARNING: Option hessopt=5 not valid for Interior/Direct algorithm.\n"
       "         Switching to Interior/CG algorithm.\n"},
      {"sqp with hessopt 4, pardiso and bar_feasible",
       [](OptionFields &o) {
         // One call has to settle three conflicts, and the later ones are judged for an active-set
         // algorithm. algorithm 4 becomes 3 because of hessopt, linsolver 6 goes back to 0, and
         // bar_feasible draws a warning but keeps its value.
         o.algorithm = 4;
         o.hessopt = 4;
         o.linsolver = 6;
         o.bar_feasible = 1;
       },
       [](const ODX_context *c) {
         return c->options.algorithm == 3 && c->options.linsolver == 0 && c->options.bar_feasible == 1;
       },
       "WARNING: Option hessopt=4 not valid for Active-Set/SQP algorithm.\n"
       "         Switching to Active-Set/CG algorithm.\n"
       "WARNING: Option bar_feasible not valid for Active-Set algorithms.\n"
       "WARNING: Option linsolver=6 not available for Active-Set algorithms.\n"
       "         Switching to linsolver=AUTO.\n"},
      {"inexact and out-of-core need pardiso",
       [](OptionFields &o) {
         // These two options merely have no effect with linsolver 4, so each is reported and left
         // as set.
         o.linsolver_inexact = 1;
         o.linsolver_ooc = 2;
         o.linsolver = 4;
       },
       [](const ODX_context *c) { return c->options.linsolver_inexact == 1 && c->options.linsolver_ooc == 2; },
       "WARNING: Option linsolver_inexact=1 is not active for linsolver=4.\n"
       "WARNING: Option linsolver_ooc=2 is not active for linsolver=4.\n"},
      {"finite differences with hessopt 4 and a first-derivative check",
       [](OptionFields &o) {
         // Here hessopt gives way, from 4 to 6, unlike the rows above where the algorithm does.
         // The derivative check is switched off in the same call.
         o.gradopt = 2;
         o.hessopt = 4;
         o.derivcheck = 1;
       },
       [](const ODX_context *c) { return c->options.hessopt == 6 && c->options.derivcheck == 0; },
       "WARNING: Option hessopt=4 not valid when gradopt=2 (finite differences).\n"
       "         Changing hessopt to 6 (LBFGS).\n"
       "WARNING: Unable to perform a derivative check when gradopt=2 (finite differences).\n"
       "         No derivative check will be performed.\n"},
      {"finite differences leave a full derivative check on",
       [](OptionFields &o) {
         // Only the value matters: derivcheck 1 is cleared under gradopt 2, while 3 must stay and
         // draw no message.
         o.gradopt = 2;
         o.derivcheck = 3;
       },
       [](const ODX_context *c) { return c->options.derivcheck == 3; }, ""},
      {"central differences with bar_feasible stay and honorbnds always",
       [](OptionFields &o) {
         // Central differences weaken what both options promise but do not rule them out, so two
         // warnings come and neither value changes.
         o.gradopt = 3;
         o.algorithm = 2;
         o.bar_feasible = 1;
         o.honorbnds = 1;
       },
       [](const ODX_context *c) { return c->options.bar_feasible == 1 && c->options.honorbnds == 1; },
       "WARNING: Option bar_feasible=1 not guaranteed when gradopt=3.\n"
       "         Use exact gradients to ensure feasibility stays satisfied.\n"
       "WARNING: Option honorbnds not guaranteed when gradopt=3.\n"
       "         Use exact gradients or forward differences to ensure feasibility.\n"},
      {"multistart options set while multistart is off",
       [](OptionFields &o) {
         // This pass reports each multistart option that was set in vain and changes none. The -5
         // is not corrected here either, as ranges are the business of validateOptions.
         o.ms_maxsolves = -5;
         o.ms_maxbndrange = 10;
         o.ms_startptrange = 5;
         o.ms_seed = 3;
       },
       [](const ODX_context *c) { return c->options.ms_maxsolves == -5; },
       "WARNING: Option ms_maxsolves was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_maxbndrange was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_startptrange was set, but option ms_enable='no'.\n"
       "WARNING: Option ms_seed was set, but option ms_enable='no'.\n"},
      {"getting feasible needs penalized constraints",
       [](OptionFields &o) {
         // bar_feasible 2 is kept and bar_penaltycons is raised from 1 to 2 to suit it.
         o.algorithm = 1;
         o.bar_feasible = 2;
         o.bar_penaltycons = 1;
       },
       [](const ODX_context *c) { return c->options.bar_penaltycons == 2; },
       "WARNING: Option bar_feasible=2 requires bar_penaltycons=2 (all).\n"
       "         Changing bar_penaltycons to 2.\n"},
  };
  for (const ValidationCase &tc : cases) {
    CapturedContext c;
    tc.set(c.ctx->options);
    checkOptionCompatibility(c.ctx);
    EXPECT_TRUE(tc.holds(c.ctx)) << tc.what;
    EXPECT_EQ(c.log.all(), tc.log) << tc.what;
  }
}

TEST(CheckOptionCompatibility, DebugNeedsOutput) {
  // With outlev 0 the warning itself is silenced, but debug is still cleared.
  CapturedContext c;
  c.ctx->options.outlev = 0;
  c.ctx->lateOptions.debug = 1;
  checkOptionCompatibility(c.ctx);
  EXPECT_EQ(c.ctx->lateOptions.debug, 0);
  // debug 2 must survive with outlev still 0, so only the value 1 depends on output being on.
  c.ctx->lateOptions.debug = 2;
  checkOptionCompatibility(c.ctx);
  EXPECT_EQ(c.ctx->lateOptions.debug, 2);
}

namespace {
// Complementarity pairs for checkCompBounds, owned by the context.
void setPairs(ODX_context *ctx, std::initializer_list<std::pair<int, int>> pairs) {
  // Entry k of the first list and entry k of the second form pair k, and numCompCons gives the
  // length of both. The three must be set together, or a reader of the lists would run past their
  // end.
  guardedCall(ctx, [&] {
    ProblemData &p = ctx->problem;
    p.numCompCons = (int)pairs.size();
    resizeInts(ctx, &p.compIndexList1, pairs.size());
    resizeInts(ctx, &p.compIndexList2, pairs.size());
    int k = 0;
    for (auto pr : pairs) {
      p.compIndexList1[k] = pr.first;
      // k moves on only in this second store, so both halves of a pair land at the same index.
      p.compIndexList2[k++] = pr.second;
    }
    return 0;
  });
}
}  // namespace

TEST(CheckCompBounds, RaisesNegativeLowerBoundsToZero) {
  CapturedContext c;
  setPairs(c.ctx, {{0, 1}, {2, 3}});
  // In pair (0, 1) the bound -1 rises to 0 and 2 stays, which is allowed because the partner can
  // still be 0. In pair (2, 3) the infinite bound rises to 0. Two bounds move, yet the message is
  // expected once.
  double xLo[4] = {-1, 2, -ODX_INFBOUND, 0};
  EXPECT_EQ(checkCompBounds(c.ctx, xLo), 1);
  EXPECT_EQ(xLo[0], 0);
  EXPECT_EQ(xLo[1], 2);
  EXPECT_EQ(xLo[2], 0);
  EXPECT_EQ(c.log.all(), "Ondrix modified bounds for complementarity constraints.\n");
}

TEST(CheckCompBounds, BothStrictlyPositiveIsInfeasible) {
  CapturedContext c;
  setPairs(c.ctx, {{3, 0}, {1, 2}});
  // Pair (3, 0) comes first and raises xLo[0] from -3 to 0. Pair (1, 2) has the bounds 1 and 2, so
  // neither variable can be 0 and the call returns 0. The log then holds the error alone, without
  // the notice about modified bounds.
  double xLo[4] = {-3, 1, 2, 0};
  EXPECT_EQ(checkCompBounds(c.ctx, xLo), 0);
  EXPECT_EQ(xLo[0], 0);  // raised before the failing pair stays raised
  EXPECT_EQ(c.log.all(),
            "ERROR: Infeasible problem specification.\n"
            "       Variables x[1] and x[2] are complementary but\n"
            "       constrained to be strictly positive.  At least one\n"
            "       of these variables must be 0 at the solution.\n");
}

TEST(CheckCompBounds, NoPairsNoChange) {
  CapturedContext c;
  // The negative bound stays because no pair names this variable; only complementary variables are
  // adjusted.
  double xLo[2] = {-1, 5};
  EXPECT_EQ(checkCompBounds(c.ctx, xLo), 1);
  EXPECT_EQ(xLo[0], -1);
  EXPECT_EQ(c.log.all(), "");
}

TEST(CopyParallelOptions, CopiesOnlyNonDefaults) {
  CapturedContext source, target;
  // With both contexts at their defaults nothing may be copied, so the two structs must still
  // match byte for byte.
  copyParallelOptions(source.ctx, target.ctx);
  EXPECT_EQ(memcmp(&source.ctx->options, &target.ctx->options, sizeof(OptionFields)), 0);

  source.ctx->options.par_numthreads = 4;
  source.ctx->options.par_concurrent_evals = 0;
  source.ctx->options.par_msnumthreads = 2;
  // Differs from the default in the target alone, so a plain copy of all parallel options would
  // wipe out the 7.
  target.ctx->options.par_blasnumthreads = 7;  // the source's default is not copied over it
  copyParallelOptions(source.ctx, target.ctx);
  EXPECT_EQ(target.ctx->options.par_numthreads, 4);
  EXPECT_EQ(target.ctx->options.par_concurrent_evals, 0);
  EXPECT_EQ(target.ctx->options.par_msnumthreads, 2);
  EXPECT_EQ(target.ctx->options.par_blasnumthreads, 7);
}

TEST(CheckCompBounds, NamesTheVariablesWhenTheProblemHasNames) {
  CapturedContext c;
  setPairs(c.ctx, {{0, 1}});
  guardedCall(c.ctx, [&] {
    ProblemData &p = c.ctx->problem;
    p.n = 2;
    // The array of pointers has to exist before its slots can be filled by the loop below.
    resizeBlock(c.ctx, reinterpret_cast<void **>(&p.varNames), 2 * sizeof(char *));
    const char *names[2] = {"flow", "gap"};
    for (int i = 0; i < 2; i++) {
      // The extra byte is for the terminator that strcpy writes.
      resizeChars(c.ctx, &p.varNames[i], strlen(names[i]) + 1);
      strcpy(p.varNames[i], names[i]);
    }
    return 0;
  });
  // Both bounds are above 0, which forces the error text; with names present it must say "flow and
  // gap" where the unnamed problem printed x[1] and x[2].
  double xLo[2] = {1, 2};
  EXPECT_EQ(checkCompBounds(c.ctx, xLo), 0);
  EXPECT_NE(c.log.all().find("       Variables flow and gap are complementary but\n"), std::string::npos);
}
