// A scripted stand-in for the local solve of a parallel driver's trial,
// installed through the driver's test hook: it moves to a target and
// evaluates there, or waits for the run's stop, or evaluates until an
// evaluation is refused; and the allocation-failure sweep the parallel
// drivers' tests run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "driver/worker_subsolver.h"
#include "problem/evaluation/evaluation.h"
#include "problem/mapping/user_internal_maps.h"

// What a scripted trial does.
struct TrialPlan {
  std::vector<double> target;  // user x it moves to; empty: it stays at its start point
  int code = 0;
  double feasError = 0;
  int evals = 1;
  bool waitForStop = false;   // waits until the run stops, then evaluates once
  int waitForRuns = 0;        // before returning, waits until this many trials have started
  bool untilRefused = false;  // evaluates until an evaluation fails, and ends with its code
};

// The result a trial that did not wait for the stop reports for its
// evaluation after the stop: a code no evaluation gives.
constexpr int NO_EVALUATION_AFTER_STOP = 1;

inline ODX_context *parentOf(ODX_context *sub) {
  return static_cast<SubsolverLink *>(sub->callbacks.userParams)->parent;
}

// Sleeps in steps until done() holds, for 20 s at the most.
template <class Done>
void waitUntil(Done done, int stepMillis = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMillis));
}

// One function evaluation at the sub-solver's point, through its callbacks.
inline int evaluateHere(ODX_context *sub) {
  ProblemData &p = sub->problem;
  return callbackForEVALFC(sub, p.x, nullptr, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr,
                           sub->callbacks.userParams);
}

inline void endTrial(ODX_context *sub, int code) {
  userToInternal(sub);
  sub->solveStatus = SOLVE_STATUS_DONE;
  sub->returnCode = code;
}

// Runs the plan on a sub-solver; startedTrials() counts the trials started
// so far.  Returns the result of the evaluation after the stop (or
// NO_EVALUATION_AFTER_STOP).
template <class Started>
int runTrialPlan(ODX_context *sub, const TrialPlan &plan, Started startedTrials) {
  sub->progress.algorithmStarted = 1;
  if (plan.waitForStop) {
    waitUntil([&] { return runStopRequested(parentOf(sub)); });
    const int afterStop = evaluateHere(sub);
    endTrial(sub, ODX_RC_USER_TERMINATION);
    return afterStop;
  }
  ProblemData &p = sub->problem;
  for (size_t j = 0; j < plan.target.size(); j++) p.x[j] = plan.target[j];
  for (int e = 0; e < plan.evals; e++) {
    evaluateHere(sub);
    sub->stats.iters++;
  }
  if (plan.untilRefused) {
    int result = 0;
    waitUntil([&] { return (result = evaluateHere(sub)) < 0; }, 5);
    endTrial(sub, result);
    return NO_EVALUATION_AFTER_STOP;
  }
  waitUntil([&] { return startedTrials() >= plan.waitForRuns; });
  sub->progress.absFeasError = plan.feasError;
  sub->progress.absOptError = 0;
  endTrial(sub, plan.code);
  return NO_EVALUATION_AFTER_STOP;
}

// One solve with the k-th allocation from its start failing.
struct FailingSolve {
  long k;
  bool happened = false;  // the k-th allocation came, and failed
  template <class Solve>
  int operator()(Solve solve) {
    setAllocationFailureCountdown(k);
    const int rc = solve();
    happened = allocationFailureCountdown() == 0;
    setAllocationFailureCountdown(0);
    return rc;
  }
};

// Runs the trial (set-up, then its solve through the FailingSolve it is
// given) with the k-th allocation failing, k = 1, 2, ..., until a solve in
// which none failed, which must succeed.  Every failing solve must end
// with 0 or a failure code rather than unwind.  Returns the codes of the
// solves in which an allocation failed.
template <class Trial>
std::vector<int> codesUnderAllocationFailures(Trial trial) {
  constexpr long MOST_ALLOCATIONS = 5000;  // far beyond what one small run makes
  std::vector<int> codes;
  for (long k = 1; k < MOST_ALLOCATIONS; k++) {
    FailingSolve failing{k};
    const int rc = trial(failing);
    if (!failing.happened) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_TRUE(rc == 0 || rc <= -500) << k << ": " << rc;
    codes.push_back(rc);
  }
  return codes;
}
