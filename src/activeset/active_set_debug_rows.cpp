/*
 * Copies the state of an active-set iteration into plain records and hands them to the debug-table
 * printers. The start record goes out with the headings, and a full row follows after an
 * iteration. The values come from the active-set state, the progress and statistics groups and the
 * internal problem, so a row must be gathered before the next iteration overwrites them. Both
 * writers do nothing unless the debug option selects the problem tables.
 */
#include "activeset/active_set_debug_rows.h"

#include "core/log_writer.h"
#include "linalg/blas.h"

namespace {

constexpr int DEBUG_PROBLEM = 1;

bool debugTables(const ODX_context *ctx) { return ctx->lateOptions.debug == DEBUG_PROBLEM; }

}  // namespace

ASDebugStart activeSetDebugStart(const ODX_context *ctx) {
  // Value-initialization zeroes the fields not set below.
  ASDebugStart s{};
  s.iteration = ctx->stats.iters;
  s.objective = ctx->activeSet.fCur;
  s.feasError = ctx->progress.absFeasError;
  s.nu = ctx->activeSet.modes.nu;
  s.misqpMode = ctx->activeSet.misqpMode;
  return s;
}

ASDebugRow activeSetDebugRow(ODX_context *ctx) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const SolveProgress &p = ctx->progress;
  ASDebugRow r{};
  r.accepted = a.stepAccepted;
  r.misqpMode = a.misqpMode;
  r.objective = a.fCur;

  // The errors and multipliers the termination test judged the point by.
  r.primFeas = p.absFeasError;
  r.dualFeas = a.optErrParts[0];
  r.comp = a.optErrParts[1];
  r.cgIters = ctx->stats.cgItersThisIter;
  r.ared = a.ared;
  r.pred = a.pred;
  r.stepNorm = a.stepNorm;
  const int numLambda = ip.numCons + ip.numVars;
  // The 2-norm runs over constraint and variable multipliers together, as they lie in one array.
  // It is 0 when there are none or the array does not exist yet.
  r.lambdaNorm = numLambda > 0 && ip.lambda != nullptr ? blasDnrm2(ctx, numLambda, ip.lambda, 1) : 0.0;
  r.nu = ctx->activeSet.modes.nu;
  r.testStatus = a.multiplierSource;

  // The radii the iteration used, not those the update set for the next.
  r.lpTrustRadius = a.iterLpTrustRadius;
  r.alphaLP = a.alphaLP;
  r.lpStepNorm = a.lpStepNormInf;  // against DeltaLP, an infinity-norm radius
  r.normalNorm = a.dNNorm;
  r.eqpTrustRadius = a.iterDeltaEQP;
  r.alphaEQP = a.alphaEQP;
  r.eqpStepNorm = a.eqpStepNorm;
  r.trustRadius = a.iterTrustRadius;
  r.socNorm = a.dSOCNorm;
  r.tauPLP = a.lpRadiusChange;
  r.stepType = a.stepType;
  r.directEqp = a.directEqp;
  r.flagged = a.qpFallback;
  r.intTrustRadius = a.iterDeltaI;
  r.intStepNorm = a.normdI;
  r.betterXRestart = a.misqpBetterXRestart;
  r.hessianRescaled = a.misqpHessRescaled;
  r.relaxRestart = a.misqpRelaxRestart;

  r.lpObjective = a.lpObjective;
  r.lpInfeas = a.lpLinInfeas;
  r.lpCount = a.lpCount;
  r.qpCount = a.qpCount;
  r.lpIterations = a.lpIterationsInIter;
  r.lpStatus = a.lpStatus;

  r.eqpObjective = a.qd;
  r.cgTolerance = p.cgTolerance;
  r.eqpCount = a.innerPassCount;
  // CG iterations are measured against the dimension of the null space
  // the EQP is solved in.
  r.cgReference = ip.numVars > a.workingSetSize ? ip.numVars - a.workingSetSize : 0;
  r.eqpStatus = a.eqpUsable;
  r.tauEQP = a.tauEQP;
  r.cgTermination = a.eqpCgTermination;
  r.newViolCount = a.newViolCount;
  r.newViolMax = a.newViolMax;
  r.newViolRatio = a.newViolRatio;

  r.workingSetSize = a.workingSetSize;
  r.wsEqCount = a.wsEqCount;
  r.wsIneqCount = a.wsIneqCount;
  r.wsBoundCount = a.wsBoundCount;
  r.trBoxCount = a.trBoxCount;
  r.wsChanges = a.wsChanges;
  r.trBoxChanges = a.trBoxChanges;
  r.degCount = a.ndeg;
  r.degEqCount = a.degEqCount;
  r.degIneqCount = a.degIneqCount;
  r.degBoundCount = a.degBoundCount;
  r.boundsAtBox = a.boundsAtBox;
  return r;
}

void writeActiveSetDebugHeaders(ODX_context *ctx) {
  // Headings also need an output level of at least OUTLEV_ITER_10 and are left out during
  // crossover.
  if (!debugTables(ctx) || ctx->options.outlev < OUTLEV_ITER_10 || ctx->progress.crossoverActive != 0) return;
  printASDebugHeaders(ctx, ctx->activeSet.fpdebug, activeSetDebugStart(ctx));
}

void writeActiveSetDebugLine(ODX_context *ctx) {
  // The debug set may be absent even with the option on; testing it first also avoids gathering a
  // row that has nowhere to go.
  if (!debugTables(ctx) || ctx->activeSet.fpdebug == nullptr) return;
  printASDebugLine(ctx, ctx->activeSet.fpdebug, activeSetDebugRow(ctx));
}
