// The seam of services that are not built yet: each is reached through its
// real name and ends the solve with the internal-error code and a log line,
// never with a fake result.
#pragma once

#include "core/context.h"

// Logs "ERROR: <what> is not available in this build.", sets returnCode
// -600 and solveStatus 5, and returns -600.
int endWithUnavailable(ODX_context *ctx, const char *what);
