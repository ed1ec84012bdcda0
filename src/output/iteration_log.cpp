/*
 * Formats the progress table of a running solve. printIterHeader prints the column titles and the
 * start point's row, and printIterLine then adds a row for each step that qualifies. Both pick the
 * layout from outlev, so calls for one table need the same level or the columns will not match.
 */
#include "output/iteration_log.h"

#include "core/log_writer.h"
#include "core/objective_sense.h"

// The start row stops after the feasibility error, as no step has been taken yet. Above
// OUTLEV_ITER the table gains an fCount column.
void printIterHeader(ODX_context *ctx, int outlev, int iter, double obj, double feasError) {
  const double shown = objInternalToUser(ctx, obj);
  printMessage(ctx, "\n");
  if (outlev <= OUTLEV_ITER) {
    printMessage(ctx, "  Iter      Objective      FeasError   OptError    ||Step||    CGits \n");
    printMessage(ctx, "--------  --------------  ----------  ----------  ----------  -------\n");
    printMessage(ctx, "%8d  %14.6e %11.3e\n", iter, shown, feasError);
  } else {
    printMessage(ctx, "  Iter     fCount     Objective      FeasError   OptError    ||Step||    CGits \n");
    printMessage(ctx, "--------  --------  --------------  ----------  ----------  ----------  -------\n");
    printMessage(ctx, "%8d  %8d  %14.6e %11.3e\n", iter, ctx->stats.fcEvals, shown, feasError);
  }
}

void printIterLine(ODX_context *ctx, int outlev, const SolveStatistics *stats, int stepKind, double obj,
                   double /*internalObj*/, double feasError, double optError, double stepNorm) {
  // Other step kinds, such as rejected steps, return without output.
  if (stepKind != STEP_ACCEPTED && stepKind != STEP_AFTER_MU_UPDATE) return;
  const double shown = objInternalToUser(ctx, obj);
  const unsigned iters = (unsigned)stats->iters;
  const unsigned cgIters = (unsigned)stats->cgItersThisIter;
  if (outlev <= OUTLEV_ITER)
    printMessage(ctx, "%8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iters, shown, feasError, optError, stepNorm, cgIters);
  else
    printMessage(ctx, "%8u  %8u  %14.6e %11.3e %11.3e %11.3e  %7u\n", iters, (unsigned)stats->fcEvals, shown,
                 feasError, optError, stepNorm, cgIters);
}
