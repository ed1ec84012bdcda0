// The QP step of an SQP iteration in the LP's place: the QP over the LP's
// columns, rows and bounds with the Hessian of the Lagrangian, solved on a
// nested context, and the descent test that keeps it or falls back to the
// LP.
#pragma once

#include "core/context.h"
#include "lpengine/lp_problem.h"

// Solves the QP of the iteration (the LP's objective already set in lp)
// into dLP and the LP's result arrays and counts it.  Unless the QP is a
// feasibility QP, a step that is not a descent direction of the merit
// function outside misqpMode is dropped: qpMode and directEqp are cleared,
// nu goes back to nuStart, the LP is set up again and the steering starts
// over with it.  Returns true when the QP step is kept, false when the
// caller is to solve the LP instead (its warm start: mode 3, or a reload).
bool solveQPStep(ODX_context *ctx, LpData &lp);
