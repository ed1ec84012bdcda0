/*
 * Turns the QP of one step into a complete solve on a nested context and hands the answer back in
 * the LP engines' form. solveQPSubproblem fills a record that points at the caller's matrix
 * arrays, creates the context, installs the callbacks, loads bounds and patterns, then solves. The
 * callbacks receive the record as user data, so the record and the arrays behind it must live as
 * long as the nested context. Running out of memory unwinds the outer solve, while other failures
 * come back as a return code.
 */
#include "activeset/qp_subproblem.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "activeset/project_into_bounds.h"
#include "activeset/qp_hessian_shift.h"
#include "activeset/qp_model_callbacks.h"
#include "activeset/qp_nested_options.h"
#include "core/log_writer.h"
#include "core/memory.h"
#include "core/unavailable.h"

namespace {

// The QP loader refuses bounds beyond the infinite bound.
constexpr double QP_INFINITE_BOUND = ODX_INFBOUND;

// What one QP solve owns: the record, its arrays and the nested context,
// released on every path.
struct NestedQP {
  QPSubproblemData *record = nullptr;
  double *values = nullptr;  // bounds, multipliers and the callbacks' work vector
  int *types = nullptr;      // constraint types, variable types, constraint function types
  ODX_context *nested = nullptr;

  NestedQP() = default;
  NestedQP(const NestedQP &) = delete;
  NestedQP &operator=(const NestedQP &) = delete;
  // The nested context goes first because it was created with the record as its print callback's
  // user data.
  ~NestedQP() {
    if (nested != nullptr) ODX_free(&nested);
    free(types);
    free(values);
    free(record);
  }
};

// Memory that ran out for the nested QP, in its own allocations or inside
// the nested context, has run out for the solve that asked for the QP.
[[noreturn]] void outOfMemory(ODX_context *ctx) {
  recordOutOfMemory(ctx);
  unwindToRecoveryPoint(ctx, ODX_RC_OUT_OF_MEMORY);
}

double clampBound(double v) { return std::min(QP_INFINITE_BOUND, std::max(-QP_INFINITE_BOUND, v)); }

// The record and its arrays; false when memory ran out.
bool allocateRecord(NestedQP &q, int n, int m) {
  q.record = static_cast<QPSubproblemData *>(allocateUnguarded(sizeof(QPSubproblemData)));
  // The four bound arrays take 2n + 2m, lambda n + m and work n: with n = 3 and m = 2 that is 18
  // doubles. The slicing in solveQPSubproblem must match this sum.
  q.values = static_cast<double *>(allocateUnguarded((size_t)(4 * n + 3 * m) * sizeof(double)));
  // The three type arrays need m + n + m; the extra element keeps the request nonzero when both
  // sizes are 0.
  q.types = static_cast<int *>(allocateUnguarded((size_t)(n + 2 * m + 1) * sizeof(int)));
  return q.record != nullptr && q.values != nullptr && q.types != nullptr;
}

bool installCallbacks(ODX_context *nested) {
  return ODX_set_func_callback(nested, qpModelFunc) == 0 && ODX_set_grad_callback(nested, qpModelGrad) == 0 &&
         ODX_set_hess_callback(nested, qpModelHess) == 0 && ODX_set_newpt_callback(nested, qpModelNewpoint) == 0;
}

}  // namespace

int solveQPSubproblem(ODX_context *ctx, const LpData &qp, const QPHessian &hess, LpSolution &sol) {
  ActiveSetState &a = ctx->activeSet;
  const InternalProblem &ip = ctx->internal;
  // The history of raises and decays starts afresh with this QP, while the shift itself is not
  // reset here.
  a.qpShiftRaiseCount = 0;
  a.qpShiftDecayed = 0;
  const int n = qp.numCols, m = qp.numRows;
  const bool feasibility = a.lpPhase == LP_PHASE_FEASIBILITY;
  const bool mipQP = a.misqpMode != 0 && a.misqpRelaxRestart == 0;

  NestedQP q;
  if (!allocateRecord(q, n, m)) outOfMemory(ctx);
  double *colLower = q.values, *colUpper = colLower + n, *rowLower = colUpper + n, *rowUpper = rowLower + m;
  double *lambda = rowUpper + m, *work = lambda + n + m;
  int *cType = q.types, *xType = cType + m, *cFnType = xType + n;

  QPSubproblemData &d = *q.record;
  d.parent = ctx;
  d.debug = ctx->lateOptions.debug;
  d.outlev = ctx->options.outlev;
  d.n = n;
  d.m = m;
  d.cost = qp.objective;
  d.nnzJ = qp.numEntries;
  d.jacVars = qp.entryCol;
  d.jacCons = qp.entryRow;
  d.jacVals = qp.values;
  // Without Hessian entries the feasibility problem is linear, and objType below has to agree with
  // this choice.
  d.nnzH = feasibility ? 0 : hess.entries;
  d.hessRows = hess.rows;
  d.hessCols = hess.cols;
  d.hessVals = hess.values;
  d.work = work;

  q.nested = ODX_new_puts(qpSilentPuts, q.record);
  if (q.nested == nullptr) outOfMemory(ctx);
  q.nested->header.isQpSubsolver = 1;
  setQPSubsolverOptions(ctx, q.nested, a.misqpMode != 0);
  if (!installCallbacks(q.nested)) return ODX_RC_INTERNAL_ERROR;

  for (int j = 0; j < n; j++) {
    colLower[j] = clampBound(qp.colLower[j]);
    colUpper[j] = clampBound(qp.colUpper[j]);
  }
  for (int i = 0; i < m; i++) {
    rowLower[i] = clampBound(qp.rowLower[i]);
    rowUpper[i] = clampBound(qp.rowUpper[i]);
    cType[i] = ODX_CONTYPE_LINEAR;
  }
  const int objType = feasibility ? ODX_OBJTYPE_LINEAR : ODX_OBJTYPE_QUADRATIC;
  int rc;
  if (mipQP) {
    const int numVars = ip.numVars;
    // Columns from numVars on are not variables of the problem and stay continuous, as does every
    // column when no types are given.
    for (int j = 0; j < n; j++) xType[j] = j < numVars && ip.xType != nullptr ? ip.xType[j] : ODX_VARTYPE_CONTINUOUS;
    for (int i = 0; i < m; i++) cFnType[i] = ODX_FNTYPE_UNCERTAIN;
    rc = ODX_mip_init_problem(q.nested, n, ODX_OBJGOAL_MINIMIZE, objType, ODX_FNTYPE_UNCERTAIN, xType, colLower,
                              colUpper, m, cType, cFnType, rowLower, rowUpper, d.nnzJ, d.jacVars, d.jacCons, d.nnzH,
                              d.hessRows, d.hessCols, sol.primal, nullptr);
  } else {
    rc = ODX_init_problem(q.nested, n, ODX_OBJGOAL_MINIMIZE, objType, colLower, colUpper, m, cType, rowLower,
                          rowUpper, d.nnzJ, d.jacVars, d.jacCons, d.nnzH, d.hessRows, d.hessCols, sol.primal,
                          nullptr);
  }
  // Memory is tested before the general error, since it must unwind instead of returning a code to
  // the caller.
  if (rc == ODX_RC_OUT_OF_MEMORY) outOfMemory(ctx);
  if (rc != 0) {
    printMessage(ctx, "QP ERROR in call to ODX_init_problem.  nRC=%d\n", rc);
    return rc;
  }

  double obj = 0.0;
  // sol.primal served the loader as start point and now receives the solution; lambda receives the
  // multipliers.
  rc = mipQP ? ODX_mip_solve(q.nested, sol.primal, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                             q.record)
             : ODX_solve(q.nested, sol.primal, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, q.record);
  if (rc == ODX_RC_OUT_OF_MEMORY) outOfMemory(ctx);

  // Without a mixed-integer solver the MISQP step has no meaning: the SQP
  // solve ends as the nested one did.
  if (mipQP && rc == ODX_RC_INTERNAL_ERROR) return endWithUnavailable(ctx, "The mixed-integer solver");

  // This tests misqpMode and not mipQP, so the step of the continuous relaxation is projected too.
  // The bounds are the caller's, not the clamped copies.
  if (a.misqpMode != 0) projectIntoBounds(ctx, 1, ip.numVars, ip.xType, qp.colLower, qp.colUpper, sol.primal);
  // lambda holds the m row multipliers first and the column multipliers after them: with m = 2,
  // column 0 reads lambda[2].
  for (int j = 0; j < n; j++) sol.reducedCosts[j] = -lambda[m + j];
  for (int i = 0; i < m; i++) sol.rowDuals[i] = -lambda[i];
  for (int k = 0; k < n + m; k++) sol.basis[k] = BASIS_BASIC;
  return rc;
}
