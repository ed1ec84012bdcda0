// The column-singleton pass: a free variable linear in the objective and
// left in one linear row goes with that row, when the objective pushes the
// row onto the bound it keeps; its value then follows from the row at
// every evaluation.  A linear variable in no row whose objective improves
// without bound makes the problem unbounded.
#include "core/bound_types.h"
#include "problem/presolve/presolve.h"
#include "problem/presolve/presolve_support.h"
#include "problem/problem_data/internal_problem.h"

namespace {

// The objective (gradient g, maximizing or not) drives variable k with
// coefficient a in its row onto the row's one bound; an equality holds it
// whatever the sign.
bool objectiveHoldsRowAtBound(const ProblemData &p, int rowBndType, double g, double a) {
  if (rowBndType == BOUND_EQUAL) return true;
  const double slope = p.objGoal == ODX_OBJGOAL_MAXIMIZE ? -g * a : g * a;
  return (rowBndType == BOUND_LOWER && slope > 0) || (rowBndType == BOUND_UPPER && slope < 0);
}

bool isColumnSingleton(const ODX_context *ctx, int v) {
  const ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  const int r = pi.xDefRow[v];
  const double a = pi.xDefCoef[v];
  const bool markedLinear = p.linearVars != nullptr && p.linearVars[v] == 1;
  const bool linearHere = p.objType == ODX_OBJTYPE_LINEAR && p.cType[r] == ODX_CONTYPE_LINEAR;
  if (!(markedLinear || linearHere) || !isVarKept(pi, v) || !isRowKept(pi, r) || a == 0.0) return false;
  // A pair would lose one of its sides.
  if (hasPartner(p, v)) return false;
  if (!objectiveHoldsRowAtBound(p, p.cBndType[r], p.objGrad[v], a)) return false;
  return !finiteLower(presolvedVarLower(ctx)[v]) && !finiteUpper(presolvedVarUpper(ctx)[v]);
}
}  // namespace

int presolveColumnSingletons(ODX_context *ctx, PresolveWork *work) {
  const ProblemData &p = ctx->problem;
  PresolveInfo &pi = ctx->internal.presolve;
  pi.numColSingletons = 0;
  if (p.linearVars == nullptr && (p.numLinearCons == 0 || p.objType != ODX_OBJTYPE_LINEAR)) return 0;

  int *count = work->varCount;
  computeDefiningRows(ctx, count);
  const int result = presolveDoubletonRows(ctx, work);
  if (result < 0) return result;

  for (int v = 0; v < p.n; v++) {
    if (count[v] == 0) {
      if (!isVarKept(pi, v) || !isLinearInObjective(p, v) || hasPartner(p, v)) continue;
      if (!improvesWithoutBound(p, p.objGrad[v], presolvedVarLower(ctx)[v], presolvedVarUpper(ctx)[v])) continue;
      reportUnboundedVariable(ctx, v);
      return ODX_RC_UNBOUNDED;
    }
    if (count[v] != 1 || !isColumnSingleton(ctx, v)) continue;
    const int r = pi.xDefRow[v];
    pi.xKind[v] = XKIND_COLUMN_SINGLETON;
    pi.cReason[r] = CREASON_COLUMN_SINGLETON;
    pi.numColSingletons++;
  }
  return 0;
}
