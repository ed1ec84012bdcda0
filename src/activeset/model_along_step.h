// The model of the merit function f + nu h at xCur along a step d:
//   linear     qLin  = g'd + nu h(r + A d)
//   quadratic  qQuad = qLin + d'H d / 2
// with g = objGradCur and H the Hessian of the Lagrangian at asLambda.
#pragma once

#include "core/context.h"

struct ModelValues {
  double qLin;
  double qQuad;
  double infeasLin;  // h(r + A d)
};

// The model values of d, with the linearized rows in linOut (numRows).
// 1 when the Hessian-vector product failed (its code is set), else 0.
int modelAlongStep(ODX_context *ctx, double nu, const double *d, double *linOut, ModelValues *out);
