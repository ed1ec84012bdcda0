/*
 * Holds independent helpers for the solver: a pseudo-random generator, an int stack, checks on
 * callbacks and rows, a line-search step, tolerance tests and the store of the best point. Both
 * save functions go through saveValues into ctx->best, and restoreBestPoint copies back from the
 * same slots, skipping empty ones. Array lengths are taken from ctx->problem at save and again at
 * restore, so the problem sizes must stay the same in between.
 */
#include "core/numeric_utils.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "core/memory.h"
#include "ondrix.h"

double nextRandom(int *state) {
  // The multiplier 31415821 is split as 3141 * 10000 + 5821 and the state likewise, so the
  // products fit in an int; the s1 * 3141 term is a multiple of 10^8 and drops out. State 1 gives
  // t = 31415821, the new state 31415822 and the draw 0.31415822. A state within 0 to 99999999
  // stays there.
  const int s = *state;
  const int s1 = s / 10000;
  const int s0 = s % 10000;
  const int t = ((s1 * 5821 + s0 * 3141) % 10000) * 10000 + s0 * 5821;
  *state = ((t % 100000000) + 1) % 100000000;
  return *state / 1e8;
}

IntStack *createIntStack(ODX_context *ctx, int capacity) {
  IntStack *stack = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&stack), sizeof(IntStack));
  stack->owner = ctx;
  // A capacity of zero or less gives a valid stack without items, on which each push returns -1.
  stack->capacity = capacity > 0 ? capacity : 0;
  stack->top = -1;
  if (stack->capacity > 0) {
    try {
      resizeInts(ctx, &stack->items, (uint64_t)stack->capacity);
    } catch (const SolverAbort &) {
      // The caller has no pointer to the stack yet, so it must be freed here before the failure
      // travels on, or it would leak.
      freeBlock(reinterpret_cast<void **>(&stack));
      throw;
    }
  }
  return stack;
}

int pushIntStack(int value, IntStack *stack) {
  if (stack == nullptr) return -2;
  if (stack->top + 1 >= stack->capacity) return -1;
  stack->items[++stack->top] = value;
  return 0;
}

// Stored values of -1 or -2 look the same as the error results; a caller that stores negatives
// must test intStackSize first.
int popIntStack(IntStack *stack) {
  if (stack == nullptr) return -2;
  if (stack->top < 0) return -1;
  return stack->items[stack->top--];
}

int intStackSize(const IntStack *stack) { return stack == nullptr ? 0 : stack->top + 1; }

// The pointer comes by value, so the caller's own copy dangles afterwards and must not be used
// again.
void freeIntStack(IntStack *stack) {
  if (stack == nullptr) return;
  freeInts(&stack->items);
  freeBlock(reinterpret_cast<void **>(&stack));
}

int checkCallbacks(const ODX_context *ctx) {
  const CallbackTable &cb = ctx->callbacks;
  const int gradopt = ctx->options.gradopt;
  const int hessopt = ctx->options.hessopt;
  const bool lsqRes = cb.lsqResNvecCallback != nullptr || cb.lsqResCallback != nullptr;
  const bool lsqJac = cb.lsqJacNvecCallback != nullptr || cb.lsqJacCallback != nullptr;
  const bool exactGradients = gradopt == 1 || gradopt == 4 || gradopt == 5;

  if (cb.funcCallback == nullptr && !lsqRes) return 0;
  if (exactGradients && cb.gradCallback == nullptr && !lsqJac) return 0;
  if ((hessopt == 1 || hessopt == 5) && cb.hessCallback == nullptr) return 0;
  // Here a plain function callback is not enough: with only funcCallback set the first test
  // passes, yet this one returns 0 for want of residuals.
  if (hessopt == 7) {
    if (!lsqRes) return 0;
    if (exactGradients && !lsqJac) return 0;
  }
  return 1;
}

// Compares with the first entry only, not neighbour with neighbour: {2, 5, 3} gives 1, {2, 1}
// gives 0.
int checkRowOrder(int count, const int *values) {
  for (int i = 1; i < count; i++)
    if (values[i] < values[0]) return 0;
  return 1;
}

double cubicInterpStep(double slope0, double f0, double fCur, double stepCur, double fPrev, double stepPrev) {
  const double g = slope0, a1 = stepCur, a0 = stepPrev;
  const double halve = a1 / 2.0;
  // The divisor vanishes when the two steps coincide or either is zero; no cubic is determined
  // then, and the step is halved.
  const double h = (a1 - a0) * a1 * a1 * a0 * a0;
  if (h == 0.0) return halve;

  // Fits f0 + g t + B t^2 + A t^3 through both trial values; r1 and r0 are what the linear part
  // leaves over. With slope -1, f0 = 0, value 0 at step 1 and value 6 at step 2, r1 = 1 and r0 =
  // 8, so A = 1, B = 0, D = 3 and t is about 0.577.
  const double r1 = fCur - f0 - g * a1;
  const double r0 = fPrev - f0 - g * a0;
  const double A = (a0 * a0 * r1 - a1 * a1 * r0) / h;
  const double B = (a1 * a1 * a1 * r0 - a0 * a0 * a0 * r1) / h;
  const double D = B * B - 3.0 * A * g;
  if (D < 0.0) return halve;

  double t;
  if (A != 0.0) {
    // Of the two stationary points this root is the minimizer, as the curvature there is 2
    // sqrt(D).
    t = (sqrt(D) - B) / (3.0 * A);
  } else if (B > 0.0) {
    t = -g / (2.0 * B);  // the interpolant is a quadratic: take its minimizer
  } else {
    return halve;
  }
  // Keeps the new step between 1% and 90% of the current one, so it shrinks but does not collapse;
  // a NaN fails the comparisons and also yields the halved step.
  return t > 0.0 && 0.01 * a1 <= t && t <= 0.9 * a1 ? t : halve;
}

namespace {
// A null source leaves the slot untouched, including a copy from an earlier save.
void saveArray(ODX_context *ctx, double **slot, const double *from, int count) {
  if (from == nullptr || count <= 0) return;
  resizeDoubles(ctx, slot, (uint64_t)count);
  memcpy(*slot, from, sizeof(double) * (size_t)count);
}

void restoreArray(double *to, const double *saved, int count) {
  if (to == nullptr || saved == nullptr || count <= 0) return;
  memcpy(to, saved, sizeof(double) * (size_t)count);
}

void saveValues(ODX_context *ctx, const double *x, const double *lambda, const double *c, double feasError,
                double optError, double obj) {
  const ProblemData &p = ctx->problem;
  BestPoint &b = ctx->best;
  b.bestFeasError = feasError;
  b.bestOptError = optError;
  b.bestObj = obj;
  saveArray(ctx, &b.bestX, x, p.n);
  saveArray(ctx, &b.bestLambda, lambda, p.m + p.n);
  saveArray(ctx, &b.bestC, c, p.m);
}

}  // namespace

bool jacobianIsConstant(const ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  if (ctx->options.gradopt != 1 || p.cType == nullptr) return false;
  for (int j = 0; j < p.m; j++)
    if (p.cType[j] != ODX_CONTYPE_LINEAR) return false;
  return true;
}

void saveBestPoint(ODX_context *ctx, const double *x, const double *lambda, const double *c, const double *objGrad,
                   const double *jac, double feasError, double optError, double obj) {
  saveValues(ctx, x, lambda, c, feasError, optError, obj);
  const ProblemData &p = ctx->problem;
  BestPoint &b = ctx->best;
  saveArray(ctx, &b.bestObjGrad, objGrad, p.n);
  // An older copy has to go, since a restore would otherwise write it over the caller's constant
  // Jacobian.
  if (jacobianIsConstant(ctx))
    freeDoubles(&b.bestJac);
  else
    saveArray(ctx, &b.bestJac, jac, p.nnzJ);
}

void saveBestPointWithoutDerivatives(ODX_context *ctx, const double *x, const double *lambda, const double *c,
                                     double feasError, double optError, double obj) {
  saveValues(ctx, x, lambda, c, feasError, optError, obj);
  freeDoubles(&ctx->best.bestObjGrad);
  freeDoubles(&ctx->best.bestJac);
}

// The three scalar outputs are written unconditionally and must not be null; the arrays may be.
void restoreBestPoint(const ODX_context *ctx, double *feasError, double *optError, double *obj, double *x,
                      double *lambda, double *c, double *objGrad, double *jac) {
  const ProblemData &p = ctx->problem;
  const BestPoint &b = ctx->best;
  *feasError = b.bestFeasError;
  *optError = b.bestOptError;
  *obj = b.bestObj;
  restoreArray(x, b.bestX, p.n);
  restoreArray(lambda, b.bestLambda, p.m + p.n);
  restoreArray(c, b.bestC, p.m);
  restoreArray(objGrad, b.bestObjGrad, p.n);
  restoreArray(jac, b.bestJac, p.nnzJ);
}

void releaseBestPoint(BestPoint &best) {
  for (double **slot : {&best.bestX, &best.bestLambda, &best.bestC, &best.bestObjGrad, &best.bestJac})
    freeDoubles(slot);
}

namespace {
constexpr double MACHINE_EPS = 0x1p-52;  // the finest relative tolerance
}  // namespace

// Two zeros give 2, while a NaN or two equal infinities give 0, because the difference is NaN.
// With tol 0.5, a = 1 and b = 2 differ by 1, which only b's allowance of 1 covers, so the result
// is 1.
int nearlyEqual(double a, double b, double tol) {
  double s = tol > MACHINE_EPS ? 1.0 / tol : 1.0 / MACHINE_EPS;
  double e = fabs(a - b);
  return (fabs(a) / s >= e ? 1 : 0) + (fabs(b) / s >= e ? 1 : 0);
}

// The floor makes the test absolute near zero: 0 and 0.25 with tol 0.5 give 2 here but 0 in
// nearlyEqual.
int nearlyEqualScaled(double a, double b, double tol) {
  double s = tol > MACHINE_EPS ? 1.0 / tol : 1.0 / MACHINE_EPS;
  double e = fabs(a - b);
  return (fmax(1.0, fabs(a)) / s >= e ? 1 : 0) + (fmax(1.0, fabs(b)) / s >= e ? 1 : 0);
}
