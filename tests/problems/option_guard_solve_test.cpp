// The options stay read-only while a solve runs: a table of solves through
// the public API, each reaching the switches the algorithms make on their
// own (the feasibility phase, the mu rule's monotone fallback, feasible
// mode, the penalty rules, the crossover, SQP's nested QP solves), with
// every algorithm run guarded (tests/option_guard.h) and the user's option
// record compared byte for byte around the whole solve.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "option_guard.h"
#include "problems/problem_set.h"

using namespace odx_problems;

namespace {

struct IntSetting {
  int id, value;
};

struct GuardCase {
  const char *name;
  const char *problem;
  std::vector<IntSetting> settings;
  // What the case must reach, so that the guard saw the switch happen.
  bool feasibilityPhase, muRuleFallback, boundModeChange, crossover, penaltyChange;
  int nestedRunsAtLeast;  // algorithm runs beyond the solve's own (SQP's QP subsolves)
};

const GuardCase CASES[] = {
    {"barrier entering and leaving the feasibility phase",
     "HS34",
     {{ODX_PARAM_ALGORITHM, 1}, {ODX_PARAM_HESSOPT, 3}, {ODX_PARAM_BAR_SWITCHRULE, 3}, {ODX_PARAM_BAR_REFINEMENT, 1}},
     true, true, false, false, false, 0},
    {"barrier falling back to the monotone mu rule",
     "HS71",
     {{ODX_PARAM_ALGORITHM, 1}, {ODX_PARAM_BAR_MURULE, 4}, {ODX_PARAM_BAR_REFINEMENT, 1}},
     false, true, false, false, false, 0},
    {"barrier in feasible mode", "HS76", {{ODX_PARAM_ALGORITHM, 1}, {ODX_PARAM_BAR_FEASIBLE, 1}},
     false, false, true, false, false, 0},
    {"barrier, then the crossover", "HS71", {{ODX_PARAM_ALGORITHM, 1}, {ODX_PARAM_BAR_MAXCROSSIT, 5}},
     false, false, false, true, false, 0},
    {"active set raising its penalty", "HS19", {{ODX_PARAM_ALGORITHM, 3}}, false, false, false, false, true, 0},
    // The QP subsolves run the barrier with refinement and crossover.
    {"SQP with its nested QP solves", "HS71", {{ODX_PARAM_ALGORITHM, 4}}, false, true, false, true, false, 1},
};

class OptionGuard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(OptionGuard, AlgorithmRunsLeaveEveryOptionAsTheyFoundIt) {
  const GuardCase &tc = GetParam();
  const TestProblem *p = findProblem(tc.problem);
  ASSERT_NE(p, nullptr);
  option_guard::Installed guard;
  CallbackParams params{p, nullptr, nullptr};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  ASSERT_NE(ctx, nullptr);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  // Resolved by the set-up when left on AUTO: set, so that the whole record
  // must come back unchanged.
  ODX_set_int_param(ctx, ODX_PARAM_XTOL_ITERS, 3);
  for (const IntSetting &s : tc.settings) ASSERT_EQ(ODX_set_int_param(ctx, s.id, s.value), 0) << tc.name;
  ASSERT_EQ(loadProblem(ctx, *p), 0);
  unsigned char options[sizeof(OptionFields)];
  memcpy(options, &ctx->options, sizeof options);

  const SolveOutcome out = solveLoadedProblem(ctx, &params);
  EXPECT_EQ(out.code, 0) << tc.name;
  EXPECT_EQ(memcmp(options, &ctx->options, sizeof options), 0) << tc.name << ": the user's options changed";
  ODX_free(&ctx);

  const OptionGuardTally t = guard.result();
  EXPECT_EQ(t.changed, std::vector<std::string>()) << tc.name;
  EXPECT_GE(t.barrierRuns + t.activeSetRuns, 1 + tc.nestedRunsAtLeast) << tc.name;
  EXPECT_EQ(t.feasibilityPhases > 0, tc.feasibilityPhase) << tc.name;
  EXPECT_EQ(t.muRuleFallbacks > 0, tc.muRuleFallback) << tc.name;
  EXPECT_EQ(t.boundModeChanges > 0, tc.boundModeChange) << tc.name;
  EXPECT_EQ(t.crossovers > 0, tc.crossover) << tc.name;
  EXPECT_EQ(t.penaltyChanges > 0, tc.penaltyChange) << tc.name;
}

INSTANTIATE_TEST_SUITE_P(ProblemSetSolve, OptionGuard, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<GuardCase> &info) {
                           std::string name;
                           for (const char *c = info.param.name; *c != '\0'; c++)
                             if (isalnum((unsigned char)*c)) name += *c;
                           return name;
                         });

}  // namespace
