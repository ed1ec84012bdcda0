// The Hessian of the SQP step's QP: the Hessian block of the KKT matrix
// that the iteration assembled at its start, with a small diagonal on the
// elastic slack columns.
#pragma once

// A QP Hessian has room for this many entries: the block's, one per slack.
inline int qpHessianCapacity(int blockEntries, int numVars, int numLpCols) {
  return blockEntries + (numLpCols - numVars);
}

// Copies the block's entries (0-based, one triangle, the Hessian of the
// Lagrangian over the numVars variables) into the output arrays, then adds
// the diagonal entry QP_SLACK_DIAGONAL for each slack column numVars ..
// numLpCols - 1.  The outputs hold qpHessianCapacity entries; returns the
// number written.
int buildQPHessian(int numVars, int blockEntries, const int *blockRows, const int *blockCols,
                   const double *blockVals, int numLpCols, int *rows, int *cols, double *values);

// Keeps the QP strictly convex in the elastic slacks, which the
// Lagrangian's Hessian does not reach.
constexpr double QP_SLACK_DIAGONAL = 1e-8;
