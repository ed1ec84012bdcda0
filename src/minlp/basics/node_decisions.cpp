// The branching decisions a node carries, the fixings and bounds they add,
// and the queries along the path that read them.
#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "minlp/basics/gub_sets.h"
#include "minlp/basics/mip_node.h"

namespace {
// Fixing and bound lists grow by this many entries.
constexpr int LIST_STEP = 8;

// Room for one more entry in a list of `count` with `capacity`.
void growList(ODX_context *ctx, int count, int *capacity, int **vars, int **types, double **values) {
  // Room is added one step at a time, so callers ask before each single append: with 8 entries in
  // a capacity of 8 the lists go to 16. The capacity is raised only after the resizes, so it does
  // not run ahead of the arrays.
  if (count < *capacity) return;
  const uint64_t next = (uint64_t)*capacity + LIST_STEP;
  resizeInts(ctx, vars, next);
  if (types != nullptr) resizeInts(ctx, types, next);
  resizeDoubles(ctx, values, next);
  *capacity += LIST_STEP;
}

// An empty list leaves the target pointer as it was; readers go by the count stored beside it,
// which is then 0.
void copyList(ODX_context *ctx, int count, const int *from, int **to) {
  if (count <= 0) return;
  resizeInts(ctx, to, (uint64_t)count);
  memcpy(*to, from, sizeof(int) * count);
}

// Fixing var to 1 takes every other member of the GUB to 0.
void impliedByOne(MINLPnode *node, ODX_context *ctx, int var, const double *lower, const MINLPgubSet *gubs, int g) {
  int pos = -1;
  for (int j = GUBnextMember(gubs, g, &pos); j >= 0; j = GUBnextMember(gubs, g, &pos)) {
    // Members already fixed need no second entry, and those a GUB branch on the path put on the
    // zero side are passed over too.
    if (j == var || NODEisFixedOnPath(node, j) == 1 || NODEgubSide(node, g, j) == 0) continue;
    // A member whose path lower bound is above 0 cannot be taken to 0, so it gets no fixing.
    if (NODEpathLowerBound(node, lower, j) <= 0.0) NODEaddFixing(node, ctx, j, 0.0);
  }
}

// Fixing var to 0 in an equality GUB leaves one partner on its side
// (when only one is left) to carry the side's sum.
void impliedByZero(MINLPnode *node, ODX_context *ctx, int var, const double *lower, const double *upper,
                   const MINLPgubSet *gubs, int g) {
  // In an inequality GUB the members may all be 0, so a zero implies nothing for the others.
  if (GUBisEquality(gubs, g) != 1) return;
  // The side is -1 when no GUB branch on the path lists var; the unlisted members then form one
  // group.
  const int side = NODEgubSide(node, g, var);
  int partner = -1, pos = -1;
  for (int j = GUBnextMember(gubs, g, &pos); j >= 0; j = GUBnextMember(gubs, g, &pos)) {
    if (j == var || NODEisFixedOnPath(node, j) == 1 || NODEgubSide(node, g, j) != side) continue;
    // Two free members can share the sum in more than one way, so nothing is implied. With x1 + x2
    // + x3 = 1, x2 already at 0 and x1 now going to 0, x3 is the single partner and gets 1.
    if (partner >= 0) return;
    partner = j;
  }
  if (partner < 0) return;
  // The zero side sums to 0, so its last member goes to 0. On the one side, or in an unsplit GUB,
  // it goes to 1. A path bound that rules the value out suppresses the fixing.
  if (side == 0) {
    if (!(NODEpathLowerBound(node, lower, partner) > 0.0)) NODEaddFixing(node, ctx, partner, 0.0);
  } else if (!(NODEpathUpperBound(node, upper, partner) < 1.0)) {
    NODEaddFixing(node, ctx, partner, 1.0);
  }
}
}  // namespace

void NODEsetVarBranch(MINLPnode *node, ODX_context *ctx, int var, int direction, const double *lower,
                      const double *upper, double newLo, double newUp, const MINLPgubSet *gubs) {
  // The decision is stored before the implications are worked out, because the path queries they
  // use start at this node.
  node->nBranchDecType = BRANCH_VARIABLE;
  node->branchVar = var;
  node->branchDir = direction;
  node->branchLo = newLo;
  node->branchUp = newUp;
  // Implications need a branch that fixes the variable. A binary's up child [1, 1] runs
  // impliedByOne and its down child [0, 0] impliedByZero; a range such as [3, 5] stops here.
  if (ctx->options.mip_implications == 0 || newLo != newUp || gubs == nullptr) return;
  const double v = newLo;
  int pos = -1;
  for (int g = GUBnextContaining(gubs, var, &pos); g >= 0; g = GUBnextContaining(gubs, var, &pos)) {
    if (v == 1.0)
      impliedByOne(node, ctx, var, lower, gubs, g);
    else if (v == 0.0)
      impliedByZero(node, ctx, var, lower, upper, gubs, g);
  }
}

// The two lists are copied into the node, so the caller keeps its own arrays. Each count is set
// after its copy.
void NODEsetGubBranch(MINLPnode *node, ODX_context *ctx, int gubIndex, int gubConstraint, int numZero,
                      const int *zeroVars, int numOne, const int *oneVars) {
  node->nBranchDecType = BRANCH_GUB;
  node->gubIndex = gubIndex;
  node->gubConstraint = gubConstraint;
  copyList(ctx, numZero, zeroVars, &node->gubZeroVars);
  node->numGubZero = numZero;
  copyList(ctx, numOne, oneVars, &node->gubOneVars);
  node->numGubOne = numOne;
}

// A decision recorded earlier stays; only a node still at BRANCH_NONE is marked.
void NODEsetNoBranch(MINLPnode *node) {
  if (node->nBranchDecType == BRANCH_NONE) node->nBranchDecType = BRANCH_NO_DECISION;
}

// Appends without looking for an earlier entry of the same variable, so callers test
// NODEisFixedOnPath first where a repeat matters.
double NODEaddFixing(MINLPnode *node, ODX_context *ctx, int var, double value) {
  growList(ctx, node->numFixed, &node->fixedCapacity, &node->fixedVars, nullptr, &node->fixedValues);
  node->fixedVars[node->numFixed] = var;
  node->fixedValues[node->numFixed] = value;
  node->numFixed++;
  return value;
}

double NODEaddBound(MINLPnode *node, ODX_context *ctx, int var, int type, double value) {
  growList(ctx, node->numBounds, &node->boundsCapacity, &node->boundVars, &node->boundTypes, &node->boundValues);
  node->boundVars[node->numBounds] = var;
  node->boundTypes[node->numBounds] = type;
  node->boundValues[node->numBounds] = value;
  node->numBounds++;
  return value;
}

// Takes the largest of the original bound and the bounds set along the path, so the order of the
// walk does not matter: 0 originally, 2 at an ancestor and 3 here give 3.
double NODEpathLowerBound(const MINLPnode *node, const double *lower, int var) {
  double v = lower[var];
  for (const MINLPnode *q = node; q != nullptr; q = q->parent) {
    if (!NODEconstrainsVar(q, var)) continue;
    const double own = NODEownLowerBound(q, var);
    if (own >= v) v = own;
  }
  return v;
}

double NODEpathUpperBound(const MINLPnode *node, const double *upper, int var) {
  double v = upper[var];
  for (const MINLPnode *q = node; q != nullptr; q = q->parent) {
    if (!NODEconstrainsVar(q, var)) continue;
    const double own = NODEownUpperBound(q, var);
    if (own <= v) v = own;
  }
  return v;
}

// A variable counts as fixed when a single node gives it equal bounds. Bounds that meet only
// across two nodes, or in the original arrays, are not noticed here.
int NODEisFixedOnPath(const MINLPnode *node, int var) {
  for (const MINLPnode *q = node; q != nullptr; q = q->parent)
    if (NODEconstrainsVar(q, var) && NODEownUpperBound(q, var) == NODEownLowerBound(q, var)) return 1;
  return 0;
}

// The nearest GUB branch on g that lists var decides: 0 for its zero list, 1 for its one list. A
// branch on g that does not list var lets the walk go on to the ancestors.
int NODEgubSide(const MINLPnode *node, int g, int var) {
  for (const MINLPnode *q = node; q != nullptr; q = q->parent) {
    if (q->nBranchDecType != BRANCH_GUB || q->gubIndex != g) continue;
    for (int k = 0; k < q->numGubZero; k++)
      if (q->gubZeroVars[k] == var) return 0;
    for (int k = 0; k < q->numGubOne; k++)
      if (q->gubOneVars[k] == var) return 1;
  }
  return -1;
}
