/*
 * Translates multipliers given per working row and per variable into multipliers per internal
 * constraint and per variable bound. Each constraint finds its row through conRowIndex, and its
 * bound class then fixes the sign and whether one row or two are read. Variables follow, driven by
 * their working-set state or, outside the working set, by their bound class.
 * rowMultipliersToInternal wraps the mapping for callers who need only lambda, and logs
 * constraints of an unknown class.
 */
#include "activeset/iteration/row_multipliers.h"

#include <string.h>

#include <algorithm>

#include "core/memory.h"

#include <math.h>

#include "core/bound_types.h"
#include "core/log_writer.h"

namespace {

// z of a one-signed multiplier: 0 when the caller's value has the sign
// that the bound rules out.
double signedZ(double value, bool ruledOut) { return ruledOut ? 0.0 : -value; }

}  // namespace

int rowToInternalMultipliers(const ActiveSetState &a, const InternalProblem &ip, const RowMultipliers &in,
                             double *lambda, double *lambdaRaw, double *z) {
  int badClasses = 0;
  const int m = ip.numCons, n = ip.numVars;
  const double nu = in.nu;
  const double *y = in.y, *p = in.p;
  const int *e = in.elastic;
  for (int i = 0; i < m; i++) {
    // conRowIndex is one-based, hence the shift to a C index.
    const int r = a.rows.conRowIndex[i] - 1;
    double raw = 0.0, lam = 0.0, zi = 0.0;
    switch (ip.cBndClass[i]) {
      case BOUND_EQUAL:
        raw = -y[r];
        // An elastic row takes the penalty nu with the sign of the violated side; lambdaRaw still
        // gets the unmodified value.
        lam = e[r] == 1 ? nu : e[r] == -1 ? -nu : raw;
        zi = -p[r];
        break;
      case BOUND_LOWER:
        raw = -y[r];
        lam = e[r] == 1 ? -nu : raw;
        zi = signedZ(p[r], p[r] < 0.0);
        break;
      case BOUND_UPPER:
        raw = y[r];
        lam = e[r] == 1 ? nu : raw;
        zi = p[r] < 0.0 ? 0.0 : p[r];
        break;
      case BOUND_BOTH:
        // A two-sided constraint owns two adjacent rows, lower then upper. With y[r] = 3 and y[r +
        // 1] = 0 the result is -3: lower sides count negative, upper sides positive.
        raw = y[r + 1] - y[r];
        // If both sides were marked elastic, the lower one would win.
        lam = e[r] == 1 ? -nu : e[r + 1] == 1 ? nu : raw;
        zi = p[r + 1] - p[r];
        break;
      default:
        // The three values stay 0 for this constraint, so the outputs are still fully written.
        badClasses++;
        break;
    }
    lambda[i] = lam;
    lambdaRaw[i] = raw;
    z[i] = zi;
  }
  for (int j = 0; j < n; j++) {
    const int state = a.workingSet.varBoundState[j];
    // Bound multipliers start after the numRows row entries in y, whereas q is indexed by variable
    // alone.
    const double v = y[a.dims.numRows + j], q = in.q[j];
    double lam = 0.0, zj;
    if (state < 0) {
      lam = -v;
      // Only state -1 restricts the sign; any other negative state passes -q through. The positive
      // branch mirrors this with state 1.
      zj = signedZ(q, state == -1 && q < 0.0);
    } else if (state > 0) {
      lam = v;
      zj = signedZ(q, state == 1 && q > 0.0);
    } else {
      // A variable outside the working set has lambda 0, and only z depends on its bound class.
      switch (ip.xBndClass[j]) {
        case BOUND_FREE: zj = 0.0; break;
        case BOUND_LOWER: zj = signedZ(q, q < 0.0); break;
        case BOUND_UPPER: zj = signedZ(q, q > 0.0); break;
        case BOUND_BOTH: {
          const double du = fabs(ip.xUp[j] - in.x[j]), dl = fabs(in.x[j] - ip.xLo[j]);
          // The nearer bound decides which sign is ruled out, a tie going to the lower one. At x =
          // 0.2 in [0, 1], q = -1 gives 0 and q = 1 gives -1.
          zj = signedZ(q, (du >= dl && q < 0.0) || (du < dl && q > 0.0));
          break;
        }
        default: zj = -q; break;
      }
    }
    lambda[m + j] = lambdaRaw[m + j] = lam;
    z[m + j] = zj;
  }
  return badClasses;
}

void rowMultipliersToInternal(ODX_context *ctx, const double *y, const int *elastic, double *lambdaOut) {
  const ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  const int mi = ip.numCons + ip.numVars;
  const uint64_t rows = (uint64_t)std::max(a.dims.numRows, 1);
  ScratchBlock<int> e(ctx, rows);
  // One block serves as both p and q, so it is sized for the larger of the two.
  ScratchBlock<double> zeros(ctx, (uint64_t)std::max(std::max(a.dims.numRows, ip.numVars), 1));
  ScratchBlock<double> raw(ctx, (uint64_t)std::max(mi, 1)), z(ctx, (uint64_t)std::max(mi, 1));
  if (elastic != nullptr && a.dims.numRows > 0) memcpy(e.get(), elastic, (size_t)a.dims.numRows * sizeof(int));
  // raw and z are needed only to satisfy the interface and are discarded on return.
  const int badClasses = rowToInternalMultipliers(
      a, ip, RowMultipliers{a.iterate.xCur, y, e.get(), zeros.get(), zeros.get(), a.modes.nu}, lambdaOut, raw.get(),
      z.get());
  if (ctx->lateOptions.debug == 1)
    for (int k = 0; k < badClasses; k++) printMessage(ctx, "Bad value for conType\n");
}
