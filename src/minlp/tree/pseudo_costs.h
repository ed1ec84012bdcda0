// MINLPpseudoCosts: per integer variable and direction, the observed change
// of the relaxation objective per unit the branching moved the variable.
#pragma once

#include "core/context.h"
#include "minlp/basics/mip_node.h"

enum BranchDirection { BRANCH_DOWN = 1, BRANCH_UP = 2 };

struct MINLPpseudoCosts {
  ODX_context *ctx;
  int initialised;
  double *downValues;
  double *upValues;
  double *downSums;
  double *upSums;
  int *downCounts;
  int *upCounts;
  double average;  // of every observed direction; -1 while there is none
};

MINLPpseudoCosts *PSEUDOcreate(ODX_context *ctx);
void PSEUDOfree(MINLPpseudoCosts *pc);
// Both directions of every integer variable start at |objective gradient|.
void PSEUDOinit(const double *objGrad, MINLPpseudoCosts *pc);
void PSEUDOupdate(ODX_context *ctx, int var, int direction, MINLPpseudoCosts *pc, double value);
// The observation a solved child of a variable branching makes.
void PSEUDOupdateFromNode(ODX_context *ctx, const MINLPnode *node, MINLPpseudoCosts *pc);
inline int PSEUDOgetCount(const MINLPpseudoCosts *pc, int var, int direction) {
  return direction == BRANCH_DOWN ? pc->downCounts[var] : pc->upCounts[var];
}
double PSEUDOscore(const MINLPpseudoCosts *pc, int var, double upDistance, double downDistance);
