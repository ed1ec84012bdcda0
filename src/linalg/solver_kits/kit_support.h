// Pieces the three solver kits share: starting the engine of a workspace,
// turning engine reports into the kits' statuses, and the growth rule of
// the factor lengths.
#pragma once

#include <stdint.h>

#include "core/fields/linsolver_workspace.h"
#include "linalg/solver_kits/mumps_kit.h"

struct ODX_context;

// Clears the controls of an MA27 or MA57 kit and sets the message streams
// ICNTL(1), ICNTL(2) to their default (the kits print nothing anyway).
void resetHslControls(LinsolverWorkspace *ws);

// The engine's null-pivot threshold for an MA27 or MA57 zero-pivot
// tolerance (MA27 CNTL(3), MA57 CNTL(2)): a pivot of modulus at or below a
// positive tolerance is null; a tolerance of 0 marks only pivots that are
// zero.  The engine's own test relative to the matrix norm would instead
// call the small but sound pivots of a barrier KKT matrix near a solution
// (slacks near 0 next to rows of size 1/mu) null by the thousand.
double hslNullPivotTolerance(double tolerance);

// The workspace's matrix as the engine takes it: coordinates (MA27, MA57)
// or compressed upper rows (PARDISO: bucketStarts and rows).
EngineMatrix coordinateMatrix(const LinsolverWorkspace *ws);
EngineMatrix compressedMatrix(const LinsolverWorkspace *ws);

// The workspace's engine, created on first use.  Null when it cannot start
// (the report says why).
MumpsEngine *workspaceEngine(ODX_context *ctx, LinsolverWorkspace *ws, EngineReport *report);

// Records a failed engine report (status not ENGINE_OK) as INFO(1) of the
// MA27 and MA57 kits and the engine's code as INFO(2); unwinds for memory
// exhaustion.
void recordHslFailure(ODX_context *ctx, LinsolverWorkspace *ws, const EngineReport &report);

// The analysis and factorization steps the MA27 and MA57 kits share.  On
// failure they set INFO(1) (and INFO(2), the engine's code) and return
// false; memory exhaustion unwinds.  The analysis passes the workspace's
// values along, so that matching and scaling can use them.  The
// factorization (of ws->values) clears the report but keeps the analysis
// forecasts at the given INFO indices (0-based); on the context of a
// parallel driver's worker it lets small systems be factored densely.
bool hslAnalyse(ODX_context *ctx, LinsolverWorkspace *ws, const EngineControls &controls, EngineReport *report);
bool hslFactor(ODX_context *ctx, LinsolverWorkspace *ws, const EngineControls &kitControls, int realForecastIndex,
               int intForecastIndex, EngineReport *report);

// Solves in place with the workspace's factors; without usable factors the
// right-hand side becomes the zero vector (report status not ENGINE_OK).
// Memory exhaustion unwinds.
void hslSolve(ODX_context *ctx, LinsolverWorkspace *ws, double *rhs, EngineReport *report);

// The divisor a solve starts with, also used when none was set: an
// enlargement adds a quarter.
constexpr int WORKSPACE_GROWTH_DIVISOR = 4;

// The growth rule: a length L grown for a need F becomes F + F/divisor
// (divisor <= 0: 4), and always at least F + 1, so that a loop that grows
// until something fits ends even for lengths below the divisor.
int64_t grownLength(int divisor, int64_t required);
// Grows *length by the rule when it is shorter than required.
void growLength(int64_t *length, int divisor, int64_t required);
