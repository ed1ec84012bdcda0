// The presolve setting the current solve works with: the user's option,
// unless the solve's set-up switched presolve off for itself.
#pragma once

#include "core/context.h"

inline int presolveInForce(const ODX_context *ctx) {
  return ctx->header.presolveOff != 0 ? 0 : ctx->options.presolve;
}
