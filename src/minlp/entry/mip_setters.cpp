// The per-variable MIP data an application attaches between loading and
// solving: branching priorities and integer-variable strategies.
#include <string.h>

#include "core/log_writer.h"
#include "core/memory.h"

namespace {
bool isIntegerType(int type) { return type == ODX_VARTYPE_INTEGER || type == ODX_VARTYPE_BINARY; }

// The state checks both setters share; 0 to go on.
int checkSetterState(ODX_context *ctx, const char *name) {
  // Must come first, since everything after it reads through ctx.
  if (checkContext(ctx, 0, name)) return ODX_RC_BAD_CONTEXT;
  const ContextHeader &h = ctx->header;
  if (h.errorLatched == 1) return ODX_RC_ILLEGAL_CALL;
  if (h.problemLoaded == 0) {
    printMessage(ctx, "ERROR: Cannot call %s before ODX_mip_init_problem.\n", name);
    return ODX_RC_ILLEGAL_CALL;
  }
  // The flag also stays 1 while a reverse-communication request is with the caller, so the setters
  // are refused between those calls too.
  if (h.solving == 1) {
    printMessage(ctx, "ERROR: Cannot call %s while solving.\n", name);
    return ODX_RC_ILLEGAL_CALL;
  }
  return 0;
}
}  // namespace

// Replaces the whole set of priorities at once; a null array drops them and zeroes the count.
extern "C" int ODX_mip_set_branching_priorities(ODX_context *ctx, const int *const xPriorities) {
  if (int code = checkSetterState(ctx, "ODX_mip_set_branching_priorities")) return code;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return guardedCall(ctx, [&] {
    ProblemData &p = ctx->problem;
    if (xPriorities == nullptr) {
      freeInts(&p.branchPriorities);
      p.numBranchPriorities = 0;
      return 0;
    }
    // Built aside, so that running out of memory keeps the old priorities.
    int *fresh = nullptr;
    resizeInts(ctx, &fresh, (uint64_t)p.n);
    int count = 0;
    for (int i = 0; i < p.n; i++) {
      // Only integer and binary variables with a priority of at least 1 count; the rest are stored
      // as 0. With types integer, continuous, binary and priorities {5, 7, 0}, fresh becomes {5,
      // 0, 0} and count 1.
      const bool kept = isIntegerType(p.xType[i]) && xPriorities[i] >= 1;
      fresh[i] = kept ? xPriorities[i] : 0;
      if (kept) count++;
    }
    // From here on nothing allocates, so array and count change together.
    freeInts(&p.branchPriorities);
    p.branchPriorities = fresh;
    p.numBranchPriorities = count;
    return 0;
  });
}

// Sets one variable per call. Storing 1 or 2 makes mipSolve take the transformed-model path even
// when the option mip_intvar_strategy does not ask for it.
extern "C" int ODX_mip_set_intvar_strategy(ODX_context *ctx, const int xIndex, const int xStrategy) {
  if (int code = checkSetterState(ctx, "ODX_mip_set_intvar_strategy")) return code;
  ContextLock lock(ctx);
  if (!lock.acquired()) return ODX_RC_ILLEGAL_CALL;
  return guardedCall(ctx, [&] {
    ProblemData &p = ctx->problem;
    // Both index checks must precede the reads and writes at xIndex below.
    if (xIndex < 0) {
      printMessage(ctx, "ERROR: A negative variable index was passed to ODX_mip_set_intvar_strategy.\n");
      printMessage(ctx, "       xIndex=%d.\n", xIndex);
      return ODX_RC_ILLEGAL_CALL;
    }
    if (xIndex >= p.n) {
      printMessage(ctx, "ERROR: Variable index passed to ODX_mip_set_intvar_strategy is out of bounds\n");
      printMessage(ctx, "       xIndex=%d (must be less than %d).\n", xIndex, p.n);
      return ODX_RC_ILLEGAL_CALL;
    }
    // The accepted values are those of IntvarStrategy, 0 to 2; the -1 that marks an unset variable
    // cannot be passed in.
    if (xStrategy < 0 || xStrategy > 2) {
      printMessage(ctx, "ERROR: Invalid strategy value passed to ODX_mip_set_intvar_strategy.\n");
      printMessage(ctx, "       xStrategy=%d.\n", xStrategy);
      return ODX_RC_ILLEGAL_CALL;
    }
    // The array is created on first use and filled with -1, which keeps variables never set apart
    // from those explicitly given 0 (unchanged).
    if (p.intvarStrategy == nullptr) {
      resizeInts(ctx, &p.intvarStrategy, (uint64_t)p.n);
      for (int i = 0; i < p.n; i++) p.intvarStrategy[i] = -1;
    }
    // A continuous variable gives a warning and 0, not an error, so a caller may loop over all
    // indices.
    if (!isIntegerType(p.xType[xIndex])) {
      printMessage(ctx, "WARNING: Index %d passed to ODX_mip_set_intvar_strategy does not\n", xIndex);
      printMessage(ctx, "         correspond to an integer variable, ignoring.\n");
      return 0;
    }
    p.intvarStrategy[xIndex] = xStrategy;
    if (xStrategy == 1) p.numIntvarStrategyRelax++;
    if (xStrategy == 2) p.numIntvarStrategyMpec++;
    return 0;
  });
}
