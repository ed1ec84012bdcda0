/*
 * Keeps the best feasible point of a mixed-integer SQP solve in the user's space and reports on
 * it. A candidate arrives in internal form, is mapped to user space, and replaces the stored one
 * only when feasible and strictly better. What is stored is then copied to the MIP results on
 * every update, whether or not it has just changed. The iteration line reads the same stored
 * objective, so an update has to come before the print for the line to show it.
 */
#include "activeset/iteration/misqp_incumbent.h"

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/objective_sense.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// A tie keeps the earlier incumbent, and so does a NaN objective, as both comparisons are then
// false. With a goal that is neither minimize nor maximize no point is ever accepted.
bool betterThanIncumbent(int goal, double f, double best) {
  if (goal == ODX_OBJGOAL_MINIMIZE) return f < best;
  if (goal == ODX_OBJGOAL_MAXIMIZE) return f > best;
  return false;
}

}  // namespace

bool misqpIncumbentExists(const AsMisqp &misqp, bool maximize) {
  // The sentinel doubles as the existence flag, so when minimizing a stored objective of 1e20 or
  // more reads as no incumbent.
  const double best = misqp.misqpBestObj;
  return maximize ? best > -NO_INCUMBENT_OBJ : best < NO_INCUMBENT_OBJ;
}

void updateMISQPIncumbent(ODX_context *ctx, double f, const double *x, const double *c) {
  ActiveSetState &a = ctx->activeSet;
  const ProblemData &p = ctx->problem;
  const double userObj = objInternalToUser(ctx, f);
  ScratchBlock<double> userXBlock(ctx, (uint64_t)p.n), userCBlock(ctx, (uint64_t)p.m);
  double *userX = userXBlock.get(), *userC = userCBlock.get();
  varsInternalToUser(ctx, x, userX);
  consInternalToUser(ctx, c, userC);
  if (ctx->progress.currentPointFeasible != 0 && betterThanIncumbent(p.objGoal, userObj, a.misqp.misqpBestObj)) {
    a.misqp.misqpBestObj = userObj;
    for (int j = 0; j < p.n; j++) a.misqp.misqpBestX[j] = userX[j];
    for (int i = 0; i < p.m; i++) a.misqp.misqpBestC[i] = userC[i];
    // The same user-space point also becomes the saved best point, which is what
    // restoreBestAsCurrent later brings back.
    saveBestPoint(ctx, userX, p.lambda, userC, p.objGrad, p.jac, ctx->progress.absFeasError,
                  ctx->progress.absOptError, userObj);
  }
  // Reached for infeasible points too, so an incumbent found earlier is published again.
  if (!misqpIncumbentExists(ctx->activeSet.misqp, maximizing(ctx))) return;
  DriverResults &r = ctx->driverResults;
  r.mipIncumbentFound = 1;
  r.mipIncumbentObj = a.misqp.misqpBestObj;
  if (r.mipIncumbentX != nullptr)
    for (int j = 0; j < p.n; j++) r.mipIncumbentX[j] = a.misqp.misqpBestX[j];
}

void printMISQPIterLine(ODX_context *ctx) {
  const ActiveSetState &a = ctx->activeSet;
  const OptionFields &o = ctx->options;
  const SolveStatistics &st = ctx->stats;
  if (o.mip_outlevel == 0 || a.step.stepAccepted != 1) return;
  // With mip_outinterval 10, iterations 0, 10 and 20 are due; the test for > 0 also guards the
  // modulo against a zero divisor.
  const bool due = (o.mip_outinterval > 0 && st.iters % o.mip_outinterval == 0) ||
                   ctx->progress.currentPointFeasible != 0 || ctx->solveStatus == SOLVE_STATUS_DONE;
  if (!due) return;
  printMessage(ctx, "%8u  %8u  %10.2e  %9.2e", (unsigned)st.iters, (unsigned)st.fcEvals,
               objInternalToUser(ctx, a.iterate.fCur), ctx->progress.absFeasError);
  if (misqpIncumbentExists(ctx->activeSet.misqp, maximizing(ctx)))
    printMessage(ctx, "  %10.2e", a.misqp.misqpBestObj);
  else
    printMessage(ctx, "            ");
  if (st.iters == 0)
    printMessage(ctx, "\n");
  else
    printMessage(ctx, " %9.1e %9.1e\n", a.step.stepNorm, a.trust.normdI);
}
