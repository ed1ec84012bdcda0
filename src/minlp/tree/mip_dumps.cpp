// Dumps of the MIP records into the debug log odbg_mip.log.  Each dump is
// framed by BEGIN/END lines and flushed, so a log cut short by a crash
// still ends with whole records.
#include <stdio.h>

#include "minlp/basics/cut_rows.h"
#include "minlp/basics/gub_sets.h"
#include "minlp/basics/mip_node.h"
#include "minlp/tree/search_tree.h"

namespace {
// Row bounds at or beyond this size are treated as absent when the linear constraints are printed.
constexpr double INF = 1e20;

// The title is optional: null or an empty string writes no line at all.
void writeTitle(FILE *f, const char *title) {
  if (title != nullptr && title[0] != '\0') fprintf(f, "%s\n", title);
}

// Goal 0 is minimize and 1 is maximize; another value is printed as it stands, so a corrupted
// record still shows what it held.
void writeObjective(FILE *f, int goal) {
  if (goal == 0)
    fputs("  Objective: MINIMIZE.\n", f);
  else if (goal == 1)
    fputs("  Objective: MAXIMIZE.\n", f);
  else
    fprintf(f, "  Objective: UNKNOWN! (%d)\n", goal);
}

// The words of a node status: on the node's own line, and after the
// "status =" of a detached child.
const char *const NODE_LINE[] = {
    "  Node status = NONE (not finished yet)\n",      "  Node status = BRANCHED\n",
    "  Node status = INTEGER FEASIBLE\n",             "  Node status = RELAXATION BOUND NOT GOOD ENOUGH\n",
    "  Node status = INFEASIBLE\n",                   "  Node status = ONDRIX ERROR ON SUBPROBLEM\n",
};
// Indexed by the same status values as NODE_LINE, so both tables must keep the same order. A new
// status needs an entry in each and a higher NUM_STATUS_WORDS.
const char *const CHILD_LINE[] = {
    " NONE (not defined yet)\n", " BRANCHED\n",   " INTEGER FEASIBLE\n", " RELAXATION BOUND NOT GOOD ENOUGH\n",
    " INFEASIBLE\n",             " ONDRIX ERROR ON SUBPROBLEM\n",
};
// Guards both table lookups; a status outside 0 to 5 is printed as a number instead of reading
// past the table.
constexpr int NUM_STATUS_WORDS = 6;

// An attached child is shown by its address, which can be matched with the node address in that
// child's own dump. The status the parent keeps is printed when the pointer is null, as there is
// then no child record to look it up in.
void writeChild(FILE *f, int which, const MINLPnode *child, int status) {
  if (child != nullptr) {
    fprintf(f, "    Child %d address = %p.\n", which, (const void *)child);
    return;
  }
  fprintf(f, "    Child %d is NULL, status = ", which);
  if (status >= 0 && status < NUM_STATUS_WORDS)
    fputs(CHILD_LINE[status], f);
  else
    fprintf(f, " *** unknown value %d\n", status);
}

// With a count of zero the heading stands alone on its line and vars is not read.
void writeVarList(FILE *f, const char *head, int count, const int *vars) {
  fputs(head, f);
  for (int k = 0; k < count; k++) fprintf(f, " %2d", vars[k]);
  fputs("\n", f);
}
}  // namespace

// Writes links, status, stored solution, bound and branching decision in that order, without
// changing the node. A null file or node makes the call do nothing, so callers need no test of
// their own.
void NODEdump(FILE *f, const MINLPnode *node, const char *title) {
  if (f == nullptr || node == nullptr) return;
  fputs("--- BEGIN DUMP of MINLP node -------------------------\n", f);
  writeTitle(f, title);
  fprintf(f, "  Node address = %p.\n", (const void *)node);
  fprintf(f, "  Node is unused = %d.\n", node->isUnused);
  if (node->parent != nullptr)
    fprintf(f, "  Parent node address = %p.\n", (const void *)node->parent);
  else
    fputs("  Parent node is NULL (must be root node).\n", f);
  writeChild(f, 1, node->child1, node->child1Status);
  writeChild(f, 2, node->child2, node->child2Status);
  if (node->status >= 0 && node->status < NUM_STATUS_WORDS)
    fputs(NODE_LINE[node->status], f);
  else
    fprintf(f, "  *** Node status = unknown value %d\n", node->status);
  fprintf(f, "  Node level = %d\n", node->level);
  writeObjective(f, node->objGoal);
  fprintf(f, "  Is current subproblem NLP (vs HQG LP) = %d.", node->isNLP);
  // The feasibility flag is added for NLP subproblems alone; the line is closed by the newline
  // that follows in either case.
  if (node->isNLP == 1) fprintf(f, "  NLP-F = %d.", node->isFeasibility);
  fputs("\n", f);
  // Seventeen significant digits identify a double exactly, so values copied from the log can be
  // compared bit for bit with those of a run.
  if (node->hasRelaxedSolution == 1)
    fprintf(f, "  Relaxed subproblem solution is stored, obj = %24.16e.\n", node->relaxedObj);
  else
    fputs("  Relaxed subproblem solution not found yet.\n", f);
  if (node->hasBound) {
    fprintf(f, "  Relaxation bound = %24.16e.\n", node->relaxBound);
  } else {
    // The line is left open here: the parent's bound, or a full stop at the root, completes it.
    fputs("  No relaxation bound yet", f);
    if (node->parent != nullptr)
      fprintf(f, ", parent bound = %24.16e\n", NODEgetBound(node->parent));
    else
      fputs(".\n", f);
  }
  switch (node->nBranchDecType) {
    case BRANCH_NONE: fputs("  No branching decision defined.\n", f); break;
    case BRANCH_VARIABLE:
      // One decimal is enough for integral bounds. A bound of 1e20 overruns the width of 6 and is
      // printed with all its digits.
      fprintf(f, "  Branching on var %6.1f <= x[%d] <= %6.1f\n", node->branchLo, node->branchVar, node->branchUp);
      break;
    case BRANCH_GUB:
      fprintf(f, "  Branching on GUB %d (constraint %d)\n", node->gubIndex, node->gubConstraint);
      writeVarList(f, "    Vars that sum to zero: ", node->numGubZero, node->gubZeroVars);
      writeVarList(f, "    Vars that sum to one:  ", node->numGubOne, node->gubOneVars);
      break;
    default: fprintf(f, "  *** Unknown value nBranchDecType = %d\n", node->nBranchDecType); break;
  }
  // Fixings and extra bounds are listed together with a branching decision; under BRANCH_NONE they
  // are left out, whatever the counts say.
  if (node->nBranchDecType != BRANCH_NONE) {
    if (node->numFixed > 0) {
      fprintf(f, "  Additional fixed variables: (allocated space for %d)\n", node->fixedCapacity);
      for (int k = 0; k < node->numFixed; k++)
        fprintf(f, "    %2d.  x[%d] = %6.1f\n", k, node->fixedVars[k], node->fixedValues[k]);
    }
    if (node->numBounds > 0) {
      fprintf(f, "  Additional variable bounds: (allocated space for %d)\n", node->boundsCapacity);
      for (int k = 0; k < node->numBounds; k++) {
        // Types 1 and 2 are the lower and upper bounds that strong branching passes to
        // NODEaddBound. An entry of another type prints nothing and shows up as a gap in the
        // numbering.
        if (node->boundTypes[k] == 1)
          fprintf(f, "    %2d.  xLoBnd[%d] = %6.1f\n", k, node->boundVars[k], node->boundValues[k]);
        else if (node->boundTypes[k] == 2)
          fprintf(f, "    %2d.  xUpBnd[%d] = %6.1f\n", k, node->boundVars[k], node->boundValues[k]);
      }
    }
  }
  fputs("---   END DUMP of MINLP node -------------------------\n", f);
  fflush(f);
}

void TREEdump(FILE *f, const MINLPtree *tree, const char *title) {
  if (f == nullptr || tree == nullptr) return;
  // The position in this table is the selectRule value; 1 to 3 match the cases of TREEselect.
  static const char *const RULES[] = {"AUTO", "DEPTH FIRST", "BEST BOUND", "COMBINATION_1"};
  fputs("--- BEGIN DUMP of MINLP tree -------------------------\n", f);
  writeTitle(f, title);
  if (tree->selectRule >= 0 && tree->selectRule <= 3)
    fprintf(f, "  Select rule: %s (%d)\n", RULES[tree->selectRule], tree->selectRule);
  else
    fprintf(f, "  Select rule: UNKNOWN! (%d)\n", tree->selectRule);
  writeObjective(f, tree->goal);
  int allocated = 0, inUse = 0;
  // slotsUsed is -1 until the first block exists, so the counts are worked out just when there is
  // one. Three blocks of 100 slots with 20 used in the last would give 20 + 2 * 100 = 220.
  if (tree->numBlocks > 0) {
    allocated = tree->slotsUsed + (tree->numBlocks - 1) * TREE_BLOCK_SLOTS;
    for (int b = 0; b < tree->numBlocks; b++) {
      // TREEnewNode opens a block when the one before is full, so earlier blocks count with all
      // their slots and the last one up to slotsUsed.
      const int slots = b < tree->numBlocks - 1 ? TREE_BLOCK_SLOTS : tree->slotsUsed;
      for (int s = 0; s < slots; s++) {
        const MINLPnode *node = tree->blocks[b][s];
        if (node != nullptr && !NODEisUnused(node)) inUse++;
      }
    }
  }
  // The root belongs to no block and is therefore named separately in both counts.
  fprintf(f, "  Number of allocated nodes = %d + root\n", allocated);
  fprintf(f, "    Number allocated still in use = %d + root\n", inUse);
  fprintf(f, "  Number active nodes = %d\n", tree->numActive);
  fputs("  Depth-first active list:\n", f);
  fprintf(f, "    Number slots allocated = %d\n", tree->activeCapacity);
  // TREEaddActive writes at index activeLength, which makes the list's length its next free slot
  // as well.
  fprintf(f, "    Next free slot         = %d\n", tree->activeLength);
  fputs("---   END DUMP of MINLP tree -------------------------\n", f);
  fflush(f);
}

void GUBdump(FILE *f, const MINLPgubSet *set, const char *title) {
  if (f == nullptr || set == nullptr) return;
  fputs("--- BEGIN DUMP of MINLP GUB -------------------------\n", f);
  writeTitle(f, title);
  fprintf(f, "  Number of GUB constraints = %d\n", set->count);
  for (int g = 0; g < set->count; g++) {
    // Both formats take the same three arguments, so a change to one has to be made in the other.
    fprintf(f, set->kinds[g] == GUB_EQ ? "  [%2d] (ordered as [%2d]) is constraint %d, EQ\n"
                                       : "  [%2d] (ordered as [%2d]) is constraint %d, INEQ\n",
            g, set->order[g], set->constraints[g]);
    // starts needs count + 1 entries, as the end of a set is read from the start of the next. With
    // starts 0, 3, 7 set 1 is stored from 3 thru 6.
    fprintf(f, "    num vars = %d, stored internally from %d thru %d\n", set->sizes[g], set->starts[g],
            set->starts[g + 1] - 1);
    for (int k = set->starts[g]; k < set->starts[g + 1]; k++)
      fprintf(f, "    [%2d] contains var %4d\n", k, set->members[k]);
  }
  fputs("---   END DUMP of MINLP GUB -------------------------\n", f);
  fflush(f);
}

void CUTSdump(FILE *f, const MINLPlinearCons *set, const char *title) {
  if (f == nullptr || set == nullptr) return;
  fputs("--- BEGIN DUMP of MINLP linear constraints -----------\n", f);
  writeTitle(f, title);
  fprintf(f, "  Number of variables   = %d\n", set->numVars);
  fprintf(f, "  Number of constraints = %d\n", set->numRows);
  for (int i = 0; i < set->numRows; i++) {
    // A one-sided row shows just its finite side. A row without a lower bound falls to the last
    // form even when its upper bound is infinite too, and then shows that large value.
    if (set->lower[i] > -INF) {
      if (set->upper[i] < INF)
        fprintf(f, "  %24.16e <= c[%4d] <= %24.16e\n", set->lower[i], i, set->upper[i]);
      else
        fprintf(f, "  %24.16e <= c[%4d]\n", set->lower[i], i);
    } else {
      fprintf(f, "                              c[%4d] <= %24.16e\n", i, set->upper[i]);
    }
  }
  fprintf(f, "  Number of nonzeroes = %d\n", set->numNonzeros);
  // Nonzeros are printed as row, column and value in stored order, which need not be sorted.
  for (int e = 0; e < set->numNonzeros; e++)
    fprintf(f, "  jac[%4d,%4d] = %24.16e\n", set->rowIdx[e], set->colIdx[e], set->values[e]);
  fputs("---   END DUMP of MINLP linear constraints -----------\n", f);
  fflush(f);
}
