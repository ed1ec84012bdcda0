// Once per loaded problem: the OpenMP team size of the parallel features and
// the thread settings of the BLAS backend.
#pragma once

#include "core/context.h"

// Acts only while *setupDone is not 1; records the team in teamSize.
void setupThreads(ODX_context *ctx, int *setupDone);

// Body of a parallel region: thread 0 stores the team size.
void probeNumThreads(int *shared);
