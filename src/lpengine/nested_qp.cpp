#include "lpengine/nested_qp.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "core/log_writer.h"
#include "core/memory.h"
#include "lpengine/qp_model_callbacks.h"
#include "lpengine/qp_nested_options.h"
#include "problem/problem_data/problem_loading.h"

namespace {

// The QP loader refuses bounds beyond the infinite bound.
constexpr double QP_INFINITE_BOUND = ODX_INFBOUND;

// Memory that ran out for the nested QP, in its own allocations or inside
// the nested context, has run out for the solve that asked for the QP.
[[noreturn]] void outOfMemory(ODX_context *ctx, LpEngineState &engine) {
  releaseNestedQP(engine);
  unwindOutOfMemory(ctx);
}

double clampBound(double v) { return std::min(QP_INFINITE_BOUND, std::max(-QP_INFINITE_BOUND, v)); }

void freeRecord(QPSubproblemData *d) {
  if (d == nullptr) return;
  free(d->pattern);
  free(d->types);
  free(d->values);
  free(d);
}

// The record and its arrays for a QP of this size; null when memory ran
// out.
QPSubproblemData *allocateRecord(int n, int m, int nnzJ, int nnzH) {
  QPSubproblemData *d = static_cast<QPSubproblemData *>(allocateUnguarded(sizeof(QPSubproblemData)));
  if (d == nullptr) return nullptr;
  d->values = static_cast<double *>(allocateUnguarded((size_t)(4 * n + 3 * m) * sizeof(double)));
  d->types = static_cast<int *>(allocateUnguarded((size_t)(n + 2 * m + 1) * sizeof(int)));
  d->pattern = static_cast<int *>(allocateUnguarded((size_t)(2 * nnzJ + 2 * nnzH + 1) * sizeof(int)));
  if (d->values != nullptr && d->types != nullptr && d->pattern != nullptr) return d;
  freeRecord(d);
  return nullptr;
}

bool installCallbacks(ODX_context *nested, ODX_newpt_callback *newpoint) {
  return ODX_set_func_callback(nested, qpModelFunc) == 0 && ODX_set_grad_callback(nested, qpModelGrad) == 0 &&
         ODX_set_hess_callback(nested, qpModelHess) == 0 && ODX_set_newpt_callback(nested, newpoint) == 0;
}

bool samePattern(const int *kept, const int *now, int count) {
  return count == 0 || memcmp(kept, now, (size_t)count * sizeof(int)) == 0;
}

// Whether the kept nested problem has this QP's shape: sizes, objective
// type and the patterns of the matrix and the Hessian.
bool sameShape(const QPSubproblemData &d, const LpData &qp, const QPHessian &hess, int nnzH, int objType) {
  if (d.n != qp.numCols || d.m != qp.numRows || d.nnzJ != qp.numEntries || d.nnzH != nnzH || d.objType != objType)
    return false;
  const int *kept = d.pattern;
  return samePattern(kept, qp.entryCol, d.nnzJ) && samePattern(kept + d.nnzJ, qp.entryRow, d.nnzJ) &&
         samePattern(kept + 2 * d.nnzJ, hess.rows, nnzH) && samePattern(kept + 2 * d.nnzJ + nnzH, hess.cols, nnzH);
}

void keepPattern(QPSubproblemData &d) {
  int *kept = d.pattern;
  if (d.nnzJ > 0) {
    memcpy(kept, d.jacVars, (size_t)d.nnzJ * sizeof(int));
    memcpy(kept + d.nnzJ, d.jacCons, (size_t)d.nnzJ * sizeof(int));
  }
  if (d.nnzH > 0) {
    memcpy(kept + 2 * d.nnzJ, d.hessRows, (size_t)d.nnzH * sizeof(int));
    memcpy(kept + 2 * d.nnzJ + d.nnzH, d.hessCols, (size_t)d.nnzH * sizeof(int));
  }
}

// A new nested context with its record, options and callbacks, kept in
// the engine's state (so that it ends with the solve on every path);
// false when its callbacks could not be installed (nothing is kept then).
// Running out of memory unwinds the solve.
bool createNestedQP(ODX_context *ctx, LpEngineState &a, const NestedQPRequest &req, int n, int m, int nnzJ,
                    int nnzH) {
  a.qpNestedData = allocateRecord(n, m, nnzJ, nnzH);
  if (a.qpNestedData == nullptr) outOfMemory(ctx, a);
  a.qpNested = ctx->driverEntries->newPuts(qpSilentPuts, a.qpNestedData);
  if (a.qpNested == nullptr) outOfMemory(ctx, a);
  a.qpNested->header.isQpSubsolver = 1;
  a.qpNested->header.outputDiscarded = 1;  // qpSilentPuts drops every line
  setQPSubsolverOptions(ctx, a.qpNested, req.misqp);
  if (installCallbacks(a.qpNested, req.newpoint)) return true;
  releaseNestedQP(a);
  return false;
}

// The kept nested problem made this QP's: its bounds and start point, and
// the time limits left to the SQP solve.  False when the nested context
// refuses them (a solve of it ended in a way that bars another).
bool reloadNestedQP(ODX_context *ctx, ODX_context *nested, const double *colLower, const double *colUpper,
                    const double *rowLower, const double *rowUpper, const double *x) {
  setQPTimeLimits(ctx, nested);
  if (nested->driverEntries->restart(nested, x, nullptr) != 0) return false;
  ContextLock lock(nested);
  return lock.acquired() && replaceProblemBounds(nested, colLower, colUpper, rowLower, rowUpper) == 0;
}

}  // namespace

void releaseNestedQP(LpEngineState &a) {
  if (a.qpNested != nullptr) a.qpNested->driverEntries->freeContext(&a.qpNested);
  a.qpNested = nullptr;
  freeRecord(a.qpNestedData);
  a.qpNestedData = nullptr;
}

int solveNestedQP(ODX_context *ctx, LpEngineState &a, const LpData &qp, const QPHessian &hess, LpSolution &sol,
                  const NestedQPRequest &req, bool &solved) {
  solved = false;
  const int n = qp.numCols, m = qp.numRows;
  const bool feasibility = req.feasibility;
  // A mixed-integer QP runs a branch and bound of its own on a context of
  // its own, made for that QP alone.
  const bool mipQP = req.mixedInteger;
  const int objType = feasibility ? ODX_OBJTYPE_LINEAR : ODX_OBJTYPE_QUADRATIC;
  const int nnzH = feasibility ? 0 : hess.entries;

  bool reuse = a.qpNested != nullptr && !mipQP && sameShape(*a.qpNestedData, qp, hess, nnzH, objType);
  if (a.qpNested != nullptr && !reuse) releaseNestedQP(a);
  if (!reuse && !createNestedQP(ctx, a, req, n, m, qp.numEntries, nnzH)) return ODX_RC_INTERNAL_ERROR;

  QPSubproblemData &d = *a.qpNestedData;
  double *colLower = d.values, *colUpper = colLower + n, *rowLower = colUpper + n, *rowUpper = rowLower + m;
  double *lambda = rowUpper + m, *work = lambda + n + m;
  int *cType = d.types, *xType = cType + m, *cFnType = xType + n;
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
  d.nnzH = nnzH;
  d.hessRows = hess.rows;
  d.hessCols = hess.cols;
  d.hessVals = hess.values;
  d.work = work;
  d.objType = objType;
  d.feasibility = feasibility ? 1 : 0;

  for (int j = 0; j < n; j++) {
    colLower[j] = clampBound(qp.colLower[j]);
    colUpper[j] = clampBound(qp.colUpper[j]);
  }
  for (int i = 0; i < m; i++) {
    rowLower[i] = clampBound(qp.rowLower[i]);
    rowUpper[i] = clampBound(qp.rowUpper[i]);
    cType[i] = ODX_CONTYPE_LINEAR;
  }
  // A kept context that refuses the new QP is replaced by a fresh one.
  if (reuse && !reloadNestedQP(ctx, a.qpNested, colLower, colUpper, rowLower, rowUpper, sol.primal)) {
    releaseNestedQP(a);
    return solveNestedQP(ctx, a, qp, hess, sol, req, solved);
  }
  ODX_context *nested = a.qpNested;
  if (!reuse) {
    int rc;
    if (mipQP) {
      for (int j = 0; j < n; j++)
        xType[j] = j < req.numVars && req.xType != nullptr ? req.xType[j] : ODX_VARTYPE_CONTINUOUS;
      // The QP is convex (its Hessian is convexified) and its rows are
      // linear: told so, the mixed-integer solver ends at an infeasible
      // relaxation instead of searching on.
      for (int i = 0; i < m; i++) cFnType[i] = ODX_FNTYPE_CONVEX;
      rc = nested->driverEntries->mipInitProblem(nested, n, ODX_OBJGOAL_MINIMIZE, objType, ODX_FNTYPE_CONVEX, xType,
                                                  colLower, colUpper, m, cType, cFnType, rowLower, rowUpper, d.nnzJ,
                                                  d.jacVars, d.jacCons, d.nnzH, d.hessRows, d.hessCols, sol.primal,
                                                  nullptr);
    } else {
      rc = ODX_init_problem(nested, n, ODX_OBJGOAL_MINIMIZE, objType, colLower, colUpper, m, cType, rowLower,
                            rowUpper, d.nnzJ, d.jacVars, d.jacCons, d.nnzH, d.hessRows, d.hessCols, sol.primal,
                            nullptr);
    }
    if (rc == ODX_RC_OUT_OF_MEMORY) outOfMemory(ctx, a);
    if (rc != 0) {
      printMessage(ctx, "QP ERROR in call to ODX_init_problem.  nRC=%d\n", rc);
      releaseNestedQP(a);
      return rc;
    }
    keepPattern(d);
    nested->header.keepEngines = mipQP ? 0 : 1;
  }

  double obj = 0.0;
  for (int k = 0; k < 2 * n + m; k++) lambda[k] = 0.0;  // the multipliers and the callbacks' work vector
  const auto solve = mipQP ? nested->driverEntries->mipSolve : nested->driverEntries->solve;
  int rc = solve(nested, sol.primal, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &d);
  if (rc == ODX_RC_OUT_OF_MEMORY) outOfMemory(ctx, a);
  solved = true;
  for (int j = 0; j < n; j++) sol.reducedCosts[j] = -lambda[m + j];
  for (int i = 0; i < m; i++) sol.rowDuals[i] = -lambda[i];
  for (int k = 0; k < n + m; k++) sol.basis[k] = BASIS_BASIC;
  // The multipliers live in the record: it goes only after they are read.
  if (mipQP) releaseNestedQP(a);
  return rc;
}
