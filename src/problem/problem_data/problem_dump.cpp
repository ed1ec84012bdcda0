// The user's problem as loaded, written to the log before the presolve
// changes anything, so that a presolve result can be checked against it.
#include "problem/problem_data/problem_dump.h"

#include "core/bound_types.h"
#include "core/log_writer.h"
#include "core/problem_data.h"

namespace {
// Objective and constraint types as one letter: linear, quadratic, general.
char typeLetter(int type) {
  // A value that is neither linear nor quadratic prints as G, so an out-of-list type still gives a
  // letter.
  if (type == ODX_OBJTYPE_LINEAR) return 'L';
  return type == ODX_OBJTYPE_QUADRATIC ? 'Q' : 'G';
}

void printObjective(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  const char letter = typeLetter(p.objType);
  // A goal other than ODX_OBJGOAL_MINIMIZE is printed as Maximize; the name is left out when none
  // was given.
  if (p.objGoal != ODX_OBJGOAL_MINIMIZE) {
    if (p.objName != nullptr)
      printMessage(ctx, "--- Maximize, objName=%s, objType=%c\n", p.objName, letter);
    else
      printMessage(ctx, "--- Maximize, objType=%c\n", letter);
  } else if (p.objName != nullptr) {
    printMessage(ctx, "--- Minimize, objName=%s, objType=%c\n", p.objName, letter);
  } else {
    printMessage(ctx, "--- Minimize, objType=%c\n", letter);
  }
}

void printVariableCounts(ODX_context *ctx) {
  const ProblemData &p = ctx->problem;
  // Each variable falls in exactly one of four classes, so the counts add up to p.n. A variable
  // with bounds 0 and infinity counts as lower-bounded, and one fixed at 3 counts as having both.
  int numFree = 0, numLower = 0, numUpper = 0, numBoth = 0;
  for (int i = 0; i < p.n; i++) {
    const bool hasLo = finiteLower(p.xLoBnds[i]), hasUp = finiteUpper(p.xUpBnds[i]);
    if (hasLo && hasUp)
      numBoth++;
    else if (hasLo)
      numLower++;
    else if (hasUp)
      numUpper++;
    else
      numFree++;
  }
  printMessage(ctx, "--- %d vars:  %d free, %d lo bnd, %d up bnd, %d both bnds\n", p.n, numFree, numLower, numUpper,
               numBoth);
}

void printVariable(ODX_context *ctx, int i) {
  const ProblemData &p = ctx->problem;
  const double lo = p.xLoBnds[i], up = p.xUpBnds[i];
  const char *name = variableName(p, i);
  // The same two tests as in printVariableCounts choose the layout, so the printed lines agree
  // with the counts above them. Without a name the index stands in, 0-based as in the user's
  // arrays.
  const bool hasLo = finiteLower(lo), hasUp = finiteUpper(up);
  if (hasLo && hasUp) {
    if (name != nullptr)
      printMessage(ctx, "---   %19.11e <= %15s <= %19.11e\n", lo, name, up);
    else
      printMessage(ctx, "---   %19.11e <= x[%8d] <= %19.11e\n", lo, i, up);
  } else if (hasLo) {
    if (name != nullptr)
      printMessage(ctx, "---   %19.11e <= %15s\n", lo, name);
    else
      printMessage(ctx, "---   %19.11e <= x[%8d]\n", lo, i);
  } else if (hasUp) {
    if (name != nullptr)
      printMessage(ctx, "---                          %15s <= %19.11e\n", name, up);
    else
      printMessage(ctx, "---                          x[%8d] <= %19.11e\n", i, up);
  } else if (name != nullptr) {
    printMessage(ctx, "---                          %15s\n", name);
  } else {
    printMessage(ctx, "---                          x[%8d]\n", i);
  }
}

// A row without a finite lower bound shows its upper bound even when that
// is infinite, so a free row still reads as a row.
void printConstraint(ODX_context *ctx, int j) {
  const ProblemData &p = ctx->problem;
  const double lo = p.cLoBnds[j], up = p.cUpBnds[j];
  const char *name = constraintName(p, j);
  const char letter = typeLetter(p.cType[j]);
  // The lower bound is tested first, which leaves three layouts. A row with bounds -infinity and 5
  // prints its upper bound alone, one with 2 and 5 shows both, and one with 2 and infinity ends
  // after the name.
  if (!finiteLower(lo)) {
    if (name != nullptr)
      printMessage(ctx, "---   (%c)                        %15s <= %19.11e\n", letter, name, up);
    else
      printMessage(ctx, "---   (%c)                        c[%8d] <= %19.11e\n", letter, j, up);
  } else if (finiteUpper(up)) {
    if (name != nullptr)
      printMessage(ctx, "---   (%c) %19.11e <= %15s <= %19.11e\n", letter, lo, name, up);
    else
      printMessage(ctx, "---   (%c) %19.11e <= c[%8d] <= %19.11e\n", letter, lo, j, up);
  } else if (name != nullptr) {
    printMessage(ctx, "---   (%c) %19.11e <= %15s\n", letter, lo, name);
  } else {
    printMessage(ctx, "---   (%c) %19.11e <= c[%8d]\n", letter, lo, j);
  }
}

void printComplementarityPair(ODX_context *ctx, int k) {
  const ProblemData &p = ctx->problem;
  const int first = p.compIndexList1[k], second = p.compIndexList2[k];
  // One test of the name array covers both variables, unlike the name lookup per item above. The
  // pair is printed as two non-negative variables whose indices come straight from the two lists.
  if (p.varNames != nullptr)
    printMessage(ctx, "---   0 <= %15s comp %15s >= 0\n", variableName(p, first), variableName(p, second));
  else
    printMessage(ctx, "---   0 <= x[%8d] comp x[%8d] >= 0\n", first, second);
}
}  // namespace

void printProblemDefinition(ODX_context *ctx) {
  // Reads the problem without changing it. The counts of variables, constraints and pairs come
  // ahead of their items, so a reader can match the lines that follow to the number announced.
  const ProblemData &p = ctx->problem;
  printMessage(ctx, "--- -- Application problem definition --\n");
  printMessage(ctx, "--- ------------------------------------\n");
  printObjective(ctx);
  printVariableCounts(ctx);
  for (int i = 0; i < p.n; i++) printVariable(ctx, i);
  printMessage(ctx, "--- %d constraints\n", p.m);
  for (int j = 0; j < p.m; j++) printConstraint(ctx, j);
  printMessage(ctx, "--- %d Jacobian nonzeroes\n", p.nnzJ);
  // hessopt is printed beside the count because it decides how the Hessian pattern was formed, so
  // the same user input can give different counts.
  printMessage(ctx, "--- %d Hessian nonzeroes (hessopt=%d)\n", p.nnzH, ctx->options.hessopt);
  printMessage(ctx, "--- %d complementarity constraints\n", p.numCompCons);
  for (int k = 0; k < p.numCompCons; k++) printComplementarityPair(ctx, k);
  printMessage(ctx, "--- \n");
}
