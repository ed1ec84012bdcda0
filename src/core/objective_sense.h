// The sense and scale of the objective as the user sees it: the algorithms
// minimize the scaled objective, negated for a maximization.
#pragma once

#include "core/context.h"

inline bool scalingOn(const ODX_context *ctx) { return ctx->options.scale != 0; }
inline bool maximizing(const ODX_context *ctx) { return ctx->problem.objGoal == 1; }

// The internal objective value in the user's scale and sense.
inline double objInternalToUser(const ODX_context *ctx, double obj) {
  const InternalProblem &ip = ctx->internal;
  if (scalingOn(ctx) && ip.scaleFactors != nullptr) obj /= ip.scaleFactors[ip.numCons];
  return maximizing(ctx) ? -obj : obj;
}
