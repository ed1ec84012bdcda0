// How the barrier method stops: the termination test run before every
// step (errors, multiplier choice, best point, non-progress filter, stop
// tests with their return codes, the end of a refinement), the update of
// the relaxation weights, the end routine and the statistics the debug
// tables print.
#pragma once

#include "core/context.h"

// The whole test at the current point: sets the errors and scales of
// SolveProgress, the feasibility flags and counters, converged,
// returnCode, muUpdateDue, subproblemSolved and relaxUpdateDue; may lower
// mu (forced monotone decrease) and change stepOutcome.
void barrierTerminationTest(ODX_context *ctx);

// Relaxation penalty and objective weight after an accepted step (or when
// relaxUpdateDue asks for it), with the relaxation's own feasibility phase.
void updateRelaxWeights(ODX_context *ctx, const double *primal, double *relaxPenalty, double *objWeight);

// Restores the best point into the internal problem, closes the debug
// files unless the method restarts, sets solveStatus 5 and returns the
// restart flag of BarrierRestart.
int barrierFinish(ODX_context *ctx);

// Clears the filter, histories and counters that live for one barrier run.
void resetTerminationState(BarrierState &b);

// Statistics of the barrier vectors over the slack-multiplier pairs of
// forEachSlackProduct: a range row by the sum of its own and its pair's
// multiplier, its pair by its own.
double minInequalityMultiplier(const BarrierState &b, const double *lambda);
double maxSlack(const BarrierState &b, const double *primal);
double minSlack(const BarrierState &b, const double *primal);
double maxRelaxValue(const BarrierState &b, const double *primal);
// The sum of the relaxation variables, of their positive parts when asked.
double penaltyError(const BarrierState &b, const double *primal, int positiveParts);
// -min(0, the smallest inequality multiplier); 0 without slacks.
double mostNegativeMultiplier(const BarrierState &b, const double *y);
// max over the inequality rows of max(0, min(s y, y, s) - mu).
double complementarityExcess(const BarrierState &b, const double *primal, const double *y, double mu);
