// The two linear systems of the barrier method.
//
// AUG, the augmented system of the step computations and multiplier
// estimates:   [ I  A^T ]
//              [ A  -D  ]
// KKT, the full system of the Direct step:
//              [ H + pertH I  A^T ]
//              [ A            -D  ]
// A is the barrier Jacobian with its slack columns eliminated and D a
// diagonal of slack terms and regularization.  Both systems keep a fixed
// pattern per solve (bucket = smaller index, 1-based, one triangle) in
// their LinsolverWorkspace of BarrierState; each factorization only
// refills the values.  The retry counters and pertH are
// ctx->progress.linsolverRetry.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "barrier/linear_systems/barrier_factor.h"

struct RowRegularization;

// Order, entry count, controls and the arrays of one barrier system, with
// the analysis pending; the caller places the pattern.
void readyBarrierSystem(ODX_context *ctx, LinsolverWorkspace *ws, int system, int order, int entries);

// From this order on a barrier system counts as large: its bound rows are
// folded into the variable diagonals also beside general rows, and under
// Direct the AUG is assembled in the KKT's pattern, the two systems
// sharing one engine instance (a second one would hold a second analysis
// and a second set of factors as large as the first, and the AUG's factors
// are stale after each KKT factorization anyway).  Smaller systems keep
// the layout with the bound rows in the matrix, and the AUG its own,
// sparser pattern and its factors beside the KKT's, for the CG step that
// follows a failed Direct step.
constexpr int64_t LARGE_SYSTEM_ORDER = 20000;

// The order in force: LARGE_SYSTEM_ORDER, unless a test set another one
// (setLargeSystemOrder; <= 0 restores the default) to run small systems
// in the large layout.
int64_t largeSystemOrder();
void setLargeSystemOrder(int64_t order);

// With augOnKktPattern, the engine instance (its analysis and factors)
// passes from one system to the other before `to` factors: one analysis
// serves both, and only one set of factors is held at a time.
void takeSharedEngine(const BarrierState &b, LinsolverWorkspace *to, LinsolverWorkspace *from);

// Under Direct, after both patterns are placed: a large system's AUG
// borrows the KKT's pattern and values array (its Hessian positions hold
// zeros, its diagonal ones) and sets augOnKktPattern, so that one engine
// instance and one array of values serve both systems, whichever was
// factored last.
void shareKktPatternWithAug(ODX_context *ctx);

// Pattern mode 2: the factors the AUG's bounds fold into their variables'
// diagonals, kept for its solves.  On the KKT's pattern they share the
// KKT's vector (pairWork2): a system's solves need the one engine holding
// its factors, so each solve reads the factors its own last assembly
// wrote; the other system's assembly comes only with its factorization,
// which takes the engine.
inline double *augBoundFactors(const BarrierState &b) {
  return b.systems.augOnKktPattern != 0 ? b.systems.pairWork2 : b.systems.augBoundDiag;
}

// The AUG values in the KKT's pattern (augOnKktPattern).
void assembleAugOnKktPattern(ODX_context *ctx, const RowRegularization &reg);

// Readies the AUG system from the dimensions barrierInit computed: solver
// controls, order, entry count and the pattern.  Not called with linsolver
// qr.  In two parts for Direct, whose AUG places a pattern of its own only
// when it cannot borrow the KKT's (shareKktPatternWithAug): readyAugSystem
// (controls, order, entry count), placeAugPattern.
void initaug(ODX_context *ctx);
void readyAugSystem(ODX_context *ctx);
void placeAugPattern(ODX_context *ctx);

// Fills the AUG values; regularize != 0 computes the regularization first.
void assembleaug(ODX_context *ctx, int regularize);

// Assembles with regularization requested, analyses when pending and
// factors, with the singularity retries.  Nothing without constraint rows
// or with linsolver qr.
void factoraug(ODX_context *ctx);

// Solves K_A [x; y] = [bx; by] in the barrier problem's unknowns (x:
// numPrimal entries, y: numRows) with up to refineCount refinement passes
// (the best iterate is kept).  w, residual, best and correction are work
// vectors of at least numPrimal + numRows entries.  Non-finite entries of
// a solution become 0.  Under linsolver qr there are no sparse factors: the
// solve is answered from the dense QR factor of the Jacobian (denseAugSolve).
void solveaug(ODX_context *ctx, double *x, double *y, const double *bx, const double *by, double *w,
              double *residual, double *best, double *correction, int refineCount);

// The same for the KKT system; called only under Direct, after the AUG is
// readied.
void barrierKKTinit(ODX_context *ctx);

// Fills the KKT values with the Hessian shift pertH of linsolverRetry;
// regularize != 0 computes the regularization (and pertH floor) first.
void barrierKKTassemble(ODX_context *ctx, int regularize);

// Analysis when pending, factorization and the singularity retries of the
// KKT system, whose matrix the caller assembled; afterwards
// kktSystem.inertia holds the counts of the factorization.
void barrierKKTfactor(ODX_context *ctx, int64_t expectedNegative);

// Solves K [x; y] = [b_x; b_y] for b given in rhsSol (numPrimal + numRows
// entries): dx = x (numPrimal entries, slacks included), dy = -y (numRows)
// and rhsSol holds [x; y] afterwards.  savedRhs, reducedRhs, best and
// solveVec are work vectors of numPrimal + numRows entries.  skipLbfgs 1
// leaves out the limited-memory correction.
void barrierKKTsolve(ODX_context *ctx, double *savedRhs, double *dx, double *dy, double *rhsSol, double *reducedRhs,
                     double *best, double *solveVec, int refineCount, int skipLbfgs);

// The rules one factorization of a barrier system reads, from the state
// of the method: mu, the larger of the absolute feasibility and
// optimality errors, the first-minor-iteration and feasible-mode flags,
// the problem's shape, the expected inertia and the debug stream.
FactorRules barrierFactorRules(const BarrierState &b, const InternalProblem &ip, const SolveProgress &progress,
                               int minorIters, int64_t expectedNegative);

// The barrier debug file, or null when it is not open.
FILE *barrierDebugStream(const BarrierDebug &debug);

// hessopt 6, right after K0 was factored (sparse or dense null-space
// route): the Sherman-Morrison-Woodbury correction for the stored L-BFGS
// pairs, built from plain K0 solves.  LBFGS_KKT_READY (lbfgsKktPairs then
// holds the pair count), LBFGS_KKT_SOLVE_FAILED when a K0 solve ended the
// run, or the 1-based zero pivot of a singular correction; lbfgsKktPairs
// is -1 after a failure, and the solves then keep K0's answers.
int factorLbfgsKktCorrection(ODX_context *ctx);

// ---- the dense QR route (linsolver qr) ----------------------------------

// hv := (H + shift I) v over the numPrimal unknowns, H the Hessian of the
// barrier problem's Lagrangian at the current point (slack diagonal on the
// slacks); with hessopt 6 the Hessian block of K0 instead: theta on the
// internal variables, 0 on the added ones (the L-BFGS correction supplies
// the rest).  1 when the product could not be formed.
int kktHessianProduct(ODX_context *ctx, double shift, const double *v, double *hv);

// The factors the null-space KKT solve works on.
struct NullSpaceSystem {
  int numPrimal;  // P
  int numRows;    // R
  int rank;       // numerical rank of the Jacobian (0 without rows)
  const double *orthogonal;  // Q, P x P by columns
  const double *factor;      // R in the upper triangle, leading dimension P
  const int *columnPivots;   // 1-based
  const int *inversePivots;  // 0-based
  const double *cholesky;    // factor of Z^T (H + shift) Z, order P - rank (P without rows)
  int choleskyLd;
  double shift;  // the Hessian shift pertH the factor was made with
};

// The system of the current barrier state: its QR factor, reduced-Hessian
// factor and pertH.
NullSpaceSystem barrierNullSpaceSystem(const BarrierState &b, double shift);

// Solves [H + shift, A^T; A, 0] [x; -y] = [b_x; b_y] by the null-space
// method: x (P entries) and y (R entries, the negated multipliers, so that
// [x; -y] solves the system as the sparse route's [x; y] does).  Rows beyond
// the rank are dropped and get y = 0.  work1 and work2 hold P entries.
void barrierKKTnullSpaceSolve(ODX_context *ctx, const NullSpaceSystem &s, double *work1, double *work2,
                              const double *bx, const double *by, double *x, double *y);

// Solves the AUG system [I A^T; A 0] [x; y] = [b_x; b_y] from the dense QR
// factor of the current Jacobian: x = Z Z^T b_x + the minimum-norm solution
// of A x = b_y, y the least-squares solution of A^T y = b_x - x.  work
// holds numPrimal entries.
void denseAugSolve(ODX_context *ctx, const double *bx, const double *by, double *x, double *y, double *work);
