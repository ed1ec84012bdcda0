#include "activeset/active_set_arrays.h"

#include "core/memory.h"
#include "linalg/linsolver_control.h"

void releaseActiveSetState(ODX_context *ctx) {
  ActiveSetState &a = ctx->activeSet;
  freeDoubles(&a.multipliers);
  a.numMultipliers = 0;
  freeDoubles(&a.activeSetStep);
  freeDoubles(&a.qnWorkY);
  freeDoubles(&a.qnWorkBs);
  freeDoubles(&a.qnWorkR);
  freeDoubles(&a.misqpBestX);
  freeDoubles(&a.misqpBestC);
  freeLinsolverWorkspace(&a.augSystem);
  freeLinsolverWorkspace(&a.kktSystem);
  freeDenseQRFactor(&a.qrFactor);
  releaseLpEngineObjects(ctx);
}
