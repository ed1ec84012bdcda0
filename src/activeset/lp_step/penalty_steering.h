// Penalty steering of the LP step: the LP is re-solved with nu raised by
// factors of 10 (or once as the feasibility LP) until its step reduces the
// linearized infeasibility enough.
#pragma once

#include "core/context.h"

// The LP step of the iteration (dLP, its norms, its linearized
// infeasibility, cauchyStepCap), with the LP-radius search's re-solves for
// a problem whose only constraints are bounds.  0, or 1 when the time
// limit was reached (returnCode -401 or -411) or a Hessian-vector product
// failed (its code set).
int steerLPPenalty(ODX_context *ctx);
