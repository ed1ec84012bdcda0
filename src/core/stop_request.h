// Stop requests of a solve: the context's own stop flag, and for a worker
// of a parallel driver the flag of the driver's run.
#pragma once

#include "core/context.h"

// The context's stop flag (other threads write it).
inline bool stopFlagSet(const ODX_context *ctx) {
  return __atomic_load_n(&ctx->progress.stopRequested, __ATOMIC_SEQ_CST) != 0;
}

// 1 when the context's stop flag is set, or when the context is a
// multistart, multi-algorithm or Tuner worker whose parent's flag is set;
// else 0.
int isStopRequested(const ODX_context *ctx);
