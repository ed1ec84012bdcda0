// Set-up of the two linear systems of the barrier method: the augmented
// system (AUG) of the step computations and the full KKT system of the
// Direct algorithm.
#pragma once

#include "core/context.h"

// Readies the AUG system from the dimensions barrierInit computed: its
// solver controls, order, entry count and arrays; the pattern is placed by
// the AUG assembly.  Not called with linsolver qr.
void initaug(ODX_context *ctx);

// The same for the KKT system; called only under Direct, after initaug.
void barrierKKTinit(ODX_context *ctx);
