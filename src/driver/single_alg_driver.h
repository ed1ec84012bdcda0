// The single-algorithm driver: one solve of a context with one algorithm.
#pragma once

#include "core/context.h"
#include "problem/evaluation/eval_exchange.h"

// 0 when the solve ran (its outcome is in returnCode); -1 for an input
// error or a fatal end (null outputs, -503 or -505 during the algorithm, an
// evaluation failure at the start point other than -502).
int singleAlgSolve(ODX_context *ctx, const EvalExchange &ex);

// The outputs a solve needs: x, lambda, obj, and hessVector when products
// are evaluated without a Hessian callback.  A missing one is logged and
// ends the solve with -517 (returned); otherwise 0.
int checkSolveOutputs(ODX_context *ctx, const double *x, const double *lambda, const double *obj,
                      const double *hessVector);

// The barrier runs of one solve: barrierSolve again while a run asks for a
// restart (the switches into and out of the feasibility phase).
void runBarrier(ODX_context *ctx);

// Test hook: the driver calls the given functions in place of barrierSolve
// and activeSetSolve; nulls restore the real entries.  For tests only.
using AlgorithmEntry = void (*)(ODX_context *ctx);
void setAlgorithmFakes(AlgorithmEntry barrier, AlgorithmEntry activeSet);
