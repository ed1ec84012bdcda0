// The active-set debug files are not built yet: until they are, the LP
// engines' developer lines have no file to go to.
#include "activeset/lp_engine_failures.h"

FILE *activeSetDebugFile(const ODX_context *, int) { return nullptr; }
