#include "activeset/lp_step/penalty_steering.h"

#include <math.h>

#include <algorithm>

#include "activeset/lp_step/active_set_lp_calls.h"
#include "activeset/merit/linearized_rows.h"
#include "lpengine/lp_problem.h"
#include "activeset/lp_step/lp_radius_search.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "activeset/merit/penalty_update.h"
#include "activeset/evaluation/trial_point.h"
#include "core/memory.h"
#include "core/return_codes.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"

namespace {

// A QP step is solved less exactly than an LP step.
constexpr double QP_LIN_FEAS_TOL = 1e-6;
constexpr double LP_LIN_FEAS_TOL = 1e-8;
// Below 100 machine epsilons an infeasibility or its change counts as none.
constexpr double NEGLIGIBLE_INFEAS = 2.220446049250313e-14;
constexpr double NEGLIGIBLE_OBJ_DECREASE = 1e-15;
// A re-solve must cut the linearized infeasibility by this much (relative).
constexpr double RELATIVE_GAIN = 1e-8;
// A raise must win this part of the reduction the feasibility LP showed.
constexpr double ACHIEVABLE_FRACTION = 0.1;
// While a linearly feasible step exists, raises that win nothing yet go on
// this many times in a row (a factor 1000) before the loop gives up: the
// penalty where the step turns feasible may lie beyond the next raise.
constexpr int NO_GAIN_RAISE_LIMIT = 3;
int timedSolveLP(ODX_context *ctx) {
  const bool timed = ctx->lateOptions.debug == 1;
  if (timed) startWallTimer(ctx->timers, TIMER_LP_SOLVE);
  const int result = solveLP(ctx);
  if (timed) stopWallTimer(ctx->timers, TIMER_LP_SOLVE);
  return result;
}

// No gain when L is not below `before` by more than RELATIVE_GAIN (before + 1).
bool noGain(double before, double L) { return std::max(0.0, before - L) < (before + 1) * RELATIVE_GAIN; }

// The objective grows by more than half of what the penalty wins.
bool objectiveOutweighs(double objReduction, double infeasReduction, double nu) {
  return objReduction < -0.5 * nu * infeasReduction;
}
bool objectiveOutweighs(const ActiveSetState &a, double nu) {
  return objectiveOutweighs(a.lp.lpObjReduction, a.lp.lpInfeasReduction, nu);
}

// The step just solved becomes the one kept, with its measures and nu.
void keepLpStep(ODX_context *ctx, double L) {
  ActiveSetState &a = ctx->activeSet;
  a.lp.lastLpInfeas = L;
  a.lp.lastLpObjReduction = a.lp.lpObjReduction;
  a.lp.lastLpNu = ctx->activeSet.modes.nu;
  saveLpStep(ctx->activeSet.lp, ctx->activeSet.dims, ctx->internal.numVars);
}

// Back to the step kept and the nu it was solved with.
void returnToKeptStep(ODX_context *ctx, double *L) {
  ActiveSetState &a = ctx->activeSet;
  *L = a.lp.lastLpInfeas;
  ctx->activeSet.modes.nu = a.lp.lastLpNu;
  restoreLpStep(ctx->activeSet.lp, ctx->activeSet.dims, ctx->internal.numVars);
}

// L, linFeasible and the two reductions of the step in dLP.  1 when the
// QP's Hessian-vector product failed.
int measureStep(ODX_context *ctx, double *L) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  *L = linearizeRows(kernelRoute(ctx), ctx->activeSet, ctx->internal.numVars, a.lp.dLP, a.lp.lpLinRows);
  const double tol = a.sqp.qpMode ? QP_LIN_FEAS_TOL : LP_LIN_FEAS_TOL;
  a.lp.linFeasible = *L < std::max(1.0, (double)a.dims.numRows) * tol;
  a.lp.lpInfeasReduction = a.lp.infeasAtLpStart - *L;
  a.lp.lpObjReduction = -blasDdot(ctx, n, a.iterate.objGradCur, 1, a.lp.dLP, 1);
  if (a.sqp.qpMode && a.lp.lpPhase != LP_PHASE_FEASIBILITY) {
    ScratchBlock<double> product(ctx, (uint64_t)n);
    const StoredHessian hess{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols};
    if (activeSetHessVec(ctx, ODX_EVALHV, n, hess, a.iterate.xCur, a.iterate.asLambda, a.lp.dLP, product.get()) != 0)
      return 1;
    a.lp.lpObjReduction -= 0.5 * blasDdot(ctx, n, a.lp.dLP, 1, product.get(), 1);
  }
  return 0;
}

// The first LP: a linearly infeasible one is followed by the feasibility
// LP; a feasible one is raised only while its objective outweighs its gain.
void judgeFirstLp(ActiveSetState &a, double L, double h, double nu, ODX_context *ctx) {
  a.lp.firstLpInfeas = L;
  a.merit.noGainRaises = 0;
  keepLpStep(ctx, L);
  if (!a.lp.linFeasible) {
    a.lp.lpPhase = LP_PHASE_FEASIBILITY;
    return;
  }
  a.merit.steerOutcome = STEER_FIRST_LP_FEASIBLE;
  const bool raise =
      objectiveOutweighs(a, nu) && (fabs(h) >= NEGLIGIBLE_INFEAS || a.lp.lpInfeasReduction < 0) &&
      (a.lp.lpObjReduction < -NEGLIGIBLE_OBJ_DECREASE || fabs(a.lp.lpInfeasReduction) >= NEGLIGIBLE_INFEAS) && L <= h;
  if (!raise) a.merit.steerActive = 0;
}

// The feasibility LP: when it does no better than the first LP, the first
// LP's step is kept; otherwise penalty LPs follow.  Returns true when the
// first step was restored.
bool judgeFeasibilityLp(ODX_context *ctx, double *L, double h) {
  ActiveSetState &a = ctx->activeSet;
  a.lp.feasLpInfeas = *L;
  a.lp.achievableReduction = std::max(0.0, h - *L);
  a.merit.steerOutcome = a.lp.linFeasible ? STEER_FEASIBILITY_LP_FEASIBLE : STEER_FEASIBILITY_LP_INFEASIBLE;
  if (!noGain(a.lp.firstLpInfeas, *L)) {
    a.lp.lpPhase = LP_PHASE_PENALTY;
    return false;
  }
  a.merit.steerActive = 0;
  a.merit.steerOutcome = STEER_FEASIBILITY_LP_NO_BETTER;
  returnToKeptStep(ctx, L);
  if (!a.lp.linFeasible && a.lp.achievableReduction < (h + 1) * ctx->options.infeastol) a.lp.infeasUnreducible = 1;
  return true;
}

// A penalty LP after a raise.  Returns true when the last kept step was
// restored.
bool judgeRaisedLp(ODX_context *ctx, double *L, double h, double nu) {
  ActiveSetState &a = ctx->activeSet;
  if (noGain(a.lp.lastLpInfeas, *L)) {
    // A linearly feasible step exists and this one is not: a larger nu
    // may still reach it.
    const bool feasibleStepExists = a.merit.steerOutcome == STEER_FEASIBILITY_LP_FEASIBLE && !a.lp.linFeasible;
    if (feasibleStepExists && ++a.merit.noGainRaises < NO_GAIN_RAISE_LIMIT) return false;
    a.merit.steerActive = 0;
    // The raise bought nothing: the step kept and its nu stand, unless the
    // objective outweighed what the penalty won at that nu (the raise was
    // for the model's decrease, not for the step, and stays).
    if (objectiveOutweighs(a.lp.lastLpObjReduction, h - a.lp.lastLpInfeas, a.lp.lastLpNu)) {
      if (*L <= a.lp.lastLpInfeas) return false;
      *L = a.lp.lastLpInfeas;
      restoreLpStep(ctx->activeSet.lp, ctx->activeSet.dims, ctx->internal.numVars);
      return true;
    }
    returnToKeptStep(ctx, L);
    return true;
  }
  a.merit.noGainRaises = 0;
  bool raise;
  if (a.merit.steerOutcome == STEER_FEASIBILITY_LP_FEASIBLE && !a.lp.linFeasible)
    raise = true;
  else if (a.merit.steerOutcome == STEER_FIRST_LP_FEASIBLE || a.merit.steerOutcome == STEER_FEASIBILITY_LP_FEASIBLE)
    raise = a.lp.linFeasible && objectiveOutweighs(a, nu) && *L <= h;
  else
    raise = a.lp.lpInfeasReduction < ACHIEVABLE_FRACTION * a.lp.achievableReduction || objectiveOutweighs(a, nu);
  if (raise) {
    keepLpStep(ctx, *L);
  } else {
    a.merit.steerActive = 0;
  }
  return false;
}

}  // namespace

int steerLPPenalty(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  double &nu = ctx->activeSet.modes.nu;
  const double h = a.lp.infeasAtLpStart;
  double L = a.lp.lpLinInfeas;
  bool restored = false;
  a.merit.steerActive = a.trust.lpTrialCount < 2;
  while (a.merit.steerActive) {
    a.lp.lpSolvesInLoop++;
    if (timedSolveLP(ctx) != 0) return 1;
    if (solveTimeUsedUp(ctx)) {
      ctx->returnCode = ctx->progress.currentPointFeasible ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS;
      return 1;
    }
    if (!a.lp.elasticMode) {
      // An LP's rows are linear: its LP step satisfies them.
      L = 0;
      a.lp.linFeasible = 1;
      a.merit.steerActive = 0;
      break;
    }
    if (measureStep(ctx, &L) != 0) return 1;
    if (a.misqp.misqpMode && a.misqp.misqpRelaxRestart) {
      a.merit.steerActive = 0;
      break;
    }
    if (nu >= a.merit.penaltyCap || a.lp.lpStatus != LP_OPTIMAL) {
      a.merit.steerActive = 0;
      if (a.lp.lpPhase == LP_PHASE_FEASIBILITY && nu < a.merit.penaltyCap) {
        restoreLpStep(ctx->activeSet.lp, ctx->activeSet.dims, ctx->internal.numVars);
        restored = true;
      }
      a.merit.steerOutcome = STEER_STOPPED;
    } else if (a.lp.lpSolvesInLoop == 1) {
      judgeFirstLp(a, L, h, nu, ctx);
    } else if (a.lp.lpPhase == LP_PHASE_FEASIBILITY) {
      restored = judgeFeasibilityLp(ctx, &L, h) || restored;
    } else {
      restored = judgeRaisedLp(ctx, &L, h, nu) || restored;
    }
    // The cap holds for the LPs too, not only after them.
    if (a.merit.steerActive && a.lp.lpPhase != LP_PHASE_FEASIBILITY)
      nu = std::min(PENALTY_RAISE_FACTOR * nu, a.merit.penaltyCap);
  }
  // The linearized rows handed on belong to the step handed on.
  if (restored) linearizeRows(kernelRoute(ctx), ctx->activeSet, ctx->internal.numVars, a.lp.dLP, a.lp.lpLinRows);

  a.lp.lpLinInfeas = L;
  if (a.lp.lpPhase == LP_PHASE_FEASIBILITY) {
    a.lp.lpStepLinInfeas = a.lp.firstLpInfeas;
    a.lp.linFeasible = 0;
  } else {
    a.lp.lpStepLinInfeas = L;
  }
  setLpStepNorms(kernelRoute(ctx), ctx->activeSet.lp, ctx->internal.numVars);
  if (a.lp.lpStepNorm2 == 0) {
    a.cauchy.cauchyStepCap = 1;
  } else {
    a.cauchy.cauchyStepCap = a.trust.trustRadius / a.lp.lpStepNorm2;
    if (!a.sqp.qpMode) a.cauchy.cauchyStepCap = std::min(1.0, a.cauchy.cauchyStepCap);
  }
  return continueLPRadiusSearch(ctx);
}
