// MINLPgubSet: the linear rows that say at most one, or exactly one, of a
// group of binary variables is 1.  Found once at the start of a solve and
// read by branching and by the implications of a fixed variable.
#pragma once

#include <stdio.h>

#include "core/context.h"

enum GubKind { GUB_EQ = 0, GUB_INEQ = 1 };

struct MINLPgubSet {
  ODX_context *ctx;
  int count;
  int capacity;  // of kinds, constraints and sizes
  int *kinds;
  int *constraints;
  int *sizes;
  int *order;  // by decreasing size; only when count > 0
  int *starts;  // count + 1
  int *members;
};

// Scans the linear rows with the Jacobian values at the start point; the
// constant terms of the rows are read from the context's presolve data.
MINLPgubSet *GUBcreate(ODX_context *ctx, const double *jac);
void GUBfree(MINLPgubSet *set);
inline int GUBgetNumber(const MINLPgubSet *set) { return set == nullptr ? 0 : set->count; }
inline int GUBisEquality(const MINLPgubSet *set, int g) { return set->kinds[g] == GUB_EQ ? 1 : 0; }
inline int GUBgetConstraint(const MINLPgubSet *set, int g) { return set->constraints[g]; }
// Iterators: the caller starts with pos = -1; -1 is returned at the end.
int GUBnextOrdered(const MINLPgubSet *set, int *pos);
int GUBnextContaining(const MINLPgubSet *set, int var, int *pos);
int GUBnextMember(const MINLPgubSet *set, int g, int *pos);
// Writes the set to the MIP debug log f under title.
void GUBdump(FILE *f, const MINLPgubSet *set, const char *title);
