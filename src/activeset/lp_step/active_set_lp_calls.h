// The LP calls of the active-set method on the arrays of ActiveSetState:
// the LP of the iteration and LP2, the LP of the final multipliers.
#pragma once

#include "core/context.h"
#include "lpengine/lp_problem.h"

// The LP the builders left in the state (numLpCols columns, numLpRows rows,
// numLpEntries entries) with the objective lpPhase asks for, solved on the
// engine of act_lpsolver in the warm-start mode that the engine's lpReload, qpFallback,
// lpSolvesInLoop, stepAccepted and lpTrialCount give.  Results in dLP,
// lpRowDuals, lpReducedCosts, lpBasisStatus and the LP scalars.  When the
// LP's columns and rows are the user's variables and constraints, the
// problem's status arrays are its starting basis and take its final one.
// In qpMode the step is the QP of the SQP method, kept when it is a
// descent direction of the merit function; otherwise the LP is solved after
// all.  0, or 1 when the QP's solver ended the solve (returnCode set).
int solveLP(ODX_context *ctx);

// LP2 at xCur from the rows (rowResidual, the row matrix) and the internal
// problem's bounds and gradient, assembled in the LP's arrays: the final
// multipliers go to asLambda (rows, then variables) and the side of each
// bound multiplier to varBoundState.  The main LP's column pattern is
// overwritten; no main LP is solved after it.
void solveLP2(ODX_context *ctx);
