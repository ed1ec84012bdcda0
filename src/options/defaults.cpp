// ODX_reset_params_to_defaults and ODX_get_release.
#include <string.h>

#include "core/memory.h"
#include "options/option_access.h"
#include "options/option_table.h"
#include "core/log_writer.h"

extern "C" int ODX_reset_params_to_defaults(ODX_context *ctx) {
  if (checkContext(ctx, 0, "ODX_reset_params_to_defaults")) return ODX_RC_BAD_CONTEXT;
  // A solve on another thread is waited for.  Refused: a callback of the
  // context's own solve (the lock is this thread's already), and a
  // mixed-integer solve left between its requests, which holds no lock but
  // still runs on the options it resolved.
  ContextLock lock(ctx);
  if (!lock.acquired() || (ctx->header.solving == 1 && !isParallelWorker(ctx))) {
    if (ctx->header.solving == 1)
      printMessage(ctx, "WARNING: Cannot call ODX_reset_params_to_defaults while solving.\n");
    return ODX_RC_ILLEGAL_CALL;
  }
  writeOptionDefaults(ctx);
  return 0;
}

extern "C" void ODX_get_release(const int length, char *const release) {
  if (release == nullptr) return;
  if (length < 1) {
    release[0] = '\0';
    return;
  }
  size_t keep = strlen(RELEASE_STRING);
  if ((size_t)length < keep) keep = (size_t)length;
  memcpy(release, RELEASE_STRING, keep);
  // The caller's buffer holds length + 1 bytes: the text, then terminators
  // through position length.
  memset(release + keep, 0, (size_t)length + 1 - keep);
}
