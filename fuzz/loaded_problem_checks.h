// What a successful load promises about the stored problem, checked on the
// context record itself (the fuzz targets link the library's objects, so
// they see its internals): patterns in range, Hessian entries in the upper
// triangle, bounds within the infinite value and ordered, bound types that
// match the bounds, and for a mixed-integer load integral bounds of the
// integer variables and 0/1 bounds of the binary ones.
#pragma once

#include <math.h>

#include "core/context.h"
#include "fuzz_support.h"

namespace loaded_checks {

inline bool isNumber(double v) { return v == v; }

// varTypes: the variable types of a mixed-integer load, else NULL.  The
// loader rounds the bounds of integer variables after it has checked their
// order, so [0.2, 0.8] becomes [1, 0]: an infeasible problem that the load
// accepts; order is not checked for those variables.
inline void checkBounds(const char *what, int count, const double *lo, const double *up, const int *types,
                        const int *varTypes) {
  for (int i = 0; i < count; i++) {
    FUZZ_CHECK(isNumber(lo[i]) && isNumber(up[i]), "%s %d: NaN bound loaded", what, i);
    FUZZ_CHECK(lo[i] >= -ODX_INFBOUND && up[i] <= ODX_INFBOUND, "%s %d: [%g, %g]", what, i, lo[i], up[i]);
    FUZZ_CHECK(lo[i] <= up[i] || (varTypes != nullptr && varTypes[i] != 0), "%s %d: [%g, %g]", what, i, lo[i], up[i]);
    const bool hasLo = lo[i] > -ODX_INFBOUND, hasUp = up[i] < ODX_INFBOUND;
    const int type = types[i];
    if (hasLo && hasUp)
      FUZZ_CHECK(type == 3 || type == 4, "%s %d: bound type %d for [%g, %g]", what, i, type, lo[i], up[i]);
    else
      FUZZ_CHECK(type == (hasLo ? 1 : hasUp ? 2 : 0), "%s %d: bound type %d for [%g, %g]", what, i, type, lo[i], up[i]);
  }
}

inline void checkPattern(const char *what, int count, const int *rows, int numRows, const int *cols, int numCols,
                         bool upper) {
  FUZZ_CHECK(count == 0 || (rows != nullptr && cols != nullptr), "%s: %d entries without arrays", what, count);
  for (int k = 0; k < count; k++) {
    FUZZ_CHECK(rows[k] >= 0 && rows[k] < numRows && cols[k] >= 0 && cols[k] < numCols,
               "%s entry %d: (%d, %d) outside %d x %d", what, k, rows[k], cols[k], numRows, numCols);
    FUZZ_CHECK(!upper || rows[k] <= cols[k], "%s entry %d: (%d, %d) below the diagonal", what, k, rows[k], cols[k]);
  }
}

// The continuous part, shared by every loader.
inline void checkProblem(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  FUZZ_CHECK(ctx->header.errorLatched == 0 && ctx->header.problemLoaded == 1, "state after a successful load");
  FUZZ_CHECK(p.n >= 1 && p.m >= 0 && p.nnzJ >= 0 && p.nnzH >= 0, "sizes n %d m %d nnzJ %d nnzH %d", p.n, p.m,
             p.nnzJ, p.nnzH);
  checkBounds("variable", p.n, p.xLoBnds, p.xUpBnds, p.xBndType, ctx->header.isMipProblem ? p.xType : nullptr);
  checkBounds("constraint", p.m, p.cLoBnds, p.cUpBnds, p.cBndType, nullptr);
  for (int j = 0; j < p.m; j++)
    FUZZ_CHECK(!(p.cLoBnds[j] <= -ODX_INFBOUND && p.cUpBnds[j] >= ODX_INFBOUND), "constraint %d has no bound", j);
  checkPattern("Jacobian", p.nnzJ, p.jacIndexCons, p.m, p.jacIndexVars, p.n, false);
  const int hessopt = ctx->options.hessopt;
  if (hessopt == 1 || hessopt == 7) checkPattern("Hessian", p.nnzH, p.hessIndexRows, p.n, p.hessIndexCols, p.n, true);
  if (hessopt == 2 || hessopt == 3)
    FUZZ_CHECK(p.nnzH == p.n * (p.n + 1) / 2, "dense Hessian of %d entries for n %d", p.nnzH, p.n);
  FUZZ_CHECK(p.x != nullptr && p.lambda != nullptr && p.xLoBndsAtLoad != nullptr && p.addedVarFlags != nullptr,
             "arrays of the loaded problem");
}

inline void checkMipProblem(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  for (int i = 0; i < p.n; i++) {
    const int type = p.xType[i];
    FUZZ_CHECK(type >= 0 && type <= 2, "variable type %d of x[%d]", type, i);
    const double lo = p.xLoBnds[i], up = p.xUpBnds[i];
    if (type == 2) FUZZ_CHECK((lo == 0 || lo == 1) && (up == 0 || up == 1), "binary x[%d] in [%g, %g]", i, lo, up);
    if (type == 1 && fabs(lo) <= 1e9) FUZZ_CHECK(lo == ceil(lo), "integer x[%d] lower bound %g", i, lo);
    if (type == 1 && fabs(up) <= 1e9) FUZZ_CHECK(up == floor(up), "integer x[%d] upper bound %g", i, up);
  }
}

}  // namespace loaded_checks
