// Entry of the interior-point method (algorithms 1 Interior/Direct and
// 2 Interior/CG) on the internal problem.
#pragma once

#include "core/context.h"

// Runs the barrier method from its initialization to its end, with the
// result in returnCode and solveStatus.  Returns the restart flag: 1 when
// the method stopped to enter or leave its feasibility phase and is to be
// run again (after the iteration arrays are freed), else 0; a failed
// initialization returns its negative value.
int barrierSolve(ODX_context *ctx);

// Starts a barrier subproblem after mu changed: its step counters, the
// step mode, the merit reference value and, under the monotone rule or a
// lasting safeguard mode, a larger trust radius.  residualNorm is
// ||residual|| at the current point.
void startBarrierSubproblem(BarrierState &b, const ResolvedOptions &resolved, double residualNorm);

// The trust radius after an accepted step: twice the step after a Direct
// step, else by the ratio of actual to predicted merit reduction.
void enlargeTrustRadius(double ratio, double *radius, int *notEnlarged, int directStepOk, double stepLen);

// The trust-radius update of an accepted step from the barrier state: a
// Direct step whose line search was cut to the trust radius counts as a
// trust-region step there.
void radiusAfterAcceptedStep(BarrierState *b);

// The bookkeeping of a rejected step (the point stays): the rejection
// streak, the fall back to CG steps, a refactorization when the AUG must be
// regularized, and the smaller trust radius.
void rejectStep(BarrierState *b, int augRegularizeRequest);

// The trust radius after a rejected trust-region step.
void shrinkTrustRadius(double savedRadius, double stepLen, double *radius, int *notEnlarged, int stepMode,
                       int rejectStreak);

// The fraction-to-the-boundary cut of a combined CG step d = v + t: every
// slack step (relative to its slack) stays above -tau; when the cut alpha
// is below 1, v, t and d are scaled by it and the normal step's linearized
// residual, its decrease and v^T v are recomputed (work: numRows).
void cutStepToBoundary(ODX_context *ctx, double *alpha, double *d, double *v, double *t, double *normalStepNormSq,
                       double *normalLinDecrease, double *work);
