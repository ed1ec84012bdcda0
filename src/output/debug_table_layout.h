// What the interior-point and the active-set debug tables share: titles
// with headings, the repeated headings, the Iter column and the flush.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "output/debug_files.h"

// One table of a debug set: its stream in the record, its name in the
// title, and its heading lines (null-terminated).
template <class Files>
struct DebugTable {
  FILE *Files::*stream;
  const char *name;
  const char *const *headings;
};

// Writes heading lines up to the null entry.
void printHeadingLines(FILE *f, const char *const *lines);

// Whether the rows written now are preceded by their headings again:
// every 20 minor iterations, at outlev above 2.
bool headingsRepeatDue(const ODX_context *ctx);

// The Iter column: the iteration of an accepted step; blanks under which
// the rows of rejected trials line up.
void printIterColumn(FILE *f, bool accepted, int iteration);

// Each open table's title ("<release> (<algorithm> Algorithm)", its name)
// and headings.
template <class Files, size_t N>
void printTableTitles(Files *files, const DebugTable<Files> (&tables)[N], const char *algorithm) {
  for (const DebugTable<Files> &t : tables) {
    FILE *f = files->*t.stream;
    if (f == nullptr) continue;
    printDebugTitle(f, algorithm, t.name);
    printHeadingLines(f, t.headings);
  }
}

template <class Files, size_t N>
void flushTables(Files *files, const DebugTable<Files> (&tables)[N]) {
  for (const DebugTable<Files> &t : tables)
    if (FILE *f = files->*t.stream) fflush(f);
}

// Before each open table's row: its headings when a repeat is due, then the
// Iter column.
template <class Files, size_t N>
void printRowStarts(const ODX_context *ctx, Files *files, const DebugTable<Files> (&tables)[N], bool accepted) {
  const bool headings = headingsRepeatDue(ctx);
  for (const DebugTable<Files> &t : tables) {
    FILE *f = files->*t.stream;
    if (f == nullptr) continue;
    if (headings) printHeadingLines(f, t.headings);
    printIterColumn(f, accepted, ctx->stats.iters);
  }
}
