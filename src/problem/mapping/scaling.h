// Scaling of the internal problem.  With D the variable factors, o the
// centres, r_i the factor of internal row i and s the objective factor
// (the last entry of scaleFactors), the scaled variables are (x - o)/D,
// the scaled rows r_i c_i and the scaled objective s f.  The row and
// objective factors are computed once per solve (option scale: 0 none,
// 1 computed with user overrides, 2 user factors only, 3 computed only);
// the variable factors and centres are the user's under every scale but 0.
// Counts of 0 or less change nothing; an absent factor or centre array
// stands for factors 1 or centres 0.
#pragma once

#include "core/context.h"

// Computes the factors on first use (scalingComputed 0), then scales the
// internal values in place: x, objective, c, objGrad, Jacobian, the
// Hessian or Hessian-vector product of the pending request, and the
// multipliers.  The bounds are scaled once, when the factors are set up.
// The variable bounds, the variable factors and centres and the index
// arrays are those of InternalProblem.
void scaleProblem(ODX_context *ctx, double *scaleFactors, int numCons, int numVars, double *obj, double *x, double *c,
                  double *cLo, double *cUp, int nnzJ, double *jac, const int *jacIndexCons, int nnzH, double *hess,
                  double *lambda, double *hessVector, int hessopt, double *objGrad);

// The first part of scaleProblem alone: the factors, made on first use
// from the values given (the internal ones scaleProblem would be given).
void readyScaleFactors(ODX_context *ctx, double *scaleFactors, int numCons, int numVars, double *cLo, double *cUp,
                       int nnzJ, const double *jac, const int *jacIndexCons, const double *objGrad);

// Removes the scaling from the internal point and multipliers in place.
void unscaleProblem(ODX_context *ctx, const double *scaleFactors, int numCons, int numVars, double *x,
                    double *lambda);

// Every finite bound b becomes (b - centre) / factor.
void shiftBounds(ODX_context *ctx, int count, const double *factors, const double *centres, double *lo, double *up);
// v := (v - centre) / factor.
void scaleVector(ODX_context *ctx, int count, const double *factors, const double *centres, double *v);
// v := v factor + centre.
void unscaleVector(ODX_context *ctx, int count, const double *factors, const double *centres, double *v);
// True when scaling changes the Hessian values: variable factors, an
// objective factor other than 1, or factors not computed yet.
bool scalingChangesHessian(const ODX_context *ctx);
// hess_k := hess_k D[row_k] D[col_k], then times the objective factor
// (scaleFactors[objIndex]) unless that is 1 to within 2^-52.
void scaleHessian(ODX_context *ctx, const double *varFactors, int objIndex, const double *scaleFactors, int nnzH,
                  double *hess, const int *rows, const int *cols);
// scaleHessian on the internal Hessian values.  A shared array that only
// the objective factor would change keeps the user's values, the factor
// left pending for its readers, where the Direct interior-point method
// alone reads it (no crossover after it); else the internal problem takes
// a copy of its own first.
void scaleInternalHessian(ODX_context *ctx);
