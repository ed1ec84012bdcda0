// The l1 merit function f + nu h of the active-set method, h the l1
// infeasibility of the rows (equality rows count |r_i|, inequality rows
// max(0, -r_i)), and the reductions of it and of its model along a step.
#pragma once

#include "core/context.h"
#include "linalg/blas/kernel_route.h"

// ared: (f - fTrial) + nu (h(r) - h(rTrial)), summed row by row.
double meritActualReduction(int nEq, int numIneqRows, const double *r, const double *rTrial, double nu, double f,
                            double fTrial);

// Directional derivative of f + nu h at xCur along d (numVars entries),
// with g = objGradCur; A d goes to work (numRows entries).
double meritDirDeriv(const KernelRoute &route, const ActiveSetState &a, int numVars, const double *d, double *work,
                     double nu);

// The smallest predicted reduction of an SLQP step (2^-52): a ratio with
// it keeps the sign of ared.
constexpr double MIN_PREDICTED_REDUCTION = 2.220446049250313e-16;
// Linearized rows this close to feasible count as feasible.
constexpr double LIN_FEASIBLE_TOL = 1e-6;

struct ModelReductionInput {
  double nu;
  int skipLpStep;          // the step keeps the working set: pred is not floored
  const double *step;      // d, n' entries
  const double *gradient;  // g, n' entries
};

struct ModelReduction {
  double pred;
  double objReduction;    // -(g'd + d'Hd/2)
  double infeasReduction; // h(r) - h(r + A d), row by row
  double linInfeas;       // h(r + A d)
  int linFeasible;        // linInfeas <= LIN_FEASIBLE_TOL
};

// The predicted reduction of the merit model along d at xCur, the Hessian
// taken with asLambda; the linearized rows r + A d go to linOut (numRows
// entries).  0, or 1 when the Hessian-vector product failed.
int modelReduction(ODX_context *ctx, const ModelReductionInput &in, double *linOut, ModelReduction *out);
