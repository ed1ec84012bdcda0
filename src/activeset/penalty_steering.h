// Penalty steering of the LP step: the LP is re-solved with nu raised by
// factors of 10 (or once as the feasibility LP) until its step reduces the
// linearized infeasibility enough.
#pragma once

#include "core/context.h"

// What the first LPs of the steering showed (steerOutcome).
enum SteerOutcome {
  STEER_NONE = 0,                       // after a set-up or a radius change
  STEER_FIRST_LP_FEASIBLE = 1,          // the first LP is linearly feasible
  STEER_FEASIBILITY_LP_FEASIBLE = 2,    // the feasibility LP is linearly feasible
  STEER_FEASIBILITY_LP_NO_BETTER = 3,   // the feasibility LP did no better than the first
  STEER_FEASIBILITY_LP_INFEASIBLE = 4,  // the feasibility LP is not linearly feasible
  STEER_STOPPED = 5,                    // at the penalty cap or on an LP failure
};

// The LP step of the iteration (dLP, its norms, its linearized
// infeasibility, cauchyStepCap), with the LP-radius search's re-solves for
// a problem whose only constraints are bounds.  0, or 1 when the time
// limit was reached (returnCode -401 or -411) or a Hessian-vector product
// failed (its code set).
int steerLPPenalty(ODX_context *ctx);
