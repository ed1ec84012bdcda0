#include "minlp/basics/gub_sets.h"

#include "core/memory.h"

namespace {
constexpr double INF = 1e20;
constexpr int REJECTED = -5;
// The per-GUB arrays start with room for this many and grow by the second.
constexpr int FIRST_CAPACITY = 10;
constexpr int CAPACITY_STEP = 50;

// The row's GUB kind from its bounds with the constant term moved into
// them, or -1 when the row is no GUB.  The tests are exact on purpose:
// only rows written as a GUB count.
int kindFromBounds(int sign, double lo, double up) {
  if (sign == 1) {
    if (up != 1.0) return -1;
    if (lo == 1.0) return GUB_EQ;
    if (lo == 0.0 || lo == -INF) return GUB_INEQ;
    return -1;
  }
  if (sign == -1) {
    if (lo != -1.0) return -1;
    if (up == -1.0) return GUB_EQ;
    if (up == 0.0 || up == INF) return GUB_INEQ;
  }
  return -1;
}

void appendGub(MINLPgubSet *set, int kind, int constraint, int size) {
  ODX_context *ctx = set->ctx;
  if (set->count >= set->capacity) {
    const int next = set->capacity == 0 ? FIRST_CAPACITY : set->capacity + CAPACITY_STEP;
    resizeInts(ctx, &set->kinds, (uint64_t)next);
    resizeInts(ctx, &set->constraints, (uint64_t)next);
    resizeInts(ctx, &set->sizes, (uint64_t)next);
    set->capacity = next;
  }
  set->kinds[set->count] = kind;
  set->constraints[set->count] = constraint;
  set->sizes[set->count] = size;
  set->count++;
}

// Largest first; equal sizes never swap, so the result among them is the
// one this exact exchange procedure gives.
void orderBySize(MINLPgubSet *set) {
  const int k = set->count;
  for (int i = 0; i < k; i++) set->order[i] = i;
  for (int i = 0; i < k; i++) {
    int head = set->order[i];
    for (int l = i + 1; l < k; l++) {
      if (set->sizes[head] < set->sizes[set->order[l]]) {
        const int other = set->order[l];
        set->order[l] = head;
        set->order[i] = other;
        head = other;
      }
    }
  }
}
}  // namespace

MINLPgubSet *GUBcreate(ODX_context *ctx, const double *jac) {
  const ProblemData &p = ctx->problem;
  MINLPgubSet *set = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&set), sizeof(MINLPgubSet));
  set->ctx = ctx;
  try {
    ScratchBlock<int> sign(ctx, (uint64_t)p.m), size(ctx, (uint64_t)p.m), gubOfRow(ctx, (uint64_t)p.m);
    for (int e = 0; e < p.nnzJ; e++) {
      const int i = p.jacIndexCons[e];
      if (p.cType[i] != ODX_CONTYPE_LINEAR) continue;
      int &s = sign.get()[i];
      const double v = jac[e];
      if (p.xType[p.jacIndexVars[e]] != ODX_VARTYPE_BINARY || (v != 1.0 && v != -1.0)) {
        s = REJECTED;
      } else if (s == REJECTED) {
      } else if (v == 1.0) {
        if (s == -1) {
          s = REJECTED;
        } else {
          s = 1;
          size.get()[i]++;
        }
      } else if (s == 1) {
        s = REJECTED;
      } else {
        s = -1;
        size.get()[i]++;
      }
    }
    const double *k = ctx->internal.presolve.rowConst;
    for (int i = 0; i < p.m; i++) {
      gubOfRow.get()[i] = -1;
      const double constant = k != nullptr ? k[i] : 0.0;
      const double lo = p.cLoBnds[i] > -INF ? p.cLoBnds[i] - constant : p.cLoBnds[i];
      const double up = p.cUpBnds[i] < INF ? p.cUpBnds[i] - constant : p.cUpBnds[i];
      const int kind = kindFromBounds(sign.get()[i], lo, up);
      if (kind < 0 || size.get()[i] < 2) continue;
      gubOfRow.get()[i] = set->count;
      appendGub(set, kind, i, size.get()[i]);
    }
    resizeInts(ctx, &set->starts, (uint64_t)set->count + 1);
    for (int g = 0; g < set->count; g++) set->starts[g + 1] = set->starts[g] + set->sizes[g];
    if (set->count > 0) {
      resizeInts(ctx, &set->members, (uint64_t)set->starts[set->count]);
      ScratchBlock<int> fill(ctx, (uint64_t)set->count);
      // The row's GUB comes from the row index: the same GUB a search over
      // the constraints of the set would find, without the search.
      for (int e = 0; e < p.nnzJ; e++) {
        const int g = gubOfRow.get()[p.jacIndexCons[e]];
        if (g < 0) continue;
        set->members[set->starts[g] + fill.get()[g]++] = p.jacIndexVars[e];
      }
      resizeInts(ctx, &set->order, (uint64_t)set->count);
      orderBySize(set);
    }
  } catch (...) {
    GUBfree(set);
    throw;
  }
  return set;
}

void GUBfree(MINLPgubSet *set) {
  if (set == nullptr) return;
  freeInts(&set->kinds);
  freeInts(&set->constraints);
  freeInts(&set->sizes);
  freeInts(&set->order);
  freeInts(&set->starts);
  freeInts(&set->members);
  freeBlock(reinterpret_cast<void **>(&set));
}

int GUBnextOrdered(const MINLPgubSet *set, int *pos) {
  if (*pos >= set->count) return -1;
  (*pos)++;
  return *pos < set->count ? set->order[*pos] : -1;
}

int GUBnextContaining(const MINLPgubSet *set, int var, int *pos) {
  for ((*pos)++; *pos < set->count; (*pos)++) {
    const int g = set->order[*pos];
    for (int k = set->starts[g]; k < set->starts[g + 1]; k++)
      if (set->members[k] == var) return g;
  }
  *pos = set->count;
  return -1;
}

int GUBnextMember(const MINLPgubSet *set, int g, int *pos) {
  const int next = *pos < 0 ? set->starts[g] : *pos + 1;
  if (next >= set->starts[g + 1]) {
    *pos = set->starts[g + 1];
    return -1;
  }
  *pos = next;
  return set->members[next];
}
