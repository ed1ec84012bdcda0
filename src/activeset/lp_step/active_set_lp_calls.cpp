#include "activeset/lp_step/active_set_lp_calls.h"

#include "activeset/lp_subproblem/final_multipliers_lp.h"
#include "activeset/lp_subproblem/lp_engine_calls.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "activeset/qp_subproblem/qp_step.h"
#include "lpengine/lp_engine.h"

namespace {

// The problem's status arrays stand for the LP's columns and rows only
// when these are the user's own variables and constraints, one for one: an
// LP problem (no elastic columns) without added rows, whose sizes match.
// A range constraint's second row or a presolved variable would otherwise
// shift or overrun them.
bool lpBasisIsProblemStatus(const ODX_context *ctx) {
  const ActiveSetState &a = ctx->activeSet;
  const ProblemData &p = ctx->problem;
  return a.lp.elasticMode == 0 && ctx->internal.numCompPairs == 0 && p.xStatus != nullptr && p.cStatus != nullptr &&
         a.dims.numLpColsBuild == p.n && a.dims.numLpRows == p.m;
}

}  // namespace

int solveLP(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  LpData lp = mainLpData(a);
  const bool statuses = lpBasisIsProblemStatus(ctx);
  if (statuses && a.sqp.qpMode == 0)
    statusesToLpBasis(lp.numCols, lp.numRows, p.xStatus, p.cStatus, a.lp.lpBasisStatus);
  setLpObjective(lp, ip.numVars, a.lp.lpPhase == LP_PHASE_FEASIBILITY, ip.objGrad, ctx->activeSet.modes.nu);
  bool qpDropped = false;
  if (a.sqp.qpMode != 0) {
    const bool kept = solveQPStep(ctx, lp);
    // The QP's solver ended the solve.
    if (ctx->solveStatus == SOLVE_STATUS_DONE && ctx->returnCode < 0) return 1;
    if (kept) return 0;
    qpDropped = true;
    setLpObjective(lp, ip.numVars, a.lp.lpPhase == LP_PHASE_FEASIBILITY, ip.objGrad, ctx->activeSet.modes.nu);
  }

  LpSolution sol{};
  sol.primal = a.lp.dLP;
  sol.rowDuals = a.lp.lpRowDuals;
  sol.reducedCosts = a.lp.lpReducedCosts;
  sol.basis = a.lp.lpBasisStatus;
  // After a dropped QP step the engine's problem object holds an older LP.
  const LpModeInputs in{a.sqp.qpFallback != 0 || qpDropped ? 1 : 0, a.lp.lpSolvesInLoop, a.step.stepAccepted,
                        a.trust.lpTrialCount};
  solveLpOnEngine(ctx, lp, sol, in, ip.numVars, a.sqp.sqpMode != 0);
  if (statuses) lpBasisToStatuses(lp.numCols, lp.numRows, a.lp.lpBasisStatus, p.xStatus, p.cStatus);
  return 0;
}

void solveLP2(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  Lp2Inputs in{};
  in.numVars = ip.numVars;
  in.numRows = a.dims.numRows;
  in.numEqRows = a.dims.numEqRows;
  in.rowResidual = a.rows.rowResidual;
  in.x = a.iterate.xCur;
  in.xLo = ip.xLo;
  in.xUp = ip.xUp;
  in.xBndClass = ip.xBndClass;
  in.numRowEntries = a.dims.numRowEntries;
  in.rowMatRow = a.rows.rowMatRow;
  in.rowMatCol = a.rows.rowMatCol;
  in.rowMatVal = a.rows.rowMatVal;
  in.objGrad = ip.objGrad;
  in.varBoundState = a.workingSet.varBoundState;
  in.lambda = a.iterate.asLambda;
  // LP2 sets its own sizes.
  LpData lp = mainLpData(a);
  solveLP2(ctx, in, lp);
}
