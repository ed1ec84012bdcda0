// Error measures and the feasibility test shared by the whole solver:
// near equality, feasibility, optimality and complementarity errors.
// Bounds at or beyond +-1e20 are infinite and ignored by every measure.
// Multipliers: the m constraint multipliers first, then the n bound ones.
#pragma once

#include "core/context.h"
#include "core/numeric_utils.h"


double computeFeasError(int n, int m, const double *x, const double *xLo, const double *xUp, const double *c,
                        const double *cLo, const double *cUp, double *varErr, double *conErr);
double computeInfeasSum(int n, int m, const double *x, const double *xLo, const double *xUp, const double *c,
                        const double *cLo, const double *cUp, double *varSum, double *conSum);
double computeLagGradNorm(int n, int m, int nnzJ, const int *jacIndexCons, const int *jacIndexVars,
                          const double *jac, const double *objGrad, const double *lambda, double *work);
// The rounding error the Lagrangian gradient of computeLagGradNorm and
// computeOptError may carry: machine epsilon times the largest sum, over a
// variable, of the magnitudes of its terms (work: n doubles).  A
// stationarity error below it is not a measurement: with multipliers of
// 1e17 on two dependent rows the gradient's entries vanish in the sum.
double lagGradRoundingBound(int n, int m, int nnzJ, const int *jacIndexCons, const int *jacIndexVars,
                            const double *jac, const double *objGrad, const double *lambda, double *work);
double computeComplementarityError(int n, int m, const double *lambda, const int *cBndType, const double *cLo,
                                   const double *cUp, const int *xBndType, const double *xLo, const double *xUp,
                                   const double *x, const double *c);
// The complementarity summed over the m rows and the n bounds (equalities
// and fixed variables left out), each item measured as by
// computeComplementarityError: a duality gap that a test of each item
// alone can miss when many items share it.
double computeComplementaritySum(int n, int m, const double *lambda, const int *cBndType, const double *cLo,
                                 const double *cUp, const int *xBndType, const double *xLo, const double *xUp,
                                 const double *x, const double *c);
// Adjusts one bound multiplier z; g is -1 for a lower and +1 for an upper
// bound (of a minimization), d the distance to it, w the Lagrangian
// gradient entry without the bound multiplier.
void clipBoundMultiplier(double *z, double g, double d, double w);
double computeOptError(int maximize, int n, int m, int nnzJ, double *lambda, const double *jac,
                       const int *jacIndexVars, const int *jacIndexCons, const double *objGrad, const int *cBndType,
                       const double *cLo, const double *cUp, const int *xBndType, const double *xLo,
                       const double *xUp, const double *x, const double *c, double *work, double *optErr,
                       double *complErr);
void projectMultiplierSigns(int m, const int *cBndType, const double *cLo, const double *cUp, const double *c, int n,
                            const int *xBndType, const double *xLo, const double *xUp, const double *x,
                            double *lambda);
// 1 when the point is feasible: absErr <= tol, or item by item against the
// per-item tolerances of ODX_set_feastols when they were set.
int isFeasibleWithTols(const ODX_context *ctx, int n, int m, const double *x, const double *xLo, const double *xUp,
                       double absErr, double tol, const double *c, const double *cLo, const double *cUp);
// Pushes obj as the newest of the last 100 objectives; the largest |value|
// of the history becomes objHistoryMax once more than 100 iterations were
// taken (-1e20 before).
void recordObjectiveHistory(ODX_context *ctx, double obj);
