// The descriptor of a node subproblem's nested solver instance: what links
// it to its node and to the MIP problem (node_solver.h makes and frees it).
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/cut_rows.h"

struct MINLPnode;

// Also the user data of the nested instance: its output callback and its
// evaluation relays receive it.
struct NODEsubproblem {
  int isNLP;
  int isFeasibility;
  int isFeasPump;
  int isMPEC;
  int n;
  int m;
  int nnzJ;
  int nnzH;
  int nSub;
  int mSub;
  int nnzJSub;
  int nnzHSub;
  int numGubRows;
  int numGubNonzeros;
  MINLPnode **ownerCell;
  ODX_context *parent;  // the MIP problem's context, set by the builder
  double *xOrig;
  double *lambdaOrig;
  MINLPlinearCons **masterCutsCell;
  MINLPlinearCons **cutsCell;
  int mipDebug;
  int outsub;
  int outlevel;
  int rootSolve;
  FILE *debugLog;
  void *userParams;  // of the MIP solve, set before every nested step
  struct NodeHandoff *handoff;  // the nested solve's stack or thread in reverse communication
};
