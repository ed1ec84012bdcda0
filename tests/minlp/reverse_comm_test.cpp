// ODX_mip_solve by reverse communication: the caller answers the
// requests of the start point and of the nested subproblem solves, which
// run on stacks of their own (or hand-off threads); refusals of the methods that cannot resume;
// abandoning a solve between requests; calls refused between requests;
// failed evaluations.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/basics/mip_node.h"
#include "minlp/basics/mip_services.h"
#include "minlp/search/node_builders.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_handoff.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/mip_problem.h"
#include "minlp/mip_models.h"
#include "test_support.h"

namespace {
constexpr double OBJ_TOL = 1e-5;
constexpr int MAX_REQUESTS = 200000;  // far above any of these solves

// Aborts the test binary when a solve does not come back in time.
class Watchdog {
 public:
  explicit Watchdog(int seconds) : thread_([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
        fprintf(stderr, "watchdog: the test hangs\n");
        abort();
      }
    }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

// The model's Hessian times v, from its upper triangle.
void hessianProduct(const MipModel &k, const std::vector<double> &h, double *v) {
  std::vector<double> out(k.n, 0.0);
  for (size_t e = 0; e < k.hessRows.size(); e++) {
    const int r = k.hessRows[e], c = k.hessCols[e];
    out[r] += h[e] * v[c];
    if (r != c) out[c] += h[e] * v[r];
  }
  for (int i = 0; i < k.n; i++) v[i] = out[i];
}

using Options = std::vector<std::pair<const char *, int>>;

// One model loaded into a fresh context (options set before the load,
// where gradopt and hessopt must be); solved by answering the requests,
// or by callbacks once they are installed.
struct ReverseRun {
  CapturedLog captured;
  ODX_context *handle = nullptr;
  MipModel model;
  std::vector<double> x, lambda, c, objGrad, jac, hess, hv;
  double obj = 0.0;
  std::vector<int> requests;
  bool nanDerivatives = false;  // the caller leaves NaN in objGrad and jac
  int failRequest = -1;         // index of the request answered as failed
  int nanObjectiveFrom = -1;    // from this request index on, f is answered as NaN
  std::vector<std::vector<double>> productVectors;  // handed out with 7 and 9

  static ReverseRun *of(void *user) { return static_cast<ReverseRun *>(user); }
  static int collect(const char *text, void *user) { return CapturedLog::collect(text, &of(user)->captured); }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *user) {
    return of(user)->model.fc(x, obj, c);
  }
  static int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *objGrad,
                  double *jac, double *, double *, void *user) {
    of(user)->model.ga(x, objGrad, jac);
    return 0;
  }
  static int hessian(int request, int, int, int, int, const double *x, const double *lambda, double *, double *,
                     double *, double *, double *hess, double *hessVector, void *user) {
    of(user)->evaluateHessian(request, x, lambda, hess, hessVector);
    return 0;
  }

  explicit ReverseRun(MipModel k, const Options &options = {}) : model(std::move(k)) {
    handle = ODX_new_puts(collect, this);
    for (const auto &o : options) set(o.first, o.second);
    const int n = model.n, m = model.m;
    x.assign(n, 0.0);
    lambda.assign(n + m, 0.0);
    c.assign(m, 0.0);
    objGrad.assign(n, 0.0);
    jac.assign(model.jacVars.size(), 0.0);
    hess.assign(model.hessRows.size() + 1, 0.0);
    hv.assign(n, 0.0);
    std::vector<int> cFnType(m, ODX_FNTYPE_CONVEX);
    EXPECT_EQ(ODX_mip_init_problem(handle, n, model.goal, model.objType, ODX_FNTYPE_CONVEX, model.xType.data(),
                                   model.xLo.data(), model.xUp.data(), m, model.cType.data(), cFnType.data(),
                                   model.cLo.data(), model.cUp.data(), (int)model.jacVars.size(),
                                   model.jacVars.data(), model.jacCons.data(), (int)model.hessRows.size(),
                                   model.hessRows.empty() ? nullptr : model.hessRows.data(),
                                   model.hessCols.empty() ? nullptr : model.hessCols.data(), model.start.data(),
                                   nullptr),
              0);
  }
  ~ReverseRun() { ODX_free(&handle); }
  ReverseRun(const ReverseRun &) = delete;
  ReverseRun &operator=(const ReverseRun &) = delete;

  void set(const char *name, int value) { ASSERT_EQ(ODX_set_int_param_by_name(handle, name, value), 0) << name; }
  void installCallbacks() {
    ODX_set_func_callback(handle, func);
    ODX_set_grad_callback(handle, grad);
    ODX_set_hess_callback(handle, hessian);
  }
  std::string log() const { return captured.all(); }

  void evaluateHessian(int request, const double *at, const double *mult, double *h, double *v) {
    const double sigma = request == ODX_EVALH_NO_F || request == ODX_EVALHV_NO_F ? 0.0 : 1.0;
    std::vector<double> full(model.hessRows.size() + 1, 0.0);
    model.h(at, mult, sigma, full.data());
    if (request == ODX_EVALH || request == ODX_EVALH_NO_F) {
      for (size_t e = 0; e < model.hessRows.size(); e++) h[e] = full[e];
    } else {
      hessianProduct(model, full, v);
    }
  }

  // The caller's evaluation of a request at x and lambda; its evalStatus.
  int evaluate(int request) {
    switch (request) {
      case ODX_EVALFC: return model.fc(x.data(), &obj, c.data()) == 0 ? 0 : -1;
      case ODX_EVALGA: model.ga(x.data(), objGrad.data(), jac.data()); return 0;
      case ODX_EVALHV:
      case ODX_EVALHV_NO_F: productVectors.emplace_back(hv.begin(), hv.end()); break;
      default: break;
    }
    evaluateHessian(request, x.data(), lambda.data(), hess.data(), hv.data());
    return 0;
  }

  int call(int evalStatus) {
    return ODX_mip_solve(handle, x.data(), lambda.data(), evalStatus, &obj, c.data(), objGrad.data(), jac.data(),
                         hess.data(), hv.data(), this);
  }

  // Answers requests until the solve ends or `limit` requests are answered
  // (the last one then stays unanswered).
  int run(int limit = MAX_REQUESTS) { return answer(call(0), limit); }

  // Goes on after run(limit) left the request r unanswered.
  int resume(int r) {
    requests.pop_back();
    return answer(r, MAX_REQUESTS);
  }

  int answer(int r, int limit) {
    while (r > 0 && r != SOLVE_STATUS_DONE) {
      requests.push_back(r);
      if ((int)requests.size() >= limit) return r;
      int status = evaluate(r);
      const int index = (int)requests.size() - 1;
      if (index == failRequest) status = -1;
      if (nanObjectiveFrom >= 0 && index >= nanObjectiveFrom && r == ODX_EVALFC) obj = NAN;
      if (nanDerivatives) {
        for (double &g : objGrad) g = NAN;
        for (double &j : jac) j = NAN;
      }
      r = call(status);
    }
    return r;
  }

  int count(int code) const {
    int k = 0;
    for (int r : requests) k += r == code;
    return k;
  }
};

// What a finished MIP solve reports.
struct MipOutcome {
  int rc;
  double incumbent;
  int nodes;
  int solves;
};

MipOutcome outcome(ODX_context *ctx, int rc) {
  return {rc, ODX_get_mip_incumbent_obj(ctx), ODX_get_mip_num_nodes(ctx), ODX_get_mip_num_solves(ctx)};
}

void expectSameOutcome(const MipOutcome &a, const MipOutcome &b) {
  EXPECT_EQ(a.rc, b.rc);
  EXPECT_NEAR(a.incumbent, b.incumbent, 1e-8);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.solves, b.solves);
}

MipOutcome callbackOutcome(MipModel k, const Options &options) {
  ReverseRun cb(std::move(k), options);
  cb.installCallbacks();
  return outcome(cb.handle, cb.call(0));
}

struct ModelCase {
  const char *name;
  MipModel (*model)();
  Options options;
  double optimum;
  const char *methodLine = nullptr;  // in the log when given
};

class ReverseCommunication : public ::testing::TestWithParam<ModelCase> {};

// The first call warns and asks for f and c at the start point, the second
// for its derivatives; the requests of the nested solves follow, and the
// search ends exactly as the callback run with the same options.
TEST_P(ReverseCommunication, SolvesLikeTheCallbackRun) {
  const ModelCase &k = GetParam();
  Watchdog watchdog(300);
  ReverseRun r(k.model(), k.options);
  const int rc = r.run();
  ASSERT_GE(r.requests.size(), 3u);
  EXPECT_EQ(r.requests[0], ODX_EVALFC);
  EXPECT_EQ(r.requests[1], ODX_EVALGA);
  EXPECT_TRUE(contains(r.log(), "WARNING: The reverse communication API for Ondrix will be deprecated\n"
                                "         in a future release.  Please switch to using callbacks.\n\n"))
      << r.log();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc;
  if (k.methodLine != nullptr) EXPECT_TRUE(contains(r.log(), k.methodLine)) << r.log();
  EXPECT_NEAR(r.obj, k.optimum, OBJ_TOL);
  const MipOutcome reverse = outcome(r.handle, rc);
  EXPECT_NEAR(reverse.incumbent, k.optimum, OBJ_TOL);
  expectSameOutcome(reverse, callbackOutcome(k.model(), k.options));
  // The solve has ended: a further call returns 5 and asks for nothing.
  EXPECT_EQ(r.call(0), SOLVE_STATUS_DONE);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReverseCommunication,
    ::testing::Values(ModelCase{"P3Defaults", modelP3, {}, 6.009759},
                      // P6 is linear: its nodes share one instance.
                      ModelCase{"P6OneSolver", modelP6, {}, 9.0},
                      ModelCase{"P3DepthFirst", modelP3, {{"mip_selectrule", 1}, {"mip_heuristic", 1}}, 6.009759},
                      ModelCase{"P4", modelP4, {}, 4.579582},
                      // The LP masters are answered inside; only the NLPs ask.
                      ModelCase{"P3HybridQG", modelP3, {{"mip_method", 2}}, 6.009759,
                                "Ondrix MIP using Hybrid QG method"},
                      // Nested solves that may evaluate on several threads
                      // run on hand-off threads instead of a second stack.
                      ModelCase{"P3TwoThreads", modelP3, {{"par_numthreads", 2}}, 6.009759}),
    [](const ::testing::TestParamInfo<ModelCase> &info) { return std::string(info.param.name); });

// With finite-difference gradients the caller is asked for function values
// only (Hessians aside), and what it leaves in objGrad and jac is unused.
TEST(ReverseCommunicationGradients, ForwardDifferencesAskForFunctionValuesOnly) {
  Watchdog watchdog(300);
  ReverseRun r(modelP3(), {{"gradopt", 2}});
  r.nanDerivatives = true;
  const int rc = r.run();
  EXPECT_EQ(r.count(ODX_EVALGA), 0);
  EXPECT_GT(r.count(ODX_EVALFC), 20);
  EXPECT_NEAR(r.obj, 6.009759, 1e-4);
  expectSameOutcome(outcome(r.handle, rc), callbackOutcome(modelP3(), {{"gradopt", 2}}));
}

// With exact gradients the caller's are used: NaN in them spoils the solve.
TEST(ReverseCommunicationGradients, ExactGradientsAreTheCallers) {
  Watchdog watchdog(300);
  ReverseRun good(modelP3());
  const int rc = good.run();
  EXPECT_GT(good.count(ODX_EVALGA), 2);
  EXPECT_NEAR(good.obj, 6.009759, OBJ_TOL);
  ReverseRun spoiled(modelP3());
  spoiled.nanDerivatives = true;
  const int rcSpoiled = spoiled.run();
  EXPECT_FALSE(rcSpoiled == rc && fabs(spoiled.obj - good.obj) < OBJ_TOL) << rcSpoiled;
}

// Hessian-vector products: each request hands out the vector to multiply.
TEST(ReverseCommunicationHessian, ProductRequestsCarryTheVector) {
  Watchdog watchdog(300);
  ReverseRun r(modelP2(), {{"hessopt", 5}});
  const int rc = r.run();
  EXPECT_EQ(r.count(ODX_EVALH) + r.count(ODX_EVALH_NO_F), 0);
  ASSERT_GT(r.productVectors.size(), 0u);
  int nonzero = 0;
  for (const auto &v : r.productVectors) {
    bool any = false;
    for (double e : v) {
      EXPECT_TRUE(std::isfinite(e));
      any = any || e != 0.0;
    }
    nonzero += any;
  }
  EXPECT_GT(nonzero, 0);
  EXPECT_NEAR(r.obj, 0.16, OBJ_TOL);
  expectSameOutcome(outcome(r.handle, rc), callbackOutcome(modelP2(), {{"hessopt", 5}}));
}

struct RefusalCase {
  const char *name;
  Options options;
  std::string message;
  double optimum;  // of P2 solved by callbacks afterwards
};

class ReverseCommunicationRefused : public ::testing::TestWithParam<RefusalCase> {};

// Methods that cannot resume refuse up front; the refusal is not latched,
// so the same context solves once the callbacks are installed.
TEST_P(ReverseCommunicationRefused, UntilCallbacksAreInstalled) {
  const RefusalCase &k = GetParam();
  ReverseRun r(modelP2(), k.options);
  EXPECT_EQ(r.call(0), ODX_RC_ILLEGAL_CALL);
  EXPECT_TRUE(contains(r.log(), k.message + "       Please provide all necessary callbacks for evaluations.\n"))
      << r.log();
  EXPECT_EQ(r.handle->header.errorLatched, 0);
  EXPECT_EQ(r.handle->driverResults.mipDriver, nullptr);
  const int again = r.call(0);
  EXPECT_TRUE(again == SOLVE_STATUS_DONE || again == ODX_RC_ILLEGAL_CALL) << again;
  r.installCallbacks();
  ASSERT_EQ(ODX_restart(r.handle, r.model.start.data(), nullptr), 0);
  const int rc = r.call(0);
  EXPECT_LE(rc, 0);
  EXPECT_GT(rc, -500) << r.log();
  EXPECT_NEAR(r.obj, k.optimum, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReverseCommunicationRefused,
    ::testing::Values(
        RefusalCase{"Misqp", {{"mip_method", 3}},
                    "ERROR: Reverse communication is not available with mip_method=3 (MISQP).\n", 0.16},
        RefusalCase{"NonRelaxable", {{"mip_relaxable", 0}},
                    "ERROR: Reverse communication is not available with mip_method=3 (MISQP).\n", 0.16},
        // Relaxed, P2's continuous optimum y = 2.4, x = 1.
        RefusalCase{"IntvarStrategy", {{"mip_intvar_strategy", 1}},
                    "ERROR: Reverse communication is not available with integer-variable strategies.\n", 0.0}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST(ReverseCommunicationRefused, MisqpWarnsFirst) {
  ReverseRun r(modelP3());
  r.set("mip_method", 3);
  EXPECT_EQ(r.call(0), ODX_RC_ILLEGAL_CALL);
  const std::string log = r.log();
  const size_t warning = log.find("WARNING: The reverse communication API for Ondrix will be deprecated\n");
  const size_t error = log.find("ERROR: Reverse communication is not available with mip_method=3 (MISQP).\n");
  ASSERT_NE(warning, std::string::npos);
  ASSERT_NE(error, std::string::npos);
  EXPECT_LT(warning, error);
}

// A user's own continuous solve keeps refusing reverse communication.
TEST(ReverseCommunicationRefused, UserContinuousSolveStillRefuses) {
  CapturedContext cc;
  const double lo[1] = {0.0}, up[1] = {1.0}, x0[1] = {0.5};
  ASSERT_EQ(ODX_init_problem(cc.ctx, 1, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, lo, up, 0, nullptr, nullptr,
                             nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, x0, nullptr),
            0);
  double x[1], lambda[1], obj;
  EXPECT_EQ(ODX_solve(cc.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &cc.log),
            ODX_RC_ILLEGAL_CALL);
  EXPECT_TRUE(contains(cc.log.all(), "ERROR: The reverse communication API for Ondrix has been deprecated.\n"))
      << cc.log.all();
}

struct AbandonCase {
  const char *name;
  MipModel (*model)();
  int requests;  // answered before the caller leaves
  Options options = {};
};

class ReverseCommunicationAbandoned : public ::testing::TestWithParam<AbandonCase> {};

// The caller leaves between requests, inside a nested solve: freeing the
// context ends it without a hang or a leak.
TEST_P(ReverseCommunicationAbandoned, FreeBetweenRequests) {
  const AbandonCase &k = GetParam();
  Watchdog watchdog(120);
  auto r = std::make_unique<ReverseRun>(k.model(), k.options);
  const int rc = r->run(k.requests);
  ASSERT_GT(rc, 0);
  ASSERT_EQ((int)r->requests.size(), k.requests);
  ASSERT_NE(r->handle->driverResults.mipDriver, nullptr);
  EXPECT_EQ(ODX_free(&r->handle), 0);
  EXPECT_EQ(r->handle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, ReverseCommunicationAbandoned,
                         ::testing::Values(AbandonCase{"P3FifthRequest", modelP3, 5},
                                           AbandonCase{"P3InTheSearch", modelP3, 120},
                                           AbandonCase{"P6OneSolverInTheSearch", modelP6, 12},
                                           AbandonCase{"P3OnThreads", modelP3, 120, {{"par_numthreads", 2}}}),
                         [](const ::testing::TestParamInfo<AbandonCase> &info) {
                           return std::string(info.param.name);
                         });

// After the tenth request the caller restarts with callbacks installed: the
// solve is that of a fresh context.
TEST(ReverseCommunicationRestart, RestartThenSolveByCallbacks) {
  Watchdog watchdog(120);
  ReverseRun r(modelP3());
  ASSERT_GT(r.run(10), 0);
  r.installCallbacks();
  ASSERT_EQ(ODX_restart(r.handle, r.model.start.data(), nullptr), 0);
  EXPECT_EQ(r.handle->driverResults.mipDriver, nullptr);
  const MipOutcome restarted = outcome(r.handle, r.call(0));
  expectSameOutcome(restarted, callbackOutcome(modelP3(), {}));
  EXPECT_NEAR(restarted.incumbent, 6.009759, OBJ_TOL);
}

TEST(ReverseCommunicationFailures, StartPointNotEvaluable) {
  ReverseRun r(modelP3());
  r.failRequest = 0;
  EXPECT_EQ(r.run(), ODX_RC_EVAL_ERR);
  EXPECT_EQ(r.requests.size(), 1u);
  EXPECT_TRUE(contains(r.log(), "ERROR: Could not evaluate objective or constraints at the initial point.\n"))
      << r.log();
}

// A derivative request of a node below the root fails: that nested solve
// ends with -500, its node line says so and the search goes on.
TEST(ReverseCommunicationFailures, NodeDerivativeFailureEndsThatNodeOnly) {
  Watchdog watchdog(300);
  // The second derivative request of a nested solve below the root (its
  // presolve copes with a failed first one).
  int fail = -1;
  {
    ReverseRun scan(modelP3());
    int req = scan.call(0), solves = 0, derivatives = 0;
    while (req > 0 && req != SOLVE_STATUS_DONE && (int)scan.requests.size() < MAX_REQUESTS) {
      scan.requests.push_back(req);
      const MINLPdriver *drv = scan.handle->driverResults.mipDriver;
      if (MINLPgetNumSolves(drv) != solves) {
        solves = MINLPgetNumSolves(drv);
        derivatives = 0;
      }
      if (req == ODX_EVALGA && ++derivatives == 2 && fail < 0 && MINLPgetNumNodes(drv) >= 2)
        fail = (int)scan.requests.size() - 1;
      req = scan.call(scan.evaluate(req));
    }
  }
  ASSERT_GT(fail, 2);
  ReverseRun r(modelP3());
  r.failRequest = fail;
  r.set("mip_outlevel", 2);
  r.set("mip_outinterval", 1);
  const int rc = r.run();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS || rc == ODX_RC_MIP_EXH_INFEAS) << rc << r.log();
  EXPECT_TRUE(contains(r.log(), "FAILED -500")) << r.log();
  EXPECT_GT((int)r.requests.size(), fail + 1);
}

// Calls that would change the problem, the options or the solve state
// while the caller answers a request.
int changeBounds(ReverseRun &r) {
  // Every variable fixed at its lower bound: applied, the optimum would
  // be another one.
  return ODX_chgvarbnds(r.handle, r.model.xLo.data(), r.model.xLo.data());
}
int resetOptions(ReverseRun &r) { return ODX_reset_params_to_defaults(r.handle); }
int setOption(ReverseRun &r) { return ODX_set_int_param(r.handle, ODX_PARAM_MIP_SELECTRULE, 1); }
int solveContinuous(ReverseRun &r) {
  std::vector<double> x(r.x), lambda(r.lambda);
  double obj = 0.0;
  return ODX_solve(r.handle, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &r);
}

struct MisuseCase {
  const char *name;
  int (*misuse)(ReverseRun &);
  int requests;         // answered before the call
  const char *message;  // logged by the refusal, when given
};

class ReverseCommunicationMisuse : public ::testing::TestWithParam<MisuseCase> {};

// Each is refused, and the search then ends as if it had not been made
// (the test binary's leak check sees no driver left behind).
TEST_P(ReverseCommunicationMisuse, RefusedAndTheSolveGoesOn) {
  const MisuseCase &k = GetParam();
  Watchdog watchdog(300);
  ReverseRun r(modelP3());
  const int pending = r.run(k.requests);
  ASSERT_GT(pending, 0);
  ASSERT_NE(r.handle->driverResults.mipDriver, nullptr);
  // Refused again: the first refusal left nothing behind.
  EXPECT_EQ(k.misuse(r), ODX_RC_ILLEGAL_CALL);
  EXPECT_EQ(k.misuse(r), ODX_RC_ILLEGAL_CALL);
  if (k.message != nullptr) EXPECT_TRUE(contains(r.log(), k.message)) << r.log();
  EXPECT_EQ(r.handle->header.errorLatched, 0);
  const int rc = r.resume(pending);
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << r.log();
  EXPECT_NEAR(r.obj, 6.009759, OBJ_TOL);
  expectSameOutcome(outcome(r.handle, rc), callbackOutcome(modelP3(), {}));
  EXPECT_EQ(r.handle->driverResults.mipDriver, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReverseCommunicationMisuse,
    ::testing::Values(MisuseCase{"ChangeBoundsAtTheRoot", changeBounds, 5, nullptr},
                      MisuseCase{"ChangeBoundsInTheSearch", changeBounds, 120, nullptr},
                      MisuseCase{"ResetOptionsAtTheRoot", resetOptions, 5,
                                 "WARNING: Cannot call ODX_reset_params_to_defaults while solving.\n"},
                      MisuseCase{"ResetOptionsInTheSearch", resetOptions, 120,
                                 "WARNING: Cannot call ODX_reset_params_to_defaults while solving.\n"},
                      MisuseCase{"SetOptionInTheSearch", setOption, 120,
                                 "WARNING: Cannot call ODX_set_int_param while solving.\n"},
                      MisuseCase{"ContinuousSolveAtTheRoot", solveContinuous, 5,
                                 "ERROR: Cannot call ODX_solve while solving.\n"},
                      MisuseCase{"ContinuousSolveInTheSearch", solveContinuous, 120,
                                 "ERROR: Cannot call ODX_solve while solving.\n"}),
    [](const ::testing::TestParamInfo<MisuseCase> &info) { return std::string(info.param.name); });

// Hybrid QG answered with a NaN objective from some request on, at the
// root, at its first cuts and deep in the search, ends with the
// evaluation-error code, not an internal error.
TEST(ReverseCommunicationFailures, HybridNanObjectiveIsAnEvaluationError) {
  Watchdog watchdog(300);
  for (int from : {5, 20, 24, 40, 61}) {
    SCOPED_TRACE(from);
    ReverseRun r(modelP3(), {{"mip_method", 2}});
    r.nanObjectiveFrom = from;
    EXPECT_EQ(r.run(), ODX_RC_EVAL_ERR) << r.log();
    EXPECT_GT((int)r.requests.size(), from);
  }
}

// A pump subproblem whose problem has a nonlinear objective and a nonlinear
// row: variables x0 (continuous) and x1 (binary), objective x0^2 + x1^2,
// row 0 x0^2 + x1 <= 4, row 1 x0 + x1 >= 0; no callbacks.
struct PumpFixture {
  const MipServices services{createSubsolverContext, setupThreads};
  CapturedContext cc;
  MINLPlinearCons *cuts = nullptr;
  MINLPnode *node = nullptr;
  PumpFixture() {
    const int types[2] = {ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_BINARY};
    const double lo[2] = {0.0, 0.0}, up[2] = {3.0, 1.0}, x0[2] = {0.5, 0.5};
    const int cType[2] = {ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_LINEAR}, cFn[2] = {ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX};
    const double cLo[2] = {-ODX_INFBOUND, 0.0}, cUp[2] = {4.0, ODX_INFBOUND};
    const int jv[4] = {0, 1, 0, 1}, jc[4] = {0, 0, 1, 1}, hr[2] = {0, 1}, hc[2] = {0, 1};
    EXPECT_EQ(ODX_mip_init_problem(cc.ctx, 2, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, ODX_FNTYPE_CONVEX, types,
                                   lo, up, 2, cType, cFn, cLo, cUp, 4, jv, jc, 2, hr, hc, x0, nullptr),
              0);
    cc.ctx->driverResults.mipServices = &services;
    cuts = CUTScreate(2, cc.ctx);
    node = NODEcreate(cc.ctx, -1, 0, nullptr, 0);
    NODEinitChild(node, nullptr, ODX_OBJGOAL_MINIMIZE, 0);
    const double target[2] = {0.0, 1.0};
    EXPECT_EQ(NODEinitFeasPump(cc.ctx, cuts, cc.ctx->problem.xLoBnds, cc.ctx->problem.xUpBnds, target, node), 1);
  }
  ~PumpFixture() {
    NODEfree(node, 1);
    CUTSfree(cuts);
  }
};

// What the stand-in nested solve asks and sees: one Hessian relay call.
struct RelayProbe {
  int request = ODX_EVALH;
  std::vector<double> x, lambda, hess, hv;
  int result = 1;
};
RelayProbe *probe = nullptr;

int hessianBody(MINLPnode *node, int, double *obj) {
  NODEsubproblem *d = node->subproblem;
  *obj = 0.0;
  probe->result = nodeForwardHess(probe->request, d->nSub, d->mSub, d->nnzJSub, d->nnzHSub, probe->x.data(),
                                  probe->lambda.data(), obj, nullptr, nullptr, nullptr, probe->hess.data(),
                                  probe->hv.data(), d);
  return 0;
}

struct HandoffCase {
  const char *name;
  int request;
  int evalStatus;  // of the caller's answer
  int relayResult;
  int threads = 1;  // par_numthreads: above 1 the solve runs on a hand-off thread
};

class PumpHessianHandoff : public ::testing::TestWithParam<HandoffCase> {};

// The caller is handed the multiplier 2.0 of the nonlinear row scaled to
// 2e20; its Hessian reaches the nested solve divided by 1e20, and the
// product entries of the pump's distance variables are 0.
TEST_P(PumpHessianHandoff, ScaledOutAndBack) {
  const HandoffCase &k = GetParam();
  Watchdog watchdog(60);
  PumpFixture f;
  NODEsubproblem *d = f.node->subproblem;
  ASSERT_EQ(d->nSub, 4);
  RelayProbe seen;
  probe = &seen;
  seen.request = k.request;
  seen.x = {1.0, 0.25, 0.5, 0.5};
  seen.lambda.assign(d->mSub + d->nSub, 0.0);
  seen.lambda[0] = 2.0;
  seen.hess.assign(d->nnzHSub, -1.0);
  seen.hv = {3.0, 4.0, 9.0, 9.0};  // the vector; its last two entries belong to added variables
  f.cc.ctx->options.par_numthreads = k.threads;
  ASSERT_TRUE(NODEcreateHandoff(d, hessianBody));

  std::vector<double> x(2), lambda(4), hess(2), hv(2, 0.0);
  double obj = 0.0;
  ASSERT_EQ(NODEhandoffStep(f.node, {x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, hess.data(),
                                     hv.data(), nullptr}),
            k.request);
  EXPECT_EQ(x[0], 1.0);
  EXPECT_EQ(x[1], 0.25);
  EXPECT_EQ(lambda[0], 2e20);
  EXPECT_EQ(lambda[1], 0.0);
  const bool product = k.request == ODX_EVALHV;
  if (product) {
    EXPECT_EQ(hv[0], 3.0);
    EXPECT_EQ(hv[1], 4.0);
  }
  // The caller's answer: the Lagrangian's curvature with that multiplier.
  hess = {2.0 + 2.0 * 2e20, 2.0};
  hv = {(2.0 + 2.0 * 2e20) * 3.0, 2.0 * 4.0};
  EXPECT_EQ(NODEhandoffStep(f.node, {x.data(), lambda.data(), k.evalStatus, &obj, nullptr, nullptr, nullptr,
                                     hess.data(), hv.data(), nullptr}),
            0);
  EXPECT_EQ(seen.result, k.relayResult);
  if (k.relayResult != 0) return;
  if (product) {
    EXPECT_NEAR(seen.hv[0], 4.0 * 3.0, 1e-12);
    EXPECT_NEAR(seen.hv[1], 0.0, 1e-12);
    EXPECT_EQ(seen.hv[2], 0.0);
    EXPECT_EQ(seen.hv[3], 0.0);
  } else {
    EXPECT_NEAR(seen.hess[0], 4.0, 1e-12);
    EXPECT_NEAR(seen.hess[1], 0.0, 1e-12);
  }
  probe = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Table, PumpHessianHandoff,
                         ::testing::Values(HandoffCase{"Hessian", ODX_EVALH, 0, 0},
                                           HandoffCase{"Product", ODX_EVALHV, 0, 0},
                                           HandoffCase{"FailedEvaluation", ODX_EVALH, -1, ODX_RC_CALLBACK_ERR},
                                           HandoffCase{"ProductOnThread", ODX_EVALHV, 0, 0, 2},
                                           HandoffCase{"FailedOnThread", ODX_EVALH, -1, ODX_RC_CALLBACK_ERR, 2}),
                         [](const ::testing::TestParamInfo<HandoffCase> &info) {
                           return std::string(info.param.name);
                         });

// Freeing the node while its relay waits ends the relay with -504.
TEST(PumpHessianHandoff, AbandonedRelayReturnsUserTermination) {
  Watchdog watchdog(60);
  PumpFixture f;
  NODEsubproblem *d = f.node->subproblem;
  RelayProbe seen;
  probe = &seen;
  seen.x.assign(d->nSub, 0.5);
  seen.lambda.assign(d->mSub + d->nSub, 0.0);
  seen.hess.assign(d->nnzHSub, 0.0);
  seen.hv.assign(d->nSub, 1.0);
  ASSERT_TRUE(NODEcreateHandoff(d, hessianBody));
  std::vector<double> x(2), lambda(4), hess(2), hv(2);
  double obj = 0.0;
  ASSERT_EQ(NODEhandoffStep(f.node, {x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, hess.data(),
                                     hv.data(), nullptr}),
            ODX_EVALH);
  NODEendHandoff(d);
  EXPECT_EQ(d->handoff, nullptr);
  EXPECT_EQ(seen.result, ODX_RC_USER_TERMINATION);
  probe = nullptr;
}
}  // namespace
