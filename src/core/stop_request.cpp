#include "core/stop_request.h"

#include "core/subsolver_link.h"

int isStopRequested(const ODX_context *ctx) {
  if (stopFlagSet(ctx)) return 1;
  const ContextHeader &h = ctx->header;
  if (h.isMultiStartWorker == 0 && h.isMultiAlgWorker == 0 && h.isTunerWorker == 0) return 0;
  // A worker's user data is its link to the driver's context.
  const SubsolverLink *link = static_cast<const SubsolverLink *>(ctx->callbacks.userParams);
  return link != nullptr && link->parent != nullptr && stopFlagSet(link->parent) ? 1 : 0;
}
