// The frame of one loader run: a fresh silent context, the load options,
// the load itself (optionally with the k-th allocation failing), the checks
// on its result, a second load that must be refused, and the release.
#pragma once

#include "core/memory.h"
#include "fuzz_support.h"
#include "loaded_problem_checks.h"
#include "problem_input.h"

template <class Load, class CheckLoaded>
void runLoad(const FuzzProblem &p, bool mustFail, Load load, CheckLoaded checkLoaded) {
  ODX_context *ctx = newSilentContext();
  if (ctx == nullptr) return;
  applyLoadOptions(ctx, p);

  setAllocationFailureCountdown(p.allocationFailure);
  int rc = load(ctx);
  setAllocationFailureCountdown(0);
  if (tracing()) fprintf(stderr, "load: n %d m %d nnzJ %d nnzH %d -> %d\n", p.n, p.m, p.nnzJ, p.nnzH, rc);

  FUZZ_CHECK(isLoaderCode(rc), "unexpected loader code %d", rc);
  FUZZ_CHECK(!mustFail || rc != 0, "sizes n %d m %d nnzJ %d nnzH %d accepted", p.n, p.m, p.nnzJ, p.nnzH);
  FUZZ_CHECK(rc != ODX_RC_OUT_OF_MEMORY || p.allocationFailure != 0, "out of memory on a small problem");
  if (rc == 0) checkLoaded(ctx);
  if (rc != 0) FUZZ_CHECK(ctx->returnCode == rc, "returnCode %d after %d", ctx->returnCode, rc);

  // A context takes one load in its lifetime.
  int again = load(ctx);
  FUZZ_CHECK(again == ODX_RC_ILLEGAL_CALL, "second load returned %d", again);
  freeSilentContext(ctx);
}

// A continuous or mixed-integer problem decoded from the input and loaded
// by load(ctx, problem).
template <class Load, class CheckLoaded>
void fuzzGeneralLoad(const uint8_t *data, size_t size, bool isMip, Load load, CheckLoaded checkLoaded) {
  ByteReader in(data, size);
  FuzzProblem p;
  bool mustFail = decodeGeneralProblem(in, isMip, &p);
  runLoad(p, mustFail, [&](ODX_context *ctx) { return load(ctx, p); }, checkLoaded);
}
