/*
 * Takes ODX_solve from its first refusals to the point where the iterating driver would take over,
 * checking the return code, the logged text and the state left in the context. Most tests load the
 * same small model into a fresh ModelContext and then disturb a setting, a callback or an
 * allocation before solving. A solve that has ended leaves solveStatus at 5, and further calls
 * return 5 until ODX_restart. Several tests clear the log after setup, so that the text compared
 * comes from the solve alone.
 */
#include <gtest/gtest.h>

#include "problem/model_fixture.h"

TEST(SolveEntry, RefusedBeforeLoadingSilently) {
  ModelContext m;
  double x[1], lambda[1], obj;
  EXPECT_EQ(ODX_solve(m.ctx(), x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -515);
  EXPECT_EQ(m.model.log.all(), "");
  EXPECT_EQ(m.ctx()->returnCode, -515);
}

TEST(SolveEntry, MissingGradientCallbackLatches) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_grad_callback(m.ctx(), nullptr);
  EXPECT_EQ(m.solve(), -515);
  EXPECT_EQ(m.model.log.all(),
            "ERROR: The reverse communication API for Ondrix has been deprecated.\n"
            "       Please provide all necessary callbacks for evaluations.\n\n");
  // The latch goes with the silence of the second solve below: it returns -515 again, but the
  // explanation is logged only for the first refusal.
  EXPECT_EQ(m.ctx()->header.errorLatched, 1);
  EXPECT_EQ(m.model.funcCalls, 0);
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), -515);
  EXPECT_EQ(m.model.log.all(), "");
}

TEST(SolveEntry, NullOutputsAreRefusedBeforeAnyEvaluation) {
  struct Case {
    const char *name;
    bool x, lambda, obj;
  };
  // Each row withholds one pointer, so the name in the message must be that of the null argument.
  const Case cases[] = {{"x", false, true, true}, {"lambda", true, false, true}, {"obj", true, true, false}};
  for (const Case &tc : cases) {
    ModelContext m;
    ASSERT_EQ(loadBoxWithRow(m), 0);
    double x[2], lambda[3], obj = -1;
    int rc = ODX_solve(m.ctx(), tc.x ? x : nullptr, tc.lambda ? lambda : nullptr, 0, tc.obj ? &obj : nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, &m.model);
    EXPECT_EQ(rc, -517) << tc.name;
    EXPECT_EQ(m.model.log.all(), std::string("ERROR: ODX_solve given a null pointer for '") + tc.name + "'.\n");
    EXPECT_EQ(m.model.funcCalls, 0) << tc.name;
  }
}

TEST(SolveEntry, FstopvalEndsAtTheStartPointAndTheContextIsDone) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_double_param(m.ctx(), ODX_PARAM_FSTOPVAL, 5.0);  // start objective is 4, feasible
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(m.model.log.all(),
            "EXIT: Satisfactory solution found.\n"
            "      The solution estimate is feasible with objective <= 5.000000e+00\n");
  EXPECT_EQ(m.obj, 4.0);
  EXPECT_EQ(m.ctx()->header.solving, 0);

  // A second solve without a restart returns 5 and prints nothing.
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), 5);
  EXPECT_EQ(m.model.log.all(), "");

  // After a restart without a start point one is computed and announced.
  EXPECT_EQ(ODX_restart(m.ctx(), nullptr, nullptr), 0);
  EXPECT_EQ(m.ctx()->header.noUserStartPoint, 1);
  // The result is ignored because the computed point need not meet fstopval; only the announcement
  // matters here.
  m.solve();
  EXPECT_EQ(m.model.log.lines[0], "No start point provided -- Ondrix computing one.\n");
}

TEST(SolveEntry, ZeroTolerancesWarnAndTheSolveGoesOn) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_double_param(m.ctx(), ODX_PARAM_FEASTOL, 0.0);
  // The start objective 4 already satisfies the limit 5, so the solve ends with 0 at once, which
  // shows that the warning is no refusal.
  ODX_set_double_param(m.ctx(), ODX_PARAM_FSTOPVAL, 5.0);
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(m.model.log.lines[0], "WARNING: Ondrix termination test changed in version 9.0.\n");
  EXPECT_EQ(m.model.log.lines[1], "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n");
}

TEST(SolveEntry, MultiAlgorithmTurnsMultistartOff) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_ALGORITHM, 5);
  ODX_set_int_param(m.ctx(), ODX_PARAM_MS_ENABLE, 1);
  ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 1);
  m.model.log.lines.clear();
  m.solve();
  const std::string log = m.model.log.all();
  EXPECT_NE(log.find("WARNING: Option mutistart not valid when algorithm=5 (multi algorithms).\n"
                     "         Turning off multistart.\n"),
            std::string::npos);
  EXPECT_EQ(m.ctx()->options.ms_enable, 0);
}

TEST(SolveEntry, UnavailableDriverEndsWithTheInternalErrorCode) {
  // The single-algorithm driver is reached through its seam: the solve
  // ends with -600 and its report, never with a fake success.
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  // No stopping limit is set here, so the solve passes the start point and gets as far as the
  // driver.
  EXPECT_EQ(m.solve(), -600);
  EXPECT_EQ(m.ctx()->solveStatus, 5);
  EXPECT_EQ(m.ctx()->header.solving, 0);
}

TEST(SolveEntry, EvaluationLimitAtTheStartPoint) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  // Evaluating the start point uses up the limit of 1. The point is feasible, hence -402; an
  // infeasible one would give -412.
  ODX_set_int_param(m.ctx(), ODX_PARAM_MAXFEVALS, 1);
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), -402);
  EXPECT_EQ(m.model.log.all(), "EXIT: Function evaluation limit reached. Current point is feasible.\n");
}

TEST(SolveEntry, OutOfMemoryInsideTheSolveKeepsSolvingUntilRestart) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  // Armed after loading, so the load's own allocations are not counted and the first one inside
  // the solve fails.
  setAllocationFailureCountdown(1);
  EXPECT_EQ(m.solve(), -503);
  setAllocationFailureCountdown(0);
  EXPECT_EQ(m.ctx()->header.solving, 1);
  EXPECT_EQ(m.ctx()->solveStatus, 5);
  // Status 5 turns this call away although solving is still 1; the restart below clears that flag
  // and lets a solve run again.
  EXPECT_EQ(m.solve(), 5);
  const double x0[2] = {2, 2};
  EXPECT_EQ(ODX_restart(m.ctx(), x0, nullptr), 0);
  EXPECT_EQ(m.ctx()->header.solving, 0);
  EXPECT_EQ(m.solve(), -600);  // on to the driver seam again
}
