// The symmetric indefinite solver interface: one sparse system in its
// LinsolverWorkspace, served by the MA27-, MA57- or PARDISO-shaped layer
// its kind names.  The callers (the barrier and the active-set method)
// analyse, factor, read the inertia and the verdict, solve, refine and
// raise the pivot quality through these functions only; the layers' own
// controls, phases and the growth of their factor lengths on short space
// stay in here.  Nothing here reads an algorithm's state: the caller
// decides what a result means and owns its retry policy.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "core/fields/linsolver_workspace.h"

struct ODX_context;

// ---- choosing and setting up a layer ------------------------------------

// The layer a hybrid choice gives a system of this size: ma27 up to 9999
// (variables plus constraints, or variables alone, as the caller counts),
// ma57 above.
int hybridLayerKind(int64_t size);

// The MA27/MA57 layer of a resolved linsolver value: ma57 for ma57, ma27
// for every other value.
int hslLayerKind(int linsolver);

// True when the resolved linsolver value is served by an MA27/MA57 layer
// (ma27, ma57 and internal).
bool hslLayerSelected(int linsolver);

// False under qr, whose dense QR route of the Jacobian has no sparse
// factors.
bool linsolverSparse(const LinsolverWorkspace *ws);

// What the PARDISO layer is set up with.
struct PardisoSettings {
  int inexact;        // 1: factor within the solves, to inexactTol
  double inexactTol;  // the inexact solves' relative tolerance
  int outOfCore;      // the out-of-core mode, as given
  int threaded;       // 1: the factorization may run on threads
};

// What a caller asks of the layer's controls.
struct LinsolverSetup {
  double pivot;        // pivot threshold (MA27 never below 2^-52)
  int withoutPivoting;  // MA57: factor without pivoting (linear programs)
  int kktRefinement;    // MA57: the refinement a KKT system needs (at least 2 passes)
  PardisoSettings pardiso;
  // 1: a minimum-degree analysis whose many tiny fronts cost more than their
  // arithmetic is checked against nested dissection (EngineControls).  For
  // the systems solved hundreds of times per factorization; it may change
  // the pivot order and so the last digits of a solve.
  int dissectionTrial;
};

// The controls of the workspace's layer (kind): MA27, MA57 or PARDISO
// (which also starts PARDISO: pardisoinit, parameters, next phase 11,
// started flag).  Any other kind is left alone.
void linsolverSetControls(LinsolverWorkspace *ws, const LinsolverSetup &setup);
void setPardisoControls(LinsolverWorkspace *ws, const PardisoSettings &settings);

// Initial MA27/MA57 keep, work and factor lengths for a system of `order`
// rows with `entries` entries (`keepEntries` sizes the MA57 keep array),
// and the growth divisor.  Other kinds take the divisor only.
void linsolverSizeFactors(LinsolverWorkspace *ws, int64_t order, int64_t entries, int64_t keepEntries, int divisor);

// MA27/MA57 lengths of 1 for a system that is never factored.
void linsolverMinimalFactors(LinsolverWorkspace *ws);

// The growth rule on a workspace's factor lengths: a length shorter than
// the required F becomes F + F / (growth divisor), at least F + 1; a long
// enough one stays.
void growRealFactor(LinsolverWorkspace *ws, int64_t required);
void growIntFactor(LinsolverWorkspace *ws, int64_t required);

// ---- analyse, factor, solve ---------------------------------------------

// Where the layer's own debug lines go: the caller's debug file (null:
// none) and the system's names ("AUG" or "KKT"; the PARDISO lines say "AA"
// or "WA").
struct LinsolverTrace {
  FILE *debugFile;
  int kkt;            // 1: the KKT system
  int everyFactor;    // 1: one line for every MA57 factorization status that is not 0
  const char *solve;  // the MA57 solve line's tag, e.g. "MA57CD: KKT"
  int solveTimer;     // with solveCount: the debug accounting of the solves
  int *solveCount;
};

// The analysis of the pattern (the values go along for matching and
// scaling), then the factor lengths grown to its forecast; MA27 asking for
// more integer space is answered and the analysis repeated.  PARDISO
// errors end the solve as checkPardisoError says.  False when the
// analysis failed (the lengths then stay, the analysis stays pending).
bool linsolverAnalyse(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &trace);

// The factorization of ws->values.  MA57 grows its factor lengths while it
// asks for space and factors again; the inexact PARDISO mode factors
// within its solves instead.  The caller reads linsolverStatus.
void linsolverFactor(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &trace);

// INFO(1), or the PARDISO error, of the last operation.
int linsolverStatus(const LinsolverWorkspace *ws);

// The singularity test of the last factorization of ws.
bool factorizationSingular(const LinsolverWorkspace *ws);

// The negative pivots as the layer reports them (null pivots not
// included).
int64_t linsolverNegativePivots(const LinsolverWorkspace *ws);

// The inertia of the last factorization: all zero without usable factors.
Inertia linsolverInertia(const LinsolverWorkspace *ws);

// The inertia test of a KKT system, whose right inertia has exactly the
// expected number of negative eigenvalues and no null pivot.  The caller
// picks its cure from the verdict.
enum InertiaVerdict : int {
  INERTIA_RIGHT = 0,
  INERTIA_TOO_NEGATIVE = 1,      // more negatives than expected: a non-convex Hessian block
  INERTIA_SINGULAR = 2,          // null pivots, negatives not too many: a rank-deficient block
  INERTIA_TOO_FEW_NEGATIVE = 3,  // fewer negatives, no null pivot (or no factors at all)
};
InertiaVerdict kktInertiaVerdict(const Inertia &inertia, int64_t expectedNegative);

// One solve with the factors, in place (order entries), timed and counted
// under debug in the trace's slot; non-finite entries of the result become
// 0.  Without usable factors the result is the zero vector.
void linsolverSolve(ODX_context *ctx, LinsolverWorkspace *ws, double *v, const LinsolverTrace &trace);

// The refinement passes a solve makes when the caller asks for
// `requested`: none where the layer refines within its own solve (inexact
// PARDISO), at least the layer's minimum otherwise.
int linsolverRefinementPasses(const LinsolverWorkspace *ws, int requested);

// The residual of a refinement pass: residual = rhs - K x with the
// workspace's matrix; returns ||residual|| / scale.  A pass ends the
// refinement once that is at most LINSOLVER_REFINE_TOL, scale being
// max(1, ||rhs||).
constexpr double LINSOLVER_REFINE_TOL = 1e-6;
double linsolverResidual(ODX_context *ctx, const LinsolverWorkspace *ws, const double *rhs, const double *x,
                         double *residual, double scale);

// ---- pivot quality ------------------------------------------------------

// The pivot threshold in force (MA27, MA57 CNTL(1)).
double linsolverPivotThreshold(const LinsolverWorkspace *ws);

// A non-positive pivot threshold of an MA27/MA57 layer is raised to 1e-15.
// True when the layer has a pivot threshold at all.
bool linsolverRaisePivot(LinsolverWorkspace *ws);

// MA57 factoring without pivoting turns threshold pivoting on (threshold at
// least 1e-15); true when it did.
bool linsolverEnablePivoting(LinsolverWorkspace *ws);

// MA57 without pivoting whose factorization met a singular or
// sign-changing matrix turns pivoting on, with its debug line; true when
// the caller is to factor again.
bool linsolverPivotingFallback(ODX_context *ctx, LinsolverWorkspace *ws, const LinsolverTrace &trace);

// True when the factorization does not pivot (MA57 with pivoting off).
bool linsolverWithoutPivoting(const LinsolverWorkspace *ws);

// The MA57 layer's absolute zero-pivot tolerance CNTL(2); the other
// layers keep their own test.
void linsolverSetZeroPivotTolerance(LinsolverWorkspace *ws, double tolerance);

// The count of negative pivots a factorization may exceed (MA57).
void linsolverSetNegativeLimit(LinsolverWorkspace *ws, int64_t limit);

// ---- patterns and the workspace's life ----------------------------------

// After a pattern is placed in buckets: the PARDISO layer sorts each
// bucket and keeps the permutation; then the bucket starts become 1-based.
void linsolverFinishPattern(ODX_context *ctx, LinsolverWorkspace *ws);

// After an assembly: the PARDISO layer reorders the values into its
// sorted pattern (scratch: entryCount values); the others need nothing.
void linsolverOrderValues(LinsolverWorkspace *ws, double *scratch);

// True when the layer reorders its values (and its callers keep scratch).
bool linsolverNeedsValueOrder(const LinsolverWorkspace *ws);

// True when an MA27/MA57 layer may share its pattern and engine with
// another system.
bool linsolverSharesEngine(const LinsolverWorkspace *ws);

// False for the PARDISO layer, which keeps its handle for the whole solve:
// the others may end their engine between factorizations.
bool linsolverReleasable(const LinsolverWorkspace *ws);

// Frees every array of a workspace and ends its engine (which is also the
// PARDISO release, phase -1).  With keepEngine an MA27- or MA57-shaped
// system keeps its engine instance, whose analysis a later pattern that is
// the same reuses.
void freeLinsolverWorkspace(LinsolverWorkspace *ws, bool keepEngine = false);

// Makes ws use the pattern arrays (rows, cols, fill counters, bucket
// starts) and the values of owner, which must outlive the borrowing: two
// systems of one pattern, of which one at a time holds its values and
// factors (the engine goes with them).  Any arrays of its own are freed
// first.
void borrowSystem(LinsolverWorkspace *ws, const LinsolverWorkspace *owner);

// Drops a borrowed pattern and values (the pointers are cleared, nothing
// is freed).
void dropBorrowedSystem(LinsolverWorkspace *ws);

// Ends the engine of a system whose factors will not be used again, so
// that their memory is not held while other systems factor; the pattern
// arrays stay, and the next factorization analyses afresh.
void releaseLinsolverFactors(LinsolverWorkspace *ws);
