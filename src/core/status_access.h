// Per-variable and per-constraint status values of the loaded problem,
// kept for the mixed-integer solver.  Setters return -1 and getters 0 for an
// index outside the problem or before the status arrays exist.
#pragma once

#include "core/context.h"

int ODX_setVarStatus(ODX_context *ctx, int index, int value);
int ODX_setConStatus(ODX_context *ctx, int index, int value);
int ODX_getVarStatus(const ODX_context *ctx, int index);
int ODX_getConStatus(const ODX_context *ctx, int index);
