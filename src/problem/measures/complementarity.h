// The complementarity pairs of the internal problem (x_p >= 0, x_q >= 0,
// x_p x_q = 0) as the algorithms treat them.  The barrier method adds pi
// times the sum of the products x_p x_q to its objective; the active-set
// method measures the violation and keeps one multiplier per pair.
#pragma once

#include "core/context.h"
#include "options/derivative_modes.h"

// Sum over the internal pairs of x_p x_q (0 without pairs).
double compResidual(const InternalProblem &ip, const double *x);

// max(0, the largest min(x_p, x_q) over the internal pairs).
double compViolation(const ODX_context *ctx, const double *x);

// max(0, the largest min(|x_p x_q|, |m|, |m x_p x_q|) over the internal
// pairs), m the pair's multiplier; pairMultipliers holds numCompPairs
// values (the pairs' block at the end of the active-set multipliers).
double compViolationSlack(const ODX_context *ctx, const double *x, const double *pairMultipliers);

// product_p += w v_q and product_q += w v_p for every internal pair, with
// w the weight of the penalty's derivatives; only for an MPEC with hessopt
// 1, 5 or 7 (the other modes carry no second derivatives of the penalty).
void addCompHessVec(ODX_context *ctx, double w, const double *v, double *product);

// Estimates each pair's multiplier m from the gradient g of the internal
// variables and adds the pair's term m (x_q, x_p) to g: with the larger of
// x_p, x_q positive, m = -g / that value on the partner's entry, kept
// otherwise, and never negative.  Returns the largest |g_j| after the
// update.
double initCompMultipliers(ODX_context *ctx, const double *x, double *pairMultipliers, double *g);

// The penalty has Hessian terms in the barrier KKT matrix: an MPEC with
// hessopt 1 or 7.
inline bool compKktTerms(const ODX_context *ctx) {
  const int h = ctx->options.hessopt;
  return ctx->internal.isMPEC == 1 && (h == HESSOPT_EXACT || h == HESSOPT_GAUSS_NEWTON);
}
