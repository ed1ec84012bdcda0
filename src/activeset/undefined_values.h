// Undefined (NaN or infinite) derivative values of the active-set
// evaluations: finding the first one and the two-line message naming it.
#pragma once

#include "core/context.h"

// The index of the first NaN or infinite entry of values, or -1.
int firstUndefinedEntry(int count, const double *values);

// The line that follows the message naming an undefined value: no
// further progress can be made (printed with outlev > 0, as the message).
void reportNoProgress(ODX_context *ctx);
