// Evaluation for the active-set and SQP methods: function values and row
// residuals at a trial point, gradients and the row matrix, the Hessian
// (or its quasi-Newton update) and Hessian-vector products by hessopt.
// Every call of the user's functions maps the internal point to the user
// first and the results back after.
#pragma once

#include "core/context.h"
#include "linalg/blas/kernel_route.h"

// Objective (into *objOut) and row residuals (residualOut, numRows) at the
// n' variables xTrial.  0 when the evaluation ran, also when a value was
// undefined (the evaluation-ok flag is then clear); 1 when the callback
// failed.  Leaves solveStatus 1.
int evaluateTrialPoint(ODX_context *ctx, const double *xTrial, double *objOut, double *residualOut);

// Objective gradient and Jacobian at xTrial, then the row matrix.  An LP's
// are evaluated once.  0, or 1 with returnCode set.  Leaves solveStatus 2.
int evaluateGradients(ODX_context *ctx, const double *xTrial);

// The Hessian-vector product hvOut = H v of the Lagrangian at x with the
// row multipliers lambda (numRows, then n' bound entries) by hessopt; the
// stored Hessian is given as 0-based triplets.  1 when an evaluation
// failed or the user's product was undefined, else 0 (an undefined
// finite-difference gradient leaves the product 0 with returnCode -502 and
// solveStatus 5).
struct StoredHessian {
  int nnz;
  const double *values;
  const int *rows;
  const int *cols;
};
int activeSetHessVec(ODX_context *ctx, int request, int n, const StoredHessian &hess, const double *x,
                     const double *lambda, const double *v, double *hvOut);

// H v at xCur with asLambda, plus gradient: out = H v + gradient.
int hessVecPlusGradient(ODX_context *ctx, const double *v, const double *gradient, double *out);

// Gradient of the penalty model: out = objGradCur + A^T w, where w_i is
// nu times rowState_i for the first numLeading rows and -nu times it for
// the others.  weights is numRows of work for w.
void computeModelGradient(const KernelRoute &route, const ActiveSetState &a, int numVars, int numLeading,
                          const int *rowState, double nu, double *weights, double *out);

// The Hessian at x for request EVALH (3) or EVALH_NO_F (8), also stored as
// solveStatus.  With useStartMultipliers (the first Hessian of a run) at
// iteration 0 every lower-only constraint's multiplier becomes
// min(-1, lambda) and every upper-only one's max(1, lambda), so that the
// first Hessian carries constraint curvature, and undefined values become
// 0.  Otherwise internalMultipliers (m' + n', from the row multipliers) are
// taken, and nothing is evaluated when skip is set.  Quasi-Newton hessopt
// updates instead.  0, or 1 after an error or a failing callback.
struct HessianRequest {
  int useStartMultipliers;
  int request;
  const double *x;
  const double *internalMultipliers;  // null: keep the internal problem's
  int skip;                           // the caller's rules say no evaluation is needed
};
int evaluateHessian(ODX_context *ctx, const HessianRequest &req);
