// Small problems for the LP step of the active-set method, set up with the
// state, the LP pattern and the real Clp engine:
//
//   f = g'x + (q/2) |x|^2,   c = C x (dense rows, bounds given per row).
#pragma once

#include <algorithm>
#include <vector>

#include "activeset/merit/l1_infeasibility.h"
#include "activeset/merit/l1_merit.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "active_set_fixture.h"
#include "core/timers.h"
#include "lp_test_support.h"

struct LinearRowsProbe {
  CapturedLog log;
  std::vector<double> g;
  double q = 0;
  std::vector<std::vector<double>> C;
};

inline int linearRowsCallback(const int request, const int n, const int m, const int, const int, const double *x,
                              const double *, double *obj, double *c, double *objGrad, double *jac, double *hess,
                              double *hessVector, void *userParams) {
  const auto *p = static_cast<LinearRowsProbe *>(userParams);
  switch (request) {
    case ODX_EVALFC:
      *obj = 0;
      for (int j = 0; j < n; j++) *obj += p->g[j] * x[j] + 0.5 * p->q * x[j] * x[j];
      for (int i = 0; i < m; i++) {
        c[i] = 0;
        for (int j = 0; j < n; j++) c[i] += p->C[i][j] * x[j];
      }
      break;
    case ODX_EVALGA:
      for (int j = 0; j < n; j++) objGrad[j] = p->g[j] + p->q * x[j];
      for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) jac[i * n + j] = p->C[i][j];
      break;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      for (int j = 0; j < n; j++) hess[j] = request == ODX_EVALH ? p->q : 0.0;
      break;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F:
      for (int j = 0; j < n; j++) hessVector[j] *= p->q;
      break;
    default:
      break;
  }
  return 0;
}

// One problem: objective, rows with bounds, variable bounds, start point.
struct LinearRowsDef {
  std::vector<double> g;
  double q = 0;
  std::vector<std::vector<double>> C;
  std::vector<double> cLo, cUp;
  std::vector<double> xLo, xUp, x0;
  bool declareLp = false;  // a linear objective (q = 0): with the linear rows an LP
};

// The state at the start point with the LP pattern built and Clp's models
// made, nu, the radii and the steering state as an iteration starts them.
struct LpStepFixture {
  LinearRowsProbe probe;
  OwnedContext<LinearRowsProbe> owned{&probe};
  ODX_context *ctx = owned.ctx;
  ActiveSetState &a = ctx->activeSet;

  void setUp(const LinearRowsDef &d, double nu, double lpRadius, double trustRadius) {
    probe.g = d.g;
    probe.q = d.q;
    probe.C = d.C;
    const int n = (int)d.g.size(), m = (int)d.C.size();
    ProblemDef s;
    s.n = n;
    if (d.declareLp) s.objType = ODX_OBJTYPE_LINEAR;
    s.xLo = d.xLo;
    s.xUp = d.xUp;
    s.cType.assign((size_t)m, ODX_CONTYPE_LINEAR);
    s.cLo = d.cLo;
    s.cUp = d.cUp;
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) {
        s.jacCons.push_back(i);
        s.jacVars.push_back(j);
      }
    for (int j = 0; j < n; j++) {
      s.hessRows.push_back(j);
      s.hessCols.push_back(j);
    }
    s.x0 = d.x0;
    ASSERT_EQ(loadProblem(ctx, s), 0);
    ODX_set_func_callback(ctx, linearRowsCallback);
    ODX_set_grad_callback(ctx, linearRowsCallback);
    ODX_set_hess_callback(ctx, linearRowsCallback);
    StateSetup setup;
    setup.x0 = d.x0;
    buildActiveSetState(ctx, setup);
    // The exact Hessian's products read its stored values.
    for (int j = 0; j < n; j++) ctx->internal.hess[j] = d.q;
    ctx->options.act_lpsolver = LP_ENGINE_CLP;
    startWallTimer(ctx->timers, TIMER_TOTAL);
    ASSERT_EQ(runGuarded(ctx, [&] { ASSERT_EQ(createEngineObjects(ctx, a.dims.numLpCols, a.dims.numLpRows), 1); }), 0);
    resetLPState(ctx->activeSet.lp, ctx->activeSet.dims);
    buildLPPatternOfState(ctx->activeSet, ctx->internal.numVars);
    ctx->activeSet.modes.nu = nu;
    a.merit.penaltyCap = 1e20;
    a.trust.lpTrustRadius = lpRadius;
    a.trust.trustRadius = trustRadius;
    a.step.stepAccepted = 1;
    a.trust.lpRadiusSearch = ctx->internal.numCons == 0 && ctx->internal.numBnds > 0;
    a.iterate.l1Infeas = infeasNormL1(ctx->activeSet.dims, a.rows.rowResidual);
  }

  std::vector<double> step() const { return std::vector<double>(a.lp.dLP, a.lp.dLP + ctx->internal.numVars); }
};
