// A context with complementarity pairs on its internal problem, for the
// tests of the pair routines and of the barrier's penalty terms.
#pragma once

#include <utility>
#include <vector>

#include "core/memory.h"
#include "problem_fixtures.h"

// A context whose internal problem has n variables and the given pairs, set
// up directly (the arrays through the memory helpers, so ODX_free releases
// them).
struct InternalPairs {
  ODX_context *ctx = ODX_new();
  InternalPairs(int n, const std::vector<std::pair<int, int>> &pairs) {
    InternalProblem &ip = ctx->internal;
    ip.numVars = n;
    ip.objType = 0;
    ip.numCompPairs = (int)pairs.size();
    resizeInts(ctx, &ip.compList1, pairs.size() + 1);
    resizeInts(ctx, &ip.compList2, pairs.size() + 1);
    for (size_t k = 0; k < pairs.size(); k++) {
      ip.compList1[k] = pairs[k].first;
      ip.compList2[k] = pairs[k].second;
    }
    ip.isMPEC = pairs.empty() ? 0 : 1;
    ctx->options.hessopt = HESSOPT_EXACT;
  }
  ~InternalPairs() { ODX_free(&ctx); }
  InternalPairs(const InternalPairs &) = delete;
  InternalPairs &operator=(const InternalPairs &) = delete;
  // The internal Hessian pattern (values unused here).
  void setHessianPattern(const std::vector<std::pair<int, int>> &entries) {
    InternalProblem &ip = ctx->internal;
    ip.nnzH = (int)entries.size();
    resizeInts(ctx, &ip.hessIndexRows, entries.size() + 1);
    resizeInts(ctx, &ip.hessIndexCols, entries.size() + 1);
    for (size_t k = 0; k < entries.size(); k++) {
      ip.hessIndexRows[k] = entries[k].first;
      ip.hessIndexCols[k] = entries[k].second;
    }
  }
};
