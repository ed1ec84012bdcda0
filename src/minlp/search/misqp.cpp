#include "minlp/search/misqp.h"

#include <string.h>

#include "core/memory.h"
#include "core/resolved_options.h"

MINLPmisqp *MISQPcreate(ODX_context *ctx) {
  MINLPmisqp *misqp = nullptr;
  resizeBlock(ctx, reinterpret_cast<void **>(&misqp), sizeof(MINLPmisqp));
  misqp->ctx = ctx;
  return misqp;
}

void MISQPfree(MINLPmisqp *misqp) {
  if (misqp == nullptr) return;
  freeBlock(reinterpret_cast<void **>(&misqp));
}

int MISQPrun(MINLPmisqp *misqp, const EvalExchange &ex) {
  ODX_context *ctx = misqp->ctx;
  const ProblemData &p = ctx->problem;
  ContextHeader &h = ctx->header;
  InitialPointCache &cache = ctx->initialPoint;
  if (cache.x0Copy == nullptr) resizeDoubles(ctx, &cache.x0Copy, (uint64_t)p.n);
  if (cache.c0Copy == nullptr) resizeDoubles(ctx, &cache.c0Copy, (uint64_t)p.m);
  // The continuous solve writes its results into the problem's own arrays,
  // which the driver hands in as x and lambda: it gets buffers of its own.
  ScratchBlock<double> xOut(ctx, (uint64_t)p.n), lambdaOut(ctx, (uint64_t)p.n + (uint64_t)p.m);

  // The SQP solve runs on this context; its set-up takes the SQP algorithm
  // and runs no derivative check while this is set.
  const int quietSetup = h.quietSetup;
  h.misqpSolveAlgorithm = ALGORITHM_SQP;
  // The one write kept on purpose, an option changed by the running MIP
  // solve: the MIP's time limits hold for the SQP solve and stay afterwards,
  // so the user reads the MIP limits back from maxtime_cpu and maxtime_real.
  ctx->options.maxtime_cpu = ctx->options.mip_maxtime_cpu;
  ctx->options.maxtime_real = ctx->options.mip_maxtime_real;
  h.solving = 0;
  h.setupStage = SETUP_NONE;
  // The MIP solve has listed the options and the problem already.
  h.quietSetup = 1;
  ctx->solveStatus = SOLVE_STATUS_IDLE;
  // The SQP solve's integer handling sets it when it finds a point.
  ctx->driverResults.mipIncumbentFound = 0;

  double f = *ex.obj;
  int rc;
  {
    ContextLockPause unlocked(ctx);
    rc = ctx->driverEntries->solve(ctx, xOut.get(), lambdaOut.get(), 0, &f, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   ex.userParams);
  }
  h.solving = 1;
  h.misqpSolveAlgorithm = 0;
  h.quietSetup = quietSetup;

  memcpy(ex.x, xOut.get(), sizeof(double) * p.n);
  memcpy(ex.lambda, lambdaOut.get(), sizeof(double) * (p.n + p.m));
  *ex.obj = f;
  if (p.m > 0) ODX_get_constraint_values(ctx, ex.c);
  return rc;
}
