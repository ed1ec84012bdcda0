// Builders of node subproblems: each sets the node's kind, creates or
// reuses its nested instance and loads the subproblem into it.  1 on
// success, else -503, -204/-205 (relaxation only) or -600.
#pragma once

#include "core/context.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_node.h"

// The continuous relaxation of the node: the given bounds tightened by the
// decisions on the node's path.
int NODEinitAppRelaxation(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                          MINLPnode *node);
// The NLP with every integer and binary variable fixed to intValues; -600
// when one of them holds the fractional marker.
int NODEinitAppFixedInt(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                        const double *intValues, MINLPnode *node);
// The feasibility NLP of NODEinitAppFixedInt's problem: l1 slacks enter
// every row (s- and s+ for a row bounded on both sides, +s for a
// lower-bounded one, -s otherwise) and their sum is minimised.
int NODEinitFeasFixedInt(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                         const double *intValues, MINLPnode *node);
// The LP master of the hybrid method over n + 1 columns (the last one the
// objective variable eta): the rows of masterCuts, the path's GUB rows and
// the cut rows; eta minimised or maximised by the problem's goal.  -600
// before any instance exists when it would have no rows or no entries.
int NODEinitHQGRelaxation(ODX_context *ctx, MINLPlinearCons *masterCuts, MINLPlinearCons *cuts, const double *lower,
                          const double *upper, MINLPnode *node);
// A strong-branching trial child of the node: its relaxation within lower
// and upper, which are tightened in place by the node's path.
int NODEinitSBranch(ODX_context *ctx, MINLPlinearCons *cuts, double *lower, double *upper, MINLPnode *node);

// The feasibility pump around target (n values): the problem's rows, and
// one row x_k - d-_k + d+_k = target_k per integer or binary variable, the
// distance sum minimised.
int NODEinitFeasPump(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                     const double *target, MINLPnode *node);
// The MPEC form of the binaries: a y_k in [0, 1] per binary with the row
// x_k + y_k = 1 and the complementarity pair (x_k, y_k), the problem's own
// objective.
int NODEinitMPEC(ODX_context *ctx, MINLPlinearCons *cuts, const double *lower, const double *upper,
                 MINLPnode *node);

// What a subproblem is loaded from; the problem's settings (complementarity
// pairs, finite-difference steps, tolerances, scalings, linear variables)
// are carried over behind ODX_init_problem.  0 or the first failing status.
struct SubproblemData {
  int nSub;
  int objGoal;
  int objType;
  const double *lower;
  const double *upper;
  int mSub;
  const int *cType;
  const double *cLo;
  const double *cUp;
  int nnzJSub;
  const int *jacIndexVars;
  const int *jacIndexCons;
  int nnzHSub;
  const int *hessIndexRows;
  const int *hessIndexCols;
  const double *x0;
  const double *lambda0;
};
int NODEinitProblem(ODX_context *ctx, ODX_context *instance, const SubproblemData &data);

// Writes the rows of the GUB decisions on the node's path at firstRow and
// their entries at firstNonzero.
void NODEaddGubRows(MINLPnode *node, int firstRow, int firstNonzero, int *cType, double *cLo, double *cUp,
                    int *jacIndexCons, int *jacIndexVars);
