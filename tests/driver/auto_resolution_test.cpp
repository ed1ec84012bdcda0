/*
 * Checks how options left on AUTO get concrete values from the problem's size and kind, and which
 * messages report them. Most checks are table rows that start from one small general problem,
 * change a few fields, run the whole resolution and compare a single resolved option. The separate
 * tests at the end cover what one integer cannot show: options that must stay as set, the message
 * text, and rules that override a value afterwards.
 */
#include <gtest/gtest.h>

#include "driver/auto_resolution.h"
#include "test_support.h"

namespace {
// A general nonlinear internal problem: 10 variables, all bounded, and 5
// inequality rows; each case changes what it names.
void generalProblem(ODX_context *ctx) {
  // All five rows are inequalities, and variables plus rows come to 15, far below the size limits
  // tested further down. A case that is about size therefore has to set its own.
  InternalProblem &ip = ctx->internal;
  ip.numVars = 10;
  ip.numCons = 5;
  ip.numIneqCons = 5;
  ip.numBnds = 10;
}

// The order matters: the user's options are copied first, AUTO values are then replaced in the
// copy, and the post rules come last because they judge the final values.
void resolveAll(ODX_context *ctx) {
  copyResolvedOptions(ctx);
  resolveAutoOptions(ctx);
  applyResolutionPostRules(ctx);
}

// The member pointer names the resolved option to compare, so one test body serves every integer
// option.
struct Case {
  const char *name;
  void (*setup)(ODX_context *);
  int ResolvedOptions::*field;
  int expected;
};
// Lets GoogleTest print a failing case by name instead of dumping its bytes.
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// Changes only the two totals; the inequality and bound counts stay as generalProblem left them.
void sized(ODX_context *ctx, int numVars, int numCons) {
  ctx->internal.numVars = numVars;
  ctx->internal.numCons = numCons;
}
}  // namespace

class AutoTable : public ::testing::TestWithParam<Case> {};

// The case's setup runs after generalProblem so that its changes win, and before the resolution
// that reads them.
TEST_P(AutoTable, ResolvesTheValue) {
  const Case &tc = GetParam();
  CapturedContext c;
  generalProblem(c.ctx);
  tc.setup(c.ctx);
  resolveAll(c.ctx);
  EXPECT_EQ(c.ctx->resolved.*tc.field, tc.expected);
}

// With the direct barrier algorithm the choice depends on variables plus rows: 4000 + 999 = 4999
// still gives 2, and one more row gives 5. A node sub-solver switches at 2000 instead, from 4 to
// 2. Algorithms 2 and 3 get 4 on the small problem.
INSTANTIATE_TEST_SUITE_P(
    LinearSolver, AutoTable,
    ::testing::Values(
        Case{"DirectAt4999IsHybrid", [](ODX_context *ctx) { sized(ctx, 4000, 999); }, &ResolvedOptions::linsolver, 2},
        Case{"DirectAt5000IsMa57", [](ODX_context *ctx) { sized(ctx, 4000, 1000); }, &ResolvedOptions::linsolver, 5},
        Case{"NodeAt1999IsMa27",
             [](ODX_context *ctx) {
               ctx->header.isNodeSubsolver = 1;
               sized(ctx, 1500, 499);
             },
             &ResolvedOptions::linsolver, 4},
        Case{"NodeAt2000IsHybrid",
             [](ODX_context *ctx) {
               ctx->header.isNodeSubsolver = 1;
               sized(ctx, 1500, 500);
             },
             &ResolvedOptions::linsolver, 2},
        Case{"InternalResolvesLikeAuto",
             [](ODX_context *ctx) {
               // INTERNAL is resolved here as AUTO would be, because other options are still on
               // AUTO.
               ctx->options.linsolver = 1;
               sized(ctx, 4000, 1000);
             },
             &ResolvedOptions::linsolver, 5},
        Case{"CgIsMa27", [](ODX_context *ctx) { ctx->options.algorithm = 2; }, &ResolvedOptions::linsolver, 4},
        Case{"ActiveSetIsMa27", [](ODX_context *ctx) { ctx->options.algorithm = 3; }, &ResolvedOptions::linsolver,
             4},
        Case{"ChosenStays", [](ODX_context *ctx) { ctx->options.linsolver = 6; }, &ResolvedOptions::linsolver, 6}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The limit of 2000 applies to the variables alone. The first case has 1999 variables and 5 rows,
// 2004 together, and still gets 3. From 2000 variables on, hessopt 2 gives 1 and hessopt 6 gives
// 2.
INSTANTIATE_TEST_SUITE_P(
    QpSubAlgorithm, AutoTable,
    ::testing::Values(
        Case{"BfgsAt1999IsActive",
             [](ODX_context *ctx) {
               ctx->options.hessopt = 2;
               sized(ctx, 1999, 5);
             },
             &ResolvedOptions::act_qpalg, 3},
        Case{"BfgsAt2000IsDirect",
             [](ODX_context *ctx) {
               ctx->options.hessopt = 2;
               sized(ctx, 2000, 5);
             },
             &ResolvedOptions::act_qpalg, 1},
        Case{"LbfgsAt2000IsCg",
             [](ODX_context *ctx) {
               ctx->options.hessopt = 6;
               sized(ctx, 2000, 5);
             },
             &ResolvedOptions::act_qpalg, 2},
        Case{"ExactIsDirect", [](ODX_context *) {}, &ResolvedOptions::act_qpalg, 1}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    BarrierRules, AutoTable,
    ::testing::Values(
        Case{"MuRuleWithoutInequalitiesOrBounds",
             [](ODX_context *ctx) {
               // Both counts must be zero for this case; the problem keeps its five rows, but none
               // is an inequality now.
               ctx->internal.numIneqCons = 0;
               ctx->internal.numBnds = 0;
             },
             &ResolvedOptions::bar_murule, 1},
        Case{"SwitchRuleWithoutInequalitiesOrBounds",
             [](ODX_context *ctx) {
               ctx->internal.numIneqCons = 0;
               ctx->internal.numBnds = 0;
             },
             &ResolvedOptions::bar_switchrule, 1},
        Case{"MuRuleDirect", [](ODX_context *) {}, &ResolvedOptions::bar_murule, 4},
        Case{"MuRuleCg", [](ODX_context *ctx) { ctx->options.algorithm = 2; }, &ResolvedOptions::bar_murule, 1},
        Case{"SwitchRuleGeneral", [](ODX_context *) {}, &ResolvedOptions::bar_switchrule, 2},
        Case{"SwitchRuleNode",
             [](ODX_context *ctx) { ctx->header.isNodeSubsolver = 1; }, &ResolvedOptions::bar_switchrule, 3},
        Case{"PenaltyConsNoneUnderLevel1", [](ODX_context *) {}, &ResolvedOptions::bar_penaltycons, 1},
        Case{"PenaltyConsAllWithTooManyEqualities",
             [](ODX_context *ctx) { ctx->internal.tooManyEqualities = 1; }, &ResolvedOptions::bar_penaltycons, 2},
        Case{"PenaltyConsAllWithoutRowsIsNone",
             [](ODX_context *ctx) {
               // A value the user chose is overridden too: with no rows there is nothing to
               // penalise, so 2 becomes 1.
               ctx->options.bar_penaltycons = 2;
               ctx->internal.numCons = 0;
             },
             &ResolvedOptions::bar_penaltycons, 1},
        Case{"InitPtLpDirect", [](ODX_context *ctx) { ctx->internal.isLP = 1; }, &ResolvedOptions::bar_initpt, 1},
        Case{"InitPtMpec", [](ODX_context *ctx) { ctx->internal.isMPEC = 1; }, &ResolvedOptions::bar_initpt, 3},
        Case{"InitPtGeneral", [](ODX_context *) {}, &ResolvedOptions::bar_initpt, 3}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Hessian options 4 and 5 lead to algorithm 2, the latter checked on a QP, while the default
// Hessian gives 1. The iteration limit is lower for a node sub-solver, 3000 against 10000.
INSTANTIATE_TEST_SUITE_P(
    AlgorithmAndLimits, AutoTable,
    ::testing::Values(
        Case{"ProductHessianIsCg", [](ODX_context *ctx) { ctx->options.hessopt = 4; }, &ResolvedOptions::algorithm, 2},
        Case{"ExactHessianIsDirect", [](ODX_context *) {}, &ResolvedOptions::algorithm, 1},
        Case{"QpWithProductsIsCg",
             [](ODX_context *ctx) {
               ctx->internal.isQP = 1;
               ctx->options.hessopt = 5;
             },
             &ResolvedOptions::algorithm, 2},
        Case{"NodeMaxit", [](ODX_context *ctx) { ctx->header.isNodeSubsolver = 1; }, &ResolvedOptions::maxit, 3000},
        Case{"Maxit", [](ODX_context *) {}, &ResolvedOptions::maxit, 10000},
        Case{"LineSearch", [](ODX_context *) {}, &ResolvedOptions::linesearch, 1}),
    [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// An option of 0 becomes 1 for a MIP and 3 otherwise, and a value the user set, such as 7, stays.
TEST(AutoResolution, XtolItersByProblemKind) {
  struct Row {
    int isMip, option, expected;
  };
  for (const Row &row : {Row{0, 0, 3}, Row{1, 0, 1}, Row{0, 7, 7}}) {
    CapturedContext c;
    generalProblem(c.ctx);
    c.ctx->header.isMipProblem = row.isMip;
    c.ctx->options.xtol_iters = row.option;
    resolveAll(c.ctx);
    // Unlike the table cases, this result is read from the user's options, since the resolved
    // value is written back there.
    EXPECT_EQ(c.ctx->options.xtol_iters, row.expected) << row.isMip << " " << row.option;
  }
}

// With no option left on AUTO, even linsolver 1 is kept, although the table above shows it
// replaced by 5 when other options are still open. A change to the early stop must keep both
// results.
TEST(AutoResolution, NothingResolvedWhenEverythingIsSet) {
  CapturedContext c;
  generalProblem(c.ctx);
  OptionFields &o = c.ctx->options;
  o.algorithm = 1;
  o.bar_initpt = 2;
  o.bar_murule = 2;
  o.bar_penaltyrule = 1;
  o.bar_penaltycons = 1;
  o.bar_switchrule = 1;
  o.act_qpalg = 2;
  o.maxit = 50;
  o.linsolver = 1;  // INTERNAL is not AUTO: it stays
  o.linesearch = 2;
  o.xtol_iters = 4;
  resolveAll(c.ctx);
  const ResolvedOptions &r = c.ctx->resolved;
  EXPECT_EQ(r.linsolver, 1);
  EXPECT_EQ(r.maxit, 50);
  EXPECT_EQ(r.bar_initpt, 2);
  EXPECT_EQ(r.linesearch, 2);
}

TEST(AutoResolution, AutoLineSearchIsResolvedWhenEverythingElseIsSet) {
  // Everything but linesearch set by the user: the early stop must not let
  // an AUTO line search reach the algorithms or its message read "to 0".
  CapturedContext c;
  generalProblem(c.ctx);
  OptionFields &o = c.ctx->options;
  o.algorithm = 1;
  o.bar_initpt = 2;
  o.bar_murule = 2;
  o.bar_penaltyrule = 1;
  o.bar_penaltycons = 1;
  o.bar_switchrule = 1;
  o.act_qpalg = 2;
  o.maxit = 50;
  o.linsolver = 4;
  o.linesearch = 0;
  resolveAll(c.ctx);
  EXPECT_EQ(c.ctx->resolved.linesearch, 1);
  // The post rules can log messages of their own, so the log is emptied to compare only what
  // printResolutionMessages writes.
  c.log.lines.clear();
  printResolutionMessages(c.ctx);
  EXPECT_EQ(c.log.all(), "Ondrix changing linesearch from AUTO to 1.\n");
}

// Messages come in alphabetical order and cover only options the chosen algorithm uses: the
// barrier row has no act_qpalg line, and the active-set row has no bar_ lines. An algorithm the
// user chose is not reported, and maxit gets no line although it is resolved as well.
TEST(AutoResolution, MessagesNameTheResolvedValues) {
  struct Row {
    const char *name;
    int algorithm, linsolver, quiet;
    const char *expected;
  };
  const Row rows[] = {
      {"barrier from AUTO", 0, 0, 0,
       "Ondrix changing algorithm from AUTO to 1.\n"
       "Ondrix changing bar_initpt from AUTO to 3.\n"
       "Ondrix changing bar_murule from AUTO to 4.\n"
       "Ondrix changing bar_penaltycons from AUTO to 1.\n"
       "Ondrix changing bar_penaltyrule from AUTO to 2.\n"
       "Ondrix changing bar_switchrule from AUTO to 2.\n"
       "Ondrix changing linesearch from AUTO to 1.\n"
       "Ondrix changing linsolver from AUTO to 2.\n"},
      {"active set with INTERNAL", 3, 1, 0,
       "Ondrix changing act_qpalg from AUTO to 1.\n"
       "Ondrix changing linesearch from AUTO to 1.\n"
       "Ondrix changing linsolver from INTERNAL to 4.\n"},
      {"quiet sub-solver", 0, 0, 1, ""},
  };
  for (const Row &row : rows) {
    CapturedContext c;
    generalProblem(c.ctx);
    c.ctx->options.algorithm = row.algorithm;
    c.ctx->options.linsolver = row.linsolver;
    // The quiet flag silences the messages only; the options are resolved just the same.
    c.ctx->header.quietSetup = row.quiet;
    copyResolvedOptions(c.ctx);
    resolveAutoOptions(c.ctx);
    // The word AUTO or INTERNAL reflects the user's option and the number the resolved one, so
    // this has to run after the resolution.
    printResolutionMessages(c.ctx);
    EXPECT_EQ(c.log.all(), row.expected) << row.name;
  }
}

TEST(AutoResolution, HonorBoundsDroppedWithoutBoundsOrInMipSubproblems) {
  struct Row {
    const char *name;
    int node, numBnds, penaltycons;
    int expected;
    const char *message;
  };
  // Without bounds the option drops to 0 silently. In the last row it drops although there are 10
  // bounds, because a node sub-solver with bar_penaltycons 4 may not insist on them, and that
  // change is logged.
  const Row rows[] = {
      {"no bounds, nothing relaxed", 0, 0, 1, 0, ""},
      {"bounds kept", 0, 10, 1, 2, ""},
      {"MIP subproblem relaxing violated rows", 1, 10, 4, 0,
       "Ondrix changing honorbnds to 0 (because bar_penaltycons=4 in MIP subproblem).\n"},
  };
  for (const Row &row : rows) {
    CapturedContext c;
    generalProblem(c.ctx);
    c.ctx->header.isNodeSubsolver = row.node;
    c.ctx->internal.numBnds = row.numBnds;
    c.ctx->options.bar_penaltycons = row.penaltycons;
    c.ctx->options.bar_switchrule = 1;
    // Set directly in the resolved options before the sequence runs; the row with bounds expects
    // to find the 2 unchanged at the end.
    c.ctx->resolved.honorbnds = 2;
    resolveAll(c.ctx);
    EXPECT_EQ(c.ctx->resolved.honorbnds, row.expected) << row.name;
    // printResolutionMessages is not called here, so the log holds only what the resolution steps
    // themselves write, and an empty string means they stayed silent.
    EXPECT_EQ(c.log.all(), row.message) << row.name;
  }
}
