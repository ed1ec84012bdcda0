// Placeholder for the active-set debug files and tables until they are
// written: no files are opened and no rows written.
#include "output/debug_files.h"
#include "output/debug_tables.h"

int openDebugFilesAS(ODX_context *) { return 1; }
void closeDebugFilesAS(ODX_context *) {}
void printASDebugHeaders(ODX_context *, ASDebugFiles *, const ASDebugStart &) {}
void printASDebugLine(ODX_context *, ASDebugFiles *) {}
