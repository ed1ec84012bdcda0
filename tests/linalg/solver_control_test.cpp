// Linear-system workspace controls and lengths: the PARDISO controls and
// the growth of the factor arrays in the analysis and the factorization.
#include <gtest/gtest.h>

#include <algorithm>

#include "linalg/solver_kits/kit_support.h"
#include "kkt_patterns.h"
#include "solver_test_support.h"

namespace {

TEST(SolverControls, PardisoInexactTolerance) {
  struct Case {
    int inexact;
    double tol;
    int iparm3;
  };
  const Case cases[] = {
      {1, 0.001, 32}, {1, 1.0, 12}, {1, 0.0, 32}, {1, 5.0, 12}, {1, 0.05, 22}, {1, -1.0, 32}, {0, 0.001, 0},
  };
  for (const Case &c : cases) {
    LinsolverWorkspace ws{};
    setPardisoControls(&ws, PardisoSettings{c.inexact, c.tol, 0, 0});
    EXPECT_EQ(ws.iparm[3], c.iparm3) << c.tol;
    EXPECT_EQ(ws.iparm[26], 0);
    EXPECT_EQ(ws.iparm[33], c.inexact);
    EXPECT_EQ(ws.inexact, c.inexact);
  }
}

TEST(SolverControls, PardisoOrderingFollowsTheSolverThreads) {
  struct Case {
    int lsThreads, teamSize, iparm1;
  };
  const Case cases[] = {
      {2, 1, 2}, {1, 8, 0}, {0, 4, 2}, {0, 1, 0}, {-1, 4, 0},
  };
  for (const Case &c : cases) {
    CapturedContext cc;
    cc.ctx->options.par_lsnumthreads = c.lsThreads;
    cc.ctx->threads.teamSize = c.teamSize;
    cc.ctx->options.linsolver_ooc = 2;
    LinsolverWorkspace *ws = &cc.ctx->barrier.systems.kktSystem;
    setPardisoControls(ws, pardisoSettings(cc.ctx));
    EXPECT_EQ(ws->iparm[1], c.iparm1) << c.lsThreads << " " << c.teamSize;
    EXPECT_EQ(ws->iparm[2], 0);
    EXPECT_EQ(ws->iparm[10], 1);
    EXPECT_EQ(ws->iparm[12], 1);
    EXPECT_EQ(ws->iparm[20], 0);
    EXPECT_EQ(ws->iparm[59], 2);
    EXPECT_EQ(ws->mtype, -2);
    EXPECT_EQ(ws->maxfct, 1);
    EXPECT_EQ(ws->mnum, 1);
    EXPECT_EQ(ws->nrhs, 1);
    EXPECT_EQ(ws->msglvl, 0);
    EXPECT_EQ(ws->phase, 11);
    EXPECT_EQ(ws->pardisoStarted, 1);
  }
}

TEST(SolverLengths, GrowthRule) {
  struct Case {
    int64_t length, forecast;
    int divisor;
    int64_t expected;
  };
  const Case cases[] = {
      {100000, 80000, 4, 100000}, {100000, 200000, 4, 250000}, {100000, 100000, 4, 100000},
      {100000, 100001, 4, 125001}, {100000, 200000, 0, 250000},  // divisor unset: a quarter
      {1, 2, 4, 3},  // a need below the divisor still adds one
      {1, 3, 4, 4},
  };
  for (const Case &c : cases) {
    LinsolverWorkspace ws{};
    ws.growthDivisor = c.divisor;
    ws.realFactorLength = c.length;
    ws.intFactorLength = c.length;
    growRealFactor(&ws, c.forecast);
    growIntFactor(&ws, c.forecast);
    EXPECT_EQ(ws.realFactorLength, c.expected) << c.forecast;
    EXPECT_EQ(ws.intFactorLength, c.expected) << c.forecast;
  }
}

// Regression: lengths below the divisor did not grow at all (a quarter of
// 3 is 0), so a loop that grows until the factors fit never ended.
TEST(SolverLengths, EveryGrowthGrows) {
  for (int divisor : {0, 1, 4, 1000})
    for (int64_t length : {0, 1, 2, 3, 4, 5, 100, 1 << 30}) {
      const int64_t grown = grownLength(divisor, length);
      EXPECT_GT(grown, length) << divisor << " " << length;
      EXPECT_GE(grown, length + length / (divisor > 0 ? divisor : 4));
    }
}

TEST(SolverLengths, AnalysisGrowsTheArraysToTheForecast) {
  // A 2-D Laplacian of 100 x 100 with one constraint per grid row: its
  // factors outgrow the minimal lengths.
  const int g = 100;
  const SymMatrix k = gridKkt(g, -1e-6);
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    ASSERT_EQ(armedCall(ctx, [&] {
      installSystem(ctx, kind, BARRIER_KKT, k);
      interfaceFactor(ctx, ws, g);
    }), 0);
    const int64_t realForecast = kind == LINSOLVER_MA27 ? ws->info[4] : ws->info[8];
    ASSERT_GT(realForecast, 100000);
    EXPECT_EQ(ws->realFactorLength, realForecast + realForecast / 4) << kindName(kind);
    EXPECT_EQ(ws->inertia.negative, g);
    EXPECT_EQ(ws->inertia.zero, 0);
    EXPECT_EQ(ws->inertia.positive, k.numVars);
  }
}

// Lengths 1 and 3 are below the growth divisor: the loop used to spin there.
TEST(SolverLengths, Ma57EnlargesShortFactorLengthsUntilTheFactorsFit) {
  for (int64_t restartable : {1, 0})
  for (int64_t shortLength : {100, 3, 1}) {
    SCOPED_TRACE(testing::Message() << "restartable " << restartable << ", length " << shortLength);
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    SymMatrix k = kktMatrix(30, 10, randomSpd(30, 3), randomMatrix(10, 30, 4), std::vector<double>(10, 1e-2));
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    ASSERT_EQ(armedCall(ctx, [&] {
      installSystem(ctx, LINSOLVER_MA57, BARRIER_KKT, k);
      ws->icntl[7] = restartable;
      interfaceFactor(ctx, ws, 10);
      // Lengths far too short for the next factorization of the same matrix.
      ws->realFactorLength = shortLength;
      ws->intFactorLength = shortLength;
      interfaceFactor(ctx, ws, 10);
    }), 0);
    EXPECT_EQ(ws->info[0], KIT_OK);
    EXPECT_EQ(ws->inertia.negative, 10);
    for (int which = 0; which < 2; which++) {
      const int64_t needed = which == 0 ? ws->info[16] : ws->info[17];
      const int64_t length = which == 0 ? ws->realFactorLength : ws->intFactorLength;
      // Restartable: a quarter more (at least one) at a time from the short
      // length; else one step from the length needed.
      int64_t expected = shortLength;
      if (restartable)
        while (expected < needed) expected += std::max<int64_t>(1, expected / 4);
      else if (needed > expected)
        expected = needed + needed / 4;
      EXPECT_EQ(length, expected) << which;
    }
  }
}

}  // namespace
