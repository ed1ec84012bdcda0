// Public getters of counters, errors, values and the solution.  They take
// no lock and check no state: called from a callback during a solve they
// read the values of the running solve.
#include <math.h>
#include <string.h>

#include "core/context.h"
#include "core/status_access.h"
#include "core/solve_switches.h"

namespace {
// The member pointer selects the counter, so one function serves all the integer getters. The
// count and the bad-context code share the return value, and a caller must rule out the code
// before using the count.
int countGetter(ODX_context *ctx, const char *name, int SolveStatistics::*counter) {
  if (checkContext(ctx, 0, name)) return ODX_RC_BAD_CONTEXT;
  return ctx->stats.*counter;
}

// Copies count values when the context has the array; -517 for a null output.
int copyValues(ODX_context *ctx, const char *name, double *out, const double *values, int count) {
  // The context is checked first, so a bad context is reported even when out is null too.
  if (checkContext(ctx, 0, name)) return ODX_RC_BAD_CONTEXT;
  if (out == nullptr) return ODX_RC_NULL_POINTER;
  // Without an array the result is still 0 and out keeps its old contents. The size of out can't
  // be checked: it must hold count doubles.
  if (values != nullptr && count > 0) memcpy(out, values, sizeof(double) * (size_t)count);
  return 0;
}

// Returned by the double getters, which have no separate status; errors themselves are not
// negative, so a caller can tell it apart.
constexpr double BAD_CONTEXT_DOUBLE = -516.0;

// The scales are at least 1 once a solve has set them; before that they are
// 0, and the quotient would be NaN.
double relativeTo(double absError, double scale) { return absError / fmax(1.0, scale); }
}  // namespace

extern "C" {

int ODX_get_number_FC_evals(ODX_context *ctx) { return countGetter(ctx, "ODX_get_number_FC_evals", &SolveStatistics::fcEvals); }
int ODX_get_number_GA_evals(ODX_context *ctx) { return countGetter(ctx, "ODX_get_number_GA_evals", &SolveStatistics::gaEvals); }
int ODX_get_number_H_evals(ODX_context *ctx) { return countGetter(ctx, "ODX_get_number_H_evals", &SolveStatistics::hEvals); }
int ODX_get_number_HV_evals(ODX_context *ctx) { return countGetter(ctx, "ODX_get_number_HV_evals", &SolveStatistics::hvEvals); }
int ODX_get_number_iters(ODX_context *ctx) { return countGetter(ctx, "ODX_get_number_iters", &SolveStatistics::iters); }
// Reads the same counter as ODX_get_number_iters, so the two always agree.
int ODX_get_number_major_iters(ODX_context *ctx) {
  return countGetter(ctx, "ODX_get_number_major_iters", &SolveStatistics::iters);
}
int ODX_get_number_minor_iters(ODX_context *ctx) {
  return countGetter(ctx, "ODX_get_number_minor_iters", &SolveStatistics::minorIters);
}
int ODX_get_number_cg_iters(ODX_context *ctx) { return countGetter(ctx, "ODX_get_number_cg_iters", &SolveStatistics::cgIters); }

double ODX_get_abs_feas_error(ODX_context *ctx) {
  if (checkContext(ctx, 0, "ODX_get_abs_feas_error")) return BAD_CONTEXT_DOUBLE;
  return ctx->progress.absFeasError;
}
double ODX_get_rel_feas_error(ODX_context *ctx) {
  if (checkContext(ctx, 0, "ODX_get_rel_feas_error")) return BAD_CONTEXT_DOUBLE;
  // With an absolute error of 0.001, a scale of 100 gives 0.00001, while a scale of 0 or 0.5
  // counts as 1 and gives 0.001.
  return relativeTo(ctx->progress.absFeasError, ctx->progress.feasScale);
}
double ODX_get_abs_opt_error(ODX_context *ctx) {
  if (checkContext(ctx, 0, "ODX_get_abs_opt_error")) return BAD_CONTEXT_DOUBLE;
  return ctx->progress.absOptError;
}
double ODX_get_rel_opt_error(ODX_context *ctx) {
  if (checkContext(ctx, 0, "ODX_get_rel_opt_error")) return BAD_CONTEXT_DOUBLE;
  return relativeTo(ctx->progress.absOptError, ctx->progress.optScale);
}

int ODX_get_objgrad_values(ODX_context *ctx, double *const objGrad) {
  // The arguments are evaluated before copyValues checks the context, so a null ctx has to be
  // caught here.
  return copyValues(ctx, "ODX_get_objgrad_values", objGrad, ctx ? ctx->problem.objGrad : nullptr,
                    ctx ? ctx->problem.n : 0);
}
int ODX_get_constraint_values(ODX_context *ctx, double *const c) {
  return copyValues(ctx, "ODX_get_constraint_values", c, ctx ? ctx->problem.c : nullptr, ctx ? ctx->problem.m : 0);
}
int ODX_get_jacobian_values(ODX_context *ctx, double *const jac) {
  return copyValues(ctx, "ODX_get_jacobian_values", jac, ctx ? ctx->problem.jac : nullptr,
                    ctx ? ctx->problem.nnzJ : 0);
}
// Copies the residual Jacobian of a least-squares problem, with its own entry count resNnzJ, not
// the constraint Jacobian.
int ODX_lsq_get_jacobian_values(ODX_context *ctx, double *const jac) {
  return copyValues(ctx, "ODX_lsq_get_jacobian_values", jac, ctx ? ctx->problem.lsq.resJac : nullptr,
                    ctx ? ctx->problem.lsq.resNnzJ : 0);
}

int ODX_get_hessian_values(ODX_context *ctx, double *const hess) {
  if (checkContext(ctx, 0, "ODX_get_hessian_values")) return ODX_RC_BAD_CONTEXT;
  if (hess == nullptr) return ODX_RC_NULL_POINTER;
  const int hessopt = ctx->options.hessopt;
  const bool quasiNewton = hessopt == 2 || hessopt == 3;
  // The result 1 means that no Hessian is available in this mode, and hess is untouched. Modes 2
  // and 3 are refused only while presolve is in force.
  if (hessopt == 4 || hessopt == 5 || hessopt == 6 || (quasiNewton && presolveInForce(ctx) != 0)) return 1;
  // Tested for modes 2 and 3 as well, although their values come from the internal Hessian.
  if (ctx->problem.hess == nullptr) return 0;
  if (hessopt == 1 || hessopt == 7) {
    memcpy(hess, ctx->problem.hess, sizeof(double) * (size_t)ctx->problem.nnzH);
  } else if (quasiNewton && ctx->internal.hess != nullptr) {
    // The count here is internal.nnzH, not problem.nnzH, so in modes 2 and 3 the caller's array
    // must be sized for the internal Hessian.
    memcpy(hess, ctx->internal.hess, sizeof(double) * (size_t)ctx->internal.nnzH);
  }
  return 0;
}

int ODX_get_solution(ODX_context *ctx, int *const status, double *const obj, double *const x, double *const lambda) {
  if (checkContext(ctx, 0, "ODX_get_solution")) return ODX_RC_BAD_CONTEXT;
  // status and obj are required; x and lambda may be null and are then skipped.
  if (status == nullptr || obj == nullptr) return ODX_RC_NULL_POINTER;
  const ProblemData &p = ctx->problem;
  *status = ctx->returnCode;
  *obj = p.obj;
  if (x != nullptr && p.x != nullptr) memcpy(x, p.x, sizeof(double) * (size_t)p.n);
  // lambda takes n + m values: 3 variables and 2 constraints need room for 5.
  if (lambda != nullptr && p.lambda != nullptr) memcpy(lambda, p.lambda, sizeof(double) * (size_t)(p.n + p.m));
  return 0;
}

}  // extern "C"

// The context is not checked in these four status functions, so ctx must be valid.
int ODX_setVarStatus(ODX_context *ctx, int index, int value) {
  const ProblemData &p = ctx->problem;
  if (p.xStatus == nullptr || index < 0 || index >= p.n) return -1;
  // The const reference protects the pointer, not the entries it points to, so this write is
  // allowed.
  p.xStatus[index] = value;
  return 0;
}

int ODX_setConStatus(ODX_context *ctx, int index, int value) {
  const ProblemData &p = ctx->problem;
  // Constraint indices run to m, where the variable version uses n.
  if (p.cStatus == nullptr || index < 0 || index >= p.m) return -1;
  p.cStatus[index] = value;
  return 0;
}

int ODX_getVarStatus(const ODX_context *ctx, int index) {
  const ProblemData &p = ctx->problem;
  // A missing array or a bad index gives 0, which a caller can't tell from a stored 0.
  return p.xStatus != nullptr && index >= 0 && index < p.n ? p.xStatus[index] : 0;
}

int ODX_getConStatus(const ODX_context *ctx, int index) {
  const ProblemData &p = ctx->problem;
  return p.cStatus != nullptr && index >= 0 && index < p.m ? p.cStatus[index] : 0;
}
