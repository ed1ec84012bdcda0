/*
 * Settles the point a single-algorithm solve starts from and decides whether the algorithm runs at
 * all. Control goes through prepareStartPoint: x is moved and fixed first, then evaluated, then
 * adjusted for presolve, and finally measured and tested for an early end. The steps share
 * startPointEvalState, which records how much of the evaluation still matches x; a step that
 * changes x lowers it, so the evaluation or derivative test that follows does not rely on stale
 * values.
 */
#include "driver/single_alg_start.h"

#include <math.h>

#include "core/problem_data.h"
#include "core/resolved_options.h"
#include "problem/problem_data/internal_problem.h"
#include "problem/mapping/start_point.h"
#include "linalg/blas/blas.h"
#include "core/log_writer.h"
#include "output/problem_characteristics.h"
#include "problem/presolve/eliminated_vars.h"
#include "problem/evaluation/evaluation.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/measures/undefined_values.h"
#include "core/solve_switches.h"

namespace {
// Distance from a bound kept by the re-initialized variables.
constexpr double REINIT_MARGIN = 1e-12;
// Finite replacement for an undefined objective, and the feasibility error recorded when a
// constraint is undefined.
constexpr double UNDEFINED_OBJECTIVE = 1e20;
constexpr int REINIT_COMPLEMENTARITY = 1;
constexpr int REINIT_PRESOLVE = 0;
constexpr int EVAL_UNDEFINED = -2;  // evaluateFCGA: the function values were not defined

// Projects x onto the box and returns the number of moves: x = 5 in [0, 3] becomes 3 and counts
// one. A NaN fails both comparisons, so it stays in x uncounted.
int clampIntoBounds(ODX_context *ctx, const double *lo, const double *hi) {
  ProblemData &p = ctx->problem;
  int moved = 0;
  for (int i = 0; i < p.n; i++) {
    if (p.x[i] > hi[i]) {
      p.x[i] = hi[i];
      moved++;
    }
    if (p.x[i] < lo[i]) {
      p.x[i] = lo[i];
      moved++;
    }
  }
  return moved;
}

// Active-set algorithms get a plain projection; the others get shiftStartPoint, but only with
// honorbnds 1 or 2 or an MPEC. In the remaining cases x is left alone and moved stays 0.
void moveIntoBounds(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  const ResolvedOptions &r = ctx->resolved;
  int moved = 0;
  {
    const StartPointBounds bounds(ctx);
    if (isActiveSetAlgorithm(r.algorithm))
      moved = clampIntoBounds(ctx, bounds.lo(), bounds.hi());
    else if (r.honorbnds == 1 || r.honorbnds == 2 || ctx->internal.isMPEC)
      moved = shiftStartPoint(ctx, p.n, p.x, bounds.lo(), bounds.hi(), p.honorBnds);
  }
  if (moved == 0) return;
  // Set before the quiet test, because a silent solve needs the new evaluation just as much as one
  // that prints.
  ctx->header.startPointEvalState = EVALUATED_NOTHING;
  if (ctx->header.quietSetup != 0) return;
  const bool presolved = presolvedBoundsInUse(ctx);
  if (moved == 1)
    printMessage(ctx, presolved ? "Ondrix shifted start point to satisfy presolved bounds (1 variable).\n"
                                : "Ondrix shifted start point to satisfy bounds (1 variable).\n");
  else if (presolved)
    printMessage(ctx, "Ondrix shifted start point to satisfy presolved bounds (%d variables).\n", moved);
  else
    printMessage(ctx, "Ondrix shifted start point to satisfy bounds (%d variables).\n", moved);
}

// True only for a removed variable whose kind is one of these three; other removed variables keep
// their x in setPresolveFixedVariables.
bool fixedByPresolve(const PresolveInfo &pi, int v) {
  if (isVarKept(pi, v)) return false;
  const int kind = pi.xKind[v];
  return kind == XKIND_EQUAL_BOUNDS || kind == XKIND_DEDUCED_BOUNDS || kind == XKIND_FORCING_ROW;
}

void setPresolveFixedVariables(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  const PresolveInfo &pi = ctx->internal.presolve;
  if (presolveInForce(ctx) == 0 || pi.varBoundsPresolved == 0) return;
  int fixed = 0;
  bool changed = false;
  for (int v = 0; v < p.n; v++) {
    if (!fixedByPresolve(pi, v)) continue;
    fixed++;
    // The presolved lower bound serves as the fixed value. A variable already equal to it counts
    // as fixed but not as changed, so the message can appear while the earlier evaluation stays
    // valid.
    const double value = presolvedLower(ctx, v);
    changed = changed || p.x[v] != value;
    p.x[v] = value;
  }
  if (changed) ctx->header.startPointEvalState = EVALUATED_NOTHING;
  if (fixed == 0 || ctx->header.quietSetup != 0) return;
  if (fixed == 1)
    printMessage(ctx, "Ondrix fixing 1 variable eliminated from the presolve.\n");
  else
    printMessage(ctx, "Ondrix fixing %d variables eliminated from the presolve.\n", fixed);
}

// Returns how many variables were reinitialized; clamping is requested only in the complementarity
// mode.
int reinitialize(ODX_context *ctx, int mode) {
  ProblemData &p = ctx->problem;
  const int clamp = mode == REINIT_COMPLEMENTARITY ? 1 : 0;
  return reinitEliminatedVars(ctx, mode, clamp, p.cLoBnds, p.cUpBnds, p.objGrad, REINIT_MARGIN, p.c, &p.obj, p.x);
}

// Evaluates what the start point still needs; 0 or evaluateFCGA's failure.
int evaluateStartPoint(ODX_context *ctx, int reinitialized) {
  ContextHeader &h = ctx->header;
  int status = 0;  // evaluateFCGA's status; solveStatus stays "initializing"
  // Stays 0 without any call when the derivatives are already evaluated and nothing was
  // reinitialized.
  int result = 0;
  if (reinitialized > 0 || h.startPointEvalState == EVALUATED_NOTHING)
    result = evaluateFCGA(ctx, &status, 1);
  else if (h.startPointEvalState == EVALUATED_FUNCTIONS)
    result = evaluateFCGA(ctx, &status, 0);
  // Set after a failure too; prepareStartPoint recognises failures by the returned result, not by
  // this state.
  h.startPointEvalState = EVALUATED_DERIVATIVES;
  return result;
}

void copyStartPointOut(ODX_context *ctx, double *x, double *obj) {
  blasDcopy(ctx, ctx->problem.n, ctx->problem.x, 1, x, 1);
  *obj = ctx->problem.obj;
}

void reportUndefinedStartPoint(ODX_context *ctx) {
  ProblemData &p = ctx->problem;
  printMessage(ctx, "ERROR: Could not evaluate objective or constraints at the initial point.\n");
  if (!isfinite(p.obj)) {
    printMessage(ctx, "       Objective function undefined at the initial point.\n");
    // The sign makes the replacement a very poor value for either goal: -1e20 when maximizing,
    // 1e20 when minimizing.
    p.obj = p.objGoal == ODX_OBJGOAL_MAXIMIZE ? -UNDEFINED_OBJECTIVE : UNDEFINED_OBJECTIVE;
  }
  for (int j = 0; j < p.m; j++) {
    if (isfinite(p.c[j])) continue;
    const char *name = constraintName(p, j);
    if (name != nullptr)
      printMessage(ctx, "       Constraint %s is undefined at the initial point.\n", name);
    else
      printMessage(ctx, "       Constraint c[%d] is undefined at the initial point.\n", j);
    // Reached only for an undefined constraint; if just the objective is undefined, the
    // feasibility error keeps its earlier value.
    ctx->progress.absFeasError = UNDEFINED_OBJECTIVE;
  }
  printMessage(ctx, "       Please try a different initial point.\n");
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = ODX_RC_EVAL_ERR;
}

void reportReinitialized(ODX_context *ctx, int complementarity, int presolve) {
  if (ctx->header.quietSetup != 0) return;
  if (complementarity == 1)
    printMessage(ctx, "Ondrix reinitializing 1 variable from a complementarity constraint.\n");
  else if (complementarity > 1)
    printMessage(ctx, "Ondrix reinitializing %d variables from complementarity constraints.\n", complementarity);
  if (presolve == 1)
    printMessage(ctx, "Ondrix reinitializing 1 variable eliminated from the presolve.\n");
  else if (presolve > 1)
    printMessage(ctx, "Ondrix reinitializing %d variables eliminated from the presolve.\n", presolve);
}
}  // namespace

bool startDerivativesUndefined(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  // The gradient and Jacobian belong to x only in this state. After a presolve reinitialization
  // has reset it, the check is skipped and false is returned.
  if (ctx->header.startPointEvalState != EVALUATED_DERIVATIVES || !isfinite(p.obj) ||
      firstUndefinedEntry(p.m, p.c) >= 0)
    return false;
  // The scaling factors come from these derivatives: an undefined one would
  // be folded into a factor and silently drop the objective or its row.
  if (checkFirstDerivatives(ctx, p.n, p.objGrad, p.nnzJ, p.jac) == 0) return false;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = ODX_RC_EVAL_ERR;
  return true;
}

int prepareStartPoint(ODX_context *ctx, double *x, double *obj) {
  moveIntoBounds(ctx);
  setPresolveFixedVariables(ctx);

  ctx->solveStatus = SOLVE_STATUS_RUNNING;
  // Runs before the evaluation because it can change x; a positive count forces a full evaluation.
  const int complementarity = reinitialize(ctx, REINIT_COMPLEMENTARITY);
  const int result = evaluateStartPoint(ctx, complementarity);
  // Runs after the evaluation, since it is handed the objective, gradient and constraint values. A
  // change here makes those values outdated, hence the reset that follows.
  const int presolve = reinitialize(ctx, REINIT_PRESOLVE);
  if (presolve > 0) ctx->header.startPointEvalState = EVALUATED_NOTHING;

  if (result == EVAL_UNDEFINED) {
    reportUndefinedStartPoint(ctx);
    copyStartPointOut(ctx, x, obj);
    return START_STOPPED;
  }
  reportReinitialized(ctx, complementarity, presolve);

  measureFeasibility(ctx);
  // Copied before the remaining exits, so the caller holds this point whichever of them is taken.
  copyStartPointOut(ctx, x, obj);
  if (checkEarlyTermination(ctx, 0) == 1) return START_STOPPED;
  // Negative results other than EVAL_UNDEFINED arrive here, after the early-termination test has
  // had precedence. The return code then separates an ordinary stop from a fatal end.
  if (result < 0) {
    ctx->solveStatus = SOLVE_STATUS_DONE;
    return ctx->returnCode == ODX_RC_EVAL_ERR ? START_STOPPED : START_FATAL;
  }
  if (ctx->header.quietSetup == 0 && ctx->options.outlev > 0) printProblemCharacteristics(ctx);
  if (startDerivativesUndefined(ctx)) return START_STOPPED;
  return START_RUN;
}
