// What the mixed-integer solver needs from the driver floor above it: the
// creation of nested solver contexts and the once-per-context thread
// set-up.  The entry in the driver floor hands these in for the solve.
#pragma once

#include "core/context.h"

struct MipServices {
  ODX_context *(*createSubsolver)(ODX_puts *putsCallback, void *userParams, int kind);
  void (*setupThreads)(ODX_context *ctx, int *setupDone);
};
