// The Direct step's inertia control: the attempt budget, the sequence of
// Hessian shifts and which factorizations it accepts.
#include "barrier/direct_step.h"

#include <vector>

#include "test_support.h"

namespace {

std::vector<double> shifts(double lastPertH, int budget) {
  std::vector<double> out;
  for (int k = 1; k <= budget; k++) out.push_back(directPerturbation(lastPertH, k));
  return out;
}

void expectSequence(const std::vector<double> &got, const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(got[k], want[k], 1e-12 * want[k]) << "attempt " << k + 1;
}

TEST(DirectPerturbation, FreshAndWarmSequences) {
  EXPECT_EQ(directPerturbation(0.0, 0), 0.0);  // the first attempt is never shifted
  EXPECT_EQ(directPerturbation(1e-3, 0), 0.0);
  expectSequence(shifts(0.0, 4), {1e-4, 1e-2, 1.0, 100.0});
  expectSequence(shifts(1e-3, 3), {4e-4, 3.2e-3, 2.56e-2});
  // A last shift at the tiny threshold counts as none.
  expectSequence(shifts(1e-15, 2), {1e-4, 1e-2});
  // The decayed shift never falls below the tiny threshold.
  expectSequence(shifts(2e-15, 1), {1e-15});
}

struct BudgetCase {
  int maxRefactor, directInterval, cgStreak, refineCount, watchdogState, cgTrouble;
  double lastPertH, regAug;
  int expected;
};

TEST(DirectAttemptBudget, DefaultsAndRaises) {
  const BudgetCase cases[] = {
      {-1, 10, 0, 0, 0, 0, 0.0, 0.0, 3},    // default budget
      {-1, 10, 0, 0, 0, 0, 1e6, 0.0, 3},    // still at 1e6
      {-1, 10, 0, 0, 0, 0, 2e6, 0.0, 0},    // a huge last shift: no shifted attempt
      {4, 10, 0, 0, 0, 0, 0.0, 0.0, 4},     // the option sets it
      {-1, 10, 10, 0, 0, 0, 2e6, 0.0, 5},   // a long run of CG steps
      {-1, -1, 50, 0, 0, 0, 2e6, 0.0, 0},   // no CG interval: no raise
      {-1, 10, 0, 0, 0, 1, 2e6, 0.0, 2},    // CG trouble
      {-1, 10, 0, 0, 0, 0, 2e6, 1e-9, 2},   // a regularized AUG
      {0, 10, 0, 1, 0, 0, 0.0, 0.0, 5},     // a refinement
      {0, 10, 0, 0, 2, 0, 0.0, 0.0, 5},     // the watchdog's judging step
      {7, 10, 20, 1, 2, 1, 0.0, 1.0, 7},    // raises never lower
  };
  for (const BudgetCase &c : cases) {
    CapturedContext cc;
    cc.ctx->options.bar_maxrefactor = c.maxRefactor;
    cc.ctx->options.bar_directinterval = c.directInterval;
    BarrierState &b = cc.ctx->barrier;
    b.cgStreak = c.cgStreak;
    b.refineCount = c.refineCount;
    b.watchdogState = c.watchdogState;
    b.cgTrouble = c.cgTrouble;
    b.lastPertH = c.lastPertH;
    b.augSystem.regValue = c.regAug;
    EXPECT_EQ(directAttemptBudget(cc.ctx), c.expected)
        << "maxrefactor " << c.maxRefactor << " lastPertH " << c.lastPertH << " cgStreak " << c.cgStreak;
  }
}

TEST(KktInertia, WhatTheStepAccepts) {
  struct Case {
    int64_t positive, negative, zero;
    bool accepted;
  };
  const Case cases[] = {
      {4, 10, 0, true},   // right inertia
      {5, 9, 0, true},    // fewer negatives than rows, no null pivot
      {3, 11, 0, false},  // non-convex Hessian block
      {3, 10, 1, false},  // a null pivot
      {0, 0, 0, false},   // no factors at all
  };
  for (const Case &c : cases) {
    LinsolverWorkspace ws{};
    ws.order = 14;
    ws.inertia = Inertia{c.positive, c.negative, c.zero};
    EXPECT_EQ(kktInertiaAcceptable(ws, 10), c.accepted) << c.positive << "/" << c.negative << "/" << c.zero;
  }
}

}  // namespace
