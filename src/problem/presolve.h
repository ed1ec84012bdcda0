// The presolve: turns the user's problem into the internal problem once
// per problem definition, removing fixed variables and singleton rows.
#pragma once

#include "core/context.h"

// Work arrays of one presolve, released before it returns.
struct PresolveWork {
  double *rowLo;        // the new bounds of each row
  double *rowUp;
  double *activityLo;   // the smallest and largest activity of each row
  double *activityUp;
  double *deducedLo;    // the bounds the rows deduce for each variable
  double *deducedUp;
  int *activeCount;     // active entries of each row
  int *varCount;        // entries of each variable
  int *removedVarsUpTo; // running counts of removed variables and rows
  int *removedRowsUpTo;
};

// 1 when the internal problem is ready, else -204, -205 or -300.
int presolveAnalyze(ODX_context *ctx);

// Rows of at most one active variable become bounds on that variable.
// Returns the number of singleton rows recorded, or -204 or -205.
int presolveSingletonRows(ODX_context *ctx, const int *rowCount, int *activeCount, const double *rowConst,
                          double *deducedLo, double *deducedUp);

void freePresolveWork(ODX_context *ctx, PresolveWork *work);

// The reductions on forcing, redundant and doubleton rows and on column
// singletons; each returns 0 or a negative result code.
int presolveForcingRows(ODX_context *ctx, PresolveWork *work);
int presolveColumnSingletons(ODX_context *ctx, PresolveWork *work);
int presolveDoubletonRows(ODX_context *ctx, PresolveWork *work);
