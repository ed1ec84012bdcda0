// The postsolve is built with the presolve reductions.  Until then nothing
// is replayed: the removed rows and bounds keep the multipliers that the
// user-internal map gave them.
#include "problem/postsolve.h"

void postsolve(ODX_context *) {}
