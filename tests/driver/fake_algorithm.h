// A scripted stand-in for the algorithms, installed through the driver's
// test hook: it walks the internal point towards a target, evaluating at
// each step, and can end in an unwinding instead of a result.
#pragma once

#include <stdexcept>
#include <vector>

#include "core/memory.h"
#include "driver/single_alg_driver.h"
#include "problem/evaluation/evaluation.h"
#include "problem/mapping/user_internal_maps.h"

enum class FakeEnd { RESULT, OUT_OF_MEMORY, UNEXPECTED_EXCEPTION };

struct FakeScript {
  std::vector<double> target;  // internal x approached; empty: the point stays
  int steps = 3;               // halving steps, one evaluation and one iteration each
  FakeEnd end = FakeEnd::RESULT;
  double objAtFailure = 0;     // internal objective left behind by a failing run
  int runs = 0;
};

inline FakeScript fakeScript;

inline void fakeAlgorithm(ODX_context *ctx) {
  fakeScript.runs++;
  InternalProblem &ip = ctx->internal;
  ProblemData &p = ctx->problem;
  ctx->progress.algorithmStarted = 1;
  for (int s = 0; s < fakeScript.steps && !fakeScript.target.empty(); s++) {
    for (int j = 0; j < ip.numVars; j++) ip.x[j] += 0.5 * (fakeScript.target[j] - ip.x[j]);
    internalToUser(ctx);
    callbackForEVALFCGA(ctx, p.x, p.lambda, &p.obj, p.c, p.objGrad, p.jac, nullptr, nullptr,
                        ctx->callbacks.userParams);
    userToInternal(ctx);
    ctx->stats.iters++;
  }
  // An array of the algorithm's own, as a real run keeps between calls.
  resizeDoubles(ctx, &ctx->barrier.step.barrierStep, (uint64_t)ip.numVars);
  if (fakeScript.end != FakeEnd::RESULT) {
    ip.obj = fakeScript.objAtFailure;
    if (fakeScript.end == FakeEnd::UNEXPECTED_EXCEPTION) throw std::runtime_error("fake failure");
    double *more = nullptr;
    setAllocationFailureCountdown(1);
    resizeDoubles(ctx, &more, 16);
  }
  ctx->progress.absFeasError = 0;
  ctx->progress.absOptError = 0;
  ctx->solveStatus = SOLVE_STATUS_DONE;
  ctx->returnCode = 0;
}

// Installs the fake for the scope of a test, with a fresh script.
struct FakeAlgorithms {
  FakeAlgorithms() {
    fakeScript = FakeScript();
    setAlgorithmFakes(fakeAlgorithm, fakeAlgorithm);
  }
  ~FakeAlgorithms() {
    setAlgorithmFakes(nullptr, nullptr);
    setAllocationFailureCountdown(0);
  }
};
