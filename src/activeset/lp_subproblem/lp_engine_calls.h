// The active-set method's side of the LP engine: the warm-start mode of
// the next LP, the LP's objective, and the solve with its accounting.
#pragma once

#include "core/context.h"
#include "lpengine/lp_problem.h"

// What decides the warm-start mode of the next LP.
struct LpModeInputs {
  int qpFallback;      // the iteration runs as SLQP after a rejected SQP step
  int lpSolvesInLoop;  // LPs of the penalty loop so far, this one included
  int stepAccepted;    // the previous trial step was accepted
  int lpTrialCount;    // LPs with a new radius so far, this one included
};

// Mode 0 for a pending reload; 3 after an SQP fallback (the last problem
// object holds an older matrix); 1 for a new radius at the same point; 2
// for a new objective only; 3 otherwise (a new point).
int lpWarmStartMode(bool reloadPending, const LpModeInputs &in);

// The objective: the feasibility LP (lpPhase 2) minimizes the elastic
// columns alone; otherwise the gradient on the numVarCols variable columns
// and nu on the elastic ones.
void setLpObjective(LpData &lp, int numVarCols, bool feasibilityLp, const double *objGrad, double nu);

// Solves the LP on the engine of act_lpsolver in the mode the inputs and
// the engine's reload flag give,
// keeps the status, objective and iterations in ActiveSetState, and counts
// the solve (the LP-solved flag, the LP count and the iteration's LP
// iterations; SolveStatistics' LP solves and iterations, and the re-solves
// of the penalty loop and of a new radius).  numVarCols is n'.
void solveLpOnEngine(ODX_context *ctx, LpData &lp, LpSolution &sol, const LpModeInputs &in, int numVarCols,
                     bool sqpMode);
