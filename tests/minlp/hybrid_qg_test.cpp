// The hybrid Quesada-Grossmann method (mip_method 2): end-to-end solves of
// the catalogue problems, the master and feasibility subproblem layouts,
// the method's node lines, the stale-evaluation and no-root-solution
// paths, and a node whose feasibility round repeats its integers.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "core/bound_types.h"
#include "minlp/node_solve/node_evaluation.h"
#include "minlp/node_solve/node_solver.h"
#include "minlp/search/hybrid_qg.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/search/node_builders.h"
#include "mip_catalogue.h"
#include "mip_problem.h"

namespace {
using mip_catalogue::DriverBench;
using mip_catalogue::HyperDual;
using mip_catalogue::MipProblem;
using mip_catalogue::MipRun;
constexpr double INF = ODX_INFBOUND;

// ex1221 (Kocis and Grossmann), non-convex through its two nonlinear
// equalities: min 2x1 + 3x2 + 1.5y1 + 2y2 - 0.5y3 with x1^2 + y1 = 1.25,
// x2^1.5 + 1.5y2 = 3, x1 + y1 <= 1.6, 1.333x2 + y2 <= 3, y3 <= y1 + y2;
// optimum 7.66718 at y = (0, 1, 1).  Variables x1, x2, y1, y2, y3.
MipProblem ex1221() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_LINEAR;
  p.objFnType = ODX_FNTYPE_NONCONVEX;
  const int B = ODX_VARTYPE_BINARY, C = ODX_VARTYPE_CONTINUOUS;
  p.xType = {C, C, B, B, B};
  p.xLo = {0, 0.01, 0, 0, 0};
  p.xUp = {10, 10, 1, 1, 1};
  p.start = {1, 1, 0.5, 0.5, 0.5};
  const int G = ODX_CONTYPE_GENERAL, L = ODX_CONTYPE_LINEAR;
  p.cType = {G, G, L, L, L};
  p.cFnType = {ODX_FNTYPE_NONCONVEX, ODX_FNTYPE_NONCONVEX, ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX, ODX_FNTYPE_CONVEX};
  p.cLo = {1.25, 3, -INF, -INF, -INF};
  p.cUp = {1.25, 3, 1.6, 3, 0};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = 2.0 * x[0] + 3.0 * x[1] + 1.5 * x[2] + 2.0 * x[3] - 0.5 * x[4];
    c[0] = x[0] * x[0] + x[2];
    c[1] = x[1] * sqrt(x[1]) + 1.5 * x[3];
    c[2] = x[0] + x[2];
    c[3] = 1.333 * x[1] + x[3];
    c[4] = x[4] - x[2] - x[3];
  };
  return p;
}

// min x - y, y binary, x in [0, 2], with x^2 + y <= 0.5 and x^2 - y <= 1.
// y = 1 leaves no x: its fixed-integer NLP is infeasible, and at the
// feasibility solution (0, 1) only the first row is violated.  Optimum 0 at
// (0, 0).
MipProblem infeasibleAtOne() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_LINEAR;
  p.xType = {ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_BINARY};
  p.xLo = {0, 0};
  p.xUp = {2, 1};
  p.start = {0, 0};
  p.cType = {ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_QUADRATIC};
  p.cLo = {-INF, -INF};
  p.cUp = {0.5, 1};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = x[0] - x[1];
    c[0] = x[0] * x[0] + x[1];
    c[1] = x[0] * x[0] - x[1];
  };
  return p;
}

// Two non-convex problems whose linearizations overestimate: the master's
// bound at the root rises above an integer-feasible point the method finds,
// and the search ends at a worse point than the optimum.
//   min -(y - 1.5)^2, y integer in [0, 4], 2y <= 5: a concave objective;
//   the optimum is -2.25 at y = 0, the method ends at -0.25.
MipProblem concaveObjective() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_QUADRATIC;
  p.objFnType = ODX_FNTYPE_NONCONVEX;
  p.xType = {ODX_VARTYPE_INTEGER};
  p.xLo = {0};
  p.xUp = {4};
  p.start = {2.2};
  p.cType = {ODX_CONTYPE_LINEAR};
  p.cLo = {-INF};
  p.cUp = {5};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = -1.0 * (x[0] - 1.5) * (x[0] - 1.5);
    c[0] = 2.0 * x[0];
  };
  return p;
}

//   min x - 0.35y, x in [0, 4], y integer in [0, 3], 2y <= 5 and
//   y + 1 - x^2 <= 0 (a concave row): at each y the best x is sqrt(y + 1),
//   so the optimum is 1 at y = 0; the method ends at y = 2.
MipProblem concaveRow() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_LINEAR;
  p.xType = {ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_INTEGER};
  p.xLo = {0, 0};
  p.xUp = {4, 3};
  p.start = {2, 1.2};
  p.cType = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_QUADRATIC};
  p.cFnType = {ODX_FNTYPE_CONVEX, ODX_FNTYPE_NONCONVEX};
  p.cLo = {-INF, -INF};
  p.cUp = {5, 0};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = x[0] - 0.35 * x[1];
    c[0] = 2.0 * x[1];
    c[1] = x[1] + 1.0 - x[0] * x[0];
  };
  return p;
}

bool fileHas(FILE *file, const std::string &part, std::string *all = nullptr) {
  fflush(file);
  rewind(file);
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  fseek(file, 0, SEEK_END);
  if (all != nullptr) *all = text;
  return text.find(part) != std::string::npos;
}

// The method's options for a fixture that drives the driver or the method
// itself: nothing left AUTO that the solve would resolve first.
void fixtureOptions(MipRun &run) {
  run.set("mip_method", 2);
  run.set("mip_selectrule", 2);
  run.set("mip_branchrule", 1);
  run.set("mip_rounding", 1);
  run.set("mip_heuristic", 1);
  run.set("mip_knapsack", 0);
  run.set("mip_rootalg", 1);
  run.set("mip_lpalg", 3);
}

// A driver over a loaded problem, run request by request as ODX_mip_solve
// runs it, with a hook that answers (or fails) each request and a debug
// file that receives the method's debug lines and master dumps.
struct HqgDriver {
  MipRun run;
  MINLPdriver *drv = nullptr;
  FILE *debug = nullptr;
  std::vector<double> x, lambda, c, grad, jac, hess, hv;
  double obj = 0.0;

  explicit HqgDriver(MipProblem p, int linear, int convex) : run(std::move(p)) {
    ODX_context *ctx = run.ctx;
    fixtureOptions(run);
    ctx->driverResults.mipServices = DriverBench::services();
    ctx->callbacks.userParams = &run;
    startCpuTimer(ctx->timers, CPU_TIMER_MIP);
    startWallTimer(ctx->timers, TIMER_MIP_TOTAL);
    const ProblemData &pd = ctx->problem;
    x.assign(run.problem.start.begin(), run.problem.start.end());
    lambda.assign(pd.n + pd.m, 0.0);
    c.assign(pd.m + 1, 0.0);
    grad.assign(pd.n, 0.0);
    jac.assign(pd.nnzJ + 1, 0.0);
    hess.assign(pd.nnzH + 1, 0.0);
    hv.assign(pd.n, 0.0);
    drv = MINLPcreate(ctx, linear, convex);
    // The debug log is the driver's file handle; MINLPfree closes it.
    debug = tmpfile();
    drv->debugFlag = 1;
    drv->debugFile = debug;
  }
  ~HqgDriver() { MINLPfree(drv); }
  ODX_context *ctx() { return run.ctx; }
  MINLPhqg *hqg() { return drv->hqg; }

  // Evaluates request 1 or 2 at x as the MIP solve does: the function's
  // failure only clears the evaluation flag.
  void answer(int request) {
    ODX_context *ctx = run.ctx;
    if (request == ODX_EVALFC)
      callbackForEVALFC(ctx, x.data(), lambda.data(), &obj, c.data(), nullptr, nullptr, nullptr, nullptr, &run);
    else
      callbackForEVALGA(ctx, x.data(), lambda.data(), &obj, c.data(), grad.data(), jac.data(), nullptr, nullptr, &run);
  }
  // Answers as the MIP solve's own callbacks would when the user's callback
  // fails: the evaluation status stays 0, the failure shows in the flag.
  void answerWithFailingCallback(int request) {
    run.failFrom = run.funcCalls + 1;
    run.failCode = ODX_RC_EVAL_ERR;
    answer(request);
    run.failFrom = 0;
  }
  // Runs to the end; hook (request) may answer by itself and returns the
  // evaluation status to pass on, or -1 to have the request answered here.
  int solve(const std::function<int(int)> &hook = nullptr, bool method = false) {
    int status = 0;
    for (int guard = 0; guard < 100000; guard++) {
      const EvalExchange ex{x.data(), lambda.data(), status, &obj, c.data(), grad.data(), jac.data(), hess.data(),
                            hv.data(), &run};
      const int r = method ? HQGrun(drv->hqg, ex) : MINLPrun(drv, ex);
      if (r <= 0) return r;
      status = hook ? hook(r) : -1;
      if (status == -1) {
        answer(r);
        status = 0;
      }
    }
    ADD_FAILURE() << "the method did not end";
    return 1;
  }
  // The method started on the tree's root as it stands (no stored
  // solution), as the driver would hand it over.
  void startMethodByHand() {
    ODX_context *ctx = run.ctx;
    const OptionFields &o = ctx->options;
    drv->cuts = CUTScreate(ctx->problem.n, ctx);
    drv->tree = TREEcreate(ctx, o.mip_selectrule, 0, nullptr, ctx->problem.objGoal, 0, 0, drv->linear);
    TREEaddActive(TREEgetRoot(drv->tree), drv->tree);
    MINLPaddNode(drv);
    drv->hqg = HQGcreate(ctx, 1, debug, drv, drv->tree, nullptr, drv->cuts, drv->lowerBounds, drv->upperBounds);
  }
  MINLPnode *root() { return TREEgetRoot(drv->tree); }
};

// Whether x satisfies the problem's bounds, rows and integrality; the
// objective there into *objective when given.
bool feasiblePoint(const MipProblem &p, const std::vector<double> &x, double tol, double *objective = nullptr) {
  std::vector<HyperDual> hx(x.size()), c(p.m());
  for (size_t i = 0; i < x.size(); i++) {
    hx[i] = HyperDual(x[i], 0, 0, 0);
    if (x[i] < p.xLo[i] - tol || x[i] > p.xUp[i] + tol) return false;
    if (p.xType[i] != ODX_VARTYPE_CONTINUOUS && fabs(x[i] - round(x[i])) > tol) return false;
  }
  HyperDual f;
  p.formula(hx.data(), &f, c.data());
  if (objective != nullptr) *objective = f.a;
  for (int i = 0; i < p.m(); i++)
    if (c[i].a < p.cLo[i] - tol || c[i].a > p.cUp[i] + tol) return false;
  return true;
}

// --- End to end -----------------------------------------------------------

struct OptimumCase {
  const char *name;
  MipProblem (*problem)();
  double optimum;
  bool covers = true;  // false: no knapsack covers (with them P6's root is integral)
};

class HqgOptimum : public ::testing::TestWithParam<OptimumCase> {};

// Convex problems: the gap closes, and that proves the point optimal.
TEST_P(HqgOptimum, ReachesTheKnownOptimum) {
  const OptimumCase &k = GetParam();
  MipRun run(k.problem());
  run.set("mip_method", 2);
  run.set("mip_outlevel", 1);
  run.set("mip_outinterval", 1);
  if (!k.covers) run.set("mip_knapsack", 0);
  EXPECT_EQ(run.solve(), 0) << run.log();
  EXPECT_NEAR(run.obj, k.optimum, 1e-4) << run.log();
  EXPECT_TRUE(run.logs("Ondrix MIP using Hybrid QG method\n")) << run.log();
  EXPECT_TRUE(run.logs("EXIT: Optimal solution found.\n")) << run.log();
  EXPECT_FALSE(run.logs("integrality gap is negative")) << run.log();
  EXPECT_TRUE(feasiblePoint(run.problem, run.x, 1e-6));
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HqgOptimum,
                         ::testing::Values(OptimumCase{"P2", mip_catalogue::p2, 0.16},
                                           OptimumCase{"P3", mip_catalogue::p3, 6.009759},
                                           OptimumCase{"P4", mip_catalogue::p4, 4.579582},
                                           OptimumCase{"P6", mip_catalogue::p6, 9.0, false}),
                         [](const ::testing::TestParamInfo<OptimumCase> &i) { return std::string(i.param.name); });

struct NegativeGapCase {
  const char *name;
  MipProblem (*problem)();
};

class HqgNegativeGap : public ::testing::TestWithParam<NegativeGapCase> {};

// An incumbent below the root's bound proves nothing: the solve does not
// claim optimality, warns, and returns the incumbent.
TEST_P(HqgNegativeGap, EndsWithTheIncumbentUnproved) {
  const NegativeGapCase &k = GetParam();
  MipRun run(k.problem());
  run.set("mip_method", 2);
  run.set("mip_outlevel", 1);
  const int rc = run.solve();
  EXPECT_EQ(rc, ODX_RC_MIP_EXH_FEAS) << run.log();
  EXPECT_TRUE(run.logs("Ondrix MIP using Hybrid QG method\n")) << run.log();
  EXPECT_TRUE(run.logs("  WARNING -- integrality gap is negative\n")) << run.log();
  EXPECT_TRUE(run.logs("EXIT: All nodes have been explored. Integer feasible point found.\n")) << run.log();
  EXPECT_LT(ODX_get_mip_abs_gap(run.ctx), 0.0);
  // The point returned is the incumbent, feasible, with its own objective.
  double objective = 0.0;
  EXPECT_TRUE(feasiblePoint(run.problem, run.x, 1e-6, &objective)) << run.log();
  EXPECT_NEAR(run.obj, objective, 1e-8);
  EXPECT_EQ(ODX_get_mip_incumbent_obj(run.ctx), run.obj);
  std::vector<double> incumbent(run.x.size(), -1.0);
  ASSERT_EQ(ODX_get_mip_incumbent_x(run.ctx, incumbent.data()), 1);
  EXPECT_EQ(incumbent, run.x);
  char line[96];
  snprintf(line, sizeof line, "Final objective value               = %22.14e\n", run.obj);
  EXPECT_TRUE(run.logs(line)) << run.log();
}

INSTANTIATE_TEST_SUITE_P(NonConvex, HqgNegativeGap,
                         ::testing::Values(NegativeGapCase{"ConcaveObjective", concaveObjective},
                                           NegativeGapCase{"ConcaveRow", concaveRow}),
                         [](const ::testing::TestParamInfo<NegativeGapCase> &i) { return std::string(i.param.name); });

TEST(HqgSolve, IntegralRootEndsAfterItsFixedIntegerProblem) {
  P1Context p;
  p.buildableOptions();
  p.set("mip_method", 2);
  EXPECT_EQ(p.solve(), 0) << p.log();
  EXPECT_NEAR(p.obj, 0.0, 1e-8);
  EXPECT_EQ(ODX_get_mip_num_solves(p.ctx()), 2);
  EXPECT_FALSE(contains(p.log(), "Hybrid QG")) << p.log();
}

TEST(HqgSolve, ComplementarityPairsSwitchToBranchAndBound) {
  MipRun run(mip_catalogue::p2());
  const int first = 0, second = 1;
  ASSERT_EQ(ODX_addcompcons(run.ctx, 1, &first, &second), 0);
  run.set("mip_method", 2);
  run.solve();
  EXPECT_TRUE(run.logs("WARNING: Option mip_method=2 not valid for problems with\n"
                       "         complementarity constraints.\n"
                       "         Switching to branch and bound method.\n"))
      << run.log();
  EXPECT_TRUE(run.logs("Ondrix MIP using Branch and Bound method\n")) << run.log();
  EXPECT_FALSE(run.logs("Hybrid QG")) << run.log();
}

// ex1221's relaxation is integral from every start tried: the solve ends
// with the root's fixed-integer problem, after the warning.
TEST(HqgSolve, NonconvexProblemWarnsAndEndsFeasible) {
  MipRun run(ex1221());
  run.set("mip_method", 2);
  const int rc = run.solve();
  EXPECT_TRUE(run.logs("WARNING: Option mip_method=2 not intended for nonconvex problem.\n"
                       "         Recommend switching to branch and bound method.\n"))
      << run.log();
  EXPECT_LE(rc, 0);
  if (rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) {
    EXPECT_TRUE(feasiblePoint(run.problem, run.x, 1e-6));
    EXPECT_GE(run.obj, 7.66718 - 1e-6);
  }
}

// P2 declared non-convex has a fractional root: the method runs after the
// warning and ends with a feasible incumbent at the optimum.
TEST(HqgSolve, NonconvexDeclarationStillRunsTheMethod) {
  MipProblem p = mip_catalogue::p2();
  p.objFnType = ODX_FNTYPE_NONCONVEX;
  MipRun run(p);
  run.set("mip_method", 2);
  const int rc = run.solve();
  EXPECT_TRUE(run.logs("WARNING: Option mip_method=2 not intended for nonconvex problem.\n")) << run.log();
  EXPECT_TRUE(run.logs("Ondrix MIP using Hybrid QG method\n")) << run.log();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << run.log();
  EXPECT_TRUE(feasiblePoint(run.problem, run.x, 1e-6));
  EXPECT_NEAR(run.obj, 0.16, 1e-6);
}

TEST(HqgSolve, NodeLogShowsResolvedAndFathomedNodes) {
  MipRun run(mip_catalogue::p3());
  run.set("mip_method", 2);
  run.set("mip_outlevel", 1);
  run.set("mip_outinterval", 1);
  const int rc = run.solve();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc;
  // The type text follows the value column.
  EXPECT_TRUE(run.logs(" re  ")) << run.log();
  EXPECT_TRUE(run.logs("  f  ")) << run.log();
}

// With mip_outinterval 10 a node line shows at every tenth node, and at
// any node whose master is integral (marked '*').
TEST(HqgSolve, NodeLinesEveryTenthNodeAndForIntegralMasters) {
  MipRun run(mip_catalogue::p4());
  run.set("mip_method", 2);
  run.set("mip_outlevel", 1);
  run.set("mip_outinterval", 10);
  const int rc = run.solve();
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc;
  const std::string log = run.log();
  size_t start = log.find("Ondrix MIP using Hybrid QG method");
  ASSERT_NE(start, std::string::npos);
  int lines = 0, marked = 0;
  while ((start = log.find('\n', start)) != std::string::npos) {
    start++;
    const std::string line = log.substr(start, log.find('\n', start) - start);
    int count = 0, active = 0;
    if (line.size() < 2 || (line[0] != ' ' && line[0] != '*') || sscanf(line.c_str() + 1, "%d %d", &count, &active) != 2)
      continue;
    if (count <= 1) continue;  // the root's line
    lines++;
    if (line[0] == '*') marked++;
    // The closing line of a search ended by the gap shows in any case.
    const bool closing = count == ODX_get_mip_num_nodes(run.ctx);
    EXPECT_TRUE(count % 10 == 0 || line[0] == '*' || closing) << line;
  }
  EXPECT_GT(lines, 0) << log;
  EXPECT_GT(marked, 0) << log;
}

// --- Subproblem layouts ---------------------------------------------------

// Four linear rows over x and integer y: an equality, a range, a lower-only
// and an upper-only one.
MipProblem fourBoundTypes() {
  MipProblem p;
  p.objType = ODX_OBJTYPE_LINEAR;
  p.xType = {ODX_VARTYPE_CONTINUOUS, ODX_VARTYPE_INTEGER};
  p.xLo = {0, 0};
  p.xUp = {4, 4};
  p.start = {1, 1};
  p.cType = std::vector<int>(4, ODX_CONTYPE_LINEAR);
  p.cLo = {1, 0, 0.5, -INF};
  p.cUp = {1, 1, INF, 3};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = x[0] + x[1];
    c[0] = x[0] + x[1];
    c[1] = x[0] - x[1];
    c[2] = x[0] + 0.0 * x[1];
    c[3] = x[1] + 0.0 * x[0];
  };
  return p;
}

TEST(HqgLayout, FeasibilityNlpSlacksByBoundType) {
  DriverBench bench(fourBoundTypes());
  ODX_context *ctx = bench.ctx();
  const ProblemData &p = ctx->problem;
  ASSERT_EQ(p.cBndType[0], BOUND_EQUAL);
  ASSERT_EQ(p.cBndType[1], BOUND_BOTH);
  const double fixings[2] = {0, 2};
  ASSERT_EQ(NODEinitFeasFixedInt(ctx, bench.drv->cuts, bench.drv->lowerBounds, bench.drv->upperBounds, fixings,
                                 bench.node),
            1);
  const NODEsubproblem *d = bench.node->subproblem;
  ASSERT_EQ(d->nSub, p.n + 6);
  ASSERT_EQ(d->nnzJSub, p.nnzJ + 6);
  EXPECT_EQ(bench.node->isFeasibility, 1);
  const ProblemData &sub = bench.node->solver->problem;
  EXPECT_EQ(sub.objGoal, ODX_OBJGOAL_MINIMIZE);
  EXPECT_EQ(sub.objType, ODX_OBJTYPE_LINEAR);
  // The integer is fixed, the slacks are non-negative.
  EXPECT_EQ(sub.xLoBnds[1], 2.0);
  EXPECT_EQ(sub.xUpBnds[1], 2.0);
  const int rows[6] = {0, 0, 1, 1, 2, 3};
  for (int t = 0; t < 6; t++) {
    EXPECT_EQ(sub.jacIndexCons[p.nnzJ + t], rows[t]) << t;
    EXPECT_EQ(sub.jacIndexVars[p.nnzJ + t], p.n + t) << t;
    EXPECT_EQ(sub.xLoBnds[p.n + t], 0.0);
    EXPECT_GE(sub.xUpBnds[p.n + t], 1e20);
  }
  std::vector<double> grad(d->nSub, 7.0), jac(d->nnzJSub, 0.0);
  NODEfeasGradTerms(d, grad.data(), jac.data());
  const double coefficients[6] = {-1, 1, -1, 1, 1, -1};
  for (int t = 0; t < 6; t++) EXPECT_EQ(jac[p.nnzJ + t], coefficients[t]) << t;
  for (int i = 0; i < d->nSub; i++) EXPECT_EQ(grad[i], i < p.n ? 0.0 : 1.0) << i;
  // Slack values 1, 2, ..., 6 on rows valued 10, 20, 30, 40.
  std::vector<double> xs = {0, 0, 1, 2, 3, 4, 5, 6}, c = {10, 20, 30, 40};
  double obj = -1.0;
  NODEfeasFuncTerms(d, xs.data(), &obj, c.data());
  EXPECT_EQ(obj, 21.0);
  EXPECT_EQ(c[0], 10 - 1 + 2);
  EXPECT_EQ(c[1], 20 - 3 + 4);
  EXPECT_EQ(c[2], 30 + 5);
  EXPECT_EQ(c[3], 40 - 6);
}

TEST(HqgLayout, MasterWithoutRowsIsRefusedBeforeAnInstanceExists) {
  DriverBench bench(mip_catalogue::p7());
  ODX_context *ctx = bench.ctx();
  MINLPlinearCons *master = CUTScreate(ctx->problem.n + 1, ctx);
  EXPECT_EQ(NODEinitHQGRelaxation(ctx, master, bench.drv->cuts, bench.drv->lowerBounds, bench.drv->upperBounds,
                                  bench.node),
            ODX_RC_INTERNAL_ERROR);
  EXPECT_EQ(bench.node->solver, nullptr);
  CUTSfree(master);
}

TEST(HqgLayout, MasterIsAnLpOverEtaEvaluatedByItsRelays) {
  DriverBench bench(mip_catalogue::p7());
  ODX_context *ctx = bench.ctx();
  // Without the application's callbacks the master is still answered inside.
  ctx->callbacks.funcCallback = nullptr;
  ctx->callbacks.gradCallback = nullptr;
  MINLPlinearCons *master = CUTScreate(2, ctx);
  const double lo = -INF, up = 3.0;
  const int rows[2] = {0, 0}, cols[2] = {0, 1};
  const double values[2] = {2.0, -1.0};
  CUTSaddRows(1, &lo, &up, 2, rows, cols, values, master);
  ASSERT_EQ(NODEinitHQGRelaxation(ctx, master, bench.drv->cuts, bench.drv->lowerBounds, bench.drv->upperBounds,
                                  bench.node),
            1);
  ODX_context *sub = bench.node->solver;
  EXPECT_EQ(sub->problem.n, 2);
  EXPECT_EQ(sub->problem.nnzH, 0);
  EXPECT_EQ(sub->problem.xLoBnds[1], -INF);
  EXPECT_EQ(sub->problem.xUpBnds[1], INF);
  EXPECT_EQ(sub->callbacks.funcCallback, nodeForwardFunc);
  EXPECT_EQ(sub->callbacks.gradCallback, nodeForwardGrad);
  const double xs[2] = {1.5, -2.0};
  double obj = 0.0, c[1] = {0.0}, grad[2] = {9, 9}, jac[2] = {0, 0};
  EXPECT_EQ(nodeForwardFunc(1, 2, 1, 2, 0, xs, nullptr, &obj, c, grad, jac, nullptr, nullptr, bench.node->subproblem),
            0);
  EXPECT_EQ(obj, -2.0);
  EXPECT_EQ(c[0], 2.0 * 1.5 + 2.0);
  EXPECT_EQ(nodeForwardGrad(2, 2, 1, 2, 0, xs, nullptr, &obj, c, grad, jac, nullptr, nullptr, bench.node->subproblem),
            0);
  EXPECT_EQ(grad[0], 0.0);
  EXPECT_EQ(grad[1], 1.0);
  EXPECT_EQ(jac[0], 2.0);
  EXPECT_EQ(jac[1], -1.0);
  CUTSfree(master);
}

// The objective's cut of P7, g y - eta <= g x - f, at points near and far:
// a row past the infinite value is divided by its largest coefficient, or
// left out when it has no bound left.
struct FarCutCase {
  const char *name;
  double x, f, g;
  int rows;                 // rows added
  double yValue, etaValue;  // the row's coefficients when added
  double upper;             // and its upper bound
};

class HqgFarCut : public ::testing::TestWithParam<FarCutCase> {};

TEST_P(HqgFarCut, ObjectiveRowFitsTheMaster) {
  const FarCutCase &k = GetParam();
  DriverBench bench(mip_catalogue::p7());
  ODX_context *ctx = bench.ctx();
  MINLPhqg hqg{};
  hqg.ctx = ctx;
  MINLPlinearCons *master = CUTScreate(ctx->problem.n + 1, ctx);
  const double x[1] = {k.x}, g[1] = {k.g};
  HQGaddCuts(ctx, &hqg, 0, x, nullptr, nullptr, k.f, g, nullptr, master);
  ASSERT_EQ(master->numRows, k.rows);
  if (k.rows == 1) {
    const int entries = k.g == 0.0 ? 1 : 2;
    ASSERT_EQ(master->numNonzeros, entries);
    if (entries == 2) EXPECT_EQ(master->values[0], k.yValue);
    EXPECT_NEAR(master->values[entries - 1], k.etaValue, 1e-12 * fabs(k.etaValue));
    EXPECT_EQ(master->lower[0], -INF);
    EXPECT_NEAR(master->upper[0], k.upper, 1e-12 * fabs(k.upper));
  } else {
    EXPECT_EQ(master->numNonzeros, 0);
  }
  CUTSfree(master);
}

// P7 at 1: f = 0.64, g = 1.6, d = 0.96.  At 1e19: f = 1e38, g = 2e19,
// d = 1e38, divided by 2e19.
INSTANTIATE_TEST_SUITE_P(
    Points, HqgFarCut,
    ::testing::Values(FarCutCase{"Near", 1.0, 0.64, 1.6, 1, 1.6, -1.0, 0.96},
                      FarCutCase{"FarScaled", 1e19, 1e38, 2e19, 1, 1.0, -5e-20, 5e18},
                      FarCutCase{"FarBoundOnlyDropped", 0.0, -1e30, 0.0, 0, 0.0, 0.0, 0.0},
                      FarCutCase{"FarBelowDropped", 0.0, 1e30, 0.0, 0, 0.0, 0.0, 0.0}),
    [](const ::testing::TestParamInfo<FarCutCase> &info) { return std::string(info.param.name); });

// --- Runs of the method ---------------------------------------------------

TEST(HqgRun, LinearProgramMasterHoldsObjectiveRowAndRows) {
  HqgDriver h(mip_catalogue::p6(), 1, 1);
  int rootRequests = 0;
  const int rc = h.solve([&](int) {
    const MINLPhqg *q = h.hqg();
    if (q != nullptr && (q->state == HQG_ROOT_FUNCTIONS || q->state == HQG_ROOT_GRADIENTS)) rootRequests++;
    return -1;
  });
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << h.run.log();
  EXPECT_NEAR(h.obj, 9.0, 1e-6);
  // A linear program's root is not evaluated again.
  EXPECT_EQ(rootRequests, 0);
  const MINLPlinearCons *m = h.hqg()->master;
  ASSERT_EQ(m->numVars, 4);
  ASSERT_EQ(m->numRows, 4);
  ASSERT_EQ(m->numNonzeros, 13);
  const int cols[4] = {0, 1, 2, 3};
  const double values[4] = {5, 4, 3, -1};
  for (int e = 0; e < 4; e++) {
    EXPECT_EQ(m->rowIdx[e], 0);
    EXPECT_EQ(m->colIdx[e], cols[e]);
    EXPECT_EQ(m->values[e], values[e]);
  }
  EXPECT_NEAR(m->lower[0], 0.0, 1e-12);
  EXPECT_GE(m->upper[0], 1e20);
  std::string log;
  EXPECT_TRUE(fileHas(h.debug, "TBD here is the initial HQG master LP\n"
                               "  Number of variables   = 4\n"
                               "  Number of constraints = 4\n",
                      &log))
      << log;
  EXPECT_TRUE(fileHas(h.debug, "  Number of nonzeroes = 13\n"));
  EXPECT_FALSE(fileHas(h.debug, "TBD updated HQG master with MINLP-R 0"));
}

TEST(HqgRun, RootWithoutStoredSolutionBuildsObjectiveRowFromItsValues) {
  HqgDriver h(mip_catalogue::p6(), 1, 1);
  h.startMethodByHand();
  h.x = {1, 1, 1};
  int requests = 0;
  const int rc = h.solve(
      [&](int r) {
        const int state = h.hqg()->state;
        if (state == HQG_ROOT_FUNCTIONS || state == HQG_ROOT_GRADIENTS) {
          requests++;
          EXPECT_EQ(r, requests) << "f and c, then the gradient, at the root point";
          EXPECT_EQ(h.x, std::vector<double>({1, 1, 1}));
        }
        return -1;
      },
      true);
  EXPECT_EQ(requests, 2);
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << h.run.log();
  EXPECT_NEAR(h.obj, 9.0, 1e-6);
  const MINLPlinearCons *m = h.hqg()->master;
  ASSERT_GE(m->numNonzeros, 4);
  const double values[4] = {5, 4, 3, -1};
  for (int e = 0; e < 4; e++) EXPECT_EQ(m->values[e], values[e]);
  // 5x1 + 4x2 + 3x3 - eta >= 12 - 12.
  EXPECT_NEAR(m->lower[0], 0.0, 1e-12);
  EXPECT_GE(m->upper[0], 1e20);
}

TEST(HqgRun, RootEvaluationFailureEndsWithEvaluationError) {
  HqgDriver h(mip_catalogue::p3(), 0, 1);
  const int rc = h.solve([&](int) {
    if (h.hqg() != nullptr && h.hqg()->state == HQG_ROOT_FUNCTIONS) return ODX_RC_EVAL_ERR;
    return -1;
  });
  EXPECT_EQ(rc, ODX_RC_EVAL_ERR);
  EXPECT_TRUE(h.run.logs("*** Error evaluating FC.\n")) << h.run.log();
}

TEST(HqgRun, RootEvaluationFailureSeenThroughTheEvaluationFlag) {
  HqgDriver h(mip_catalogue::p3(), 0, 1);
  const int rc = h.solve([&](int r) {
    if (h.hqg() != nullptr && h.hqg()->state == HQG_ROOT_FUNCTIONS) {
      h.answerWithFailingCallback(r);
      return 0;
    }
    return -1;
  });
  EXPECT_EQ(rc, ODX_RC_EVAL_ERR);
  EXPECT_TRUE(h.run.logs("*** Error evaluating FC.\n")) << h.run.log();
}

TEST(HqgRun, StaleValuesAfterFixedIntegerNlpAddNoCutsAndBranch) {
  HqgDriver h(mip_catalogue::p3(), 0, 1);
  MINLPnode *failed = nullptr;
  int rowsAtFailure = -1;
  bool checked = false;
  const int rc = h.solve([&](int r) {
    MINLPhqg *q = h.hqg();
    if (failed != nullptr && !checked) {
      checked = true;
      EXPECT_EQ(q->master->numRows, rowsAtFailure) << "no rows from the failed round";
      EXPECT_EQ(NODEgetStatus(failed), NODE_BRANCHED);
    }
    if (q != nullptr && q->state == HQG_FIXED_FUNCTIONS && failed == nullptr) {
      failed = q->node;
      rowsAtFailure = q->master->numRows;
      h.answerWithFailingCallback(r);
      return 0;
    }
    return -1;
  });
  ASSERT_NE(failed, nullptr);
  if (!checked) {
    EXPECT_EQ(h.hqg()->master->numRows, rowsAtFailure);
    EXPECT_EQ(NODEgetStatus(failed), NODE_BRANCHED);
  }
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << h.run.log();
  EXPECT_NEAR(h.obj, 6.009759, 1e-4);
}

// The infeasible fixed-integer NLP, run from a root without stored
// solution and without multipliers, so that no root cut excludes y = 1.
struct InfeasibleAtOne : HqgDriver {
  InfeasibleAtOne() : HqgDriver(infeasibleAtOne(), 0, 1) {
    run.set("mip_outlevel", 1);
    run.set("mip_outinterval", 1);
    startMethodByHand();
  }
};

TEST(HqgRun, InfeasibleFixedIntegerNlpCutsOnlyViolatedRows) {
  InfeasibleAtOne h;
  int rowsBefore = -1, rowsAfter = -1;
  const int rc = h.solve(
      [&](int) {
        MINLPhqg *q = h.hqg();
        if (q->state == HQG_FEAS_GRADIENTS) rowsBefore = q->master->numRows;
        if (rowsBefore >= 0 && rowsAfter < 0 && q->state != HQG_FEAS_GRADIENTS) rowsAfter = q->master->numRows;
        return -1;
      },
      true);
  if (rowsAfter < 0) rowsAfter = h.hqg()->master->numRows;
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << h.run.log();
  EXPECT_NEAR(h.obj, 0.0, 1e-6);
  EXPECT_TRUE(h.run.logs("INFEASIBLE  ri")) << h.run.log();
  EXPECT_TRUE(fileHas(h.debug, "Initializing new Ondrix to solve HQG MINLP-F(y_k)\n"));
  ASSERT_GE(rowsBefore, 1);
  // x^2 + y <= 0.5 is violated at (0, 1), x^2 - y <= 1 is not: one cut,
  // y <= 0.5, over y alone.
  EXPECT_EQ(rowsAfter, rowsBefore + 1);
  const MINLPlinearCons *m = h.hqg()->master;
  int entries = 0;
  for (int e = 0; e < m->numNonzeros; e++) {
    if (m->rowIdx[e] != rowsBefore) continue;
    entries++;
    if (m->colIdx[e] == 1) EXPECT_NEAR(m->values[e], 1.0, 1e-9);
    if (m->colIdx[e] == 0) EXPECT_NEAR(m->values[e], 0.0, 1e-6);
  }
  EXPECT_EQ(entries, 2);
  EXPECT_NEAR(m->upper[rowsBefore], 0.5, 1e-6);
}

TEST(HqgRun, FeasibilityRoundRepeatingItsIntegersBranchesTheNode) {
  InfeasibleAtOne h;
  // The root already remembers the integers the feasibility round ends with.
  const double remembered[2] = {0.0, 1.0};
  NODEstoreIntegers(remembered, h.ctx(), h.root());
  bool seen = false;
  const int rc = h.solve(
      [&](int) {
        MINLPhqg *q = h.hqg();
        if (!seen && q->node != nullptr && q->node != h.root()) {
          seen = true;
          EXPECT_EQ(NODEgetStatus(h.root()), NODE_BRANCHED);
          // Root counted by the driver, selected once, then a child.
          EXPECT_EQ(MINLPgetNumNodes(h.drv), 3);
        }
        return -1;
      },
      true);
  EXPECT_TRUE(seen) << "the root's children were never searched";
  EXPECT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << h.run.log();
  EXPECT_NEAR(h.obj, 0.0, 1e-6);
}

TEST(HqgReport, TimingLinesOfTheMethod) {
  P1Context p;
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  HQGprintTimes(p.ctx(), f, 0.0);
  std::string text;
  fileHas(f, "", &text);
  EXPECT_TRUE(contains(text, "  HQG master subproblems            =  ")) << text;
  EXPECT_TRUE(contains(text, "  HQG fixed int subproblems         =  ")) << text;
  EXPECT_TRUE(contains(text, "  HQG feasibility subproblems       =  ")) << text;
  EXPECT_TRUE(contains(text, "(  0.0% )")) << text;
  EXPECT_FALSE(contains(text, "Relaxed subproblems")) << text;
  fclose(f);
}
}  // namespace
