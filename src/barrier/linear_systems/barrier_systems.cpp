/*
 * Lays the common groundwork for both barrier systems: sizing a workspace, handing the engine
 * over, locating Jacobian entries and computing matrix values once slacks are eliminated. Around a
 * solve, reduceSystemRhs shrinks the right-hand side to the unknowns kept in the matrix, and
 * completeSystemUnknowns recovers the slacks and, in mode 2, the multipliers of the folded bound
 * rows. Both must see the sigma and bound factors the matrix was assembled with; foldBoundRows
 * produces those factors during assembly.
 */
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/basics/barrier_jacobian.h"

#include <string.h>

#include <algorithm>
#include <atomic>

#include "barrier/linear_systems/system_pattern.h"
#include "core/memory.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "output/debug_files.h"

namespace {
// Shared by all contexts of the process, hence atomic.
std::atomic<int64_t> largeOrderInForce{LARGE_SYSTEM_ORDER};
}  // namespace

int64_t largeSystemOrder() { return largeOrderInForce.load(); }

void setLargeSystemOrder(int64_t order) { largeOrderInForce.store(order > 0 ? order : LARGE_SYSTEM_ORDER); }

void readyBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, int order, int entries) {
  // Must precede the resizes: the workspace may still hold arrays borrowed from the other system.
  dropBorrowedSystem(ws);
  ws->order = order;
  ws->entryCount = entries;
  // An empty system still gets arrays of one element.
  const uint64_t count = entries > 0 ? (uint64_t)entries : 1;
  resizeInts(ctx, &ws->rows, count);
  resizeInts(ctx, &ws->cols, count);
  resizeDoubles(ctx, &ws->values, count);
  ws->valuesStay = 1;  // written only by an assembly, which a factorization follows
  const uint64_t buckets = order > 0 ? (uint64_t)order : 1;
  // The fill counters live only through a placement or an assembly
  // (BucketCounters).
  freeInts(&ws->fillCounters);
  // One start more than there are buckets, so the last bucket has an end as well.
  resizeInts(ctx, &ws->bucketStarts, buckets + 1);
  if (system == BARRIER_KKT) resizeInts(ctx, &ws->diagPositions, buckets);
  setBarrierSolverControls(ctx, ws, system, ctx->internal.isLP);
  ws->analysisPending = 1;
}

// A null engine in `from` means there is nothing to hand over, and `to` keeps what it has.
// Otherwise `to` releases its own factors before its pointer is overwritten, and `from` is nulled
// so that the instance has one owner.
void takeSharedEngine(const BarrierState &b, LinsolverWorkspace *to, LinsolverWorkspace *from) {
  if (b.systems.augOnKktPattern == 0 || from->engine == nullptr) return;
  releaseLinsolverFactors(to);
  to->engine = from->engine;
  from->engine = nullptr;
}

FactorRules barrierFactorRules(const BarrierState &b, const InternalProblem &ip, const SolveProgress &progress,
                               int minorIters, int64_t expectedNegative) {
  FactorRules rules{};
  rules.mu = b.muRule.mu;
  rules.largerError = std::max(progress.absFeasError, progress.absOptError);
  rules.firstMinorIteration = minorIters == 0;
  rules.feasibleMode = b.feasibility.stayFeasible && b.feasibility.feasibleModeOn;
  rules.hasSlacks = b.layout.numSlacks > 0;
  rules.unconstrained = ip.isUnconstrained;
  rules.linearProgram = ip.isLP;
  rules.constraintRows = b.layout.numRows;
  rules.expectedNegative = expectedNegative;
  rules.debugFile = barrierDebugStream(b.debug);
  return rules;
}

// Slack entries close the Jacobian: range rows first, then inequalities, then pairs. With numJacNz
// 20, numSlackJacNz 9, 2 range rows, 3 inequalities and 4 pairs, the block starts at 11, the
// inequalities take 13 to 15 and the pairs 16 to 19.
int inequalitySlackEntry(const BarrierState &b, int i) {
  return b.layout.numJacNz - b.layout.numSlackJacNz + b.layout.numRangeRows + i;
}

int pairSlackEntry(const BarrierState &b, int a) {
  return b.layout.numJacNz - b.layout.numSlackJacNz + b.layout.numRangeRows + b.layout.numIneqRows + a;
}

// With the numbers above, pairs 0 and 1 map to 9 and 10, just before the slack block, while the
// last numRangeRows pairs map to 11 and 12, the range entries that open it.
int pairVariableEntry(const BarrierState &b, int a) {
  return b.layout.numJacNz - b.layout.numSlackJacNz - (b.layout.numPairs - b.layout.numRangeRows) + a;
}

// Decides whether a bound row receives delta on its diagonal. Bounds that must be honoured and
// variables with a complementarity partner go without it; the relaxation variables get it only
// while the relaxation is inactive.
bool boundRowRegularized(const BarrierState &b, const InternalProblem &ip, int pair) {
  const int var = b.layout.pairVar[pair] - 1;
  if (var < ip.numVars) {
    const bool honoured = ip.xHonorBnds != nullptr && ip.xHonorBnds[var] == 1;
    const bool paired = ip.isMPEC != 0 && ip.compPartner != nullptr && ip.compPartner[var] >= 0;
    return !honoured && !paired;
  }
  if (var < b.layout.numVarsWithRelax) return b.layout.relaxActive == 0;
  return true;
}

// Eliminating a slack with diagonal sigma leaves -w^2 / sigma in its row; a null sigma means unit
// diagonals. For an inequality with w = 2, sigma = 8 and delta = 0.01 the value is -0.5 - 0.01 =
// -0.51.
double constraintEntryValue(const BarrierState &b, const InternalProblem &ip, const ConstraintEntry &e,
                            const double *sigma, const RowRegularization &reg) {
  auto w = [&b](int k) { return barrierJacValue(b, k); };
  auto term = [&](int k, int slack) { return w(k) * w(k) / (sigma != nullptr ? sigma[slack] : 1.0); };
  switch (e.kind) {
    case ROW_EQUALITY: return -reg.equality;
    case ROW_INEQUALITY: return -term(e.k1, e.slack1) - reg.delta;
    case ROW_RANGE_COUPLING:
      // Two rows sharing one slack meet here off the diagonal, so no regularization is added.
      return -(w(e.k2) * w(e.k1) / (sigma != nullptr ? sigma[e.slack1] : 1.0));
    case ROW_FIXED: return -reg.delta;
    case ROW_BOUND: return -term(e.k1, e.slack1) - (boundRowRegularized(b, ip, e.pair) ? reg.delta : 0.0);
    case ROW_RANGE_SECOND: return -(term(e.k1, e.slack1) + term(e.k2, e.slack2)) - reg.delta;
    default: return 0.0;
  }
}

namespace {

// Mode 2: the factor a bound row folds into its variable's diagonal,
// 1 / (w^2 / sigma) for its slack entry w.
double foldedBoundFactor(double w, double sigma) {
  // A bound whose slack entry vanishes pins its variable.
  constexpr double PINNED = 1e20;
  const double q = w * w / sigma;
  // The test also sends a NaN or a square that underflowed to zero to PINNED, avoiding a division
  // by zero.
  return q > 0.0 ? 1.0 / q : PINNED;
}

// The row part of the reduced right-hand side: rowOut[r] = by[r] - sum
// over the slack entries (r, l) of w * bs_l / sigma_l (bs: the slack part
// of b_x).  rowOut may be rowWork.
void reduceSlackRows(ODX_context *ctx, const BarrierState &b, const double *sigma, const double *bs, const double *by,
                     double *primalWork, double *rowWork, double *rowOut) {
  const int first = b.layout.numJacNz - b.layout.numSlackJacNz;
  // Only the slack part of primalWork is set; the product starts at the first slack entry and
  // needs no other.
  for (int l = 0; l < b.layout.numSlacks; l++)
    primalWork[b.layout.numBarVars + l] = sigma != nullptr ? bs[l] / sigma[l] : bs[l];
  barrierOwnJacVec(ctx, b, first, primalWork, rowWork);
  for (int r = 0; r < b.layout.numRows; r++) rowOut[r] = by[r] - rowWork[r];
}

// ... and back: xs_l = (bs_l - sum over the slack entries (r, l) of
// w * y_r) / sigma_l.  xs may be bs.
void completeSlacks(ODX_context *ctx, const BarrierState &b, const double *sigma, const double *bs, const double *y,
                    double *primalWork, double *xs) {
  const int first = b.layout.numJacNz - b.layout.numSlackJacNz;
  barrierOwnJacTransVec(ctx, b, first, y, primalWork);
  for (int l = 0; l < b.layout.numSlacks; l++) {
    const double v = bs[l] - primalWork[b.layout.numBarVars + l];
    xs[l] = sigma != nullptr ? v / sigma[l] : v;
  }
}

}  // namespace

// Adds to the diagonals, so they must hold fresh values before each call; several bounds on one
// variable accumulate. The variable entry's square is left out, which is exact for entries of 1 or
// -1. A slack entry 0.5 with sigma 2 gives q = 0.125 and adds 8.
void foldBoundRows(const BarrierState &b, const double *sigma, const int *diagonal, int base, double *values,
                   double *factors) {
  for (int a = 0; a < b.layout.numPairs; a++) {
    const int slack = b.layout.numIneqRows + a;
    factors[a] = foldedBoundFactor(barrierJacValue(b, pairSlackEntry(b, a)), sigma != nullptr ? sigma[slack] : 1.0);
    const int diag = diagonal[b.layout.pairVar[a] - 1] - base;
    // A variable without a stored diagonal is skipped, but its factor is still recorded for the
    // solves.
    if (diag >= 0) values[diag] += factors[a];
  }
}

void reduceSystemRhs(ODX_context *ctx, const BarrierState &b, const Elimination &e, const double *bx,
                     const double *by, double *primalWork, double *rowWork, double *out) {
  const int nv = b.layout.numBarVars;
  memcpy(out, bx, (size_t)nv * sizeof(double));
  if (b.layout.numSlacks > 0)
    reduceSlackRows(ctx, b, e.sigma, bx + nv, by, primalWork, rowWork, out + nv);
  else
    memcpy(out + nv, by, (size_t)b.layout.numRows * sizeof(double));
  if (e.mode != 2) return;
  // The pair rows stay in `out` behind the reduced system; completeSystemUnknowns reads them again
  // as `reduced`, so they must survive the solve.
  const double *pairRows = out + matrixRow(b, b.layout.numGenRows + b.layout.numFixedRows) - 1;
  for (int a = 0; a < b.layout.numPairs; a++)
    out[b.layout.pairVar[a] - 1] += barrierJacValue(b, pairVariableEntry(b, a)) * pairRows[a] * e.boundFactors[a];
}

void completeSystemUnknowns(ODX_context *ctx, const BarrierState &b, const Elimination &e, int order,
                            const double *solution, const double *reduced, const double *bs, double *x,
                            double *y, double *primalWork) {
  const int nv = b.layout.numBarVars;
  // The rows first: in place they sit where the slacks of x go.
  memmove(y, solution + nv, (size_t)(order - nv) * sizeof(double));
  memmove(x, solution, (size_t)nv * sizeof(double));
  if (e.mode == 2) {
    const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
    const double *pairRows = reduced + matrixRow(b, firstPairRow) - 1;
    for (int a = 0; a < b.layout.numPairs; a++) {
      const double w = barrierJacValue(b, pairVariableEntry(b, a));
      // Solves the folded row w x - y / factor = r for y. With w = 1, x = 3, r = 2 and factor 4, y
      // = 4, and indeed 3 - 4 / 4 = 2.
      y[firstPairRow + a] = (w * x[b.layout.pairVar[a] - 1] - pairRows[a]) * e.boundFactors[a];
    }
  }
  // Comes last because the slacks depend on all multipliers, including those just recovered for
  // the folded rows.
  if (b.layout.numSlacks > 0) completeSlacks(ctx, b, e.sigma, bs, y, primalWork, x + nv);
}

FILE *barrierDebugStream(const BarrierDebug &debug) {
  return debug.fpdebug != nullptr ? debug.fpdebug->barrier : nullptr;
}
