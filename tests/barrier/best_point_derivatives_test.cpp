// The interior-point method hands back its best point with that point's
// own objective gradient and Jacobian in the user's arrays (read through
// ODX_get_objgrad_values and ODX_get_jacobian_values), whether the end
// restores the latest point or an older one.  The best point keeps no copy
// of the derivatives: an end after an evaluation elsewhere evaluates them
// again at the restored x, and no other end evaluates anything more.
//
// The problem: minimize (x0 - 2)^2 + (x1 - 2)^2 + x0 x1 subject to
// x0^2 + x1^2 <= 2 and x0 x1 >= 0.25, x in [0, 3]^2, from (0.5, 1.5).
// Every gradient and Jacobian entry depends on x.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "ondrix.h"
#include "test_support.h"

namespace {

constexpr int N = 2, M = 2, NNZJ = 4;

struct Recorder {
  CapturedLog log;
  std::vector<std::vector<double>> gradPoints;  // x of every gradient call, in order
  std::vector<int> failAt;                      // 1-based gradient calls that fail ...
  std::vector<int> failWith;                    // ... with these results
  int funcCalls = 0;
  int funcFailAt = 0;                           // 1-based function call that fails with -1

  static Recorder &of(void *p) { return *static_cast<Recorder *>(p); }
};

void gradient(const double *x, double *g) {
  g[0] = 2.0 * (x[0] - 2.0) + x[1];
  g[1] = 2.0 * (x[1] - 2.0) + x[0];
}

void jacobian(const double *x, double *jac) {
  jac[0] = 2.0 * x[0];
  jac[1] = 2.0 * x[1];
  jac[2] = x[1];
  jac[3] = x[0];
}

int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
         double *, double *, void *user) {
  Recorder &r = Recorder::of(user);
  if (++r.funcCalls == r.funcFailAt) return -1;
  *obj = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 2.0) * (x[1] - 2.0) + x[0] * x[1];
  c[0] = x[0] * x[0] + x[1] * x[1];
  c[1] = x[0] * x[1];
  return 0;
}

int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g, double *jac,
         double *, double *, void *user) {
  Recorder &r = Recorder::of(user);
  r.gradPoints.emplace_back(x, x + N);
  const int call = (int)r.gradPoints.size();
  for (size_t k = 0; k < r.failAt.size(); k++)
    if (r.failAt[k] == call) {
      // A failing callback may have written part of its arrays.
      g[0] = jac[0] = 1e300;
      return r.failWith[k];
    }
  gradient(x, g);
  jacobian(x, jac);
  return 0;
}

int hess(int request, int, int, int, int, const double *x, const double *lambda, double *, double *, double *,
         double *, double *h, double *, void *) {
  const double sigma = request == ODX_EVALH_NO_F ? 0.0 : 1.0;
  // Upper triangle (0,0), (0,1), (1,1).
  h[0] = 2.0 * sigma + 2.0 * lambda[0];
  h[1] = sigma + lambda[1];
  h[2] = 2.0 * sigma + 2.0 * lambda[0];
  (void)x;
  return 0;
}

struct Solved {
  int code = 99;
  int gaEvals = -1;
  int iters = -1;
  std::vector<double> x, objGrad, jac;
};

Solved solve(Recorder &r, const std::vector<std::pair<const char *, int>> &intOptions) {
  Solved out;
  ODX_context *ctx = ODX_new_puts(&CapturedLog::collect, &r.log);
  const double xLo[N] = {0, 0}, xUp[N] = {3, 3}, x0[N] = {0.5, 1.5};
  const double cLo[M] = {-ODX_INFBOUND, 0.25}, cUp[M] = {2.0, ODX_INFBOUND};
  const int cType[M] = {ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_QUADRATIC};
  const int jacVars[NNZJ] = {0, 1, 0, 1}, jacCons[NNZJ] = {0, 0, 1, 1};
  const int hessRows[3] = {0, 0, 1}, hessCols[3] = {0, 1, 1};
  EXPECT_EQ(ODX_set_int_param_by_name(ctx, "algorithm", 1), 0);
  for (const auto &[name, value] : intOptions) EXPECT_EQ(ODX_set_int_param_by_name(ctx, name, value), 0) << name;
  EXPECT_EQ(ODX_init_problem(ctx, N, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, xLo, xUp, M, cType, cLo, cUp, NNZJ,
                             jacVars, jacCons, 3, hessRows, hessCols, x0, nullptr),
            0);
  ODX_set_func_callback(ctx, func);
  ODX_set_grad_callback(ctx, grad);
  ODX_set_hess_callback(ctx, hess);
  out.x.assign(N, 0.0);
  std::vector<double> lambda(N + M);
  double obj = 0.0;
  out.code = ODX_solve(ctx, out.x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &r);
  out.objGrad.assign(N, 0.0);
  out.jac.assign(NNZJ, 0.0);
  EXPECT_EQ(ODX_get_objgrad_values(ctx, out.objGrad.data()), 0);
  EXPECT_EQ(ODX_get_jacobian_values(ctx, out.jac.data()), 0);
  out.gaEvals = ODX_get_number_GA_evals(ctx);
  out.iters = ODX_get_number_iters(ctx);
  ODX_free(&ctx);
  return out;
}

// The user's arrays hold the derivatives at the returned x, bit for bit.
void expectOwnDerivatives(const Solved &s) {
  std::vector<double> g(N), jac(NNZJ);
  gradient(s.x.data(), g.data());
  jacobian(s.x.data(), jac.data());
  EXPECT_EQ(s.objGrad, g);
  EXPECT_EQ(s.jac, jac);
}

size_t lastCallAt(const Recorder &r, const std::vector<double> &x) {
  for (size_t k = r.gradPoints.size(); k-- > 0;)
    if (r.gradPoints[k] == x) return k;
  return r.gradPoints.size();
}

struct EndCase {
  const char *name;
  std::vector<std::pair<const char *, int>> options;
  int expectedCode;
};

class EndsWithoutRestoreOfAnOlderPoint : public ::testing::TestWithParam<EndCase> {};

// Ends decided by the termination test restore the point it has just
// saved: the derivatives are those of the last evaluation, which was at
// that point, and nothing is evaluated again.
TEST_P(EndsWithoutRestoreOfAnOlderPoint, KeepTheLastEvaluation) {
  const EndCase &tc = GetParam();
  Recorder r;
  const Solved s = solve(r, tc.options);
  ASSERT_EQ(s.code, tc.expectedCode) << r.log.all();
  expectOwnDerivatives(s);
  ASSERT_FALSE(r.gradPoints.empty());
  EXPECT_EQ(r.gradPoints.back(), s.x);
  // One evaluation per accepted step besides the start point's: the returned
  // point was evaluated once, last.
  EXPECT_EQ(lastCallAt(r, s.x), r.gradPoints.size() - 1);
  for (size_t k = 0; k + 1 < r.gradPoints.size(); k++) EXPECT_NE(r.gradPoints[k], s.x) << "call " << k + 1;
  EXPECT_EQ(s.gaEvals, (int)r.gradPoints.size());
}

INSTANTIATE_TEST_SUITE_P(BestPointDerivatives, EndsWithoutRestoreOfAnOlderPoint,
                         ::testing::Values(EndCase{"optimal", {}, 0},
                                           EndCase{"iterationLimit", {{"maxit", 2}}, ODX_RC_ITER_LIMIT_INFEAS}),
                         [](const auto &info) { return std::string(info.param.name); });

struct FailCase {
  const char *name;
  std::vector<int> failAt, failWith;
  int expectedCode;
  bool ownDerivatives;  // the re-evaluation succeeded
};

class GradientFailureAfterSave : public ::testing::TestWithParam<FailCase> {};

// The gradient callback fails at the fourth call, the evaluation after the
// second accepted step (the start point is evaluated twice): the solve ends
// with the point of the first step, whose derivatives are evaluated again
// there (one more gradient call).  When that call fails too, the first
// failure's code stands.
TEST_P(GradientFailureAfterSave, RestoresTheSavedPointsDerivatives) {
  const FailCase &tc = GetParam();
  Recorder r;
  r.failAt = tc.failAt;
  r.failWith = tc.failWith;
  const Solved s = solve(r, {});
  EXPECT_EQ(s.code, tc.expectedCode) << r.log.all();
  ASSERT_EQ(r.gradPoints.size(), 5u) << r.log.all();
  // The returned x is the point of the third call; the fourth was elsewhere.
  EXPECT_EQ(s.x, r.gradPoints[2]);
  EXPECT_NE(r.gradPoints[1], s.x);
  EXPECT_NE(r.gradPoints[3], s.x);
  EXPECT_EQ(r.gradPoints[4], s.x);
  EXPECT_EQ(s.gaEvals, 5);
  if (tc.ownDerivatives) expectOwnDerivatives(s);
}

INSTANTIATE_TEST_SUITE_P(
    BestPointDerivatives, GradientFailureAfterSave,
    ::testing::Values(FailCase{"callbackError", {4}, {-1}, ODX_RC_CALLBACK_ERR, true},
                      FailCase{"undefinedDerivatives", {4}, {ODX_RC_EVAL_ERR}, ODX_RC_EVAL_ERR, true},
                      FailCase{"restoreFailsToo", {4, 5}, {ODX_RC_EVAL_ERR, -1}, ODX_RC_EVAL_ERR, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Interior/CG with finite-difference Hessian-vector products evaluates the
// derivatives at perturbed points within each step.  A function callback
// that fails at a trial point ends the solve; the current point comes back
// with its derivatives evaluated there again, not a perturbed point's.
TEST(BestPointDerivatives, PerturbedEvaluationsAreNotHandedBack) {
  Recorder r;
  r.funcFailAt = 6;
  const Solved s = solve(r, {{"algorithm", 2}, {"hessopt", 4}});
  EXPECT_EQ(s.code, ODX_RC_CALLBACK_ERR) << r.log.all();
  expectOwnDerivatives(s);
  ASSERT_GE(r.gradPoints.size(), 3u);
  const size_t n = r.gradPoints.size();
  EXPECT_EQ(r.gradPoints[n - 1], s.x);
  EXPECT_NE(r.gradPoints[n - 2], s.x);  // a perturbed point
  EXPECT_EQ(s.gaEvals, (int)n);
}

}  // namespace
