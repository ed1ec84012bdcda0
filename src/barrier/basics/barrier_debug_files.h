// The interior-point method's developer debug files: it opens its set at
// its first entry and closes it, with its timing report, at its end.
#pragma once

#include "core/context.h"

// Opens the interior-point set into ctx->barrier.debug.fpdebug and writes the
// build line into its profile file.  1 on success or when debug is not 1
// or outlev is 0; 0 when a file cannot be opened (returnCode -505; the
// files opened so far stay in the record).
int openDebugFilesIP(ODX_context *ctx);

// Writes the interior-point timing report into the profile file, closes
// the set and frees the record.  Nothing without a record.
void closeDebugFilesIP(ODX_context *ctx);
