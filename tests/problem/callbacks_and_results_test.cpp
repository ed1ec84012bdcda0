/*
 * Exercises the context's plain C accessors without running a solve. Each test builds a fresh
 * context, writes callbacks, counters, arrays or status values into it, and then reads them back
 * through the public functions. Setters are checked against the fields they fill and getters
 * against values planted by hand, so a wrong field shows as a wrong number. Null contexts, null
 * outputs, bad indices and arrays not yet allocated are tried beside the normal calls.
 */
#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/status_access.h"
#include "test_support.h"

namespace {
// The tests compare just the address of this stub. A second stub is needed to tell a slot that was
// replaced from one that was left alone.
int evalA(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *, double *,
          double *, void *) {
  return 0;
}
int evalB(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *, double *,
          double *, void *) {
  return 1;
}
}  // namespace

TEST(CallbackSetters, NullIsStoredOrIgnoredPerSlot) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  struct Case {
    int (*setter)(ODX_context *, ODX_callback *);
    // A pointer to member names the field the setter must fill, so one loop can check six setters
    // against six different slots.
    ODX_callback *CallbackTable::*slot;
    // When false, a null callback is accepted with code 0 but the earlier callback stays in place.
    bool nullClears;
  };
  const Case cases[] = {
      {ODX_set_func_callback, &CallbackTable::funcCallback, true},
      {ODX_set_grad_callback, &CallbackTable::gradCallback, true},
      {ODX_set_hess_callback, &CallbackTable::hessCallback, true},
      {ODX_set_newpoint_callback, &CallbackTable::newpointCallback, false},
      {ODX_set_mip_node_callback, &CallbackTable::mipNodeCallback, false},
      {ODX_set_ms_process_callback, &CallbackTable::msProcessCallback, false},
  };
  for (const Case &tc : cases) {
    EXPECT_EQ(tc.setter(ctx, evalA), 0);
    EXPECT_EQ(ctx->callbacks.*tc.slot, evalA);
    EXPECT_EQ(tc.setter(ctx, evalB), 0);
    EXPECT_EQ(ctx->callbacks.*tc.slot, evalB);
    EXPECT_EQ(tc.setter(ctx, nullptr), 0);
    // After the null call funcCallback is empty, while newpointCallback still holds evalB.
    EXPECT_EQ(ctx->callbacks.*tc.slot, tc.nullClears ? nullptr : evalB);
    // With a null context there is no context to carry a log callback, so the message is looked
    // for on stderr.
    testing::internal::CaptureStderr();
    EXPECT_EQ(tc.setter(nullptr, evalA), ODX_RC_BAD_CONTEXT);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("passed NULL for ondrix context pointer"), std::string::npos);
  }

  // Clearing the output callback sends output by outmode again.
  EXPECT_EQ(ODX_set_puts_callback(ctx, nullptr), 0);
  EXPECT_EQ(ctx->callbacks.putsCallback, nullptr);
}

TEST(ResultGetters, CountersAndRelativeErrors) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  // Before any solve the scales are unset: the relative errors are the
  // absolute ones (0), not 0/0.
  EXPECT_EQ(ODX_get_rel_feas_error(ctx), 0.0);
  EXPECT_EQ(ODX_get_rel_opt_error(ctx), 0.0);
  // The counters all differ, so a getter that reads its neighbour's field fails. The value 7 is
  // read twice, since iters serves both the iteration and the major iteration getter.
  ctx->stats.iters = 7;
  ctx->stats.fcEvals = 11;
  ctx->stats.gaEvals = 5;
  ctx->stats.hEvals = 3;
  ctx->stats.hvEvals = 2;
  ctx->stats.minorIters = 13;
  ctx->stats.cgIters = 17;
  // The relative errors are quotients: 4 / 8 = 0.5 for feasibility and 3 / 2 = 1.5 for optimality.
  ctx->progress.absFeasError = 4.0;
  ctx->progress.feasScale = 8.0;
  ctx->progress.absOptError = 3.0;
  ctx->progress.optScale = 2.0;
  EXPECT_EQ(ODX_get_number_iters(ctx), 7);
  EXPECT_EQ(ODX_get_number_major_iters(ctx), 7);
  EXPECT_EQ(ODX_get_number_FC_evals(ctx), 11);
  EXPECT_EQ(ODX_get_number_GA_evals(ctx), 5);
  EXPECT_EQ(ODX_get_number_H_evals(ctx), 3);
  EXPECT_EQ(ODX_get_number_HV_evals(ctx), 2);
  EXPECT_EQ(ODX_get_number_minor_iters(ctx), 13);
  EXPECT_EQ(ODX_get_number_cg_iters(ctx), 17);
  EXPECT_EQ(ODX_get_abs_feas_error(ctx), 4.0);
  EXPECT_EQ(ODX_get_rel_feas_error(ctx), 0.5);
  EXPECT_EQ(ODX_get_abs_opt_error(ctx), 3.0);
  EXPECT_EQ(ODX_get_rel_opt_error(ctx), 1.5);
  testing::internal::CaptureStderr();
  // This getter returns a double, so the error code comes back as a floating value.
  EXPECT_EQ(ODX_get_rel_opt_error(nullptr), -516.0);
  // The text is dropped, but the call is needed to end the capture: GoogleTest allows one stderr
  // capture at a time.
  testing::internal::GetCapturedStderr();
}

TEST(ResultGetters, ValueCopiesAndSolution) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  ProblemData &p = ctx->problem;
  double out[4] = {-1, -1, -1, -1};

  // Before loading: nothing to copy, but null outputs are still refused.
  EXPECT_EQ(ODX_get_constraint_values(ctx, out), 0);
  EXPECT_EQ(out[0], -1.0);
  EXPECT_EQ(ODX_get_constraint_values(ctx, nullptr), ODX_RC_NULL_POINTER);

  // The counts must agree with the array lengths: lambda gets m + n = 3 entries, the Jacobian nnzJ
  // = 2 and the Hessian nnzH = 1.
  guardedCall(ctx, [&] {
    ctx->header.problemLoaded = 1;
    p.n = 2;
    p.m = 1;
    p.nnzJ = 2;
    p.nnzH = 1;
    resizeDoubles(ctx, &p.x, 2);
    resizeDoubles(ctx, &p.lambda, 3);
    resizeDoubles(ctx, &p.c, 1);
    resizeDoubles(ctx, &p.objGrad, 2);
    resizeDoubles(ctx, &p.jac, 2);
    resizeDoubles(ctx, &p.hess, 1);
    return 0;
  });
  p.x[0] = 1;
  p.x[1] = 2;
  p.lambda[2] = 9;
  p.c[0] = 3;
  p.objGrad[1] = 4;
  p.jac[1] = 5;
  p.hess[0] = 6;
  p.obj = 42;
  ctx->returnCode = -100;

  EXPECT_EQ(ODX_get_constraint_values(ctx, out), 0);
  EXPECT_EQ(out[0], 3.0);
  EXPECT_EQ(ODX_get_objgrad_values(ctx, out), 0);
  EXPECT_EQ(out[1], 4.0);
  EXPECT_EQ(ODX_get_jacobian_values(ctx, out), 0);
  EXPECT_EQ(out[1], 5.0);
  EXPECT_EQ(ODX_get_hessian_values(ctx, out), 0);
  EXPECT_EQ(out[0], 6.0);

  struct HessCase {
    int hessopt, presolve, result;
  };
  // Result 1 means no Hessian values are handed out. Options 4, 5 and 6 give it in these rows
  // whatever presolve is, option 2 gives it with presolve on but not with presolve off, and option
  // 7 copies even with presolve on.
  const HessCase hessCases[] = {{4, 1, 1}, {5, 0, 1}, {6, 0, 1}, {2, 1, 1}, {3, 1, 1}, {2, 0, 0}, {7, 1, 0}};
  for (const HessCase &hc : hessCases) {
    ctx->options.hessopt = hc.hessopt;
    ctx->options.presolve = hc.presolve;
    // The marker is written anew for each row because a row that copies overwrites it.
    out[0] = -7;
    EXPECT_EQ(ODX_get_hessian_values(ctx, out), hc.result) << hc.hessopt;
    if (hc.result == 1) EXPECT_EQ(out[0], -7.0);
  }

  int status = 0;
  double obj = 0, x[2] = {0, 0}, lambda[3] = {0, 0, 0};
  // The two vectors are optional, whereas status and objective are required, as the last two calls
  // show.
  EXPECT_EQ(ODX_get_solution(ctx, &status, &obj, nullptr, nullptr), 0);
  // The status is the stored return code of the solve, separate from the getter's own 0.
  EXPECT_EQ(status, -100);
  EXPECT_EQ(obj, 42.0);
  EXPECT_EQ(ODX_get_solution(ctx, &status, &obj, x, lambda), 0);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_EQ(lambda[2], 9.0);
  EXPECT_EQ(ODX_get_solution(ctx, nullptr, &obj, x, lambda), ODX_RC_NULL_POINTER);
  EXPECT_EQ(ODX_get_solution(ctx, &status, nullptr, x, lambda), ODX_RC_NULL_POINTER);
}

TEST(StatusAccess, IndicesAndMissingArraysAreChecked) {
  CapturedContext c;
  ODX_context *ctx = c.ctx;
  EXPECT_EQ(ODX_setVarStatus(ctx, 0, 3), -1);  // no arrays yet
  // The getter reports a missing array or a bad index as 0, so its result alone does not tell
  // these from a stored 0.
  EXPECT_EQ(ODX_getVarStatus(ctx, 0), 0);
  guardedCall(ctx, [&] {
    ctx->problem.n = 2;
    ctx->problem.m = 1;
    resizeInts(ctx, &ctx->problem.xStatus, 2);
    resizeInts(ctx, &ctx->problem.cStatus, 1);
    return 0;
  });
  EXPECT_EQ(ODX_setVarStatus(ctx, 1, 3), 0);
  EXPECT_EQ(ODX_getVarStatus(ctx, 1), 3);
  // Index 2 equals n, the first one past the end.
  EXPECT_EQ(ODX_setVarStatus(ctx, 2, 3), -1);
  EXPECT_EQ(ODX_setVarStatus(ctx, -1, 3), -1);
  EXPECT_EQ(ODX_setConStatus(ctx, 0, 5), 0);
  EXPECT_EQ(ODX_getConStatus(ctx, 0), 5);
  EXPECT_EQ(ODX_getConStatus(ctx, 1), 0);
  EXPECT_EQ(ODX_setConStatus(ctx, 1, 5), -1);
}
