// Small LPs in the form the LP engines take, and contexts that own engines.
#pragma once

#include <float.h>

#include <vector>

#include "activeset/basics/active_set_debug_files.h"
#include "activeset/lp_subproblem/final_multipliers_lp.h"
#include "core/memory.h"
#include "lpengine/lp_engine_objects.h"
#include "lpengine/lp_problem.h"
#include "test_support.h"

// An LP owned by vectors; data() points an LpData at them.
struct LpArrays {
  std::vector<int> colStart, colCount, entryRow, entryCol;
  std::vector<double> values, objective, colLower, colUpper, rowLower, rowUpper;
  int numEqRows = 0;

  LpData data() {
    LpData lp;
    lp.numCols = (int)objective.size();
    lp.numRows = (int)rowLower.size();
    lp.numEntries = (int)values.size();
    lp.numEqRows = numEqRows;
    lp.colStart = colStart.data();
    lp.colCount = colCount.data();
    lp.entryRow = entryRow.data();
    lp.entryCol = entryCol.data();
    lp.values = values.data();
    lp.objective = objective.data();
    lp.colLower = colLower.data();
    lp.colUpper = colUpper.data();
    lp.rowLower = rowLower.data();
    lp.rowUpper = rowUpper.data();
    return lp;
  }
};

// minimize -2 x0 - 3 x1 - x2 subject to x0 + x1 + x2 = 4 (the equality row),
// x0 - x1 >= -1 and 0 <= x <= 3.  Optimum x = (1.5, 2.5, 0), value -10.5,
// both rows active, x2 at its lower bound.
inline LpArrays threeVariableLp() {
  LpArrays a;
  a.colStart = {0, 2, 4, 5};
  a.colCount = {2, 2, 1};
  a.entryRow = {0, 1, 0, 1, 0};
  a.entryCol = {0, 0, 1, 1, 2};
  a.values = {1, 1, 1, -1, 1};
  a.objective = {-2, -3, -1};
  a.colLower = {0, 0, 0};
  a.colUpper = {3, 3, 3};
  a.rowLower = {4, -1};
  a.rowUpper = {4, DBL_MAX};
  a.numEqRows = 1;
  return a;
}

// Result arrays of an LP with cols columns and rows rows.
struct LpResults {
  std::vector<double> primal, rowDuals, reducedCosts;
  std::vector<int> basis;
  LpSolution sol{};
  LpResults(int cols, int rows)
      : primal((size_t)(cols + rows + 1), 0.0), rowDuals((size_t)rows, 0.0), reducedCosts((size_t)cols, 0.0),
        basis((size_t)(cols + rows), 0) {
    sol.primal = primal.data();
    sol.rowDuals = rowDuals.data();
    sol.reducedCosts = reducedCosts.data();
    sol.basis = basis.data();
  }
};

// The active-set rows and variables LP2 is built from, owned by vectors.
struct Lp2Case {
  int numEqRows = 0;
  std::vector<double> rowResidual, x, xLo, xUp, objGrad;
  std::vector<int> xBndClass, rowMatRow, rowMatCol;
  std::vector<double> rowMatVal;
  std::vector<int> sides;
  std::vector<double> lambda;

  Lp2Inputs inputs() {
    const int n = (int)x.size(), rows = (int)rowResidual.size();
    sides.assign((size_t)n, 99);
    lambda.assign((size_t)(n + rows), -99);
    return {n, rows, numEqRows, rowResidual.data(), x.data(), xLo.data(), xUp.data(), xBndClass.data(),
            (int)rowMatVal.size(), rowMatRow.data(), rowMatCol.data(), rowMatVal.data(), objGrad.data(),
            sides.data(), lambda.data()};
  }
};

// Room for LP2 of n variables, rows rows and entries entries of A.
inline LpArrays lp2Room(int n, int rows, int entries) {
  const size_t cols = (size_t)(rows + 3 * n), nnz = (size_t)(entries + 3 * n);
  LpArrays a;
  a.colStart.assign(cols + 1, -1);
  a.colCount.assign(cols, -1);
  a.entryRow.assign(nnz, -1);
  a.entryCol.assign(nnz, -1);
  a.values.assign(nnz, 0);
  a.objective.assign(cols, -1);
  a.colLower.assign(cols, -1);
  a.colUpper.assign(cols, -1);
  a.rowLower.assign((size_t)n, -1);
  a.rowUpper.assign((size_t)n, -1);
  return a;
}

// Runs body as a public call would: an unwinding lands here and its code is
// returned (0 when the body returned).
template <class Body>
int runGuarded(ODX_context *ctx, Body &&body) {
  return guardedCall(ctx, [&] {
    body();
    return 0;
  });
}

// The engine objects of the context's active-set state, created as the
// active-set set-up creates them.
inline int createEngineObjects(ODX_context *ctx, int numLpCols, int numLpRows) {
  return createLpEngineObjects(ctx, ctx->activeSet.lpEngine, numLpCols, numLpRows,
                               activeSetDebugFile(ctx->activeSet.stats, AS_DEBUG_SUMMARY));
}

// A context with the engine objects act_lpsolver asks for.
struct EngineContext : CapturedContext {
  explicit EngineContext(int engine = LP_ENGINE_CLP, int numLpCols = 3, int numLpRows = 2) {
    ctx->options.act_lpsolver = engine;
    ctx->internal.numVars = numLpCols;
    created = runGuarded(ctx, [&] { result = createEngineObjects(ctx, numLpCols, numLpRows); });
  }
  int created = 0;  // the unwinding code, 0 when none
  int result = -1;  // createLpEngineObjects' result
};
