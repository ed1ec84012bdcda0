// Derivatives of the barrier problem: the barrier gradient and Jacobian,
// the slack diagonal of the Hessian, Hessian-vector products for every
// hessopt, and the map of the barrier multipliers back to the internal
// problem's.  The user's callbacks are reached only through the
// evaluation layer, each evaluation bracketed by internalToUser and
// userToInternal.
//
// Layout of the barrier vectors (BarrierState): primal holds the n'
// internal variables, the relaxation and equality-relaxation variables
// (numBarVars in all), then one slack per inequality row and one per pair
// row.  The slack columns of the Jacobian hold -s (scaled slacks) and each
// slack's gradient entry is -mu.
#pragma once

#include "barrier/basics/barrier_jacobian.h"

#include "core/context.h"

// One triangle of a symmetric matrix of order n' in 0-based coordinates.
struct HessianTriplets {
  int nnz;
  const double *values;
  const int *rows;
  const int *cols;
  double factor = 1.0;  // every value is read times this
};

// Evaluates the objective gradient and Jacobian at the barrier variables
// of primal (an LP only once per solve), then forms barGrad and the barrier
// Jacobian, and, when rowNormsSq is not null, the squared row norms of the
// Jacobian into it (barrierRowNormsSq, which forms them where they are
// read: the Jacobian changes only at gradient evaluations).
// 0, or 1 with returnCode set.  Leaves solveStatus 2 (EVALGA).
int evalBarrierGradient(ODX_context *ctx, const double *primal, double *barGrad, double *rowNormsSq);

// barGrad and the barrier Jacobian's values from the internal objective
// gradient and Jacobian values, with the relaxation, pair and slack
// entries of the barrier problem; *maxObjGrad gets the largest |objGrad|
// entry.  With linsolver qr it also factors the dense Jacobian.  0, or
// -502 after the message naming the first undefined value (returnCode is
// the caller's to set).
int formBarrierGradJac(ODX_context *ctx, const double *primal, const double *objGrad, const double *jac,
                       double *barGrad, double mu, double *maxObjGrad);

// barGrad at primal from the (defined) internal objective gradient: the
// objective part weighted like the barrier objective, the complementarity
// terms of an MPEC (kept in barrierCompPenaltyGrad, the partner values in
// compPartnerValues with feasSwitching), relaxPenalty on the relaxation
// variables, 0 on the equality-relaxation variables and -mu on the slacks.
void formBarrierGradient(ODX_context *ctx, const double *primal, const double *objGrad, double *barGrad, double mu);


// Hessian information at primal with the barrier multipliers lambda for
// request EVALH (3) or EVALH_NO_F (8): with hessopt 1 or 7 the Lagrangian
// Hessian into the internal Hessian values (a QP's evaluated once per
// solve), with hessopt 2, 3 and 6 the quasi-Newton update; then the slack
// diagonal s * lambda (never below 2^-52).  0, or 1 with returnCode set.
int evalBarrierHessian(ODX_context *ctx, int request, const double *primal, const double *lambda, double *slackDiag);

// hv := H v over the numPrimal entries: the internal Hessian (hess, for
// hessopt 1, 2, 3 and 7), a finite difference of the barrier Lagrangian's
// gradient (4), the user's product (5) or the L-BFGS product (6), and the
// relaxation, equality-relaxation and slack entries.  1 when an evaluation
// failed or a user product was undefined; otherwise 0, and an undefined
// finite-difference product is left in returnCode (-502, solveStatus 5).
int barrierHessVec(ODX_context *ctx, int n, int numSlacks, HessianTriplets hess, const double *slackDiag,
                   const double *primal, const double *lambda, const double *v, double *hv);

// barrierHessVec at the current point: the internal Hessian values, the
// current multipliers and slack diagonal.
int currentHessVec(ODX_context *ctx, const double *v, double *hv);

// The complementarity terms, zero on the relaxation and equality-relaxation
// entries (from firstNonInternal to numBarVars) and slackDiag * v on the
// slacks.
void hessVecSlackTerms(ODX_context *ctx, int firstNonInternal, int numSlacks, const double *slackDiag, const double *v,
                       double *hv);

// dst (m' constraint multipliers, then n' bound multipliers) from the
// barrier multipliers src: -lambda for an equality row and for a row whose
// slack measures the distance to its lower bound, +lambda for one measuring
// the distance to its upper bound; a variable's bound multiplier is
// lambda_upper - lambda_lower over the rows that carry its bounds.
void barrierToInternalMultipliers(const BarrierState &b, const InternalProblem &ip, const double *src, double *dst);
