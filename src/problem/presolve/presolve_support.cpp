// What the presolve's passes share: the error reports that end a
// presolve and the tests behind them.
#include "problem/presolve/presolve_support.h"

#include "core/log_writer.h"
#include "problem/problem_data/internal_problem.h"

// Names the bound by testing the lower side alone: with lo 1 and t 0.001, a value of 0.5 is
// reported against the lower bound, while anything from 0.999 up is blamed on the upper one.
// Callers must therefore have found a violation first.
void reportInfeasibleRow(ODX_context *ctx, int r, double value, double lo, double t) {
  const ProblemData &p = ctx->problem;
  printMessage(ctx, "ERROR: Infeasible constraint deduced from presolve.\n");
  if (p.conNames != nullptr && p.conNames[r] != nullptr)
    printMessage(ctx, "       Deduced constraint value: %s=%24.14e\n", p.conNames[r], value);
  else
    printMessage(ctx, "       Deduced constraint value: c[%d]=%24.14e\n", r, value);
  if (value < lo - t)
    printMessage(ctx, "       violates the constraint lower bound = %24.14e\n", lo);
  else
    printMessage(ctx, "       violates the constraint upper bound = %24.14e\n", p.cUpBnds[r]);
}

void reportCrossingBounds(ODX_context *ctx, int v, double lo, double up) {
  const ProblemData &p = ctx->problem;
  printMessage(ctx, "ERROR: Infeasible variable bound deduced from presolve.\n");
  if (p.varNames != nullptr && p.varNames[v] != nullptr)
    printMessage(ctx, "       Variable: %s\n", p.varNames[v]);
  else
    printMessage(ctx, "       Variable: x[%d]\n", v);
  printMessage(ctx, "       deduced upper bound = %24.14e is less than\n", up);
  printMessage(ctx, "       deduced lower bound = %24.14e\n", lo);
}

void reportUnboundedVariable(ODX_context *ctx, int v) {
  const ProblemData &p = ctx->problem;
  printMessage(ctx, "ERROR: Unbounded variable deduced from presolve.\n");
  if (p.varNames != nullptr && p.varNames[v] != nullptr)
    printMessage(ctx, "       Variable %s", p.varNames[v]);
  else
    printMessage(ctx, "       Variable x[%d]", v);
  printMessage(ctx, " appearing linearly in the objective is unbounded.\n");
  printMessage(ctx, "       Problem is unbounded if feasible.\n");
}

// A zero gradient gives false whatever the bounds. When minimizing with g = 2, the objective falls
// as the variable falls, so only a missing lower bound makes the result true; maximizing swaps the
// sides.
bool improvesWithoutBound(const ProblemData &p, double g, double lo, double up) {
  const bool hasLo = lo > -ODX_INFBOUND, hasUp = up < ODX_INFBOUND;
  if (p.objGoal == ODX_OBJGOAL_MAXIMIZE) return (g > 0 && !hasUp) || (g < 0 && !hasLo);
  return (g > 0 && !hasLo) || (g < 0 && !hasUp);
}

int settleDeducedBounds(ODX_context *ctx, int v, int (*meet)(double, double, double)) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  const double t = ctx->options.presolve_tol;
  double lo = presolvedVarLower(ctx)[v], up = presolvedVarUpper(ctx)[v];
  // With t = 1e-6, bounds lo = 3 and up = 2.9 end the presolve here, before any presolved bound is
  // written by this function.
  if (up < lo - t) {
    reportCrossingBounds(ctx, v, lo, up);
    return ODX_RC_INFEAS_VAR_BOUNDS;
  }
  // Crossing within the tolerance: one value inside the user's bounds.
  if (up < lo) {
    // The upper value wins: lo = 2.0000005 and up = 2 become 2 and 2, unless the user's own bounds
    // pull that value back inside.
    up = fmin(fmax(up, p.xLoBnds[v]), p.xUpBnds[v]);
    lo = up;
    keepPresolvedVarBounds(ctx);
    pi.xLoPresolved[v] = lo;
    pi.xUpPresolved[v] = up;
  }
  // A paired variable stays: removing it would drop its pair.
  if (meet(lo, up, presolveMeetTolerance(t)) != 0 && !hasPartner(p, v)) {
    // Only the kind changes here. Bounds that met without crossing keep their small gap in the
    // presolved arrays.
    pi.xKind[v] = XKIND_DEDUCED_BOUNDS;
  }
  // Zero covers both outcomes, so a caller that needs to know whether v was removed must look at
  // its kind.
  return 0;
}
