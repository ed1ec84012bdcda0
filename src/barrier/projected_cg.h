// Projected conjugate gradients: approximately minimizes
// q(p) = g^T p + 1/2 p^T H p over the null space of A (1-based coordinate
// form) inside ||p||^2 <= radiusSq, projecting every residual onto that
// null space.  The body comes with the projected-CG work (its own branch);
// this declaration is what the CG step of the barrier method calls.
#pragma once

#include "core/context.h"

// Returns 0 (see *phase), 1 when a Hessian-vector product failed, -1 at a
// time limit.  Work vectors: pTrial, c, f, r, z, d of n entries; dmul, w, e,
// zeroRhs of m; the four AUG work vectors of numPrimal + numRows.
int projectedCG(ODX_context *ctx, int *n, int *m, int *nnz, double *jacVal, double radiusSq, int *jacRow,
                int *jacCol, double *rowScale, double *Hd, double *p, double *g, int *phase, double *lambda,
                int *hessNnz, double *hessVal, int *hessRow, int *hessCol, double *tolerance, double *firstIterate,
                double *pTrial, double *c, double *f, double *r, double *z, double *d, double *dmul, double *w,
                double *e, double *zeroRhs, double *aug1, double *aug2, double *aug3, double *aug4,
                int *augRegularizeRequest, int *iterations);
