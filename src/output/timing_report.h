// The timing and counter reports of the developer debug profile files.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "output/debug_files.h"

// The totals block: real and CPU time, evaluations, BLAS, LINPACK and
// presolve time with their share of the real time; flushed.
void printTimingTotals(ODX_context *ctx, FILE *stream);

// The interior-point report into the set's profile file.
void printIPTiming(ODX_context *ctx, IPDebugFiles *files);

// The active-set report into the set's profile file, its LP counters into
// the LP file.
void printASTiming(ODX_context *ctx, ASDebugFiles *files);

// 100 part / whole, 0 when whole is not positive (a run too short to
// measure, or one that counted nothing).
double percentOf(double part, double whole);
