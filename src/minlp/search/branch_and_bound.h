// MINLPbb: nonlinear branch and bound.  Every node taken from the tree has
// its continuous relaxation solved in a nested solver; it is fathomed when
// infeasible or not better than the incumbent, solved as a fixed-integer
// problem when integral, and branched on otherwise.  BBrun is resumable
// like the driver: a nested solve's evaluation request is returned and the
// record keeps where to go on.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_node.h"
#include "minlp/search/rounding.h"
#include "minlp/search/strong_branching.h"
#include "minlp/tree/pseudo_costs.h"
#include "minlp/tree/search_tree.h"
#include "problem/evaluation/eval_exchange.h"

struct MINLPdriver;

enum BbState {
  BB_NEW = 0,
  BB_SELECT = 1,
  BB_RELAX_SETUP = 2,
  BB_RELAX_SOLVE = 3,
  BB_INTEGRALITY = 4,
  BB_FIXED_SOLVE = 5,
  BB_ROUNDING = 6,
  BB_BRANCH = 7,
  BB_BRANCHED = 8,
  BB_FINISHED = 9,
};

struct MINLPbb {
  ODX_context *ctx;
  MINLPdriver *drv;
  int state;
  int debugFlag;
  FILE *debugFile;
  MINLPtree *tree;
  MINLPnode *current;
  MINLPlinearCons *cuts;
  MINLPpseudoCosts *pseudoCosts;
  const double *lowerBounds;
  const double *upperBounds;
  MINLProunding *rounding;
  MINLPstrongBranch *strongBranch;  // only under mip_branchrule 2 or 3
  int roundingInProgress;
  int strongInProgress;
  int strongDone;
  int fractional;  // of the current node's relaxation; -1 when unknown
  int relaxStatus;  // the current relaxation's result, for its node line
  double *fixings;  // the rounded point of a fixed-integer problem
};

MINLPbb *BBcreate(ODX_context *ctx, int debugFlag, FILE *debugFile, MINLPdriver *drv, MINLPtree *tree,
                  MINLPpseudoCosts *pseudoCosts, MINLPlinearCons *cuts, const double *lowerBounds,
                  const double *upperBounds);
void BBfree(MINLPbb *bb);
int BBrun(MINLPbb *bb, const EvalExchange &ex);
// Every integer variable at the middle of its bounds at the node.
void BBsetMidpoint(const MINLPbb *bb, const MINLPnode *node, double *x);
