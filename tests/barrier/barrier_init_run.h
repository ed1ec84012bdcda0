// Barrier runs whose body starts after barrierInit: the body sees the
// barrier state built on the internal problem and calls the routines under
// test on it.  No presolve, no bound honouring, no crossover afterwards.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "barrier/iteration/barrier_init.h"
#include "barrier_run_support.h"

// minimize (goal 0) or maximize (goal 1) x0 + x1 subject to x0 + x1 >= 1
// over free variables, from x0.
inline ProblemDef freeLinearProblem(std::vector<double> x0, int goal = 0) {
  ProblemDef s = linearProblem(2, {-INF, -INF}, {INF, INF}, std::move(x0));
  s.goal = goal;
  return s;
}

struct InitializedRun : BarrierRun {
  bool bodyRan = false;

  void SetUp() override {
    BarrierRun::SetUp();
    ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, 0);
    ODX_set_int_param(ctx, ODX_PARAM_HONORBNDS, 0);
    ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXCROSSIT, 0);
  }
  // Loads the problem and solves with f run after a successful barrierInit.
  void run(const ProblemDef &def, const std::function<void(ODX_context *)> &f) {
    model.linear = def.n == 2;
    load(def);
    barrierBody = [this, f](ODX_context *c) {
      if (barrierInit(c) != 0) return;
      bodyRan = true;
      f(c);
    };
    solve();
    ASSERT_TRUE(bodyRan) << model.log.all();
  }
};
