// The barrier problem's layout: relaxation classes, dimensions, index maps,
// bounds, pairs, patterns and the arrays sized from them.  Every map is
// built in one pass over its items; nothing searches.
#include <math.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "barrier/barrier_init.h"
#include "barrier/barrier_systems.h"
#include "barrier/internal_jacobian.h"
#include "core/bound_types.h"
#include "core/memory.h"
#include "linalg/dense_qr.h"
#include "barrier/barrier_factor.h"
#include "options/derivative_modes.h"
#include "barrier/barrier_complementarity.h"
#include "barrier/mu_rules.h"
#include "problem/quasi_newton.h"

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
  b.augSystem.kind = b.augSolverKind = barrierSolverKind(linsolver, BARRIER_AUG, ip.numVars, ip.numCons);
  b.kktSystem.kind = b.kktSolverKind = barrierSolverKind(linsolver, BARRIER_KKT, ip.numVars, ip.numCons);
  const int rule = ctx->resolved.bar_switchrule;
  if (rule == 2 || rule == 3) {
    b.feasSwitching = 1;
    b.relaxPenaltyCap = 1.0;
    b.relaxPenaltyCap2 = 1.0;
    b.switchLimit = rule == 2 ? 2 : 1;
  } else {
    b.feasSwitching = 0;
    b.relaxPenaltyCap = 1e6;
    b.relaxPenaltyCap2 = 1000.0;
    b.switchLimit = 1000000;
  }
}

// Which constraints and variable bounds get relaxation variables, by the
// bar_penaltycons in force; the lists are rebuilt from zero.
void classifyRelaxations(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int mode = ctx->barrier.modes.penaltyCons;
  b.numRelaxedCons = b.numRelaxedEqCons = b.numRelaxedIneqCons = 0;
  b.numRelaxedVarBounds = b.numRelaxedFixedVars = b.numRelaxedOneSided = 0;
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
    b.relaxedConList[b.numRelaxedCons++] = i;
    (cls == BOUND_EQUAL ? b.numRelaxedEqCons : b.numRelaxedIneqCons)++;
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
    b.relaxedVarList[b.numRelaxedVarBounds] = j;
    b.relaxedVarSide[b.numRelaxedVarBounds++] = side;
    (cls == BOUND_EQUAL ? b.numRelaxedFixedVars : b.numRelaxedOneSided)++;
  }
}

void equalityRelaxation(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const OptionFields &o = ctx->options;
  const int relax = b.modes.relaxCons;
  const double width =
      std::min(std::max(RELAX_WIDTH_FACTOR * std::min(o.feastol, o.feastol_abs), RELAX_WIDTH_MIN), RELAX_WIDTH_MAX);
  const bool eqs = relax == RELAXCONS_EQS || relax == RELAXCONS_ALL;
  const bool ineqs = (relax == RELAXCONS_INEQS || relax == RELAXCONS_ALL) && b.stayFeasible == 0;
  b.numEqRelaxVars = eqs ? ctx->internal.numEqCons : 0;
  b.eqRelaxActive = eqs ? 1 : 0;
  b.eqRelaxEps = eqs ? width : 0.0;
  b.ineqRelaxEps = ineqs ? width : 0.0;
}

void computeDimensions(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  b.numConRelaxVars = 2 * b.numRelaxedEqCons + b.numRelaxedIneqCons;
  b.numBoundRelaxVars = 2 * b.numRelaxedFixedVars + b.numRelaxedOneSided;
  b.numRelaxVars = b.numConRelaxVars + b.numBoundRelaxVars;
  b.relaxActive = b.numRelaxVars > 0 ? 1 : 0;
  b.numRangeRows = ip.numRangeCons;
  b.numVarsWithRelax = n + b.numRelaxVars;
  b.numBarVars = b.numVarsWithRelax + b.numEqRelaxVars;
  b.numEqRows = ip.numEqCons + b.numRelaxedFixedVars;
  b.numIneqRows = ip.numIneqCons + b.numRelaxedOneSided;
  b.numGenRows = b.numEqRows + b.numIneqRows;
  b.numFixedRows = ip.numFixedVars - b.numRelaxedFixedVars;
  const int varPairs = ip.numBnds - b.numRelaxedOneSided;
  b.numPairs = varPairs + b.numRangeRows + b.numRelaxVars + 2 * b.numEqRelaxVars;
  b.numSlacks = b.numIneqRows + b.numPairs;
  b.numPrimal = b.numBarVars + b.numSlacks;
  b.numRows = b.numGenRows + b.numFixedRows + b.numPairs;
  b.numIneqBoundTerms = b.numIneqRows + varPairs;
  b.numFeasTerms = ip.numCons + ip.numFixedVars + ip.numBnds + b.numRangeRows;
  b.numInequalities = b.numIneqBoundTerms;

  // Room for a primal vector of either phase.
  ctx->barrierRestart.savedPrimalLength =
      n + ip.numBnds + 7 * ip.numEqCons + 3 * (ip.numIneqCons + ip.numRangeCons);

  // Large systems fold the bound rows into their variables' diagonals
  // also when there are general rows (without range rows and relaxation
  // variables, whose pair rows are no plain bounds): the systems then have
  // the order of variables plus general rows, not the bounds on top.
  const bool plainPairs = b.numRangeRows == 0 && b.numRelaxVars == 0 && b.numEqRelaxVars == 0;
  const bool foldLarge = plainPairs && (int64_t)b.numBarVars + b.numRows >= largeSystemOrder();
  const int mode = ip.isBoundConstrained != 0 || foldLarge ? 2 : 1;
  b.augPatternMode = b.kktPatternMode = mode;
  b.augOrder = b.kktOrder = mode == 1 ? b.numBarVars + b.numRows : b.numBarVars + b.numGenRows + b.numFixedRows;

  b.numJacNz = ip.nnzJ + b.numRelaxedIneqCons + 2 * b.numRelaxedEqCons + 3 * b.numRelaxedFixedVars +
               2 * b.numRelaxedOneSided + b.numEqRelaxVars + b.numFixedRows + b.numPairs + b.numSlacks;
  b.numSlackJacNz = b.numRangeRows + b.numSlacks;
}

// Barrier variables without a diagonal entry in the internal Hessian
// pattern (Direct with hessopt 1, 6 or 7).
void markMissingHessianDiagonal(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  b.numMissingHessDiag = 0;
  if (!missingDiagCounted(ctx)) return;
  resizeInts(ctx, &b.hessDiagMissing, atLeastOne(b.numBarVars));
  for (int j = 0; j < b.numBarVars; j++) b.hessDiagMissing[j] = 1;
  for (int k = 0; k < ip.nnzH; k++)
    if (ip.hessIndexRows[k] == ip.hessIndexCols[k]) b.hessDiagMissing[ip.hessIndexRows[k]] = 0;
  for (int j = 0; j < b.numBarVars; j++) b.numMissingHessDiag += b.hessDiagMissing[j];
}

// The penalty terms of the complementarity pairs in the Hessian block
// (MPEC with hessopt 1 or 7): the entry each pair uses, after the added
// diagonals are counted.
void mapComplementarityEntries(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  b.numCompExtraEntries = 0;
  if (!compKktTerms(ctx)) return;
  sizeInts(ctx, {{&b.compHessPos, ip.numCompPairs}, {&b.hessCompPair, ip.nnzH}});
  mapCompHessian(ctx);
}

void computeSystemSizes(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const OptionFields &o = ctx->options;
  const int pairTerms = b.augPatternMode == 2 ? 2 * b.numPairs : 0;
  b.augNz = b.numEqRows + b.numFixedRows + b.numJacNz + b.numBarVars - pairTerms;
  if (isDirect(ctx)) {
    const int hessian = o.hessopt == HESSOPT_LBFGS ? b.numBarVars : ip.nnzH + b.numMissingHessDiag;
    b.kktNz = hessian + b.numJacNz - pairTerms + b.numEqRows + b.numFixedRows + b.numCompExtraEntries;
    b.lbfgsRank = 2 * o.lmsize;
    b.lbfgsKktOrderDirect = b.numPrimal + b.numRows;
  } else {
    b.kktNz = 1;
    b.lbfgsRank = 1;
    b.lbfgsKktOrderDirect = 1;
  }
  const int maxit = ctx->resolved.maxit;
  b.historyLength = muRuleInForce(ctx).monotone ? 1 : (maxit < MAX_HISTORY - HISTORY_EXTRA ? maxit + HISTORY_EXTRA : MAX_HISTORY);

  BarrierSystemSizes sizes{};
  sizes.primalPlusRows = (int64_t)b.numPrimal + b.numRows;
  sizes.augEntries = b.augNz;
  sizes.kktEntries = b.kktNz;
  sizes.direct = isDirect(ctx) ? 1 : 0;
  sizes.growthDivisor = ctx->progress.growthDivisor;
  sizeBarrierSolverArrays(&b.augSystem, BARRIER_AUG, sizes);
  sizeBarrierSolverArrays(&b.kktSystem, BARRIER_KKT, sizes);
}

// Every int and double vector of the barrier state, by the dimensions.
void allocateVectors(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const OptionFields &o = ctx->options;
  const int n = ip.numVars, m = ip.numCons;
  const int64_t nP = b.numPrimal, nR = b.numRows, nPR = nP + nR;
  const bool direct = isDirect(ctx);
  const int64_t directRows = direct ? nR : 1;
  sizeInts(ctx, {{&b.conRowPos, m},
                 {&b.rowUpperSign, nR},
                 {&b.genRowIsRange, b.numGenRows},
                 {&b.genRowRangePair, b.numGenRows},
                 {&b.varBoundRowMode, n},
                 {&b.varBoundRow, n},
                 {&b.fixedVarIndex, b.numFixedRows},
                 {&b.pairVar, b.numPairs},
                 {&b.pairIsLower, b.numPairs},
                 {&b.jacRow, b.numJacNz},
                 {&b.jacCol, b.numJacNz}});
  sizeDoubles(ctx, {{&b.primal, nP},
                    {&b.barGrad, nP},
                    {&b.jacVal, b.numJacNz},
                    {&b.residual, nR},
                    {&b.rowGap, nR},
                    {&b.varLower, b.numBarVars},
                    {&b.varUpper, b.numBarVars},
                    {&b.rowLower, b.numGenRows},
                    {&b.rowUpper, b.numGenRows},
                    {&b.fixedVarValue, b.numFixedRows},
                    {&b.pairBound, b.numPairs},
                    {&b.slackDiag, b.numSlacks},
                    {&b.slackStepRatio, b.numSlacks},
                    {&b.lambda, nR},
                    {&b.lambdaTrial, nR},
                    {&b.lambdaStep, nR},
                    {&b.residualTrial, nR},
                    {&b.rowGapTrial, nR},
                    {&b.jacRowNormSq, nR},
                    {&b.lambdaClipped, nR},
                    {&b.rowWork1, nR},
                    {&b.rowWork2, nR},
                    {&b.rowWork3, nR},
                    {&b.rowScale, nR},
                    {&b.rowSocResidual, nR},
                    {&b.lambdaStepAffine, directRows},
                    {&b.lambdaStepCorrector, directRows},
                    {&b.lambdaCorrector, directRows},
                    {&b.lambdaChosen, nR}});
  for (double **slot : {&b.primalTrial, &b.stepD, &b.stepDAffine, &b.stepDCorrector,
                        &b.normalStep, &b.tangentialStep, &b.newtonStep, &b.cgFirstIterate, &b.hessVecV, &b.hessVecD,
                        &b.tangentialRhs, &b.socStep, &b.primalWork1,
                        &b.primalWork2, &b.primalWork3, &b.primalWork4, &b.primalWork5, &b.primalWork6,
                        &b.primalWork7, &b.primalWork8})
    resizeDoubles(ctx, slot, atLeastOne(nP));
  // Room also for the termination test's two candidate multiplier sets.
  const int64_t stepSolveLength = std::max(nPR, 2 * ((int64_t)n + m));
  for (double **slot : {&b.kktRhs, &b.kktSolution, &b.kktWork1, &b.kktWork2})
    resizeDoubles(ctx, slot, atLeastOne(stepSolveLength));
  if (direct) resizeDoubles(ctx, &b.socKktWork, atLeastOne(nPR));
  if (linsolverNeedsValueOrder(&b.augSystem) || linsolverNeedsValueOrder(&b.kktSystem))
    sizeDoubles(ctx, {{&b.pardisoAugValues, b.augNz}, {&b.pardisoKktValues, b.kktNz}});
  if (b.augPatternMode == 2 || b.kktPatternMode == 2) resizeDoubles(ctx, &b.pairWork2, atLeastOne(b.numPairs));
  if (b.augPatternMode == 2) sizeDoubles(ctx, {{&b.augBoundDiag, b.numPairs}});
  sizeDoubles(ctx, {{&b.muHistory, b.historyLength}, {&b.muHistoryAux, b.historyLength}});
  const int64_t rank = b.lbfgsRank;
  b.lbfgsKktOrder = b.lbfgsKktOrderDirect;
  b.lbfgsKktLd = b.lbfgsKktOrderDirect;
  // The limited-memory correction of the KKT solves and its K0 solves'
  // step parts: 2 lmsize columns of the system's size each for W and Z,
  // held only where the correction runs.
  if (direct && o.hessopt == HESSOPT_LBFGS)
    sizeDoubles(ctx, {{&b.lbfgsKktMatrix, rank * rank},
                      {&b.lbfgsKktW, rank * nPR},
                      {&b.lbfgsKktZ, rank * nPR},
                      {&b.lbfgsKktWork, nPR}});
  b.lbfgsKktPairs = 0;
  const bool qn = quasiNewtonHessian(o.hessopt);
  if (ip.isMPEC != 0) {
    sizeDoubles(ctx, {{&b.barrierCompPenaltyGrad, n}});
    if (qn) sizeDoubles(ctx, {{&b.barrierCompPenaltyGradOld, n}});
    if (b.feasSwitching != 0) sizeDoubles(ctx, {{&b.compPartnerValues, n}});
  }
  if (qn)
    sizeDoubles(ctx, {{&b.qnWorkY, n},
                      {&b.qnWorkBs, n},
                      {&b.qnWorkR, n},
                      {&b.barrierStep, n}});
  if (o.hessopt == HESSOPT_FINITE_DIFF) sizeDoubles(ctx, {{&b.fdHessVecPoint, n}, {&b.fdHessVecGrad, n}});
  if (o.bar_watchdog == 1)
    sizeDoubles(ctx, {{&b.watchdogPrimal, nP},
                      {&b.watchdogBarGrad, nP},
                      {&b.watchdogHessVecD, nP},
                      {&b.watchdogLambda, nR},
                      {&b.watchdogResidual, nR}});
  if (b.feasSwitching != 0) {
    sizeDoubles(ctx, {{&b.feasTerms, b.numFeasTerms}, {&b.feasTermsRef, b.numFeasTerms}});
    BarrierRestart &r = ctx->barrierRestart;
    // Never shorter than a vector already saved in it.
    sizeDoubles(ctx, {{&r.primalAtEnter, std::max(r.savedPrimalLength, r.layoutAtEnter.count)},
                      {&r.primalAtLeave, std::max(r.savedPrimalLength, r.layoutAtLeave.count)}});
  }
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    sizeDenseQRFactor(ctx, &b.qrFactor, (int)nP, (int)nR);
    b.qrFactor.rankTol = 1e-14;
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
    b.varLower[j] = ip.xLo[j];
    b.varUpper[j] = ip.xUp[j];
    b.varBoundRowMode[j] = 0;
    b.varBoundRow[j] = -1;
  }
  for (int j = n; j < b.numVarsWithRelax; j++) {
    b.varLower[j] = 0.0;
    b.varUpper[j] = big;
  }
  for (int j = b.numVarsWithRelax; j < b.numBarVars; j++) {
    b.varLower[j] = -b.eqRelaxEps;
    b.varUpper[j] = b.eqRelaxEps;
  }
  for (int r = 0; r < b.numRows; r++) b.rowUpperSign[r] = 0;
  for (int r = 0; r < b.numGenRows; r++) b.genRowIsRange[r] = b.genRowRangePair[r] = 0;

  // Internal constraints: equalities from row 0, the others after the
  // equality rows, each in internal order.
  int eqRow = 0, ineqRow = b.numEqRows;
  for (int i = 0; i < m; i++) {
    const int cls = ip.cBndClass[i];
    const int row = cls == BOUND_EQUAL ? eqRow++ : ineqRow++;
    b.conRowPos[i] = row + 1;
    double lo = ip.cLo[i], up = ip.cUp[i];
    if (cls != BOUND_EQUAL && b.ineqRelaxEps > 0.0) {
      const double scale = ip.cScaleFactors != nullptr ? ip.cScaleFactors[i] : 1.0;
      if (lo > -big) lo -= b.ineqRelaxEps * scale;
      if (up < big) up += b.ineqRelaxEps * scale;
    }
    b.rowLower[row] = lo;
    b.rowUpper[row] = up;
    if (cls != BOUND_EQUAL) b.rowUpperSign[row] = cls == BOUND_UPPER ? 1 : 0;
  }

  // Relaxed variable bounds: fixed variables after the internal
  // equalities, one-sided bounds after the internal inequalities.
  for (int k = 0; k < b.numRelaxedVarBounds; k++) {
    const int j = b.relaxedVarList[k];
    int row;
    if (ip.xBndClass[j] == BOUND_EQUAL) {
      row = eqRow++;
      b.rowLower[row] = b.rowUpper[row] = ip.xUp[j];
      b.varBoundRowMode[j] = -1;
    } else if (b.relaxedVarSide[k] == 1) {
      row = ineqRow++;
      b.rowLower[row] = ip.xLo[j];
      b.rowUpper[row] = big;
      b.varBoundRowMode[j] = -1;
    } else {
      row = ineqRow++;
      b.rowLower[row] = -big;
      b.rowUpper[row] = ip.xUp[j];
      b.rowUpperSign[row] = 1;
      b.varBoundRowMode[j] = 1;
    }
    b.varBoundRow[j] = row;
  }

  // Pairs and fixed rows.  A bound side moved into a relaxed row has no pair.
  const int firstPairRow = b.numGenRows + b.numFixedRows;
  int pair = 0, fixedRow = 0;
  auto addPair = [&](int var, bool lower, double bound) {
    b.pairVar[pair] = var + 1;
    b.pairIsLower[pair] = lower ? 1 : 0;
    b.pairBound[pair] = bound;
    b.rowUpperSign[firstPairRow + pair] = lower ? 0 : 1;
    pair++;
  };
  for (int j = 0; j < n; j++) {
    const int cls = ip.xBndClass[j];
    if (cls == BOUND_EQUAL) {
      if (b.varBoundRow[j] >= 0) continue;  // relaxed: an equality row
      b.fixedVarIndex[fixedRow] = j + 1;
      b.fixedVarValue[fixedRow++] = ip.xUp[j];
      continue;
    }
    const bool lowerMoved = b.varBoundRowMode[j] == -1, upperMoved = b.varBoundRowMode[j] == 1;
    if (typeHasLower(cls) && !lowerMoved) addPair(j, true, ip.xLo[j]);
    if (typeHasUpper(cls) && !upperMoved) addPair(j, false, ip.xUp[j]);
  }
  for (int j = n; j < b.numVarsWithRelax; j++) addPair(j, true, 0.0);
  for (int j = b.numVarsWithRelax; j < b.numBarVars; j++) {
    addPair(j, true, -b.eqRelaxEps);
    addPair(j, false, b.eqRelaxEps);
  }
  for (int i = 0; i < m; i++) {
    if (ip.cBndClass[i] != BOUND_BOTH) continue;
    const int row = b.conRowPos[i] - 1;
    b.genRowIsRange[row] = 1;
    b.genRowRangePair[row] = firstPairRow + pair + 1;
    addPair(b.numBarVars + row - b.numEqRows, false, b.rowUpper[row] - b.rowLower[row]);
  }
}

// The Jacobian pattern in the order the gradient evaluation fills it, and
// its column counts and starts.
void placeJacobianPattern(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  forEachInternalJacEntry(b, ip, [&](int k, int pos, double) {
    b.jacRow[pos] = b.conRowPos[ip.jacIndexCons[k]];
    b.jacCol[pos] = ip.jacIndexVars[k] + 1;
  });
  int q = ip.nnzJ;
  auto add = [&](int row, int col) {  // both 0-based
    b.jacRow[q] = row + 1;
    b.jacCol[q++] = col + 1;
  };
  int col = n;
  for (int k = 0; k < b.numRelaxedCons; k++) {
    const int i = b.relaxedConList[k];
    const int row = b.conRowPos[i] - 1;
    add(row, col++);
    if (ip.cBndClass[i] == BOUND_EQUAL) add(row, col++);
  }
  for (int k = 0; k < b.numRelaxedVarBounds; k++) {
    const int j = b.relaxedVarList[k];
    const int row = b.varBoundRow[j];
    add(row, j);
    add(row, col++);
    if (ip.xBndClass[j] == BOUND_EQUAL) add(row, col++);
  }
  // Each internal equality row carries its own equality-relaxation variable.
  for (int k = 0; k < b.numEqRelaxVars; k++) add(k, b.numVarsWithRelax + k);
  for (int k = 0; k < b.numFixedRows; k++) add(b.numGenRows + k, b.fixedVarIndex[k] - 1);
  const int firstPairRow = b.numGenRows + b.numFixedRows;
  for (int a = 0; a < b.numPairs; a++) add(firstPairRow + a, b.pairVar[a] - 1);
  for (int k = 0; k < b.numIneqRows; k++) add(b.numEqRows + k, b.numBarVars + k);
  for (int a = 0; a < b.numPairs; a++) add(firstPairRow + a, b.numBarVars + b.numIneqRows + a);
}

}  // namespace

void buildBarrierLayout(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int feasible = ctx->barrier.modes.feasible;
  // The inequality relaxation reads the stay-feasible mode.
  b.stayFeasible = feasible == BAR_FEASIBLE_STAY || feasible == BAR_FEASIBLE_GET_STAY ? 1 : 0;
  b.getFeasible = feasible == BAR_FEASIBLE_GET || feasible == BAR_FEASIBLE_GET_STAY ? 1 : 0;
  chooseSolversAndSwitching(ctx);
  sizeInts(ctx, {{&b.relaxedConList, ip.numCons}, {&b.relaxedVarList, ip.numVars}, {&b.relaxedVarSide, ip.numVars}});
  classifyRelaxations(ctx);
  equalityRelaxation(ctx);
  computeDimensions(ctx);
  markMissingHessianDiagonal(ctx);
  mapComplementarityEntries(ctx);
  computeSystemSizes(ctx);
  allocateVectors(ctx);
  placeRowsAndPairs(ctx);
  placeJacobianPattern(ctx);
}
