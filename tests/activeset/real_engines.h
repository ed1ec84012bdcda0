// The real LP engines for tests: Clp, and the optimizer library libvltr
// loaded from its full path as any file that veltralibname names.
#pragma once

#include <gtest/gtest.h>

#include "core/timers.h"
#include "lp_test_support.h"

constexpr int REAL_ENGINES[2] = {LP_ENGINE_CLP, LP_ENGINE_VELTRA};

inline const char *engineName(int engine) { return engine == LP_ENGINE_CLP ? "Clp" : "libvltr"; }

// The infinite bound the LP builders give each engine.
inline double engineInfinity(int engine) { return engine == LP_ENGINE_CLP ? DBL_MAX : 1e20; }

// Creates the engine's objects for an LP of numLpCols columns and
// numLpRows rows in ctx, with time to spare.
inline void useRealEngine(ODX_context *ctx, int engine, int numLpCols, int numLpRows) {
  ctx->options.act_lpsolver = engine;
  ctx->options.maxtime_real = 100;
  startWallTimer(ctx->timers, TIMER_TOTAL);
  if (engine == LP_ENGINE_VELTRA) EXPECT_EQ(ODX_set_char_param(ctx, ODX_PARAM_VELTRALIB, ODX_VLTR_LIBRARY), 0);
  EXPECT_EQ(runGuarded(ctx, [&] { EXPECT_EQ(createEngineObjects(ctx, numLpCols, numLpRows), 1); }), 0);
}
