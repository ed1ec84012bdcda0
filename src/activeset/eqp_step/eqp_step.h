// The EQP step: the equality-constrained QP on the working set inside the
// trust region, solved directly on the KKT system (SQP's QP step) or by
// the projected CG on the AUG system; and the fraction of the segment from
// the Cauchy point that keeps the variables in their bounds.
#pragma once

#include "core/context.h"
#include "linalg/linear_systems/projected_cg.h"

// The active set's operations for the projected CG: activeSetHessVec at
// xCur with asLambda, and activeSetAugSolve on (rhs1, rhs2).
extern const ProjectedCgMethod activeSetCgMethod;

// The k-th (1-based) regularization of a direct EQP whose KKT inertia is
// wrong, after the k-1-th (current): from eqpRegPrev above 1e-15 (or NaN)
// 0.4 eqpRegPrev growing eightfold, otherwise 1e-4 growing a hundredfold.
double eqpRegularization(double eqpRegPrev, double current, int k);

// Computes eqpStep, eqpStepNorm and eqpMultipliers.  rowScale holds the
// squared norms of the working-set matrix's rows; radiusSq bounds the CG
// step.  Direct: a KKT of the wrong inertia after five regularizations
// sets eqpDirectFailed and returns 0 without a step.  1 when the iteration
// must stop: the CG ran out of time (returnCode -401 or -411) or its
// Hessian-vector product failed.
int solveEqp(ODX_context *ctx, const double *rowScale, double radiusSq);

// tauEQP (when enabled) = the largest t <= 1 that keeps x + dC + t s within
// [lower, upper] over the variables whose skipFlags entry is 0; crossings
// by no more than boundHitTol do not count.  Such variables whose bound is
// reached at once (t < 2.22e-14) are marked in eqpBoundHit (+1 upper,
// -1 lower).  1 when the fraction came out negative (it is then 0; the
// caller reports it), else 0.
int computeTauEqp(ActiveSetState &a, int n, const double *dC, const double *s, const double *x, const double *lower,
                  const double *upper, double *tauOut, const int *skipFlags, int enabled);
