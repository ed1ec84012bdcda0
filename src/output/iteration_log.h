// The iteration log: the table the algorithms print while they run.  The
// algorithms decide when a line is due; these only format it.
#pragma once

#include "core/context.h"

// The step kinds that leave a line in the table: an accepted step, and the
// step after a monotone barrier-parameter update.
constexpr int STEP_ACCEPTED = 1;
constexpr int STEP_AFTER_MU_UPDATE = 4;

// Header and the line of the start point.  obj is internal (scaled,
// minimizing); the log shows it in the user's scale and sign.
void printIterHeader(ODX_context *ctx, int outlev, int iter, double obj, double feasError);

// One iteration line, only for the step kinds above.  obj is internal;
// internalObj is accepted for the callers' convenience and not shown.
void printIterLine(ODX_context *ctx, int outlev, const SolveStatistics *stats, int stepKind, double obj,
                   double internalObj, double feasError, double optError, double stepNorm);
