/*
 * Measures how far a point and its multipliers are from feasible, stationary and complementary,
 * and corrects multipliers that do not fit their bounds. Small helpers judge one item or one
 * array, and the public functions apply them to rows and variables. The gradient functions build
 * their sums in the caller's work array, which they overwrite. Only the objective history, kept in
 * ctx->progress, lasts from one call to the next.
 */
#include "problem/measures/error_measures.h"

#include <float.h>
#include <math.h>

#include "core/bound_types.h"

namespace {


// Largest violation of the bounds of count items.
double maxViolation(int count, const double *v, const double *lo, const double *up) {
  double err = 0.0;
  for (int i = 0; i < count; i++) {
    if (finiteUpper(up[i]) && v[i] - up[i] > err) err = v[i] - up[i];
    if (finiteLower(lo[i]) && lo[i] - v[i] > err) err = lo[i] - v[i];
  }
  return err;
}

double sumViolation(int count, const double *v, const double *lo, const double *up) {
  double sum = 0.0;
  for (int i = 0; i < count; i++) {
    if (finiteUpper(up[i])) sum += fmax(0.0, v[i] - up[i]);
    if (finiteLower(lo[i])) sum += fmax(0.0, lo[i] - v[i]);
  }
  return sum;
}

// The result is min(d, |z|, d|z|), with d the distance to the nearer finite bound: d = 0.5 gives
// 0.5 for z = 4 and 0.05 for z = 0.1. An item without finite bounds returns 0 whatever its
// multiplier.
double itemComplementarity(double v, double z, double l, double u) {
  double d;
  if (finiteLower(l) && finiteUpper(u))
    d = fmin(fabs(v - l), fabs(u - v));
  else if (finiteLower(l))
    d = fabs(v - l);
  else if (finiteUpper(u))
    d = fabs(u - v);
  else
    return 0.0;
  return fmin(fmin(d, fabs(z)), d * fabs(z));
}

// Signs follow a minimization: at most 0 for a lower bound (type 1), at least 0 for an upper one
// (type 2). With both (type 3) the nearer bound decides, the lower one on a tie. Type 0 gets 0,
// and the remaining types, equalities among them, keep z.
double projectSign(int bndType, double z, double v, double l, double u) {
  switch (bndType) {
    case 0: return 0.0;
    case 1: return fmin(z, 0.0);
    case 2: return fmax(z, 0.0);
    case 3: return fabs(u - v) >= fabs(v - l) ? fmin(z, 0.0) : fmax(z, 0.0);
    default: return z;
  }
}

bool violates(double v, double lo, double up, double tol) {
  return (finiteUpper(up) && v - up > tol) || (finiteLower(lo) && lo - v > tol);
}

// A missing array or an entry that is not positive falls back to the common tolerance, so an entry
// of 0 does not ask for an exact test.
double itemTol(const double *tols, int i, double tol) {
  return tols != nullptr && tols[i] > 0.0 ? tols[i] : tol;
}
}  // namespace

double computeFeasError(int n, int m, const double *x, const double *xLo, const double *xUp, const double *c,
                        const double *cLo, const double *cUp, double *varErr, double *conErr) {
  *conErr = maxViolation(m, c, cLo, cUp);
  *varErr = maxViolation(n, x, xLo, xUp);
  return fmax(*varErr, *conErr);
}

double computeInfeasSum(int n, int m, const double *x, const double *xLo, const double *xUp, const double *c,
                        const double *cLo, const double *cUp, double *varSum, double *conSum) {
  *conSum = sumViolation(m, c, cLo, cUp);
  *varSum = sumViolation(n, x, xLo, xUp);
  return *varSum + *conSum;
}

// work := objGrad + J^T lambda[0..m)
static void addJacobianTerm(int n, int nnzJ, const int *jacIndexCons, const int *jacIndexVars, const double *jac,
                            const double *objGrad, const double *lambda, double *work) {
  for (int i = 0; i < n; i++) work[i] = objGrad[i];
  for (int k = 0; k < nnzJ; k++) work[jacIndexVars[k]] += jac[k] * lambda[jacIndexCons[k]];
}

// On return work holds the full Lagrangian gradient, which the postsolve goes on to use.
double computeLagGradNorm(int n, int m, int nnzJ, const int *jacIndexCons, const int *jacIndexVars,
                          const double *jac, const double *objGrad, const double *lambda, double *work) {
  addJacobianTerm(n, nnzJ, jacIndexCons, jacIndexVars, jac, objGrad, lambda, work);
  double norm = 0.0;
  for (int i = 0; i < n; i++) {
    work[i] += lambda[m + i];
    norm = fmax(norm, fabs(work[i]));
  }
  return norm;
}

// Summing magnitudes keeps cancellation from hiding large terms: 1e17 and -1e17 add up to 0 in the
// gradient but give a bound of about 44 here. work ends up with these sums, not with the gradient.
double lagGradRoundingBound(int n, int m, int nnzJ, const int *jacIndexCons, const int *jacIndexVars,
                            const double *jac, const double *objGrad, const double *lambda, double *work) {
  for (int i = 0; i < n; i++) work[i] = fabs(objGrad[i]) + fabs(lambda[m + i]);
  for (int k = 0; k < nnzJ; k++) work[jacIndexVars[k]] += fabs(jac[k] * lambda[jacIndexCons[k]]);
  double largest = 0.0;
  for (int i = 0; i < n; i++) largest = fmax(largest, work[i]);
  return DBL_EPSILON * largest;
}

namespace {
// Folds the complementarity of every row and bound (equalities and fixed
// variables left out) by combine.
template <class Combine>
double foldComplementarity(int n, int m, const double *lambda, const int *cBndType, const double *cLo,
                           const double *cUp, const int *xBndType, const double *xLo, const double *xUp,
                           const double *x, const double *c, Combine combine) {
  // Starting from 0 suits both a maximum and a sum, because itemComplementarity returns no
  // negative value.
  double folded = 0.0;
  for (int j = 0; j < m; j++)
    if (cBndType[j] != 4) folded = combine(folded, itemComplementarity(c[j], lambda[j], cLo[j], cUp[j]));
  for (int i = 0; i < n; i++)
    if (xBndType[i] != 4) folded = combine(folded, itemComplementarity(x[i], lambda[m + i], xLo[i], xUp[i]));
  return folded;
}
}  // namespace

double computeComplementarityError(int n, int m, const double *lambda, const int *cBndType, const double *cLo,
                                   const double *cUp, const int *xBndType, const double *xLo, const double *xUp,
                                   const double *x, const double *c) {
  return foldComplementarity(n, m, lambda, cBndType, cLo, cUp, xBndType, xLo, xUp, x, c,
                             [](double sofar, double item) { return fmax(sofar, item); });
}

double computeComplementaritySum(int n, int m, const double *lambda, const int *cBndType, const double *cLo,
                                 const double *cUp, const int *xBndType, const double *xLo, const double *xUp,
                                 const double *x, const double *c) {
  return foldComplementarity(n, m, lambda, cBndType, cLo, cUp, xBndType, xLo, xUp, x, c,
                             [](double sofar, double item) { return sofar + item; });
}

// The stationarity error is |w + z|, so z = -w would remove it; the steps weigh that against the
// complementarity min(d, |z|, d|z|), which can grow with |z|.
void clipBoundMultiplier(double *z, double g, double d, double w) {
  // An admissible multiplier has the sign of g, so -w is not admissible here, and a z with the
  // sign of g only adds to |w|. Dropping it to 0 lowers both errors.
  if (g * w > 0.0) {
    if (g * *z > 0.0) *z = 0.0;
    return;
  }
  // Shrinking z to -w zeroes the gradient entry and cannot raise the complementarity.
  if (fabs(*z) > fabs(w)) {
    *z = -w;
    return;
  }
  if (fabs(*z) < d) return;
  // True for d = 0 or |z| >= 1. Since |z| >= d also holds, the complementarity already equals d,
  // and growing |z| to |w| adds nothing to it.
  if (fabs(*z) * d >= d) {
    *z = -w;
    return;
  }
  // Here 0 < d <= |z| < 1. The new z makes the remaining gradient equal to the product d|z|: d =
  // 0.5, w = 1.5 and z = -0.6 give z = -1, with both at 0.5.
  if (fabs(*z + w) > fabs(*z) * d) *z = -w / (d + 1.0);
}

// Modifies lambda: the bound multipliers are clipped before they are measured, while the row
// multipliers stay. On return work holds the Lagrangian gradient with the clipped values.
double computeOptError(int maximize, int n, int m, int nnzJ, double *lambda, const double *jac,
                       const int *jacIndexVars, const int *jacIndexCons, const double *objGrad, const int *cBndType,
                       const double *cLo, const double *cUp, const int *xBndType, const double *xLo,
                       const double *xUp, const double *x, const double *c, double *work, double *optErr,
                       double *complErr) {
  addJacobianTerm(n, nnzJ, jacIndexCons, jacIndexVars, jac, objGrad, lambda, work);
  const double gL = maximize ? 1.0 : -1.0;
  const double gU = -gL;

  double opt = 0.0;
  for (int i = 0; i < n; i++) {
    double z = lambda[m + i];
    const double w = work[i];
    const double dL = fabs(x[i] - xLo[i]);
    const double dU = fabs(xUp[i] - x[i]);
    switch (xBndType[i]) {
      case 1: clipBoundMultiplier(&z, gL, dL, w); break;
      case 2: clipBoundMultiplier(&z, gU, dU, w); break;
      // Only the strictly nearer bound is considered; equal distances, or a z that fails the sign
      // test, leave z as it came in.
      case 3:
        if (dU > dL && z <= 0.0)
          clipBoundMultiplier(&z, gL, dL, w);
        else if (dL > dU && z >= 0.0)
          clipBoundMultiplier(&z, gU, dU, w);
        break;
      default: break;
    }
    // Stored before computeComplementarityError runs, since that reads the clipped values from
    // lambda.
    lambda[m + i] = z;
    work[i] += z;
    opt = fmax(opt, fabs(work[i]));
  }
  *optErr = opt;
  *complErr = computeComplementarityError(n, m, lambda, cBndType, cLo, cUp, xBndType, xLo, xUp, x, c);
  return fmax(*optErr, *complErr);
}

void projectMultiplierSigns(int m, const int *cBndType, const double *cLo, const double *cUp, const double *c, int n,
                            const int *xBndType, const double *xLo, const double *xUp, const double *x,
                            double *lambda) {
  for (int j = 0; j < m; j++) lambda[j] = projectSign(cBndType[j], lambda[j], c[j], cLo[j], cUp[j]);
  for (int i = 0; i < n; i++) lambda[m + i] = projectSign(xBndType[i], lambda[m + i], x[i], xLo[i], xUp[i]);
}

int isFeasibleWithTols(const ODX_context *ctx, int n, int m, const double *x, const double *xLo, const double *xUp,
                       double absErr, double tol, const double *c, const double *cLo, const double *cUp) {
  const ProblemData &p = ctx->problem;
  // Without per-item tolerances absErr alone decides; with them it is ignored, and the
  // complementarity pairs are tested too.
  if (p.feastolsSet == 0) return absErr <= tol ? 1 : 0;

  for (int j = 0; j < m; j++)
    if (violates(c[j], cLo[j], cUp[j], itemTol(p.cFeasTols, j, tol))) return 0;
  for (int i = 0; i < n; i++)
    if (violates(x[i], xLo[i], xUp[i], itemTol(p.xFeasTols, i, tol))) return 0;
  for (int k = 0; k < p.numCompCons; k++) {
    double smaller = fmin(x[p.compIndexList1[k]], x[p.compIndexList2[k]]);
    // The tolerance array may be shorter than the pair list; the pairs beyond its end use tol.
    double t = k < p.ccFeasTolsLength ? itemTol(p.ccFeasTols, k, tol) : tol;
    if (smaller > t) return 0;
  }
  return 1;
}

void recordObjectiveHistory(ODX_context *ctx, double obj) {
  // The length of the history, and the stand-in maximum while it is young.
  constexpr int HISTORY_LENGTH = 100;
  constexpr double NO_HISTORY = -1e20;
  SolveProgress &s = ctx->progress;
  // Computed before obj is stored, so the maximum covers earlier objectives only.
  if (ctx->stats.iters > HISTORY_LENGTH) {
    double big = 0.0;
    for (int k = 0; k < s.objHistoryCount; k++) big = fmax(big, fabs(s.objHistory[k]));
    s.objHistoryMax = big;
  } else {
    s.objHistoryMax = NO_HISTORY;
  }
  // Shifting from the oldest end down copies each value before it is overwritten; in a full
  // history the oldest drops out.
  for (int k = HISTORY_LENGTH - 1; k > 0; k--) s.objHistory[k] = s.objHistory[k - 1];
  s.objHistory[0] = obj;
  s.objHistoryCount = s.objHistoryCount < HISTORY_LENGTH ? s.objHistoryCount + 1 : HISTORY_LENGTH;
}
