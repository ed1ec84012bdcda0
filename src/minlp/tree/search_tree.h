// MINLPtree: the search tree of branch and bound: the root, a pool of
// node records in blocks, and the active list of nodes still to process.
#pragma once

#include <stdio.h>

#include "core/context.h"
#include "minlp/basics/mip_node.h"

constexpr int TREE_MAX_BLOCKS = 100;
constexpr int TREE_BLOCK_SLOTS = 10000;
// The active list grows by this many entries at a time.
constexpr int TREE_ACTIVE_GROWTH = 1000;
// Pool nodes are created this many at a time.
constexpr int TREE_NODE_BATCH = 100;

struct MINLPtree {
  ODX_context *ctx;
  NodeSolverPieces shared;  // the root's nested solver when all nodes share it
  int sharedSolverSet;
  int reuseSolver;
  int selectRule;
  int debugFlag;
  FILE *debugFile;
  int outsub;
  int goal;
  int linear;
  MINLPnode *root;
  MINLPnode **blocks[TREE_MAX_BLOCKS];  // each TREE_BLOCK_SLOTS slots
  int numBlocks;
  int slotsUsed;  // of the last block; -1 before the first block exists
  int numActive;
  int *activeList;  // node ids, used as a stack
  int activeLength;
  int activeCapacity;
};

MINLPtree *TREEcreate(ODX_context *ctx, int selectRule, int debugFlag, FILE *debugFile, int goal, int outsub,
                      int reuseSolver, int linear);
void TREEfree(MINLPtree *tree);
inline MINLPnode *TREEgetRoot(const MINLPtree *tree) { return tree->root; }
MINLPnode *TREEgetNode(const MINLPtree *tree, int id);
void TREEaddActive(const MINLPnode *node, MINLPtree *tree);
void TREEsetSharedSolver(const MINLPnode *root, MINLPtree *tree);
inline const NodeSolverPieces &TREEgetSharedSolver(const MINLPtree *tree) { return tree->shared; }
inline int TREEgetNumActive(const MINLPtree *tree) { return tree->numActive; }
// A pool node initialised as a child of parent; the node table full
// unwinds the solve with -503.
MINLPnode *TREEnewNode(MINLPtree *tree, MINLPnode *parent);
// The next node to process by the select rule, pruning the nodes that
// cannot beat incumbentValue; null when the search is over.
MINLPnode *TREEselect(const MINLPnode *previous, MINLPtree *tree, double incumbentValue);
// The bound a node on the active list stands for: its own, or its
// parent's while it has none.
double TREEeffectiveBound(const MINLPnode *node);
// Writes the tree's counts to the MIP debug log f under title.
void TREEdump(FILE *f, const MINLPtree *tree, const char *title);
