// Multistart on a real problem with several local minima: the sum over the
// variables of x^4 - 4 x^2 + x on [-3, 3], whose global minimum lies at
// x_i = -1.47 and whose local one at x_i = 1.35, where a single solve from
// the start point 2 ends.
#include <gtest/gtest.h>

#include <math.h>

#include <mutex>
#include <string>
#include <vector>

#include "ondrix.h"
#include "test_support.h"

namespace {

// Checks multistart runs three ways: against the minimum a single solve reaches, for equal results
// on one and four threads, and by the layout of the saved points log. solve() wires func, grad and
// hess into a fresh context for the first two tests, whose expected minima come from
// stationaryPoint() and term(). The least-squares test builds its own context, because it loads
// residuals instead of an objective.
constexpr int N = 2;
constexpr double OBJ_TOL = 1e-6;

// The root of 4x^3 - 8x + 1 near x0, by Newton's method.
double stationaryPoint(double x) {
  // The divisor is zero at x = +-0.816, so keep starts away from there. From 1.3 the first step
  // gives 1.3 + 0.612 / 12.28 = 1.350, already close to the root 1.347; there is no convergence
  // test, just a fixed fifty steps.
  for (int k = 0; k < 50; k++) x -= (4 * x * x * x - 8 * x + 1) / (12 * x * x - 8);
  return x;
}
double term(double x) { return x * x * x * x - 4 * x * x + x; }

int func(int, int n, int, int, int, const double *x, const double *, double *obj, double *, double *, double *,
         double *, double *, void *) {
  *obj = 0;
  for (int i = 0; i < n; i++) *obj += term(x[i]);
  return 0;
}
int grad(int, int n, int, int, int, const double *x, const double *, double *, double *, double *objGrad, double *,
         double *, double *, void *) {
  for (int i = 0; i < n; i++) objGrad[i] = 4 * x[i] * x[i] * x[i] - 8 * x[i] + 1;
  return 0;
}
int hess(int request, int n, int, int, int, const double *x, const double *, double *, double *, double *, double *,
         double *hessValues, double *, void *) {
  // No constraints are loaded, so a request without the objective yields a zero matrix. Entry i is
  // the diagonal element (i, i), matching the pattern in solve().
  const double sigma = request == ODX_EVALH_NO_F ? 0.0 : 1.0;
  for (int i = 0; i < n; i++) hessValues[i] = sigma * (12 * x[i] * x[i] - 8);
  return 0;
}

// The mutex guards points, since a run on several threads may record from more than one of them.
struct StartPoints {
  std::mutex mutex;
  std::vector<std::vector<double>> points;
};

// Copies x without changing it, so recording does not move the start points. userParams must be a
// StartPoints: solve() installs this callback only when seen is non-null, and passes the same
// pointer to ODX_solve.
int noteStartPoint(int, int n, int, const double *, const double *, double *x, double *, void *userParams) {
  auto *seen = static_cast<StartPoints *>(userParams);
  std::lock_guard<std::mutex> lock(seen->mutex);
  seen->points.emplace_back(x, x + n);
  return 0;
}

struct SolveResult {
  int code;
  double obj;
  std::vector<double> x;
};

SolveResult solve(int multistart, int threads, StartPoints *seen) {
  ODX_context *ctx = ODX_new_puts([](const char *, void *) { return 0; }, nullptr);
  const double lo[N] = {-3, -3}, up[N] = {3, 3}, x0[N] = {2, 2};
  const int hessRows[N] = {0, 1}, hessCols[N] = {0, 1};
  EXPECT_EQ(ODX_init_problem(ctx, N, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, lo, up, 0, nullptr, nullptr, nullptr,
                             0, nullptr, nullptr, N, hessRows, hessCols, x0, nullptr),
            0);
  ODX_set_func_callback(ctx, func);
  ODX_set_grad_callback(ctx, grad);
  ODX_set_hess_callback(ctx, hess);
  ODX_set_int_param(ctx, ODX_PARAM_MS_ENABLE, multistart);
  ODX_set_int_param(ctx, ODX_PARAM_MS_MAXSOLVES, 16);
  ODX_set_int_param(ctx, ODX_PARAM_PAR_NUMTHREADS, threads);
  if (seen != nullptr) ODX_set_ms_initpt_callback(ctx, noteStartPoint);
  SolveResult run;
  run.x.assign(N, 0.0);
  std::vector<double> lambda(N);
  run.code = ODX_solve(ctx, run.x.data(), lambda.data(), 0, &run.obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                       seen);
  ODX_free(&ctx);
  return run;
}

TEST(MultiStartSolve, FindsTheGlobalMinimumASingleSolveMisses) {
  // Per variable the objective is about -2.619 at the local minimum and -5.444 at the global one,
  // so the two runs must return about -5.24 and -10.89.
  const double local = stationaryPoint(1.3), global = stationaryPoint(-1.5);
  const SolveResult single = solve(0, 1, nullptr);
  EXPECT_EQ(single.code, 0);
  EXPECT_NEAR(single.obj, N * term(local), OBJ_TOL);
  const SolveResult multi = solve(1, 1, nullptr);
  EXPECT_EQ(multi.code, 0);
  EXPECT_NEAR(multi.obj, N * term(global), OBJ_TOL);
  for (int i = 0; i < N; i++) EXPECT_NEAR(multi.x[i], global, 1e-5) << i;
}

// The deterministic mode draws one sequence of start points whatever the
// number of threads, and so ends with the same best objective.
TEST(MultiStartSolve, DeterministicRunsAgreeOnOneAndFourThreads) {
  StartPoints one, four;
  const SolveResult a = solve(1, 1, &one);
  const SolveResult b = solve(1, 4, &four);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(b.code, 0);
  EXPECT_EQ(a.obj, b.obj);
  // Sixteen is the ODX_PARAM_MS_MAXSOLVES value set in solve(). The vectors compare in recording
  // order, so the same points in another order would fail.
  ASSERT_EQ(one.points.size(), 16u);
  EXPECT_EQ(one.points, four.points);
}

// Rosenbrock's function as two residuals r0 = 1 - x0, r1 = 10 (x1 - x0^2):
// the repository counts the residuals as its constraints and keeps one
// multiplier per variable.
int residuals(int, int, int, const double *x, double *res, double *, void *) {
  res[0] = 1 - x[0];
  res[1] = 10 * (x[1] - x[0] * x[0]);
  return 0;
}
int residualJacobian(int, int, int, const double *x, double *, double *jac, void *) {
  // The matrix is stored row by row: entries 0 and 1 belong to r0, 2 and 3 to r1.
  jac[0] = -1;
  jac[1] = 0;
  jac[2] = -20 * x[0];
  jac[3] = 10;
  return 0;
}

TEST(MultiStartSolve, LeastSquaresRepositoryCountsResidualsAsConstraints) {
  TempDir dir;
  ODX_context *ctx = ODX_new_puts([](const char *, void *) { return 0; }, nullptr);
  const double lo[] = {-2, -2}, up[] = {2, 2}, x0[] = {-1.2, 1.0};
  ASSERT_EQ(ODX_lsq_init_problem(ctx, 2, lo, up, 2, nullptr, 0, nullptr, nullptr, x0, nullptr), 0);
  ODX_lsq_set_res_callback(ctx, residuals);
  ODX_lsq_set_jac_callback(ctx, residualJacobian);
  ODX_set_int_param(ctx, ODX_PARAM_MS_ENABLE, 1);
  ODX_set_int_param(ctx, ODX_PARAM_MS_MAXSOLVES, 3);
  ODX_set_int_param(ctx, ODX_PARAM_MS_NUM_TO_SAVE, 1);
  ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  double x[2], lambda[2], obj = -1;
  EXPECT_EQ(ODX_solve(ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_NEAR(x[0], 1.0, 1e-5);
  EXPECT_NEAR(x[1], 1.0, 1e-5);
  EXPECT_NEAR(obj, 0.0, 1e-10);
  ODX_free(&ctx);
  const std::string text = readFile(dir.file("ondrix_mspoints.log"));
  EXPECT_NE(text.find("numVars = 2\nnumCons = 2\n"), std::string::npos) << text;
  // Indices count from zero, so two variables end at lambda[1]; a lambda[2] would mean the
  // residuals had received multipliers too.
  EXPECT_NE(text.find("\nlambda[1] = "), std::string::npos);
  EXPECT_EQ(text.find("\nlambda[2] = "), std::string::npos);
}

}  // namespace
