// Finite-difference first derivatives (gradopt 2 forward, 3 central), the
// perturbed point of a finite-difference Hessian-vector product, and the
// steps the derivative checker shares.
#pragma once

#include "core/context.h"
#include "core/memory.h"

// Forward differences lose about half the digits of f: a relative step of
// sqrt(machine epsilon) balances truncation against cancellation.
constexpr double FINDIFF_FORWARD_STEP = 0x1p-26;
// Central differences balance at about the cube root of machine epsilon;
// the exponent is the double 0.333333, not one third, as stored files of
// earlier runs were computed with it.
extern const double FINDIFF_CENTRAL_STEP;
// Bounds this close are one value (a fixed variable keeps its step).
constexpr double FINDIFF_EQUAL_BOUNDS_TOL = 0x1p-51;
// Factor of (||x||_2 + 1) in the step of a Hessian-vector product.
constexpr double FINDIFF_HESSVEC_FACTOR = 1e-7;

// The relative step scaled by |x_j| when |x_j| > 1.
inline double scaledStep(double relStep, double xj) {
  const double a = xj < 0 ? -xj : xj;
  return a > 1.0 ? relStep * a : relStep;
}

// The signed step for variable j at x: central (gradopt other than 2)
// +h for sign 1 and -h otherwise; forward steps stay inside the loaded
// bounds of a variable whose honorbnds is always.
double findiffStep(const ODX_context *ctx, int j, const double *x, int sign);

// Fills objGrad and the Jacobian values at x by differences of function
// values (for a least-squares problem the residual Jacobian of the problem
// and objGrad).  The base values (the context's objective and constraint
// or residual values) must be those at x.  The best-point triple (bestX,
// bestObj, bestC) may be absent.  1, or 0 after a failed evaluation with
// solveStatus 5.
int findiffGradient(ODX_context *ctx, double *x, double *objGrad, double *jac, double *bestX, double *bestObj,
                    double *bestC, void *userParams);

// One call per evaluated point of a reverse-communication pass (the caller
// sets FindiffRCState's phase to 0 to start one): 1 when the caller must
// evaluate f and c at the x left perturbed and call again with them, 0
// when objGrad and the Jacobian are complete and x is restored.
int findiffGradientRC(ODX_context *ctx, const double *c, double *x, double *objGrad, double *jac, double obj);
// Ends a pass midway (the caller could not evaluate): the perturbed
// coordinate of x is restored.
void findiffRestorePointRC(ODX_context *ctx, double *x);

// The point x + h v (n entries into xOut) of a finite-difference
// Hessian-vector product; returns h = (||x||_2 + 1) 1e-7, also into *h.
double findiffHessVecPoint(ODX_context *ctx, int n, const double *x, const double *v, double *xOut, double *h);

// No finite-difference Hessian exists; this only says so and returns 1.
int findiffHessianStub(ODX_context *ctx);

// The Jacobian entries of each variable: entries[start[j] .. start[j+1])
// are the positions of the nonzeros in column j, in pattern order.
class JacobianColumns {
 public:
  JacobianColumns(ODX_context *ctx, int numVars, int nnz, const int *vars);
  const int *start() const { return start_.get(); }
  const int *entries() const { return entries_.get(); }

 private:
  ScratchBlock<int> start_;
  ScratchBlock<int> entries_;
};

// The warning of a solve that differentiates by finite differences
// (gradopt not 1) without a Jacobian pattern (nnzJ 0) for its rows.
void warnFindiffWithoutPattern(ODX_context *ctx);
