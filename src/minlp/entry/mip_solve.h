// The body of ODX_mip_solve: its checks, the first call's set-up, the loop
// that drives MINLPrun and answers its evaluation requests through the
// callbacks, and the final report.
#pragma once

#include "core/context.h"
#include "minlp/basics/mip_services.h"
#include "problem/evaluation/eval_exchange.h"

// ex: the call's arguments.
int mipSolve(ODX_context *ctx, const MipServices *services, const EvalExchange &ex);

// Ends a solve its caller left between requests (ODX_free, ODX_restart):
// suspended nested solves end, the driver and everything it holds go.
void mipAbandonSolve(ODX_context *ctx);
