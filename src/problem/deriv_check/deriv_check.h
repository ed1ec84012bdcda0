// The derivative checker: the user's derivatives against finite
// differences, with a report of every entry that differs.
#pragma once

#include "core/context.h"

// The solve's checker (derivcheck first, second or all; type 1 forward, 2
// central) at a copy of x, or at a pseudo-random point inside the bounds
// when x is null; x itself is never changed.  0 when nothing failed, 1
// when the check found errors (returnCode -523), or the failure code of an
// evaluation.
int derivCheck(ODX_context *ctx, const double *x, const double *lambda, int type, void *userParams, double absTol,
               double relTol);

// The check that may open a solve (derivcheck not 0): skipped with a
// warning when the function or gradient callback is missing.  0 to go on,
// else the code that ends the solve: -523 after "EXIT: Derivative check
// failed.", -524 after "EXIT: Derivative check finished." (derivcheck_terminate
// 2), both with solveStatus 5, or the internal-error code.
int runSolveDerivativeCheck(ODX_context *ctx);

// The first derivatives at x (perturbed in place, restored on every path,
// also after a failed evaluation): 1 when some entry was reported, 0 when
// none, or the failure code.  With absTest 0 only the relative test counts.
// The largest relative differences go to *maxGradDiff and *maxJacDiff.
int checkFirstDerivs(ODX_context *ctx, double *x, int type, int absTest, double *maxGradDiff, double *maxJacDiff,
                     double absTol, double relTol, void *userParams);

// Values at one point that a first-derivative comparison reads.
struct PointValues {
  double obj;
  const double *values;  // constraint (or residual) values
};

// Tests objGrad[j] and the Jacobian entries of column j against the
// quotients (second - first) / divisor; 1 when it printed something.
int reportFirstDerDiscrepancy(ODX_context *ctx, int j, int absTest, const double *userGrad, PointValues first,
                              PointValues second, double absTol, double relTol, double divisor,
                              const double *userJac, double *maxGradDiff, double *maxJacDiff);

// Tests the Hessian entries of column i (request 3) or every entry of the
// product (request 7) against (g2 - g1) / divisor of the Lagrangian
// gradients; 1 when it printed something, 0 for any other request.
int reportHessianDiscrepancy(ODX_context *ctx, int i, int request, const double *g1, const double *g2,
                             const double *userValues, double relTol, double divisor, double *maxDiff);

// The relative step of the checker's differences at coordinate xj.
double derivCheckStep(int type, double xj);

// The sizes and arrays the checker works on: for a least-squares problem
// with residuals the residuals stand in for the constraints, and only the
// objective gradient is compared.
struct DerivCheckSizes {
  int numVars;
  int numRows;
  int numMultipliers;
  int nnz;
  const int *jacVars;  // pattern of the compared Jacobian (null: none)
  const int *jacRows;
  int comparedNnz;     // Jacobian entries compared (0 for least squares)
  double *values;      // the context's constraint or residual values
  double *jacValues;   // the context's Jacobian or residual-Jacobian values
};
DerivCheckSizes derivCheckSizes(const ODX_context *ctx);

// Sizes the three scratch arrays of DerivCheckState (may unwind).
void sizeDerivCheckScratch(ODX_context *ctx, const DerivCheckSizes &sizes);
