#include "minlp/search/branching.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include "core/memory.h"
#include "linalg/kernels/vector_helpers.h"
#include "minlp/search/minlp_driver.h"
#include "minlp/tree/pseudo_costs.h"

namespace {
// Candidates of the pseudo-cost rule must be at least this fractional.
constexpr double PSEUDO_FRACTION_TOL = 1e-4;

bool isIntegerType(int type) { return type == ODX_VARTYPE_INTEGER || type == ODX_VARTYPE_BINARY; }

bool isIntegral(double v, double tol) {
  double rounded;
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
    const double score = PSEUDOscore(drv->pseudoCosts, i, ceil(x[i]) - x[i], x[i] - floor(x[i]));
    if (score > best) {
      best = score;
      chosen = i;
    }
  }
  return chosen;
}

// A GUB with this many free members or fewer is left to the variable
// rules: splitting it would leave a side of one member.
constexpr int GUB_MIN_FREE_MEMBERS = 4;

void debugLine(const MINLPdriver *drv, const char *format, ...) __attribute__((format(printf, 2, 3)));
void debugLine(const MINLPdriver *drv, const char *format, ...) {
  if (!drv->debugFlag) return;
  va_list args;
  va_start(args, format);
  vfprintf(drv->debugFile, format, args);
  va_end(args);
}

void dumpChildren(const MINLPdriver *drv, const char *headline, const MINLPnode *node) {
  if (!drv->debugFlag) return;
  fputs(headline, drv->debugFile);
  NODEdump(drv->debugFile, NODEgetChild1(node), "New child 1");
  NODEdump(drv->debugFile, NODEgetChild2(node), "New child 2");
}

// A member of GUB g that the node leaves free: not fixed on the path and
// not put on the zero side of an earlier split of g.
bool isFreeMember(const MINLPnode *node, int g, int v) {
  return NODEisFixedOnPath(node, v) != 1 && NODEgubSide(node, g, v) != 0;
}

// Free members, fractional members and the highest priority of a
// fractional member, per GUB.
struct GubCounts {
  ScratchBlock<int> length, fractional, priority;
  int maxPriority = 0;
  GubCounts(ODX_context *ctx, int k) : length(ctx, k), fractional(ctx, k), priority(ctx, k) {}
};

void countGubs(const MINLPdriver *drv, const double *x, const MINLPnode *node, GubCounts *counts) {
  const ODX_context *ctx = drv->ctx;
  const ProblemData &p = ctx->problem;
  const bool priorities = p.numBranchPriorities > 0 && p.branchPriorities != nullptr;
  const MINLPgubSet *gubs = drv->gubs;
  int pos = -1;
  for (int g = GUBnextOrdered(gubs, &pos); g >= 0; g = GUBnextOrdered(gubs, &pos)) {
    counts->length.get()[g] = counts->fractional.get()[g] = counts->priority.get()[g] = 0;
    if (!GUBisEquality(gubs, g)) continue;
    debugLine(drv, "TBD counting GUB %d\n", g);
    int member = -1;
    for (int v = GUBnextMember(gubs, g, &member); v >= 0; v = GUBnextMember(gubs, g, &member)) {
      debugLine(drv, "TBD   testing var %d\n", v);
      if (!isFreeMember(node, g, v)) continue;
      debugLine(drv, "TBD     yes its included (var %d)\n", v);
      counts->length.get()[g]++;
      if (isIntegral(x[v], ctx->options.mip_integer_tol)) continue;
      counts->fractional.get()[g]++;
      if (priorities) {
        int &prio = counts->priority.get()[g];
        if (p.branchPriorities[v] > prio) prio = p.branchPriorities[v];
        if (p.branchPriorities[v] > counts->maxPriority) counts->maxPriority = p.branchPriorities[v];
      }
    }
  }
}

// The GUB to split: at least two fractional members; by priority when any
// is positive, else the longest, then the more fractional; -1 for none.
int chooseGub(const MINLPdriver *drv, const GubCounts &counts, int k) {
  const int *length = counts.length.get(), *fractional = counts.fractional.get(), *priority = counts.priority.get();
  int c = -1;
  for (int g = 0; g < k; g++) {
    debugLine(drv, "TBD considering GUB %d, num frac %d, length %d\n", g, fractional[g], length[g]);
    if (fractional[g] < 2) continue;
    if (c < 0) {
      c = g;
    } else if (counts.maxPriority > 0) {
      if (priority[c] < priority[g]) c = g;
    } else if (length[c] < length[g] || (length[c] == length[g] && fractional[c] < fractional[g])) {
      c = g;
    }
  }
  return c;
}

// Splits the free members of GUB g into two sides A and B, the first
// fractional member in A and the second in B, the rest by balance; then
// creates the child where B sums to zero and, explored first, the child
// where A sums to zero.
void branchOnGub(MINLPdriver *drv, int g, int freeMembers, const double *x, MINLPnode *node) {
  ODX_context *ctx = drv->ctx;
  const MINLPgubSet *gubs = drv->gubs;
  ScratchBlock<int> sideA(ctx, freeMembers), sideB(ctx, freeMembers);
  int *a = sideA.get(), *b = sideB.get();
  int numA = 0, numB = 0, fractionalSeen = 0;
  int member = -1;
  for (int v = GUBnextMember(gubs, g, &member); v >= 0; v = GUBnextMember(gubs, g, &member)) {
    if (!isFreeMember(node, g, v)) continue;
    const bool fractional = !isIntegral(x[v], ctx->options.mip_integer_tol);
    if (fractional && fractionalSeen < 2) {
      if (fractionalSeen++ == 0)
        a[numA++] = v;
      else
        b[numB++] = v;
    } else if (numA <= numB) {
      a[numA++] = v;
    } else {
      b[numB++] = v;
    }
  }
  const int constraint = GUBgetConstraint(gubs, g);
  MINLPnode *first = TREEnewNode(drv->tree, node);
  NODEsetGubBranch(first, ctx, g, constraint, numB, b, numA, a);
  NODEsetChild2(first, node);
  TREEaddActive(first, drv->tree);
  MINLPnode *second = TREEnewNode(drv->tree, node);
  NODEsetGubBranch(second, ctx, g, constraint, numA, a, numB, b);
  NODEsetChild1(second, node);
  TREEaddActive(second, drv->tree);
  dumpChildren(drv, "Added two new child nodes using GUB rule.\n", node);
}

// The GUB rule: true when the node was split on a GUB.
bool byGub(MINLPdriver *drv, const double *x, MINLPnode *node) {
  const int k = GUBgetNumber(drv->gubs);
  if (k == 0) return false;
  GubCounts counts(drv->ctx, k);
  countGubs(drv, x, node, &counts);
  const int c = chooseGub(drv, counts, k);
  if (c < 0 || counts.length.get()[c] < GUB_MIN_FREE_MEMBERS) return false;
  branchOnGub(drv, c, counts.length.get()[c], x, node);
  return true;
}

// With no fractional variable left, the first unfixed one (fraction 0).
int mostFractional(const MINLPdriver *drv, const double *x, const MINLPnode *node) {
  const ODX_context *ctx = drv->ctx;
  int chosen = -1;
  double best = -1.0;
  for (int i = 0; i < ctx->problem.n; i++) {
    if (!isCandidate(ctx, node, i)) continue;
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
  if (drv->ctx->options.mip_gub_branch == 1 && byGub(drv, x, node)) return;
  int var = byPriority(drv, x, node);
  if (var < 0 && (rule == 2 || rule == 3)) var = byPseudoCost(drv, x, node);
  if (var < 0) var = mostFractional(drv, x, node);
  if (var >= 0) BRANCHonVariable(drv, var, x, node);
}

void BRANCHonVariable(MINLPdriver *drv, int var, const double *x, MINLPnode *node) {
  ODX_context *ctx = drv->ctx;
  const double lo = NODEpathLowerBound(node, drv->lowerBounds, var);
  const double up = NODEpathUpperBound(node, drv->upperBounds, var);
  if (lo == up) return;
  double d = fmax(lo, floor(x[var]));
  double u = fmin(up, ceil(x[var]));
  // A point outside the node's bounds must still split them: the down
  // child's upper bound is kept within [lo, up], the up child's likewise.
  d = fmin(d, up);
  u = fmax(u, lo);
  if (d == u) {
    if (d == lo || u != up)
      u += 1.0;
    else
      d -= 1.0;
    d = fmax(d, lo);
    u = fmin(u, up);
  }
  MINLPnode *upChild = TREEnewNode(drv->tree, node);
  NODEsetVarBranch(upChild, ctx, var, BRANCH_UP, drv->lowerBounds, drv->upperBounds, u, up, drv->gubs);
  NODEsetChild2(upChild, node);
  TREEaddActive(upChild, drv->tree);
  MINLPnode *downChild = TREEnewNode(drv->tree, node);
  NODEsetVarBranch(downChild, ctx, var, BRANCH_DOWN, drv->lowerBounds, drv->upperBounds, lo, d, drv->gubs);
  NODEsetChild1(downChild, node);
  TREEaddActive(downChild, drv->tree);
  dumpChildren(drv, "Added two new child nodes.\n", node);
}
