// The LP engines are built with the active-set method.  Until then no
// engine object is ever created, so there is nothing to release.
#include "activeset/active_set_arrays.h"

void releaseLpEngineObjects(ODX_context *) {}
