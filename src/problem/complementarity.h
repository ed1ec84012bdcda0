// The complementarity pairs' terms in the barrier method's penalized
// objective: pi times the sum of x_p x_q over the internal pairs.
#pragma once

#include "core/context.h"

// product_p += w v_q and product_q += w v_p for every internal pair, with
// w = 1 while the barrier's unit-weight flag is set and w = pi otherwise;
// only for an MPEC with hessopt 1, 5 or 7 (the other modes carry no
// second derivatives of the penalty).
void addCompHessVec(ODX_context *ctx, const double *v, double *product);
