/*
 * Solves a linear row for the one variable it defines, so that an eliminated or added variable
 * agrees with the rest of the point. One path works from the row's current value and carries the
 * shift into the objective and the row; the other sums the stored row copy and changes x alone.
 * Both divide by the recorded coefficient, which must not be zero.
 */
#include "problem/presolve/eliminated_vars.h"

#include <algorithm>

#include "problem/problem_data/internal_problem.h"
#include "problem/problem_data/problem_loading.h"
#include "linalg/kernels/vector_helpers.h"
#include "core/solve_switches.h"

EliminatedValue eliminatedValue(const ODX_context *ctx, int k, const double *cLo, const double *cUp, const double *c,
                                const double *x) {
  const PresolveInfo &pi = ctx->internal.presolve;
  EliminatedValue e;
  e.row = pi.xDefRow[k];
  e.coef = pi.xDefCoef[k];
  // With c = 10, coef = 2 and x = 3 the rest is 4; a target of 8 then gives the value 2.
  e.rest = c[e.row] - e.coef * x[k];
  double target = ctx->problem.cBndType[e.row] == BOUND_UPPER ? cUp[e.row] : cLo[e.row];
  e.value = (target - e.rest) / e.coef;
  return e;
}

void applyEliminatedValue(const EliminatedValue &e, int k, double g, double *obj, double *x, double *c) {
  *obj = *obj - g * x[k] + g * e.value;
  // The objective line above needs the old x(k), so x is overwritten only after it.
  x[k] = e.value;
  c[e.row] = e.coef * e.value + e.rest;
}

void countActiveRowEntries(ODX_context *ctx, int *counts) {
  const ProblemData &p = ctx->problem;
  if (p.m <= 0) return;
  const PresolveInfo &pi = ctx->internal.presolve;
  fillInts(ctx, p.m, counts, 1, 0);
  for (int k = 0; k < p.nnzJ; k++) {
    int r = p.jacIndexCons[k];
    if (!isVarKept(pi, p.jacIndexVars[k])) continue;
    // A zero in a row of another type still counts, since it may be nonzero at another point.
    if (p.cType[r] == 1 && p.jac[k] == 0.0) continue;
    counts[r]++;
  }
}

int reinitEliminatedVars(ODX_context *ctx, int mode, int clamp, const double *cLo, const double *cUp,
                         const double *objGrad, double margin, double *c, double *obj, double *x) {
  const ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  if ((presolveInForce(ctx) == 0 && (p.numCompCons == 0 || p.numLinearCons == 0)) || p.n == 0) return 0;
  if (pi.xKind == nullptr) return 0;

  int changed = 0;
  for (int v = 0; v < p.n; v++) {
    if (mode == 1) {
      if (pi.xKind[v] != XKIND_DOUBLETON || p.addedVarFlags[v] != 1 || pi.presolveBuilt == 0) continue;
      const int r = pi.xDefRow[v];
      double sum = 0.0;
      for (int q = pi.rowStart[r]; q < pi.rowStart[r + 1]; q++)
        if (pi.rowJacVar[q] != v) sum += pi.rowJacVal[q] * x[pi.rowJacVar[q]];
      double value = (cLo[r] - pi.rowConst[r] - sum) / pi.xDefCoef[v];
      // Tested before clamping, so a variable counts as changed even if the clamp returns it to
      // its old value.
      if (value == x[v]) continue;
      changed++;
      if (clamp != 0) {
        // An interval no wider than the margin takes its midpoint: bounds 0 and 0.1 with margin
        // 0.2 give 0.05, where up - margin would fall below lo.
        const double lo = p.xLoBnds[v], up = p.xUpBnds[v];
        if (lo > -ODX_INFBOUND && up < ODX_INFBOUND && up - lo <= margin)
          value = 0.5 * (lo + up);
        else
          value = std::min(std::max(value, lo + margin), up - margin);
      }
      x[v] = value;
    } else if (mode == 0) {
      if (isVarKept(pi, v) || pi.xKind[v] != XKIND_COLUMN_SINGLETON) continue;
      // Reads c and x as left by earlier passes of the loop, so c must match x on entry.
      EliminatedValue e = eliminatedValue(ctx, v, cLo, cUp, c, x);
      if (e.value == x[v]) continue;
      changed++;
      applyEliminatedValue(e, v, objGrad[v], obj, x, c);
    }
  }
  return changed;
}
