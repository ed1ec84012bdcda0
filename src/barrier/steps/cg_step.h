// The CG (trust-region) step of the barrier method, split as d = v + t.
// The normal step v reduces the linearized residual ||c + A v|| inside 0.8
// of the trust radius by a dogleg between the Cauchy step and the
// minimum-norm (Newton) step; the tangential step t minimizes the quadratic
// model in the null space of A inside the rest of the radius by projected
// CG.  The AUG matrix (or, with linsolver qr, the dense QR factor) must be
// factored at the current point.
#pragma once

#include "core/context.h"
#include "linalg/linear_systems/projected_cg.h"

// How the normal step was chosen (BarrierState::normalStepKind).
enum NormalStepKind {
  NORMAL_NONE = 0,
  NORMAL_ZERO_GRADIENT = 1,     // v = 0: the residual gradient is negligible
  NORMAL_ZERO_NO_DECREASE = 2,  // v = 0: no step reduced the linearized residual
  NORMAL_CAUCHY = 3,
  NORMAL_CAUCHY_SHORTENED = 4,  // the Cauchy step cut by the slack rule
  NORMAL_CAUCHY_FALLBACK = 5,   // the chosen step gave no decrease: Cauchy instead
  NORMAL_DOGLEG = 6,
  NORMAL_DOGLEG_SHORTENED = 7,  // the dogleg point cut by a slack
  NORMAL_NEWTON = 8,
  NORMAL_NEWTON_SHORTENED = 10,
};

// Work vectors of a normal step: rows of numRows entries, prims of
// numPrimal, aug of numPrimal + numRows (passed to solveaug).
struct NormalStepWork {
  double *rows[2];
  double *prims[6];
  double *aug[4];
};

// The dogleg normal step, ignoring the slack bounds.  Writes v,
// *normSq = v^T v, newtonStep (when computed), *linDecrease = ||c|| -
// ||c + A v||, BarrierState::linResidualNorm and *kind.
void normalStepDogleg(ODX_context *ctx, double *v, double *normSq, double *newtonStep, double *linDecrease,
                      const NormalStepWork &work, int *kind);

// The normal step that keeps every slack component within half the
// fraction-to-boundary distance and leaves protected rows unchanged.
// Mode 0: as normalStepDogleg (newtonStep is stored and reused after a
// rejected step of algorithm 2).  Mode 1 adds the row compGrad^T v =
// -compResidual (compGrad: numPrimal entries) and writes
// compLinResidualNorm and compResidualBase instead of linResidualNorm;
// newtonStep may be null there and prims[5] keeps its Newton step.
void normalStepSafeguarded(ODX_context *ctx, double *v, double *normSq, double *newtonStep, double *linDecrease,
                           const NormalStepWork &work, int *kind, int mode, const double *compGrad);

// With debug 1: keeps in normalCauchyNorm and normalNewtonNorm the norms
// of the Cauchy and minimum-norm steps that the last normal step (of the
// variant normalStepVariant) left in work; 0 when it chose v = 0.
void keepNormalStepNorms(ODX_context *ctx, const NormalStepWork &work);

// The tangential step into BarrierState::tangentialStep from the
// right-hand side tangentialRhs (g + H v).  hd, r, z, d (numPrimal) and e
// (numRows) are the projected-CG vectors; primalWork6, primalWork7,
// rowWork1, rowWork2 and the four KKT work vectors are used as further work
// (primalWork8 by the slack safeguard).  0, or 1 when a Hessian-vector
// product failed or a time limit ended it (returnCode set).
int tangentialStep(ODX_context *ctx, double *hd, double *r, double *z, double *d, double *e);

// g := A^T c; y := -(A g) with the rows whose linearized residual the
// safeguarded normal step must hold set to 0 (A the barrier Jacobian).
void protectedRowRhs(ODX_context *ctx, int numGenRows, int n, int m, const double *c, double *y, double *g,
                     int numEqRows, int numFixedRows, int numRangeRows, int stayFeasible, int feasibleModeOn);

// The largest a in [0, 1] with a s_i >= -h on the last numSlacks entries.
double slackStepFraction(int n, int numSlacks, const double *s, double h);

// x := the minimum-norm solution of A x = rhs (numRows entries): the dense
// QR factor under linsolver qr, else the first block of solveaug with the
// right-hand side (0, rhs).  zeros (numPrimal) and rowOut (numRows) are
// work vectors.
void minimumNormSolve(ODX_context *ctx, const double *rhs, double *x, double *zeros, double *rowOut,
                      double *const aug[4]);

// The barrier's operations for the projected CG: barrierHessVec at the
// current point and solveaug.
extern const ProjectedCgMethod barrierCgMethod;
