// The LP-radius search of a problem whose only constraints are variable
// bounds: the LP radius is halved (down to 1e-6) while the Cauchy point of
// the LP step decreases the model too little, else doubled (up to the
// trust radius) while that improves the Cauchy value; at most five radii
// per iteration.
#pragma once

#include "core/context.h"

// The first decision, after the first LP's Cauchy step (qZero, qLP and
// qCauchy of the state): ends the search, or sets the direction and the
// next radius with its box; the caller then runs steerLPPenalty again.
// lpEngine: the act_lpsolver option.
void updateLPTrustRadius(ActiveSetState &a, const InternalProblem &ip, int lpEngine);

// The re-solves after the first decision, while the search continues;
// then cauchyStepCap.  0, or 1 when a Hessian-vector product failed
// or the QP's solver ended the solve.
int continueLPRadiusSearch(ODX_context *ctx);
