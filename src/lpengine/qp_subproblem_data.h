// The QP of an SQP step as the nested solver context sees it: the user
// data of its evaluation callbacks, and the QP's Hessian triangle.
//
//   minimize cost'd + d'Hd/2  subject to  row bounds on A d, column bounds on d
//
// The columns are the LP's (n' variables, then the elastic slacks); A is
// the LP's matrix by columns, 0-based.
#pragma once

#include <stdio.h>

#include "core/context.h"

// The upper triangle of the QP Hessian, 0-based.  The QP's new-point
// callback shifts the diagonal values in place while the nested solve runs.
struct QPHessian {
  int entries;
  const int *rows;
  const int *cols;
  double *values;
};

// Allocated with the nested context, zero-filled, and kept with it while
// the QPs keep their shape.  The pointers to QP data are the caller's
// arrays of the QP at hand, set for each QP; the arrays at the end belong
// to the record.
struct QPSubproblemData {
  ODX_context *parent;  // the SQP context
  int debug;            // the SQP context's debug and outlev
  int outlev;
  FILE *logFile;        // always null: the nested solve's output is discarded
  int n;                // QP columns (numLpCols)
  int m;                // QP rows (numLpRows)
  const double *cost;   // n: the linear term
  int nnzJ;
  const int *jacVars;   // nnzJ: 0-based column of each entry
  const int *jacCons;   // nnzJ: 0-based row of each entry
  const double *jacVals;
  int nnzH;
  const int *hessRows;  // nnzH: the upper triangle
  const int *hessCols;
  double *hessVals;
  double *work;         // n: H x of the callbacks
  // The shape the nested problem was loaded with: its objective type and
  // the matrix and Hessian patterns (jacVars, jacCons, hessRows,
  // hessCols, nnzJ + nnzJ + nnzH + nnzH entries).
  int objType;
  int feasibility;  // the feasibility QP (the SQP's lpPhase 2): only the slacks cost
  int *pattern;
  double *values;  // bounds, multipliers and the callbacks' work vector
  int *types;      // constraint types, variable types, constraint function types
};
