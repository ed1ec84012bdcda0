// MINLPmisqp: the mixed-integer SQP method.  The MIP context itself is
// solved by the SQP algorithm, whose QP subproblems keep the integer
// variables; MISQPrun turns the MIP solve into that continuous solve and
// back.
#pragma once

#include "core/context.h"
#include "problem/evaluation/eval_exchange.h"

struct MINLPmisqp {
  ODX_context *ctx;
};

// Allocated through the context's memory helpers; MISQPfree ignores null.
MINLPmisqp *MISQPcreate(ODX_context *ctx);
void MISQPfree(MINLPmisqp *misqp);
// Runs the SQP solve of the context (the lock of the MIP call is let go
// meanwhile) and returns its result; c receives the constraint values at
// the final point.
int MISQPrun(MINLPmisqp *misqp, const EvalExchange &ex);
