// A small nonlinear problem set up for the active-set method through the
// functions that build its state: two variables and one constraint of each
// bound class.
//
//   f  = x0^2 x1 + 3 x1
//   c0 = x0 + x1          = 1        equality     row 1
//   c1 = x0 x1           >= 0.5      lower only   row 2
//   c2 = x0^2            <= 4        upper only   row 3
//   c3 = x0 - x1^2   in [0, 2]       range        rows 4 (lower side), 5 (upper side)
//
// The user's Jacobian lists c3 first; the Hessian is the upper triangle of
// the Lagrangian f + sum lambda_i c_i.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "activeset/basics/active_set_arrays.h"
#include "activeset/basics/active_set_dimensions.h"
#include "activeset/basics/active_set_rows.h"
#include "activeset/basics/active_set_solver_setup.h"
#include "activeset/evaluation/trial_point.h"
#include "core/fields/linsolver_workspace.h"
#include "core/resolved_options.h"
#include "options/derivative_modes.h"
#include "problem/problem_fixtures.h"

struct FourRowsProbe {
  CapturedLog log;
  std::vector<double> seenLambda;
  int hessianCalls = 0;
  bool nanHessian = false;
  bool nanGradient = false;
};

inline int fourRowsCallback(const int request, const int, const int, const int, const int, const double *x,
                            const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                            double *hessVector, void *userParams) {
  auto *probe = static_cast<FourRowsProbe *>(userParams);
  const double x0 = x[0], x1 = x[1];
  switch (request) {
    case ODX_EVALFC:
      *obj = x0 * x0 * x1 + 3 * x1;
      c[0] = x0 + x1;
      c[1] = x0 * x1;
      c[2] = x0 * x0;
      c[3] = x0 - x1 * x1;
      break;
    case ODX_EVALGA: {
      objGrad[0] = 2 * x0 * x1;
      objGrad[1] = probe->nanGradient ? NAN : x0 * x0 + 3;
      const double values[7] = {1.0, -2 * x1, 1.0, 1.0, x1, x0, 2 * x0};
      for (int k = 0; k < 7; k++) jac[k] = values[k];
      break;
    }
    case ODX_EVALH:
    case ODX_EVALH_NO_F: {
      probe->hessianCalls++;
      probe->seenLambda.assign(lambda, lambda + 4);
      const double sigma = request == ODX_EVALH ? 1.0 : 0.0;
      hess[0] = sigma * 2 * x1 + 2 * lambda[2];  // (0, 0)
      hess[1] = sigma * 2 * x0 + lambda[1];      // (0, 1)
      hess[2] = -2 * lambda[3];                  // (1, 1)
      if (probe->nanHessian) hess[1] = NAN;
      break;
    }
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F: {
      const double v0 = hessVector[0], v1 = hessVector[1];
      hessVector[0] = (2 * x1 + 2 * lambda[2]) * v0 + (2 * x0 + lambda[1]) * v1;
      hessVector[1] = (2 * x0 + lambda[1]) * v0 - 2 * lambda[3] * v1;
      break;
    }
    default:
      break;
  }
  return 0;
}

inline ProblemDef fourRowsProblem(std::vector<double> x0) {
  ProblemDef s;
  s.n = 2;
  s.xLo = {-INF, -INF};
  s.xUp = {INF, INF};
  s.cType = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_QUADRATIC};
  s.cLo = {1.0, 0.5, -INF, 0.0};
  s.cUp = {1.0, INF, 4.0, 2.0};
  s.jacVars = {0, 1, 0, 1, 0, 1, 0};
  s.jacCons = {3, 3, 0, 0, 1, 1, 2};
  s.hessRows = {0, 0, 1};
  s.hessCols = {0, 1, 1};
  s.x0 = std::move(x0);
  return s;
}

// How a test state is built.
struct StateSetup {
  int algorithm = ALGORITHM_ACTIVE_SET;
  int linsolver = LINSOLVER_MA27;
  int hessopt = HESSOPT_EXACT;
  int gradopt = GRADOPT_EXACT;
  std::vector<double> x0 = {0.7, 1.3};
  // Another problem for the fixture's set-up (its callback ignores the probe).
  ProblemDef (*problem)(std::vector<double>) = fourRowsProblem;
  ODX_callback *callback = fourRowsCallback;
};

// The state of the loaded problem (its callbacks set) as the
// initialization builds it; then the functions, residuals and row matrix
// at the start point.
inline void buildActiveSetState(ODX_context *ctx, const StateSetup &s) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  ctx->options.scale = 0;
  ctx->options.hessopt = s.hessopt;
  ctx->options.gradopt = s.gradopt;
  // A range row stays one internal constraint: no split.
  initInternalProblem(ctx);
  ip.numCons = ip.numConsBeforeSplit;
  ip.nnzJ = ip.nnzJBeforeSplit;
  finishInternalProblem(ctx);
  ctx->resolved.algorithm = s.algorithm;
  ctx->resolved.linsolver = s.linsolver;
  ctx->progress.growthDivisor = 4;
  resolveActiveSetFactorKind(ctx->activeSet.systems, ctx->resolved.linsolver, ctx->internal.numVars);
  computeActiveSetDimensions(ctx);
  sizeActiveSetSolverArrays(ctx->activeSet.systems, ctx->activeSet.dims, ctx->progress.growthDivisor);
  allocateActiveSetArrays(ctx);
  setActiveSetSolverControls(ctx);
  resetActiveSetRetries(ctx->progress);
  ctx->returnCode = 0;
  ctx->solveStatus = SOLVE_STATUS_RUNNING;
  for (int j = 0; j < ip.numVars; j++) a.iterate.xCur[j] = ip.x[j];
  double f = 0;
  ASSERT_EQ(evaluateTrialPoint(ctx, a.iterate.xCur, &f, a.rows.rowResidual), 0);
  a.iterate.fCur = f;
  countRowEntries(ctx->activeSet.rows, ctx->activeSet.dims, ctx->internal);
  ASSERT_EQ(evaluateGradients(ctx, a.iterate.xCur), 0);
}

// The state as the initialization builds it, for algorithm 3 or 4 with the
// given linear solver; then the functions, residuals and row matrix at the
// start point.
struct ActiveSetFixture {
  FourRowsProbe probe;
  OwnedContext<FourRowsProbe> owned{&probe};
  ODX_context *ctx = owned.ctx;
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;

  using StateSetup = ::StateSetup;

  void setUp(const StateSetup &s) {
    ASSERT_EQ(loadProblem(ctx, s.problem(s.x0)), 0);
    ODX_set_func_callback(ctx, s.callback);
    ODX_set_grad_callback(ctx, s.callback);
    ODX_set_hess_callback(ctx, s.callback);
    buildActiveSetState(ctx, s);
  }

  // A working set of rows (1-based, in this order) and variable bounds
  // (variable, side -1 lower / +1 upper, or +-2), with the rows' entries of
  // A and a unit entry per bound.
  void setWorkingSet(const std::vector<int> &rows, const std::vector<std::pair<int, int>> &bounds) {
    for (int r = 0; r < a.dims.numRows; r++) a.workingSet.rowWorkingPos[r] = 0;
    for (int j = 0; j < ip.numVars; j++) a.workingSet.varBoundState[j] = 0;
    int pos = 0, count = 0;
    for (int row : rows) {
      a.workingSet.rowWorkingPos[row - 1] = ++pos;
      for (int k = 0; k < a.dims.numRowEntries; k++) {
        if (a.rows.rowMatRow[k] != row) continue;
        a.workingSet.wsRows[count] = pos;
        a.workingSet.wsCols[count] = a.rows.rowMatCol[k];
        a.workingSet.wsVals[count++] = a.rows.rowMatVal[k];
      }
    }
    for (auto [var, side] : bounds) {
      a.workingSet.varBoundState[var] = side;
      a.workingSet.wsRows[count] = ++pos;
      a.workingSet.wsCols[count] = var + 1;
      a.workingSet.wsVals[count++] = side < 0 ? 1.0 : -1.0;
    }
    a.workingSet.workingSetSize = pos;
    a.workingSet.wsJacEntries = count;
    a.systems.augOrder = ip.numVars + pos;
  }
};
