/*
 * Gathers the numbers of the active-set debug tables from the solver state and hands them to the
 * printing routines. The start record and the row are plain value snapshots: building them changes
 * nothing in the active-set state. The header writer and the line writer apply their own
 * conditions first, so a row is collected only when it will be printed.
 */
#include "activeset/basics/active_set_debug_rows.h"

#include "core/log_writer.h"
#include "linalg/blas/blas.h"

namespace {

constexpr int DEBUG_PROBLEM = 1;

// The shared condition of both writers; any debug value other than 1 turns the tables off.
bool debugTables(const ODX_context *ctx) { return ctx->lateOptions.debug == DEBUG_PROBLEM; }

}  // namespace

// Iteration and feasibility error come in as arguments because the writer reads them from the
// run's statistics and progress, not from the active-set state.
ASDebugStart activeSetDebugStart(const ActiveSetState &a, int iteration, double feasError) {
  ASDebugStart s{};
  s.iteration = iteration;
  s.objective = a.iterate.fCur;
  s.feasError = feasError;
  s.nu = a.modes.nu;
  s.misqpMode = a.misqp.misqpMode;
  return s;
}

ASDebugRow activeSetDebugRow(ODX_context *ctx) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const SolveProgress &p = ctx->progress;
  // Value-initialized, so a field of the row that is not assigned below reads as zero.
  ASDebugRow r{};
  r.accepted = a.step.stepAccepted;
  r.misqpMode = a.misqp.misqpMode;
  r.objective = a.iterate.fCur;

  // The errors and multipliers the termination test judged the point by.
  r.primFeas = p.absFeasError;
  // Part 0 of the optimality error is reported as dual feasibility and part 1 as complementarity,
  // so their order in optErrParts matters here.
  r.dualFeas = a.termination.optErrParts[0];
  r.comp = a.termination.optErrParts[1];
  r.cgIters = ctx->stats.cgItersThisIter;
  r.ared = a.merit.ared;
  r.pred = a.merit.pred;
  r.stepNorm = a.step.stepNorm;
  // The Euclidean norm runs over constraint and variable multipliers together. It is reported as 0
  // when there are none or the array is not allocated.
  const int numLambda = ip.numCons + ip.numVars;
  r.lambdaNorm = numLambda > 0 && ip.lambda != nullptr ? blasDnrm2(ctx, numLambda, ip.lambda, 1) : 0.0;
  r.nu = ctx->activeSet.modes.nu;
  r.testStatus = a.termination.multiplierSource;

  // The radii the iteration used, not those the update set for the next.
  r.lpTrustRadius = a.trust.iterLpTrustRadius;
  r.alphaLP = a.cauchy.alphaLP;
  r.lpStepNorm = a.lp.lpStepNormInf;  // against DeltaLP, an infinity-norm radius
  r.normalNorm = a.eqp.dNNorm;
  r.eqpTrustRadius = a.trust.iterDeltaEQP;
  r.alphaEQP = a.eqp.alphaEQP;
  r.eqpStepNorm = a.eqp.eqpStepNorm;
  r.trustRadius = a.trust.iterTrustRadius;
  r.socNorm = a.eqp.dSOCNorm;
  r.tauPLP = a.trust.lpRadiusChange;
  r.stepType = a.step.stepType;
  r.directEqp = a.eqp.directEqp;
  r.flagged = a.sqp.qpFallback;
  // The integer step's norm is paired with the radius saved for this iteration, as with the other
  // radii above.
  r.intTrustRadius = a.trust.iterDeltaI;
  r.intStepNorm = a.trust.normdI;
  r.betterXRestart = a.misqp.misqpBetterXRestart;
  r.hessianRescaled = a.misqp.misqpHessRescaled;
  r.relaxRestart = a.misqp.misqpRelaxRestart;

  r.lpObjective = a.lp.lpObjective;
  r.lpInfeas = a.lp.lpLinInfeas;
  r.lpCount = a.stats.lpCount;
  r.qpCount = a.stats.qpCount;
  r.lpIterations = a.lp.lpIterationsInIter;
  r.lpStatus = a.lp.lpStatus;

  r.eqpObjective = a.cauchy.qd;
  r.cgTolerance = p.cgTolerance;
  r.eqpCount = a.eqp.innerPassCount;
  // CG iterations are measured against the dimension of the null space
  // the EQP is solved in.
  r.cgReference = ip.numVars > a.workingSet.workingSetSize ? ip.numVars - a.workingSet.workingSetSize : 0;
  r.eqpStatus = a.eqp.eqpUsable;
  r.tauEQP = a.cauchy.tauEQP;
  r.cgTermination = a.eqp.eqpCgTermination;
  r.newViolCount = a.eqp.newViolCount;
  r.newViolMax = a.eqp.newViolMax;
  r.newViolRatio = a.eqp.newViolRatio;

  r.workingSetSize = a.workingSet.workingSetSize;
  r.wsEqCount = a.workingSet.wsEqCount;
  r.wsIneqCount = a.workingSet.wsIneqCount;
  r.wsBoundCount = a.workingSet.wsBoundCount;
  r.trBoxCount = a.lp.trBoxCount;
  r.wsChanges = a.workingSet.wsChanges;
  r.trBoxChanges = a.lp.trBoxChanges;
  r.degCount = a.workingSet.ndeg;
  r.degEqCount = a.workingSet.degEqCount;
  r.degIneqCount = a.workingSet.degIneqCount;
  r.degBoundCount = a.workingSet.degBoundCount;
  r.boundsAtBox = a.lp.boundsAtBox;
  return r;
}

void writeActiveSetDebugHeaders(ODX_context *ctx) {
  // Outside a crossover, the headings also need the higher output level, a condition that the row
  // writer does not repeat.
  if (!debugTables(ctx) || ctx->options.outlev < OUTLEV_ITER_10 || ctx->progress.crossoverActive != 0) return;
  printASDebugHeaders(ctx, ctx->activeSet.stats.fpdebug,
                      activeSetDebugStart(ctx->activeSet, ctx->stats.iters, ctx->progress.absFeasError));
}

void writeActiveSetDebugLine(ODX_context *ctx) {
  // Tested before the row is built, since gathering it includes a norm over all multipliers.
  if (!debugTables(ctx) || ctx->activeSet.stats.fpdebug == nullptr) return;
  printASDebugLine(ctx, ctx->activeSet.stats.fpdebug, activeSetDebugRow(ctx));
}
