// Initialization of the barrier method: the barrier problem built from the
// internal problem (dimensions, index maps, bounds and pairs, patterns),
// every vector the method uses, the linear-system set-up, the barrier
// parameter and the start slacks, and the barrier functions and
// derivatives at the start point.
#pragma once

#include "core/context.h"

// 0 when the barrier method may start iterating; -1 on failure with
// returnCode and solveStatus set.  Re-enters with the restart flag of
// BarrierRestart set when the method switches phase within a solve.
int barrierInit(ODX_context *ctx);

// The solver kinds, the relaxation classes, every dimension, the index
// maps, bounds and pairs and the Jacobian and Hessian patterns of the
// barrier problem, with every array sized.  The first part of barrierInit.
void buildBarrierLayout(ODX_context *ctx);

// The long row runs that open the Jacobian's variable-column entries, for
// visits by tiles of columns (jacRowRunStart; part of buildBarrierLayout).
void findJacobianRowRuns(ODX_context *ctx);

// Starts the stay-feasible mode: from now on every variable's bounds are
// honoured (announced once per solve).
void startFeasibleMode(ODX_context *ctx);

// Copies the objective gradient and Jacobian values (and the
// complementarity gradient terms) of the current point into the
// quasi-Newton store, which forms its update differences against them.
void saveQuasiNewtonStart(ODX_context *ctx);
