// The normal and tangential steps of the barrier method's CG step.
#include "barrier/steps/cg_step.h"
#include "barrier/basics/barrier_jacobian.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/basics/barrier_state.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "core/memory.h"
#include "core/numeric_utils.h"
#include "core/timers.h"
#include "linalg/blas/blas.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/dense/dense_qr.h"
#include "core/log_writer.h"
#include "problem/problem_data/internal_problem.h"

namespace {

// The normal step stays inside this share of the trust radius, leaving the
// rest to the tangential step.
constexpr double NORMAL_RADIUS_SHARE = 0.8;
// Below this ||A^T c||^2 the residual has no usable descent direction.
constexpr double NEGLIGIBLE_GRADIENT_SQ = 7.458340731200208e-155;
constexpr double DOUBLE_EPS = 2.220446049250313e-16;
constexpr double BIGGEST = std::numeric_limits<double>::max();
// A Newton step this close to the radius counts as inside it.
constexpr double RADIUS_MATCH_TOL = 1e-8;
constexpr double UNIT_STEP_TOL = 1e-15;

// An empty vector gives 0 without a BLAS call, so callers need no guard for a problem without
// rows.
double dot(ODX_context *ctx, int n, const double *x, const double *y) {
  return n > 0 ? blasDdot(ctx, n, x, 1, y, 1) : 0.0;
}

void copyVec(int n, const double *from, double *to) {
  if (n > 0) std::copy(from, from + n, to);
}

void zeroVec(int n, double *x) { std::fill(x, x + n, 0.0); }

// The result is formed element by element, so out may be x itself; tangentialStep relies on that
// to shorten steps in place.
void scaledVec(int n, double a, const double *x, double *out) {
  for (int i = 0; i < n; i++) out[i] = a * x[i];
}

bool debugOn(const ODX_context *ctx) { return ctx->lateOptions.debug == 1; }

// ||A v + c||^2 with w := A v + c.
double linResidualSq(ODX_context *ctx, const double *v, double *w) {
  const BarrierState &b = ctx->barrier;
  barrierJacVec(ctx, v, w);
  for (int r = 0; r < b.layout.numRows; r++) w[r] += b.iterate.residual[r];
  return dot(ctx, b.layout.numRows, w, w);
}

// Whether the bounds of internal variable var must hold strictly.
bool honoured(const InternalProblem &ip, int var) {
  // The range test comes before the array access because callers pass indices taken from pairVar,
  // which may name a slack instead of an internal variable; any such index answers false.
  return var >= 0 && var < ip.numVars && ip.xHonorBnds != nullptr && ip.xHonorBnds[var] == 1;
}

bool inCompPair(const InternalProblem &ip, int var) {
  return ip.numCompPairs > 0 && var >= 0 && var < ip.numVars && ip.compPartner != nullptr &&
         ip.compPartner[var] >= 0;
}

// The wall timer of the tangential step, kept only with debug 1.
class TangentialTimer {
 public:
  explicit TangentialTimer(ODX_context *ctx) {
    // block_ stays null unless the timer was really started here, so the destructor stops only
    // what this object started, on every return path of tangentialStep.
    if (debugOn(ctx) && ctx->timers != nullptr) {
      block_ = ctx->timers;
      startWallTimer(block_, TIMER_TANGENTIAL_STEP);
    }
  }
  ~TangentialTimer() {
    if (block_ != nullptr) stopWallTimer(block_, TIMER_TANGENTIAL_STEP);
  }
  // A copy would stop the same timer a second time when it is destroyed.
  TangentialTimer(const TangentialTimer &) = delete;
  TangentialTimer &operator=(const TangentialTimer &) = delete;

 private:
  TimerBlock *block_ = nullptr;
};

// Adapter with the signature projectedCG expects. Any nonzero result of barrierHessVec is reported
// as 1.
int barrierCgHessVec(ODX_context *ctx, const double *lambda, int hessNnz, const double *hessVal, const int *hessRow,
                     const int *hessCol, const double *d, double *Hd) {
  HessianTriplets hess{hessNnz, hessVal, hessRow, hessCol, internalHessFactor(ctx->internal)};
  const BarrierState &b = ctx->barrier;
  return barrierHessVec(ctx, ctx->internal.numVars, b.layout.numSlacks, hess, b.iterate.slackDiag, b.iterate.primal,
                        lambda, d, Hd) != 0
             ? 1
             : 0;
}

void barrierCgAugSolve(ODX_context *ctx, int, int, double *x, double *y, const double *rhs1, const double *rhs2,
                       double *aug1, double *aug2, double *aug3, double *aug4) {
  solveaug(ctx, x, y, rhs1, rhs2, aug1, aug2, aug3, aug4, 0);
}

// Bundles what projectedCG needs from the barrier state. The result holds pointers into ctx, so it
// must not outlive it. The limit factor is 1 under the Direct algorithm and 2 otherwise.
ProjectedCgCaller barrierCgCaller(ODX_context *ctx, int, int) {
  BarrierState &b = ctx->barrier;
  const bool shift = b.feasibility.initShiftPending != 0 && b.modes.initPt == INITPT_SHIFT;
  const int limitFactor = ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT ? 1 : 2;
  return {
      &b.systems.augSystem, &b.systems.qrFactor, b.layout.numPrimal, b.layout.numRows, &b.step.cgTrouble, shift, true,
      limitFactor, ctx->options.maxcgit, ctx->resolved.linsolver == LINSOLVER_QR};
}

}  // namespace

const ProjectedCgMethod barrierCgMethod{barrierCgHessVec, barrierCgAugSolve, barrierCgCaller};

// The slacks are the last numSlacks entries of s. The result is the largest a in [0, 1] with a *
// s[i] >= -h for each of them: with h = 0.4 and a slack entry of -0.8 it is 0.5. Without slacks it
// is 1.
double slackStepFraction(int n, int numSlacks, const double *s, double h) {
  double a = 1.0;
  for (int i = n - numSlacks; i < n; i++)
    if (s[i] < -h) a = std::min(a, -h / s[i]);
  return std::max(0.0, a);
}

// Finds the shortest x with A x = rhs, through the QR factor or the augmented system. The
// augmented path clears zeros and overwrites rowOut and aug, so callers must not keep live data
// there; the QR path leaves them untouched. Callers wanting the Newton step pass the residual and
// negate x afterwards.
void minimumNormSolve(ODX_context *ctx, const double *rhs, double *x, double *zeros, double *rowOut,
                      double *const aug[4]) {
  BarrierState &b = ctx->barrier;
  const int nP = b.layout.numPrimal;
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    const DenseQRFactor &qr = b.systems.qrFactor;
    qrMinNormSolve(ctx, nP, b.layout.numRows, qr.rank, qr.factor, qr.orthogonal, nP, qr.inversePivots, qr.tau, qr.work,
                   qr.workLength, rhs, x);
    return;
  }
  zeroVec(nP, zeros);
  solveaug(ctx, x, rowOut, zeros, rhs, aug[0], aug[1], aug[2], aug[3], 0);
}

// Classic dogleg on ||A v + c|| within radN: steepest descent to the Cauchy point, then a straight
// line toward the minimum-norm Newton step. Slack limits are not considered here; tangentialStep
// handles them afterwards when normalStepVariant is 0. newtonStep may be null, and is written only
// if the Newton step is computed, before any shortening.
void normalStepDogleg(ODX_context *ctx, double *v, double *normSq, double *newtonStep, double *linDecrease,
                      const NormalStepWork &work, int *kind) {
  BarrierState &b = ctx->barrier;
  const int n = b.layout.numPrimal, m = b.layout.numRows;
  const double radN = NORMAL_RADIUS_SHARE * b.trust.trustRadius;
  double *g = work.prims[0], *cauchy = work.prims[1], *vN = work.prims[2], *debugCopy = work.prims[3];
  double *w = work.rows[0];
  *kind = NORMAL_NONE;
  // keepNormalStepNorms reads cauchy and vN in debug runs. vN is not computed when the Cauchy step
  // stops on the radius, so clearing it makes its reported norm 0 instead of stale data.
  if (debugOn(ctx)) {
    zeroVec(n, cauchy);
    zeroVec(n, vN);
    zeroVec(n, debugCopy);
  }
  const double cc = dot(ctx, m, b.iterate.residual, b.iterate.residual);
  barrierJacTransVec(ctx, b.iterate.residual, g);
  const double gg = dot(ctx, n, g, g);
  if (gg < NEGLIGIBLE_GRADIENT_SQ) {
    zeroVec(n, v);
    *kind = NORMAL_ZERO_GRADIENT;
    *linDecrease = 0.0;
    b.step.linResidualNorm = std::sqrt(cc);
    *normSq = 0.0;
    return;
  }
  barrierJacVec(ctx, g, w);
  const double agag = dot(ctx, m, w, w);
  // Catches a quotient gg / agag too large for a double, including agag = 0. The branch below then
  // uses the radius and never divides by agag.
  const bool overflow = agag < 1.0 && gg > agag * BIGGEST;
  const double gNorm = std::sqrt(gg);
  if (overflow || gg * gNorm >= radN * agag) {
    // The Cauchy point lies at or beyond radN: stop on the radius.
    scaledVec(n, gNorm > 0.0 ? -radN / gNorm : 0.0, g, cauchy);
    copyVec(n, cauchy, v);
    *kind = NORMAL_CAUCHY;
  } else {
    // Exact minimizer along -g: with gg = 4 and agag = 8, alpha is 0.5 and the squared Cauchy
    // length cs is 0.25 * 4 = 1.
    const double alpha = gg / agag;
    scaledVec(n, -alpha, g, cauchy);
    const double cs = alpha * alpha * gg;
    // debugCopy only lends its storage as the zero right-hand side, and w loses A g here; agag has
    // already been taken from it.
    minimumNormSolve(ctx, b.iterate.residual, vN, debugCopy, w, work.aug);
    for (int i = 0; i < n; i++) vN[i] = -vN[i];
    if (newtonStep != nullptr) copyVec(n, vN, newtonStep);
    if (debugOn(ctx)) zeroVec(n, debugCopy);
    const double nn = dot(ctx, n, vN, vN);
    const double nNorm = std::sqrt(nn);
    const double ratio = nNorm > 0.0 ? radN / nNorm : 0.0;
    // In exact arithmetic the Cauchy point is never longer than the minimum-norm Newton step. If
    // it is not shorter here, the dogleg segment has no use and Cauchy is taken.
    if (cs >= nn) {
      copyVec(n, cauchy, v);
      *kind = NORMAL_CAUCHY;
    } else if (nNorm > 0.0 && ratio <= 1.0 && !(std::fabs(ratio - 1.0) <= RADIUS_MATCH_TOL)) {
      const double cn = dot(ctx, n, vN, cauchy);
      double tau = 1.0;
      if (radN * radN < nn) {
        // tau is the positive root of ||cauchy + tau (vN - cauchy)|| = radN. With parallel steps
        // of length 1 and 3 and radN = 2: cs = 1, nn = 9, cn = 3, a = 4, bb = 3, so tau = (1 - 3 +
        // sqrt(4 + 12)) / 4 = 0.5, and v has length 2.
        const double a = cs + nn - 2.0 * cn, bb = radN * radN - cs;
        tau = (a <= 0.0 || bb <= 0.0) ? 0.0 : (cs - cn + std::sqrt((cn - cs) * (cn - cs) + bb * a)) / a;
      }
      for (int i = 0; i < n; i++) v[i] = (1.0 - tau) * cauchy[i] + tau * vN[i];
      if (debugOn(ctx)) copyVec(n, v, debugCopy);
      *kind = NORMAL_DOGLEG;
    } else {
      copyVec(n, vN, v);
      *kind = NORMAL_NEWTON;
    }
  }
  // A step that does not reduce the linearized residual (or whose
  // reduction is undefined) falls back to Cauchy, then to zero.
  const double cNorm = std::sqrt(cc);
  double lin = std::sqrt(linResidualSq(ctx, v, w));
  *linDecrease = cNorm - lin;
  if (!(*linDecrease > 0.0)) {
    // If v already was the Cauchy step, this repeats the same test and ends at the zero step.
    copyVec(n, cauchy, v);
    lin = std::sqrt(linResidualSq(ctx, v, w));
    *linDecrease = cNorm - lin;
    if (!(*linDecrease > 0.0)) {
      zeroVec(n, v);
      *kind = NORMAL_ZERO_NO_DECREASE;
      *linDecrease = 0.0;
      lin = cNorm;
    } else {
      *kind = NORMAL_CAUCHY_FALLBACK;
    }
  }
  b.step.linResidualNorm = lin;
  *normSq = dot(ctx, n, v, v);
}

// Leaves A^T c in g and -(A A^T c) in y, with the entries of protected rows set to 0. The step
// solved from y then does not change those rows to first order. Rows are ordered general
// (equalities first), fixed variables, then pairs, with the range pairs last.
void protectedRowRhs(ODX_context *ctx, int numGenRows, int n, int m, const double *c, double *y, double *g,
                     int numEqRows, int numFixedRows, int numRangeRows, int stayFeasible, int feasibleModeOn) {
  const BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  zeroVec(m, y);
  zeroVec(n, g);
  barrierJacTransVec(ctx, c, g);
  barrierJacVec(ctx, g, y);
  const bool feasibleMode = stayFeasible != 0 && feasibleModeOn != 0;
  if (feasibleMode) {
    // Feasible mode protects the inequality rows and, at the end of the row order, their range
    // pairs; equality rows stay free to move.
    for (int i = numEqRows; i < numGenRows; i++) y[i] = 0.0;
    for (int i = std::max(0, m - numRangeRows); i < m; i++) y[i] = 0.0;
  }
  // fixedVarIndex and pairVar are 1-based, hence the - 1 before each lookup.
  for (int k = 0; k < numFixedRows; k++)
    if (honoured(ip, b.layout.fixedVarIndex[k] - 1)) y[numGenRows + k] = 0.0;
  const int firstPair = numGenRows + numFixedRows;
  // Counts back from the end of the rows. With m = 20, 2 range rows, 3 equality relaxation
  // variables (two rows each) and 4 other relaxation variables, this gives 20 - 2 - 6 - 4 = 8:
  // rows before 8 are ordinary variable pairs and rows 8 to 11 belong to the relaxation variables.
  const int endVarPairs = m - numRangeRows - 2 * b.layout.numEqRelaxVars - b.layout.numRelaxVars;
  for (int i = firstPair; i < endVarPairs; i++) {
    const int var = b.layout.pairVar[i - firstPair] - 1;
    if (feasibleMode || honoured(ip, var) || inCompPair(ip, var)) y[i] = 0.0;
  }
  // These rows are protected in every mode. The max and min keep the range within the pair rows.
  for (int i = std::max(firstPair, endVarPairs); i < std::min(m, endVarPairs + b.layout.numRelaxVars); i++) y[i] = 0.0;
  for (int i = 0; i < m; i++) y[i] = -y[i];
}

// Like normalStepDogleg, but it also keeps every slack entry of v at or above -h, may protect
// rows, and compares the shortened candidates by their predicted squared residual. Mode 1 treats
// the complementarity residual X with gradient compGrad as one more row of the linear system;
// compGrad is read only then. The outcome is measured with linNorm at the end, whatever the
// predictions said.
void normalStepSafeguarded(ODX_context *ctx, double *v, double *normSq, double *newtonStep, double *linDecrease,
                           const NormalStepWork &work, int *kind, int mode, const double *compGrad) {
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  const int n = b.layout.numPrimal, m = b.layout.numRows, ns = b.layout.numSlacks;
  const double radN = NORMAL_RADIUS_SHARE * b.trust.trustRadius;
  // The normal step may use only half of the slack allowance. tangentialStep tests the combined
  // step against the full fracToBoundary, so room is left for it.
  const double h = 0.5 * b.step.fracToBoundary;
  const bool extended = mode == 1;
  const double X = extended ? b.comp.compResidual : 0.0;
  double *y = work.rows[0], *rowOut = work.rows[1];
  double *g0 = work.prims[0], *gt = work.prims[1], *cauchy = work.prims[2], *zeros = work.prims[3];
  double *pg = work.prims[4], *vN = work.prims[5];
  *kind = NORMAL_NONE;

  // In mode 1 the extra residual joins the norm: a squared row residual of 9 and X = 4 give cc =
  // 25 and cNorm = 5.
  const double cc = dot(ctx, m, b.iterate.residual, b.iterate.residual) + X * X;
  const double cNorm = std::sqrt(cc);
  if (extended) b.step.compResidualBase = cNorm;
  auto storeLin = [&](double lin) { (extended ? b.step.compLinResidualNorm : b.step.linResidualNorm) = lin; };
  // ||A v + c||^2, plus (X + gc^T v)^2 in mode 1.
  auto linNorm = [&](const double *s) {
    double sq = linResidualSq(ctx, s, rowOut);
    if (extended) {
      const double e = X + dot(ctx, n, compGrad, s);
      sq += e * e;
    }
    return std::sqrt(sq);
  };

  // Mode 1: the part of gc in the null space of A, which carries the
  // extra row's share of the minimum-norm solutions.
  double pgGc = 0.0;
  if (extended) {
    // With QR, the minimum-norm solution of A x = A gc is the row-space part of gc, and
    // subtracting it leaves pg. The augmented system with gc on top and zeros below yields the
    // projection directly.
    if (ctx->resolved.linsolver == LINSOLVER_QR) {
      barrierJacVec(ctx, compGrad, y);
      minimumNormSolve(ctx, y, pg, zeros, rowOut, work.aug);
      for (int i = 0; i < n; i++) pg[i] = compGrad[i] - pg[i];
    } else {
      zeroVec(m, y);
      solveaug(ctx, pg, rowOut, compGrad, y, work.aug[0], work.aug[1], work.aug[2], work.aug[3], 0);
    }
    pgGc = dot(ctx, n, pg, compGrad);
  }
  // Adds the multiple of pg that makes gc^T p = target (when gc has a
  // null-space part at all).
  auto fixExtraRow = [&](double *p, double target) {
    // A gc lying almost entirely in the row space of A would make the division below meaningless,
    // so p is then left as it is.
    if (!extended || !(pgGc > DOUBLE_EPS * std::max(1.0, dot(ctx, n, compGrad, compGrad)))) return;
    // Since A pg = 0, adding pg changes only the extra row. With gc^T p = 1, target 3 and pgGc =
    // 4, coef is 0.5 and the product rises by 2 to 3.
    const double coef = (target - dot(ctx, n, p, compGrad)) / pgGc;
    for (int i = 0; i < n; i++) p[i] += coef * pg[i];
  };

  const bool feasibleMode = b.feasibility.stayFeasible != 0 && b.feasibility.feasibleModeOn != 0;
  // Protection costs an additional solve, so without anything to protect the plain gradient A^T c
  // is used.
  const bool protect = (feasibleMode && b.layout.numEqRows + b.layout.numFixedRows > 0) ||
                       (b.modes.honorBnds == 1 && b.layout.numGenRows > 0) || b.layout.relaxActive != 0 ||
                       ip.numCompPairs > 0;
  double gg, gx, agag;
  if (protect) {
    protectedRowRhs(ctx, b.layout.numGenRows, n, m, b.iterate.residual, y, g0, b.layout.numEqRows,
                    b.layout.numFixedRows, b.layout.numRangeRows, b.feasibility.stayFeasible,
                    b.feasibility.feasibleModeOn);
    double g0Gc = 0.0;
    if (extended) {
      for (int i = 0; i < n; i++) g0[i] += X * compGrad[i];
      g0Gc = dot(ctx, n, g0, compGrad);
    }
    minimumNormSolve(ctx, y, gt, zeros, rowOut, work.aug);
    // The extra row's entry of -(A g0) is -(gc^T g0).
    fixExtraRow(gt, -g0Gc);
    // The solve and fixExtraRow worked with the negated right-hand sides. Flipping the sign
    // afterwards makes gt an ascent direction like the plain gradient, so both branches step along
    // -gt.
    for (int i = 0; i < n; i++) gt[i] = -gt[i];
    // gg is the squared length of the direction, while gx and agag are the slope and curvature
    // terms of the model cc - 2 t gx + t^2 agag used below. In the unprotected branch gg and gx
    // coincide.
    gg = dot(ctx, n, gt, gt);
    gx = dot(ctx, n, g0, g0);
    agag = dot(ctx, m, y, y) + g0Gc * g0Gc;
  } else {
    barrierJacTransVec(ctx, b.iterate.residual, gt);
    if (extended)
      for (int i = 0; i < n; i++) gt[i] += X * compGrad[i];
    gg = dot(ctx, n, gt, gt);
    barrierJacVec(ctx, gt, y);
    gx = gg;
    agag = dot(ctx, m, y, y);
    if (extended) {
      const double e = dot(ctx, n, compGrad, gt);
      agag += e * e;
    }
  }
  const double gNorm = std::sqrt(gg);
  if (gNorm < DOUBLE_EPS) {
    zeroVec(n, v);
    *normSq = 0.0;
    *linDecrease = 0.0;
    *kind = NORMAL_ZERO_GRADIENT;
    storeLin(cNorm);
    return;
  }

  double scale, cs;
  bool atBoundary;
  // Equivalent to asking whether the model's best step, of length gNorm * gx / agag, exceeds radN,
  // but written without the division so that agag = 0 with a positive gx goes to the radius.
  if (gNorm * gx > radN * agag) {
    scale = gNorm > 0.0 ? radN / gNorm : 0.0;
    cs = radN * radN;
    atBoundary = true;
  } else {
    scale = agag > 0.0 ? gx / agag : 0.0;
    cs = scale * scale * gg;
    atBoundary = false;
  }
  scaledVec(n, -scale, gt, cauchy);

  // The Newton step: kept from the previous call after a rejected CG step
  // at the same point.
  const bool reuse =
      b.merit.rejectFlag != 0 && ctx->resolved.algorithm == ALGORITHM_BAR_CG && (extended || newtonStep != nullptr);
  if (reuse) {
    // In mode 1 the step is taken from work.prims[5] as the previous call left it, so that vector
    // must not be overwritten between the two calls. Otherwise the copy in newtonStep, stored
    // before any shortening, is restored.
    if (!extended) copyVec(n, newtonStep, vN);
  } else {
    minimumNormSolve(ctx, b.iterate.residual, vN, zeros, rowOut, work.aug);
    // Makes gc^T vN = X before the sign change, so that the final step satisfies X + gc^T v = 0 in
    // the extra row.
    fixExtraRow(vN, X);
    for (int i = 0; i < n; i++) vN[i] = -vN[i];
    if (!extended && newtonStep != nullptr) copyVec(n, vN, newtonStep);
  }
  const double nn = dot(ctx, n, vN, vN);
  const double nNorm = std::sqrt(nn);

  double predN = cc, aN = 0.0;
  bool done = false, dogleg = false;
  // Here aN stays 0 and predN stays cc, which means the Newton candidate stands for no step at
  // all. Setting atBoundary skips the dogleg and makes the fallback at the end go straight to
  // zero.
  if (cs > nn) {
    atBoundary = true;
  } else {
    // The Newton step is cut by the tighter of the slack limit and the radius; only a fraction of
    // practically 1 is taken as the full step.
    aN = slackStepFraction(n, ns, vN, h);
    if (nNorm > 0.0) aN = std::min(aN, radN / nNorm);
    if (nearlyEqual(aN, 1.0, UNIT_STEP_TOL) != 0) {
      copyVec(n, vN, v);
      *kind = NORMAL_NEWTON;
      done = true;
    } else {
      // A fraction aN of the Newton step leaves (1 - aN) of the linear residual: aN = 0.5 predicts
      // a quarter of cc.
      predN = (1.0 - aN) * (1.0 - aN) * cc;
      dogleg = !atBoundary;
    }
  }
  if (!done && dogleg) {
    const double cn = dot(ctx, n, vN, cauchy);
    double tauTR = 1.0;
    if (radN * radN < nn) {
      const double a = cs + nn - 2.0 * cn, bb = radN * radN - cs;
      tauTR = (a <= 0.0 || bb <= 0.0) ? 0.0 : (std::sqrt((cn - cs) * (cn - cs) + bb * a) - (cn - cs)) / a;
    }
    // The largest tau in [lo, hi] keeps every slack of Cauchy + tau q
    // at or above -h.
    double lo = 0.0, hi = tauTR;
    bool abandoned = false;
    for (int i = n - ns; i < n && !abandoned; i++) {
      const double q = vN[i] - cauchy[i];
      // Cauchy is within the limit for this slack, so only a falling slack caps tau. With h =
      // 0.45, cauchy -0.25 and vN -0.65, q is -0.4 and the cap is -0.2 / -0.4 = 0.5, where the
      // entry is exactly -0.45.
      if (cauchy[i] >= -h) {
        if (q < 0.0) hi = std::min(hi, (-h - cauchy[i]) / q);
      } else if (q <= 0.0) {
        // Cauchy already breaks the limit and moving toward Newton does not help, so no tau on the
        // segment is acceptable.
        abandoned = true;
      } else {
        lo = std::max(lo, (-h - cauchy[i]) / q);
      }
    }
    if (!abandoned && lo <= hi) {
      const double tau = hi;
      *kind = hi < tauTR ? NORMAL_DOGLEG_SHORTENED : NORMAL_DOGLEG;
      // Assumes the Newton step removes the whole linear residual, so that the Cauchy prediction
      // cc - scale * gx shrinks by (1 - tau)^2. A Cauchy prediction of 3 with tau = 0.5 becomes
      // 0.75.
      const double predD = (1.0 - tau) * (1.0 - tau) * (cc - scale * gx);
      if (predD > predN) {
        scaledVec(n, aN, vN, v);
        *kind = NORMAL_NEWTON_SHORTENED;
      } else {
        for (int i = 0; i < n; i++) v[i] = cauchy[i] + tau * (vN[i] - cauchy[i]);
      }
      done = true;
    }
  }
  if (!done) {
    // The Cauchy step on the boundary (or the dogleg gave way to it),
    // against the shortened Newton step.
    const double aC = slackStepFraction(n, ns, cauchy, h);
    *kind = aC < 1.0 ? NORMAL_CAUCHY_SHORTENED : NORMAL_CAUCHY;
    // The quadratic model at the shortened Cauchy step. With cc = 5, gx = 4, agag = 8 and scale =
    // 0.5, aC = 1 gives 5 - 4 + 2 = 3, and aC = 0.5 gives 5 - 2 + 0.5 = 3.5.
    const double predC = cc - 2.0 * aC * scale * gx + (aC * scale) * (aC * scale) * agag;
    if (predC > predN) {
      scaledVec(n, aN, vN, v);
      *kind = NORMAL_NEWTON_SHORTENED;
    } else {
      scaledVec(n, aC, cauchy, v);
    }
  }

  *normSq = dot(ctx, n, v, v);
  double lin = linNorm(v);
  *linDecrease = cNorm - lin;
  if (!(*linDecrease > 0.0)) {
    *kind = NORMAL_CAUCHY_FALLBACK;
    // An interior Cauchy step is tried, cut to the slack limit, before giving up; one flagged as
    // on the boundary is replaced by zero at once.
    if (!atBoundary) {
      scaledVec(n, slackStepFraction(n, ns, cauchy, h), cauchy, v);
      *normSq = dot(ctx, n, v, v);
      lin = linNorm(v);
      *linDecrease = cNorm - lin;
    }
    if (atBoundary || !(*linDecrease > 0.0)) {
      zeroVec(n, v);
      *normSq = 0.0;
      *linDecrease = 0.0;
      *kind = NORMAL_ZERO_NO_DECREASE;
      lin = cNorm;
    }
  }
  storeLin(lin);
}

// Must run after the normal step and before its work vectors are reused, since it reads the
// candidate steps from there. The norms are reset first, so they stay 0 when debug is off or no
// candidate was formed.
void keepNormalStepNorms(ODX_context *ctx, const NormalStepWork &work) {
  BarrierState &b = ctx->barrier;
  b.step.normalCauchyNorm = b.step.normalNewtonNorm = 0.0;
  const int kind = b.step.normalStepKind;
  if (!debugOn(ctx) || b.layout.numRows < 1 || kind == NORMAL_NONE || kind == NORMAL_ZERO_GRADIENT) return;
  // Where each variant keeps the two steps (see its work-vector names).
  const bool dogleg = b.step.normalStepVariant == 1;
  const double *cauchy = dogleg ? work.prims[1] : work.prims[2];
  const double *newton = dogleg ? work.prims[2] : work.prims[5];
  b.step.normalCauchyNorm = std::sqrt(dot(ctx, b.layout.numPrimal, cauchy, cauchy));
  b.step.normalNewtonNorm = std::sqrt(dot(ctx, b.layout.numPrimal, newton, newton));
}

// Runs projected CG in the radius the normal step left over, then shortens or replaces the result
// so that normal plus tangential step respects the slack limit. Returns 0 with the step in
// b.step.tangentialStep, or 1 on failure or time limit. The normal step, its squared norm and
// tangentialRhs must be set beforehand; the five vector arguments are scratch.
int tangentialStep(ODX_context *ctx, double *hd, double *r, double *z, double *d, double *e) {
  TangentialTimer timer(ctx);
  BarrierState &b = ctx->barrier;
  InternalProblem &ip = ctx->internal;
  const int n = b.layout.numPrimal, m = b.layout.numRows;
  // The two steps are treated as orthogonal, so squared lengths subtract: a trust radius of 2.5
  // and a normal step of length 2 leave 6.25 - 4 = 2.25, a radius of 1.5.
  b.step.tangentialRadiusSq = b.trust.trustRadius * b.trust.trustRadius - b.step.normalStepNormSq;
  if (b.step.tangentialRadiusSq < 0.0) {
    if (debugOn(ctx)) printMessage(ctx, "ERROR: negative trust region radius for tangential step!\n");
    b.step.tangentialRadiusSq = 0.0;
  }
  int nn = n, mm = m, nnz = b.layout.numJacNz;
  double *t = b.step.tangentialStep;
  ScratchBlock<double> rowNormsSq(ctx, (uint64_t)m);
  barrierRowNormsSq(ctx, rowNormsSq.get());
  const ContiguousBarrierJacobian jac(ctx);
  const int result =
      projectedCG(ctx, &nn, &mm, &nnz, jac.values(), b.step.tangentialRadiusSq, jac.rows(), jac.cols(),
                  rowNormsSq.get(), hd, t, b.step.tangentialRhs, &b.step.cgPhase, b.iterate.lambda, ip.nnzH, ip.hess,
                  ip.hessIndexRows, ip.hessIndexCols, &ctx->progress.cgTolerance, b.step.cgFirstIterate,
                  b.work.primalWork6, b.work.primalWork7, r, z, d, b.work.rowWork1, b.work.rowWork2, e, b.work.kktRhs,
                  b.work.kktSolution, b.work.kktWork1, b.work.kktWork2,
                  &ctx->progress.augRegularizeRequest, &b.step.cgIterations, barrierCgMethod);
  // Only this result is turned into a return code here, chosen by whether the current point is
  // feasible. Other nonzero results just report failure to the caller.
  if (result == -1) {
    ctx->returnCode = ctx->progress.currentPointFeasible ? ODX_RC_TIME_LIMIT_FEAS : ODX_RC_TIME_LIMIT_INFEAS;
    return 1;
  }
  if (result != 0) return 1;
  // Sets the multiplier step so that lambda + lambdaStep equals -e, with e as projectedCG left it.
  // For lambda = 2 and e = -3 the step is 1 and the sum 3.
  if (b.feasibility.initShiftPending != 0 && b.modes.initPt == 1)
    for (int i = 0; i < m; i++) b.step.lambdaStep[i] = -(b.iterate.lambda[i] + e[i]);
  // Undefined entries must go before the slack safeguard: comparisons with NaN are false, so such
  // an entry would pass the limit tests unnoticed.
  for (int i = 0; i < n; i++)
    if (!std::isfinite(t[i])) {
      if (debugOn(ctx)) printMessage(ctx, "WARNING: Zustep[%d] undefined\n", i);
      t[i] = 0.0;
    }
  const int ns = b.layout.numSlacks;
  if (b.step.normalStepVariant != 0 || ns <= 0 || b.step.cgPhase == 1) return 0;

  // Slack safeguard: v + s must keep every slack step above -tau.
  const double tau = b.step.fracToBoundary;
  const double *v = b.step.normalStep;
  // Largest fraction of s that can follow v within the limit. With tau = 0.9, v = -0.4 and s = -1
  // it is -0.5 / -1 = 0.5. If v alone is already below -tau the quotient is negative and the
  // result becomes 0.
  auto fraction = [&](const double *s) {
    double a = 1.0;
    for (int i = n - ns; i < n; i++)
      if (v[i] + s[i] < -tau && s[i] < 0.0) a = std::min(a, (-tau - v[i]) / s[i]);
    return std::max(0.0, a);
  };
  bool hessFailed = false;
  auto model = [&](const double *s) {
    // Overwrites hd. A failure is remembered across both model evaluations, so testing hessFailed
    // once after the pair is enough.
    if (currentHessVec(ctx, s, hd) != 0 || ctx->returnCode < 0)
      hessFailed = true;
    return dot(ctx, n, b.step.tangentialRhs, s) + 0.5 * dot(ctx, n, s, hd);
  };
  double *tF = b.step.cgFirstIterate;
  const double aT = fraction(t);
  if (b.step.cgIterations == 1 || b.step.cgPhase == 6) {
    if (aT < 1.0) scaledVec(n, aT, t, t);
    return 0;
  }
  if (aT >= 1.0) return 0;
  const double aF = fraction(tF);
  // Neither iterate fits whole, so both are cut to the limit and the one with the lower model
  // value wins; a tie keeps t.
  if (aF < 1.0) {
    scaledVec(n, aF, tF, tF);
    scaledVec(n, aT, t, t);
    const double qT = model(t), qF = model(tF);
    if (hessFailed) return 1;
    if (qT > qF) copyVec(n, tF, t);
    return 0;
  }
  // tF is admissible: the admissible part of the segment from tF to t.
  double beta = 1.0;
  // Finds how far the segment can go before a slack reaches the limit. With tau = 0.9, v = -0.4,
  // tF = -0.1 and t = -0.9, beta is -0.4 / -0.8 = 0.5, which gives u = -0.5 and a combined entry
  // of -0.9.
  for (int i = n - ns; i < n; i++)
    if (v[i] + t[i] < -tau && t[i] != tF[i]) beta = std::min(beta, (-tau - v[i] - tF[i]) / (t[i] - tF[i]));
  beta = std::max(0.0, beta);
  double *u = b.work.primalWork8;
  for (int i = 0; i < n; i++) u[i] = tF[i] + beta * (t[i] - tF[i]);
  // Must follow the forming of u, which needs the unshortened t. The better of the cut t and the
  // segment point u is then kept.
  scaledVec(n, aT, t, t);
  const double qT = model(t), qU = model(u);
  if (hessFailed) return 1;
  if (qT > qU) copyVec(n, u, t);
  return 0;
}
