#include "barrier/termination/multipliers.h"

#include <math.h>
#include <string.h>

#include "barrier/basics/slack_products.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "core/fields/linsolver_workspace.h"
#include "core/kernel_accounting.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/timers.h"
#include "linalg/dense/dense_qr.h"
#include "output/debug_files.h"

namespace {

// A positive multiplier below this counts as missing and is replaced.
constexpr double SMALL_MULTIPLIER = 1e-15;
// The last resort for a range row whose sum stays non-positive.
constexpr double MACHINE_EPSILON = 0x1p-52;
// Start multipliers lie in [lower, START_MULTIPLIER_MAX]; the lower end
// depends on the algorithm.
constexpr double START_MULTIPLIER_MAX = 1e10;
constexpr double START_MULTIPLIER_MIN_DIRECT = 0.1;
constexpr double START_MULTIPLIER_MIN_CG = 1e-15;
// Refinement passes of the least-squares solve.
constexpr int LS_REFINEMENT = 5;

// A row whose multiplier must be positive, and the primal entry of its slack.
struct SignedRow {
  int row;    // 0-based barrier row
  int slack;  // 0-based primal entry of its slack
};

// Every row whose multiplier must be positive: single(row) for an
// inequality row or a variable's pair row, range(row, pair) for a range
// constraint, whose positive multiplier is the sum of its row's and its
// pair's entries.  The range pairs come with their rows only.
template <class Single, class Range>
void forEachSignedRow(const BarrierState &b, Single &&single, Range &&range) {
  const int firstPairRow = b.layout.numGenRows + b.layout.numFixedRows;
  const int firstPairSlack = b.layout.numBarVars + b.layout.numIneqRows;
  for (int q = 0; q < b.layout.numIneqRows; q++) {
    const int row = b.layout.numEqRows + q;
    const SignedRow own{row, b.layout.numBarVars + q};
    const int pairRow = rangePairRow(b, row);
    if (pairRow < 0) {
      single(own);
      continue;
    }
    range(own, SignedRow{pairRow, firstPairSlack + pairRow - firstPairRow});
  }
  const int rangePairs = b.layout.numPairs - b.layout.numRangeRows;
  for (int a = 0; a < rangePairs; a++) single(SignedRow{firstPairRow + a, firstPairSlack + a});
}

FILE *summaryFile(const ODX_context *ctx) {
  return ctx->barrier.debug.fpdebug != nullptr ? ctx->barrier.debug.fpdebug->summary : nullptr;
}

bool debugOn(const ODX_context *ctx) { return ctx->lateOptions.debug == 1; }

// Small positive multipliers become their central values mu/s.
void replaceSmallByCentral(ODX_context *ctx, double *y) {
  const BarrierState &b = ctx->barrier;
  const double mu = b.muRule.mu;
  const double *primal = b.iterate.primal;
  forEachSignedRow(
      b,
      [&](SignedRow i) {
        if (y[i.row] < SMALL_MULTIPLIER) y[i.row] = mu / primal[i.slack];
        if (y[i.row] <= 0.0)
          debugFileLine(ctx, summaryFile(ctx), "ERROR: non-positive lambda_positive[%d]=%e (replaceNegByPrimal)!\n",
                        i.row, y[i.row]);
      },
      [&](SignedRow i, SignedRow j) {
        if (y[j.row] < SMALL_MULTIPLIER) y[j.row] = mu / primal[j.slack];
        if (y[i.row] + y[j.row] < SMALL_MULTIPLIER) y[i.row] = mu / primal[i.slack] - y[j.row];
        if (y[i.row] + y[j.row] <= 0.0) {
          y[i.row] = MACHINE_EPSILON - y[j.row];
          if (y[i.row] + y[j.row] <= 0.0)
            debugFileLine(ctx, summaryFile(ctx), "ERROR: non-positive lambda_positive (replaceNegByPrimal)!\n");
        }
      });
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// At the start point the positive multipliers are kept in [lo, 1e10].
void clampStartMultipliers(ODX_context *ctx, double *y) {
  const BarrierState &b = ctx->barrier;
  const double lo =
      ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT ? START_MULTIPLIER_MIN_DIRECT : START_MULTIPLIER_MIN_CG;
  const double hi = START_MULTIPLIER_MAX;
  bool negative = false;
  forEachSignedRow(
      b,
      [&](SignedRow i) {
        y[i.row] = clamp(y[i.row], lo, hi);
        negative = negative || y[i.row] < 0.0;
      },
      [&](SignedRow i, SignedRow j) {
        y[j.row] = clamp(y[j.row], lo, hi);
        const double sum = y[i.row] + y[j.row];
        if (sum < lo) y[i.row] = lo - y[j.row];
        if (sum > hi) y[i.row] = hi - y[j.row];
        negative = negative || y[i.row] + y[j.row] < 0.0;
      });
  if (negative && debugOn(ctx)) printMessage(ctx, "ERROR: negative lambda_positive (replaceNegByPrimal)!\n");
}

}  // namespace

void leastSquaresMultipliers(ODX_context *ctx, double *y) {
  BarrierState &b = ctx->barrier;
  const int nP = b.layout.numPrimal, nR = b.layout.numRows;
  if (nR == 0) return;
  if (ctx->resolved.linsolver == LINSOLVER_QR) {
    // The gradient evaluation factored the dense Jacobian at this point.
    DenseQRFactor &qr = b.systems.qrFactor;
    qrLeastSquaresSolve(ctx, nP, nR, qr.rank, qr.factor, nP, qr.columnPivots, qr.tau, qr.work, qr.workLength,
                        b.iterate.barGrad, y);
    return;
  }
  // The AUG [I J^T; J 0] system with right-hand side (g, 0): y is the
  // least-squares solution of J^T y = g.
  // The estimate is made between steps: the step solves' vectors are free.
  ScratchBlock<double> x(ctx, (uint64_t)nP), zero(ctx, (uint64_t)nR);
  memset(zero.get(), 0, (size_t)nR * sizeof(double));
  solveaug(ctx, x.get(), y, b.iterate.barGrad, zero.get(), b.work.kktRhs, b.work.kktSolution, b.work.kktWork1,
           b.work.kktWork2, LS_REFINEMENT);
}

bool shiftStepKeepsMultipliers(const ODX_context *ctx) {
  const BarrierState &b = ctx->barrier;
  return b.feasibility.initShiftPending != 0 && b.modes.initPt == INITPT_SHIFT && ctx->stats.minorIters == 1;
}

void replaceNegByPrimal(ODX_context *ctx) {
  int timed = 0;
  KernelAccounting timing(ctx, TIMER_LS_MULTIPLIERS, &timed);
  double *y = ctx->barrier.merit.lambdaTrial;
  if (!shiftStepKeepsMultipliers(ctx)) leastSquaresMultipliers(ctx, y);
  replaceSmallByCentral(ctx, y);
  if (ctx->stats.minorIters == 0) clampStartMultipliers(ctx, y);
}

void replaceNegByZero(ODX_context *ctx, double *y) {
  bool negative = false;
  forEachSignedRow(
      ctx->barrier,
      [&](SignedRow i) {
        if (y[i.row] < 0.0) y[i.row] = 0.0;
        negative = negative || y[i.row] < 0.0;
      },
      [&](SignedRow i, SignedRow j) {
        if (y[j.row] < 0.0) y[j.row] = 0.0;
        if (y[i.row] + y[j.row] < 0.0) y[i.row] = -y[j.row];
        negative = negative || y[i.row] + y[j.row] < 0.0;
      });
  if (negative && debugOn(ctx)) printMessage(ctx, "ERROR: negative lambda_positive (replaceNegByZero)!\n");
}

void blendMultipliers(ODX_context *ctx, double mu, const double *primal, const double *y, double *out) {
  const BarrierState &b = ctx->barrier;
  if (out != y && b.layout.numRows > 0) memcpy(out, y, (size_t)b.layout.numRows * sizeof(double));
  // The longest step from the central values c toward y that keeps every
  // positive multiplier >= 0: c / (c - y) for each y <= 0.
  double alpha = 1.0;
  auto limit = [&](double value, double central) {
    if (value >= central) return;
    const double ratio = central / (central - value);
    if (ratio <= 1.0 && ratio < alpha) alpha = ratio;
  };
  auto central = [&](SignedRow r) { return mu / primal[r.slack]; };
  forEachSignedRow(
      b, [&](SignedRow i) { limit(y[i.row], central(i)); },
      [&](SignedRow i, SignedRow j) {
        limit(y[j.row], central(j));
        limit(y[i.row] + y[j.row], central(i) + central(j));
      });
  if (alpha < 0.0) {
    if (debugOn(ctx)) printMessage(ctx, "ERROR: negative alphaL=%e\n", alpha);
    alpha = 0.0;
  }
  auto blend = [&](SignedRow r) { out[r.row] = central(r) + alpha * (y[r.row] - central(r)); };
  if (alpha < 1.0) forEachSignedRow(b, blend, [&](SignedRow i, SignedRow j) {
      blend(i);
      blend(j);
    });
  // Rounding may leave the limiting multiplier a hair below zero.
  forEachSignedRow(
      b, [&](SignedRow i) { out[i.row] = fmax(out[i.row], 0.0); },
      [&](SignedRow i, SignedRow j) {
        out[j.row] = fmax(out[j.row], 0.0);
        if (out[i.row] + out[j.row] < 0.0) out[i.row] = -out[j.row];
      });
}
