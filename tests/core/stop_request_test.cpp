// Stop requests: the context's own flag, and a worker's parent's.
#include <gtest/gtest.h>

#include "core/stop_request.h"
#include "core/subsolver_link.h"
#include "driver/context_lifecycle.h"

namespace {

void requestStop(ODX_context *ctx) { __atomic_store_n(&ctx->progress.stopRequested, 1, __ATOMIC_SEQ_CST); }

TEST(StopRequest, OwnFlag) {
  ODX_context *ctx = ODX_new();
  EXPECT_EQ(0, isStopRequested(ctx));
  requestStop(ctx);
  EXPECT_EQ(1, isStopRequested(ctx));
  ODX_free(&ctx);
}

struct KindCase {
  int kind;
  int parentStopSeen;
};

TEST(StopRequest, WorkersSeeTheirParentsFlag) {
  // Multistart, multi-algorithm and Tuner workers follow the driver's run;
  // a node or QP sub-solver's user data is no link.
  const KindCase cases[] = {{SUBSOLVER_NODE, 0},  {SUBSOLVER_MULTISTART, 1}, {SUBSOLVER_MULTIALG, 1},
                            {SUBSOLVER_TUNER, 1}, {SUBSOLVER_QP, 0},         {SUBSOLVER_INTVAR_MODEL, 0}};
  for (const KindCase &c : cases) {
    ODX_context *parent = ODX_new();
    SubsolverLink link{parent, nullptr};
    ODX_context *sub = createSubsolverContext(nullptr, &link, c.kind);
    EXPECT_EQ(0, isStopRequested(sub)) << "kind " << c.kind;
    requestStop(parent);
    EXPECT_EQ(c.parentStopSeen, isStopRequested(sub)) << "kind " << c.kind;
    ODX_free(&sub);
    ODX_free(&parent);
  }
}

}  // namespace
