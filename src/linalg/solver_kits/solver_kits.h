// The three sparse symmetric indefinite solver kits the linear systems are
// factored with: an MA27-shaped, an MA57-shaped and a PARDISO-shaped call
// interface, all over the one engine of mumps_kit.h.  Each keeps the phases,
// the controls and the returned information its callers rely on; every
// argument of the original call lists lives in the LinsolverWorkspace.
//
// Control and report entries are numbered from 1 as ICNTL(i), CNTL(i),
// INFO(i) (array index i - 1); iparm is numbered from 0.
//
// Common to all kits:
// - Null pivots are rank deficiency.  They are reported apart from the
//   negative eigenvalues, so that a caller can tell a non-convex block (too
//   many negatives) from a rank-deficient one (null pivots).
// - The MA27 and MA57 factor arrays exist as lengths only: the engine holds
//   the factors, and the lengths follow the growth rule for the callers.
// - Factors of a failed factorization are never used: a solve with them
//   returns the zero vector and the callers' residual checks decide.
// - Memory exhaustion in the MA27 and MA57 kits unwinds with -503 through
//   the allocator's path; the PARDISO kit reports error -2, which its
//   callers pass to checkPardisoError.
#pragma once

#include <stdint.h>

#include "core/fields/linsolver_workspace.h"

struct ODX_context;

// INFO(1) values of the MA27 and MA57 kits.
constexpr int64_t KIT_OK = 0;
constexpr int64_t MA27_RANK_DEFICIENT = 3;
constexpr int64_t MA27_INTEGER_SPACE_SHORT = -3;  // analysis: INFO(2) the integer space to provide
constexpr int64_t MA57_RANK_DEFICIENT = 4;
constexpr int64_t KIT_ORDER_OUT_OF_RANGE = -1;
constexpr int64_t KIT_ENTRIES_OUT_OF_RANGE = -2;
constexpr int64_t MA57_REAL_SPACE_SHORT = -3;     // restartable form: 10
constexpr int64_t MA57_INTEGER_SPACE_SHORT = -4;  // restartable form: 11
constexpr int64_t MA57_REAL_SPACE_RESTART = 10;
constexpr int64_t MA57_INTEGER_SPACE_RESTART = 11;
constexpr int64_t KIT_SINGULAR = -5;
constexpr int64_t KIT_NO_FACTORS = -90;       // a phase called before the one it needs
constexpr int64_t KIT_ENGINE_FAILURE = -99;   // any other engine error; INFO(2) holds its code

// MA27-shaped kit.
// Controls: ICNTL(1), ICNTL(2) message streams (the kit prints nothing);
// CNTL(1) pivot threshold; CNTL(3) absolute zero-pivot tolerance (0: the
// engine's own test).
// Report: INFO(1) status; INFO(2) detail (rank when rank deficient, the
// engine's code on failure); analysis: INFO(5), INFO(6) real and integer
// storage to provide; factorization: INFO(9), INFO(10) storage taken,
// INFO(15) negative eigenvalues (null pivots not included), INFO(16) null
// pivots.
void MA27ID(LinsolverWorkspace *ws);
void MA27AD(ODX_context *ctx, LinsolverWorkspace *ws);
// Factors ws->values.  Factors larger than the factor lengths make the
// lengths grow by the growth rule.  The workspace itself names the system
// whose lengths grow, so no target number is needed.
void MA27BD(ODX_context *ctx, LinsolverWorkspace *ws);
void MA27CD(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs);

// MA57-shaped kit.
// Controls: ICNTL(1), ICNTL(2) message streams (nothing printed); ICNTL(6)
// ordering (3: AMF, any other: AMD); ICNTL(7) pivoting (1 threshold
// pivoting with CNTL(1); 2, 3, 4 none); ICNTL(8) 1 restartable on short
// space; ICNTL(15) scaling (0 none); ICNTL(9), ICNTL(16) kept, without
// effect; CNTL(1) pivot threshold; CNTL(2) absolute zero-pivot tolerance
// (0: the engine's own test).
// Report: INFO(1) status; INFO(2) detail; analysis: INFO(9), INFO(10) real
// and integer factor lengths forecast; factorization: INFO(17), INFO(18)
// lengths needed, INFO(24) negative eigenvalues (null pivots not
// included), INFO(25) rank, INFO(26) sign changes (no counterpart: 0).
void MA57ID(LinsolverWorkspace *ws);
void MA57AD(ODX_context *ctx, LinsolverWorkspace *ws);
// Factors ws->values.  The negative-pivot limit (ws->negPivotLimit) is not a
// reason to stop early: the engine factors completely and INFO(24) holds
// the full count, which is above the limit exactly when an early stop would
// have happened; callers only test whether the count exceeds what they
// expect.  When the factors are larger than the factor arrays, INFO(1) says
// so (10/11 with ICNTL(8) = 1, else -3/-4); after MA57ED the next MA57BD
// call completes without factoring again.
void MA57BD(ODX_context *ctx, LinsolverWorkspace *ws);
// Records the new length of the enlarged real (ic 0) or integer (ic 1)
// factor array (a length only: there is no array to move).
void MA57ED(ODX_context *ctx, LinsolverWorkspace *ws, int ic, int64_t newLength);
void MA57CD(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs);

// PARDISO-shaped kit (mtype -2, maxfct 1, mnum 1, nrhs 1; compressed rows
// of the upper triangle in ws->bucketStarts / ws->rows, values ws->values).
// Phases: 11 analysis, 22 factorization, 33 solve, 12, 13, 23 the
// combinations, -1 release.  iparm read: [1] ordering (0 AMD, 2 or 3 AMF),
// [5] 1 writes the solution over b, [7] refinement steps, [10] scaling,
// [12] weighted matching; written: [6] refinement steps taken, [13]
// perturbed pivots (none), [17] factor entries, [19] CG iterations (none:
// 0), [21] positive and [22] negative eigenvalues, [29] null pivots.
// Errors: -1 input inconsistent, -2 out of memory, -3 analysis failure,
// -4 singular, -5 other engine failure.
void pardisoinit(LinsolverWorkspace *ws);
void pardiso(ODX_context *ctx, LinsolverWorkspace *ws, double *b, double *x);
