/*
 * Manages the nodes of a branch-and-bound tree: their life cycle, relaxation bounds, own
 * restrictions on variables and nested solver pieces. A node from NODEcreate is placed in the tree
 * by NODEinitChild; when it ends, NODEfinish leaves its status and bound in the parent and clears
 * it. NODEpropagateBound carries bounds upward, reading live children directly and finished ones
 * from the values their parent kept. The limits on a variable are found by combining what each
 * node on the path to the root adds. Solver pieces survive clearing, so a node can be used again
 * without losing them.
 */
#include "minlp/basics/mip_node.h"

#include <math.h>
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"

namespace {
constexpr double INF = 1e20;

// The bound of a node that has none: the weakest for its sense.
double openBound(int objGoal) { return objGoal == ODX_OBJGOAL_MAXIMIZE ? INF : -INF; }
}  // namespace

// Sets just the identity and debug settings; the node counts as unused until NODEinitChild runs.
MINLPnode *NODEcreate(ODX_context *ctx, int id, int mipDebug, FILE *debugLog, int linearProblem) {
  MINLPnode *node = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&node), sizeof(MINLPnode));
  node->id = id;
  node->mipDebug = mipDebug;
  node->debugLog = debugLog;
  node->linearProblem = linearProblem;
  node->isUnused = 1;
  node->reuseSolver = 0;
  return node;
}

// Links the child to its parent but not the other way round; NODEsetChild1 and NODEsetChild2 do
// that. NODEclear must come first, because it frees the old lists and marks the node unused, which
// is undone right after.
void NODEinitChild(MINLPnode *node, MINLPnode *parent, int objGoal, int outsub) {
  NODEclear(node);
  node->isUnused = 0;
  node->parent = parent;
  node->child1 = nullptr;
  node->child2 = nullptr;
  node->child1Status = 0;
  node->child2Status = 0;
  node->objGoal = objGoal;
  // The worst value for the sense, opposite to openBound: no solution is known yet, whereas a
  // missing bound must rule nothing out.
  node->relaxedObj = objGoal == ODX_OBJGOAL_MAXIMIZE ? -INF : INF;
  node->outsub = outsub;
  node->status = NODE_NOT_FINISHED;
  node->level = parent == nullptr ? 0 : parent->level + 1;
  node->hasRelaxedSolution = 0;
  node->hasBound = 0;
  node->nBranchDecType = BRANCH_NONE;
  node->branchVar = -1;
  node->branchLo = -INF;
  node->branchUp = INF;
  node->gubIndex = -1;
  node->gubConstraint = 0;
  node->numGubZero = node->numGubOne = 0;
  node->numFixed = node->fixedCapacity = 0;
  node->numBounds = node->boundsCapacity = 0;
  node->isNLP = -1;
  node->isFeasibility = node->isFeasPump = node->isMPEC = node->isStrongBranch = 0;
  node->hasIntegerRef = 0;
}

void NODEclear(MINLPnode *node) {
  // Every block is freed whatever the flags and counts say: an empty list
  // or an unflagged solution may still hold its block.
  freeDoubles(&node->relaxedX);
  freeInts(&node->varStatus);
  freeInts(&node->conStatus);
  freeInts(&node->gubZeroVars);
  freeInts(&node->gubOneVars);
  freeInts(&node->fixedVars);
  freeDoubles(&node->fixedValues);
  freeInts(&node->boundVars);
  freeInts(&node->boundTypes);
  freeDoubles(&node->boundValues);
  freeDoubles(&node->integerRef);

  const int id = node->id;
  const int mipDebug = node->mipDebug;
  FILE *const debugLog = node->debugLog;
  const int linearProblem = node->linearProblem;
  // Carries the solver pieces around the memset. NODEattachSolver also sets reuseSolver, so the
  // flag has to be reset after it.
  NodeSolverPieces kept{};
  NODEgetSolver(node, &kept);
  memset(node, 0, sizeof *node);
  node->id = id;
  node->mipDebug = mipDebug;
  node->debugLog = debugLog;
  node->linearProblem = linearProblem;
  NODEattachSolver(&kept, node);
  node->reuseSolver = 0;
  node->isUnused = 1;
}

// A branched or unfinished node only records its status and keeps its data and its place in the
// tree. A root has no parent to report to and is not cleared here either.
void NODEfinish(int status, MINLPnode *node) {
  node->status = status;
  if (status < NODE_INTEGER_FEASIBLE || status > NODE_SOLVER_ERROR) return;
  MINLPnode *p = node->parent;
  if (p == nullptr) return;
  // A node that is not child1 is taken to be child2, so the parent's links must be set beforehand.
  // Status and bound are copied before NODEclear wipes them. The parent link is wiped too, so
  // calling NODEpropagateBound on this node afterwards does nothing.
  if (p->child1 == node) {
    p->child1Status = status;
    p->child1Bound = NODEgetBound(node);
    p->child1 = nullptr;
  } else {
    p->child2Status = status;
    p->child2Bound = NODEgetBound(node);
    p->child2 = nullptr;
  }
  NODEclear(node);
}

double NODEgetBound(const MINLPnode *node) {
  return node->hasBound ? node->relaxBound : openBound(node->objGoal);
}

void NODEsetBound(MINLPnode *node, double value) {
  node->hasBound = 1;
  node->relaxBound = value;
}

// A child with this bound drops out of the min or max in NODEpropagateBound, so the parent follows
// its other child alone.
void NODEsetWorstBound(MINLPnode *node) {
  node->hasBound = 1;
  node->relaxBound = node->objGoal == ODX_OBJGOAL_MAXIMIZE ? -INF : INF;
}

namespace {
// A nonzero status marks a finished child, as NODEinitChild starts it at 0 and NODEfinish stores
// at least 2. A child neither linked nor finished yields the open bound, which keeps the parent
// from being tightened too early.
double childBound(const MINLPnode *p, const MINLPnode *child, int childStatus, double childBoundValue) {
  if (child != nullptr) return NODEgetBound(child);
  if (childStatus != 0) return childBoundValue;
  return openBound(p->objGoal);
}
}  // namespace

// A parent can be no better than its best child: when minimizing, children at 7 and 6 lift a
// parent bound of 5 to 6. The climb stops at the first ancestor that would not strictly tighten,
// so bounds never weaken here. The node's own bound must be set before the call.
void NODEpropagateBound(MINLPnode *node) {
  for (MINLPnode *q = node; q->parent != nullptr;) {
    MINLPnode *p = q->parent;
    const double cur = NODEgetBound(p);
    const double b1 = childBound(p, p->child1, p->child1Status, p->child1Bound);
    const double b2 = childBound(p, p->child2, p->child2Status, p->child2Bound);
    double next;
    if (p->objGoal == ODX_OBJGOAL_MINIMIZE) {
      next = fmin(b1, b2);
      if (!(next > cur)) return;
    } else if (p->objGoal == ODX_OBJGOAL_MAXIMIZE) {
      next = fmax(b1, b2);
      if (!(next < cur)) return;
    } else {
      return;
    }
    NODEsetBound(p, next);
    q = p;
  }
}

// Covers this node alone, not its ancestors. The largest of the branch limit, the fixings and the
// type 1 bounds wins if var appears more than once. Without a decision the lists are not looked
// at.
double NODEownLowerBound(const MINLPnode *node, int var) {
  if (node->nBranchDecType == BRANCH_NONE) return -INF;
  double v = node->nBranchDecType == BRANCH_VARIABLE && node->branchVar == var ? node->branchLo : -INF;
  for (int k = 0; k < node->numFixed; k++)
    if (node->fixedVars[k] == var) v = fmax(v, node->fixedValues[k]);
  for (int k = 0; k < node->numBounds; k++)
    if (node->boundVars[k] == var && node->boundTypes[k] == 1) v = fmax(v, node->boundValues[k]);
  return v;
}

// The smallest limit wins here: branchUp = 4 with a type 2 bound of 3 gives 3. A fixing counts in
// both this and the lower query, which pins the variable.
double NODEownUpperBound(const MINLPnode *node, int var) {
  if (node->nBranchDecType == BRANCH_NONE) return INF;
  double v = node->nBranchDecType == BRANCH_VARIABLE && node->branchVar == var ? node->branchUp : INF;
  for (int k = 0; k < node->numFixed; k++)
    if (node->fixedVars[k] == var) v = fmin(v, node->fixedValues[k]);
  for (int k = 0; k < node->numBounds; k++)
    if (node->boundVars[k] == var && node->boundTypes[k] == 2) v = fmin(v, node->boundValues[k]);
  return v;
}

// Reports var as soon as it is named, even if the value tightens nothing. gubZeroVars and
// gubOneVars are not consulted; a GUB decision is counted as rows by NODEcountGubRows.
int NODEconstrainsVar(const MINLPnode *node, int var) {
  if (node->nBranchDecType == BRANCH_NONE) return 0;
  if (node->nBranchDecType == BRANCH_VARIABLE && node->branchVar == var) return 1;
  for (int k = 0; k < node->numFixed; k++)
    if (node->fixedVars[k] == var) return 1;
  for (int k = 0; k < node->numBounds; k++)
    if (node->boundVars[k] == var) return 1;
  return 0;
}

// Works in place, so lower and upper must already hold starting bounds for variables 0 to count -
// 1. Since just max and min are taken, walking from the node up to the root gives the same result
// as the reverse.
void NODEtightenBounds(const MINLPnode *node, int count, double *lower, double *upper) {
  for (const MINLPnode *q = node; q != nullptr; q = q->parent) {
    if (q->nBranchDecType == BRANCH_NONE) continue;
    for (int i = 0; i < count; i++) {
      lower[i] = fmax(lower[i], NODEownLowerBound(q, i));
      upper[i] = fmin(upper[i], NODEownUpperBound(q, i));
    }
  }
}

// Each GUB decision on the path counts as two rows that together hold its zero and one lists: 3
// and 2 variables give 2 rows and 5 nonzeros.
void NODEcountGubRows(const MINLPnode *node, int *rows, int *nonzeros) {
  *rows = 0;
  *nonzeros = 0;
  for (const MINLPnode *q = node; q != nullptr; q = q->parent) {
    if (q->nBranchDecType != BRANCH_GUB) continue;
    *rows += 2;
    *nonzeros += q->numGubZero + q->numGubOne;
  }
}

// x needs room for numStoredVars values and is left untouched when 0 is returned.
int NODEgetRelaxedX(const MINLPnode *node, double *x) {
  if (node->hasRelaxedSolution == 0) return 0;
  memcpy(x, node->relaxedX, sizeof(double) * node->numStoredVars);
  return 1;
}

// Stores all n values, continuous ones included, though the comparison skips those. The block is
// kept for later calls until NODEclear frees it.
void NODEstoreIntegers(const double *x, ODX_context *ctx, MINLPnode *node) {
  const int n = ctx->problem.n;
  node->hasIntegerRef = 1;
  if (node->integerRef == nullptr) resizeDoubles(ctx, &node->integerRef, (uint64_t)n);
  memcpy(node->integerRef, x, sizeof(double) * n);
}

// The comparison is exact, so 3 and 3.0000001 differ, and a NaN differs from everything. Without a
// stored reference the answer is 0.
int NODEsameIntegers(const double *x, const ODX_context *ctx, const MINLPnode *node) {
  if (node->hasIntegerRef == 0) return 0;
  const ProblemData &p = ctx->problem;
  for (int i = 0; i < p.n; i++) {
    if (p.xType[i] != ODX_VARTYPE_INTEGER && p.xType[i] != ODX_VARTYPE_BINARY) continue;
    if (!(node->integerRef[i] == x[i])) return 0;
  }
  return 1;
}

// Copies pointers only, so node and pieces refer to the same blocks afterwards.
ODX_context *NODEgetSolver(const MINLPnode *node, NodeSolverPieces *pieces) {
  pieces->solver = node->solver;
  pieces->subproblem = node->subproblem;
  pieces->xSub = node->xSub;
  pieces->lambdaSub = node->lambdaSub;
  pieces->cSub = node->cSub;
  pieces->objGradSub = node->objGradSub;
  pieces->jacSub = node->jacSub;
  pieces->hessSub = node->hessSub;
  pieces->hessVecSub = node->hessVecSub;
  pieces->xOrig = node->xOrig;
  pieces->lambdaOrig = node->lambdaOrig;
  return node->solver;
}

// Overwrites the node's pointers without freeing what they held, so those blocks must be gone or
// held elsewhere.
void NODEattachSolver(const NodeSolverPieces *pieces, MINLPnode *node) {
  node->solver = pieces->solver;
  node->subproblem = pieces->subproblem;
  node->xSub = pieces->xSub;
  node->lambdaSub = pieces->lambdaSub;
  node->cSub = pieces->cSub;
  node->objGradSub = pieces->objGradSub;
  node->jacSub = pieces->jacSub;
  node->hessSub = pieces->hessSub;
  node->hessVecSub = pieces->hessVecSub;
  node->xOrig = pieces->xOrig;
  node->lambdaOrig = pieces->lambdaOrig;
  node->reuseSolver = 1;
}

int mipCallNodeCallback(ODX_context *ctx, MINLPnode *node, void *userParams) {
  ODX_callback *callback = ctx->callbacks.mipNodeCallback;
  if (callback == nullptr) return 0;
  double obj = 0.0;
  // Refreshes the buffers so that the callback sees the solver's current solution. Without a
  // solver, obj stays 0 and the buffers are passed as they are.
  if (node->solver != nullptr) {
    int status = 0;
    ODX_get_solution(node->solver, &status, &obj, node->xSub, node->lambdaSub);
    if (node->cSub != nullptr) ODX_get_constraint_values(node->solver, node->cSub);
  }
  const ProblemData &p = ctx->problem;
  const int result = callback(ODX_NODEDONE, p.n, p.m, p.nnzJ, p.nnzH, node->xSub, node->lambdaSub, &obj, node->cSub,
                              nullptr, nullptr, nullptr, nullptr, userParams);
  // Positive results also mean that the search goes on.
  if (result >= 0) return 0;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  // A negative result ends the solve. User termination keeps its code, while every other negative
  // value becomes ODX_RC_CALLBACK_ERR, so the raw value shows up only in the message.
  if (result == ODX_RC_USER_TERMINATION) {
    printMessage(ctx, "\nEXIT: User routine for node_callback returned %d.\n", result);
    ctx->returnCode = ODX_RC_USER_TERMINATION;
  } else {
    printMessage(ctx, "\nERROR: User routine for node_callback returned %d.\n", result);
    printMessage(ctx, "       User's node operation apparently failed.\n");
    ctx->returnCode = ODX_RC_CALLBACK_ERR;
  }
  return ctx->returnCode;
}
