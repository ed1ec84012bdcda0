/*
 * Owns the nodes of the branch-and-bound search and decides which open node comes next.
 * TREEnewNode hands out nodes from blocks of slots, recycling unused ones; TREEaddActive puts a
 * node's id on the active list, and TREEselect takes one off again by the tree's rule. Bounds are
 * compared with the incumbent during selection, so nodes that can no longer improve on it are
 * pruned there. The order of the active list matters, because depth-first selection treats its end
 * as the top of a stack.
 */
#include "minlp/tree/search_tree.h"

#include <math.h>

#include "core/log_writer.h"
#include "core/memory.h"
#include "minlp/node_solve/node_solver.h"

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
  // TREEnewNode tests numBlocks before it relies on slotsUsed, so this value does not serve as an
  // index.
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
    for (int s = 0; s < TREE_BLOCK_SLOTS; s++) NODEfree(block[s], tree->reuseSolver ? 0 : 1);
    freeBlock(reinterpret_cast<void **>(&tree->blocks[b]));
  }
  freeInts(&tree->activeList);
  freeBlock(reinterpret_cast<void **>(&tree));
}

MINLPnode *TREEgetNode(const MINLPtree *tree, int id) {
  if (id == -1) return tree->root;
  // Reverses the numbering of TREEnewNode, where a node's id is its block number times
  // TREE_BLOCK_SLOTS plus its slot.
  return tree->blocks[id / TREE_BLOCK_SLOTS][id % TREE_BLOCK_SLOTS];
}

void TREEaddActive(const MINLPnode *node, MINLPtree *tree) {
  if (tree->activeLength >= tree->activeCapacity) {
    resizeInts(tree->ctx, &tree->activeList, (uint64_t)(tree->activeCapacity + TREE_ACTIVE_GROWTH));
    tree->activeCapacity += TREE_ACTIVE_GROWTH;
  }
  // Ids are stored instead of pointers; selection turns them back into nodes with TREEgetNode.
  tree->activeList[tree->activeLength++] = node->id;
  tree->numActive++;
}

void TREEsetSharedSolver(const MINLPnode *root, MINLPtree *tree) {
  NODEgetSolver(root, &tree->shared);
  tree->sharedSolverSet = 1;
}

namespace {
constexpr double INF = 1e20;

// Reports a full node table as out of memory and unwinds to the recovery point, so TREEnewNode
// does not go on to index past the block table.
[[noreturn]] void nodeTableFull(ODX_context *ctx) {
  printMessage(ctx, "ERROR: Too many nodes created, maximum number is %d.\n", TREE_MAX_BLOCKS * TREE_BLOCK_SLOTS);
  ctx->returnCode = ODX_RC_OUT_OF_MEMORY;
  if (ctx->header.solving == 1) ctx->solveStatus = SOLVE_STATUS_DONE;
  unwindToRecoveryPoint(ctx, ODX_RC_OUT_OF_MEMORY);
}

// The comparison is strict: when minimizing with an incumbent of 10, a bound of 9.5 survives and a
// bound of 10 is pruned.
bool beats(int goal, double bound, double v) { return goal == ODX_OBJGOAL_MAXIMIZE ? bound > v : bound < v; }

// Shifts the later entries down instead of swapping in the last one, which keeps the order that
// depth-first selection depends on.
void removeActiveAt(MINLPtree *tree, int at) {
  for (int k = at; k + 1 < tree->activeLength; k++) tree->activeList[k] = tree->activeList[k + 1];
  tree->activeLength--;
  tree->numActive--;
}

// Pops from the end until a node's bound still beats the incumbent. Pruned entries leave the list
// for good, and a null return means that it has run empty.
MINLPnode *selectDepthFirst(MINLPtree *tree, double v) {
  while (tree->activeLength > 0) {
    MINLPnode *node = TREEgetNode(tree, tree->activeList[tree->activeLength - 1]);
    removeActiveAt(tree, tree->activeLength - 1);
    const double bound = TREEeffectiveBound(node);
    if (beats(tree->goal, bound, v)) return node;
    if (tree->debugFlag && tree->debugFile != nullptr) {
      fprintf(tree->debugFile, "Select is pruning node %p, relax bound = %24.16e.\n", (void *)node, bound);
      fflush(tree->debugFile);
    }
  }
  return nullptr;
}

MINLPnode *selectBestBound(MINLPtree *tree, double v) {
  const bool maximize = tree->goal == ODX_OBJGOAL_MAXIMIZE;
  double best = maximize ? -INF : INF;
  int at = -1;
  // From the end, so that among equal bounds the later entry wins.
  for (int k = tree->activeLength - 1; k >= 0; k--) {
    const double bound = TREEeffectiveBound(TREEgetNode(tree, tree->activeList[k]));
    // When minimizing, bounds 5, 3, 3 pick the last entry, since the equal one met later in the
    // scan is not strictly better. An entry whose bound is still INF is not picked.
    if (maximize ? bound > best : bound < best) {
      best = bound;
      at = k;
    }
  }
  if (at < 0) return nullptr;
  // If the best bound cannot beat the incumbent, no other entry can. The entries stay on the list;
  // the null return is what ends the selection.
  if (!beats(tree->goal, best, v)) {
    if (tree->debugFlag && tree->debugFile != nullptr) {
      fprintf(tree->debugFile, "Select is pruning remaining nodes, best relax bound = %24.16e.\n", best);
      fflush(tree->debugFile);
    }
    return nullptr;
  }
  MINLPnode *node = TREEgetNode(tree, tree->activeList[at]);
  removeActiveAt(tree, at);
  return node;
}
}  // namespace

double TREEeffectiveBound(const MINLPnode *node) {
  const double own = NODEgetBound(node);
  const MINLPnode *parent = NODEgetParent(node);
  if (parent == nullptr) return own;
  const double up = NODEgetBound(parent);
  // An infinite bound means the node has none of its own yet, so the parent's stands in for it.
  if (own == INF || own == -INF) return up;
  return node->objGoal == ODX_OBJGOAL_MAXIMIZE ? fmax(own, up) : fmin(own, up);
}

MINLPnode *TREEnewNode(MINLPtree *tree, MINLPnode *parent) {
  if (tree->numBlocks > 0) {
    MINLPnode **block = tree->blocks[tree->numBlocks - 1];
    // Recycling looks at the newest block alone, up to the slots already created.
    for (int s = 0; s < tree->slotsUsed; s++) {
      if (block[s] != nullptr && NODEisUnused(block[s])) {
        NODEinitChild(block[s], parent, tree->goal, tree->outsub);
        return block[s];
      }
    }
  }
  if (tree->numBlocks == 0 || tree->slotsUsed >= TREE_BLOCK_SLOTS) {
    // Tested before blocks is indexed with numBlocks, which would otherwise run past the table.
    if (tree->numBlocks >= TREE_MAX_BLOCKS) nodeTableFull(tree->ctx);
    resizeBlock(tree->ctx, reinterpret_cast<void **>(&tree->blocks[tree->numBlocks]),
                sizeof(MINLPnode *) * TREE_BLOCK_SLOTS);
    // Counted after the allocation has succeeded, so TREEfree does not visit a block that was
    // never obtained.
    tree->numBlocks++;
    tree->slotsUsed = 0;
  }
  const int b = tree->numBlocks - 1;
  MINLPnode **block = tree->blocks[b];
  const int first = tree->slotsUsed;
  // The batch is cut at the block's end: with 100 slots, a batch of 8 and 96 in use, it creates 4
  // nodes.
  const int end = first + TREE_NODE_BATCH < TREE_BLOCK_SLOTS ? first + TREE_NODE_BATCH : TREE_BLOCK_SLOTS;
  for (int s = first; s < end; s++) {
    block[s] = NODEcreate(tree->ctx, b * TREE_BLOCK_SLOTS + s, tree->debugFlag, tree->debugFile, tree->linear);
    // Counted at once, so that an unwinding in the batch frees what exists.
    tree->slotsUsed = s + 1;
  }
  // The first node of the batch is used now; the others remain in their slots for the scan above
  // to hand out on later calls.
  NODEinitChild(block[first], parent, tree->goal, tree->outsub);
  return block[first];
}

MINLPnode *TREEselect(const MINLPnode *previous, MINLPtree *tree, double incumbentValue) {
  // Null means that no open node is worth solving, but a rule outside 1 to 3 gives null as well,
  // so AUTO (0) must be replaced by a concrete rule before the search.
  switch (tree->selectRule) {
    case 1: return selectDepthFirst(tree, incumbentValue);
    case 2: return selectBestBound(tree, incumbentValue);
    case 3: {
      // Dive while the search goes deeper; once both children of the
      // previous node's parent have been branched, jump to the best bound.
      const MINLPnode *parent = previous != nullptr ? NODEgetParent(previous) : nullptr;
      const MINLPnode *down = parent != nullptr ? NODEgetChild1(parent) : nullptr;
      const MINLPnode *up = parent != nullptr ? NODEgetChild2(parent) : nullptr;
      // A missing previous node, parent or child leaves this false, and the search keeps diving.
      const bool bothBranched = down != nullptr && up != nullptr && NODEgetStatus(down) == NODE_BRANCHED &&
                                NODEgetStatus(up) == NODE_BRANCHED;
      return bothBranched ? selectBestBound(tree, incumbentValue) : selectDepthFirst(tree, incumbentValue);
    }
    default: return nullptr;
  }
}
