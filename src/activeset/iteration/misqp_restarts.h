// What the termination test of mixed-integer SQP does instead of stopping:
// restart from a better incumbent, rescale the dense quasi-Newton matrix,
// or restart relaxed; and, when it stops, fall back to the incumbent.
#pragma once

#include "core/context.h"

// The incumbent beats the current point (user objective f): mip_relaxable
// is 0, the incumbent arrays exist, and f is worse by more than
// 1e-4 (|f| + 1) or the point is infeasible while an incumbent exists.
// A pending better-point restart first saves the current point as the best.
bool misqpIncumbentBetter(ODX_context *ctx, double f);

// The decision of the termination test (returnCode, converged flag) turned
// into a restart, or into the incumbent when the solve stops short.
void misqpAfterTermination(ODX_context *ctx, double f, bool incumbentBetter);

// Delta = sqrt(n') delta; DeltaI and its previous copy = floor(Delta);
// Delta_LP = lpRadiusRatio Delta / sqrt(n').
void resetTrustRadiiMISQP(ActiveSetState &a, int numVars, double delta);

// The saved best point becomes the user's and the current point.
void restoreBestAsCurrent(ODX_context *ctx);

// Unless the current point (user objective f) is feasible and no worse than
// the incumbent by more than the margin, the incumbent becomes the current
// point, with its log line; whether it did.
bool fallBackToIncumbent(ODX_context *ctx, double f);

// The code of a stop at the incumbent, which is feasible: the infeasible
// variants of the limits and small-step stops become their feasible ones,
// any other code stays.
int incumbentCode(int code);
