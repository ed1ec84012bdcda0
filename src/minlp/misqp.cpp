#include "minlp/misqp.h"

#include <string.h>

#include "core/memory.h"
#include "core/resolved_options.h"

namespace {
// The options the MIP solve keeps for itself around the SQP solve.
struct SavedOptions {
  int algorithm;
  int datacheck;
  int derivcheck;
  int quietSetup;
};
}  // namespace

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

int MISQPrun(MINLPmisqp *misqp, double *x, double *lambda, int, double *obj, double *c, double *, double *, double *,
             double *, void *userParams) {
  ODX_context *ctx = misqp->ctx;
  const ProblemData &p = ctx->problem;
  OptionFields &opt = ctx->options;
  ContextHeader &h = ctx->header;
  InitialPointCache &cache = ctx->initialPoint;
  if (cache.x0Copy == nullptr) resizeDoubles(ctx, &cache.x0Copy, (uint64_t)p.n);
  if (cache.c0Copy == nullptr) resizeDoubles(ctx, &cache.c0Copy, (uint64_t)p.m);
  // The continuous solve writes its results into the problem's own arrays,
  // which the driver hands in as x and lambda: it gets buffers of its own.
  ScratchBlock<double> xOut(ctx, (uint64_t)p.n), lambdaOut(ctx, (uint64_t)p.n + (uint64_t)p.m);

  // The SQP solve runs on this context: its set-up reads these options,
  // set here for it and given back after it.
  const SavedOptions saved{opt.algorithm, opt.datacheck, opt.derivcheck, h.quietSetup};
  opt.algorithm = ALGORITHM_SQP;
  opt.datacheck = 0;
  opt.derivcheck = 0;
  // The one write kept on purpose, an option changed by the running MIP
  // solve: the MIP's time limits hold for the SQP solve and stay afterwards,
  // so the user reads the MIP limits back from maxtime_cpu and maxtime_real.
  opt.maxtime_cpu = opt.mip_maxtime_cpu;
  opt.maxtime_real = opt.mip_maxtime_real;
  h.solving = 0;
  h.setupStage = SETUP_NONE;
  // The MIP solve has listed the options and the problem already.
  h.quietSetup = 1;
  ctx->solveStatus = SOLVE_STATUS_IDLE;
  // The SQP solve's integer handling sets it when it finds a point.
  ctx->driverResults.mipIncumbentFound = 0;

  double f = *obj;
  int rc;
  {
    ContextLockPause unlocked(ctx);
    rc = ODX_solve(ctx, xOut.get(), lambdaOut.get(), 0, &f, nullptr, nullptr, nullptr, nullptr, nullptr, userParams);
  }
  h.solving = 1;
  opt.algorithm = saved.algorithm;
  opt.datacheck = saved.datacheck;
  opt.derivcheck = saved.derivcheck;
  h.quietSetup = saved.quietSetup;

  memcpy(x, xOut.get(), sizeof(double) * p.n);
  memcpy(lambda, lambdaOut.get(), sizeof(double) * (p.n + p.m));
  *obj = f;
  if (p.m > 0) ODX_get_constraint_values(ctx, c);
  return rc;
}
