// The test stand-ins of the optimizer library, and contexts that use them.
#pragma once

#include <dlfcn.h>

#include <string>

#include "lp_test_support.h"
#include "lpengine/vltr_library.h"
#include "vltrlib/fake_vltr.h"

// A default library file that exists nowhere.
constexpr const char *ABSENT_LIBRARY = "libvltr_absent_for_tests.so";

// The recording state of a stand-in, cleared.
inline FakeVltrState *fakeVltr(const char *path = ODX_FAKE_VLTR_LIBRARY) {
  void *library = dlopen(path, RTLD_LAZY);
  auto *state = static_cast<FakeVltrState *>(dlsym(library, "fake_vltr_state"));
  *state = FakeVltrState();
  return state;
}

inline void setLibraryName(ODX_context *ctx, const char *path) {
  ASSERT_EQ(ODX_set_char_param(ctx, ODX_PARAM_VELTRALIB, path), 0);
}

// A context with the stand-in's two problems and buffers for an LP of 3
// columns (all variables) and 2 rows.
struct VeltraContext : CapturedContext {
  FakeVltrState *fake = fakeVltr();
  VeltraContext() {
    ctx->options.act_lpsolver = LP_ENGINE_VELTRA;
    ctx->internal.numVars = 3;
    setLibraryName(ctx, ODX_FAKE_VLTR_LIBRARY);
    EXPECT_EQ(runGuarded(ctx, [&] { EXPECT_EQ(createEngineObjects(ctx, 3, 2), 1); }), 0);
    fake->numCols = 3;
    fake->numRows = 2;
    fake->lpStatus = VELTRA_LP_OPTIMAL;
    fake->calls[0] = '\0';
    startWallTimer(ctx->timers, TIMER_TOTAL);
    ctx->options.maxtime_real = 100;
  }
};
