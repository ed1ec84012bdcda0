/*
 * Keeps the active-set debug files in one heap record hung on the statistics. Opening replaces the
 * record, writers look up a slot through it, and closing prints the timing report before releasing
 * it.
 */
#include "activeset/basics/active_set_debug_files.h"

#include "core/memory.h"
#include "output/debug_files.h"
#include "output/timing_report.h"

FILE *activeSetDebugFile(const AsStatistics &stats, int file) {
  const ASDebugFiles *f = stats.fpdebug;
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

int openDebugFilesAS(ODX_context *ctx) {
  if (!debugFilesWanted(ctx)) return 1;
  // A reference to the pointer, so the release and the allocation below change the state itself,
  // where later lookups find the new record.
  ASDebugFiles *&files = ctx->activeSet.stats.fpdebug;
  // A set left by a run that never reached its end is not reused.
  releaseASDebugFiles(&files);
  resizeBlock(ctx, reinterpret_cast<void **>(&files), sizeof(ASDebugFiles));
  ASDebugFiles &f = *files;
  return openDebugFileSet(ctx, {{&f.summary, "odbg_summAS.log"},
                                {&f.step, "odbg_stepAS.log"},
                                {&f.lp, "odbg_lpAS.log"},
                                {&f.eqp, "odbg_eqpAS.log"},
                                {&f.activeSet, "odbg_actsetAS.log"},
                                {&f.profile, "odbg_profileAS.log"}},
                          &f.profile);
}

void closeDebugFilesAS(ODX_context *ctx) {
  if (ctx->activeSet.stats.fpdebug == nullptr) return;
  // The report writes into the open files, so it precedes the release. If debug output is no
  // longer wanted, the record is released without it.
  if (debugFilesWanted(ctx)) printASTiming(ctx, ctx->activeSet.stats.fpdebug);
  releaseASDebugFiles(&ctx->activeSet.stats.fpdebug);
}
