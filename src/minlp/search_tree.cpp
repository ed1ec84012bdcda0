/*
 * Creates and frees the branch-and-bound tree, finds its nodes by id and keeps its list of open
 * nodes. The root is held apart under id -1, while the other nodes sit in fixed-size blocks of
 * pointers.
 */
#include "minlp/search_tree.h"

#include "core/memory.h"

MINLPtree *TREEcreate(ODX_context *ctx, int selectRule, int debugFlag, FILE *debugFile, int goal, int outsub,
                      int reuseSolver, int linear) {
  MINLPtree *tree = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&tree), sizeof(MINLPtree));
  tree->ctx = ctx;
  tree->selectRule = selectRule;
  tree->debugFlag = debugFlag;
  tree->debugFile = debugFile;
  tree->goal = goal;
  tree->outsub = outsub;
  tree->reuseSolver = reuseSolver;
  tree->linear = linear;
  tree->slotsUsed = -1;
  try {
    tree->root = NODEcreate(ctx, -1, debugFlag, debugFile, linear);
  } catch (...) {
    // The caller does not hold the tree yet.
    freeBlock(reinterpret_cast<void **>(&tree));
    throw;
  }
  NODEinitChild(tree->root, nullptr, goal, outsub);
  return tree;
}

void TREEfree(MINLPtree *tree) {
  if (tree == nullptr) return;
  NODEfree(tree->root, 1);
  for (int b = 0; b < tree->numBlocks; b++) {
    MINLPnode **block = tree->blocks[b];
    // With a reused solver the block nodes are freed with flag 0, unlike the root, which supplies
    // the shared solver.
    for (int s = 0; s < TREE_BLOCK_SLOTS; s++) NODEfree(block[s], tree->reuseSolver ? 0 : 1);
    freeBlock(reinterpret_cast<void **>(&tree->blocks[b]));
  }
  freeInts(&tree->activeList);
  freeBlock(reinterpret_cast<void **>(&tree));
}

MINLPnode *TREEgetNode(const MINLPtree *tree, int id) {
  if (id == -1) return tree->root;
  // If a block had 100 slots, id 205 would be slot 5 of block 2. The id is not range-checked.
  return tree->blocks[id / TREE_BLOCK_SLOTS][id % TREE_BLOCK_SLOTS];
}

void TREEaddActive(const MINLPnode *node, MINLPtree *tree) {
  if (tree->activeLength >= tree->activeCapacity) {
    resizeInts(tree->ctx, &tree->activeList, (uint64_t)(tree->activeCapacity + TREE_ACTIVE_GROWTH));
    // Raised after the resize, so the capacity does not overstate the list if the resize unwinds.
    tree->activeCapacity += TREE_ACTIVE_GROWTH;
  }
  tree->activeList[tree->activeLength++] = node->id;
  tree->numActive++;
}

void TREEsetSharedSolver(const MINLPnode *root, MINLPtree *tree) {
  NODEgetSolver(root, &tree->shared);
  tree->sharedSolverSet = 1;
}
