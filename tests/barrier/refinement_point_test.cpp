// The refinement of a converged barrier solution (bar_refinement 1) falls
// back on the point it started from when it does not improve on it.  That
// point must come back in the user's terms, with its own gradient and
// Jacobian in the user's arrays: with presolve removing fixed
// variables the internal vector is a different one, and handing it back as
// the user's x gave a point that neither reproduced the reported objective
// nor satisfied the rows, with status 0.
#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "ondrix.h"
#include "test_support.h"

namespace {
// A capacitated facility-location relaxation (20 facilities, 20
// customers, convex flow costs) with most opening variables fixed by their
// bounds, as a branch-and-bound node has them: here the refinement does
// not improve on its start and the solve goes back to the saved point.
struct Facility {
  static constexpr int F = 20, C = 20;
  std::vector<double> linear, quad, lo, up, cLo, cUp;
  std::vector<int> jacVars, jacCons;
  int n = F + F * C, m = C + F * C;
  explicit Facility(const char *openings) {
    unsigned long long state = 0x9E3779B97F4A7C15ULL;
    auto uniform = [&](double a, double b) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return a + (b - a) * (double)(state >> 11) / 9007199254740992.0;
    };
    std::vector<double> fx(F), fy(F), cap(F), fixed(F), cx(C), cy(C), demand(C);
    for (int j = 0; j < F; j++) {
      fx[j] = uniform(0, 1);
      fy[j] = uniform(0, 1);
      cap[j] = uniform(5, 15);
      fixed[j] = uniform(20, 40);
    }
    for (int i = 0; i < C; i++) {
      cx[i] = uniform(0, 1);
      cy[i] = uniform(0, 1);
      demand[i] = uniform(5, 15);
    }
    for (int j = 0; j < F; j++) {
      linear.push_back(fixed[j]);
      quad.push_back(0.0);
      // '0' closed, '1' open, '-' free in [0, 1].
      lo.push_back(openings[j] == '1' ? 1.0 : 0.0);
      up.push_back(openings[j] == '0' ? 0.0 : 1.0);
    }
    for (int i = 0; i < C; i++)
      for (int j = 0; j < F; j++) {
        linear.push_back(10.0 * hypot(cx[i] - fx[j], cy[i] - fy[j]));
        quad.push_back(uniform(0.05, 0.15));
        lo.push_back(0.0);
        up.push_back(demand[i]);
      }
    for (int i = 0; i < C; i++) {
      cLo.push_back(demand[i]);
      cUp.push_back(demand[i]);
      for (int j = 0; j < F; j++) {
        jacCons.push_back(i);
        jacVars.push_back(F + i * F + j);
      }
    }
    for (int i = 0; i < C; i++)
      for (int j = 0; j < F; j++) {
        const int row = C + i * F + j;
        cLo.push_back(-ODX_INFBOUND);
        cUp.push_back(0.0);
        jacCons.insert(jacCons.end(), {row, row});
        jacVars.insert(jacVars.end(), {F + i * F + j, j});
        capacity.push_back(cap[j]);
      }
  }
  std::vector<double> capacity;  // of each capacity row's facility
  double objective(const double *x) const {
    double f = 0.0;
    for (int k = 0; k < n; k++) f += linear[k] * x[k] + quad[k] * x[k] * x[k];
    return f;
  }
  void rows(const double *x, double *c) const {
    for (int r = 0; r < m; r++) c[r] = 0.0;
    for (size_t e = 0; e < jacCons.size(); e++) c[jacCons[e]] += jacValue(e) * x[jacVars[e]];
  }
  double jacValue(size_t e) const {
    const size_t demandEntries = (size_t)C * F;
    if (e < demandEntries) return 1.0;
    return (e - demandEntries) % 2 == 0 ? 1.0 : -capacity[(e - demandEntries) / 2];
  }
  static const Facility &of(void *user) { return *static_cast<const Facility *>(user); }
};

struct FacilityRun {
  CapturedLog log;
  const Facility *problem;
  std::vector<std::vector<double>> gradPoints;  // x of every gradient call, in order
};

int facilityFunc(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *, double *,
                 double *, double *, void *user) {
  const Facility &p = *static_cast<FacilityRun *>(user)->problem;
  *obj = p.objective(x);
  p.rows(x, c);
  return 0;
}

void facilityDerivatives(const Facility &p, const double *x, double *g, double *jac) {
  for (int k = 0; k < p.n; k++) g[k] = p.linear[k] + 2.0 * p.quad[k] * x[k];
  for (size_t e = 0; e < p.jacCons.size(); e++) jac[e] = p.jacValue(e);
}

int facilityGrad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
                 double *jac, double *, double *, void *user) {
  FacilityRun &run = *static_cast<FacilityRun *>(user);
  run.gradPoints.emplace_back(x, x + run.problem->n);
  facilityDerivatives(*run.problem, x, g, jac);
  return 0;
}

int facilityHess(int request, int, int, int, int, const double *, const double *, double *, double *, double *,
                 double *, double *h, double *, void *user) {
  const Facility &p = *static_cast<FacilityRun *>(user)->problem;
  const double sigma = request == ODX_EVALH_NO_F ? 0.0 : 1.0;
  for (int k = Facility::F; k < p.n; k++) h[k - Facility::F] = 2.0 * sigma * p.quad[k];
  return 0;
}

class RefinementFacility : public ::testing::TestWithParam<const char *> {};

TEST_P(RefinementFacility, NodeRelaxation) {
  const Facility p(GetParam());
  FacilityRun run{{}, &p};
  ODX_context *ctx = ODX_new_puts(&CapturedLog::collect, &run.log);
  std::vector<int> cType(p.m, ODX_CONTYPE_LINEAR), hessRows, hessCols;
  for (int k = Facility::F; k < p.n; k++) {
    hessRows.push_back(k);
    hessCols.push_back(k);
  }
  std::vector<double> x0(p.n, 0.0);
  for (int j = 0; j < Facility::F; j++) x0[j] = 0.5;
  ASSERT_EQ(ODX_set_int_param_by_name(ctx, "bar_refinement", 1), 0);
  ASSERT_EQ(ODX_set_int_param_by_name(ctx, "outlev", 2), 0);
  ASSERT_EQ(ODX_set_double_param_by_name(ctx, "opttol_abs", 1e-8), 0);
  ASSERT_EQ(ODX_init_problem(ctx, p.n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, p.lo.data(), p.up.data(), p.m,
                             cType.data(), p.cLo.data(), p.cUp.data(), (int)p.jacVars.size(), p.jacVars.data(),
                             p.jacCons.data(), (int)hessRows.size(), hessRows.data(), hessCols.data(), x0.data(),
                             nullptr),
            0);
  ODX_set_func_callback(ctx, facilityFunc);
  ODX_set_grad_callback(ctx, facilityGrad);
  ODX_set_hess_callback(ctx, facilityHess);
  std::vector<double> x(p.n), lambda(p.n + p.m), c(p.m);
  double obj = 0.0;
  EXPECT_EQ(ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &run), 0)
      << run.log.all();
  EXPECT_NE(run.log.all().find("Attempting refinement of barrier solution"), std::string::npos);
  EXPECT_NEAR(p.objective(x.data()), obj, 1e-8 * fabs(obj));
  p.rows(x.data(), c.data());
  double violation = 0.0;
  for (int r = 0; r < p.m; r++) violation = fmax(violation, fmax(p.cLo[r] - c[r], c[r] - p.cUp[r]));
  EXPECT_LT(violation, 1e-6);

  // The point comes back with its own gradient and Jacobian: the refined
  // point's derivatives were evaluated after its first evaluation, so they
  // are evaluated there once more.
  std::vector<double> g(p.n), jac(p.jacVars.size()), gOut(p.n), jacOut(p.jacVars.size());
  facilityDerivatives(p, x.data(), g.data(), jac.data());
  ASSERT_EQ(ODX_get_objgrad_values(ctx, gOut.data()), 0);
  ASSERT_EQ(ODX_get_jacobian_values(ctx, jacOut.data()), 0);
  EXPECT_EQ(gOut, g);
  EXPECT_EQ(jacOut, jac);
  const size_t calls = run.gradPoints.size();
  ASSERT_GE(calls, 3u);
  EXPECT_EQ(run.gradPoints[calls - 1], x);
  EXPECT_NE(run.gradPoints[calls - 2], x);
  EXPECT_EQ(run.gradPoints[calls - 3], x);
  EXPECT_EQ(ODX_get_number_GA_evals(ctx), (int)calls);
  ODX_free(&ctx);
}

// Openings of four nodes of a branch-and-bound search on this problem.
INSTANTIATE_TEST_SUITE_P(Table, RefinementFacility,
                         ::testing::Values("-111000001-1-001----", "010-000001011000000-", "01000001-10100010-1-",
                                           "010-000-010100000000"));

}  // namespace
