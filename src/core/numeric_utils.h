// Small numeric services: the pseudo-random generator, a bounded int
// stack, the callback-completeness test, a row-order test, the safeguarded
// cubic-interpolation step and the saved best point.
#pragma once

#include "core/context.h"

// Next draw in [0, 1) of the generator s := (31415821 s + 1) mod 10^8,
// computed without intermediate values beyond 2^31.
double nextRandom(int *state);

struct IntStack {
  ODX_context *owner;
  int *items;
  int capacity;
  int top;  // -1 when empty
};

// A stack whose items come from the owner's memory helpers (may unwind).
IntStack *createIntStack(ODX_context *ctx, int capacity);
int pushIntStack(int value, IntStack *stack);  // 0, -1 when full, -2 for null
int popIntStack(IntStack *stack);              // top value, -1 when empty, -2 for null
int intStackSize(const IntStack *stack);
void freeIntStack(IntStack *stack);

// 1 when the callbacks that gradopt and hessopt require are installed.
int checkCallbacks(const ODX_context *ctx);

// 1 when count <= 1 or no entry is smaller than values[0].
int checkRowOrder(int count, const int *values);

// Next trial step of a backtracking line search from the slope and value
// at step 0 and the values at the two latest trial steps.
double cubicInterpStep(double slope0, double f0, double fCur, double stepCur, double fPrev, double stepPrev);

// Every row linear and the Jacobian the user's own exact one (gradopt 1,
// not differences whose rounding varies with the point): its values are
// the same at every point.
bool jacobianIsConstant(const ODX_context *ctx);

// Saves the errors, objective and every non-null array into BestPoint,
// allocating its arrays at the user's problem sizes when needed; no copy
// of a constant Jacobian (as many values as the pattern, the largest array
// of a problem with dense rows), which a restore leaves as it is.
void saveBestPoint(ODX_context *ctx, const double *x, const double *lambda, const double *c, const double *objGrad,
                   const double *jac, double feasError, double optError, double obj);
// The same without the objective gradient and Jacobian, and without any
// an earlier save kept: a restore then leaves the user's derivative arrays
// alone, for a caller that brings back the point's derivatives itself.
void saveBestPointWithoutDerivatives(ODX_context *ctx, const double *x, const double *lambda, const double *c,
                                     double feasError, double optError, double obj);
// Copies BestPoint back into every non-null array it holds a copy for.
void restoreBestPoint(const ODX_context *ctx, double *feasError, double *optError, double *obj, double *x,
                      double *lambda, double *c, double *objGrad, double *jac);

// How many of the two relative tests |a|/s >= |a-b| and |b|/s >= |a-b|
// hold, with s = 1/tol (tolerances below 2^-52 count as 2^-52).
int nearlyEqual(double a, double b, double tol);
// The same with both magnitudes floored at 1.
int nearlyEqualScaled(double a, double b, double tol);
