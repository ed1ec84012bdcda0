// The MA27-, MA57- and PARDISO-shaped kits: inertia, solutions, rank
// deficiency, storage reports and failures.
#include <float.h>
#include <gtest/gtest.h>

#include "linalg/solver_kits/kit_support.h"
#include "linalg/solver_kits/mumps_kit.h"
#include "kkt_patterns.h"
#include "solver_test_support.h"

namespace {

constexpr double SOLVE_TOL = 1e-10;

struct InertiaCase {
  const char *name;
  int n, m;
  bool indefiniteHessian;
  double d;  // the constraint block is -d I
  unsigned seed;
};

const InertiaCase INERTIA_CASES[] = {
    {"tiny", 3, 1, false, 0.0, 1},
    {"square-ish", 6, 4, false, 1e-2, 2},
    {"wide", 30, 10, false, 1e-2, 3},
    {"wide, no regularization", 30, 10, false, 0.0, 6},
    {"indefinite Hessian", 6, 2, true, 1e-2, 4},
    {"indefinite wide", 30, 12, true, 0.0, 5},
};

SymMatrix caseMatrix(const InertiaCase &c) {
  std::vector<double> h = randomSpd(c.n, c.seed);
  if (c.indefiniteHessian)
    for (int i = 0; i < c.n; i++) h[(size_t)i * c.n + i] -= 3.0 * c.n;  // well below zero on every direction
  std::vector<double> a = randomMatrix(c.m, c.n, c.seed + 100);
  return kktMatrix(c.n, c.m, h, a, std::vector<double>(c.m, c.d));
}

class SolverKit : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Kinds, SolverKit,
                         testing::Values(LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO),
                         [](const testing::TestParamInfo<int> &info) { return kindName(info.param); });

TEST_P(SolverKit, CountsNegativeEigenvaluesAndSolvesKktSystems) {
  for (const InertiaCase &c : INERTIA_CASES) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    ctx->options.pivot = STABLE_PIVOT;
    SymMatrix k = caseMatrix(c);
    const int expected = countBelow(eigenvalues(k), 0.0);
    if (c.indefiniteHessian) ASSERT_GT(expected, c.m);
    else ASSERT_EQ(expected, c.m);

    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    ASSERT_EQ(armedCall(ctx, [&] {
      installSystem(ctx, GetParam(), BARRIER_KKT, k);
      interfaceFactor(ctx, ws, c.m);
    }), 0);
    EXPECT_FALSE(factorizationSingular(ws));
    EXPECT_EQ(ws->inertia.negative, expected);
    EXPECT_EQ(ws->inertia.zero, 0);
    EXPECT_EQ(ws->inertia.positive, k.n - expected);
    EXPECT_EQ(kktInertiaVerdict(ws->inertia, c.m), c.indefiniteHessian ? INERTIA_TOO_NEGATIVE : INERTIA_RIGHT);

    std::vector<double> b = randomMatrix(1, k.n, c.seed + 200), x = b;
    ASSERT_EQ(armedCall(ctx, [&] { kitSolve(ctx, ws, x); }), 0);
    EXPECT_LE(relativeResidual(k, x, b), SOLVE_TOL);
  }
}

// [I A^T; A 0] with two equal rows of A: one zero eigenvalue.
SymMatrix duplicateRowKkt() {
  std::vector<double> h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::vector<double> a = {1, 1, 0, 1, 1, 0};
  return kktMatrix(3, 2, h, a, {0.0, 0.0});
}

TEST_P(SolverKit, NullPivotsAreRankDeficiencyReportedApartFromNegativePivots) {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  ctx->options.pivot = STABLE_PIVOT;
  SymMatrix k = duplicateRowKkt();
  const std::vector<double> w = eigenvalues(k);
  ASSERT_EQ(countBelow(w, -1e-12), 1);
  ASSERT_EQ(countBelow(w, 1e-12), 2);  // one negative and one zero eigenvalue

  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  ASSERT_EQ(armedCall(ctx, [&] {
    installSystem(ctx, GetParam(), BARRIER_KKT, k);
    kitAnalyseAndFactor(ctx, ws);
  }), 0);
  EXPECT_TRUE(factorizationSingular(ws));
  switch (GetParam()) {
    case LINSOLVER_MA27:
      EXPECT_EQ(ws->info[0], MA27_RANK_DEFICIENT);
      EXPECT_EQ(ws->info[1], 4);  // the rank
      EXPECT_EQ(ws->info[14], 1);  // negatives only
      EXPECT_EQ(ws->info[15], 1);  // the null pivot
      break;
    case LINSOLVER_MA57:
      EXPECT_EQ(ws->info[0], MA57_RANK_DEFICIENT);
      EXPECT_EQ(ws->info[24], 4);
      EXPECT_EQ(ws->info[23], 1);
      EXPECT_EQ(ws->info[25], 0);  // sign changes: no counterpart
      break;
    default:
      EXPECT_EQ(ws->error, 0);
      EXPECT_EQ(ws->iparm[29], 1);
      EXPECT_EQ(ws->iparm[22], 1);
      EXPECT_EQ(ws->iparm[21], 3);
      EXPECT_EQ(ws->iparm[13], 0);
      break;
  }
  // A consistent right-hand side still has a solution.
  std::vector<double> b = {1, 1, 1, 1, 1}, x = b;
  armedCall(ctx, [&] { kitSolve(ctx, ws, x); });
  EXPECT_LE(relativeResidual(k, x, b), SOLVE_TOL);
}

TEST_P(SolverKit, EngineSingularityIsTheKitsSingularStatus) {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  SymMatrix k = caseMatrix(INERTIA_CASES[1]);
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  std::vector<double> x(k.n, 1.0);
  const int rc = armedCall(ctx, [&] {
    installSystem(ctx, GetParam(), BARRIER_KKT, k);
    setEngineFailureInjection(2, -10, 1);  // numerically singular
    kitAnalyseAndFactor(ctx, ws);
    setEngineFailureInjection(0, 0, 0);
    kitSolve(ctx, ws, x);
  });
  EXPECT_EQ(rc, 0);  // no abort: the callers decide
  EXPECT_TRUE(factorizationSingular(ws));
  if (GetParam() == LINSOLVER_MKLPARDISO)
    EXPECT_EQ(ws->error, -4);  // the solve after it repeats the non-fatal error
  else
    EXPECT_EQ(ws->info[0], KIT_SINGULAR);
  // Failed factors are never used: the solve gives the zero vector.
  EXPECT_EQ(x, std::vector<double>(k.n, 0.0));
}

TEST_P(SolverKit, ForecastsStorageAfterAnalysis) {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  SymMatrix k = caseMatrix(INERTIA_CASES[2]);
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  armedCall(ctx, [&] { installSystem(ctx, GetParam(), BARRIER_KKT, k); });
  armedCall(ctx, [&] { kitAnalyseAndFactor(ctx, ws); });
  switch (GetParam()) {
    case LINSOLVER_MA27:
      EXPECT_GE(ws->info[4], k.entries());  // real storage carries the values too
      EXPECT_GT(ws->info[5], 0);
      EXPECT_GE(ws->realFactorLength, ws->info[8]);  // storage taken fits the lengths
      break;
    case LINSOLVER_MA57:
      EXPECT_GT(ws->info[8], 0);
      EXPECT_GT(ws->info[9], 0);
      EXPECT_GE(ws->realFactorLength, ws->info[16]);
      break;
    default: EXPECT_GT(ws->iparm[17], 0); break;
  }
}

// Engine reuse and failures at the MA27-shaped kit.

struct Ma27Fixture {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  SymMatrix k = caseMatrix(INERTIA_CASES[2]);
  LinsolverWorkspace *ws = &ctx->barrier.systems.augSystem;
  Ma27Fixture() {
    ctx->options.outlev = 1;
    armedCall(ctx, [&] {
      installSystem(ctx, LINSOLVER_MA27, BARRIER_AUG, k);
      MA27AD(ctx, ws);
      growRealFactor(ws, ws->info[4]);
      growIntFactor(ws, ws->info[5]);
    });
  }
  ~Ma27Fixture() { setEngineFailureInjection(0, 0, 0); }
};

TEST(Ma27Kit, AnalysisOfAnUnchangedPatternIsReused) {
  Ma27Fixture f;
  const int64_t realForecast = f.ws->info[4];
  setEngineFailureInjection(1, -99, 1);  // would fail a real analysis
  armedCall(f.ctx, [&] { MA27AD(f.ctx, f.ws); });
  EXPECT_EQ(f.ws->info[0], KIT_OK);
  EXPECT_EQ(f.ws->info[4], realForecast);
  f.ws->entryCount -= 1;  // a changed pattern is analysed again
  armedCall(f.ctx, [&] { MA27AD(f.ctx, f.ws); });
  EXPECT_EQ(f.ws->info[0], KIT_ENGINE_FAILURE);
  EXPECT_EQ(f.ws->info[1], -99);
}

TEST(Ma27Kit, WorkspaceShortageIsRetriedWithALargerWorkspace) {
  Ma27Fixture f;
  setEngineFailureInjection(2, -9, 2);
  const int rc = armedCall(f.ctx, [&] { MA27BD(f.ctx, f.ws); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(f.ws->info[0], KIT_OK);
  EXPECT_EQ(f.ws->info[14], 10);  // the constraint rows
}

TEST(Ma27Kit, ExhaustedWorkspaceRetriesUnwindAsOutOfMemory) {
  Ma27Fixture f;
  f.ctx->header.solving = 1;  // factorizations run inside a solve, which the failure ends
  setEngineFailureInjection(2, -9, 100);
  const int rc = armedCall(f.ctx, [&] { MA27BD(f.ctx, f.ws); });
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(f.ctx->returnCode, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(f.ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_EQ(f.cc.log.all(), "ERROR: Not enough memory.\n");
}

// The dense factors are allocated at the first dense factorization of a
// worker's system: memory running out there unwinds as in the engine, and
// the next factorization gets them.
TEST(Ma27Kit, MemoryRunningOutForDenseFactorsUnwinds) {
  Ma27Fixture f;
  f.ctx->header.isMultiStartWorker = 1;
  f.ctx->header.solving = 1;
  setAllocationFailureCountdown(1);
  const int rc = armedCall(f.ctx, [&] { MA27BD(f.ctx, f.ws); });
  setAllocationFailureCountdown(0);
  EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY);
  EXPECT_FALSE(engineFactorsUsable(f.ws->engine));
  ASSERT_EQ(armedCall(f.ctx, [&] { MA27BD(f.ctx, f.ws); }), 0);
  EXPECT_EQ(f.ws->info[0], KIT_OK);
  EXPECT_EQ(engineFactorsDense(f.ws->engine), 1);
  EXPECT_EQ(f.ws->info[14], 10);  // the constraint rows
}

TEST(Ma27Kit, FactorsLargerThanTheLengthsMakeThemGrow) {
  Ma27Fixture f;
  // Pretend the lengths were set below what the factors take.
  f.ws->realFactorLength = 1;
  f.ws->intFactorLength = 1;
  armedCall(f.ctx, [&] { MA27BD(f.ctx, f.ws); });
  ASSERT_EQ(f.ws->info[0], KIT_OK);
  const int64_t realUsed = f.ws->info[8], intUsed = f.ws->info[9];
  ASSERT_GT(realUsed, 1);
  ASSERT_GT(intUsed, 1);
  EXPECT_EQ(f.ws->realFactorLength, realUsed + realUsed / 4);
  EXPECT_EQ(f.ws->intFactorLength, intUsed + intUsed / 4);
}

TEST(Ma57Kit, ShortFactorArraysAskForSpaceAndTheRestartCompletes) {
  struct Case {
    int64_t restartable;
    int64_t realLength, intLength;
    int64_t expected;
  };
  const Case cases[] = {
      {1, 1, 1 << 30, MA57_REAL_SPACE_RESTART},
      {0, 1, 1 << 30, MA57_REAL_SPACE_SHORT},
      {1, 1 << 30, 1, MA57_INTEGER_SPACE_RESTART},
      {0, 1 << 30, 1, MA57_INTEGER_SPACE_SHORT},
  };
  for (const Case &c : cases) {
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    ctx->options.pivot = STABLE_PIVOT;
    SymMatrix k = caseMatrix(INERTIA_CASES[2]);
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    armedCall(ctx, [&] {
      installSystem(ctx, LINSOLVER_MA57, BARRIER_KKT, k);
      ws->icntl[7] = c.restartable;
      MA57AD(ctx, ws);
    });
    ws->realFactorLength = c.realLength;
    ws->intFactorLength = c.intLength;
    armedCall(ctx, [&] { MA57BD(ctx, ws); });
    ASSERT_EQ(ws->info[0], c.expected);
    const bool real = c.expected == MA57_REAL_SPACE_RESTART || c.expected == MA57_REAL_SPACE_SHORT;
    const int64_t needed = real ? ws->info[16] : ws->info[17];
    EXPECT_GT(needed, 1);
    MA57ED(ctx, ws, real ? 0 : 1, needed);
    armedCall(ctx, [&] { MA57BD(ctx, ws); });
    EXPECT_EQ(ws->info[0], KIT_OK);
    EXPECT_EQ(ws->info[23], 10);
    std::vector<double> b = randomMatrix(1, k.n, 9), x = b;
    armedCall(ctx, [&] { MA57CD(ctx, ws, x.data()); });
    EXPECT_LE(relativeResidual(k, x, b), SOLVE_TOL);
  }
}

TEST(Ma57Kit, NoPivotingOnAZeroDiagonalIsSingular) {
  // [0 1; 1 0] needs a 2 x 2 pivot.
  SymMatrix k;
  k.n = 2;
  k.numVars = 1;
  k.add(1, 1, 0.0);
  k.add(2, 1, 1.0);
  k.add(2, 2, 0.0);
  for (int64_t pivoting : {1, 2, 3}) {
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    armedCall(ctx, [&] {
      installSystem(ctx, LINSOLVER_MA57, BARRIER_KKT, k);
      ws->icntl[6] = pivoting;
      ws->cntl[0] = 0.01;
      kitAnalyseAndFactor(ctx, ws);
    });
    EXPECT_EQ(ws->info[0], pivoting == 1 ? KIT_OK : KIT_SINGULAR) << pivoting;
  }
}

// diag(1, small, -1), and with `wide` the first entry 1e9 and a coupling
// to the negative row, as a barrier KKT matrix near a solution mixes rows
// of size 1/mu with pivots of the size of a slack.
SymMatrix smallPivotMatrix(double small, bool wide) {
  SymMatrix k;
  k.n = 3;
  k.numVars = 2;
  k.add(1, 1, wide ? 1e9 : 1.0);
  k.add(2, 2, small);
  k.add(3, 3, -1.0);
  if (wide) k.add(3, 1, 1.0);
  return k;
}

TEST(HslKits, ZeroPivotToleranceMarksSmallPivotsNull) {
  // A pivot at or below a positive tolerance is null; a zero tolerance
  // marks none, however far the entries spread.
  struct Case {
    double small;
    bool wide;
    int kind;
    double tolerance;
    int64_t status;
  };
  const Case cases[] = {
      {1e-9, false, LINSOLVER_MA27, 0.0, KIT_OK},
      {1e-9, false, LINSOLVER_MA27, 1e-8, MA27_RANK_DEFICIENT},
      {1e-9, false, LINSOLVER_MA57, 0.0, KIT_OK},
      {1e-9, false, LINSOLVER_MA57, 1e-8, MA57_RANK_DEFICIENT},
      {1e-12, true, LINSOLVER_MA27, 0.0, KIT_OK},
      {1e-12, true, LINSOLVER_MA57, 0.0, KIT_OK},
      {1e-12, true, LINSOLVER_MA27, 1e-8, MA27_RANK_DEFICIENT},
      {1e-12, true, LINSOLVER_MA57, 1e-8, MA57_RANK_DEFICIENT},
  };
  for (const Case &c : cases) {
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    SymMatrix k = smallPivotMatrix(c.small, c.wide);
    armedCall(ctx, [&] {
      installSystem(ctx, c.kind, BARRIER_KKT, k);
      ws->cntl[c.kind == LINSOLVER_MA27 ? 2 : 1] = c.tolerance;  // MA27 CNTL(3), MA57 CNTL(2)
      kitAnalyseAndFactor(ctx, ws);
    });
    const std::string label = std::string(kindName(c.kind)) + " small " + std::to_string(c.small) +
                              (c.wide ? " wide" : "") + " tolerance " + std::to_string(c.tolerance);
    EXPECT_EQ(ws->info[0], c.status) << label;
    // The null pivot is not counted with the negative one.
    EXPECT_EQ(ws->info[c.kind == LINSOLVER_MA27 ? 14 : 23], 1) << label;
    if (c.kind == LINSOLVER_MA27)
      EXPECT_EQ(ws->info[15], c.status == KIT_OK ? 0 : 1) << label;
    else
      EXPECT_EQ(ws->info[24], c.status == KIT_OK ? 3 : 2) << label;  // the rank
  }
}

// The PARDISO-shaped kit.

TEST(PardisoKit, SolutionGoesToXWhenNotAskedToOverwrite) {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  SymMatrix k = caseMatrix(INERTIA_CASES[1]);
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  std::vector<double> b = randomMatrix(1, k.n, 17), x(k.n, 0.0);
  const std::vector<double> original = b;
  armedCall(ctx, [&] {
    installSystem(ctx, LINSOLVER_MKLPARDISO, BARRIER_KKT, k);
    ws->phase = 13;  // analysis, factorization and solve in one call
    ws->iparm[5] = 0;
    ws->iparm[7] = 2;
    pardiso(ctx, ws, b.data(), x.data());
  });
  EXPECT_EQ(ws->error, 0);
  EXPECT_GE(ws->iparm[6], 0);  // refinement steps taken, at most the two allowed
  EXPECT_LE(ws->iparm[6], 2);
  EXPECT_EQ(b, original);
  EXPECT_LE(relativeResidual(k, x, b), SOLVE_TOL);
  EXPECT_EQ(ws->iparm[22], 4);
}

TEST(PardisoKit, InconsistentCallsAndReleases) {
  struct Case {
    const char *name;
    int phase, mtype;
    int expected;
  };
  const Case cases[] = {
      {"unknown phase", 44, -2, -1},
      {"factor before analysis", 22, -2, -1},
      {"unsymmetric type", 11, 11, -1},
      {"release", -1, -2, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    SymMatrix k = caseMatrix(INERTIA_CASES[0]);
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    armedCall(ctx, [&] {
      installSystem(ctx, LINSOLVER_MKLPARDISO, BARRIER_KKT, k);
      ws->phase = c.phase;
      ws->mtype = c.mtype;
      pardiso(ctx, ws, nullptr, nullptr);
    });
    EXPECT_EQ(ws->error, c.expected);
    EXPECT_EQ(ws->engine, nullptr);
  }
}

// The first analysis of a pattern runs with the values, so the weighted
// matching asked for is the one that ran; without values MUMPS falls back
// to the structural kind.
TEST(SolverEngine, MatchingRequestedIsTheOneThatRan) {
  struct Case {
    const char *name;
    bool values;
    int matching;
    int expected;
  };
  const Case cases[] = {
      {"weighted, with values", true, 1, ENGINE_MATCHING_WEIGHTED},
      {"weighted, without values", false, 1, ENGINE_MATCHING_STRUCTURAL},
      {"none", true, 0, ENGINE_MATCHING_NONE},
  };
  SymMatrix k = caseMatrix(INERTIA_CASES[2]);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    EngineReport r{};
    MumpsEngine *e = nullptr;
    ASSERT_EQ(armedCall(cc.ctx, [&] {
      e = engineCreate(cc.ctx, &r);
      EngineControls controls = defaultEngineControls();
      controls.matching = c.matching;
      controls.scaling = c.matching;
      const EngineMatrix m{k.n, k.entries(), k.rows.data(), k.cols.data(), nullptr,
                           c.values ? k.vals.data() : nullptr};
      engineAnalyse(cc.ctx, e, m, &controls, &r);
    }), 0);
    EXPECT_EQ(r.status, ENGINE_OK);
    EXPECT_EQ(r.matchingUsed, c.expected);
    EXPECT_EQ(engineMatchingUsed(e), c.expected);
    // The same pattern analysed again with its values: a structural
    // analysis is not reused for it.
    armedCall(cc.ctx, [&] {
      EngineControls controls = defaultEngineControls();
      controls.matching = controls.scaling = c.matching;
      engineAnalyse(cc.ctx, e, EngineMatrix{k.n, k.entries(), k.rows.data(), k.cols.data(), nullptr, k.vals.data()},
                    &controls, &r);
    });
    EXPECT_EQ(r.matchingUsed, c.matching ? ENGINE_MATCHING_WEIGHTED : ENGINE_MATCHING_NONE);
    engineRelease(&e);
  }
}

// The engine keeps no copy of the pattern, so it checks that the pattern it
// factors is the one it analysed: a changed one is refused, not factored
// with the wrong symbolic structure.
TEST(SolverEngine, FactorizationRefusesAPatternOtherThanTheAnalysedOne) {
  CapturedContext cc;
  SymMatrix k = caseMatrix(INERTIA_CASES[2]);
  std::vector<int> cols = k.cols;
  EngineReport r{};
  MumpsEngine *e = nullptr;
  const EngineControls controls = defaultEngineControls();
  ASSERT_EQ(armedCall(cc.ctx, [&] {
    e = engineCreate(cc.ctx, &r);
    engineAnalyse(cc.ctx, e, EngineMatrix{k.n, k.entries(), k.rows.data(), cols.data(), nullptr, k.vals.data()},
                  &controls, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
    size_t at = 0;
    while (cols[at] == cols[at + 1]) at++;
    std::swap(cols[at], cols[at + 1]);  // same counts, another pattern
    engineFactor(cc.ctx, e, EngineMatrix{k.n, k.entries(), k.rows.data(), cols.data(), nullptr, k.vals.data()},
                 &controls, &r);
  }), 0);
  EXPECT_EQ(r.status, ENGINE_BAD_INPUT);
  EXPECT_FALSE(engineFactorsUsable(e));
  engineRelease(&e);
}

// The PARDISO-shaped kit asks for weighted matching (iparm[12] = 1) and its
// analysis passes the values along.
TEST(PardisoKit, AnalysisRunsTheWeightedMatching) {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  SymMatrix k = caseMatrix(INERTIA_CASES[2]);
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  armedCall(ctx, [&] {
    installSystem(ctx, LINSOLVER_MKLPARDISO, BARRIER_KKT, k);
    ws->phase = 11;
    pardiso(ctx, ws, nullptr, nullptr);
  });
  ASSERT_EQ(ws->iparm[12], 1);
  EXPECT_EQ(ws->error, 0);
  EXPECT_EQ(engineMatchingUsed(ws->engine), ENGINE_MATCHING_WEIGHTED);
}

// Regression: the engine kept a pointer to the values of the last
// factorization and refined with it at the solve, after the caller had
// moved the array.  The solve now refines with the values it is given.
TEST(PardisoKit, RefinementReadsTheValuesOfTheSolveCall) {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  ctx->options.pivot = STABLE_PIVOT;
  SymMatrix k = caseMatrix(INERTIA_CASES[2]);
  LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
  std::vector<double> b = randomMatrix(1, k.n, 21), x = b;
  ASSERT_EQ(armedCall(ctx, [&] {
    installSystem(ctx, LINSOLVER_MKLPARDISO, BARRIER_KKT, k);
    kitAnalyseAndFactor(ctx, ws);
    // The caller moves its values: a new array with the same contents, the
    // old one freed.
    double *moved = nullptr;
    resizeDoubles(ctx, &moved, (uint64_t)ws->entryCount);
    std::copy(ws->values, ws->values + ws->entryCount, moved);
    freeDoubles(&ws->values);
    ws->values = moved;
    ws->phase = 33;
    ws->iparm[5] = 1;
    ws->iparm[7] = 2;
    pardiso(ctx, ws, x.data(), x.data());
  }), 0);
  EXPECT_EQ(ws->error, 0);
  EXPECT_LE(relativeResidual(k, x, b), SOLVE_TOL);
}

// The MA27 and MA57 factor arrays are lengths only: growing them to the
// factors allocates nothing (they used to be allocated and copied, about
// doubling the peak memory of a factorization).
TEST(HslKits, FactorLengthsGrowWithoutAllocating) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    SCOPED_TRACE(kindName(kind));
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    SymMatrix k = caseMatrix(INERTIA_CASES[2]);
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    ASSERT_EQ(armedCall(ctx, [&] {
      installSystem(ctx, kind, BARRIER_KKT, k);
      interfaceFactor(ctx, ws, 10);
    }), 0);
    ws->realFactorLength = 1;
    ws->intFactorLength = 1;
    setAllocationFailureCountdown(1);
    const int rc = armedCall(ctx, [&] { interfaceFactor(ctx, ws, 10); });
    setAllocationFailureCountdown(0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ws->info[0], KIT_OK);
    EXPECT_GT(ws->realFactorLength, 1);
    EXPECT_GT(ws->intFactorLength, 1);
    EXPECT_EQ(ws->inertia.negative, 10);
  }
}

// One analysis, factorization and solve straight through the engine.
struct EngineRun {
  EngineReport factor{};
  int dense = 0;
  std::vector<double> x;
};

// Creates *e in cc and analyses k's pattern under controls; gives the
// engine's view of k, which the later calls take.
EngineMatrix createAnalysed(CapturedContext &cc, MumpsEngine **e, const SymMatrix &k, const EngineControls &controls,
                            EngineReport *r) {
  const EngineMatrix m{k.n, k.entries(), k.rows.data(), k.cols.data(), nullptr, k.vals.data()};
  *e = engineCreate(cc.ctx, r);
  engineAnalyse(cc.ctx, *e, m, &controls, r);
  return m;
}

EngineRun runEngine(const SymMatrix &k, const EngineControls &controls, const std::vector<double> &b) {
  CapturedContext cc;
  EngineRun run;
  run.x = b;
  MumpsEngine *e = nullptr;
  EXPECT_EQ(armedCall(cc.ctx, [&] {
    EngineReport r{};
    const EngineMatrix m = createAnalysed(cc, &e, k, controls, &r);
    engineFactor(cc.ctx, e, m, &controls, &run.factor);
    run.dense = engineFactorsDense(e);
    engineSolve(cc.ctx, e, m, run.x.data(), 0, &r);
  }), 0);
  engineRelease(&e);
  return run;
}

// Controls as the MA27- and MA57-shaped kits give them on a parallel
// driver's worker: pivoting, an absolute null-pivot test and dense
// factorization allowed.
EngineControls hslShapedControls() {
  EngineControls c = defaultEngineControls();
  c.pivotThreshold = STABLE_PIVOT;
  c.nullPivotTolerance = hslNullPivotTolerance(0.0);
  c.denseSmallSystems = 1;
  return c;
}

// Small systems are factored densely, outside the engine's lock, with the
// inertia the engine reports and the same solutions.
TEST(SolverEngine, SmallSystemsFactorDenselyWithTheEnginesResults) {
  EngineControls sparse = hslShapedControls();
  sparse.denseSmallSystems = 0;
  for (const InertiaCase &c : INERTIA_CASES) {
    SCOPED_TRACE(c.name);
    const SymMatrix k = caseMatrix(c);
    const std::vector<double> b = randomMatrix(1, k.n, c.seed + 300);
    const EngineRun dense = runEngine(k, hslShapedControls(), b), reference = runEngine(k, sparse, b);
    ASSERT_EQ(dense.factor.status, ENGINE_OK);
    ASSERT_EQ(reference.factor.status, ENGINE_OK);
    EXPECT_EQ(dense.dense, 1);
    EXPECT_EQ(reference.dense, 0);
    EXPECT_EQ(dense.factor.negativePivots, reference.factor.negativePivots);
    EXPECT_EQ(dense.factor.positivePivots, reference.factor.positivePivots);
    EXPECT_EQ(dense.factor.nullPivots, 0);
    EXPECT_LE(relativeResidual(k, dense.x, b), SOLVE_TOL);
    for (int i = 0; i < k.n; i++) EXPECT_NEAR(dense.x[i], reference.x[i], SOLVE_TOL * (1.0 + fabs(reference.x[i])));
  }
}

// Which factorizations stay with the engine: a rank-deficient matrix (its
// null-pivot test gives the rank), systems above the order limit, and
// factorizations asked for without pivoting or with the engine's own
// null-pivot test.
TEST(SolverEngine, TheEngineFactorsWhatTheDenseRouteCannotDecide) {
  struct Case {
    const char *name;
    SymMatrix matrix;
    double pivotThreshold, nullPivotTolerance;
    int64_t negative, null;
  };
  const InertiaCase above{"above the limit", ENGINE_DENSE_ORDER_LIMIT - 50, 51, false, 1e-2, 9};
  const Case cases[] = {
      {"null pivot", duplicateRowKkt(), STABLE_PIVOT, DBL_MIN, 1, 1},
      {"above the order limit", caseMatrix(above), STABLE_PIVOT, DBL_MIN, 51, 0},
      {"no pivoting", caseMatrix(INERTIA_CASES[2]), 0.0, DBL_MIN, 10, 0},
      {"the engine's null-pivot test", caseMatrix(INERTIA_CASES[2]), STABLE_PIVOT, 0.0, 10, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EngineControls controls = hslShapedControls();
    controls.pivotThreshold = c.pivotThreshold;
    controls.nullPivotTolerance = c.nullPivotTolerance;
    const EngineRun run = runEngine(c.matrix, controls, std::vector<double>(c.matrix.n, 1.0));
    ASSERT_EQ(run.factor.status, ENGINE_OK);
    EXPECT_EQ(run.dense, 0);
    EXPECT_EQ(run.factor.negativePivots, c.negative);
    EXPECT_EQ(run.factor.nullPivots, c.null);
  }
}

// The MA27- and MA57-shaped kits factor small systems densely on the
// contexts of parallel drivers' workers only; a lone solve keeps the
// engine's factorization.  The inertia is the same either way.
TEST(HslKits, SmallSystemsOfParallelWorkersFactorDensely) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57})
    for (int worker : {0, 1}) {
      SCOPED_TRACE(kindName(kind) + (worker ? " on a worker" : " alone"));
      CapturedContext cc;
      ODX_context *ctx = cc.ctx;
      ctx->header.isMultiStartWorker = worker;
      const SymMatrix k = caseMatrix(INERTIA_CASES[5]);
      LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
      ASSERT_EQ(armedCall(ctx, [&] {
        installSystem(ctx, kind, BARRIER_KKT, k);
        interfaceFactor(ctx, ws, 12);
      }), 0);
      EXPECT_EQ(engineFactorsDense(ws->engine), worker);
      EXPECT_EQ(ws->inertia.negative, countBelow(eigenvalues(k), 0.0));
      EXPECT_EQ(ws->inertia.zero, 0);
    }
}

// Where the dense route takes small systems (a nested QP solve here), the
// engine's instance starts, and analyses, only for a factorization the
// dense route leaves to it: a null pivot, whose rank the engine's test
// decides.  Both factorizations give what a lone solve gives.
TEST(HslKits, TheEngineStartsOnlyForAFactorizationTheDenseRouteLeavesToIt) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    SCOPED_TRACE(kindName(kind));
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    ctx->header.isQpSubsolver = 1;
    ctx->options.pivot = STABLE_PIVOT;
    const SymMatrix regular = caseMatrix(INERTIA_CASES[1]);
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    ASSERT_EQ(armedCall(ctx, [&] {
      installSystem(ctx, kind, BARRIER_KKT, regular);
      interfaceFactor(ctx, ws, INERTIA_CASES[1].m);
    }), 0);
    EXPECT_EQ(engineStarted(ws->engine), 0);
    EXPECT_EQ(engineFactorsDense(ws->engine), 1);
    EXPECT_EQ(ws->inertia.negative, countBelow(eigenvalues(regular), 0.0));
    std::vector<double> b = randomMatrix(1, regular.n, 7), x = b;
    ASSERT_EQ(armedCall(ctx, [&] { kitSolve(ctx, ws, x); }), 0);
    EXPECT_LE(relativeResidual(regular, x, b), SOLVE_TOL);

    const SymMatrix singular = duplicateRowKkt();
    ASSERT_EQ(armedCall(ctx, [&] {
      installSystem(ctx, kind, BARRIER_KKT, singular);
      interfaceFactor(ctx, ws, 2);
    }), 0);
    EXPECT_EQ(engineStarted(ws->engine), 1);
    EXPECT_EQ(engineFactorsDense(ws->engine), 0);
    EXPECT_TRUE(factorizationSingular(ws));
    EXPECT_EQ(ws->inertia.negative, 1);
    EXPECT_EQ(ws->inertia.zero, 1);
    std::vector<double> c = {1, 1, 1, 1, 1}, y = c;
    armedCall(ctx, [&] { kitSolve(ctx, ws, y); });
    EXPECT_LE(relativeResidual(singular, y, c), SOLVE_TOL);
  }
}

TEST(SolverEngine, EveryInstanceIsReleased) {
  const long before = engineLiveInstances();
  {
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    SymMatrix k = caseMatrix(INERTIA_CASES[0]);
    armedCall(ctx, [&] {
      installSystem(ctx, LINSOLVER_MA57, BARRIER_KKT, k);
      kitAnalyseAndFactor(ctx, &ctx->barrier.systems.kktSystem);
      installSystem(ctx, LINSOLVER_MKLPARDISO, BARRIER_AUG, k);
      kitAnalyseAndFactor(ctx, &ctx->barrier.systems.augSystem);
    });
    EXPECT_EQ(engineLiveInstances(), before + 2);
    // pardisoinit on a handle that still holds an engine releases it.
    pardisoinit(&ctx->barrier.systems.augSystem);
    EXPECT_EQ(engineLiveInstances(), before + 1);
  }
  EXPECT_EQ(engineLiveInstances(), before);
}

}  // namespace

namespace {

struct OrderingOutcome {
  int used = -1;
  int64_t realForecast = 0;
};

OrderingOutcome analyseOrdered(const SymMatrix &k, int ordering, int dissectionTrial = 0) {
  CapturedContext cc;
  OrderingOutcome out;
  MumpsEngine *e = nullptr;
  EXPECT_EQ(armedCall(cc.ctx, [&] {
    EngineReport r{};
    e = engineCreate(cc.ctx, &r);
    EngineControls controls = defaultEngineControls();
    controls.ordering = ordering;
    controls.dissectionTrial = dissectionTrial;
    engineAnalyse(cc.ctx, e, EngineMatrix{k.n, k.entries(), k.rows.data(), k.cols.data(), nullptr, k.vals.data()},
                  &controls, &r);
    EXPECT_EQ(r.status, ENGINE_OK);
    out.used = r.orderingUsed;
    out.realForecast = r.realForecast;
    EXPECT_EQ(engineOrderingUsed(e), r.orderingUsed);
  }), 0);
  engineRelease(&e);
  return out;
}

}  // namespace

// The automatic ordering is the engine's nested dissection, checked against
// AMD where the nested-dissection factors are dominated by arithmetic: a
// grid-like KKT matrix gets AMD and its smaller factors, a chain-like one
// keeps nested dissection (whose large fronts factor it faster than AMD's
// fronts of two or three rows).  A smaller chain, which the engine itself
// orders by minimum degree into a tree of some two thousand tiny fronts,
// gets nested dissection under the dissection trial and keeps minimum
// degree without it.  The larger systems choose alike either way.
TEST(SolverEngine, AutomaticOrderingKeepsTheCheaperForecast) {
  struct Case {
    const char *name;
    SymMatrix k;
    int dissectionTrial;
    int expected;
  };
  const Case cases[] = {
      {"grid-like", gridKkt(120, -1e-8), 0, ENGINE_ORDERING_AMD},
      {"grid-like, trial", gridKkt(120, -1e-8), 1, ENGINE_ORDERING_AMD},
      {"chain-like", chainKkt(10000), 0, ENGINE_ORDERING_SCOTCH},
      {"chain-like, trial", chainKkt(10000), 1, ENGINE_ORDERING_SCOTCH},
      {"small chain-like, trial", chainKkt(1000), 1, ENGINE_ORDERING_SCOTCH},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const OrderingOutcome automatic = analyseOrdered(c.k, ENGINE_ORDERING_AUTO, c.dissectionTrial);
    const OrderingOutcome amd = analyseOrdered(c.k, ENGINE_ORDERING_AMD);
    const OrderingOutcome scotch = analyseOrdered(c.k, ENGINE_ORDERING_SCOTCH);
    ASSERT_EQ(amd.used, ENGINE_ORDERING_AMD);
    ASSERT_EQ(scotch.used, ENGINE_ORDERING_SCOTCH);
    EXPECT_EQ(automatic.used, c.expected);
    EXPECT_EQ(automatic.realForecast, c.expected == ENGINE_ORDERING_AMD ? amd.realForecast : scotch.realForecast);
  }
  // Without the trial the small chain keeps the engine's own choice, a
  // minimum-degree one (no SCOTCH, PORD or METIS).
  const int own = analyseOrdered(chainKkt(1000), ENGINE_ORDERING_AUTO).used;
  EXPECT_TRUE(own != ENGINE_ORDERING_SCOTCH && own != 4 && own != 5) << own;
  // On the grid AMD's factors are smaller by a third at least.
  const SymMatrix grid = gridKkt(120, -1e-8);
  EXPECT_LT(3 * analyseOrdered(grid, ENGINE_ORDERING_AMD).realForecast,
            2 * analyseOrdered(grid, ENGINE_ORDERING_SCOTCH).realForecast);
}

// A dense-row pattern whose first `coupled` variables are chained to their
// successors, the others touching the rows alone.
SymMatrix partlyChained(int nv, int rows, int coupled) {
  SymMatrix k = denseRowKkt(nv, rows, false, -1e-8);
  for (int i = 1; i <= coupled; i++) k.add(i + 1, i, -1.0);
  return k;
}

// Larger patterns with a few dense rows, and diagonal ones, are analysed on
// a pivot order of our own (the dense rows last, the rest's elimination
// forest chained), whose factors stay linear in the order: they solve
// their systems, refactored with new values too, with the inertia of the
// matrix.  A system that is diagonal but for a few dense rows is factored
// beside the engine where every diagonal pivot passes the engine's tests;
// a pivot below the relative threshold against its row entries, a zero
// pivot or scaling asked for leaves it to the engine.  Smaller systems and
// patterns without dense rows keep the orderings the controls ask for.
TEST(SolverEngine, DenseRowsAreOrderedLastWithLinearFactors) {
  struct Case {
    const char *name;
    SymMatrix k;
    bool ownOrder;
    bool arrow;         // factored beside the engine
    double weakPivot;   // the first variable's diagonal; 0: as the others, -1: zero
    int scaling;
  };
  const Case cases[] = {
      {"one row over a diagonal", denseRowKkt(3000, 1, false, -1e-8), true, true, 0.0, 0},
      {"three rows over a diagonal", denseRowKkt(3000, 3, false, -1e-8), true, true, 0.0, 0},
      {"three rows over a tridiagonal", denseRowKkt(3000, 3, true, -1e-8), true, false, 0.0, 0},
      {"two rows over a diagonal chained in part", partlyChained(3000, 2, 200), true, false, 0.0, 0},
      {"a diagonal alone", denseRowKkt(3000, 0, false, 0.0), true, true, 0.0, 0},
      {"a pivot below the threshold", denseRowKkt(3000, 1, false, -1e-8), true, false, 1e-6, 0},
      {"a zero pivot", denseRowKkt(3000, 2, false, -1e-8), true, false, -1.0, 0},
      {"one row over a diagonal, scaled", denseRowKkt(3000, 1, false, -1e-8), true, false, 0.0, 1},
      {"one row over a diagonal, small", denseRowKkt(600, 1, false, -1e-8), false, false, 0.0, 0},
      {"chain-like, no dense row", chainKkt(2000), false, false, 0.0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The HSL-shaped kits ask for the engine's automatic ordering.
    EngineControls controls = hslShapedControls();
    controls.ordering = ENGINE_ORDERING_AUTO;
    controls.scaling = c.scaling;
    CapturedContext cc;
    SymMatrix k = c.k;
    MumpsEngine *e = nullptr;
    ASSERT_EQ(armedCall(cc.ctx, [&] {
      EngineReport r{};
      const EngineMatrix m = createAnalysed(cc, &e, k, controls, &r);
      ASSERT_EQ(r.status, ENGINE_OK);
      EXPECT_EQ(r.orderingUsed == ENGINE_ORDERING_GIVEN, c.ownOrder) << r.orderingUsed;
      // Each variable's column holds its diagonal, a link and the rows.
      const int rows = k.n - k.numVars;
      if (c.ownOrder) EXPECT_LE(r.realForecast, (int64_t)(3 + rows) * k.n);
      for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        for (int j = 0; j < k.entries(); j++) {
          if (k.rows[j] != k.cols[j] || k.rows[j] > k.numVars) continue;
          k.vals[j] = 3.0 + pass + k.rows[j] % 7;
          if (k.rows[j] == 1 && c.weakPivot != 0.0) k.vals[j] = std::max(c.weakPivot, 0.0);
        }
        engineFactor(cc.ctx, e, m, &controls, &r);
        ASSERT_EQ(r.status, ENGINE_OK);
        EXPECT_EQ(engineFactorsArrow(e) != 0, c.arrow);
        EXPECT_EQ(r.negativePivots, rows);
        EXPECT_EQ(r.nullPivots, 0);
        std::vector<double> expected(k.n);
        for (int i = 0; i < k.n; i++) expected[i] = 1.0 + 0.001 * i;
        const std::vector<double> b = k.multiply(expected);
        std::vector<double> x = b;
        engineSolve(cc.ctx, e, m, x.data(), 0, &r);
        ASSERT_EQ(r.status, ENGINE_OK);
        EXPECT_LE(relativeResidual(k, x, b), SOLVE_TOL);
        // The weak pivots make the solution sensitive; the residual holds.
        if (c.weakPivot == 0.0)
          for (int i = 0; i < k.n; i++) ASSERT_NEAR(x[i], expected[i], (c.arrow ? 1e-10 : 1e-6) * expected[i]) << i;
      }
    }), 0);
    engineRelease(&e);
  }
}

// One system factored and solved (its solution 1 + 0.001 i) under the
// controls of the factors beside the engine, then by the engine under
// scaling, under which it factors the system itself: the reference.
struct BesideEngineRun {
  EngineReport factored{};
  bool arrow = false;
  int ordering = -1;
  std::vector<double> expected, b, x;
  EngineReport reference{};
  EngineReport solvedWithoutValues{};  // valuesStay: a solve given no values
};

// valuesStay: the values are given to the solve as factored, and the
// factors beside the engine may read them there.
void runBesideAndReference(const SymMatrix &k, BesideEngineRun *run, bool valuesStay = false) {
  EngineControls controls = defaultEngineControls();
  controls.valuesStay = valuesStay ? 1 : 0;
  controls.pivotThreshold = 1e-8;
  controls.nullPivotTolerance = hslNullPivotTolerance(1e-12);
  controls.ordering = ENGINE_ORDERING_AUTO;
  run->expected.resize(k.n);
  for (int i = 0; i < k.n; i++) run->expected[i] = 1.0 + 0.001 * i;
  run->b = k.multiply(run->expected);
  run->x = run->b;
  CapturedContext cc;
  MumpsEngine *e = nullptr;
  ASSERT_EQ(armedCall(cc.ctx, [&] {
    EngineReport r{};
    const EngineMatrix m = createAnalysed(cc, &e, k, controls, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
    run->ordering = r.orderingUsed;
    engineFactor(cc.ctx, e, m, &controls, &run->factored);
    ASSERT_EQ(run->factored.status, ENGINE_OK);
    run->arrow = engineFactorsArrow(e) != 0;
    if (valuesStay) {
      std::vector<double> rhs = run->b;
      EngineMatrix pattern = m;
      pattern.values = nullptr;
      engineSolve(cc.ctx, e, pattern, rhs.data(), 0, &run->solvedWithoutValues);
    }
    engineSolve(cc.ctx, e, m, run->x.data(), 0, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
  }), 0);
  engineRelease(&e);
  EngineControls scaled = controls;
  scaled.scaling = 1;
  const EngineRun reference = runEngine(k, scaled, run->b);
  ASSERT_EQ(reference.factor.status, ENGINE_OK);
  run->reference = reference.factor;
}

// A dense column beside variables that each have a row of their own: the
// pairs (a variable and its row) are eliminated beside the engine, each in
// the order whose pivots pass (the row first where the variable's diagonal
// is 0), with the inertia and the solution the engine gives.  A pair given
// by two entries, or pairs without a dense row, are the engine's.
TEST(SolverEngine, DenseColumnBesideVariableRowPairsFactorsBesideTheEngine) {
  struct Case {
    const char *name;
    SymMatrix k;
    bool arrow;
  };
  const Case cases[] = {
      {"a dense column", denseColumnKkt(3000, 1, false, false), true},
      {"a dense column with Hessian cross terms", denseColumnKkt(3000, 1, true, false), true},
      {"a dense column, every third variable linear", denseColumnKkt(3000, 1, true, true), true},
      // Past 8 dense rows their Schur complement is summed in panels.
      {"twelve dense columns, every third variable linear", denseColumnKkt(3000, 12, true, true), true},
      {"a pair given by two entries", denseColumnKkt(3000, 1, false, false, true), false},
      {"pairs alone", denseColumnKkt(3000, 0, false, false), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BesideEngineRun run;
    runBesideAndReference(c.k, &run);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run.arrow, c.arrow);
    EXPECT_EQ(run.factored.negativePivots, run.reference.negativePivots);
    EXPECT_EQ(run.factored.nullPivots, 0);
    EXPECT_GE(run.factored.negativePivots, 3000);  // one per row
    // The engine's solve, without refinement, meets the rows' 1e-8
    // diagonals less closely than the eliminations beside it.
    EXPECT_LE(relativeResidual(c.k, run.x, run.b), c.arrow ? SOLVE_TOL : 1e-8);
    for (int i = 0; i < c.k.n; i++) ASSERT_NEAR(run.x[i], run.expected[i], 1e-7 * run.expected[i]) << i;
  }
}

// The entries of k in a fixed scramble.
SymMatrix scrambled(const SymMatrix &k) {
  std::vector<int> order(k.entries());
  for (int e = 0; e < k.entries(); e++) order[e] = e;
  for (int e = k.entries() - 1; e > 0; e--) std::swap(order[e], order[(int)((e * 2654435761u) % (unsigned)(e + 1))]);
  SymMatrix out;
  out.n = k.n;
  out.numVars = k.numVars;
  for (int e : order) out.add(k.rows[e], k.cols[e], k.vals[e]);
  return out;
}

// An engine that factored a system of a diagonal with a dense row keeps
// nothing of it when it analyses a small system next: that one is factored
// densely and solves its own system.
TEST(SolverEngine, SmallSystemAfterADenseRowOneIsFactoredDensely) {
  const EngineControls controls = hslShapedControls();
  CapturedContext cc;
  MumpsEngine *e = nullptr;
  ASSERT_EQ(armedCall(cc.ctx, [&] {
    EngineReport r{};
    const SymMatrix large = denseRowKkt(3000, 1, false, -1e-8);
    const EngineMatrix lm = createAnalysed(cc, &e, large, controls, &r);
    engineFactor(cc.ctx, e, lm, &controls, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
    ASSERT_TRUE(engineFactorsArrow(e));
    const SymMatrix small = denseRowKkt(100, 1, false, -1e-8);
    const EngineMatrix sm{small.n, small.entries(), small.rows.data(), small.cols.data(), nullptr,
                          small.vals.data()};
    engineAnalyse(cc.ctx, e, sm, &controls, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
    engineFactor(cc.ctx, e, sm, &controls, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
    EXPECT_FALSE(engineFactorsArrow(e));
    EXPECT_TRUE(engineFactorsDense(e));
    EXPECT_EQ(r.negativePivots, 1);
    const std::vector<double> b = randomMatrix(1, small.n, 7);
    std::vector<double> x = b;
    engineSolve(cc.ctx, e, sm, x.data(), 0, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
    EXPECT_LE(relativeResidual(small, x, b), SOLVE_TOL);
  }), 0);
  engineRelease(&e);
}

// The factors live in a workspace of the engine's that is kept from one
// factorization to the next and replaced when a workspace retry asks for
// more: every factorization solves with its own values.
TEST(SolverEngine, RefactorizationsInTheKeptWorkspaceSolveWithTheirOwnValues) {
  CapturedContext cc;
  SymMatrix k = chainKkt(200);
  const EngineControls controls = hslShapedControls();
  std::vector<double> b(k.n);
  for (int i = 0; i < k.n; i++) b[i] = 1.0 + 0.01 * i;
  MumpsEngine *e = nullptr;
  ASSERT_EQ(armedCall(cc.ctx, [&] {
    EngineReport r{};
    const EngineMatrix m = createAnalysed(cc, &e, k, controls, &r);
    ASSERT_EQ(r.status, ENGINE_OK);
    for (int pass = 0; pass < 3; pass++) {
      SCOPED_TRACE(pass);
      // The second pass meets an injected workspace shortage first.
      if (pass == 1) setEngineFailureInjection(2, -9, 1);
      for (int j = 0; j < k.entries(); j++)
        if (k.rows[j] == k.cols[j] && k.rows[j] <= k.numVars) k.vals[j] = 3.0 + pass;
      engineFactor(cc.ctx, e, m, &controls, &r);
      ASSERT_EQ(r.status, ENGINE_OK);
      EXPECT_EQ(r.workspaceRetries, pass == 1 ? 1 : 0);
      EXPECT_EQ(r.negativePivots, k.n - k.numVars);
      std::vector<double> x = b;
      engineSolve(cc.ctx, e, m, x.data(), 0, &r);
      ASSERT_EQ(r.status, ENGINE_OK);
      EXPECT_LE(relativeResidual(k, x, b), SOLVE_TOL);
    }
  }), 0);
  setEngineFailureInjection(0, 0, 0);
  engineRelease(&e);
}

// A system large enough for the engine to order with SCOTCH: every analysis
// of it gives the same ordering, so that a solve repeats exactly (SCOTCH on
// several threads of its own, going on with its random generator, gave
// another factor size almost every time).
TEST(Ma27Kit, AnalysesOfALargeSystemAgree) {
  // Chain-like, so that the automatic ordering keeps SCOTCH (order 19998).
  const SymMatrix chain = chainKkt(10000);
  std::vector<int64_t> forecasts;
  for (int run = 0; run < 4; run++) {
    CapturedContext cc;
    LinsolverWorkspace *ws = &cc.ctx->barrier.systems.augSystem;
    armedCall(cc.ctx, [&] {
      installSystem(cc.ctx, LINSOLVER_MA27, BARRIER_AUG, chain);
      MA27AD(cc.ctx, ws);
    });
    ASSERT_EQ(ws->info[0], KIT_OK);
    ASSERT_EQ(engineOrderingUsed(ws->engine), ENGINE_ORDERING_SCOTCH);
    forecasts.push_back(ws->info[4]);
  }
  for (int run = 1; run < 4; run++) EXPECT_EQ(forecasts[run], forecasts[0]) << run;
}

// A tridiagonal block of nv variables and one row over all of them (a
// variable in every row of the Jacobian gives the KKT system that row),
// its couplings `coupling` times the block's diagonal: with a relative
// pivot threshold above 1 / coupling every pivot of the block is delayed to
// the dense row, and the factors approach dense ones, dozens of times the
// analysis's forecast.  The workspace retries follow them: the systems
// factor with their inertia and solve, where six retries of the
// workspace percentage once ran out with "Not enough memory" (order 1001:
// 22 times the forecast was not enough).  Below OWN_ORDERING_MIN_ORDER the
// engine orders; from it the dense row is ordered last by us.
TEST(SolverEngine, PivotsDelayedToADenseRowFitAGrownWorkspace) {
  struct Case {
    int nv;
    double threshold, coupling;
    bool delayed;  // beyond the forecast workspace
  };
  const Case cases[] = {{300, 0.1, 50.0, true}, {1000, 0.1, 50.0, true}, {1000, 0.01, 50.0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nv);
    SCOPED_TRACE(c.threshold);
    EngineControls controls = defaultEngineControls();
    controls.pivotThreshold = c.threshold;
    controls.nullPivotTolerance = hslNullPivotTolerance(1e-12);
    controls.ordering = ENGINE_ORDERING_AUTO;
    SymMatrix k;
    k.n = c.nv + 1;
    k.numVars = c.nv;
    for (int i = 1; i <= c.nv; i++) {
      k.add(i, i, 1.0 + i % 3);
      if (i < c.nv) k.add(i + 1, i, 0.3);
    }
    for (int i = 1; i <= c.nv; i++) k.add(c.nv + 1, i, c.coupling * (1 + i % 2));
    k.add(c.nv + 1, c.nv + 1, -1.0);
    std::vector<double> expected(k.n);
    for (int i = 0; i < k.n; i++) expected[i] = 1.0 + 0.001 * i;
    const std::vector<double> b = k.multiply(expected);
    const EngineRun run = runEngine(k, controls, b);
    ASSERT_EQ(run.factor.status, ENGINE_OK) << run.factor.code;
    EXPECT_EQ(run.factor.workspaceRetries > 0, c.delayed) << run.factor.workspaceRetries;
    // The block is positive definite; the dense row's Schur complement,
    // -1 - coupling^2 c^T B^-1 c, is negative.
    EXPECT_EQ(run.factor.negativePivots, 1);
    EXPECT_EQ(run.factor.nullPivots, 0);
    EXPECT_LE(relativeResidual(k, run.x, b), SOLVE_TOL);
  }
}

// Many dense rows over a diagonal: the Schur complement of the dense rows
// is summed in panels by the BLAS past a few rows.  The factors are taken
// beside the engine and give the inertia and the solution the engine gives
// (asked for scaling, under which it factors the system itself): the
// diagonal's negative pivots (every seventh variable) plus the Schur
// complement's, the solution to the engine's tolerance.  The entries come
// row by row, variable by variable as the barrier assembles them (each
// variable's couplings in one run, read through the run's start), or
// scrambled (a position kept per coupling).  Values that stay as factored
// until the solves are read there when the runs allow (no copy kept), and
// a solve then needs them.
TEST(SolverEngine, ManyDenseRowsOverADiagonalFactorByTheirSchurComplement) {
  for (int shape = 0; shape < 24; shape++) {
    const bool valuesStay = shape >= 12;
    SCOPED_TRACE(valuesStay ? "values stay" : "values copied");
    const int order = shape % 12 / 4;  // 0 by rows, 1 by variables, 2 scrambled
    const bool byVariables = order == 1;
    const int rows = std::vector<int>{3, 9, 40, 130}[shape % 4];
    SCOPED_TRACE(rows);
    SCOPED_TRACE(order == 0 ? "by rows" : order == 1 ? "by variables" : "scrambled");
    SymMatrix k;
    const int nv = 2000;
    k.n = nv + rows;
    k.numVars = nv;
    std::mt19937 signs(rows);
    std::vector<double> sign(static_cast<size_t>(nv) * rows);
    for (double &v : sign) v = signs() % 2 ? 1.0 : -1.0;
    auto diagonal = [&](int i) { k.add(i, i, i % 7 == 0 ? -1.5 : 2.0 + i % 5); };
    if (byVariables) {
      for (int i = 1; i <= nv; i++) {
        diagonal(i);
        for (int r = 1; r <= rows; r++) k.add(nv + r, i, sign[(size_t)(r - 1) * nv + (i - 1)]);
        // With 40 rows one variable meets a row twice, in its run: its
        // couplings with that row are summed.
        if (rows == 40 && i == 5) k.add(nv + 1, i, 0.5);
      }
    } else {
      for (int i = 1; i <= nv; i++) diagonal(i);
      for (int r = 1; r <= rows; r++)
        for (int i = 1; i <= nv; i++) k.add(nv + r, i, sign[(size_t)(r - 1) * nv + (i - 1)]);
    }
    for (int r = 1; r <= rows; r++) k.add(nv + r, nv + r, r % 3 == 0 ? 5.0 : -1e-8);
    if (order == 2) k = scrambled(k);
    BesideEngineRun run;
    runBesideAndReference(k, &run, valuesStay);
    if (HasFatalFailure()) return;
    EXPECT_EQ(run.ordering, ENGINE_ORDERING_GIVEN);
    EXPECT_TRUE(run.arrow);
    // Only runs by variables are read in place.
    if (valuesStay) EXPECT_EQ(run.solvedWithoutValues.status == ENGINE_OK, !byVariables);
    EXPECT_EQ(run.factored.negativePivots, run.reference.negativePivots);
    EXPECT_EQ(run.factored.nullPivots, 0);
    EXPECT_GE(run.factored.negativePivots, nv / 7);
    const std::vector<double> &x = run.x, &expected = run.expected;
    EXPECT_LE(relativeResidual(k, x, run.b), SOLVE_TOL);
    for (int i = 0; i < k.n; i++) ASSERT_NEAR(x[i], expected[i], 1e-8 * expected[i]) << i;
  }
}
