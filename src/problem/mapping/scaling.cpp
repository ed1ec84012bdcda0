/*
 * Makes the scale factors of the internal problem, applies them to its values and takes them off
 * again. The first scaling call of a solve derives the factors from derivatives that are still
 * unscaled, scales the bounds with them and sets scalingComputed; later calls reuse the factors on
 * freshly mapped values. unscaleProblem reverses the step for the point and the multipliers.
 * Shared bounds and Hessian values go through the ownInternal calls before a factor is written
 * into them, unless the Hessian's factor can stay pending.
 */
#include "problem/mapping/scaling.h"

#include <math.h>

#include <algorithm>

#include "linalg/kernels/vector_helpers.h"
#include "options/derivative_modes.h"
#include "problem/problem_data/internal_problem.h"

namespace {
// Derivative magnitudes below this are treated as zero: the row or the
// objective keeps factor 1.
constexpr double TINY_MAGNITUDE = 0x1p-51;
// Rows and the objective are scaled down until their largest derivative
// is this ...
constexpr double TARGET_MAGNITUDE = 100.0;
// ... but never by more than this factor.
constexpr double MIN_COMPUTED_FACTOR = 1e-8;
// An objective factor this close to 1 is not applied where that is
// optional (Hessian, Hessian-vector product, multipliers).
constexpr double UNIT_FACTOR_TOL = 0x1p-52;

constexpr int SCALE_NONE = 0;
constexpr int SCALE_USER_INTERNAL = 1;
constexpr int SCALE_USER_NONE = 2;
constexpr int SCALE_INTERNAL = 3;

// The factor of a row or of the objective from its largest derivative
// magnitude d.  An undefined maximum (NaN or infinite) gives 1: folded into
// a factor it would scale the objective or the row out of the problem.
double factorFromMagnitude(double d) {
  // The negated comparison also catches NaN, which fails every ordered test; isfinite then catches
  // infinity.
  if (!(d >= TINY_MAGNITUDE) || !isfinite(d)) return 1.0;
  double v = TARGET_MAGNITUDE / d;
  // Factors only shrink: d = 1e4 gives 0.01, d = 5 would give 20 and is cut to 1, and d = 1e12
  // would give 1e-10 and is raised to 1e-8.
  return v > 1.0 ? 1.0 : std::max(MIN_COMPUTED_FACTOR, v);
}

bool isUnitFactor(double s) { return fabs(s - 1.0) < UNIT_FACTOR_TOL; }

// Whether scaling the finite row bounds by their factors changes one (a
// zero bound or a factor of 1 leaves it as it is).
bool rowFactorsChangeBounds(int numCons, const double *scaleFactors, const double *cLo, const double *cUp) {
  for (int i = 0; i < numCons; i++) {
    if (cLo[i] > -ODX_INFBOUND && cLo[i] * scaleFactors[i] != cLo[i]) return true;
    if (cUp[i] < ODX_INFBOUND && cUp[i] * scaleFactors[i] != cUp[i]) return true;
  }
  return false;
}

// Later steps override earlier ones: computed factors first, then the user's where they are large
// enough, and last the bounds, which need the final factors.
void setUpFactors(ODX_context *ctx, double *scaleFactors, int numCons, int numVars, double *cLo, double *cUp,
                  int nnzJ, const double *jac, const int *jacIndexCons, const double *objGrad) {
  const int scale = ctx->options.scale;
  const bool computed = scale == SCALE_USER_INTERNAL || scale == SCALE_INTERNAL;
  const bool userFactors = scale == SCALE_USER_INTERNAL || scale == SCALE_USER_NONE;
  InternalProblem &ip = ctx->internal;
  const ProblemData &p = ctx->problem;

  // The zeros are starting values for the maximum search below, and a row without entries ends
  // with factor 1. With user factors only there is no search, so rows the user left out must start
  // at 1.
  fillDoubles(ctx, numCons + 1, scaleFactors, 1, scale == SCALE_USER_NONE ? 1.0 : 0.0);
  if (computed) {
    // The row entries collect their largest magnitude first.
    for (int k = 0; k < nnzJ; k++) {
      // A NaN entry fails the comparison below and is passed over, while an infinite one becomes
      // the maximum and gives the row factor 1.
      double a = fabs(jac[k]);
      if (a > scaleFactors[jacIndexCons[k]]) scaleFactors[jacIndexCons[k]] = a;
    }
    for (int i = 0; i < numCons; i++) scaleFactors[i] = factorFromMagnitude(scaleFactors[i]);
  }
  if (userFactors && ip.cScaleFactors != nullptr) {
    for (int i = 0; i < numCons; i++)
      if (ip.cScaleFactors[i] >= TINY_MAGNITUDE) scaleFactors[i] = ip.cScaleFactors[i];
  }
  if (computed) scaleFactors[numCons] = factorFromMagnitude(numVars > 0 ? maxAbsValue(ctx, numVars, objGrad, 1) : 0.0);
  if (userFactors && p.objScalingSet == 1 && p.objScaling >= TINY_MAGNITUDE) scaleFactors[numCons] = p.objScaling;

  // The arrays are taken over before the first write and only if a bound would change. The local
  // pointers are then read again, since they must follow the arrays the internal problem now
  // holds.
  if (cLo == ip.cLo && ip.rowBoundsShared != 0 && rowFactorsChangeBounds(numCons, scaleFactors, cLo, cUp)) {
    ownInternalRowBounds(ctx);
    cLo = ip.cLo;
    cUp = ip.cUp;
  }
  // Infinite bounds are left out because a factor such as 0.01 would turn the infinity marker into
  // an ordinary finite bound.
  for (int i = 0; i < numCons; i++) {
    if (cLo[i] > -ODX_INFBOUND) cLo[i] *= scaleFactors[i];
    if (cUp[i] < ODX_INFBOUND) cUp[i] *= scaleFactors[i];
  }
  if (ip.xScaleFactors != nullptr || ip.xScaleCenters != nullptr) ownInternalVarBounds(ctx);
  shiftBounds(ctx, numVars, ip.xScaleFactors, ip.xScaleCenters, ip.xLo, ip.xUp);
}
}  // namespace

bool scalingChangesHessian(const ODX_context *ctx) {
  const InternalProblem &ip = ctx->internal;
  if (ctx->options.scale == SCALE_NONE) return false;
  if (ctx->header.scalingComputed == 0 || ip.scaleFactors == nullptr) return true;
  return ip.xScaleFactors != nullptr || !isUnitFactor(ip.scaleFactors[ip.numCons]);
}

void readyScaleFactors(ODX_context *ctx, double *scaleFactors, int numCons, int numVars, double *cLo, double *cUp,
                       int nnzJ, const double *jac, const int *jacIndexCons, const double *objGrad) {
  if (ctx->options.scale == SCALE_NONE || ctx->header.scalingComputed != 0) return;
  // A warm re-solve of the mixed-integer solver keeps the factors it has.
  if (ctx->header.restartPending != 2)
    setUpFactors(ctx, scaleFactors, numCons, numVars, cLo, cUp, nnzJ, jac, jacIndexCons, objGrad);
  // The flag is set even when the setup was skipped. It keeps the bounds from being multiplied by
  // the factors a second time.
  ctx->header.scalingComputed = 1;
}

void scaleProblem(ODX_context *ctx, double *scaleFactors, int numCons, int numVars, double *obj, double *x, double *c,
                  double *cLo, double *cUp, int nnzJ, double *jac, const int *jacIndexCons, int nnzH, double *hess,
                  double *lambda, double *hessVector, int hessopt, double *objGrad) {
  if (ctx->options.scale == SCALE_NONE) return;
  const InternalProblem &ip = ctx->internal;
  // This must come before any value is scaled, because the factors are measured on the unscaled
  // Jacobian and objective gradient.
  readyScaleFactors(ctx, scaleFactors, numCons, numVars, cLo, cUp, nnzJ, jac, jacIndexCons, objGrad);

  const double *D = ip.xScaleFactors;
  const double s = scaleFactors[numCons];
  scaleVector(ctx, numVars, D, ip.xScaleCenters, x);
  *obj *= s;
  for (int i = 0; i < numCons; i++) c[i] *= scaleFactors[i];
  // Chain rule for s f(o + D z): a gradient entry 3 with D = 10 and s = 0.5 becomes 15. Jacobian
  // entries below follow it with the row factor in place of s.
  for (int j = 0; j < numVars; j++) {
    if (D != nullptr) objGrad[j] *= D[j];
    objGrad[j] *= s;
  }
  for (int k = 0; k < nnzJ; k++) {
    if (D != nullptr) jac[k] *= D[ip.jacIndexVars[k]];
    jac[k] *= scaleFactors[jacIndexCons[k]];
  }

  if (hessianRequested(hessopt, ctx->solveStatus)) {
    // The internal array may be shared, so it takes the route that copies it or leaves the factor
    // pending; another array is scaled directly.
    if (hess == ip.hess)
      scaleInternalHessian(ctx);
    else
      scaleHessian(ctx, D, numCons, scaleFactors, nnzH, hess, ip.hessIndexRows, ip.hessIndexCols);
  } else if (productRequested(hessopt, ctx->solveStatus) && !isUnitFactor(s)) {
    for (int j = 0; j < numVars; j++) hessVector[j] *= s;
  }

  // A row multiplier becomes s lambda / r, which makes the scaled Lagrangian s times the unscaled
  // one. With lambda = 4, r = 0.5 and s = 0.1 the result is 0.8.
  for (int i = 0; i < numCons; i++) lambda[i] /= scaleFactors[i];
  if (!isUnitFactor(s))
    for (int i = 0; i < numCons + numVars; i++) lambda[i] *= s;
}

void scaleInternalHessian(ODX_context *ctx) {
  InternalProblem &ip = ctx->internal;
  const bool directOnly = ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT && ctx->options.bar_maxcrossit == 0;
  if (ip.hessValuesShared != 0 && ip.xScaleFactors == nullptr && directOnly && ip.scaleFactors != nullptr) {
    const double s = ip.scaleFactors[ip.numCons];
    // The factor is assigned, not multiplied in, so repeated calls on the same unscaled values do
    // not compound it.
    ip.hessPendingFactor = isUnitFactor(s) ? 1.0 : s;
    return;
  }
  // Ownership is settled before ip.hess is read for the call below, which writes in place.
  if (scalingChangesHessian(ctx)) ownInternalHessian(ctx);
  scaleHessian(ctx, ip.xScaleFactors, ip.numCons, ip.scaleFactors, ip.nnzH, ip.hess, ip.hessIndexRows,
               ip.hessIndexCols);
}

void unscaleProblem(ODX_context *ctx, const double *scaleFactors, int numCons, int numVars, double *x,
                    double *lambda) {
  if (ctx->options.scale == SCALE_NONE) return;
  const InternalProblem &ip = ctx->internal;
  unscaleVector(ctx, numVars, ip.xScaleFactors, ip.xScaleCenters, x);
  for (int i = 0; i < numCons; i++) lambda[i] *= scaleFactors[i];
  const double s = scaleFactors[numCons];
  if (!isUnitFactor(s))
    for (int i = 0; i < numCons + numVars; i++) lambda[i] /= s;
}

// The two ends are tested separately, so a one-sided bound keeps its infinite end. A bound of 30
// with centre 10 and factor 4 becomes 5.
void shiftBounds(ODX_context *, int count, const double *factors, const double *centres, double *lo, double *up) {
  for (int j = 0; j < count; j++) {
    if (lo[j] > -ODX_INFBOUND) {
      if (centres != nullptr) lo[j] -= centres[j];
      if (factors != nullptr) lo[j] /= factors[j];
    }
    if (up[j] < ODX_INFBOUND) {
      if (centres != nullptr) up[j] -= centres[j];
      if (factors != nullptr) up[j] /= factors[j];
    }
  }
}

void scaleVector(ODX_context *, int count, const double *factors, const double *centres, double *v) {
  for (int j = 0; j < count; j++) {
    if (centres != nullptr) v[j] -= centres[j];
    if (factors != nullptr) v[j] /= factors[j];
  }
}

// The steps of scaleVector in reverse order: 5 with factor 4 and centre 10 gives 20, then 30.
void unscaleVector(ODX_context *, int count, const double *factors, const double *centres, double *v) {
  for (int j = 0; j < count; j++) {
    if (factors != nullptr) v[j] *= factors[j];
    if (centres != nullptr) v[j] += centres[j];
  }
}

// A diagonal entry gets its variable's factor twice. Row factors do not enter, since in a
// Lagrangian the scaled multiplier s lambda / r cancels the r of its row.
void scaleHessian(ODX_context *, const double *varFactors, int objIndex, const double *scaleFactors, int nnzH,
                  double *hess, const int *rows, const int *cols) {
  if (varFactors != nullptr)
    for (int k = 0; k < nnzH; k++) hess[k] = hess[k] * varFactors[rows[k]] * varFactors[cols[k]];
  if (scaleFactors == nullptr || isUnitFactor(scaleFactors[objIndex])) return;
  for (int k = 0; k < nnzH; k++) hess[k] *= scaleFactors[objIndex];
}
