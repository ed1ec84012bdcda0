// Internal operations on the optional per-problem data.
#pragma once

#include "core/context.h"

// Resolves the honour-bounds setting at the start of a solve (may
// allocate) and returns the summary stored in ResolvedOptions.
int setupHonorBounds(ODX_context *ctx);

// Flags a continuous variable added by a reformulation.
void markAddedVariable(ODX_context *ctx, int index, int flag);

// Stores restartPending under the context mutex.
// The state a restart leaves: nothing solving, the set-up to be run again,
// and the next solve frees the per-solve state first.
void markRestartPending(ODX_context *ctx);
void setRestartFlag(ODX_context *ctx, int value);
