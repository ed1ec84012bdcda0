// Placeholder until the active-set tables are written: nothing is written.
#include "activeset/active_set_debug_rows.h"

void writeActiveSetDebugHeaders(ODX_context *) {}
void writeActiveSetDebugLine(ODX_context *) {}
