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

// The work of ODX_chgvarbnds under its lock: every variable bound replaced
// (a null array frees that side), the bounds checked, and the context made
// ready for a fresh solve.  0, -205 or -514; the bounds stay stored.
int replaceVariableBounds(ODX_context *ctx, const double *xLoBnds, const double *xUpBnds);
