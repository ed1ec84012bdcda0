// The Direct step: factor the KKT matrix with the smallest Hessian shift
// that gives it the right inertia, solve for the Newton step of the
// barrier problem (with a predictor-corrector step under the rules that
// choose mu from it), cut the step to the boundary and decide whether the
// main loop tries it or falls back to a CG step.
#include "barrier/steps/direct_step.h"
#include "barrier/basics/barrier_jacobian.h"

#include <math.h>

#include <algorithm>

#include "barrier/basics/slack_products.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/steps/direct_step_qr.h"
#include "barrier/steps/mu_rules.h"
#include "core/log_writer.h"
#include "core/numeric_utils.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/kernels/vector_helpers.h"
#include "options/option_table.h"
#include "output/debug_files.h"
#include "problem/problem_data/internal_problem.h"

namespace {

// A step shorter than this is never tried.
constexpr double SHORTEST_STEP = 1e-10;
// After a large Hessian shift the step must be at least this long.
constexpr double SHORTEST_STEP_AFTER_SHIFT = 0.01;
// Above this shift the step is a regularized one, not the Newton step.
constexpr double LARGE_SHIFT = 1e-6;
// The first shift when the last one was (almost) 0, and the growth of
// later shifts with and without a previous shift to start from.
constexpr double FIRST_SHIFT = 1e-4;
constexpr double TINY_SHIFT = 1e-15;
constexpr double SHIFT_GROWTH_FRESH = 100.0;
constexpr double SHIFT_GROWTH_WARM = 8.0;
constexpr double SHIFT_DECAY = 0.4;
// The quality-function search on the corrector scale.
constexpr int QUALITY_MIN_EVALS = 3;
constexpr int QUALITY_NARROW_EVALS = 12;
constexpr int QUALITY_MAX_EVALS = 24;
constexpr double GOLDEN_LOW = 0.382;
constexpr double GOLDEN_HIGH = 0.618;

FILE *directDebugFile(const ODX_context *ctx) {
  if (ctx->lateOptions.debug != 1 || ctx->options.outlev <= 0 || ctx->barrier.debug.fpdebug == nullptr) return nullptr;
  return ctx->barrier.debug.fpdebug->direct;
}

void writeDebugHeader(const ODX_context *ctx, FILE *file) {
  if (file == nullptr || ctx->stats.iters != 0 || ctx->stats.minorIters != 0) return;
  fprintf(file, "%s (Barrier Algorithm)\nDirect Step information\n\n", RELEASE_STRING);
  fprintf(file,
          "  Iter     mu      muDYN     cutAS_P   cutAS_D   ||dAS||  ||dlAS||"
          "  ||dCC||  ||dlCC||  |    ||d||    ||dl||    alpha_P   alpha_D   Result"
          "    pertH   regKKT\n");
  for (int i = 0; i < 156; i++) fputc('-', file);
  fputc('\n', file);
}

bool predictorCorrectorOn(const ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  return muRuleInForce(b.modes).predictorCorrector && b.muRule.muSafeguard == 0 && b.merit.watchdogState == 0 &&
         b.layout.numSlacks >= 1;
}

bool startShiftDue(const ODX_context *ctx) {
  return ctx->barrier.feasibility.initShiftPending != 0 && ctx->barrier.modes.initPt == 1;
}

// Step lengths of the current step (stepD, lambdaStep) and each slack's
// step ratio.
void cutToBoundary(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  zeroHonouredFixedSteps(b.layout, ctx->internal, b.step.stepD);
  const BoundaryStep cut = stepToBoundary(b, ctx->internal, b.iterate.primal, b.step.stepD, b.iterate.lambda,
                                          b.step.lambdaStep, b.step.fracToBoundary);
  b.step.maxStepLength = cut.maxStepLength;
  b.step.alphaPrimal = cut.alphaPrimal;
  b.step.alphaDual = cut.alphaDual;
  for (int l = 0; l < b.layout.numSlacks; l++) {
    const double ds = b.step.stepD[b.layout.numBarVars + l];
    b.step.slackStepRatio[l] = ds < 0.0 ? std::min(1.0, -b.step.fracToBoundary / ds) : 1.0;
  }
}

// The factorization loop: attempt 0 without a shift, then up to budget
// shifted attempts.  True when an attempt gave the KKT matrix an
// acceptable inertia.
bool factorWithInertiaControl(ODX_context *ctx, int budget) {
  BarrierState &b = ctx->barrier;
  const int64_t expected = b.systems.kktPatternMode == 2 ? b.layout.numRows - b.layout.numPairs : b.layout.numRows;
  return factorWithShifts(b.systems, ctx->progress.linsolverRetry, budget, [&](int) {
    barrierKKTassemble(ctx, 1);
    if (ctx->returnCode < 0) return -1;
    barrierKKTfactor(ctx, expected);
    if (ctx->returnCode < 0) return -1;
    return kktInertiaAcceptable(b.systems.kktSystem, expected) ? 1 : 0;
  });
}

// rhs = -(g - J^T lambda; residual) with g = barGrad, its slack entries 0
// for an affine-scaling step.  Then the solve into stepD and lambdaStep.
void solveNewtonStep(ODX_context *ctx, bool affine) {
  BarrierState &b = ctx->barrier;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  double *rhs = b.work.kktRhs;
  for (int j = 0; j < nP; j++) rhs[j] = (affine && j >= b.layout.numBarVars) ? 0.0 : b.iterate.barGrad[j];
  // J^T lambda in the solve's reduced right-hand side, written only once
  // rhs is formed (a primal work vector of its own would be one more
  // written at every Direct step).
  double *jtl = b.work.kktSolution;
  barrierJacTransVec(ctx, b.iterate.lambda, jtl);
  for (int j = 0; j < nP; j++) rhs[j] -= jtl[j];
  for (int r = 0; r < nR; r++) rhs[nP + r] = b.iterate.residual[r];
  for (int k = 0; k < nP + nR; k++) rhs[k] = -rhs[k];
  barrierKKTsolve(ctx, b.work.primalWork2, b.step.stepD, b.step.lambdaStep, rhs, b.work.kktSolution, b.work.kktWork1,
                  b.work.kktWork2, 0, 0);
}

// The affine-scaling step of the predictor-corrector: dz and dlambda.
struct AffineStep {
  const double *dz;
  const double *dlambda;
};

// The corrector: the right-hand side is zero except on the slacks, where
// it carries the target m (less the second-order term of the affine step
// as the rule asks).
void solveCorrector(ODX_context *ctx, const MuRuleEntry &rule, double target, double alphaP, double alphaD, const AffineStep &affine) {
  BarrierState &b = ctx->barrier;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  double *rhs = b.work.kktRhs;
  for (int k = 0; k < nP + nR; k++) rhs[k] = 0.0;
  forEachSlackProduct(b, [&](int j, int row, int partner) {
    double dlambda = affine.dlambda[row];
    if (partner >= 0) dlambda += affine.dlambda[partner];
    const double q = b.iterate.primal[j] * affine.dz[j] * dlambda;
    rhs[j] = rule.correctorEntry(target, q, alphaP, alphaD);
  });
  barrierKKTsolve(ctx, b.work.primalWork2, b.step.stepDCorrector, b.step.lambdaStepCorrector, rhs, b.work.kktSolution,
                  b.work.kktWork1, b.work.kktWork2, 0, 0);
}

// step := affine + z corrector; the affine step may be the step itself.
void combineSteps(ODX_context *ctx, double z, const AffineStep &affine) {
  BarrierState &b = ctx->barrier;
  for (int j = 0; j < b.layout.numPrimal; j++) b.step.stepD[j] = affine.dz[j] + z * b.step.stepDCorrector[j];
  for (int r = 0; r < b.layout.numRows; r++)
    b.step.lambdaStep[r] = affine.dlambda[r] + z * b.step.lambdaStepCorrector[r];
}

// The quality search tries many z on the one affine step: it keeps a copy.
AffineStep keptAffineStep(const BarrierState &b) { return AffineStep{b.step.stepDAffine, b.step.lambdaStepAffine}; }

// The quality function of the step for corrector scale z: how far the
// step leaves the point from feasibility, optimality and centrality.
double stepQuality(ODX_context *ctx, double z) {
  BarrierState &b = ctx->barrier;
  const SolveProgress &p = ctx->progress;
  combineSteps(ctx, z, keptAffineStep(b));
  cutToBoundary(ctx);
  double *x = b.work.primalWork3;
  double *y = b.work.rowWork1;
  const double aP = b.step.alphaPrimal, aD = b.step.alphaDual;
  for (int j = 0; j < b.layout.numBarVars; j++) x[j] = b.iterate.primal[j] + aP * b.step.stepD[j];
  for (int j = b.layout.numBarVars; j < b.layout.numPrimal; j++)
    x[j] = std::max(0.0, b.iterate.primal[j] * (1.0 + aP * b.step.stepD[j]));
  for (int r = 0; r < b.layout.numRows; r++) y[r] = b.iterate.lambda[r] + aD * b.step.lambdaStep[r];
  const double average = complementarityStats(b, x, y, 1).average;
  const double feas = (1.0 - aP) * p.absFeasError / p.feasScale;
  const double opt = (1.0 - aD) * p.absOptError / p.optScale;
  const double comp = average / p.optScale;
  return feas * feas + opt * opt + comp * comp;
}

// Golden-section search for the corrector scale that minimizes the
// quality function; leaves the best step in stepD and lambdaStep.
void qualitySearch(ODX_context *ctx, double average) {
  BarrierState &b = ctx->barrier;
  const double sigmaMin = std::max(1e-8, std::max(muFloor(b, muFloorTerms(ctx), 0.0), b.muRule.muMin) / average);
  const double sigmaMax = std::min(1e16 / average, 1000.0);
  int evals = 0;
  double bestZ = 1.0, bestQ = 0.0;
  auto evaluate = [&](double z) {
    const double q = stepQuality(ctx, z);
    if (evals == 0 || q < bestQ) {
      bestQ = q;
      bestZ = z;
    }
    evals++;
    return q;
  };
  const double qOne = evaluate(1.0);
  const double qBelow = evaluate(0.99);
  double lo, hi;
  if (qOne <= qBelow) {
    lo = 1.0;
    hi = std::max(sigmaMax, std::min(sigmaMin, 1.0));
  } else if (sigmaMin >= 0.99) {
    lo = hi = 0.99;
  } else {
    lo = sigmaMin;
    hi = 0.99;
  }
  double z1 = lo + GOLDEN_LOW * (hi - lo), z2 = lo + GOLDEN_HIGH * (hi - lo);
  double q1 = evaluate(z1), q2 = evaluate(z2);
  auto goOn = [&]() {
    if (evals < QUALITY_MIN_EVALS) return true;
    if (hi - lo <= 0.0) return false;  // nothing left to search
    return (hi - lo > 0.01 * hi && evals < QUALITY_NARROW_EVALS) ||
           (bestQ > 0.0 && evals >= QUALITY_NARROW_EVALS && evals < QUALITY_MAX_EVALS);
  };
  while (goOn()) {
    if (q1 < q2) {
      hi = z2;
      z2 = z1;
      q2 = q1;
      z1 = lo + GOLDEN_LOW * (hi - lo);
      q1 = evaluate(z1);
    } else {
      lo = z1;
      z1 = z2;
      q1 = q2;
      z2 = lo + GOLDEN_HIGH * (hi - lo);
      q2 = evaluate(z2);
    }
  }
  combineSteps(ctx, bestZ, keptAffineStep(b));
  b.muRule.muCandidate = bestZ * average;
  b.step.fracToBoundary = fracToBoundaryRule(b.iterate, b.muRule.muCandidate);
  cutToBoundary(ctx);
  b.step.maxStepLength = std::min(b.step.alphaPrimal, b.step.alphaDual);
}

const char *cutResult(const BarrierState &b, bool tried) {
  const double a = b.step.maxStepLength;
  if (a < 1.0 && nearlyEqual(a, b.step.alphaPrimal, 1e-15)) return tried ? "TRY_CUT_S" : "REJ_CUT_S";
  if (a < 1.0 && nearlyEqual(a, b.step.alphaDual, 1e-15)) return tried ? "TRY_CUT_L" : "REJ_CUT_L";
  return tried ? "TRY_FULL" : "REJ_CUT";
}

// The barrier parameter after a Direct step under rules 3 to 6: the
// predictor-corrector value when the step is tried, else the adaptive
// formula around the last accepted value.
void settleMu(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  applyBarrierParameter(
      b, muFloorTerms(ctx),
      b.step.directStepOk ? b.muRule.muCandidate
                          : adaptiveMuRule(b, muFloorTerms(ctx), b.iterate.primal, b.iterate.lambda, b.muRule.muPrev));
  updatefg(ctx);
  b.muRule.subproblemSteps = 0;
  b.muRule.subproblemAccepted = 0;
}

}  // namespace

// The internal variables whose bounds must hold take no step when they
// are fixed.
void zeroHonouredFixedSteps(const BarrierLayout &layout, const InternalProblem &ip, double *step) {
  const int *honour = ip.xHonorBnds;
  if (honour == nullptr) return;
  for (int k = 0; k < layout.numFixedRows; k++) {
    const int var = layout.fixedVarIndex[k] - 1;
    if (honour[var] == 1) step[var] = 0.0;
  }
}

int directAttemptBudget(const BarrierState &b, const OptionFields &o) {
  int budget = o.bar_maxrefactor >= 0 ? o.bar_maxrefactor : (b.systems.lastPertH <= 1e6 ? 3 : 0);
  if (o.bar_directinterval >= 0 && b.step.cgStreak >= o.bar_directinterval) budget = std::max(budget, 5);
  if (b.systems.augSystem.regValue > 0.0 || b.step.cgTrouble != 0) budget = std::max(budget, 2);
  if (b.systems.refineCount > 0) budget = std::max(budget, 5);
  if (b.merit.watchdogState == 2) budget = std::max(budget, 5);
  return budget;
}

double directPerturbation(double lastPertH, int attempt) {
  if (attempt <= 0) return 0.0;
  const bool warm = lastPertH > TINY_SHIFT;
  double shift = warm ? std::max(TINY_SHIFT, SHIFT_DECAY * lastPertH) : FIRST_SHIFT;
  for (int k = 2; k <= attempt; k++) shift *= warm ? SHIFT_GROWTH_WARM : SHIFT_GROWTH_FRESH;
  return shift;
}

bool kktInertiaAcceptable(const LinsolverWorkspace &ws, int64_t expectedNegative) {
  const Inertia &in = ws.inertia;
  // A factorization that produced no factors has no inertia to accept.
  if (in.positive + in.negative + in.zero != ws.order) return false;
  // Too many negatives is a non-convex Hessian block and null pivots leave
  // the step undefined along their directions: both want a shift.  Fewer
  // negatives than rows (no null pivot) is accepted as the count allows.
  const InertiaVerdict v = kktInertiaVerdict(in, expectedNegative);
  return v == INERTIA_RIGHT || v == INERTIA_TOO_FEW_NEGATIVE;
}

bool directStepLongEnough(const BarrierState &b, const OptionFields &o, double maxStepLength) {
  const double a = maxStepLength;
  if (o.bar_maxrefactor < 0 && b.step.cgStreak < o.bar_directinterval)
    return (a >= SHORTEST_STEP && b.systems.lastPertH <= LARGE_SHIFT) ||
           (a >= SHORTEST_STEP_AFTER_SHIFT && b.systems.lastPertH > LARGE_SHIFT);
  return a >= SHORTEST_STEP;
}

const char *decideDirectStep(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const bool tried = directStepLongEnough(b, ctx->options, b.step.maxStepLength);
  const char *result = cutResult(b, tried);
  if (tried) {
    b.step.directStepOk = 1;
    if (b.step.alphaPrimal < 1.0) blasDscal(ctx, b.layout.numPrimal, b.step.alphaPrimal, b.step.stepD, 1);
    zeroHonouredFixedSteps(b.layout, ctx->internal, b.step.stepD);
    if (b.step.correctorAvail) zeroHonouredFixedSteps(b.layout, ctx->internal, b.step.stepDCorrector);
    if (b.step.alphaDual < 1.0) blasDscal(ctx, b.layout.numRows, b.step.alphaDual, b.step.lambdaStep, 1);
  } else {
    b.step.directStepOk = 0;
    b.step.correctorAvail = 0;
  }
  return result;
}

void directStep(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const OptionFields &o = ctx->options;
  FILE *dbg = directDebugFile(ctx);
  writeDebugHeader(ctx, dbg);
  const int iterLabel = ctx->stats.iters + 1;

  b.step.correctorAvail = 0;
  b.step.directStepOk = 0;

  const bool qr = ctx->resolved.linsolver == LINSOLVER_QR;
  const int budget = directAttemptBudget(b, ctx->options);
  const bool inertiaOk = qr ? factorReducedHessianWithShifts(ctx, budget) : factorWithInertiaControl(ctx, budget);
  if (ctx->returnCode < 0) return;
  // The predictor reads mu off the affine step, which is the Newton step
  // only when the Hessian block took no shift; after a shift (or without a
  // usable factorization) mu stays.  Read off shifted steps, it held mu
  // near 1e-4 while the optimality error was still 1, and every step was
  // cut to a few percent for a hundred iterations.  The QP subproblems of
  // SQP keep the predictor: their Hessian is the Lagrangian's, indefinite
  // throughout, and a mu that stays would not let them end.
  const bool unshifted = inertiaOk && b.systems.lastPertH <= LARGE_SHIFT;
  const bool pc = predictorCorrectorOn(ctx) && (unshifted || ctx->header.isQpSubsolver != 0);
  ComplementarityStats current{};
  if (pc) current = complementarityStats(b, b.iterate.primal, b.iterate.lambda, 1);
  // Without a factor there is nothing to solve with on the qr route.
  if (!inertiaOk && (qr || !(o.hessopt == 2 || ctx->internal.isLP))) {
    if (startShiftDue(ctx)) b.feasibility.initShiftPending = 0;
    if (dbg) fprintf(dbg, "%6d \t\t\t\t\t\t\t\t\t\t       | \t\t\t\t\t %9s\n", iterLabel, "REJ_INERT");
    if (pc) settleMu(ctx);
    if (dbg) fflush(dbg);
    return;
  }

  const bool shiftDue = startShiftDue(ctx);
  solveNewtonStep(ctx, pc || shiftDue);
  if (ctx->returnCode < 0) return;
  if (shiftDue) {
    b.step.directStepOk = 1;
    return;
  }

  const MuRuleEntry &rule = muRuleInForce(b.modes);
  if (pc) {
    // Other rules add the corrector once, to the affine step where it was
    // solved (at n = 1e5 a copy is a few MiB).
    AffineStep affine{b.step.stepD, b.step.lambdaStep};
    if (rule.qualityFunction) {
      blasDcopy(ctx, b.layout.numPrimal, b.step.stepD, 1, b.step.stepDAffine, 1);
      blasDcopy(ctx, b.layout.numRows, b.step.lambdaStep, 1, b.step.lambdaStepAffine, 1);
      affine = keptAffineStep(b);
    }
    double target = current.average, alphaP = 1.0, alphaD = 1.0;
    if (!rule.qualityFunction) {
      const PredictorResult pr =
          mehrotraMuRule(b, ctx->internal, muFloorTerms(ctx), current.sum, affine.dz, affine.dlambda);
      b.muRule.muCandidate = pr.muCandidate;
      alphaP = pr.alphaPrimal;
      alphaD = pr.alphaDual;
      b.step.fracToBoundary = fracToBoundaryRule(b.iterate, b.muRule.muCandidate);
      target = b.muRule.muCandidate;
    }
    solveCorrector(ctx, rule, target, alphaP, alphaD, affine);
    if (ctx->returnCode < 0) return;
    if (!rule.qualityFunction) {
      if (dbg)
        fprintf(dbg, "%6d %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e %9.2e", iterLabel, b.muRule.mu,
                b.muRule.muCandidate, alphaP, alphaD, vectorNorm(ctx, b.layout.numPrimal, affine.dz),
                vectorNorm(ctx, b.layout.numRows, affine.dlambda),
                vectorNorm(ctx, b.layout.numPrimal, b.step.stepDCorrector),
                vectorNorm(ctx, b.layout.numRows, b.step.lambdaStepCorrector));
      combineSteps(ctx, 1.0, affine);
    } else if (dbg) {
      fprintf(dbg, "%6d \t\t\t\t\t\t\t\t\t\t     ", iterLabel);
    }
  } else if (dbg) {
    fprintf(dbg, "%6d \t\t\t\t\t\t\t\t\t\t      ", iterLabel);
  }

  if (pc && rule.qualityFunction)
    qualitySearch(ctx, current.average);
  else
    cutToBoundary(ctx);

  const char *result = decideDirectStep(ctx);
  if (dbg)
    fprintf(dbg, " | %9.2e %9.2e %9.2e %9.2e %9s %8.1e %8.1e\n", vectorNorm(ctx, b.layout.numPrimal, b.step.stepD),
            vectorNorm(ctx, b.layout.numRows, b.step.lambdaStep), b.step.alphaPrimal, b.step.alphaDual, result,
            ctx->progress.linsolverRetry.pertH, b.systems.kktSystem.regValue);

  if (pc) settleMu(ctx);
  if (dbg) fflush(dbg);
}
