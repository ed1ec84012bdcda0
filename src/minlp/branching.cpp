/*
 * Chooses the variable a node is split on at a point x and hangs the two resulting children into
 * the tree. BRANCHselect tries the user's priorities, then pseudo-costs if the rule asks for them,
 * then the largest fraction; a rule with no choice answers -1 and passes the turn on.
 * BRANCHonVariable divides the variable's interval on the path between an up and a down child.
 * With no unfixed integer variable the node gets no children.
 */
#include "minlp/branching.h"

#include <math.h>

#include "linalg/vector_helpers.h"
#include "minlp/minlp_driver.h"
#include "minlp/pseudo_costs.h"

namespace {
// Candidates of the pseudo-cost rule must be at least this fractional.
constexpr double PSEUDO_FRACTION_TOL = 1e-4;

bool isIntegerType(int type) { return type == ODX_VARTYPE_INTEGER || type == ODX_VARTYPE_BINARY; }

bool isIntegral(double v, double tol) {
  int rounded;
  return roundIfIntegral(&rounded, tol, v) != 0;
}

// The unfixed integer variables of the node that the rule may branch on.
bool isCandidate(const ODX_context *ctx, const MINLPnode *node, int i) {
  return isIntegerType(ctx->problem.xType[i]) && NODEisFixedOnPath(node, i) != 1;
}

int byPriority(const MINLPdriver *drv, const double *x, const MINLPnode *node) {
  const ODX_context *ctx = drv->ctx;
  const ProblemData &p = ctx->problem;
  if (p.numBranchPriorities <= 0 || p.branchPriorities == nullptr) return -1;
  int chosen = -1;
  for (int i = 0; i < p.n; i++) {
    if (p.branchPriorities[i] <= 0 || !isCandidate(ctx, node, i)) continue;
    if (isIntegral(x[i], ctx->options.mip_integer_tol)) continue;
    // The strict comparison gives ties to the lowest index; variables without a positive priority
    // never get this far.
    if (chosen < 0 || p.branchPriorities[i] > p.branchPriorities[chosen]) chosen = i;
  }
  return chosen;
}

int byPseudoCost(const MINLPdriver *drv, const double *x, const MINLPnode *node) {
  const ODX_context *ctx = drv->ctx;
  if (drv->pseudoCosts == nullptr) return -1;
  int chosen = -1;
  double best = -1.0;
  for (int i = 0; i < ctx->problem.n; i++) {
    if (!isCandidate(ctx, node, i) || isIntegral(x[i], PSEUDO_FRACTION_TOL)) continue;
    // The distance up is passed before the distance down: x = 2.3 gives 0.7 and 0.3.
    const double score = PSEUDOscore(drv->pseudoCosts, i, ceil(x[i]) - x[i], x[i] - floor(x[i]));
    if (score > best) {
      best = score;
      chosen = i;
    }
  }
  return chosen;
}

// With no fractional variable left, the first unfixed one (fraction 0).
int mostFractional(const MINLPdriver *drv, const double *x, const MINLPnode *node) {
  const ODX_context *ctx = drv->ctx;
  int chosen = -1;
  double best = -1.0;
  for (int i = 0; i < ctx->problem.n; i++) {
    if (!isCandidate(ctx, node, i)) continue;
    // The distance to the nearest integer, at most 0.5: 2.3 gives 0.3. Since best starts at -1,
    // even a fraction of 0 can be chosen.
    const double fraction = fmin(x[i] - floor(x[i]), ceil(x[i]) - x[i]);
    if (fraction > best) {
      best = fraction;
      chosen = i;
    }
  }
  return chosen;
}
}  // namespace

void BRANCHselect(MINLPdriver *drv, const double *x, MINLPnode *node) {
  const int rule = drv->ctx->options.mip_branchrule;
  int var = byPriority(drv, x, node);
  if (var < 0 && (rule == 2 || rule == 3)) var = byPseudoCost(drv, x, node);
  if (var < 0) var = mostFractional(drv, x, node);
  if (var >= 0) BRANCHonVariable(drv, var, x, node);
}

void BRANCHonVariable(MINLPdriver *drv, int var, const double *x, MINLPnode *node) {
  ODX_context *ctx = drv->ctx;
  const double lo = NODEpathLowerBound(node, drv->lowerBounds, var);
  const double up = NODEpathUpperBound(node, drv->upperBounds, var);
  // Bounds that meet leave nothing to split, also where NODEisFixedOnPath did not see it because
  // they come from different nodes.
  if (lo == up) return;
  // For x = 2.3 in [0, 5] this gives d = 2 and u = 3, hence the children [0, 2] and [3, 5].
  double d = fmax(lo, floor(x[var]));
  double u = fmin(up, ceil(x[var]));
  // A point outside the node's bounds must still split them: the down
  // child's upper bound is kept within [lo, up], the up child's likewise.
  d = fmin(d, up);
  u = fmax(u, lo);
  // An integral or clipped point gives d == u, and both children would hold that value. In [0, 5],
  // x = 2 moves u to 3, giving [0, 2] and [3, 5]; x = 5 moves d to 4, giving [0, 4] and [5, 5].
  if (d == u) {
    if (d == lo || u != up)
      u += 1.0;
    else
      d -= 1.0;
    d = fmax(d, lo);
    u = fmin(u, up);
  }
  MINLPnode *upChild = TREEnewNode(drv->tree, node);
  // The decision is recorded and the child linked to its parent before the tree takes it as
  // active.
  NODEsetVarBranch(upChild, ctx, var, BRANCH_UP, drv->lowerBounds, drv->upperBounds, u, up, drv->gubs);
  NODEsetChild2(upChild, node);
  TREEaddActive(upChild, drv->tree);
  MINLPnode *downChild = TREEnewNode(drv->tree, node);
  NODEsetVarBranch(downChild, ctx, var, BRANCH_DOWN, drv->lowerBounds, drv->upperBounds, lo, d, drv->gubs);
  NODEsetChild1(downChild, node);
  TREEaddActive(downChild, drv->tree);
}
