// Option values as the running solve works with them where the solve
// switched one for itself.  The switches live in the context header; the
// user's options keep the values the user set.
#pragma once

#include "core/context.h"

// Presolve: off when the solve's set-up switched it off.
inline int presolveInForce(const ODX_context *ctx) {
  return ctx->header.presolveOff != 0 ? 0 : ctx->options.presolve;
}

// The algorithm asked for: the mixed-integer SQP method's solve runs its
// own, whatever the option says.
inline int algorithmInForce(const ODX_context *ctx) {
  return ctx->header.misqpSolveAlgorithm != 0 ? ctx->header.misqpSolveAlgorithm : ctx->options.algorithm;
}

// Switches the algorithm asked for where it lives: the method's own choice
// while the mixed-integer SQP method's solve runs, else the option.
inline void switchAlgorithm(ODX_context *ctx, int algorithm) {
  if (ctx->header.misqpSolveAlgorithm != 0)
    ctx->header.misqpSolveAlgorithm = algorithm;
  else
    ctx->options.algorithm = algorithm;
}

// The derivative check: the mixed-integer SQP method's solve runs none (the mixed-integer solve has checked already).
inline int derivcheckInForce(const ODX_context *ctx) {
  return ctx->header.misqpSolveAlgorithm != 0 ? 0 : ctx->options.derivcheck;
}
