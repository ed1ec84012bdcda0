/*
 * Tests the calls that change a problem after it has been loaded: the setters for per-variable and
 * per-constraint data, the replacement of variable bounds and two small internal flag functions.
 * Most tests load the same three-variable problem, make a call and compare its return code, the
 * log and the stored arrays. The setters need a loaded context that is not solving. Unlike the
 * loaders, a refused call here is expected to leave the context usable.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "problem/problem_data/problem_setters.h"
#include "test_support.h"

namespace {
// A loaded context with n = 3 free-ish variables and one constraint.
struct Loaded {
  CapturedContext c;
  // The Hessian option is a parameter because it has to be set before the load, and one test needs
  // a value other than the default.
  explicit Loaded(int hessopt = 1) {
    c.ctx->options.hessopt = hessopt;
    const int cType[1] = {1};
    const double cLo[1] = {0}, cUp[1] = {1};
    const int jv[3] = {0, 1, 2}, jc[3] = {0, 0, 0};
    const double xLo[3] = {0, 0, 0}, xUp[3] = {1, 1, 1};
    // An expectation and not an assertion, since the fatal assertions of the test library return
    // from the function and cannot be used in a constructor.
    EXPECT_EQ(ODX_init_problem(c.ctx, 3, 0, 0, xLo, xUp, 1, cType, cLo, cUp, 3, jv, jc, 0, nullptr, nullptr, nullptr,
                               nullptr),
              0);
  }
  ODX_context *ctx() { return c.ctx; }
};
}  // namespace

TEST(ProblemSetters, StateRulesWithTheirMessages) {
  struct Case {
    const char *name;
    int (*call)(ODX_context *);
  };
  // The arguments are NULL or plain values that the setters accept in the right state, as the
  // final call of the loop shows. A refusal can then come from the state alone.
  const Case cases[] = {
      {"ODX_set_honorbnds", [](ODX_context *x) { return ODX_set_honorbnds(x, nullptr); }},
      {"ODX_set_linearvars", [](ODX_context *x) { return ODX_set_linearvars(x, nullptr); }},
      {"ODX_set_obj_scaling", [](ODX_context *x) { return ODX_set_obj_scaling(x, 2.0); }},
      {"ODX_set_names", [](ODX_context *x) { return ODX_set_names(x, nullptr, nullptr, nullptr); }},
      {"ODX_set_con_scalings", [](ODX_context *x) { return ODX_set_con_scalings(x, nullptr, nullptr); }},
      {"ODX_set_var_scalings", [](ODX_context *x) { return ODX_set_var_scalings(x, nullptr, nullptr); }},
      {"ODX_set_feastols", [](ODX_context *x) { return ODX_set_feastols(x, nullptr, nullptr, nullptr); }},
  };
  for (const Case &tc : cases) {
    CapturedContext before;
    EXPECT_EQ(tc.call(before.ctx), -515) << tc.name;
    EXPECT_EQ(before.log.all(),
              std::string("ERROR: Cannot call ") + tc.name + " before ODX_init_problem/ODX_mip_init_problem.\n");

    Loaded during;
    // The flag is set by hand to stand for a running solve, so no solve is needed.
    during.ctx()->header.solving = 1;
    during.c.log.lines.clear();
    EXPECT_EQ(tc.call(during.ctx()), -515) << tc.name;
    EXPECT_EQ(during.c.log.all(), std::string("ERROR: Cannot call ") + tc.name + " while solving.\n");
    during.ctx()->header.solving = 0;
    // The same context accepts the call once the flag is cleared, which shows that the refusal did
    // not latch it.
    EXPECT_EQ(tc.call(during.ctx()), 0) << tc.name;
  }
}

TEST(ProblemSetters, HonorBoundsAndLinearVarsReplaceBadEntries) {
  Loaded l;
  // Entries 3 and -1 lie on either side of the accepted range. They are replaced by 0 one at a
  // time, and the call still returns 0 although the messages begin with ERROR.
  const int honor[3] = {0, 3, -1};
  EXPECT_EQ(ODX_set_honorbnds(l.ctx(), honor), 0);
  EXPECT_EQ(l.c.log.all(),
            "ERROR: A bad honorbnds value was specified for variable 1.\n"
            "       This variable will be marked as ODX_HONORBNDS_NO.\n"
            "ERROR: A bad honorbnds value was specified for variable 2.\n"
            "       This variable will be marked as ODX_HONORBNDS_NO.\n");
  const ProblemData &p = l.ctx()->problem;
  EXPECT_EQ(p.honorBnds[0], 0);
  EXPECT_EQ(p.honorBnds[1], 0);
  EXPECT_EQ(p.honorBnds[2], 0);
  EXPECT_EQ(p.honorBndsSet, 1);

  l.c.log.lines.clear();
  // Here 2 is already a bad value, while the honor-bounds setter takes it: the linear flag is just
  // 0 or 1.
  const int linear[3] = {1, 2, 0};
  EXPECT_EQ(ODX_set_linearvars(l.ctx(), linear), 0);
  EXPECT_EQ(l.c.log.all(),
            "ERROR: A bad variable type value was specified for variable 1.\n"
            "       This variable will be marked as ODX_LINEARVAR_NO.\n");
  EXPECT_EQ(p.linearVars[0], 1);
  EXPECT_EQ(p.linearVars[1], 0);

  // NULL discards the array; the flag stays set.
  EXPECT_EQ(ODX_set_honorbnds(l.ctx(), nullptr), 0);
  EXPECT_EQ(p.honorBnds, nullptr);
  EXPECT_EQ(p.honorBndsSet, 1);
}

TEST(ProblemSetters, SetupHonorBoundsSummary) {
  struct Case {
    int option;
    std::vector<int> entries;  // empty: no array yet
    int summary;
  };
  // Without an array the option decides, and an unknown value such as 7 becomes 0. With an array
  // the entries decide and the option is ignored, as the last row shows. An entry of 1 outranks 2,
  // so {2, 0, 1} gives 1 and {0, 2, 2} gives 2.
  const Case cases[] = {{2, {}, 2}, {7, {}, 0}, {0, {2, 0, 1}, 1}, {0, {0, 2, 2}, 2}, {1, {0, 0, 0}, 0}};
  for (const Case &tc : cases) {
    Loaded l;
    l.ctx()->options.honorbnds = tc.option;
    if (!tc.entries.empty()) ODX_set_honorbnds(l.ctx(), tc.entries.data());
    // No row expects -1, so a call that ends before the assignment fails the comparison.
    int summary = -1;
    guardedCall(l.ctx(), [&] {
      summary = setupHonorBounds(l.ctx());
      return 0;
    });
    EXPECT_EQ(summary, tc.summary) << tc.option;
    EXPECT_EQ(l.ctx()->resolved.honorbnds, tc.summary);
    // When no array existed, the set-up creates one and fills it with the summary value.
    if (tc.entries.empty())
      for (int i = 0; i < 3; i++) EXPECT_EQ(l.ctx()->problem.honorBnds[i], tc.summary);
  }
}

TEST(ProblemSetters, VarScalingsFloorAndHessianVectorRule) {
  Loaded l;
  // Factors must be positive: 0 and -3 are both stored as 1. Centers are taken as they are.
  const double factors[3] = {2, 0, -3}, centers[3] = {1, 2, 3};
  EXPECT_EQ(ODX_set_var_scalings(l.ctx(), factors, centers), 0);
  const ProblemData &p = l.ctx()->problem;
  EXPECT_EQ(p.varScaleFactors[0], 2.0);
  EXPECT_EQ(p.varScaleFactors[1], 1.0);
  EXPECT_EQ(p.varScaleFactors[2], 1.0);
  EXPECT_EQ(p.varScaleCenters[2], 3.0);

  // With this Hessian option the factors are dropped and stay NULL, but the centers of the same
  // call are still stored.
  Loaded hv(5);
  EXPECT_EQ(ODX_set_var_scalings(hv.ctx(), factors, centers), 0);
  EXPECT_EQ(hv.ctx()->problem.varScaleFactors, nullptr);
  EXPECT_EQ(hv.ctx()->problem.varScaleCenters[1], 2.0);
}

TEST(ProblemSetters, NamesGetBuffersOfTheLongestAndNullKeepsThem) {
  Loaded l;
  char a[] = "x", b[] = "longname9";
  char *vars[3] = {a, b, nullptr};  // a null entry is an empty name
  char con[] = "row";
  char *cons[1] = {con};
  EXPECT_EQ(ODX_set_names(l.ctx(), "cost", vars, cons), 0);
  const ProblemData &p = l.ctx()->problem;
  EXPECT_STREQ(p.objName, "cost");
  EXPECT_STREQ(p.varNames[0], "x");
  EXPECT_STREQ(p.varNames[1], "longname9");
  EXPECT_STREQ(p.varNames[2], "");
  // The longest name has 9 characters and needs 10 bytes with its terminator. Even the buffer of
  // "x" must be that large. The comparison is >= because the allocator may hand out more than was
  // asked for.
  EXPECT_EQ(malloc_usable_size(p.varNames[0]) >= 10, true);
  EXPECT_EQ(ODX_set_names(l.ctx(), nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(p.varNames[1], "longname9");
  EXPECT_STREQ(p.conNames[0], "row");
}

TEST(ProblemSetters, OutOfMemoryReturns503AndUnlocks) {
  Loaded l;
  const double tols[3] = {1, 1, 1};
  // The first allocation inside the setter fails. The countdown is cleared before the second call,
  // which must get its memory.
  setAllocationFailureCountdown(1);
  EXPECT_EQ(ODX_set_feastols(l.ctx(), nullptr, tols, nullptr), -503);
  setAllocationFailureCountdown(0);
  EXPECT_EQ(l.ctx()->problem.xFeasTols, nullptr);
  EXPECT_EQ(ODX_set_feastols(l.ctx(), nullptr, tols, nullptr), 0);  // the mutex was released
  EXPECT_EQ(l.ctx()->problem.xFeasTols[2], 1.0);
}

TEST(ChgVarBnds, ReplacesBoundsAndResetsTheSolveState) {
  Loaded l;
  ODX_context *ctx = l.ctx();
  // These two values imitate a context that has been through a solve, so that their reset by the
  // call can be seen.
  ctx->solveStatus = 5;
  ctx->header.internalProblemReady = 1;
  EXPECT_EQ(ODX_chgvarbnds(ctx, nullptr, nullptr), 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(ctx->problem.xBndType[i], 0);
    EXPECT_EQ(ctx->problem.xLoBnds[i], -1e20);
  }
  EXPECT_EQ(ctx->header.restartPending, 1);
  EXPECT_EQ(ctx->solveStatus, 0);
  EXPECT_EQ(ctx->header.internalProblemReady, 0);
  EXPECT_EQ(ctx->problem.xLoBndsAtLoad[0], 0.0);  // the load-time copy stays

  // x[1] gets 5 and 4, an empty range. The call returns the loader's code for this, -205, but does
  // not latch the context as the loader would.
  const double lo[3] = {0, 5, 0}, up[3] = {1, 4, 2};
  EXPECT_EQ(ODX_chgvarbnds(ctx, lo, up), -205);
  EXPECT_EQ(ctx->problem.xLoBnds[1], 5.0);  // stored all the same
  EXPECT_EQ(ctx->header.errorLatched, 0);
  EXPECT_NE(l.c.log.all().find("ERROR: Infeasible variable bound specified.\n       Variable: x[1]\n"),
            std::string::npos);

  // Before a load this call returns -515 without a message, unlike the setters in
  // StateRulesWithTheirMessages.
  CapturedContext fresh;
  EXPECT_EQ(ODX_chgvarbnds(fresh.ctx, lo, up), -515);
  EXPECT_EQ(fresh.log.all(), "");
}

TEST(MarkAddedVariable, OnlyContinuousVariablesInRange) {
  Loaded l;
  ODX_context *ctx = l.ctx();
  // Any nonzero value is stored as 1, here 7.
  markAddedVariable(ctx, 1, 7);
  EXPECT_EQ(ctx->problem.addedVarFlags[1], 1);
  markAddedVariable(ctx, 1, 0);
  EXPECT_EQ(ctx->problem.addedVarFlags[1], 0);
  markAddedVariable(ctx, 3, 1);  // index n: nothing
  // The variable is made an integer after the load. The flag must then stay 0, because variables
  // of that type are skipped.
  ctx->problem.xType[2] = 1;
  markAddedVariable(ctx, 2, 1);
  EXPECT_EQ(ctx->problem.addedVarFlags[2], 0);
  // This flag keeps the number it is given: 2 is not reduced to 1.
  setRestartFlag(ctx, 2);
  EXPECT_EQ(ctx->header.restartPending, 2);
}

TEST(ChgVarBnds, NanBoundsAreRefusedAndStored) {
  struct Case {
    double lo, up;
    std::string line;  // the bound line of the message
  };
  // The lower side is reported when both are NaN, and the sign of a NaN is printed, which takes
  // one column of the padding.
  const Case cases[] = {{NAN, 1, "       lower bound =                      nan\n"},
                        {0, NAN, "       upper bound =                      nan\n"},
                        {-NAN, -NAN, "       lower bound =                     -nan\n"}};
  for (const Case &tc : cases) {
    Loaded l;
    l.c.log.lines.clear();
    const double lo[3] = {0, tc.lo, 0}, up[3] = {1, tc.up, 1};
    EXPECT_EQ(ODX_chgvarbnds(l.ctx(), lo, up), -514) << tc.line;
    EXPECT_EQ(l.c.log.all(), "ERROR: Variable bound magnitude too large.\n       Variable: x[1]\n" + tc.line);
    EXPECT_TRUE(isnan(l.ctx()->problem.xLoBnds[1]) || isnan(l.ctx()->problem.xUpBnds[1]));  // stored all the same
    EXPECT_EQ(l.ctx()->header.errorLatched, 0);
    // The bounds were replaced even though they were refused, so the restart is still requested.
    EXPECT_EQ(l.ctx()->header.restartPending, 1);
  }
}
