#include "problem/quasi_newton/quasi_newton.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "core/log_writer.h"
#include "core/memory.h"
#include "core/resolved_options.h"
#include "core/solve_progress.h"
#include "linalg/blas/blas.h"
#include "linalg/blas/lapack_cholesky.h"
#include "linalg/kernels/vector_helpers.h"
#include "problem/measures/error_measures.h"

namespace {

// 2^-52: the floor of the curvature terms and the relative skip threshold.
constexpr double QN_EPS = 2.220446049250313e-16;
// Powell damping keeps s^T y at least this fraction of s^T B s.
constexpr double DAMPING_THRESHOLD = 0.2;
constexpr double DAMPING_RATIO = 0.8;
// Below this a divisor counts as zero.
constexpr double TINY_DIVISOR = 1e-15;
// The first BFGS update scales H0 only when s^T y exceeds this times ||s|| ||y||.
constexpr double INITIAL_SCALING_RATIO = 1e-8;
// SR1 skips when |r^T s| is below this times ||r|| ||s||.
constexpr double SR1_SKIP_RATIO = 1e-4;

// The dense matrix's upper triangle, row by row, into the Hessian values.
void copyUpperTriangle(int n, const double *H, double *hessValues) {
  if (hessValues == nullptr) return;
  int64_t next = 0;
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) hessValues[next++] = H[(int64_t)i * n + j];
}

void setScaledIdentity(int n, double scale, double *H) {
  std::fill(H, H + (int64_t)n * n, 0.0);
  for (int i = 0; i < n; i++) H[(int64_t)i * n + i] = scale;
}

// bs := H s for the dense symmetric H.
void denseProduct(ODX_context *ctx, int n, const double *H, const double *s, double *bs) {
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  blasDgemv(ctx, 1, &n, &n, &one, H, &n, s, &inc, &zero, bs, &inc);
}

// The norms of the pair as it came, before any damping: a zero s or y
// skips the update even when damping would make y non-zero.
struct PairNorms {
  double s;
  double y;
};

// H += a a^T / da - b b^T / db (b null: no second term); an entry whose
// result is not finite keeps its old value.
void denseRankUpdate(int n, double *H, const double *a, double da, const double *b, double db) {
  for (int i = 0; i < n; i++) {
    double *row = H + (int64_t)i * n;
    for (int j = 0; j < n; j++) {
      double v = row[j] + a[i] * a[j] / da;
      if (b != nullptr) v -= b[i] * b[j] / db;
      if (isfinite(v)) row[j] = v;
    }
  }
}

// Bs and s^T B s with its floor; damps the pair below the threshold.
double curvatureAndDamping(ODX_context *ctx, int n, const double *s, const QuasiNewtonWork &w, double *sy,
                           double *yy) {
  double sBs = blasDdot(ctx, n, s, 1, w.bs, 1);
  double threshold = DAMPING_THRESHOLD * sBs;
  if (!(sBs > QN_EPS)) {
    sBs = QN_EPS;
    threshold = DAMPING_THRESHOLD * QN_EPS;
  }
  if (*sy < threshold) dampBfgsPair(ctx, n, w.bs, w.y, sy, yy, sBs);
  return sBs;
}

bool bfgsPairUsable(double sBs, double sy, PairNorms norms) {
  return sBs > 0.0 && sy > QN_EPS * norms.y * norms.s && norms.y > 0.0 && norms.s > 0.0;
}

void denseBfgs(ODX_context *ctx, double *H, const QuasiNewtonPair &p, const QuasiNewtonWork &w, double sy, double yy,
               PairNorms norms) {
  const int n = p.n;
  if (p.iteration == 1 && norms.s * INITIAL_SCALING_RATIO * norms.y < sy) {
    setScaledIdentity(n, std::min(1.0, yy / sy), H);
    copyUpperTriangle(n, H, p.hessValues);
  }
  denseProduct(ctx, n, H, p.s, w.bs);
  const double sBs = curvatureAndDamping(ctx, n, p.s, w, &sy, &yy);
  if (bfgsPairUsable(sBs, sy, norms)) denseRankUpdate(n, H, w.y, sy, w.bs, sBs);
  copyUpperTriangle(n, H, p.hessValues);
}

void denseSr1(ODX_context *ctx, double *H, const QuasiNewtonPair &p, const QuasiNewtonWork &w) {
  const int n = p.n;
  denseProduct(ctx, n, H, p.s, w.bs);
  for (int i = 0; i < n; i++) w.r[i] = w.y[i] - w.bs[i];
  const double rs = blasDdot(ctx, n, w.r, 1, p.s, 1);
  const double rNorm = blasDnrm2(ctx, n, w.r, 1), sNorm = blasDnrm2(ctx, n, p.s, 1);
  if (fabs(rs) >= SR1_SKIP_RATIO * rNorm * sNorm && fabs(rs) >= TINY_DIVISOR)
    denseRankUpdate(n, H, w.r, rs, nullptr, 1.0);
  copyUpperTriangle(n, H, p.hessValues);
}

// ---------------------------------------------------------------------------
// Limited-memory BFGS.

// Everything a limited-memory update changes, for a complete undo.  Only
// the parts that the update of k pairs can touch are kept.
struct LbfgsSnapshot {
  int updateCount, pairCount, newest, oldest;
  double theta;
  int order;  // leading block of R kept, 2k
  int pairs;  // k
};

LbfgsForm pairsOf(const QuasiNewtonState &q, const QuasiNewtonPair &p) {
  return LbfgsForm{p.n,           p.lmsize, p.middleLd, q.lbfgsPairCount, q.lbfgsOldest,
                   q.lbfgsTheta, q.lbfgsS,  q.lbfgsY,   q.lbfgsMiddleFactor};
}

int advanceRing(int column, int lmsize) { return column % lmsize + 1; }

// Drops the oldest pair from the tables: entries move up and left by one.
void shiftTables(QuasiNewtonState &q, int k) {
  for (int t = 0; t + 1 < k; t++) {
    for (int u = t; u + 1 < k; u++) q.lbfgsSS[t][u] = q.lbfgsSS[t + 1][u + 1];
    q.lbfgsSY[t] = q.lbfgsSY[t + 1];
  }
  for (int i = 1; i + 1 < k; i++)
    for (int t = 0; t < i; t++) q.lbfgsSYLower[i][t] = q.lbfgsSYLower[i + 1][t + 1];
}

// The new pair's row and column of the tables (the new pair is k-1).
void extendTables(ODX_context *ctx, QuasiNewtonState &q, const LbfgsForm &f, const double *s) {
  const int k = f.pairs, n = f.n, ld = f.lmsize;
  for (int j = 0; j < k; j++) {
    const int c = lbfgsColumn(f, j);
    q.lbfgsSS[j][k - 1] = blasDdot(ctx, n, s, 1, f.S + c, ld);
    const double sy = blasDdot(ctx, n, s, 1, f.Y + c, ld);
    if (j < k - 1)
      q.lbfgsSYLower[k - 1][j] = sy;
    else
      q.lbfgsSY[k - 1] = std::max(sy, QN_EPS);
  }
}

// Lower triangle of the top-left k x k block of R := theta S^T S + L D^-1 L^T.
void formCholeskyBlock(QuasiNewtonState &q, double *R, int ld, int k, double theta) {
  for (int j = 0; j < 2 * k; j++) std::fill(R + (int64_t)j * ld, R + (int64_t)j * ld + 2 * k, 0.0);
  for (int j = 0; j < k; j++)
    for (int i = j; i < k; i++) {
      double v = theta * q.lbfgsSS[j][i];
      for (int t = 0; t < j; t++)
        if (fabs(q.lbfgsSY[t]) >= TINY_DIVISOR) v += q.lbfgsSYLower[j][t] * q.lbfgsSYLower[i][t] / q.lbfgsSY[t];
      R[i + (int64_t)j * ld] = v;
    }
}

// R in place from the Cholesky factor J in the top-left lower triangle:
// [[D^1/2, -D^-1/2 L^T], [0, J^T]].
void formMiddleFactor(QuasiNewtonState &q, double *R, int ld, int k) {
  for (int j = 0; j < k; j++)
    for (int i = j; i < k; i++) {
      R[(k + j) + (int64_t)(k + i) * ld] = R[i + (int64_t)j * ld];
      R[i + (int64_t)j * ld] = 0.0;
    }
  for (int i = 0; i < k; i++) R[i + (int64_t)i * ld] = q.lbfgsSY[i] > 0.0 ? sqrt(q.lbfgsSY[i]) : QN_EPS;
  for (int i = 0; i < k; i++)
    for (int t = 0; t < i; t++) {
      const double diag = R[t + (int64_t)t * ld];
      R[t + (int64_t)(k + i) * ld] = fabs(diag) < TINY_DIVISOR ? 0.0 : -q.lbfgsSYLower[i][t] / diag;
    }
}

class LbfgsUndo {
 public:
  LbfgsUndo(ODX_context *ctx, const QuasiNewtonState &q, const QuasiNewtonPair &p, int newPairs)
      : order_(2 * newPairs),
        pairs_(newPairs),
        factor_(ctx, (uint64_t)order_ * order_),
        tables_(ctx, (uint64_t)2 * newPairs * newPairs + newPairs),
        column_(ctx, 2 * (uint64_t)p.n) {
    scalars_ = {q.lbfgsUpdateCount, q.lbfgsPairCount, q.lbfgsNewest, q.lbfgsOldest, q.lbfgsTheta, order_, pairs_};
    for (int j = 0; j < order_; j++)
      memcpy(factor_.get() + (int64_t)j * order_, q.lbfgsMiddleFactor + (int64_t)j * p.middleLd,
             sizeof(double) * order_);
    double *t = tables_.get();
    for (int i = 0; i < pairs_; i++) {
      memcpy(t, q.lbfgsSS[i], sizeof(double) * pairs_);
      memcpy(t + pairs_, q.lbfgsSYLower[i], sizeof(double) * pairs_);
      t += 2 * pairs_;
    }
    memcpy(t, q.lbfgsSY, sizeof(double) * pairs_);
  }
  // The old contents of the ring column that receives the new pair.
  void keepColumn(ODX_context *ctx, const QuasiNewtonState &q, const QuasiNewtonPair &p, int column) {
    column_no_ = column;
    blasDcopy(ctx, p.n, q.lbfgsS + column, p.lmsize, column_.get(), 1);
    blasDcopy(ctx, p.n, q.lbfgsY + column, p.lmsize, column_.get() + p.n, 1);
  }
  void restore(ODX_context *ctx, QuasiNewtonState &q, const QuasiNewtonPair &p) const {
    q.lbfgsUpdateCount = scalars_.updateCount;
    q.lbfgsPairCount = scalars_.pairCount;
    q.lbfgsNewest = scalars_.newest;
    q.lbfgsOldest = scalars_.oldest;
    q.lbfgsTheta = scalars_.theta;
    for (int j = 0; j < order_; j++)
      memcpy(q.lbfgsMiddleFactor + (int64_t)j * p.middleLd, factor_.get() + (int64_t)j * order_,
             sizeof(double) * order_);
    const double *t = tables_.get();
    for (int i = 0; i < pairs_; i++) {
      memcpy(q.lbfgsSS[i], t, sizeof(double) * pairs_);
      memcpy(q.lbfgsSYLower[i], t + pairs_, sizeof(double) * pairs_);
      t += 2 * pairs_;
    }
    memcpy(q.lbfgsSY, t, sizeof(double) * pairs_);
    if (column_no_ >= 0) {
      blasDcopy(ctx, p.n, column_.get(), 1, q.lbfgsS + column_no_, p.lmsize);
      blasDcopy(ctx, p.n, column_.get() + p.n, 1, q.lbfgsY + column_no_, p.lmsize);
    }
  }

 private:
  int order_, pairs_;
  int column_no_ = -1;
  LbfgsSnapshot scalars_{};
  ScratchBlock<double> factor_, tables_, column_;
};

void limitedMemoryBfgs(ODX_context *ctx, QuasiNewtonState &q, const QuasiNewtonPair &p, const QuasiNewtonWork &w,
                       double sy, double yy, PairNorms norms) {
  const int n = p.n, lmsize = p.lmsize;
  lbfgsHessVec(ctx, pairsOf(q, p), p.s, w.bs, q.lbfgsWork);
  const double sBs = curvatureAndDamping(ctx, n, p.s, w, &sy, &yy);
  if (!bfgsPairUsable(sBs, sy, norms)) return;

  const bool drop = q.lbfgsUpdateCount + 1 > lmsize;
  const int newPairs = drop ? lmsize : q.lbfgsUpdateCount + 1;
  LbfgsUndo undo(ctx, q, p, newPairs);
  q.lbfgsUpdateCount++;
  if (drop) {
    q.lbfgsPairCount = lmsize;
    q.lbfgsNewest = advanceRing(q.lbfgsNewest, lmsize);
    q.lbfgsOldest = advanceRing(q.lbfgsOldest, lmsize);
  } else {
    q.lbfgsPairCount = q.lbfgsNewest = q.lbfgsUpdateCount;
    q.lbfgsOldest = 1;
  }
  const int column = q.lbfgsNewest - 1;
  undo.keepColumn(ctx, q, p, column);
  blasDcopy(ctx, n, p.s, 1, q.lbfgsS + column, lmsize);
  blasDcopy(ctx, n, w.y, 1, q.lbfgsY + column, lmsize);

  const int k = q.lbfgsPairCount;
  if (drop) shiftTables(q, k);
  extendTables(ctx, q, pairsOf(q, p), p.s);
  q.lbfgsTheta = fabs(sy) < TINY_DIVISOR ? 1.0 : yy / sy;

  double *R = q.lbfgsMiddleFactor;
  formCholeskyBlock(q, R, p.middleLd, k, q.lbfgsTheta);
  const int info = lapackDpotrf(ctx, 1, k, R, p.middleLd);
  if (info != 0) {
    if (ctx->lateOptions.debug == 1) printMessage(ctx, "Cholesky info = %d\n", info);
    undo.restore(ctx, q, p);
    if (ctx->lateOptions.debug == 1) printMessage(ctx, "Skipping L-BFGS update: Cholesky=%d\n", info);
    return;
  }
  formMiddleFactor(q, R, p.middleLd, k);
}

// The barrier's terms (its objective weight, its phase) speak only while
// the barrier runs: a crossover's active-set method finds them left over.
bool barrierRunning(const ODX_context *ctx) { return isBarrierAlgorithm(ctx->resolved.algorithm); }

// The objective part of a Lagrangian gradient: the gradient as the barrier
// weights it, with the complementarity penalty gradient for SR1 inside the
// barrier.
void adjustedObjective(ODX_context *ctx, double factor, const double *objGrad, const double *compGrad, double *out) {
  const InternalProblem &ip = ctx->internal;
  const int n = ip.numVars;
  blasDcopy(ctx, n, objGrad, 1, out, 1);
  const bool barrier = barrierRunning(ctx);
  if (barrier) {
    if (factor != 1.0)
      for (int i = 0; i < n; i++) out[i] = factor == 0.0 ? 0.0 : out[i] * factor;
  }
  if (ip.numCompPairs > 0 && compGrad != nullptr && ctx->options.hessopt == HESSOPT_SR1 && barrier) {
    for (int k = 0; k < ip.numCompPairs; k++) {
      const int a = ip.compList1[k], c = ip.compList2[k];
      out[a] += compGrad[a];
      out[c] += compGrad[c];
    }
  }
}

void formLagrangianGradients(ODX_context *ctx, const QuasiNewtonObjective &terms, double *objective) {
  const InternalProblem &ip = ctx->internal;
  QuasiNewtonState &q = ctx->quasiNewton;
  adjustedObjective(ctx, terms.factor, ip.objGrad, terms.compGrad, objective);
  computeLagGradNorm(ip.numVars, ip.numCons, ip.nnzJ, ip.jacIndexCons, ip.jacIndexVars, ip.jac, objective,
                     ip.lambda, q.qnLagGradNew);
  adjustedObjective(ctx, terms.factor, q.qnSavedObjGrad, terms.compGradOld, objective);
  computeLagGradNorm(ip.numVars, ip.numCons, ip.nnzJ, ip.jacIndexCons, ip.jacIndexVars, q.qnSavedJacValues,
                     objective, ip.lambda, q.qnLagGradOld);
}

bool restartDue(const ODX_context *ctx) {
  const SolveStatistics &st = ctx->stats;
  if (st.iters == 0) return true;
  if (!barrierRunning(ctx)) return false;
  const int phase = barrierPhase(ctx->barrierRestart);
  return (phase == RESTART_ORDINARY && st.barPhase2Iters == 0) ||
         (phase == RESTART_IN_FEAS_PHASE && st.barPhase3Iters == 0);
}

}  // namespace

void dampBfgsPair(ODX_context *ctx, int n, const double *bs, double *y, double *sy, double *yy, double sBs) {
  const double d = sBs - *sy;
  const double phi = fabs(d) >= TINY_DIVISOR ? DAMPING_RATIO * sBs / d : 1.0;
  for (int i = 0; i < n; i++) y[i] = phi * y[i] + (1.0 - phi) * bs[i];
  *sy = phi * *sy + (1.0 - phi) * sBs;
  if (ctx->lateOptions.debug == 1 && *sy <= -QN_EPS) printMessage(ctx, "WARNING: negative ys after damping! ys = %e\n", *sy);
  *sy = std::max(*sy, QN_EPS);
  *yy = blasDdot(ctx, n, y, 1, y, 1);
}

void restartQuasiNewton(ODX_context *ctx, QuasiNewtonState &q, const QuasiNewtonPair &p) {
  if (p.hessopt == HESSOPT_LBFGS) {
    q.lbfgsTheta = 1.0;
    q.lbfgsUpdateCount = 0;
    q.lbfgsPairCount = 0;
    const int64_t stored = (int64_t)p.n * p.lmsize;
    std::fill(q.lbfgsS, q.lbfgsS + stored, 0.0);
    std::fill(q.lbfgsY, q.lbfgsY + stored, 0.0);
  } else if (p.hessopt == HESSOPT_BFGS || p.hessopt == HESSOPT_SR1) {
    setScaledIdentity(p.n, 1.0, q.qnDenseHessian);
    copyUpperTriangle(p.n, q.qnDenseHessian, p.hessValues);
  }
  (void)ctx;
}

void applyQuasiNewtonPair(ODX_context *ctx, QuasiNewtonState &q, const QuasiNewtonPair &p,
                          const QuasiNewtonWork &w) {
  const int n = p.n;
  double sy = blasDdot(ctx, n, p.s, 1, w.y, 1);
  double yy = blasDdot(ctx, n, w.y, 1, w.y, 1);
  const PairNorms norms{blasDnrm2(ctx, n, p.s, 1), blasDnrm2(ctx, n, w.y, 1)};
  switch (p.hessopt) {
    case HESSOPT_BFGS: denseBfgs(ctx, q.qnDenseHessian, p, w, sy, yy, norms); break;
    case HESSOPT_SR1: denseSr1(ctx, q.qnDenseHessian, p, w); break;
    case HESSOPT_LBFGS: limitedMemoryBfgs(ctx, q, p, w, sy, yy, norms); break;
    default:
      if (ctx->lateOptions.debug == 1) printMessage(ctx, "ERROR: undefined Quasi-Newton method!\n");
      break;
  }
}

void updateQuasiNewton(ODX_context *ctx, const double *s, const QuasiNewtonWork &work,
                       const QuasiNewtonObjective &objective) {
  InternalProblem &ip = ctx->internal;
  QuasiNewtonState &q = ctx->quasiNewton;
  const QuasiNewtonPair p{ip.numVars,  ctx->options.hessopt, ctx->options.lmsize, ctx->progress.lbfgsMiddleLd,
                          ctx->stats.iters, s, ip.hess};
  if (ctx->stats.iters > 0) formLagrangianGradients(ctx, objective, work.bs);
  if (restartDue(ctx)) {
    restartQuasiNewton(ctx, q, p);
    return;
  }
  for (int i = 0; i < p.n; i++) work.y[i] = q.qnLagGradNew[i] - q.qnLagGradOld[i];
  applyQuasiNewtonPair(ctx, q, p, work);
}

void saveQuasiNewtonDerivatives(ODX_context *ctx) {
  if (!quasiNewtonHessian(ctx->options.hessopt)) return;
  const InternalProblem &ip = ctx->internal;
  QuasiNewtonState &q = ctx->quasiNewton;
  if (q.qnSavedObjGrad != nullptr) std::copy(ip.objGrad, ip.objGrad + ip.numVars, q.qnSavedObjGrad);
  if (q.qnSavedJacValues != nullptr) std::copy(ip.jac, ip.jac + ip.nnzJ, q.qnSavedJacValues);
}
