// Loading a problem into a context, and the checks shared with the
// setters: index ranges, variable bounds, repeated sparse entries.
#pragma once

#include "core/bound_types.h"
#include "core/context.h"

// The shared core of the loaders.  Takes no lock: the caller holds the
// context mutex or owns the context.
int initProblemData(ODX_context *ctx, int isMip, int n, int objGoal, int objType, int objFnType, const int *xType,
                    const double *xLoBnds, const double *xUpBnds, int m, const int *cType, const int *cFnType,
                    const double *cLoBnds, const double *cUpBnds, int nnzJ, const int *jacIndexVars,
                    const int *jacIndexCons, int nnzH, const int *hessIndexRows, const int *hessIndexCols,
                    const double *xInitial, const double *lambdaInitial);

// 0, or -511 after its messages for the first index out of range.
int checkJacobianIndices(ODX_context *ctx, int n, int m, int count, const int *consIndex, const int *varsIndex);
// 0, -205 or -514 after the messages of the first bad variable bound.
int checkVariableBounds(ODX_context *ctx, int n, const double *lo, const double *up);
// 0, or -1 with the first repeated (row, column) pair in outRow, outCol.
int buildSparsityIndex(ODX_context *ctx, int numCols, int numRows, int count, const int *rowIndex,
                       const int *colIndex, int *work, int *outRow, int *outCol);
void setInitialVarBounds(ODX_context *ctx, const double *lo, const double *up);

// Marks a failed load: code in returnCode, solveStatus 5, context latched.
int failLoad(ODX_context *ctx, int code);
