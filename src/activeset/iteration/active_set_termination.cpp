/*
 * Judges the point an iteration ended on and either marks the solve converged, sets a stopping
 * code, or leaves the code at 0 so the solve goes on. Control runs in a fixed order: an accepted
 * point is copied to the user's space, its errors are measured, and the feasible flag, the
 * infeasibility tests and the small-change counters are updated before the decision reads them.
 * Multipliers from other sources replace the internal ones when they give a smaller optimality
 * error. The results are shared through the progress fields of the context, so moving a step makes
 * later ones read values of an earlier point.
 */
#include "activeset/iteration/active_set_termination.h"

#include <math.h>

#include <algorithm>

#include "activeset/iteration/active_set_exit.h"
#include "activeset/iteration/misqp_restarts.h"
#include "activeset/iteration/row_multipliers.h"
#include "core/memory.h"
#include "core/objective_sense.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "problem/mapping/user_internal_maps.h"
#include "problem/measures/complementarity.h"
#include "problem/measures/error_measures.h"
#include "problem/problem_data/internal_problem.h"

namespace {

// The optimality error of the internal point with lambda (m' + n', its
// bound multipliers adjusted in place); parts gets the stationarity and the
// complementarity part.
double activeSetOptError(ODX_context *ctx, double *lambda, double parts[2]) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  ScratchBlock<double> work(ctx, (uint64_t)ip.numVars);
  double err = computeOptError(0, ip.numVars, ip.numCons, ip.nnzJ, lambda, ip.jac, ip.jacIndexVars, ip.jacIndexCons,
                               ip.objGrad, ip.cBndClass, ip.cLo, ip.cUp, ip.xBndClass, ip.xLo, ip.xUp, a.iterate.xCur,
                               ip.cSaved, work.get(), &parts[0], &parts[1]);
  if (ip.numCompPairs > 0 && a.iterate.multipliers != nullptr) {
    // The pairs' multipliers estimated from the stationarity residual
    // complete it; the error is the larger of what is left of it (with the
    // complementarity of the bounds and constraints) and the pairs' own.
    double *pairs = a.iterate.multipliers + (a.iterate.numMultipliers - ip.numCompPairs);
    // The pairs' multipliers are the tail of the array: with 10 multipliers and 3 pairs they start
    // at index 7. work is handed on from computeOptError, so this call has to follow it.
    const double stationarity = initCompMultipliers(ctx, a.iterate.xCur, pairs, work.get());
    parts[0] = stationarity;
    err = std::max({stationarity, parts[1], compViolationSlack(ctx, a.iterate.xCur, pairs)});
  }
  return err;
}

constexpr double MACHINE_EPS = 0x1p-52;
constexpr double NODE_FEAS_TOL = 1e-6;        // feasibility of a mixed-integer node sub-solve
constexpr double NODE_LP_FEAS_ERROR = 1e-4;   // an optimal node LP this close counts as feasible
constexpr double FSTOPVAL_OFF = 1e20;         // |fstopval| at or beyond this disables it
constexpr double INFEAS_ROW_SCALE = 1e-8;     // infeasibility per row that is worth reducing
constexpr double INFEAS_SMALL_REDUCTION = 0.01;
constexpr double TINY_RELATIVE_STEP = 1e-10;  // a step this small relative to ||x|| + 1 moves nothing
constexpr double STUCK_STEP_FACTOR = 0.01;    // with infeastol: a step too small to reduce infeasibility
constexpr double STUCK_FEAS_ERROR = 1e-4;     // below this an infeasible point is not declared stuck
constexpr double LP_UNBOUNDED_FEAS = 1e-6;    // an LP step this feasible makes an unbounded ray believable
constexpr double NEAR_OPTIMAL_FACTOR = 100.0;
constexpr int NODE_STAGNATION_ITERS = 99;
constexpr double NODE_STAGNATION_RATIO = 0.9999;

// LpStatus values the decision reads.
constexpr int LP_OPTIMAL = 0;
constexpr int LP_UNBOUNDED = 1;
constexpr int LP_LIMIT = 2;
constexpr int LP_ERROR = 3;
constexpr int LP_INFEASIBLE = 4;
// Unlike status 1, which lpProblemCode checks against the feasibility error or the engine's own
// flag, this one yields the unbounded code without a further check.
constexpr int LP_UNBOUNDED_REPORTED = 5;

bool nodeSubsolve(const ODX_context *ctx) { return ctx->header.isNodeSubsolver != 0; }
bool feasiblePoint(const ODX_context *ctx) { return ctx->progress.currentPointFeasible != 0; }
// Reads the flag that updateFeasibleFlag sets, so the code is right only for a call made after it.
int limitCode(const ODX_context *ctx, int feasibleCode, int infeasibleCode) {
  return feasiblePoint(ctx) ? feasibleCode : infeasibleCode;
}
// f must be in the user's sense. With objrange 1e20, a maximization is out of range above 1e20 and
// a minimization below -1e20.
bool beyondObjRange(const ODX_context *ctx, double f) {
  const double range = ctx->options.objrange;
  return maximizing(ctx) ? f > range : f < -range;
}

// Works on the user's x and c, so currentPointToUser must have run for this point. The
// complementarity violation comes from the internal point instead, and the larger of the two
// counts.
void measureFeasibility(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  SolveProgress &s = ctx->progress;
  double varErr = 0.0, conErr = 0.0;
  s.absFeasError = computeFeasError(p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, p.c, p.cLoBnds, p.cUpBnds, &varErr, &conErr);
  if (ctx->internal.numCompPairs > 0)
    s.absFeasError = std::max(s.absFeasError, compViolation(ctx, ctx->activeSet.iterate.xCur));
}

// The internal multipliers, replaced by each alternative that gives a
// smaller optimality error.
void chooseMultipliers(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  SolveProgress &s = ctx->progress;
  const int mi = ip.numCons + ip.numVars;
  // 0 means the multipliers already in ip.lambda stay; 3 marks those of the LP and 4 those of the
  // EQP.
  a.termination.multiplierSource = 0;
  ScratchBlock<double> candidate(ctx, (uint64_t)mi);
  double *lam = candidate.get();
  auto tryCandidate = [&](int source) {
    double parts[2];
    const double err = activeSetOptError(ctx, lam, parts);
    // Ties keep the earlier choice, and the negated form also rejects a NaN error. With errors
    // 1e-3 for the current multipliers, 1e-5 for the LP and 1e-4 for the EQP, source 3 wins.
    if (!(err < s.absOptError)) return;
    s.absOptError = err;
    a.termination.optErrParts[0] = parts[0];
    a.termination.optErrParts[1] = parts[1];
    // activeSetOptError has adjusted the bound multipliers in lam, so what is copied is exactly
    // the set that gave err.
    std::copy(lam, lam + mi, ip.lambda);
    a.termination.multiplierSource = source;
  };
  if (a.termination.lpLambdaValid != 0) {
    std::copy(a.termination.lpLambda, a.termination.lpLambda + mi, lam);
    tryCandidate(3);
  }
  // The EQP multipliers as they stand, no row elastic.
  rowMultipliersToInternal(ctx, a.eqp.eqpMultipliers, nullptr, lam);
  tryCandidate(4);
}

// The error of ip.lambda comes first because chooseMultipliers compares its candidates with it.
// lambdaSaved is filled last and so holds the chosen multipliers with their adjusted bound part.
void measureOptimality(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  InternalProblem &ip = ctx->internal;
  SolveProgress &s = ctx->progress;
  s.absOptError = activeSetOptError(ctx, ip.lambda, a.termination.optErrParts);
  if (ctx->stats.minorIters >= 1) chooseMultipliers(ctx);
  std::copy(ip.lambda, ip.lambda + ip.numCons + ip.numVars, ip.lambdaSaved);
}

void updateFeasibleFlag(ODX_context *ctx, bool accepted) {
  const ProblemData &p = ctx->problem;
  const OptionFields &o = ctx->options;
  SolveProgress &s = ctx->progress;
  // The scaled tolerance is capped by the absolute one: with feastol 1e-6 and feastol_abs 1e-3, a
  // feasScale of 100 gives 1e-4, while 1e4 would give 1e-2 and is cut to 1e-3.
  const double t = nodeSubsolve(ctx) ? NODE_FEAS_TOL : std::min(s.feasScale * o.feastol, o.feastol_abs);
  // Saved before the flag changes, since the ftol count needs both ends of the step feasible.
  // After a rejected step the flag keeps its value.
  s.prevPointFeasible = s.currentPointFeasible;
  if (accepted)
    s.currentPointFeasible =
        isFeasibleWithTols(ctx, p.n, p.m, p.x, p.xLoBnds, p.xUpBnds, s.absFeasError, t, p.c, p.cLoBnds, p.cUpBnds);
  s.consecFeasibleIters = s.currentPointFeasible != 0 ? s.consecFeasibleIters + 1 : 0;
  // Comes after the counter, so a node point let in only by this looser test does not lengthen the
  // feasible run in this call.
  if (nodeSubsolve(ctx) && ctx->internal.isLP != 0 && ctx->activeSet.lp.lpStatus == LP_OPTIMAL &&
      s.absFeasError < NODE_LP_FEAS_ERROR)
    s.currentPointFeasible = 1;
}

// The step tests that may call the point an infeasible stationary point
// or ask for a larger penalty.
void infeasibilityTests(ODX_context *ctx, double stepNorm, double xScale) {
  ActiveSetState &a = ctx->activeSet;
  const SolveProgress &s = ctx->progress;
  const OptionFields &o = ctx->options;
  const bool stationaryCandidate = ctx->internal.isUnconstrained == 0 && !feasiblePoint(ctx) &&
                                   ctx->stats.minorIters >= 1;
  // The LP was solved to optimality and still promises almost no reduction. With 50 rows the
  // infeasibility must be at least 5e-7 to matter; with radius 1, infeastol 1e-8 and a starting
  // infeasibility of 20, a reduction below 2e-7 counts as none.
  if (stationaryCandidate && a.lp.linFeasible == 0 &&
      a.lp.infeasAtLpStart >= std::max(1, a.dims.numRows) * INFEAS_ROW_SCALE &&
      a.lp.achievableReduction < a.trust.lpTrustRadius * o.infeastol * std::max(1.0, a.lp.infeasAtLpStart) &&
      a.lp.achievableReduction < INFEAS_SMALL_REDUCTION && a.lp.lpStatus == LP_OPTIMAL)
    a.termination.infeasStationary = 1;
  // xScale is ||x|| + 1, so at ||x|| = 99 a step below 1e-8 gets here.
  if (stepNorm < xScale * TINY_RELATIVE_STEP && !feasiblePoint(ctx) && a.workingSet.skipLpStep == 0) {
    // Below its cap the penalty is raised first, and this branch calls the point infeasible only
    // once that remedy is used up. The raise flag also holds back the xtol and no-improvement
    // stops in stopCode.
    if (ctx->activeSet.modes.nu < a.merit.penaltyCap)
      a.merit.penaltyRaiseFlag = 1;
    else if (a.lp.lpStatus == LP_OPTIMAL && stepNorm < xScale * STUCK_STEP_FACTOR * o.infeastol &&
             s.absFeasError >= STUCK_FEAS_ERROR)
      a.termination.infeasStationary = 1;
    if (nodeSubsolve(ctx) && a.lp.infeasUnreducible != 0) a.termination.infeasStationary = 1;
  }
}

// Each component is tested against its own size: at x = 9 and xtol 1e-12 the limit is 1e-11. The
// added 1 keeps the limit positive at x = 0, and a NaN step is not small.
bool smallStep(const ODX_context *ctx) {
  const ActiveSetState &a = ctx->activeSet;
  const double xtol = ctx->options.xtol;
  for (int j = 0; j < ctx->internal.numVars; j++)
    if (!(fabs(a.step.activeSetStep[j]) < (fabs(a.iterate.xCur[j]) + 1.0) * xtol)) return false;
  return true;
}

// The code of an LP problem once a minor iteration was taken.
int lpProblemCode(const ODX_context *ctx, double f) {
  const ActiveSetState &a = ctx->activeSet;
  // Every path from here returns a named code and none returns 0, so an LP problem that is not
  // optimal stops after its first minor iteration.
  if (nodeSubsolve(ctx)) {
    if (a.lp.lpStatus == LP_LIMIT) return limitCode(ctx, ODX_RC_ITER_LIMIT_FEAS, ODX_RC_ITER_LIMIT_INFEAS);
    if (a.lp.lpStatus == LP_ERROR) return ODX_RC_LP_SOLVER_ERR;
  }
  if (feasiblePoint(ctx) && beyondObjRange(ctx, f)) return ODX_RC_UNBOUNDED;
  if (a.lp.lpStatus == LP_UNBOUNDED_REPORTED) return ODX_RC_UNBOUNDED;
  // A feasible point with an unbounded LP is reported as unbounded only when the feasibility error
  // is below 1e-6 or the engine itself flagged it; otherwise the result is no improvement.
  if (feasiblePoint(ctx)) {
    if (a.lp.lpStatus != LP_UNBOUNDED) return ODX_RC_FEAS_NO_IMPROVE;
    return ctx->progress.absFeasError < LP_UNBOUNDED_FEAS || a.lpEngine.lpUnbounded != 0 ? ODX_RC_UNBOUNDED
                                                                                : ODX_RC_FEAS_NO_IMPROVE;
  }
  // At an infeasible point an unbounded LP says nothing about the objective, so it is reported as
  // infeasible, not as unbounded.
  return a.lp.lpStatus == LP_INFEASIBLE || a.lp.lpStatus == LP_UNBOUNDED ? ODX_RC_INFEASIBLE : ODX_RC_INFEAS_NO_IMPROVE;
}

int iterationAndEvaluationLimits(const ODX_context *ctx) {
  const SolveStatistics &st = ctx->stats;
  const OptionFields &o = ctx->options;
  // The crossover has its own iteration limit, which applies only while it is active, on top of
  // the overall one.
  const bool crossoverOut =
      ctx->progress.crossoverActive != 0 && ctx->activeSet.stats.crossoverIters >= o.bar_maxcrossit;
  if (st.iters >= ctx->resolved.maxit || crossoverOut)
    return limitCode(ctx, ODX_RC_ITER_LIMIT_FEAS, ODX_RC_ITER_LIMIT_INFEAS);
  // A maxfevals below 1 switches this limit off.
  if (o.maxfevals >= 1 && st.fcEvals >= o.maxfevals)
    return limitCode(ctx, ODX_RC_FEVAL_LIMIT_FEAS, ODX_RC_FEVAL_LIMIT_INFEAS);
  return 0;
}

int timeLimits(const ODX_context *ctx) {
  return solveTimeUsedUp(ctx) ? limitCode(ctx, ODX_RC_TIME_LIMIT_FEAS, ODX_RC_TIME_LIMIT_INFEAS) : 0;
}

// The stopping code when the point is neither optimal nor at fstopval; 0
// while the solve goes on.
int stopCode(const ODX_context *ctx, double f, double stepNorm) {
  const ActiveSetState &a = ctx->activeSet;
  const SolveProgress &s = ctx->progress;
  const SolveStatistics &st = ctx->stats;
  const OptionFields &o = ctx->options;
  const bool minorTaken = st.minorIters >= 1;
  const bool accepted = a.step.stepAccepted != 0;
  int code = 0;
  // An LP problem skips the step-size and objective-change tests below; before its first minor
  // iteration only the limits can stop it.
  if (ctx->internal.isLP != 0 && a.stats.lpCount >= 1) {
    if (minorTaken) return lpProblemCode(ctx, f);
    code = iterationAndEvaluationLimits(ctx);
    return code != 0 ? code : timeLimits(ctx);
  }
  if (minorTaken) {
    if (a.termination.infeasStationary != 0) return ODX_RC_INFEASIBLE;
    if (accepted && feasiblePoint(ctx) && beyondObjRange(ctx, f)) return ODX_RC_UNBOUNDED;
  }
  if ((code = iterationAndEvaluationLimits(ctx)) != 0) return code;
  // A small step is no reason to stop while a larger penalty is requested or the LP step is being
  // skipped, as the next step may then differ.
  if (minorTaken && s.xtolCount >= o.xtol_iters && a.merit.penaltyRaiseFlag == 0 && a.workingSet.skipLpStep == 0)
    return limitCode(ctx, ODX_RC_FEAS_XTOL, ODX_RC_INFEAS_XTOL);
  // ftolCount grows only at feasible points, so this code needs no infeasible twin.
  if (st.iters >= 1 && accepted && s.ftolCount >= o.ftol_iters) return ODX_RC_FEAS_FTOL;
  if (minorTaken && (a.trust.trustRadius < MACHINE_EPS || stepNorm < MACHINE_EPS) && a.merit.penaltyRaiseFlag == 0)
    return limitCode(ctx, ODX_RC_FEAS_NO_IMPROVE, ODX_RC_INFEAS_NO_IMPROVE);
  // Takes effect from the 100th feasible test in a row: with a history maximum of 1000, an
  // objective still above 999.9 counts as stagnation.
  if (nodeSubsolve(ctx) && s.consecFeasibleIters > NODE_STAGNATION_ITERS &&
      a.iterate.fCur > NODE_STAGNATION_RATIO * s.objHistoryMax)
    return ODX_RC_FEAS_NO_IMPROVE;
  // The clock is asked last, so a more specific reason found on the same pass wins.
  return timeLimits(ctx);
}

// The decision: the converged flag, or returnCode (0 while the solve goes on).
void decide(ODX_context *ctx, double f, double stepNorm, bool accepted) {
  SolveProgress &s = ctx->progress;
  const OptionFields &o = ctx->options;
  const bool fstopvalMet = feasiblePoint(ctx) && fabs(o.fstopval) < FSTOPVAL_OFF &&
                           (maximizing(ctx) ? f >= o.fstopval : f <= o.fstopval);
  // With opttol 1e-6 and opttol_abs 1e-3, an optScale of 50 gives 5e-5.
  const double optTol = std::min(s.optScale * o.opttol, o.opttol_abs);
  // Optimality is tested before fstopval, so a point that meets both does not set the fstopval
  // flags.
  if (feasiblePoint(ctx) && s.absOptError < optTol && stationarityMeasurable(ctx, optTol)) {
    s.converged = 1;
    ctx->returnCode = 0;
    // After a rejected step activeSetTermination has not copied the point to the user's space, so
    // it is done here.
    if (!accepted) {
      ctx->problem.obj = f;
      currentPointToUser(ctx);
    }
    return;
  }
  if (fstopvalMet) {
    ctx->header.fstopvalReached = 1;
    s.fstopvalHit = 1;
    s.converged = 1;
    ctx->returnCode = 0;
    return;
  }
  int code = stopCode(ctx, f, stepNorm);
  // With optTol 1e-6, an error of 5e-5 turns these two feasible codes into near-optimal. Limit
  // codes are left as they are.
  if ((code == ODX_RC_FEAS_XTOL || code == ODX_RC_FEAS_NO_IMPROVE) && s.absOptError < NEAR_OPTIMAL_FACTOR * optTol)
    code = ODX_RC_NEAR_OPT;
  ctx->returnCode = code;
}

}  // namespace


int activeSetTermination(ODX_context *ctx, int pass) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  SolveProgress &s = ctx->progress;
  const SolveStatistics &st = ctx->stats;
  const OptionFields &o = ctx->options;
  const bool accepted = a.step.stepAccepted != 0;
  const bool unconstrained = ip.isUnconstrained != 0;
  const bool firstPass = pass == 1;

  // Both flags belong to a single pass; a value left from the last one would make stopCode act on
  // an old step.
  a.merit.penaltyRaiseFlag = 0;
  a.termination.infeasStationary = 0;
  const double f = objInternalToUser(ctx, a.iterate.fCur);

  if (unconstrained)
    s.optScale = std::max(1.0, std::min(fabs(a.iterate.fCur), a.termination.gradInfNormStart));
  else if (accepted)
    s.optScale = std::max(1.0, a.iterate.gradInfNorm);

  // Has to precede measureFeasibility, which reads the user's x and c.
  if (accepted) currentPointToUser(ctx);
  // Without constraints the gradient norm is itself the optimality error, and no multipliers are
  // needed.
  if (accepted && unconstrained) {
    s.absFeasError = 0.0;
    s.absOptError = a.termination.optErrParts[0] = a.iterate.gradInfNorm;
    a.termination.optErrParts[1] = 0.0;
  } else {
    if (accepted) measureFeasibility(ctx);
    measureOptimality(ctx);
  }

  // A retry pass tests the same point again: it neither records it in the
  // history nor counts it as another small change.
  if (accepted && firstPass) recordObjectiveHistory(ctx, a.iterate.fCur);
  updateFeasibleFlag(ctx, accepted);

  const double stepNorm = a.step.stepNorm;
  const double xScale = blasDnrm2(ctx, ip.numVars, a.iterate.xCur, 1) + 1.0;
  infeasibilityTests(ctx, stepNorm, xScale);

  // Rejected steps and retry passes leave both counters as they are, neither adding to them nor
  // resetting them.
  if (firstPass && st.iters >= 1 && accepted) {
    s.xtolCount = ip.numVars < 1 || smallStep(ctx) ? s.xtolCount + 1 : 0;
    const double fp = objInternalToUser(ctx, s.objHistory[1]);
    // Entry 1 is taken as the previous objective, valid only once two are recorded. With f = 999
    // and ftol 1e-6, a change of up to 1e-3 is flat.
    const bool flat = s.objHistoryCount >= 2 && fabs(f - fp) <= (fabs(f) + 1.0) * o.ftol;
    s.ftolCount = flat && feasiblePoint(ctx) && s.prevPointFeasible != 0 ? s.ftolCount + 1 : 0;
  }

  // Compared before decide, which may overwrite the user's objective, and used only afterwards.
  const bool incumbentBetter = a.misqp.misqpMode != 0 && misqpIncumbentBetter(ctx, f);
  decide(ctx, f, stepNorm, accepted);
  if (a.misqp.misqpMode != 0) misqpAfterTermination(ctx, f, incumbentBetter);
  return ctx->returnCode;
}
