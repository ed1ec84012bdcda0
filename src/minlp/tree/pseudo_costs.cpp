/*
 * Keeps an estimate, per integer variable and direction, of how much the relaxation objective
 * changes per unit of movement, and turns it into branching scores. PSEUDOinit seeds the
 * estimates, PSEUDOupdate averages in observations from solved children, and refresh then spreads
 * the overall mean to directions not yet observed. PSEUDOscore reads the result, so the seeding
 * has to come first.
 */
#include "minlp/tree/pseudo_costs.h"

#include <math.h>

#include "core/memory.h"

namespace {
constexpr double INF = 1e20;

bool isIntegerType(int type) { return type == ODX_VARTYPE_INTEGER || type == ODX_VARTYPE_BINARY; }

// Once anything was observed, the unobserved directions take the mean of
// the observed ones instead of their gradient-based start values.
void refresh(ODX_context *ctx, MINLPpseudoCosts *pc) {
  const ProblemData &p = ctx->problem;
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < p.n; i++) {
    if (pc->downCounts[i] > 0) {
      sum += pc->downValues[i];
      count++;
    }
    if (pc->upCounts[i] > 0) {
      sum += pc->upValues[i];
      count++;
    }
  }
  // This is a mean of means, not weighted by counts: a direction averaging 4 over three
  // observations and one at 8 after a single observation give 6, not 5.
  pc->average = count > 0 ? sum / count : -1.0;
  if (pc->average < 0.0) return;
  for (int i = 0; i < p.n; i++) {
    if (!isIntegerType(p.xType[i])) continue;
    // The count stays 0, so a filled-in value follows the average at each refresh until a real
    // observation replaces it.
    if (pc->downCounts[i] == 0) pc->downValues[i] = pc->average;
    if (pc->upCounts[i] == 0) pc->upValues[i] = pc->average;
  }
}
}  // namespace

MINLPpseudoCosts *PSEUDOcreate(ODX_context *ctx) {
  const uint64_t n = (uint64_t)ctx->problem.n;
  MINLPpseudoCosts *pc = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&pc), sizeof(MINLPpseudoCosts));
  try {
    pc->ctx = ctx;
    resizeDoubles(ctx, &pc->downValues, n);
    resizeDoubles(ctx, &pc->upValues, n);
    resizeDoubles(ctx, &pc->downSums, n);
    resizeDoubles(ctx, &pc->upSums, n);
    resizeInts(ctx, &pc->downCounts, n);
    resizeInts(ctx, &pc->upCounts, n);
  } catch (...) {
    PSEUDOfree(pc);
    throw;
  }
  pc->average = -1.0;
  return pc;
}

void PSEUDOfree(MINLPpseudoCosts *pc) {
  if (pc == nullptr) return;
  freeDoubles(&pc->downValues);
  freeDoubles(&pc->upValues);
  freeDoubles(&pc->downSums);
  freeDoubles(&pc->upSums);
  freeInts(&pc->downCounts);
  freeInts(&pc->upCounts);
  freeBlock(reinterpret_cast<void **>(&pc));
}

void PSEUDOinit(const double *objGrad, MINLPpseudoCosts *pc) {
  const ProblemData &p = pc->ctx->problem;
  for (int i = 0; i < p.n; i++) {
    // The -1 marks variables that are not integer; refresh skips them as well.
    const double v = isIntegerType(p.xType[i]) ? fabs(objGrad[i]) : -1.0;
    pc->downValues[i] = v;
    pc->upValues[i] = v;
  }
  pc->initialised = 1;
}

void PSEUDOupdate(ODX_context *ctx, int var, int direction, MINLPpseudoCosts *pc, double value) {
  if (direction == BRANCH_DOWN) {
    pc->downSums[var] += value;
    pc->downCounts[var]++;
    // Observations 5 and then 3 give 8 / 2 = 4.
    pc->downValues[var] = pc->downCounts[var] == 1 ? value : pc->downSums[var] / pc->downCounts[var];
  } else if (direction == BRANCH_UP) {
    pc->upSums[var] += value;
    pc->upCounts[var]++;
    pc->upValues[var] = pc->upCounts[var] == 1 ? value : pc->upSums[var] / pc->upCounts[var];
  }
  refresh(ctx, pc);
}

void PSEUDOupdateFromNode(ODX_context *ctx, const MINLPnode *node, MINLPpseudoCosts *pc) {
  const int var = NODEgetBranchVar(node);
  const int dir = NODEgetBranchDir(node);
  const MINLPnode *parent = NODEgetParent(node);
  // Without a variable branching or a parent solution there is nothing to compare. The node's own
  // objective is read unchecked, so the child must have been solved.
  if (var < 0 || (dir != BRANCH_DOWN && dir != BRANCH_UP) || parent == nullptr || !parent->hasRelaxedSolution)
    return;
  const double delta = NODEgetRelaxedObj(node) - NODEgetRelaxedObj(parent);
  const double xp = parent->relaxedX[var];
  if (dir == BRANCH_DOWN) {
    const double d = NODEgetBranchUp(node);
    // The bound must be finite and must cut off the parent's value, which also keeps the divisor
    // positive. With 2.3 in the parent, a bound of 2 and an objective change of 1.5, the
    // observation is 1.5 / 0.3 = 5.
    if (xp - d > 0.0 && d < INF) {
      PSEUDOupdate(ctx, var, BRANCH_DOWN, pc, fabs(delta) / (xp - d));
      return;
    }
  } else {
    const double d = NODEgetBranchLo(node);
    if (d - xp > 0.0 && d > -INF) {
      PSEUDOupdate(ctx, var, BRANCH_UP, pc, fabs(delta) / (d - xp));
      return;
    }
  }
  refresh(ctx, pc);
}

double PSEUDOscore(const MINLPpseudoCosts *pc, int var, double upDistance, double downDistance) {
  const double a = upDistance * pc->upValues[var];
  const double b = downDistance * pc->downValues[var];
  // The smaller estimate weighs double, favouring variables that move the objective both ways:
  // estimates 5 and 5 score 15, while 1 and 9 score 11.
  return 2.0 * fmin(a, b) + fmax(a, b);
}
