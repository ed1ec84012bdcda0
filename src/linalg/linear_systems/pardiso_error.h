// The mapping of PARDISO error codes onto the solve's failure handling.
#pragma once

struct ODX_context;

// Returns for codes >= 0 and for -4 and -7 (singular matrices, which the
// callers handle); for every other code logs, sets returnCode (-503 for
// -2 and -9, else -522) and solveStatus 5, and unwinds to the recovery
// point.
void checkPardisoError(ODX_context *ctx, int error);
