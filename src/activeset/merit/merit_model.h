// The quadratic model of the merit function along a step d,
//   q(d) = g'd + 0.5 d'H d + nu h(r + A d)
// (g = objGradCur, H the Lagrangian's Hessian with asLambda, h the l1
// infeasibility of the rows), which the Cauchy step and the segment
// searches evaluate.
#pragma once

#include "core/context.h"

// The model along a step d: qLin = nu h(r + A d) + g'd, qQuad = qLin +
// 0.5 d'H d, infeasLin = h(r + A d); the linearized rows go to linOut.
struct ModelValues {
  double qLin;
  double qQuad;
  double infeasLin;
};

// hd (n') is a work vector.  1 when the Hessian-vector product failed.
int modelAlongStep(ODX_context *ctx, const double *d, double *hd, double *linOut, ModelValues *out);
