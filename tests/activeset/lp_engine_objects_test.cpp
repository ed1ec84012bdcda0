/*
 * Checks what createEngineObjects leaves in the LP engine state for Clp, CPLEX and VELTRA, and how
 * releaseLpEngineObjects clears it again. Clp starts with null models, CPLEX ends in an error that
 * unwinds out of the call, and VELTRA runs against a fake library whose call string records the
 * order of calls. Release must also cope with a state that holds no objects, so it is called a
 * second time or after a failed creation.
 */
#include <gtest/gtest.h>

#include "activeset/basics/active_set_arrays.h"
#include "driver/single_alg_driver.h"
#include "problem/model_fixture.h"
#include "vltr_test_support.h"

TEST(LpEngineObjects, ClpModelsWaitForTheirFirstLp) {
  EngineContext e;
  ASSERT_EQ(e.created, 0);
  EXPECT_EQ(e.result, 1);
  // A run that solves no LP pays for no model (solveLPclp makes them).
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModel, nullptr);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModelLP2, nullptr);
  // No LP has been solved yet, so the reload flag is up; lpWarmStartMode then answers LP_LOAD.
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 1);
  releaseLpEngineObjects(e.ctx->activeSet.lpEngine);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModel, nullptr);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModelLP2, nullptr);
  releaseLpEngineObjects(e.ctx->activeSet.lpEngine);  // nothing left to release
}

TEST(LpEngineObjects, ProblemWithoutConstraintsAndBoundsGetsNone) {
  const int engines[] = {LP_ENGINE_CLP, LP_ENGINE_CPLEX, LP_ENGINE_VELTRA};
  for (int engine : engines) {
    CapturedContext c;
    c.ctx->options.act_lpsolver = engine;
    c.ctx->internal.isUnconstrained = 1;
    // The path names no library, so the empty log and the null VLTRinit below show that none was
    // tried. The engine choice is not acted on at all: even CPLEX passes without its error.
    setLibraryName(c.ctx, "/nonexistent/libnone.so");
    c.log.lines.clear();
    int result = 0;
    EXPECT_EQ(runGuarded(c.ctx, [&] { result = createEngineObjects(c.ctx, 3, 0); }), 0) << engine;
    EXPECT_EQ(result, 1) << engine;
    EXPECT_EQ(c.log.all(), "") << engine;
    EXPECT_EQ(c.ctx->activeSet.lpEngine.clpModel, nullptr) << engine;
    EXPECT_EQ(c.ctx->activeSet.lpEngine.veltra.VLTRinit, nullptr) << engine;
    releaseLpEngineObjects(c.ctx->activeSet.lpEngine);
  }
}

TEST(LpEngineObjects, CplexIsNotSupported) {
  EngineContext e(LP_ENGINE_CPLEX);
  EXPECT_EQ(e.created, ODX_RC_LP_SOLVER_ERR);
  EXPECT_EQ(e.ctx->returnCode, ODX_RC_LP_SOLVER_ERR);
  EXPECT_EQ(e.log.all(), "\nERROR: CPLEX library not supported on Linux.\n");
}

TEST(LpEngineObjects, CplexEndsTheSolveWithLpSolverError) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_ALGORITHM, 3);
  ODX_set_int_param(m.ctx(), ODX_PARAM_ACT_LPSOLVER, LP_ENGINE_CPLEX);
  // The active-set method's set-up as far as its LP engine.
  setAlgorithmFakes(nullptr, [](ODX_context *ctx) {
    ctx->solveStatus = SOLVE_STATUS_RUNNING;
    ctx->progress.algorithmStarted = 1;
    // The CPLEX error does not return here but unwinds through this callback to m.solve(), so
    // there is no result to check.
    createEngineObjects(ctx, 3, 1);
  });
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), ODX_RC_LP_SOLVER_ERR);
  // The fakes are not tied to m and would outlive this test if left in place.
  setAlgorithmFakes(nullptr, nullptr);
  const std::string log = m.model.log.all();
  EXPECT_NE(log.find("\nERROR: CPLEX library not supported on Linux.\n"), std::string::npos) << log;
  // The unwinding lands in the solve entry, which prints no final report.
  EXPECT_EQ(log.find("EXIT:"), std::string::npos) << log;
  EXPECT_EQ(m.ctx()->returnCode, ODX_RC_LP_SOLVER_ERR);
  EXPECT_EQ(m.ctx()->header.solving, 0);
}

TEST(LpEngineObjects, VeltraProblemsAreCreatedAndReleasedInOrder) {
  VeltraContext v;
  LpEngineState &a = v.ctx->activeSet.lpEngine;
  EXPECT_NE(a.veltraProb, nullptr);
  EXPECT_NE(a.veltraProbLP2, nullptr);
  EXPECT_NE(a.veltraIndex, nullptr);
  EXPECT_NE(a.veltraRowSense, nullptr);
  EXPECT_NE(a.veltraBoundType, nullptr);
  EXPECT_EQ(a.lpReload, 1);
  releaseLpEngineObjects(v.ctx->activeSet.lpEngine);
  // Both problems must go before the library is freed.
  EXPECT_STREQ(v.fake->calls, "destroyprob;destroyprob;free;");
  EXPECT_EQ(a.veltraProb, nullptr);
  EXPECT_EQ(a.veltraIndex, nullptr);
  // Emptying the string lets the next comparison cover the second release alone.
  v.fake->calls[0] = '\0';
  releaseLpEngineObjects(v.ctx->activeSet.lpEngine);  // the table stays; no object is left to call for
  EXPECT_STREQ(v.fake->calls, "");
}

TEST(LpEngineObjects, VeltraStartUpFailures) {
  struct Case {
    const char *name;
    int initResult, createResult;
    std::string stderrText;
    const char *calls;
  };
  // A nonzero initResult stops before createprob and prints the 1024-character licence message; a
  // nonzero createResult stops at the first createprob, so the second problem is not requested.
  const Case cases[] = {
      {"start-up", 1, 0, "ERROR: Could not initialize VELTRA library.\n" + std::string(1024, 'e') + "\n",
       "init(null);getlicerrmsg(1024);"},
      {"main problem", 0, 1, "Failed to create VELTRA model.\n", "init(null);createprob;"},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    FakeVltrState *fake = fakeVltr();
    fake->initResult = tc.initResult;
    fake->createResult = tc.createResult;
    c.ctx->options.act_lpsolver = LP_ENGINE_VELTRA;
    setLibraryName(c.ctx, ODX_FAKE_VLTR_LIBRARY);
    int result = -1;
    testing::internal::CaptureStderr();
    // Unlike the CPLEX error, this failure returns normally: runGuarded gives 0, and the error
    // shows in result, which changes from -1 to 0, and in returnCode.
    EXPECT_EQ(runGuarded(c.ctx, [&] { result = createEngineObjects(c.ctx, 3, 2); }), 0) << tc.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.stderrText) << tc.name;
    EXPECT_EQ(result, 0) << tc.name;
    EXPECT_EQ(c.ctx->returnCode, ODX_RC_LP_SOLVER_ERR) << tc.name;
    EXPECT_STREQ(fake->calls, tc.calls) << tc.name;
    fake->calls[0] = '\0';
    releaseLpEngineObjects(
        c.ctx->activeSet.lpEngine);  // no problem exists: nothing to destroy, no release of the library
    EXPECT_STREQ(fake->calls, "") << tc.name;
  }
}
