// The state of the termination test on a small problem with a known
// solution:
//
//   min x0^2 + x1^2   s.t.  x0 + x1 = 2   (row 1),   x1 <= 0.5
//
// solved by x = (1.5, 0.5) with the internal multipliers lambda = -3 and
// z = (0, 2) (g + J^T lambda + z = 0).
#pragma once

#include <cmath>
#include <vector>

#include "active_set_fixture.h"
#include "activeset/iteration/active_set_termination.h"
#include "core/timers.h"

inline int squareCallback(const int request, const int, const int, const int, const int, const double *x,
                          const double *, double *obj, double *c, double *objGrad, double *jac, double *hess,
                          double *hessVector, void *) {
  switch (request) {
    case ODX_EVALFC:
      *obj = x[0] * x[0] + x[1] * x[1];
      c[0] = x[0] + x[1];
      break;
    case ODX_EVALGA:
      objGrad[0] = 2 * x[0];
      objGrad[1] = 2 * x[1];
      jac[0] = jac[1] = 1.0;
      break;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      hess[0] = hess[1] = 2.0;
      break;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F:
      hessVector[0] *= 2.0;
      hessVector[1] *= 2.0;
      break;
    default:
      break;
  }
  return 0;
}

inline ProblemDef squareProblem(std::vector<double> x0) {
  ProblemDef s;
  s.n = 2;
  s.xLo = {-INF, -INF};
  s.xUp = {INF, 0.5};
  s.cType = {ODX_CONTYPE_LINEAR};
  s.cLo = {2.0};
  s.cUp = {2.0};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.hessRows = {0, 1};
  s.hessCols = {0, 1};
  s.x0 = std::move(x0);
  return s;
}

inline const std::vector<double> OPTIMUM = {1.5, 0.5};
inline const std::vector<double> FEASIBLE = {1.8, 0.2};    // f = 3.28, optimality error 3.6 with lambda 0
inline const std::vector<double> INFEASIBLE = {1.0, 0.2};  // feasibility error 0.8
inline const std::vector<double> NEARLY_FEASIBLE = {1.5, 0.49999};  // feasibility error 1e-5


// The state after an accepted iteration at x, as the main loop leaves it
// for the test.
struct Termination : ActiveSetFixture {
  void prepare(const std::vector<double> &x, int linsolver = LINSOLVER_MA27) {
    StateSetup s;
    s.linsolver = linsolver;
    s.problem = squareProblem;
    s.callback = squareCallback;
    s.x0 = x;
    setUp(s);
    for (int i = 0; i < ip.numCons; i++) ip.cSaved[i] = ip.c[i];
    ctx->resolved.maxit = 1000;
    ctx->options.xtol_iters = 3;
    ctx->progress.feasScale = ctx->progress.optScale = 1.0;  // as the initialization leaves them
    startWallTimer(ctx->timers, TIMER_TOTAL);
    startCpuTimer(ctx->timers, CPU_TIMER_TOTAL);
    ctx->stats.iters = 1;
    ctx->stats.minorIters = 1;
    a.step.stepAccepted = 1;
    a.trust.trustRadius = 1.0;
    setStep(1.0);
  }
  void setStep(double dj) {
    for (int j = 0; j < ip.numVars; j++) a.step.activeSetStep[j] = dj;
    a.step.stepNorm = dj * std::sqrt((double)ip.numVars);
  }
  // One more accepted iteration with every step component dj.
  int iterate(double dj) {
    ctx->stats.iters++;
    ctx->stats.minorIters++;
    setStep(dj);
    return activeSetTermination(ctx, 1);
  }
};
