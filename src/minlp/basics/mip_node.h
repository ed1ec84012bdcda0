// MINLPnode: one node of the mixed-integer search.  A node keeps only what
// its own branching decision adds; the bounds of its subproblem are
// gathered along the path to the root.
#pragma once

#include <stdio.h>

#include "core/context.h"

struct NODEsubproblem;

// Node status values.
enum NodeStatus {
  NODE_NOT_FINISHED = 0,
  NODE_BRANCHED = 1,
  NODE_INTEGER_FEASIBLE = 2,
  NODE_BOUND_NOT_GOOD_ENOUGH = 3,
  NODE_INFEASIBLE = 4,
  NODE_SOLVER_ERROR = 5,
};

// Branching decision kinds (nBranchDecType).
enum BranchDecision {
  BRANCH_NONE = 0,
  BRANCH_VARIABLE = 1,
  BRANCH_GUB = 2,
  BRANCH_NO_DECISION = 3,
};

struct MINLPnode {
  int id;  // -1 for the tree's root and the heuristic's node
  int isUnused;
  MINLPnode *parent;
  MINLPnode *child1;  // down branch
  MINLPnode *child2;  // up branch
  int status;
  int level;
  int hasRelaxedSolution;
  double relaxedObj;
  double *relaxedX;
  int *varStatus;
  int *conStatus;
  int numStoredVars;
  int numStoredCons;
  int objGoal;
  int hasBound;
  double relaxBound;
  int child1Status;
  int child2Status;
  double child1Bound;
  double child2Bound;
  int nBranchDecType;
  int branchVar;
  int branchDir;  // 1 down, 2 up
  double branchLo;
  double branchUp;
  int gubIndex;
  int gubConstraint;
  int numGubZero;
  int *gubZeroVars;
  int numGubOne;
  int *gubOneVars;
  int numFixed;
  int fixedCapacity;
  int *fixedVars;
  double *fixedValues;
  int numBounds;
  int boundsCapacity;
  int *boundVars;
  int *boundTypes;  // 1 lower, 2 upper
  double *boundValues;
  int isNLP;  // 1 NLP, 0 HQG LP master, -1 not built yet
  int isFeasibility;
  int isFeasPump;
  int isStrongBranch;
  int isMPEC;
  int hasIntegerRef;
  double *integerRef;
  int reuseSolver;
  int mipDebug;
  int outsub;
  FILE *debugLog;
  int linearProblem;
  NODEsubproblem *subproblem;
  ODX_context *solver;
  double *xSub;
  double *lambdaSub;
  double *cSub;
  double *objGradSub;
  double *jacSub;
  double *hessSub;
  double *hessVecSub;
  int pendingRequest;
  int pendingCode;
  double *xOrig;
  double *lambdaOrig;
};

// The nested solver pieces a node holds, handed from node to node when
// one instance serves many.
struct NodeSolverPieces {
  ODX_context *solver;
  NODEsubproblem *subproblem;
  double *xSub;
  double *lambdaSub;
  double *cSub;
  double *objGradSub;
  double *jacSub;
  double *hessSub;
  double *hessVecSub;
  double *xOrig;
  double *lambdaOrig;
};

// Life cycle (all allocation through ctx, the MIP problem's context).
MINLPnode *NODEcreate(ODX_context *ctx, int id, int mipDebug, FILE *debugLog, int linearProblem);
void NODEinitChild(MINLPnode *node, MINLPnode *parent, int objGoal, int outsub);
// Frees the node's lists and blocks and zeroes it, keeping its id, debug
// settings and nested solver instance (NODEreset in node_solver.h frees
// that too); the node is unused after it.
void NODEclear(MINLPnode *node);
void NODEfinish(int status, MINLPnode *node);

// Links and plain accessors.
inline int NODEgetId(const MINLPnode *node) { return node->id; }
inline int NODEisUnused(const MINLPnode *node) { return node->isUnused; }
inline MINLPnode *NODEgetParent(const MINLPnode *node) { return node->parent; }
inline MINLPnode *NODEgetChild1(const MINLPnode *node) { return node->child1; }
inline MINLPnode *NODEgetChild2(const MINLPnode *node) { return node->child2; }
inline void NODEsetChild1(MINLPnode *child, MINLPnode *node) { node->child1 = child; }
inline void NODEsetChild2(MINLPnode *child, MINLPnode *node) { node->child2 = child; }
inline int NODEisRoot(const MINLPnode *node) { return node->parent == nullptr ? 1 : 0; }
inline int NODEgetStatus(const MINLPnode *node) { return node->status; }
inline int NODEgetLevel(const MINLPnode *node) { return node->level; }
inline double NODEgetRelaxedObj(const MINLPnode *node) { return node->relaxedObj; }
inline void NODEsetReuse(MINLPnode *node, int flag) { node->reuseSolver = flag; }

// Relaxation bound.
double NODEgetBound(const MINLPnode *node);
void NODEsetBound(MINLPnode *node, double value);
void NODEsetWorstBound(MINLPnode *node);
void NODEpropagateBound(MINLPnode *node);

// Queries along the path from the node to the root.
double NODEownLowerBound(const MINLPnode *node, int var);
double NODEownUpperBound(const MINLPnode *node, int var);
int NODEconstrainsVar(const MINLPnode *node, int var);
void NODEtightenBounds(const MINLPnode *node, int count, double *lower, double *upper);
void NODEcountGubRows(const MINLPnode *node, int *rows, int *nonzeros);

// Stored results.
int NODEgetRelaxedX(const MINLPnode *node, double *x);
void NODEstoreIntegers(const double *x, ODX_context *ctx, MINLPnode *node);
int NODEsameIntegers(const double *x, const ODX_context *ctx, const MINLPnode *node);

// Nested solver sharing.
ODX_context *NODEgetSolver(const MINLPnode *node, NodeSolverPieces *pieces);
void NODEattachSolver(const NodeSolverPieces *pieces, MINLPnode *node);

// The application's node callback for a finished node: 0, -500 or -504.
int mipCallNodeCallback(ODX_context *ctx, MINLPnode *node, void *userParams);

// Branching decisions and what they add.
struct MINLPgubSet;
inline int NODEgetBranchVar(const MINLPnode *node) {
  return node->nBranchDecType == BRANCH_VARIABLE ? node->branchVar : -1;
}
inline int NODEgetBranchDir(const MINLPnode *node) {
  return node->nBranchDecType == BRANCH_VARIABLE ? node->branchDir : -1;
}
inline double NODEgetBranchLo(const MINLPnode *node) {
  return node->nBranchDecType == BRANCH_VARIABLE ? node->branchLo : -1e20;
}
inline double NODEgetBranchUp(const MINLPnode *node) {
  return node->nBranchDecType == BRANCH_VARIABLE ? node->branchUp : 1e20;
}
// lower and upper are the global variable bounds (n each); with
// mip_implications a fixing also fixes partners in the GUBs of the variable.
void NODEsetVarBranch(MINLPnode *node, ODX_context *ctx, int var, int direction, const double *lower,
                      const double *upper, double newLo, double newUp, const MINLPgubSet *gubs);
void NODEsetGubBranch(MINLPnode *node, ODX_context *ctx, int gubIndex, int gubConstraint, int numZero,
                      const int *zeroVars, int numOne, const int *oneVars);
void NODEsetNoBranch(MINLPnode *node);
double NODEaddFixing(MINLPnode *node, ODX_context *ctx, int var, double value);
double NODEaddBound(MINLPnode *node, ODX_context *ctx, int var, int type, double value);

// The variable's bounds at the node: the global ones tightened along the
// path.
double NODEpathLowerBound(const MINLPnode *node, const double *lower, int var);
double NODEpathUpperBound(const MINLPnode *node, const double *upper, int var);
// 1 when one node of the path fixes the variable by itself.
int NODEisFixedOnPath(const MINLPnode *node, int var);
// 0 (zero side) or 1 (one side) of the nearest GUB decision on g that
// names var; -1 when none does.
int NODEgubSide(const MINLPnode *node, int g, int var);

// Writes the node to the MIP debug log f under title (nothing for a null
// file); the callers dump only with mip_debug 1.
void NODEdump(FILE *f, const MINLPnode *node, const char *title);
