// The files of the active-set debug record, by slot, for the code that
// writes developer lines into them.
#pragma once

#include <stdio.h>

#include "core/context.h"

enum ActiveSetDebugFile {
  AS_DEBUG_SUMMARY = 0,  // odbg_summAS.log
  AS_DEBUG_STEP = 1,
  AS_DEBUG_LP = 2,  // odbg_lpAS.log
  AS_DEBUG_EQP = 3,
  AS_DEBUG_ACTIVE_SET = 4,
  AS_DEBUG_PROFILE = 5,
};

// The file in that slot of the record, or null when the record or the file
// is not open.
FILE *activeSetDebugFile(const AsStatistics &stats, int file);
inline FILE *lpDebugLog(const AsStatistics &stats) { return activeSetDebugFile(stats, AS_DEBUG_LP); }

// Opens the active-set set into ctx->activeSet.stats.fpdebug and writes the
// build line into its profile file.  1 on success or when debug is not 1
// or outlev is 0; 0 when a file cannot be opened (returnCode -505; the
// files opened so far stay in the record).
int openDebugFilesAS(ODX_context *ctx);

// Writes the active-set timing report (its last block into the LP file),
// closes the set and frees the record.  Nothing without a record.
void closeDebugFilesAS(ODX_context *ctx);
