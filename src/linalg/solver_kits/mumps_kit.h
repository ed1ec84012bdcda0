// The sparse symmetric indefinite LDL^T engine: sequential MUMPS behind a
// small interface of separate phases (analyse a pattern once, factor values
// many times, solve), reporting status, inertia and storage as values.  The
// MA27-, MA57- and PARDISO-shaped layers are built on it.
//
// MUMPS is not thread-safe: every call into it, creation and release
// included, goes through one process-wide lock (the critical section
// `mumps`); two instances factoring at once corrupt its module-level load
// bookkeeping.  Where the caller allows it, small systems factored with
// pivoting and an absolute null-pivot test are factored densely instead
// (dense_ldlt.h), outside the lock, so that independent solves on
// different threads do not wait for each other; a dense factorization with
// a pivot near its null-pivot threshold is left to MUMPS, so that the
// inertia and rank reported are the ones MUMPS gives.  The engine leaves the BLAS thread count alone: the
// caller sets it once around a whole factorization phase (BlasSingleThread).
#pragma once

#include <stdint.h>

struct ODX_context;
struct MumpsEngine;

enum EngineStatus {
  ENGINE_OK = 0,
  ENGINE_SINGULAR = 1,       // numerically or structurally singular: no usable factors
  ENGINE_OUT_OF_MEMORY = 2,  // allocation failed, or workspace retries exhausted
  ENGINE_BAD_INPUT = 3,      // order or entry count out of range, phase out of order
  ENGINE_FAILURE = 4,        // any other engine error
};

enum EngineOrdering {
  ENGINE_ORDERING_AMD = 0,
  // Reported only: the engine's analysis ran on a pivot order of ours.
  // Larger patterns with a few dense rows (far above the rest's degree)
  // get the rest ordered as asked and the dense rows last, and patterns
  // without entries off the diagonal their own order; the engine's
  // orderings take time that grows with the square of the order on the
  // first and seconds on a million indices of the second.
  ENGINE_ORDERING_GIVEN = 1,
  ENGINE_ORDERING_AMF = 2,
  ENGINE_ORDERING_SCOTCH = 3,
  // The engine's own choice (nested dissection for larger systems; METIS
  // is absent here, so SCOTCH), checked against AMD where the
  // nested-dissection factors are dominated by arithmetic, the cheaper
  // forecast kept.  The minimum-degree orderings of the HSL shapes ask for
  // this: plain AMD fills the chain-like KKT patterns of the barrier with
  // tiny fronts and delayed pivots (three times the factorization time on a
  // discretized control problem), while nested dissection alone takes three
  // times the operations of AMD on grid-like patterns.  The ordering changes
  // fill and speed, never what is solved.  With dissectionTrial the
  // minimum-degree choice of smaller systems is checked against SCOTCH too.
  ENGINE_ORDERING_AUTO = 7,
};

struct EngineControls {
  double pivotThreshold;      // relative threshold of numerical pivoting, in [0, 0.5]; 0: none
  double nullPivotTolerance;  // > 0: absolute null-pivot threshold; <= 0: the engine's own test
  int ordering;               // EngineOrdering; both are deterministic
  int scaling;                // 1: let the engine scale the matrix
  int matching;               // 1: weighted matching (maximum diagonal product) in the ordering
  int denseSmallSystems;      // 1: systems up to ENGINE_DENSE_ORDER_LIMIT may be factored densely
  // 1: under ENGINE_ORDERING_AUTO a minimum-degree analysis whose tree of
  // tiny fronts costs more in overhead than in arithmetic is checked against
  // SCOTCH, the cheaper forecast kept.  Each solve pays the per-front cost
  // as a factorization does, so this is for systems solved many times per
  // factorization; it changes the pivot order, so the others keep the
  // engine's own choice.
  int dissectionTrial;
  // 1: the caller gives the factored values, unchanged, to every solve
  // until the next factorization (as a barrier system's assembly does), so
  // the factors may read them there rather than keep a copy.
  int valuesStay;
};

// The engine's weighted matching as MUMPS numbers it (ICNTL(6) = 5: maximum
// product of the diagonal, with the scaling it yields); 0 is none and 1 the
// structural matching MUMPS falls back to when it has no values.
constexpr int ENGINE_MATCHING_NONE = 0;
constexpr int ENGINE_MATCHING_STRUCTURAL = 1;
constexpr int ENGINE_MATCHING_WEIGHTED = 5;

// Defaults: the engine's own pivot threshold, null-pivot test and AMD; no
// dense factorization, no dissection trial.
EngineControls defaultEngineControls();

struct EngineReport {
  int status;   // EngineStatus
  int code;     // the engine's own status (INFOG(1))
  // Factorization: the inertia as three counts.  Null pivots are kept apart
  // from the negative ones: a caller tells a non-convex Hessian (too many
  // negatives) from a rank-deficient Jacobian (null pivots) only that way.
  int64_t positivePivots;
  int64_t negativePivots;
  int64_t nullPivots;
  int matchingUsed;      // analysis: the matching that ran (INFOG(23))
  int orderingUsed;      // analysis: the ordering that ran (INFOG(7))
  int64_t realForecast;  // analysis: real entries the factors are expected to take
  int64_t intForecast;   // analysis: integer entries
  int64_t realUsed;      // factorization: real entries the factors took
  int64_t intUsed;
  int workspaceRetries;  // factorizations repeated with a larger workspace
  int refinementSteps;   // solve: refinement steps taken
};

// Allocates a new engine instance through the context's allocator (which
// unwinds with -503 when memory runs out).  Returns null, with the report's
// status set, when the engine cannot start.  With startNow 0 the engine
// starts only when a call needs it (an analysis that cannot be deferred, a
// factorization the dense route leaves to it), and a failure to start is
// that call's status.
MumpsEngine *engineCreate(ODX_context *ctx, EngineReport *report, int startNow = 1);

// Terminates the instance and frees all its memory; nulls the slot.
void engineRelease(MumpsEngine **engine);

// A matrix as the caller holds it, given at every call: the engine keeps
// no pointer to it and no copy of it.  Either one triangle in 1-based
// coordinates (rowStarts null; either triangle, duplicates summed), or the
// upper triangle in 1-based compressed rows (rowStarts, order + 1 entries;
// cols the column indices; rows unused).
struct EngineMatrix {
  int order;
  int64_t entries;  // coordinates only; compressed rows count their own
  const int *rows;
  const int *cols;
  const int *rowStarts;
  const double *values;  // in pattern order; null where a call needs none
};

// Analyses the pattern.  An analysis of the same pattern (told by a 128-bit
// fingerprint) with the same ordering controls is reused without calling
// the engine again.  With denseSmallSystems, a system the dense route
// takes, analysed without scaling or matching, is analysed by the engine
// only when a factorization falls to it.  The values, when given, let the
// weighted matching and the scaling run; without them MUMPS silently falls
// back to the structural kind.
void engineAnalyse(ODX_context *ctx, MumpsEngine *engine, const EngineMatrix &matrix,
                   const EngineControls *controls, EngineReport *report);

// Factors the analysed pattern with the given values.  A matrix whose
// pattern is not the analysed one is refused (ENGINE_BAD_INPUT).  A
// workspace shortage is retried with a larger workspace a bounded number of
// times.  The factors are usable only when the status is ENGINE_OK.
void engineFactor(ODX_context *ctx, MumpsEngine *engine, const EngineMatrix &matrix,
                  const EngineControls *controls, EngineReport *report);

// Solves in place with the last factors.  With unusable factors the
// right-hand side becomes the zero vector and the status says why.  Under
// valuesStay the matrix given is the one factored, values included: the
// factors may read them.
// Refinement (refinementSteps > 0) reads the matrix given at this call,
// which must have the pattern of the factorization (only its order and
// entry count are checked here); without values no refinement runs, nor
// with dense factors (controls without an absolute null-pivot test, the
// only ones that ask for refinement, never take the dense route).
void engineSolve(ODX_context *ctx, MumpsEngine *engine, const EngineMatrix &matrix, double *rhs,
                 int refinementSteps, EngineReport *report);

// 1 when the last factorization succeeded.
int engineFactorsUsable(const MumpsEngine *engine);

// 1 when the engine's instance is running (see engineCreate's startNow).
int engineStarted(const MumpsEngine *engine);

// Systems up to this order may be factored densely: there a dense
// factorization costs less than the engine's fixed cost per call (order
// 200: 0.35 ms for a dense factorization and solve against 0.9 ms in the
// engine, for a tridiagonal matrix), and it runs on all threads at once.
constexpr int ENGINE_DENSE_ORDER_LIMIT = 256;

// 1 when the last successful factorization was the dense one.
int engineFactorsDense(const MumpsEngine *engine);
// 1: the last factorization went to the factors of a diagonal with a few
// dense rows (arrow_ldlt.h) rather than to the engine.
int engineFactorsArrow(const MumpsEngine *e);

// The matching the last analysis ran (INFOG(23)); -1 before any analysis.
int engineMatchingUsed(const MumpsEngine *engine);

// The ordering the last analysis ran (INFOG(7): 0 AMD, 2 AMF, 3 SCOTCH, ...);
// -1 before any analysis.
int engineOrderingUsed(const MumpsEngine *engine);

// Number of engine instances alive in the process (a leak check for tests).
long engineLiveInstances();

// Test hook: the next `count` engine calls of the given job (1 analyse,
// 2 factor, 3 solve) report `code` as the engine's status instead of running.
// count <= 0 switches the injection off.
void setEngineFailureInjection(int job, int code, int count);
