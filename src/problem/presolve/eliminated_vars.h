// Variables the presolve eliminated through the rows that define them:
// free column singletons removed with their row (kind 4), recomputed from
// the row at every evaluation, and variables defined by a two-variable
// equality (kind 5).
#pragma once

#include "core/context.h"

// The value of eliminated variable k (kind 4) that puts its row on the
// bound the row keeps: rest = c(row) - coef x(k) is the row without k.
struct EliminatedValue {
  int row;
  double coef;
  double rest;
  double value;
};
EliminatedValue eliminatedValue(const ODX_context *ctx, int k, const double *cLo, const double *cUp, const double *c,
                                const double *x);
// Moves x(k) to the value with the objective f - g x(k) + g value and the
// row's value coef value + rest.
void applyEliminatedValue(const EliminatedValue &e, int k, double g, double *obj, double *x, double *c);

// counts[r] := the user Jacobian entries of row r whose variable is kept;
// an entry of a linear row counts only when its current value is not 0.
void countActiveRowEntries(ODX_context *ctx, int *counts);

// Recomputes eliminated variables before a solve and returns how many
// changed.  Mode 1: the added variables of kind 5 from their defining
// rows, clamped into their bounds (with the margin) when clamp is set.
// Mode 0: the removed variables of kind 4, updating obj and c.
int reinitEliminatedVars(ODX_context *ctx, int mode, int clamp, const double *cLo, const double *cUp,
                         const double *objGrad, double margin, double *c, double *obj, double *x);
