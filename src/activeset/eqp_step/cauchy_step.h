// The Cauchy step: a step along the LP direction dLP that reduces the
// quadratic model of the merit function (merit_model.h).
#pragma once

#include "core/context.h"

// Sets alphaLP, cauchyStep, cauchyStepNorm, qZero and qCauchy.  1 when a
// Hessian-vector product failed, else 0.
int computeCauchyStep(ODX_context *ctx);
