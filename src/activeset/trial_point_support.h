// Evaluations at an internal point that several active-set evaluations
// share: the point is copied into the internal problem, mapped to the
// user, evaluated and the results mapped back.
#pragma once

#include "core/context.h"

// Objective and constraint (or residual) values at the n' variables x.
// Returns the result of the function callback (0 or a negative code).
int evaluateFunctionsAt(ODX_context *ctx, const double *x);

// Objective gradient and Jacobian at x: finite differences for gradopt 2
// and 3 (with the mixed-integer incumbent in misqpMode when
// recordIncumbent), else the user's callback.  1 when the evaluation
// failed (a failed callback does not count in a crossover), else 0.
int evaluateDerivativesAt(ODX_context *ctx, const double *x, bool recordIncumbent);
