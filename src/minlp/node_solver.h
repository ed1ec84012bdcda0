// The nested solver instance of a node subproblem: the descriptor that
// links it to its node and to the MIP problem, its creation and options,
// the routing of its output and its release.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/cut_rows.h"
#include "minlp/mip_node.h"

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

// 1 on success, 0 when the instance cannot be created or a relay cannot be
// installed.
int NODEcreateSolver(ODX_context *ctx, int nSub, int mSub, int nnzJSub, int nnzHSub, int rootSolve, MINLPnode *node);
// Output callback of the nested instance; the text goes on verbatim.
int nodeForwardPuts(const char *text, void *descriptor);
void NODEfreeSolver(MINLPnode *node);

// A line of count '*' through the given context's log.
void printStarLine(ODX_context *ctx, int count);
