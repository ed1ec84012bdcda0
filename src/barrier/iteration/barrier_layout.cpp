// The barrier problem's layout: relaxation classes, dimensions, index maps,
// bounds, pairs, patterns and the arrays sized from them.  Every map is
// built in one pass over its items; nothing searches.
#include <math.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "barrier/iteration/barrier_init.h"
#include "barrier/basics/barrier_arrays.h"
#include "barrier/basics/barrier_jacobian.h"
#include "barrier/basics/barrier_state.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/basics/internal_jacobian.h"
#include "core/bound_types.h"
#include "core/memory.h"
#include "linalg/dense/dense_qr.h"
#include "barrier/linear_systems/barrier_factor.h"
#include "options/derivative_modes.h"
#include "barrier/evaluation/barrier_complementarity.h"
#include "barrier/steps/mu_rules.h"
#include "problem/quasi_newton/quasi_newton.h"

namespace {

// Resolved bar_penaltycons values.
constexpr int PENALTYCONS_ALL = 2;
constexpr int PENALTYCONS_EQUALITIES = 3;
constexpr int PENALTYCONS_VIOLATED = 4;  // set by the mixed-integer layer
// bar_relaxcons values.
constexpr int RELAXCONS_EQS = 1;
constexpr int RELAXCONS_INEQS = 2;
constexpr int RELAXCONS_ALL = 3;
// bar_feasible values.
constexpr int BAR_FEASIBLE_STAY = 1;
constexpr int BAR_FEASIBLE_GET = 2;
constexpr int BAR_FEASIBLE_GET_STAY = 3;

// Violation a mixed-integer subproblem tolerates before relaxing an item:
// absolute below 1, relative above.
constexpr double VIOLATION_TOL = 1e-6;
// The relaxation widths: a hundredth of the feasibility tolerance, kept
// between the machine epsilon and 1e-10.
constexpr double RELAX_WIDTH_FACTOR = 0.01;
constexpr double RELAX_WIDTH_MIN = 0x1p-52;
constexpr double RELAX_WIDTH_MAX = 1e-10;
// Longest mu-rule history.
constexpr int MAX_HISTORY = 100000;
constexpr int HISTORY_EXTRA = 10;

double violationTol(double bound) { return bound < 1.0 ? VIOLATION_TOL : VIOLATION_TOL * bound; }
bool isDirect(const ODX_context *ctx) { return ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT; }
// The KKT system gives every barrier variable a diagonal that carries the
// Hessian shift.  The quasi-Newton pattern covers the internal variables
// only, so under BFGS and SR1 the relaxation variables count as missing.
bool missingDiagCounted(const ODX_context *ctx) {
  const int h = ctx->options.hessopt;
  return isDirect(ctx) && (h == HESSOPT_EXACT || h == HESSOPT_LBFGS || h == HESSOPT_GAUSS_NEWTON ||
                           h == HESSOPT_BFGS || h == HESSOPT_SR1);
}
uint64_t atLeastOne(int64_t count) { return count > 0 ? (uint64_t)count : 1; }

void sizeInts(ODX_context *ctx, std::initializer_list<std::pair<int **, int64_t>> slots) {
  for (const auto &s : slots) resizeInts(ctx, s.first, atLeastOne(s.second));
}
void sizeDoubles(ODX_context *ctx, std::initializer_list<std::pair<double **, int64_t>> slots) {
  for (const auto &s : slots) resizeDoubles(ctx, s.first, atLeastOne(s.second));
}

void chooseSolversAndSwitching(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int linsolver = ctx->resolved.linsolver;
  b.systems.augSystem.kind = b.systems.augSolverKind =
      barrierSolverKind(linsolver, BARRIER_AUG, ip.numVars, ip.numCons);
  b.systems.kktSystem.kind = b.systems.kktSolverKind =
      barrierSolverKind(linsolver, BARRIER_KKT, ip.numVars, ip.numCons);
  const int rule = ctx->resolved.bar_switchrule;
  if (rule == 2 || rule == 3) {
    b.feasibility.feasSwitching = 1;
    b.feasibility.relaxPenaltyCap = 1.0;
    b.feasibility.relaxPenaltyCap2 = 1.0;
    b.feasibility.switchLimit = rule == 2 ? 2 : 1;
  } else {
    b.feasibility.feasSwitching = 0;
    b.feasibility.relaxPenaltyCap = 1e6;
    b.feasibility.relaxPenaltyCap2 = 1000.0;
    b.feasibility.switchLimit = 1000000;
  }
}

// Which constraints and variable bounds get relaxation variables, by the
// bar_penaltycons in force; the lists are rebuilt from zero.
void classifyRelaxations(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int mode = b.modes.penaltyCons;
  b.layout.numRelaxedCons = b.layout.numRelaxedEqCons = b.layout.numRelaxedIneqCons = 0;
  b.layout.numRelaxedVarBounds = b.layout.numRelaxedFixedVars = b.layout.numRelaxedOneSided = 0;
  for (int i = 0; i < ip.numCons; i++) {
    const int cls = ip.cBndClass[i];
    const double c = ip.c[i], lo = ip.cLo[i], up = ip.cUp[i];
    bool relax = false;
    if (mode == PENALTYCONS_ALL) {
      relax = true;
    } else if (mode == PENALTYCONS_EQUALITIES) {
      relax = cls == BOUND_EQUAL;
    } else if (mode == PENALTYCONS_VIOLATED) {
      if (cls == BOUND_EQUAL)
        relax = fabs(c - lo) > violationTol(lo);
      else if (typeHasLower(cls))  // a two-sided row is tested on its lower side only
        relax = lo > c + violationTol(lo);
      else if (cls == BOUND_UPPER)
        relax = c > up + violationTol(up);
    }
    if (!relax) continue;
    b.layout.relaxedConList[b.layout.numRelaxedCons++] = i;
    (cls == BOUND_EQUAL ? b.layout.numRelaxedEqCons : b.layout.numRelaxedIneqCons)++;
  }
  if (mode != PENALTYCONS_VIOLATED) return;
  for (int j = 0; j < ip.numVars; j++) {
    const int cls = ip.xBndClass[j];
    const double x = ip.x[j], lo = ip.xLo[j], up = ip.xUp[j];
    int side = 0;
    if (cls == BOUND_EQUAL)
      side = fabs(x - up) > violationTol(up) ? 1 : 0;
    else if (typeHasLower(cls) && lo > x + violationTol(lo))
      side = 1;
    else if (typeHasUpper(cls) && x > up + violationTol(up))
      side = 2;
    if (side == 0) continue;
    b.layout.relaxedVarList[b.layout.numRelaxedVarBounds] = j;
    b.layout.relaxedVarSide[b.layout.numRelaxedVarBounds++] = side;
    (cls == BOUND_EQUAL ? b.layout.numRelaxedFixedVars : b.layout.numRelaxedOneSided)++;
  }
}

void equalityRelaxation(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const OptionFields &o = ctx->options;
  const int relax = b.modes.relaxCons;
  const double width =
      std::min(std::max(RELAX_WIDTH_FACTOR * std::min(o.feastol, o.feastol_abs), RELAX_WIDTH_MIN), RELAX_WIDTH_MAX);
  const bool eqs = relax == RELAXCONS_EQS || relax == RELAXCONS_ALL;
  const bool ineqs = (relax == RELAXCONS_INEQS || relax == RELAXCONS_ALL) && b.feasibility.stayFeasible == 0;
  b.layout.numEqRelaxVars = eqs ? ctx->internal.numEqCons : 0;
  b.layout.eqRelaxActive = eqs ? 1 : 0;
  b.feasibility.eqRelaxEps = eqs ? width : 0.0;
  b.feasibility.ineqRelaxEps = ineqs ? width : 0.0;
}

void computeDimensions(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  b.layout.numConRelaxVars = 2 * b.layout.numRelaxedEqCons + b.layout.numRelaxedIneqCons;
  b.layout.numBoundRelaxVars = 2 * b.layout.numRelaxedFixedVars + b.layout.numRelaxedOneSided;
  b.layout.numRelaxVars = b.layout.numConRelaxVars + b.layout.numBoundRelaxVars;
  b.layout.relaxActive = b.layout.numRelaxVars > 0 ? 1 : 0;
  b.layout.numRangeRows = ip.numRangeCons;
  b.layout.numVarsWithRelax = n + b.layout.numRelaxVars;
  b.layout.numBarVars = b.layout.numVarsWithRelax + b.layout.numEqRelaxVars;
  b.layout.numEqRows = ip.numEqCons + b.layout.numRelaxedFixedVars;
  b.layout.numIneqRows = ip.numIneqCons + b.layout.numRelaxedOneSided;
  b.layout.numGenRows = b.layout.numEqRows + b.layout.numIneqRows;
  b.layout.numFixedRows = ip.numFixedVars - b.layout.numRelaxedFixedVars;
  const int varPairs = ip.numBnds - b.layout.numRelaxedOneSided;
  b.layout.numPairs = varPairs + b.layout.numRangeRows + b.layout.numRelaxVars + 2 * b.layout.numEqRelaxVars;
  b.layout.numSlacks = b.layout.numIneqRows + b.layout.numPairs;
  b.layout.numPrimal = b.layout.numBarVars + b.layout.numSlacks;
  b.layout.numRows = b.layout.numGenRows + b.layout.numFixedRows + b.layout.numPairs;
  b.layout.numIneqBoundTerms = b.layout.numIneqRows + varPairs;
  b.layout.numFeasTerms = ip.numCons + ip.numFixedVars + ip.numBnds + b.layout.numRangeRows;
  b.layout.numInequalities = b.layout.numIneqBoundTerms;

  // Room for a primal vector of either phase.
  ctx->barrierRestart.savedPrimalLength =
      n + ip.numBnds + 7 * ip.numEqCons + 3 * (ip.numIneqCons + ip.numRangeCons);

  // Large systems fold the bound rows into their variables' diagonals
  // also when there are general rows (without range rows and relaxation
  // variables, whose pair rows are no plain bounds): the systems then have
  // the order of variables plus general rows, not the bounds on top.
  const bool plainPairs = b.layout.numRangeRows == 0 && b.layout.numRelaxVars == 0 && b.layout.numEqRelaxVars == 0;
  const bool foldLarge = plainPairs && (int64_t)b.layout.numBarVars + b.layout.numRows >= largeSystemOrder();
  const int mode = ip.isBoundConstrained != 0 || foldLarge ? 2 : 1;
  b.systems.augPatternMode = b.systems.kktPatternMode = mode;
  b.systems.augOrder = b.systems.kktOrder = mode == 1
                                                ? b.layout.numBarVars + b.layout.numRows
                                                : b.layout.numBarVars + b.layout.numGenRows + b.layout.numFixedRows;

  b.layout.numJacNz = ip.nnzJ + b.layout.numRelaxedIneqCons + 2 * b.layout.numRelaxedEqCons +
                      3 * b.layout.numRelaxedFixedVars + 2 * b.layout.numRelaxedOneSided + b.layout.numEqRelaxVars +
                      b.layout.numFixedRows + b.layout.numPairs + b.layout.numSlacks;
  b.layout.numSlackJacNz = b.layout.numRangeRows + b.layout.numSlacks;
}

// Barrier variables without a diagonal entry in the internal Hessian
// pattern (Direct with hessopt 1, 6 or 7).
void markMissingHessianDiagonal(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  b.systems.numMissingHessDiag = 0;
  if (!missingDiagCounted(ctx)) return;
  resizeInts(ctx, &b.systems.hessDiagMissing, atLeastOne(b.layout.numBarVars));
  for (int j = 0; j < b.layout.numBarVars; j++) b.systems.hessDiagMissing[j] = 1;
  for (int k = 0; k < ip.nnzH; k++)
    if (ip.hessIndexRows[k] == ip.hessIndexCols[k]) b.systems.hessDiagMissing[ip.hessIndexRows[k]] = 0;
  for (int j = 0; j < b.layout.numBarVars; j++) b.systems.numMissingHessDiag += b.systems.hessDiagMissing[j];
  // The KKT assembly reads the flags only when some are set.
  if (b.systems.numMissingHessDiag == 0) freeInts(&b.systems.hessDiagMissing);
}

// The penalty terms of the complementarity pairs in the Hessian block
// (MPEC with hessopt 1 or 7): the entry each pair uses, after the added
// diagonals are counted.
void mapComplementarityEntries(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  b.systems.numCompExtraEntries = 0;
  if (!compKktTerms(ctx)) return;
  sizeInts(ctx, {{&b.systems.compHessPos, ip.numCompPairs}, {&b.systems.hessCompPair, ip.nnzH}});
  mapCompHessian(ctx);
}

void computeSystemSizes(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const OptionFields &o = ctx->options;
  const int pairTerms = b.systems.augPatternMode == 2 ? 2 * b.layout.numPairs : 0;
  b.systems.augNz = b.layout.numEqRows + b.layout.numFixedRows + b.layout.numJacNz + b.layout.numBarVars - pairTerms;
  if (isDirect(ctx)) {
    const int hessian = o.hessopt == HESSOPT_LBFGS ? b.layout.numBarVars : ip.nnzH + b.systems.numMissingHessDiag;
    b.systems.kktNz = hessian + b.layout.numJacNz - pairTerms + b.layout.numEqRows + b.layout.numFixedRows +
                      b.systems.numCompExtraEntries;
    b.systems.lbfgsRank = 2 * o.lmsize;
    b.systems.lbfgsKktOrderDirect = b.layout.numPrimal + b.layout.numRows;
  } else {
    b.systems.kktNz = 1;
    b.systems.lbfgsRank = 1;
    b.systems.lbfgsKktOrderDirect = 1;
  }
  const int maxit = ctx->resolved.maxit;
  b.muRule.historyLength =
      muRuleInForce(b.modes).monotone ? 1 : (maxit < MAX_HISTORY - HISTORY_EXTRA ? maxit + HISTORY_EXTRA : MAX_HISTORY);

  BarrierSystemSizes sizes{};
  sizes.primalPlusRows = (int64_t)b.layout.numPrimal + b.layout.numRows;
  sizes.augEntries = b.systems.augNz;
  sizes.kktEntries = b.systems.kktNz;
  sizes.direct = isDirect(ctx) ? 1 : 0;
  sizes.growthDivisor = ctx->progress.growthDivisor;
  sizeBarrierSolverArrays(&b.systems.augSystem, BARRIER_AUG, sizes);
  sizeBarrierSolverArrays(&b.systems.kktSystem, BARRIER_KKT, sizes);
}

// Every int and double vector of the barrier state, by the dimensions.
void allocateVectors(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const OptionFields &o = ctx->options;
  const int n = ip.numVars, m = ip.numCons;
  const int64_t nP = b.layout.numPrimal, nR = b.layout.numRows, nPR = nP + nR;
  const bool direct = isDirect(ctx);
  const int64_t directRows = direct ? nR : 1;
  // Equalities go first, then inequalities, each in internal order: with
  // one kind only (and no relaxed fixed-variable row ahead of the
  // inequalities) constraint i sits in row i and needs no map.
  if (ip.numEqCons == m || b.layout.numEqRows == 0)
    freeInts(&b.layout.conRowPos);
  else
    sizeInts(ctx, {{&b.layout.conRowPos, m}});
  chooseSharedJacobianPattern(ctx);
  releaseSharedBarrierJacobian(b);
  const int64_t ownJacNz = b.layout.numJacNz - b.layout.jacOwnFirst;
  sizeInts(ctx, {{&b.layout.rowUpperSign, nR},
                 {&b.layout.fixedVarIndex, b.layout.numFixedRows},
                 {&b.layout.pairVar, b.layout.numPairs},
                 {&b.layout.jacRow, ownJacNz},
                 {&b.layout.jacCol, ownJacNz}});
  // The range-row maps only where there are range rows, the bounds of the
  // barrier variables only where relaxation variables follow the internal
  // ones (whose bounds the internal problem holds): the readers take a
  // missing map as "none".
  if (b.layout.numRangeRows > 0) {
    sizeInts(ctx, {{&b.layout.genRowIsRange, b.layout.numGenRows}, {&b.layout.genRowRangePair, b.layout.numGenRows}});
  } else {
    freeInts(&b.layout.genRowIsRange);
    freeInts(&b.layout.genRowRangePair);
  }
  if (b.layout.numBarVars > n) {
    sizeDoubles(ctx, {{&b.layout.varLower, b.layout.numBarVars}, {&b.layout.varUpper, b.layout.numBarVars}});
  } else {
    freeDoubles(&b.layout.varLower);
    freeDoubles(&b.layout.varUpper);
  }
  // Which bounds moved into relaxed rows, only where some did (the readers
  // take a missing map as "none").
  if (b.layout.numRelaxedVarBounds > 0) {
    sizeInts(ctx, {{&b.layout.varBoundRowMode, n}, {&b.layout.varBoundRow, n}});
  } else {
    freeInts(&b.layout.varBoundRowMode);
    freeInts(&b.layout.varBoundRow);
  }
  sizeDoubles(ctx, {{&b.iterate.primal, nP},
                    {&b.iterate.barGrad, nP},
                    {&b.iterate.jacVal, ownJacNz},
                    {&b.iterate.jacValFirst, b.layout.jacOwnFirst},
                    {&b.iterate.residual, nR},
                    {&b.iterate.rowGap, nR},
                    {&b.layout.rowLower, b.layout.numGenRows},
                    {&b.layout.rowUpper, b.layout.numGenRows},
                    {&b.layout.fixedVarValue, b.layout.numFixedRows},
                    {&b.layout.pairBound, b.layout.numPairs},
                    {&b.iterate.slackDiag, b.layout.numSlacks},
                    {&b.step.slackStepRatio, b.layout.numSlacks},
                    {&b.iterate.lambda, nR},
                    {&b.merit.lambdaTrial, nR},
                    {&b.step.lambdaStep, nR},
                    {&b.merit.residualTrial, nR},
                    {&b.merit.rowGapTrial, nR},
                    {&b.work.rowWork1, nR},
                    {&b.work.rowWork2, nR},
                    {&b.work.rowWork3, nR},
                    {&b.step.lambdaStepCorrector, directRows},
                    {&b.step.lambdaCorrector, directRows},
                    {&b.termination.lambdaChosen, nR}});
  for (double **slot : {&b.merit.primalTrial, &b.step.stepD, &b.step.stepDCorrector, &b.step.hessVecD, &b.step.socStep,
                        &b.work.primalWork1, &b.work.primalWork2, &b.work.primalWork3})
    resizeDoubles(ctx, slot, atLeastOne(nP));
  // A copy of the affine step only for the quality-function rules, whose
  // search combines it with many corrector scales (the rule in force only
  // ever falls back to monotone).
  if (direct && muRuleInForce(b.modes).qualityFunction) {
    sizeDoubles(ctx, {{&b.step.stepDAffine, nP}, {&b.step.lambdaStepAffine, nR}});
  } else {
    freeDoubles(&b.step.stepDAffine);
    freeDoubles(&b.step.lambdaStepAffine);
  }
  holdCgStepVectors(ctx, true);
  // Room also for the termination test's two candidate multiplier sets.
  const int64_t stepSolveLength = std::max(nPR, 2 * ((int64_t)n + m));
  for (double **slot : {&b.work.kktRhs, &b.work.kktSolution, &b.work.kktWork1, &b.work.kktWork2})
    resizeDoubles(ctx, slot, atLeastOne(stepSolveLength));
  if (linsolverNeedsValueOrder(&b.systems.augSystem) || linsolverNeedsValueOrder(&b.systems.kktSystem))
    sizeDoubles(ctx, {{&b.systems.pardisoAugValues, b.systems.augNz}, {&b.systems.pardisoKktValues, b.systems.kktNz}});
  if (b.systems.augPatternMode == 2 || b.systems.kktPatternMode == 2)
    resizeDoubles(ctx, &b.systems.pairWork2, atLeastOne(b.layout.numPairs));
  if (b.systems.augPatternMode == 2) sizeDoubles(ctx, {{&b.systems.augBoundDiag, b.layout.numPairs}});
  sizeDoubles(ctx, {{&b.muRule.muHistory, b.muRule.historyLength}, {&b.muRule.muHistoryAux, b.muRule.historyLength}});
  const int64_t rank = b.systems.lbfgsRank;
  b.systems.lbfgsKktOrder = b.systems.lbfgsKktOrderDirect;
  b.systems.lbfgsKktLd = b.systems.lbfgsKktOrderDirect;
  // The limited-memory correction of the KKT solves and its K0 solves'
  // step parts: 2 lmsize columns of the system's size each for W and Z,
  // held only where the correction runs.
  if (direct && o.hessopt == HESSOPT_LBFGS)
    sizeDoubles(ctx, {{&b.systems.lbfgsKktMatrix, rank * rank},
                      {&b.systems.lbfgsKktW, rank * nPR},
                      {&b.systems.lbfgsKktZ, rank * nPR},
                      {&b.systems.lbfgsKktWork, nPR}});
  b.systems.lbfgsKktPairs = 0;
  const bool qn = quasiNewtonHessian(o.hessopt);
  if (ip.isMPEC != 0) {
    sizeDoubles(ctx, {{&b.comp.barrierCompPenaltyGrad, n}});
    if (qn) sizeDoubles(ctx, {{&b.comp.barrierCompPenaltyGradOld, n}});
    if (b.feasibility.feasSwitching != 0) sizeDoubles(ctx, {{&b.comp.compPartnerValues, n}});
  }
  if (qn)
    sizeDoubles(ctx, {{&b.work.qnWorkY, n}, {&b.work.qnWorkBs, n}, {&b.work.qnWorkR, n}, {&b.step.barrierStep, n}});
  if (o.hessopt == HESSOPT_FINITE_DIFF) sizeDoubles(ctx, {{&b.work.fdHessVecPoint, n}, {&b.work.fdHessVecGrad, n}});
  if (o.bar_watchdog == 1)
    sizeDoubles(ctx, {{&b.merit.watchdogPrimal, nP},
                      {&b.merit.watchdogBarGrad, nP},
                      {&b.merit.watchdogHessVecD, nP},
                      {&b.merit.watchdogLambda, nR},
                      {&b.merit.watchdogResidual, nR}});
  if (b.feasibility.feasSwitching != 0) {
    sizeDoubles(
        ctx, {{&b.feasibility.feasTerms, b.layout.numFeasTerms}, {&b.feasibility.feasTermsRef, b.layout.numFeasTerms}});
    BarrierRestart &r = ctx->barrierRestart;
    // Never shorter than a vector already saved in it.
    sizeDoubles(ctx, {{&r.primalAtEnter, std::max(r.savedPrimalLength, r.layoutAtEnter.count)},
                      {&r.primalAtLeave, std::max(r.savedPrimalLength, r.layoutAtLeave.count)}});
  }
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    sizeDenseQRFactor(ctx, &b.systems.qrFactor, (int)nP, (int)nR);
    b.systems.qrFactor.rankTol = 1e-14;
  }
}

// Bounds, rows and pairs of the barrier problem with their maps, in one
// pass over the constraints and one over the variables.
void placeRowsAndPairs(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars, m = ip.numCons;
  const double big = ODX_INFBOUND;

  for (int j = 0; j < n; j++) {
    if (b.layout.varBoundRow != nullptr) {
      b.layout.varBoundRowMode[j] = 0;
      b.layout.varBoundRow[j] = -1;
    }
  }
  for (int j = n; j < b.layout.numVarsWithRelax; j++) {
    b.layout.varLower[j] = 0.0;
    b.layout.varUpper[j] = big;
  }
  for (int j = b.layout.numVarsWithRelax; j < b.layout.numBarVars; j++) {
    b.layout.varLower[j] = -b.feasibility.eqRelaxEps;
    b.layout.varUpper[j] = b.feasibility.eqRelaxEps;
  }
  for (int r = 0; r < b.layout.numRows; r++) b.layout.rowUpperSign[r] = 0;
  if (b.layout.genRowIsRange != nullptr)
    for (int r = 0; r < b.layout.numGenRows; r++) b.layout.genRowIsRange[r] = b.layout.genRowRangePair[r] = 0;

  // Internal constraints: equalities from row 0, the others after the
  // equality rows, each in internal order.
  int eqRow = 0, ineqRow = b.layout.numEqRows;
  for (int i = 0; i < m; i++) {
    const int cls = ip.cBndClass[i];
    const int row = cls == BOUND_EQUAL ? eqRow++ : ineqRow++;
    if (b.layout.conRowPos != nullptr) b.layout.conRowPos[i] = row + 1;
    double lo = ip.cLo[i], up = ip.cUp[i];
    if (cls != BOUND_EQUAL && b.feasibility.ineqRelaxEps > 0.0) {
      const double scale = ip.cScaleFactors != nullptr ? ip.cScaleFactors[i] : 1.0;
      if (lo > -big) lo -= b.feasibility.ineqRelaxEps * scale;
      if (up < big) up += b.feasibility.ineqRelaxEps * scale;
    }
    b.layout.rowLower[row] = lo;
    b.layout.rowUpper[row] = up;
    if (cls != BOUND_EQUAL) b.layout.rowUpperSign[row] = cls == BOUND_UPPER ? 1 : 0;
  }

  // Relaxed variable bounds: fixed variables after the internal
  // equalities, one-sided bounds after the internal inequalities.
  for (int k = 0; k < b.layout.numRelaxedVarBounds; k++) {
    const int j = b.layout.relaxedVarList[k];
    int row;
    if (ip.xBndClass[j] == BOUND_EQUAL) {
      row = eqRow++;
      b.layout.rowLower[row] = b.layout.rowUpper[row] = ip.xUp[j];
      b.layout.varBoundRowMode[j] = -1;
    } else if (b.layout.relaxedVarSide[k] == 1) {
      row = ineqRow++;
      b.layout.rowLower[row] = ip.xLo[j];
      b.layout.rowUpper[row] = big;
      b.layout.varBoundRowMode[j] = -1;
    } else {
      row = ineqRow++;
      b.layout.rowLower[row] = -big;
      b.layout.rowUpper[row] = ip.xUp[j];
      b.layout.rowUpperSign[row] = 1;
      b.layout.varBoundRowMode[j] = 1;
    }
    b.layout.varBoundRow[j] = row;
  }

  // Pairs and fixed rows.  A bound side moved into a relaxed row has no pair.
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  int pair = 0, fixedRow = 0;
  auto addPair = [&](int var, bool lower, double bound) {
    b.layout.pairVar[pair] = var + 1;
    b.layout.pairBound[pair] = bound;
    b.layout.rowUpperSign[firstPairRow + pair] = lower ? 0 : 1;
    pair++;
  };
  for (int j = 0; j < n; j++) {
    const int cls = ip.xBndClass[j];
    if (cls == BOUND_EQUAL) {
      if (b.layout.varBoundRow != nullptr && b.layout.varBoundRow[j] >= 0) continue;  // relaxed: an equality row
      b.layout.fixedVarIndex[fixedRow] = j + 1;
      b.layout.fixedVarValue[fixedRow++] = ip.xUp[j];
      continue;
    }
    const int moved = b.layout.varBoundRowMode != nullptr ? b.layout.varBoundRowMode[j] : 0;
    const bool lowerMoved = moved == -1, upperMoved = moved == 1;
    if (typeHasLower(cls) && !lowerMoved) addPair(j, true, ip.xLo[j]);
    if (typeHasUpper(cls) && !upperMoved) addPair(j, false, ip.xUp[j]);
  }
  for (int j = n; j < b.layout.numVarsWithRelax; j++) addPair(j, true, 0.0);
  for (int j = b.layout.numVarsWithRelax; j < b.layout.numBarVars; j++) {
    addPair(j, true, -b.feasibility.eqRelaxEps);
    addPair(j, false, b.feasibility.eqRelaxEps);
  }
  for (int i = 0; i < m; i++) {
    if (ip.cBndClass[i] != BOUND_BOTH) continue;
    const int row = conBarrierRow(b, i);
    b.layout.genRowIsRange[row] = 1;
    b.layout.genRowRangePair[row] = firstPairRow + pair + 1;
    addPair(b.layout.numBarVars + row - b.layout.numEqRows, false, b.layout.rowUpper[row] - b.layout.rowLower[row]);
  }
}

// The Jacobian pattern in the order the gradient evaluation fills it, and
// its column counts and starts.
void placeJacobianPattern(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  // Entries read in the internal problem's pattern have no copy here.
  const int shared = b.layout.jacOwnFirst;
  if (shared == 0)
    forEachInternalJacEntry(b, ip, [&](int k, int pos, double) {
      b.layout.jacRow[pos] = conBarrierRow(b, ip.jacIndexCons[k]) + 1;
      b.layout.jacCol[pos] = ip.jacIndexVars[k] + 1;
    });
  int q = ip.nnzJ - shared;
  auto add = [&](int row, int col) {  // both 0-based
    b.layout.jacRow[q] = row + 1;
    b.layout.jacCol[q++] = col + 1;
  };
  int col = n;
  for (int k = 0; k < b.layout.numRelaxedCons; k++) {
    const int i = b.layout.relaxedConList[k];
    const int row = conBarrierRow(b, i);
    add(row, col++);
    if (ip.cBndClass[i] == BOUND_EQUAL) add(row, col++);
  }
  for (int k = 0; k < b.layout.numRelaxedVarBounds; k++) {
    const int j = b.layout.relaxedVarList[k];
    const int row = b.layout.varBoundRow[j];
    add(row, j);
    add(row, col++);
    if (ip.xBndClass[j] == BOUND_EQUAL) add(row, col++);
  }
  // Each internal equality row carries its own equality-relaxation variable.
  for (int k = 0; k < b.layout.numEqRelaxVars; k++) add(k, b.layout.numVarsWithRelax + k);
  for (int k = 0; k < b.layout.numFixedRows; k++) add(b.layout.numGenRows + k, b.layout.fixedVarIndex[k] - 1);
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  for (int a = 0; a < b.layout.numPairs; a++) add(firstPairRow + a, b.layout.pairVar[a] - 1);
  for (int k = 0; k < b.layout.numIneqRows; k++) add(b.layout.numEqRows + k, b.layout.numBarVars + k);
  for (int a = 0; a < b.layout.numPairs; a++) add(firstPairRow + a, b.layout.numBarVars + b.layout.numIneqRows + a);
}


}  // namespace

// The row runs that open the variable-column entries (see
// jacRowRunStart): the longest prefix of runs of at least 256 entries, each
// row's columns ascending (the internal Jacobian's dense rows; the entries
// of the bound and relaxation rows that follow stand one to a row), kept
// only where it holds 2^20 entries or more.  Otherwise the visits go entry
// by entry.
void findJacobianRowRuns(ODX_context *ctx) {
  constexpr int TILED_MIN_ENTRIES = 1 << 20;
  constexpr int TILED_MIN_RUN = 256;
  BarrierLayout &l = ctx->barrier.layout;
  const int entries = l.numJacNz - l.numSlackJacNz;
  auto row = [&l](int k) { return barrierJacRow(l, k); };
  auto col = [&l](int k) { return barrierJacCol(l, k); };
  freeInts(&l.jacRowRunStart);
  freeInts(&l.jacRowRunCursor);
  l.numJacRowRuns = 0;
  if (entries < TILED_MIN_ENTRIES) return;
  // Two passes: the runs of the prefix, then their starts.
  int runs = 0, prefix = 0;
  for (int pass = 0; pass < 2; pass++) {
    int at = 0, q = 0;
    while (at < entries) {
      int end = at + 1;
      while (end < entries && row(end) == row(at) && col(end) > col(end - 1)) end++;
      if (end - at < TILED_MIN_RUN || (end < entries && row(end) == row(at))) break;
      if (pass == 1) l.jacRowRunStart[q] = at;
      q++;
      at = end;
    }
    if (pass == 0) {
      runs = q;
      prefix = at;
      if (prefix < TILED_MIN_ENTRIES) return;
      resizeInts(ctx, &l.jacRowRunStart, (uint64_t)runs + 1);
      resizeInts(ctx, &l.jacRowRunCursor, (uint64_t)runs);
    }
  }
  l.jacRowRunStart[runs] = prefix;
  l.numJacRowRuns = runs;
}

void buildBarrierLayout(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int feasible = b.modes.feasible;
  // The inequality relaxation reads the stay-feasible mode.
  b.feasibility.stayFeasible = feasible == BAR_FEASIBLE_STAY || feasible == BAR_FEASIBLE_GET_STAY ? 1 : 0;
  b.feasibility.getFeasible = feasible == BAR_FEASIBLE_GET || feasible == BAR_FEASIBLE_GET_STAY ? 1 : 0;
  chooseSolversAndSwitching(ctx);
  sizeInts(ctx, {{&b.layout.relaxedConList, ip.numCons},
                 {&b.layout.relaxedVarList, ip.numVars},
                 {&b.layout.relaxedVarSide, ip.numVars}});
  classifyRelaxations(ctx);
  equalityRelaxation(ctx);
  computeDimensions(ctx);
  markMissingHessianDiagonal(ctx);
  mapComplementarityEntries(ctx);
  computeSystemSizes(ctx);
  allocateVectors(ctx);
  placeRowsAndPairs(ctx);
  placeJacobianPattern(ctx);
  findJacobianRowRuns(ctx);
}
