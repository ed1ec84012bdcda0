/*
 * Maps an AS_DEBUG_ code to its stream in the context's debug set; the result is null when no set
 * exists or the code is unknown, so callers must allow for null.
 */
#include "activeset/active_set_debug_files.h"

#include "output/debug_files.h"

FILE *activeSetDebugFile(const ODX_context *ctx, int file) {
  const ASDebugFiles *f = ctx->activeSet.fpdebug;
  if (f == nullptr) return nullptr;
  switch (file) {
    case AS_DEBUG_SUMMARY:
      return f->summary;
    case AS_DEBUG_STEP:
      return f->step;
    case AS_DEBUG_LP:
      return f->lp;
    case AS_DEBUG_EQP:
      return f->eqp;
    case AS_DEBUG_ACTIVE_SET:
      return f->activeSet;
    case AS_DEBUG_PROFILE:
      return f->profile;
    default:
      return nullptr;
  }
}
