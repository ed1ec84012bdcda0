/*
 * Keeps the interior-point debug files in one heap record, whose pointer in the barrier state is
 * non-null while a set exists. Opening replaces any earlier record, and closing prints the timing
 * report before it releases the record.
 */
#include "barrier/basics/barrier_debug_files.h"

#include "core/memory.h"
#include "output/debug_files.h"
#include "output/timing_report.h"

int openDebugFilesIP(ODX_context *ctx) {
  if (!debugFilesWanted(ctx)) return 1;
  // A reference to the pointer, so that the release and the allocation below update the state's
  // own field.
  IPDebugFiles *&files = ctx->barrier.debug.fpdebug;
  // A set left by a run that never reached its end is not reused.
  releaseIPDebugFiles(&files);
  resizeBlock(ctx, reinterpret_cast<void **>(&files), sizeof(IPDebugFiles));
  IPDebugFiles &f = *files;
  // Other algorithms pass a null slot for the direct-step file.
  const bool direct = ctx->resolved.algorithm == ALGORITHM_BAR_DIRECT;
  return openDebugFileSet(ctx, {{&f.summary, "odbg_summIP.log"},
                                {&f.step, "odbg_stepIP.log"},
                                {&f.barrier, "odbg_barrierIP.log"},
                                {&f.normal, "odbg_normalIP.log"},
                                {&f.tangential, "odbg_tangIP.log"},
                                {direct ? &f.direct : nullptr, "odbg_directIP.log"},
                                {&f.profile, "odbg_profileIP.log"}},
                          &f.profile);
}

void closeDebugFilesIP(ODX_context *ctx) {
  if (ctx->barrier.debug.fpdebug == nullptr) return;
  // The report needs the record, so it precedes the release, which happens even if debug output is
  // no longer wanted.
  if (debugFilesWanted(ctx)) printIPTiming(ctx, ctx->barrier.debug.fpdebug);
  releaseIPDebugFiles(&ctx->barrier.debug.fpdebug);
}
