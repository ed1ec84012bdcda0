// LP2: the LP whose solution gives the final Lagrange multipliers of an
// active-set run.
#pragma once

#include "core/context.h"
#include "lpengine/lp_problem.h"

// What LP2 is built from: the active-set rows (equality rows first) with
// their residuals and row matrix, and the variables with their bounds.
struct Lp2Inputs {
  int numVars;    // n'
  int numRows;    // active-set rows
  int numEqRows;  // the first rows are equalities
  const double *rowResidual;
  const double *x;  // the current point
  const double *xLo;
  const double *xUp;
  const int *xBndClass;  // 0 free, 1 lower, 2 upper, 3 both, 4 fixed
  int numRowEntries;
  const int *rowMatRow;  // 1-based row of each entry of A
  const int *rowMatCol;  // 1-based variable of each entry of A
  const double *rowMatVal;
  const double *objGrad;
  int *varBoundState;  // out: the side of each variable's bound multiplier
  double *lambda;      // out: numRows constraint multipliers, then n' bound ones
};

// Side of a bound multiplier in varBoundState.
enum Lp2BoundSide {
  LP2_SIDE_FIXED = -2,
  LP2_SIDE_LOWER = -1,
  LP2_SIDE_NONE = 0,
  LP2_SIDE_UPPER = 1,
};

// Builds LP2 into lp's arrays, which hold numRows + 3n' columns, n' rows
// and numRowEntries + 3n' entries: columns for the constraint multipliers,
// the bound multipliers and the positive and negative residual slacks; one
// row per variable, fixed at its gradient entry.  infBound stands for an
// infinite bound.  Writes the sides into varBoundState.
void buildLP2(const Lp2Inputs &in, double infBound, LpData &lp);

// Builds and solves LP2 on the engine of act_lpsolver and writes the
// multipliers into in.lambda: an inequality row's or a non-fixed bound's
// value below -opttol becomes 0.  A Clp failure leaves the multipliers as
// they were.
void solveLP2(ODX_context *ctx, const Lp2Inputs &in, LpData &lp);
