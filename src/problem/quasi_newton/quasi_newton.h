// Quasi-Newton Hessian approximations (hessopt 2 BFGS, 3 SR1, 6 L-BFGS):
// the update at each new iterate and the limited-memory compact form
// B = theta I - W M^-1 W^T with W = [Y, theta S].
#pragma once

#include "core/context.h"
#include "options/derivative_modes.h"

// The Hessian is a quasi-Newton approximation: BFGS, SR1 or L-BFGS.
inline bool quasiNewtonHessian(int hessopt) {
  return hessopt == HESSOPT_BFGS || hessopt == HESSOPT_SR1 || hessopt == HESSOPT_LBFGS;
}

// The algorithm's work vectors of one update, n' doubles each.
struct QuasiNewtonWork {
  double *y;
  double *bs;
  double *r;
};

// The barrier's terms in the objective part of the Lagrangian gradients:
// the factor it puts on the objective gradient and, for SR1 with
// complementarity pairs, its penalty gradient at the new and at the
// previous point (null when it has none).  They apply only while the
// barrier runs; the other methods pass NO_BARRIER_OBJECTIVE.
struct QuasiNewtonObjective {
  double factor;
  const double *compGrad;
  const double *compGradOld;
};
constexpr QuasiNewtonObjective NO_BARRIER_OBJECTIVE{1.0, nullptr, nullptr};

// Updates the approximation at a new iterate from the accepted step s (n')
// and the Lagrangian gradients at the new and the previous point, both
// with the current multipliers; restarts it at iteration 0 and on entering
// barrier phase 2 or 3.  The dense matrices are copied into the internal
// Hessian values (full upper triangle, row by row).
void updateQuasiNewton(ODX_context *ctx, const double *s, const QuasiNewtonWork &work,
                       const QuasiNewtonObjective &objective);

// Copies the objective gradient and the Jacobian values of the current
// point into the store the next update forms its differences against
// (nothing without a quasi-Newton Hessian).
void saveQuasiNewtonDerivatives(ODX_context *ctx);

// One quasi-Newton update with y already formed in work.y; the core of
// updateQuasiNewton once the restart rules are passed.  hessValues receives
// the dense upper triangle (hessopt 2 and 3); iteration 1 applies the
// initial BFGS scaling.
struct QuasiNewtonPair {
  int n;
  int hessopt;
  int lmsize;
  int middleLd;  // leading dimension of lbfgsMiddleFactor
  int iteration;
  const double *s;
  double *hessValues;
};
void applyQuasiNewtonPair(ODX_context *ctx, QuasiNewtonState &q, const QuasiNewtonPair &p,
                          const QuasiNewtonWork &work);

// The approximation restarts: theta I with no pair (hessopt 6), or H = I
// copied into hessValues (hessopt 2 and 3).
void restartQuasiNewton(ODX_context *ctx, QuasiNewtonState &q, const QuasiNewtonPair &p);

// Powell damping of a BFGS pair (ratio 0.8): y, s^T y and y^T y are replaced
// so that s^T y becomes 0.2 s^T B s (at least 2^-52).
void dampBfgsPair(ODX_context *ctx, int n, const double *bs, double *y, double *sy, double *yy, double sBs);

// A read-only view of the stored limited-memory pairs.
struct LbfgsForm {
  int n;
  int lmsize;    // ring columns; stored vectors are read with this stride
  int middleLd;  // leading dimension of R
  int pairs;     // k
  int oldest;    // 1-based ring column of the oldest pair
  double theta;
  const double *S;
  const double *Y;
  const double *R;
};
LbfgsForm lbfgsForm(const ODX_context *ctx);

// Ring column (0-based) of pair j (0 the oldest).
inline int lbfgsColumn(const LbfgsForm &f, int j) { return (f.oldest - 1 + j) % f.lmsize; }

// out := B v; work holds at least 2k doubles.  With no pair B v = v.
void lbfgsHessVec(ODX_context *ctx, const LbfgsForm &f, const double *v, double *out, double *work);
// out := B v over the n internal variables with the context's pairs.
void lbfgsHessVec(ODX_context *ctx, int n, const double *v, double *out);

// v := M^-1 v for v of 2k doubles, with M = R^T diag(-I, I) R; R (by
// columns, leading dimension ld) is only read.
void lbfgsTriSolve(ODX_context *ctx, const double *R, int ld, double *v, int k);
