/*
 * Decides whether a mixed-integer SQP solve that wants to stop really stops. A stop can become one
 * of three restarts, tried in a fixed order: from the better incumbent, with a rescaled
 * quasi-Newton matrix, or relaxed with fresh trust radii. Each kind has its own counter, which
 * bounds how often it can happen. A restart clears the return code and the converged flag and
 * leaves a flag behind for the next iteration. When no restart applies and the code is negative,
 * the incumbent may replace the current point and the code changes to its feasible variant.
 */
#include "activeset/iteration/misqp_restarts.h"

#include <math.h>

#include <algorithm>

#include "activeset/evaluation/qn_rescale.h"
#include "activeset/iteration/misqp_incumbent.h"
#include "core/log_writer.h"
#include "core/numeric_utils.h"
#include "core/objective_sense.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

constexpr double INCUMBENT_MARGIN = 1e-4;     // relative margin by which the incumbent must be better
constexpr double RELAX_IMPROVEMENT = 0.01;    // relative improvement that earns another relaxation restart
constexpr int MAX_BETTER_X_RESTARTS = 5;
constexpr int MAX_RESCALES = 1;
constexpr int MAX_RELAX_RESTART_INDEX = 4;    // restarts 0..4
constexpr int SOLVE_STATUS_EVALFC = 1;

// How much worse f is than ref in the objective's sense.
double worseBy(const ODX_context *ctx, double f, double ref) { return maximizing(ctx) ? ref - f : f - ref; }

// A nonzero result is taken as a reason to restart, so the caller must test its own limit first.
int rescaleQuasiNewton(ODX_context *ctx) {
  return rescaleDenseHessian(ctx->options.hessopt, ctx->progress.qnDenseOrder, ctx->quasiNewton.qnDenseHessian,
                             ctx->activeSet.iterate.gradInfNorm);
}

// Both fields must be cleared, since either one alone is enough to signal a stop.
void goOn(ODX_context *ctx) {
  ctx->returnCode = 0;
  ctx->progress.converged = 0;
}


}  // namespace

bool misqpIncumbentBetter(ODX_context *ctx, double f) {
  ActiveSetState &a = ctx->activeSet;
  const ProblemData &p = ctx->problem;
  const SolveProgress &s = ctx->progress;
  // The flag works once: the restart point is saved as the best point with objective f, then the
  // flag is dropped so that later calls do not overwrite that point.
  if (a.misqp.misqpBetterXRestart != 0) {
    saveBestPoint(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, s.absFeasError, s.absOptError, f);
    a.misqp.misqpBetterXRestart = 0;
  }
  if (ctx->options.mip_relaxable != 0 || a.misqp.misqpBestX == nullptr) return false;
  // When minimizing with f = 10 and an incumbent of 9.99, f is worse by 0.01, which exceeds 1e-4 *
  // 11 = 0.0011, so the incumbent is better. An infeasible point needs no margin, only an
  // incumbent whose objective is not the sentinel.
  return worseBy(ctx, f, a.misqp.misqpBestObj) > INCUMBENT_MARGIN * (fabs(f) + 1.0) ||
         (s.currentPointFeasible == 0 && fabs(a.misqp.misqpBestObj) < NO_INCUMBENT_OBJ);
}

void misqpAfterTermination(ODX_context *ctx, double f, bool incumbentBetter) {
  ActiveSetState &a = ctx->activeSet;
  SolveProgress &s = ctx->progress;
  const int code = ctx->returnCode;
  const bool feasible = s.currentPointFeasible != 0;
  // Codes below ODX_RC_UNBOUNDED skip the restarts unless the converged flag is set, and go
  // straight to the fallback below.
  if ((code <= -1 && code >= ODX_RC_UNBOUNDED) || s.converged != 0) {
    if (incumbentBetter && a.misqp.betterXRestartCount < MAX_BETTER_X_RESTARTS) {
      goOn(ctx);
      ctx->solveStatus = SOLVE_STATUS_EVALFC;
      a.misqp.misqpBetterXRestart = 1;
      a.misqp.betterXRestartCount++;
      return;
    }
    // The rescaling comes last in the condition because it changes the matrix; it must not run
    // once the limit is used up.
    if (s.nonlinearHessianArrays != 0 && a.misqp.rescaleCount < MAX_RESCALES && rescaleQuasiNewton(ctx) != 0) {
      goOn(ctx);
      a.misqp.misqpHessRescaled = 1;
      a.misqp.rescaleCount++;
      return;
    }
    // Negating worseBy gives the gain over the reference in either sense. With f = 10 the gain
    // must exceed 0.01 * 11 = 0.11.
    const bool improved = feasible && -worseBy(ctx, f, a.misqp.restartRefObj) > RELAX_IMPROVEMENT * (fabs(f) + 1.0);
    // The first relaxed restart needs no improvement; the later ones do. Indices 0 to 4 allow five
    // in all while the counter is not reset.
    if (code < 0 && a.misqp.relaxRestartCount <= MAX_RELAX_RESTART_INDEX &&
        (a.misqp.relaxRestartCount == 0 || improved)) {
      // Without a published incumbent the old reference stays in force.
      if (ctx->driverResults.mipIncumbentFound != 0) a.misqp.restartRefObj = ctx->driverResults.mipIncumbentObj;
      rescaleQuasiNewton(ctx);
      goOn(ctx);
      a.misqp.misqpRelaxRestart = 1;
      a.misqp.relaxRestartCount++;
      resetTrustRadiiMISQP(ctx->activeSet, ctx->internal.numVars, ctx->options.delta);
      return;
    }
  }
  if (ctx->returnCode >= 0 || !misqpIncumbentExists(ctx->activeSet.misqp, maximizing(ctx))) return;
  // A false result means the current point is feasible and good enough, so both the point and its
  // code are left alone.
  if (!fallBackToIncumbent(ctx, f)) return;
  s.currentPointFeasible = 1;
  ctx->returnCode = incumbentCode(ctx->returnCode);
}

bool fallBackToIncumbent(ODX_context *ctx, double f) {
  const bool feasible = ctx->progress.currentPointFeasible != 0;
  // An infeasible current point is replaced whatever its objective.
  if (feasible && worseBy(ctx, f, ctx->activeSet.misqp.misqpBestObj) <= INCUMBENT_MARGIN * (fabs(f) + 1.0))
    return false;
  printMessage(ctx, "MISQP restoring best incumbent point.\n");
  restoreBestAsCurrent(ctx);
  return true;
}

// With numVars = 4 and delta = 1.5 the radius is 3 and DeltaI is 3, while the LP radius is
// lpRadiusRatio * 1.5, as the root cancels out. numVars must be at least 1 because of the
// division.
void resetTrustRadiiMISQP(ActiveSetState &a, int numVars, double delta) {
  const double rootN = sqrt((double)numVars);
  a.trust.trustRadius = rootN * delta;
  a.trust.DeltaI = a.misqp.DeltaIPrev = floor(a.trust.trustRadius);
  a.trust.lpTrustRadius = a.trust.lpRadiusRatio * a.trust.trustRadius / rootN;
}

void restoreBestAsCurrent(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  SolveProgress &s = ctx->progress;
  // The order matters: the user fields are restored first, userToInternal then derives the
  // internal point from them, and only after that can xCur and fCur be copied from it.
  restoreBestPoint(ctx, &s.absFeasError, &s.absOptError, &p.obj, p.x, p.lambda, p.c, p.objGrad, p.jac);
  userToInternal(ctx);
  std::copy(ip.x, ip.x + ip.numVars, a.iterate.xCur);
  a.iterate.fCur = ip.obj;
}

int incumbentCode(int code) {
  switch (code) {
    case ODX_RC_FEVAL_LIMIT_INFEAS: return ODX_RC_FEVAL_LIMIT_FEAS;
    case ODX_RC_TIME_LIMIT_INFEAS: return ODX_RC_TIME_LIMIT_FEAS;
    case ODX_RC_ITER_LIMIT_INFEAS: return ODX_RC_ITER_LIMIT_FEAS;
    case ODX_RC_INFEAS_NO_IMPROVE: return ODX_RC_FEAS_NO_IMPROVE;
    case ODX_RC_INFEAS_XTOL: return ODX_RC_FEAS_XTOL;
    default: return code;
  }
}
