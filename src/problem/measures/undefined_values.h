// Undefined (NaN or infinite) values from the evaluations: finding the
// first one and the messages naming it.
#pragma once

#include "core/context.h"

// The index of the first NaN or infinite entry of values, or -1.
int firstUndefinedEntry(int count, const double *values);

// The line that follows the message naming an undefined value: no
// further progress can be made.
void reportNoProgress(ODX_context *ctx);

// 0 when the n objective-gradient entries and the nnzJ Jacobian values are
// all defined; otherwise names the first undefined one (gradient first) and
// returns ODX_RC_EVAL_ERR.
int checkFirstDerivatives(ODX_context *ctx, int n, const double *objGrad, int nnzJ, const double *jac);
