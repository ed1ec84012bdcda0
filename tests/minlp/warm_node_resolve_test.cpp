// The branch-and-bound search of a linear problem reuses one nested
// solver: each node restarts it with new bounds and asks for a warm
// re-solve, which only refreshes the bounds of its internal problem.  That
// is exact only while the nested presolve removed nothing; a removed
// singleton row or fixed variable would leave bounds or values of the
// first presolve in every later node.
#include <gtest/gtest.h>

#include <cmath>

#include "minlp/mip_catalogue.h"
#include "minlp/tree/search_tree.h"

using namespace mip_catalogue;

namespace {
// max 5 y0 + 4 y1 + 3 y2 + x, y integer in [0, 3], x fixed at 1:
//   2 y0 + 3 y1 + y2 + x <= 6.5,  4 y0 + y1 + 2 y2 <= 7.5,  2 y0 <= 3
// (a singleton row), whose LP relaxation is fractional.
MipProblem singletonRowProblem() {
  MipProblem p;
  p.goal = ODX_OBJGOAL_MAXIMIZE;
  p.objType = ODX_OBJTYPE_LINEAR;
  const int I = ODX_VARTYPE_INTEGER;
  p.xType = {I, I, I, ODX_VARTYPE_CONTINUOUS};
  p.xLo = {0, 0, 0, 1};
  p.xUp = {3, 3, 3, 1};
  p.start = {0, 0, 0, 1};
  p.cType = std::vector<int>(3, ODX_CONTYPE_LINEAR);
  p.cLo = {-INF, -INF, -INF};
  p.cUp = {6.5, 7.5, 3};
  p.formula = [](const HyperDual *x, HyperDual *f, HyperDual *c) {
    *f = 5.0 * x[0] + 4.0 * x[1] + 3.0 * x[2] + x[3];
    c[0] = 2.0 * x[0] + 3.0 * x[1] + x[2] + x[3];
    c[1] = 4.0 * x[0] + x[1] + 2.0 * x[2];
    c[2] = 2.0 * x[0];
  };
  return p;
}

// The best integer point by enumeration.
double enumeratedOptimum() {
  double best = -INF;
  for (int a = 0; a <= 3; a++)
    for (int b = 0; b <= 3; b++)
      for (int c = 0; c <= 3; c++) {
        if (2 * a + 3 * b + c + 1 > 6.5 || 4 * a + b + 2 * c > 7.5 || 2 * a > 3) continue;
        best = std::fmax(best, 5.0 * a + 4 * b + 3 * c + 1);
      }
  return best;
}
}  // namespace

TEST(WarmNodeResolve, SharedNodeSolverStaysWarmAndExact) {
  MipRun r(singletonRowProblem());
  r.set("mip_method", 1);
  r.set("mip_lpalg", 3);
  r.set("mip_heuristic", 0);
  int warmNodes = 0, reducedRecords = 0;
  r.watchNodes([&](ODX_context *ctx) {
    const MINLPdriver *drv = ctx->driverResults.mipDriver;
    if (drv == nullptr || drv->tree == nullptr || drv->tree->sharedSolverSet == 0) return;
    const ODX_context *sub = TREEgetSharedSolver(drv->tree).solver;
    if (sub == nullptr || sub->header.restartPending != 2) return;
    warmNodes++;
    if (sub->internal.numVars != sub->problem.n || sub->internal.numConsBeforeSplit != sub->problem.m) reducedRecords++;
  });
  const int rc = r.solve();
  ASSERT_TRUE(rc == 0 || rc == ODX_RC_MIP_EXH_FEAS) << rc << "\n" << r.log();
  EXPECT_NEAR(r.obj, enumeratedOptimum(), 1e-6);
  EXPECT_NEAR(r.x[3], 1.0, 1e-9);
  EXPECT_LE(2 * r.x[0], 3 + 1e-6);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(r.x[j], std::round(r.x[j]), 1e-6) << j;
  // The search did run warm re-solves, none of them on a reduced record.
  EXPECT_GT(warmNodes, 0) << r.log();
  EXPECT_EQ(reducedRecords, 0);
}
