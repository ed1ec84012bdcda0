#include "activeset/iteration/active_set_init.h"

#include <math.h>

#include <algorithm>

#include "activeset/basics/active_set_arrays.h"
#include "activeset/basics/active_set_debug_rows.h"
#include "activeset/basics/active_set_dimensions.h"
#include "activeset/basics/active_set_rows.h"
#include "activeset/basics/active_set_solver_setup.h"
#include "activeset/iteration/active_set_termination.h"
#include "activeset/merit/l1_infeasibility.h"
#include "activeset/merit/l1_merit.h"
#include "lpengine/lp_engine_objects.h"
#include "activeset/lp_subproblem/lp_subproblem.h"
#include "activeset/iteration/misqp_incumbent.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/objective_sense.h"
#include "core/resolved_options.h"
#include "linalg/kernels/vector_helpers.h"
#include "activeset/basics/active_set_debug_files.h"
#include "output/debug_files.h"
#include "output/iteration_log.h"
#include "problem/measures/error_measures.h"
#include "problem/evaluation/evaluation_support.h"
#include "problem/quasi_newton/quasi_newton.h"
#include "problem/mapping/start_point.h"
#include "problem/mapping/user_internal_maps.h"

namespace {

// An LP's linearization is exact: its EQP radius never binds.
constexpr double LP_TRUST_RADIUS = 1e100;
// The LP radius as a fraction of the EQP radius per coordinate.
constexpr double LP_RADIUS_RATIO = 0.8;
// nu never grows beyond this.
constexpr double PENALTY_CAP = 1e20;
// Errors before the first measurement: nothing is converged yet.
constexpr double ERROR_UNKNOWN = 1e20;
// A bound within this of a step's end counts as hit.
constexpr double BOUND_HIT_TOL = 1e-8;
// Sufficient-decrease weight of the Cauchy and segment searches.
constexpr double CAUCHY_SEARCH_FACTOR = 0.1;
// The searches first try the full step.
constexpr double FULL_STEP = 1.0;
// Restart flag value of a restart that keeps the problem structure.
constexpr int RESTART_KEEP_STRUCTURE = 2;
// After an infeasible barrier end, a node sub-solver's LP radius starts at
// least this wide, so the crossover can still move.
constexpr double NODE_MIN_LP_RADIUS = 1e-5;

bool crossoverRun(const ODX_context *ctx) { return ctx->progress.crossoverActive != 0; }

// The ending of every failure after the debug files were opened.
int failInit(ODX_context *ctx) {
  ctx->solveStatus = SOLVE_STATUS_DONE;
  closeDebugFilesAS(ctx);
  return 0;
}

// Dimensions, arrays, solver lengths and the LP engine's objects; a
// structure-keeping restart keeps them all.  0 when the LP engine's objects
// could not be created.
int buildStructure(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  computeActiveSetDimensions(ctx);
  sizeActiveSetSolverArrays(ctx->activeSet.systems, ctx->activeSet.dims, ctx->progress.growthDivisor);
  if (createLpEngineObjects(ctx, a.lpEngine, a.dims.numLpCols, a.dims.numLpRows,
                            activeSetDebugFile(ctx->activeSet.stats, AS_DEBUG_SUMMARY)) == 0)
    return 0;
  allocateActiveSetArrays(ctx);
  a.iterate.numMultipliers = ip.numCons + ip.numVars + ip.numCompPairs;
  resizeDoubles(ctx, &a.iterate.multipliers, (uint64_t)std::max(1, a.iterate.numMultipliers));
  return 1;
}

// The start values of the group's scalars; trustRadius first, as DeltaI
// derives from it.
void setStartScalars(ODX_context *ctx, bool crossover) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const ResolvedOptions &r = ctx->resolved;
  SolveProgress &s = ctx->progress;
  const int n = ip.numVars;

  a.trust.trustRadius = ip.isLP != 0 ? LP_TRUST_RADIUS : sqrt((double)n) * ctx->options.delta;
  a.trust.DeltaI = a.misqp.DeltaIPrev = floor(a.trust.trustRadius);
  if (!crossover) {
    a.step.stepNorm = 0.0;
    s.absFeasError = s.absOptError = ERROR_UNKNOWN;
  }
  a.sqp.sqpMode = r.algorithm == ALGORITHM_SQP && ip.isLP == 0 && ctx->header.isQpSubsolver == 0 ? 1 : 0;
  a.misqp.misqpMode = r.algorithm == ALGORITHM_SQP && ctx->header.isMipProblem != 0 ? 1 : 0;

  a.merit.penaltyCap = PENALTY_CAP;
  a.eqp.boundHitTol = BOUND_HIT_TOL;
  a.cauchy.cauchySearchFactor = CAUCHY_SEARCH_FACTOR;
  a.iterate.xNorm = vectorNorm(ctx, n, ip.x);
  a.iterate.multEstimate = 0.0;
  a.termination.optErrParts[0] = a.termination.optErrParts[1] = ERROR_UNKNOWN;
  a.trust.lpRadiusChange = 1.0;
  a.cauchy.cauchyStepCap = a.cauchy.segmentStart = a.eqp.alphaEQP = FULL_STEP;
  a.trust.lpRadiusRatio = LP_RADIUS_RATIO;
  a.eqp.eqpReg = a.eqp.eqpRegPrev = a.trust.normdI = 0.0;

  a.step.stepAccepted = 1;
  a.termination.gradRetryAllowed = a.termination.lp2RetryAllowed = 1;
  a.trust.lpTrialCount = 1;
  a.sqp.sqpHistory = 1;
  a.trust.lpRadiusDirection = -1;
  a.trust.lpRadiusSearch = ip.isBoundConstrained != 0 ? 1 : 0;
  a.workingSet.skipLpStep = a.eqp.directEqp = a.eqp.eqpDirectFailed = 0;
  a.merit.predLinFeasible = a.lp.infeasUnreducible = 0;
  a.merit.penaltyRaiseFlag = a.merit.penaltyHighCount = a.merit.penaltyCutCount = a.trust.lpRadiusContinue = 0;
  a.termination.stationaryStart = a.lp.lpStatus = a.sqp.qpMode = a.sqp.qpModePrev = a.sqp.qpFallback =
      a.step.trialPending = 0;
  a.termination.multiplierSource = a.termination.lpLambdaValid = a.termination.infeasStationary = 0;
  a.misqp.misqpBetterXRestart = a.misqp.betterXRestartCount = a.misqp.misqpHessRescaled = a.misqp.rescaleCount = 0;
  a.misqp.misqpRelaxRestart = a.misqp.relaxRestartCount = 0;
  a.stats.crossoverIters = a.termination.crossoverFailed = 0;
  // An LP's constant derivatives are taken afresh once per solve.
  a.iterate.lpGradientEvaluated = a.iterate.lpHessianEvaluated = 0;
  resetActiveSetRetries(ctx->progress);
}

// The LP engine is loaded whole at its first LP; a structure-keeping
// restart reloads only when no LP was solved yet.
void setLpLoadFlags(ActiveSetState &a, bool keepStructure) {
  if (!keepStructure) {
    a.lpEngine.lpReload = 1;
    a.lp.lpSolved = 0;
  } else if (a.lp.lpSolved == 0) {
    a.lpEngine.lpReload = 1;
  }
}

// The start point as the current iterate, with its saved values.
void takeStartPoint(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  const int n = ip.numVars, m = ip.numCons;
  std::copy(ip.x, ip.x + n, a.iterate.xCur);
  std::copy(ip.x, ip.x + n, a.iterate.xPrev);
  std::copy(ip.c, ip.c + m, ip.cSaved);
  std::copy(ip.lambda, ip.lambda + m + n, ip.lambdaSaved);
  std::copy(ip.lambda, ip.lambda + m + n, a.iterate.multipliers);
  std::fill(a.iterate.multipliers + m + n, a.iterate.multipliers + a.iterate.numMultipliers, 0.0);
  a.iterate.fCur = ip.obj;
}

// Both messages when the objective and a constraint are undefined; the row
// residuals are computed either way.  false when the start is unusable.
bool startValuesDefined(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  bool defined = true;
  if (!isfinite(ip.obj)) {
    setEvalSucceeded(ctx, 0);
    logUndefinedObjectiveAtStart(ctx);
    defined = false;
  }
  const RowSource src{ip.numCons, ip.c, ip.cLo, ip.cUp, ip.cBndClass, a.iterate.xCur};
  const int undefined = computeRowResiduals(ctx, src, a.dims.numEqRows, a.rows.conRowIndex, a.rows.rowResidual);
  if (undefined >= 0) {
    setEvalSucceeded(ctx, 0);
    logUndefinedConstraintAtStart(ctx, undefined);
    defined = false;
  }
  return defined;
}

// The feasibility error of the user's point, and its scale outside a
// crossover.
void measureStartFeasibility(ODX_context *ctx, bool crossover) {
  const ProblemData &p = ctx->problem;
  SolveProgress &s = ctx->progress;
  double varErr = 0.0, conErr = 0.0;
  s.absFeasError = computeFeasError(p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds, &varErr, &conErr);
  if (!crossover) s.feasScale = std::max(1.0, s.absFeasError);
}

// MISQP: a feasible start is the first incumbent.
void startIncumbent(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const bool feasible = ctx->options.feastol >= ctx->progress.absFeasError;
  if (feasible)
    a.misqp.misqpBestObj = objInternalToUser(ctx, ip.obj);
  else
    a.misqp.misqpBestObj = maximizing(ctx) ? -NO_INCUMBENT_OBJ : NO_INCUMBENT_OBJ;
  ctx->driverResults.mipIncumbentFound = feasible ? 1 : 0;
  a.misqp.restartRefObj = a.misqp.misqpBestObj;
  if (a.misqp.misqpBestX != nullptr) varsInternalToUser(ctx, ip.x, a.misqp.misqpBestX);
  if (a.misqp.misqpBestC != nullptr) consInternalToUser(ctx, ip.c, a.misqp.misqpBestC);
}

void printStartLines(ODX_context *ctx, bool crossover) {
  const ActiveSetState &a = ctx->activeSet;
  const int outlev = ctx->options.outlev;
  if (outlev <= 1) return;
  if (!crossover && a.misqp.misqpMode == 0)
    printIterHeader(ctx, outlev, 0, ctx->internal.obj, ctx->progress.absFeasError);
  if (ctx->lateOptions.debug == 1) writeActiveSetDebugHeaders(ctx);
}

// Outside a crossover: the termination test at the start point.
void testStartPoint(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  projectMultiplierSigns(ip.numCons, ip.cBndClass, ip.cLo, ip.cUp, ip.c, ip.numVars, ip.xBndClass, ip.xLo, ip.xUp,
                         ip.x, ip.lambda);
  activeSetTermination(ctx, 1);
  if (ctx->progress.converged == 0) return;
  printMessage(ctx, "\nWARNING: The initial point is a stationary point and only the first order\n");
  printMessage(ctx, "         optimality conditions have been verified.\n");
  ctx->activeSet.termination.stationaryStart = 1;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  closeDebugFilesAS(ctx);
}

// In a crossover: the working set and LP radius guessed from the barrier's
// solution, which is kept as the best point to fall back on.
void startCrossover(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const ProblemData &p = ctx->problem;
  const SolveProgress &s = ctx->progress;
  saveBestPoint(ctx, p.x, p.lambda, p.c, p.objGrad, p.jac, s.absFeasError, s.absOptError, p.obj);
  initialWorkingSet(kernelRoute(ctx), ctx->activeSet, ctx->internal);
  a.trust.lpTrustRadius = initialLpRadius(ctx->activeSet, ctx->internal);
  setCrossoverStartStep(ctx);
}

}  // namespace

void setCrossoverStartStep(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  const int n = ctx->internal.numVars;
  if (ctx->header.isNodeSubsolver != 0 && ctx->crossoverBarrierCode <= ODX_RC_INFEASIBLE) {
    a.trust.lpTrustRadius = std::max(a.trust.lpTrustRadius, NODE_MIN_LP_RADIUS);
    a.workingSet.skipLpStep = 0;
  } else if (a.workingSet.workingSetSize <= n) {
    a.workingSet.skipLpStep = 1;
  } else {
    a.workingSet.skipLpStep = 0;
    if (ctx->options.bar_maxcrossit < 2) {
      ctx->solveStatus = SOLVE_STATUS_DONE;
      a.termination.crossoverFailed = 1;
      if (ctx->options.outlev > 1) printMessage(ctx, "Crossover mode unable to improve solution\n");
    }
  }
  a.trust.trustRadius = sqrt((double)n) * a.trust.lpTrustRadius / a.trust.lpRadiusRatio;
}

int activeSetInit(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  const bool crossover = crossoverRun(ctx);
  const bool keepStructure = ctx->header.restartPending == RESTART_KEEP_STRUCTURE;
  const bool constrained = ip.isUnconstrained == 0;
  ctx->solveStatus = SOLVE_STATUS_RUNNING;
  ctx->progress.algorithmStarted = 1;
  if (openDebugFilesAS(ctx) == 0) {
    ctx->solveStatus = SOLVE_STATUS_DONE;
    return 0;
  }

  resolveActiveSetFactorKind(ctx->activeSet.systems, ctx->resolved.linsolver, ctx->internal.numVars);
  if (!keepStructure && buildStructure(ctx) == 0) return failInit(ctx);
  setStartScalars(ctx, crossover);
  setLpLoadFlags(a, keepStructure);
  setActiveSetSolverControls(ctx);
  if (constrained) {
    resetLPState(ctx->activeSet.lp, ctx->activeSet.dims);
    a.trust.lpTrustRadius = a.trust.lpRadiusRatio * a.trust.trustRadius / sqrt((double)ip.numVars);
  }

  takeStartPoint(ctx);
  if (!startValuesDefined(ctx)) {
    ctx->returnCode = ODX_RC_EVAL_ERR;
    return failInit(ctx);
  }
  countRowEntries(ctx->activeSet.rows, ctx->activeSet.dims, ctx->internal);
  ctx->returnCode = buildRowMatrix(ctx, ip.objGrad, ip.jac, a.iterate.xCur);
  if (ctx->returnCode < 0) return failInit(ctx);
  a.iterate.gradInfNormPrev = a.iterate.gradInfNorm;
  a.termination.gradInfNormStart = a.iterate.gradInfNorm;
  saveQuasiNewtonDerivatives(ctx);
  if (constrained) buildLPPatternOfState(ctx->activeSet, ctx->internal.numVars);

  a.iterate.l1Infeas = infeasNormL1(ctx->activeSet.dims, a.rows.rowResidual);
  measureStartFeasibility(ctx, crossover);
  if (a.misqp.misqpMode != 0) startIncumbent(ctx);
  a.iterate.multEstimate = 0.0;
  printStartLines(ctx, crossover);

  if (crossover)
    startCrossover(ctx);
  else
    testStartPoint(ctx);
  return 1;
}
