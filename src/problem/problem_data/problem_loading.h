// Loading a problem into a context, and the checks shared with the
// setters: index ranges, variable bounds, repeated sparse entries.
#pragma once

#include <limits.h>
#include <stdint.h>

#include "core/bound_types.h"
#include "core/context.h"
#include "problem/problem_data/derived_counts.h"

// The bad-size code of the derived sizes of a load, before anything is
// allocated: 0 when they fit, else -507 (m + n multipliers), -508 (a dense
// Jacobian of m·n entries when nnzJ < 0) or -509 (a dense Hessian triangle
// when denseHessian), the last failing one in that order.
int derivedSizeCode(int n, int m, int nnzJ, bool denseHessian);
// The same for the problem the algorithms see, where each two-sided
// constraint becomes two rows: 0, -507 (rows plus variables) or -508
// (Jacobian entries).
int splitSizeCode(int n, int m, int numTwoSidedCons, int nnzJ, int nnzJTwoSided);

// The shared core of the loaders.  Takes no lock: the caller holds the
// context mutex or owns the context.
int initProblemData(ODX_context *ctx, int isMip, int n, int objGoal, int objType, int objFnType, const int *xType,
                    const double *xLoBnds, const double *xUpBnds, int m, const int *cType, const int *cFnType,
                    const double *cLoBnds, const double *cUpBnds, int nnzJ, const int *jacIndexVars,
                    const int *jacIndexCons, int nnzH, const int *hessIndexRows, const int *hessIndexCols,
                    const double *xInitial, const double *lambdaInitial);

// The least-squares loading core: the problem's variables and bounds, then
// the residual pattern.  Takes no lock, as initProblemData.
int initLsqProblemData(ODX_context *ctx, int n, const double *xLoBnds, const double *xUpBnds, int numRes,
                       int resNnzJ, const int *jacIndexVars, const int *jacIndexRes, const double *xInitial,
                       const double *lambdaInitial);

// 0, or -511 after its messages for the first index out of range.
int checkJacobianIndices(ODX_context *ctx, int n, int m, int count, const int *consIndex, const int *varsIndex);
// 0, -205 or -514 after the messages of the first bad variable bound.
int checkVariableBounds(ODX_context *ctx, int n, const double *lo, const double *up);
// The integer and binary variables of a mixed-integer problem after their
// bounds were set: with `tighten` the bounds are rounded inward first (the
// load); a range that holds no integer is -205 after the messages of
// crossing bounds, with the rounded values; otherwise a binary whose bounds
// are not 0 or 1 becomes integer (with a warning) and an integer in [0, 1]
// binary, and the result is 0.
int reconcileIntegerBounds(ODX_context *ctx, bool tighten);
// 0, or -1 with the first repeated (row, column) pair in outRow, outCol.
int buildSparsityIndex(ODX_context *ctx, int numCols, int numRows, int count, const int *rowIndex,
                       const int *colIndex, int *work, int *outRow, int *outCol);
// Before xLoBnds/xUpBnds change in place: copies the bounds as loaded and
// the bounds a live presolve record worked with, where not copied yet.
void keepVarBoundsBeforeChange(ODX_context *ctx);
// The bounds finite-difference steps keep within from now on (lo, up: null
// leaves that side).
void setInitialVarBounds(ODX_context *ctx, const double *lo, const double *up);
// New variable and constraint bounds for a loaded problem, between solves
// (the nested QPs of SQP, whose bounds move from one QP to the next): the
// bound types and two-sided counts follow.  0, or the load's code after its
// messages for a bad bound, with the bounds left as they were.  The
// two-sided constraints split into rows of their own: a caller that may
// change their count keeps to sizes far below the split size limits.
int replaceProblemBounds(ODX_context *ctx, const double *xLoBnds, const double *xUpBnds, const double *cLoBnds,
                         const double *cUpBnds);

// Marks a failed load: code in returnCode, solveStatus 5, context latched.
int failLoad(ODX_context *ctx, int code);
