// The presolve: turns the user's problem into the internal problem once
// per problem definition, removing fixed variables, singleton, forcing,
// redundant and doubleton rows and free column singletons.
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

// A bounds-only refresh (restartPending 2) is exact only while the last
// presolve removed nothing and moved no bound: rows it removed, bounds it
// deduced from them and values of variables it removed all hold for the
// bounds of that presolve alone.  Otherwise (or with no internal problem
// yet) the re-solve is made a cold one, restartPending 1: a fresh presolve
// and fresh per-solve state.  Called before the solve frees or keeps its
// state.
void settleRestartKind(ODX_context *ctx);

// Rows of at most one active variable become bounds on that variable.
// Returns the number of singleton rows recorded, or -204 or -205.
int presolveSingletonRows(ODX_context *ctx, int *activeCount, const double *rowConst, double *deducedLo,
                          double *deducedUp);

void freePresolveWork(ODX_context *ctx, PresolveWork *work);

// For each variable left in exactly one kept row: that row and the
// Jacobian value there; -1 and 0 otherwise.  varCount receives each
// variable's number of entries in kept rows.
void computeDefiningRows(ODX_context *ctx, int *varCount);

// Linear rows whose activity range forces them to a bound (fixing their
// variables), shows them redundant or leaves them empty are removed, and
// implied row bounds are dropped (work->rowLo, rowUp).  Returns the number
// of rows removed, or -204.
int presolveForcingRows(ODX_context *ctx, PresolveWork *work);
// Free variables linear in the objective and left in one row go with that
// row; after the doubleton pass.  Returns 0, the doubleton pass's negative
// result, or -300 for a variable in no row that improves without bound.
int presolveColumnSingletons(ODX_context *ctx, PresolveWork *work);
// Linear equalities with two active variables, one of them only there:
// its bounds move onto the other, which it then no longer needs (it is
// removed as a column singleton).  In a complementarity problem the
// variable is only marked as defined by the row.  Returns 0 or -205.
int presolveDoubletonRows(ODX_context *ctx, PresolveWork *work);
