// The developer debug files of the interior-point method: one stream per
// file, in slot order.  Open only with debug 1 (problem) and outlev > 0.
#pragma once

#include <stdio.h>

#include <initializer_list>

#include "core/context.h"

struct IPDebugFiles {
  FILE *summary;     // odbg_summIP.log
  FILE *step;        // odbg_stepIP.log
  FILE *barrier;     // odbg_barrierIP.log: the AUG and KKT diagnostic lines
  FILE *normal;      // odbg_normalIP.log
  FILE *tangential;  // odbg_tangIP.log
  FILE *direct;      // odbg_directIP.log (Interior/Direct only)
  FILE *profile;     // odbg_profileIP.log
};

// The developer debug files of the active-set method, in slot order; the
// same conditions.
struct ASDebugFiles {
  FILE *summary;    // odbg_summAS.log
  FILE *step;       // odbg_stepAS.log
  FILE *lp;         // odbg_lpAS.log
  FILE *eqp;        // odbg_eqpAS.log
  FILE *activeSet;  // odbg_actsetAS.log
  FILE *profile;    // odbg_profileAS.log
};

// Whether the debug files are wanted: debug 1 (problem) and outlev > 0.
bool debugFilesWanted(const ODX_context *ctx);

// One file of a debug set: its slot in the set's record and its name.  A
// null slot is skipped (a file the running variant does not write).
struct DebugFileSlot {
  FILE **stream;
  const char *name;
};

// Opens the files of a set in order, each only once the previous one
// opened, then writes the build line into the profile stream.  1 on
// success; 0 when a file cannot be opened (returnCode -505; the files
// opened so far stay in their slots).  Each algorithm owns its set and
// calls this to fill it.
int openDebugFileSet(ODX_context *ctx, std::initializer_list<DebugFileSlot> slots, FILE *const *profile);

// As releaseIPDebugFiles, for the active-set set.
void releaseASDebugFiles(ASDebugFiles **files);

// Closes every open stream of the record in slot order, frees the record
// and clears the pointer.  Null-safe; writes no report, so it also serves
// a run that never reached its normal end.
void releaseIPDebugFiles(IPDebugFiles **files);

// "Built <date> for <platform>, gcc <major>.<minor>", flushed.
void printBuildInfo(FILE *stream);

// The release string followed by " (<algorithm> Algorithm)\n" and, when
// table is not null, the table's name and a blank line.
void printDebugTitle(FILE *stream, const char *algorithm, const char *table);

// A developer line in one of the debug files: written only with debug 1
// and outlev > 0, and only when that file is open (file not null).
void debugFileLine(const ODX_context *ctx, FILE *file, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
