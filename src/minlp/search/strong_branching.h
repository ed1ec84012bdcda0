// MINLPstrongBranch: before a node is branched on, trial child relaxations
// of its most promising (variable, direction) candidates are solved with a
// small iteration limit.  The objective changes they show feed the
// pseudo-costs; an infeasible trial child tightens the node's bounds for
// good, and when both children of a variable are infeasible the node is.
//
// Use from the branching step of a node:
//   if (SBinit(pc, node, sb))
//     while ((r = SBstep(sb, drv, pc, node, cuts, x, ...)) >= 0)
//       if (r > 0) return r;     (requests go to the caller; call again)
//   r == -1 ends the trials; -503 / -504 (out of memory, the user's stop)
//   end the whole search with that code.
//   SBrestorePoint(sb, x) then puts the node's relaxation solution back.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/cut_rows.h"
#include "minlp/basics/mip_node.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/tree/pseudo_costs.h"
#include "problem/evaluation/eval_exchange.h"

struct MINLPstrongBranch {
  ODX_context *ctx;
  int state;  // 0 choose a candidate, 1 set up its child, 2 child being solved, 3 done
  int debugFlag;
  FILE *debugFile;
  double nodeObj;
  double *nodeX;  // n: the node's stored relaxation solution
  int hasNodeX;
  int boundsTightened;
  int nodeInfeasible;
  double *scores;        // 2n: 2i variable i down, 2i + 1 up
  int *candidateVar;     // 2n
  int *candidateDir;     // 2n: BRANCH_DOWN or BRANCH_UP
  int *order;            // 2n: candidates by ascending score
  double *sortedScores;  // 2n: the scores in that order
  double *lower;         // n: the trial child's bounds
  double *upper;         // n
  int position;          // into order; trials go from the end downwards
  int evaluated;
  int candidateLimit;
  int nonImproving;
  int nonImprovingLimit;
  double bestScore;
};

MINLPstrongBranch *SBcreate(ODX_context *ctx, int debugFlag, FILE *debugFile);
void SBfree(MINLPstrongBranch *sb);
// 1 when candidates were set up, 0 when the node holds no relaxation
// solution to branch from.
int SBinit(const MINLPpseudoCosts *pc, const MINLPnode *node, MINLPstrongBranch *sb);
// A request code, 0 after one trial with more to come, -1 when the trials
// at this node are over, or -503 / -504 from a trial.
int SBstep(MINLPstrongBranch *sb, MINLPdriver *drv, MINLPpseudoCosts *pc, MINLPnode *node, MINLPlinearCons *cuts,
           const EvalExchange &ex);
void SBrestorePoint(const MINLPstrongBranch *sb, double *x);
inline int SBboundsTightened(const MINLPstrongBranch *sb) { return sb->boundsTightened; }
inline int SBnodeInfeasible(const MINLPstrongBranch *sb) { return sb->nodeInfeasible; }
