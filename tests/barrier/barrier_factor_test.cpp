// The barrier's policy over the linear solvers: kinds, controls and initial
// lengths of its systems, the factorization with its singularity retries and
// pivoting fallback, and the regularization deltas.
#include <gtest/gtest.h>
#include <string.h>

#include "linalg/blas/blas_threads.h"
#include "linalg/solver_kits/kit_support.h"
#include "linalg/solver_kits/mumps_kit.h"
#include "linalg/solver_test_support.h"

namespace {

// Double-precision machine epsilon, 2^-52. It is the relative pivot threshold expected for MA27
// when the pivot option is zero or negative.
constexpr double TWO_TO_MINUS_52 = 2.220446049250313e-16;

// Hybrid picks by system and size. For AUG the switch is at n + m = 10000: 9000 + 999 = 9999 still
// gives MA27, and 9000 + 1000 gives MA57. For KKT it gives MA57 even at 20. An explicitly chosen
// solver passes through at any size, as the MA27 row with n = 100000 shows.
TEST(LinsolverKinds, BarrierSystemsFromTheResolvedLinsolver) {
  struct Case {
    int linsolver, system, n, m, expected;
  };
  const Case cases[] = {
      {LINSOLVER_HYBRID, BARRIER_AUG, 9000, 999, LINSOLVER_MA27},
      {LINSOLVER_HYBRID, BARRIER_AUG, 9000, 1000, LINSOLVER_MA57},
      {LINSOLVER_HYBRID, BARRIER_KKT, 10, 10, LINSOLVER_MA57},
      {LINSOLVER_MA27, BARRIER_KKT, 100000, 0, LINSOLVER_MA27},
      {LINSOLVER_MKLPARDISO, BARRIER_AUG, 10, 10, LINSOLVER_MKLPARDISO},
      {LINSOLVER_QR, BARRIER_AUG, 10, 10, LINSOLVER_QR},
  };
  for (const Case &c : cases)
    EXPECT_EQ(barrierSolverKind(c.linsolver, c.system, c.n, c.m), c.expected) << c.linsolver << " " << c.n + c.m;
}

TEST(SolverControls, Ma27) {
  // Only a strictly positive pivot is taken over; 0.0 and -1.0 cover the boundary and the negative
  // side of the fallback.
  for (double pivot : {1e-8, 0.0, -1.0}) {
    CapturedContext cc;
    cc.ctx->options.pivot = pivot;
    LinsolverWorkspace *ws = &cc.ctx->barrier.systems.augSystem;
    // The kind reaches setBarrierSolverControls only through the workspace, so it has to be set
    // before the call.
    ws->kind = LINSOLVER_MA27;
    setBarrierSolverControls(cc.ctx, ws, BARRIER_AUG, 0);
    EXPECT_EQ(ws->icntl[0], 0);
    EXPECT_EQ(ws->icntl[1], 0);
    EXPECT_EQ(ws->cntl[0], pivot > 0 ? pivot : TWO_TO_MINUS_52);
  }
}

TEST(SolverControls, Ma57) {
  // The expected fields carry one-based control numbers, while the arrays are zero-based: icntl7
  // is checked against icntl[6] and icntl9 against icntl[8].
  struct Case {
    int system, isLP;
    int64_t icntl7, icntl9;
  };
  // The two inputs act independently: a linear program turns icntl[6] from 1 to 3, which is MA57
  // without pivoting, and the KKT system turns icntl[8] from 0 to 3.
  const Case cases[] = {
      {BARRIER_AUG, 0, 1, 0},
      {BARRIER_AUG, 1, 3, 0},
      {BARRIER_KKT, 0, 1, 3},
      {BARRIER_KKT, 1, 3, 3},
  };
  for (const Case &c : cases) {
    CapturedContext cc;
    cc.ctx->options.pivot = 1e-6;
    // The KKT workspace serves the AUG rows too, so the expected differences must come from the
    // system argument and not from which workspace is passed.
    LinsolverWorkspace *ws = &cc.ctx->barrier.systems.kktSystem;
    ws->kind = LINSOLVER_MA57;
    setBarrierSolverControls(cc.ctx, ws, c.system, c.isLP);
    EXPECT_EQ(ws->icntl[0], -1);
    EXPECT_EQ(ws->icntl[1], -1);
    EXPECT_EQ(ws->icntl[5], 2);
    EXPECT_EQ(ws->icntl[6], c.icntl7);
    EXPECT_EQ(ws->icntl[7], 1);
    EXPECT_EQ(ws->icntl[8], c.icntl9);
    EXPECT_EQ(ws->icntl[14], 0);
    EXPECT_EQ(ws->icntl[15], 0);
    EXPECT_EQ(ws->cntl[0], 1e-6);
  }
}

// Only the CG step's systems, solved once per CG iteration, let the engine
// try nested dissection against its minimum-degree choice; the Direct
// method and the active set keep the engine's own pivot order.
TEST(SolverControls, DissectionTrialOnlyForTheCgStep) {
  struct Case {
    int algorithm, kind, system, expected;
  };
  const Case cases[] = {
      {ALGORITHM_BAR_CG, LINSOLVER_MA27, BARRIER_AUG, 1},   {ALGORITHM_BAR_CG, LINSOLVER_MA57, BARRIER_AUG, 1},
      {ALGORITHM_BAR_CG, LINSOLVER_MA57, BARRIER_KKT, 1},   {ALGORITHM_BAR_CG, LINSOLVER_MKLPARDISO, BARRIER_AUG, 1},
      {ALGORITHM_BAR_DIRECT, LINSOLVER_MA27, BARRIER_AUG, 0}, {ALGORITHM_BAR_DIRECT, LINSOLVER_MA57, BARRIER_KKT, 0},
      {ALGORITHM_BAR_DIRECT, LINSOLVER_MKLPARDISO, BARRIER_AUG, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.algorithm << " " << c.kind << " " << c.system);
    CapturedContext cc;
    cc.ctx->resolved.algorithm = c.algorithm;
    LinsolverWorkspace *ws = &cc.ctx->barrier.systems.kktSystem;
    ws->kind = c.kind;
    // Start from the opposite of the expected value, so that the check passes only if the call
    // writes the field in both directions; a 0 left over from initialization would otherwise hide
    // a missing reset.
    ws->dissectionTrial = 1 - c.expected;
    setBarrierSolverControls(cc.ctx, ws, c.system, 0);
    EXPECT_EQ(ws->dissectionTrial, c.expected);
  }
}



TEST(SolverLengths, InitialLengthsOfTheBarrierSystems) {
  // M, augEntries and kktEntries are inputs; keep, work, liw and la are the expected lengths. An
  // algorithm of 1 is the Direct method and 2 is CG.
  struct Case {
    const char *name;
    int kind, system, algorithm;
    int64_t M, augEntries, kktEntries;
    int64_t keep, work, liw, la;
  };
  // The large rows fit la = 2 * entries + 3 * M + 1, with entries those of the system being sized:
  // AUG gives 600000 + 300000 + 1 = 900001 and KKT 1000000 + 300000 + 1 = 1300001. liw is one and
  // a half times as much before the final 1. The small row would come to only 9001, so the floor
  // of 100000 applies. KKT with MA57 under CG gets length 1 throughout.
  const Case cases[] = {
      {"small AUG ma27", LINSOLVER_MA27, BARRIER_AUG, 1, 1000, 3000, 5000, 3000, 2000, 100000, 100000},
      {"large AUG ma27", LINSOLVER_MA27, BARRIER_AUG, 2, 100000, 300000, 0, 300000, 200000, 1350001, 900001},
      {"AUG ma57 Direct", LINSOLVER_MA57, BARRIER_AUG, 1, 100000, 300000, 500000, 2 * (300000 + 500000) + 42,
       500000, 1350001, 900001},
      {"AUG ma57 CG", LINSOLVER_MA57, BARRIER_AUG, 2, 100000, 300000, 500000, 2 * (300000 + 300000) + 42, 500000,
       1350001, 900001},
      {"KKT ma27 Direct", LINSOLVER_MA27, BARRIER_KKT, 1, 100000, 300000, 500000, 300000, 200000, 1950001,
       1300001},
      {"KKT ma57 Direct", LINSOLVER_MA57, BARRIER_KKT, 1, 100000, 300000, 500000, 2 * (300000 + 500000) + 42,
       500000, 1950001, 1300001},
      {"KKT ma57 CG", LINSOLVER_MA57, BARRIER_KKT, 2, 100000, 300000, 500000, 1, 1, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LinsolverWorkspace ws{};
    ws.kind = c.kind;
    // The fourth member says whether the method is Direct, which for MA57 changes the AUG keep
    // length. The last one is the growth divisor, which must arrive in the workspace unchanged.
    const BarrierSystemSizes sizes{c.M, c.augEntries, c.kktEntries, c.algorithm == 1, 4};
    sizeBarrierSolverArrays(&ws, c.system, sizes);
    EXPECT_EQ(ws.keepLength, c.keep);
    EXPECT_EQ(ws.workLength, c.work);
    EXPECT_EQ(ws.intFactorLength, c.liw);
    EXPECT_EQ(ws.realFactorLength, c.la);
    EXPECT_EQ(ws.growthDivisor, 4);
  }
}





// The singular AUG: [I A^T; A 0] with two equal rows of A.
struct SingularAug {
  // Members are initialized in declaration order, and ctx, debug and ws each depend on what stands
  // above them, so cc has to stay first and ctx ahead of debug and ws.
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  SymMatrix k;
  DebugFileCapture debug{ctx};
  LinsolverWorkspace *ws = &ctx->barrier.systems.augSystem;
  // inexact: linsolver_inexact, in force when the controls are set.
  explicit SingularAug(int kind, int inexact = 0) {
    ctx->options.linsolver_inexact = inexact;
    std::vector<double> h = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Both rows are (1, 1, 0), so (0, 0, 0, 1, -1) is a null vector of the 5 by 5 matrix. A
    // positive delta on the constraint rows removes it, which is why one regularized retry is
    // enough here.
    std::vector<double> a = {1, 1, 0, 1, 1, 0};
    k = kktMatrix(3, 2, h, a, {0.0, 0.0});
    armedCall(ctx, [&] { installSystem(ctx, kind, BARRIER_AUG, k); });
    FactorRules &rules = assemblySource().rules;
    // mu lies above the larger error on purpose: the smaller of the two, 1e-2, then sets the
    // retry's delta.
    rules.mu = 0.1;
    rules.largerError = 1e-2;  // max(feasibility 1e-2, optimality 1e-3)
    rules.firstMinorIteration = 0;
  }
  RetryState &retry() { return assemblySource().retry; }
  // Runs one AUG factorization (system argument 0) and returns armedCall's code: 0 if the call
  // came back normally, otherwise the return code with which the solve was ended.
  int factor() {
    return armedCall(ctx, [&] { factorInstalled(ctx, 0); });
  }
};

class SingularAugRetries : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Kinds, SingularAugRetries,
                         testing::Values(LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO),
                         [](const testing::TestParamInfo<int> &info) { return kindName(info.param); });

TEST_P(SingularAugRetries, OneRegularizedReassemblyPerEventAndRegularizedFromTheStartAfterThree) {
  SingularAug s(GetParam());
  // Held by reference, so the counts and deltas read below follow every later factor() call.
  AssemblySource &src = assemblySource();
  char line[128];
  // The pivot is taken from the workspace and not written as a literal, so one expected line
  // serves all three kinds.
  snprintf(line, sizeof line, "*** Singular AUG matrix: pivot = %e, regularize_aug = 1\n", s.ws->cntl[0]);

  // The AUG call does its own assembly: first with delta 0, which turns out singular, then once
  // more with the regularization. That makes two assemblies, of which one is a regularized retry.
  ASSERT_EQ(s.factor(), 0);
  EXPECT_EQ(s.retry().augRetries, 1);
  EXPECT_EQ(src.assemblies, 2);
  EXPECT_EQ(src.regularizedRetries, 1);
  EXPECT_EQ(src.deltas[0], 0.0);
  EXPECT_DOUBLE_EQ(src.deltas[1], 1e-10);  // 1e-8 min(mu, max(errors))
  EXPECT_FALSE(factorizationSingular(s.ws));
  // The request flag lasts for one reassembly only. Were it still set, the next call would start
  // regularized and never reach a second singular event.
  EXPECT_EQ(s.retry().augRegularize, 0);
  EXPECT_EQ(s.debug.text(), line);
  // MA57's zero-pivot tolerance follows the errors: min(1e-8 max(errors), 1e-12).
  if (GetParam() == LINSOLVER_MA57) EXPECT_EQ(s.ws->cntl[1], 1e-12);

  // Two more events; then every assembly is regularized from the start.
  ASSERT_EQ(s.factor(), 0);
  // These two calls enter with counters 1 and 2, not yet past 2, so each starts with delta 0,
  // meets the singular matrix and adds one retry.
  ASSERT_EQ(s.factor(), 0);
  EXPECT_EQ(s.retry().augRetries, 3);
  EXPECT_EQ(src.regularizedRetries, 3);
  const int assembliesBefore = src.assemblies;
  // With the counter at 3, the first assembly already has a positive delta. Each call therefore
  // costs one assembly, and neither the retry counters nor the debug lines grow any further.
  for (int call = 0; call < 2; call++) {
    ASSERT_EQ(s.factor(), 0);
    EXPECT_GT(src.deltas.back(), 0.0);
  }
  EXPECT_EQ(src.assemblies, assembliesBefore + 2);
  EXPECT_EQ(src.regularizedRetries, 3);
  EXPECT_EQ(s.retry().augRetries, 3);
  EXPECT_FALSE(factorizationSingular(s.ws));
  EXPECT_EQ(countOccurrences(s.debug.text(), "*** Singular AUG matrix"), 3);
}

TEST_P(SingularAugRetries, NoLinesWithoutTheDebugOption) {
  SingularAug s(GetParam());
  // The debug switch is held in two places, the late options and the BLAS settings, so both are
  // cleared to silence the call.
  s.ctx->lateOptions.debug = s.ctx->blas.settings.debug = 0;
  ASSERT_EQ(s.factor(), 0);
  EXPECT_EQ(s.retry().augRetries, 1);
  EXPECT_EQ(s.debug.text(), "");
}

TEST(FactorBarrierSystem, AugReturnsAtOnceWithoutRowsOrOnQr) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_QR}) {
    // Built as MA27 in both passes; the QR pass then changes only the kind, while the MA27 pass
    // keeps its kind and drops the constraint rows. Each reason for returning is thus tested
    // alone.
    SingularAug s(LINSOLVER_MA27);
    s.ws->kind = kind;
    if (kind == LINSOLVER_MA27) assemblySource().rules.constraintRows = 0;
    ASSERT_EQ(s.factor(), 0);
    EXPECT_EQ(assemblySource().assemblies, 0);
    // Still pending, so the early return left the analysis undone as well as the assembly.
    EXPECT_EQ(s.ws->analysisPending, 1);
  }
}

TEST(FactorBarrierSystem, AnalysisAndFactorizationAreTimedAndCountedUnderDebug) {
  SingularAug s(LINSOLVER_MA27);
  ASSERT_EQ(s.factor(), 0);
  // One analysis and one factorization, then the retry's pair.
  EXPECT_EQ(s.ctx->stats.augAnalyses, 2);
  EXPECT_EQ(s.ctx->stats.augFactors, 2);
  // The limit is 6 for this system of order 5, more than the number of pivots there can be, so a
  // count of negative pivots cannot reach it.
  EXPECT_EQ(s.ws->negPivotLimit, s.ws->order + 1);
  // Without debug the factorization still runs, but the counter must stay at 2.
  s.ctx->lateOptions.debug = s.ctx->blas.settings.debug = 0;
  ASSERT_EQ(s.factor(), 0);
  EXPECT_EQ(s.ctx->stats.augFactors, 2);
}

TEST(FactorBarrierSystem, FailedAnalysisEndsTheCall) {
  SingularAug s(LINSOLVER_MA27);
  // The arguments are the job (1 for analysis, 2 for factorization), the engine code to report and
  // how many calls are to fail.
  setEngineFailureInjection(1, -99, 1);
  ASSERT_EQ(s.factor(), 0);
  // The injection is global and not part of the context, so it is cleared before anything else
  // runs an engine.
  setEngineFailureInjection(0, 0, 0);
  EXPECT_EQ(s.ws->info[0], KIT_ENGINE_FAILURE);
  // The analysis stays pending after the failure, and no factorization was tried on top of it. The
  // call itself still returns 0: the failure is reported through info[0] and the debug line.
  EXPECT_EQ(s.ws->analysisPending, 1);
  EXPECT_EQ(s.ctx->stats.augFactors, 0);
  EXPECT_EQ(s.debug.text(), "*** AUG analyze failed with status -99 (factoraug)\n");
}

// MA57 without pivoting (a linear program) meets a singular result.
TEST(FactorBarrierSystem, Ma57SwitchesToPivotingOnceInTheCall) {
  // With one failure the factorization repeated with pivoting succeeds. With five it fails as
  // well, and since the switch happens once per call, the singular status stands and a closing
  // line is added.
  struct Case {
    int failures;
    int64_t finalStatus;
    const char *finish;
  };
  const Case cases[] = {
      {1, KIT_OK, ""},
      {5, KIT_SINGULAR, "*** AUG factorization failed with status -5 (factoraug)\n"},
  };
  for (const Case &c : cases) {
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    ctx->internal.isLP = 1;
    DebugFileCapture debug(ctx);
    // The rows (1, 1, 0) and (0, 1, 1) are independent, so the matrix itself is regular and a
    // singular result can come only from the injection.
    SymMatrix k = kktMatrix(3, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 0, 0, 1, 1}, {0.0, 0.0});
    LinsolverWorkspace *ws = &ctx->barrier.systems.augSystem;
    const int rc = armedCall(ctx, [&] {
      installSystem(ctx, LINSOLVER_MA57, BARRIER_AUG, k);
      // Confirms the starting point: 3 means no pivoting, and the switch under test must turn it
      // into 1. The injected engine code -10 appears as status -5 in the debug text.
      ASSERT_EQ(ws->icntl[6], 3);
      setEngineFailureInjection(2, -10, c.failures);
      factorInstalled(ctx, 0);
      setEngineFailureInjection(0, 0, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ws->icntl[6], 1);
    EXPECT_EQ(ws->info[0], c.finalStatus);
    // The delta floor of MA57 without pivoting: no AUG retry was due.
    EXPECT_EQ(assemblySource().retry.augRetries, 0);
    EXPECT_EQ(ws->regValue, 1e-15);
    EXPECT_EQ(debug.text(), std::string("Enable pivoting for AA: # of sign changes=0, status=-5, pivot=1.000000e-08\n") +
                                c.finish);
  }
}

TEST(FactorBarrierSystem, KktRetriesAlternateCountersAndStopWhenBothShiftsArePositive) {
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    CapturedContext cc;
    ODX_context *ctx = cc.ctx;
    DebugFileCapture debug(ctx);
    // The third variable is in no constraint and has no curvature: no
    // regularization of the constraint rows makes the matrix regular.
    SymMatrix k = kktMatrix(3, 1, {1, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 1, 0}, {0.0});
    LinsolverWorkspace *ws = &ctx->barrier.systems.kktSystem;
    // The first assembly has delta 0 and is singular, so kktRetries becomes 1 and the second
    // assembly uses 1e-8. That is singular again, so kktRetries2 becomes 1 and the third assembly
    // adds a Hessian shift of 1e-15. Still singular, but with both shifts positive there is
    // nothing more to try.
    ASSERT_EQ(armedCall(ctx, [&] {
      installSystem(ctx, kind, BARRIER_KKT, k);
      assemblySource().rules.largerError = 1e-3;  // max(feasibility 1e-3, optimality 1e-4)
      // Unlike the AUG, the KKT system is assembled before the factorization call; the call itself
      // reassembles only for its retries.
      testAssemble(ctx, 1);
      factorInstalled(ctx, 1);
    }), 0);
    const RetryState &retry = assemblySource().retry;
    EXPECT_EQ(retry.kktRetries, 1) << kindName(kind);
    EXPECT_EQ(retry.kktRetries2, 1);
    EXPECT_EQ(retry.pertH, 1e-15);
    EXPECT_DOUBLE_EQ(ws->regValue, 1e-8);
    // Outside a linear program the limit is the number of constraint rows, here 1.
    EXPECT_EQ(ws->negPivotLimit, 1);
    EXPECT_EQ(assemblySource().regularizedRetries, 2);
    // A rank-deficient result is a kit-specific status and is reported as a warning; the call
    // still returns 0.
    const int64_t status = kind == LINSOLVER_MA27 ? MA27_RANK_DEFICIENT : MA57_RANK_DEFICIENT;
    EXPECT_EQ(ws->info[0], status);
    char finish[96];
    snprintf(finish, sizeof finish, "*** KKT factorization warning status %d (barrierKKTfactor)\n", (int)status);
    EXPECT_EQ(debug.text(), std::string("*** Singular KKT matrix: pivot = 1.000000e-08, regularize_kkt = 1\n"
                                        "*** Singular KKT matrix: pivot = 1.000000e-08, regularize_kkt = 1\n") +
                                finish);
    // The variable without curvature is a null pivot, apart from the one
    // negative eigenvalue the constraint row gives: the verdict says
    // singular, not too negative.
    EXPECT_EQ(ws->inertia.negative, 1);
    EXPECT_EQ(ws->inertia.zero, 1);
    EXPECT_EQ(ws->inertia.positive, 2);
    EXPECT_EQ(kktInertiaVerdict(ws->inertia, 1), INERTIA_SINGULAR);
  }
}

TEST(FactorBarrierSystem, KktNegativePivotLimitIsTheWholeOrderForALinearProgram) {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  ctx->internal.isLP = 1;
  SymMatrix k = kktMatrix(3, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 0}, {1e-6});
  ASSERT_EQ(armedCall(ctx, [&] {
    installSystem(ctx, LINSOLVER_MA27, BARRIER_KKT, k);
    testAssemble(ctx, 1);
    factorInstalled(ctx, 1);
  }), 0);
  // The order is 3 + 1 = 4 and the limit one more, so negative pivots cannot exceed it. For a
  // nonlinear problem of this shape it would be 1.
  EXPECT_EQ(ctx->barrier.systems.kktSystem.negPivotLimit, 5);
}

// Engine failures under the PARDISO-shaped kit end the solve through
// checkPardisoError; a singular matrix does not.
TEST(FactorBarrierSystem, PardisoEngineFailures) {
  struct Case {
    const char *name;
    int job, engineCode;
    int rc;
    const char *log;
  };
  // Engine codes -13 and -9 both count as running out of memory. -99 is fatal, and the number in
  // its message tells the phase: -5 for factorization, -3 for analysis. -10 means singular and
  // leaves the solve running.
  const Case cases[] = {
      {"allocation", 2, -13, ODX_RC_OUT_OF_MEMORY, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {"workspace", 2, -9, ODX_RC_OUT_OF_MEMORY, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {"factor failure", 2, -99, ODX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine. (-5)\n"},
      {"analysis failure", 1, -99, ODX_RC_LINEAR_SOLVER_ERR,
       "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
      {"singular", 2, -10, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SingularAug s(LINSOLVER_MKLPARDISO);
    s.ctx->options.outlev = 1;
    s.ctx->lateOptions.debug = s.ctx->blas.settings.debug = 0;
    // A count of 100 outlasts the retry, so the singular case stays singular to the end and must
    // still return 0 with nothing logged.
    setEngineFailureInjection(c.job, c.engineCode, 100);
    const int rc = s.factor();
    setEngineFailureInjection(0, 0, 0);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(s.cc.log.all(), c.log);
    // A fatal failure shows twice: as the code armedCall returns, and in the context as return
    // code and finished status.
    if (c.rc != 0) {
      EXPECT_EQ(s.ctx->returnCode, c.rc);
      EXPECT_EQ(s.ctx->solveStatus, SOLVE_STATUS_DONE);
    }
  }
}

TEST(FactorBarrierSystem, InexactPardisoSkipsTheFactorization) {
  SingularAug s(LINSOLVER_MKLPARDISO, 1);
  ASSERT_EQ(s.factor(), 0);
  EXPECT_FALSE(factorizationSingular(s.ws));
  // The matrix is singular, yet no retry is counted: without a factorization there is no verdict
  // to react to.
  EXPECT_EQ(s.retry().augRetries, 0);
  EXPECT_FALSE(engineFactorsUsable(s.ws->engine));
  // Phase 23 factors and solves in one call.
  std::vector<double> b = {1, 1, 1, 1, 1}, x = b;
  s.ws->phase = 23;
  s.ws->iparm[5] = 1;
  s.ws->iparm[7] = 0;
  armedCall(s.ctx, [&] { pardiso(s.ctx, s.ws, x.data(), x.data()); });
  EXPECT_EQ(s.ws->iparm[29], 1);
  EXPECT_LE(relativeResidual(s.k, x, b), 1e-10);
}

// The regularization values, from the caller's rules and counters alone.

TEST(Regularization, AugDelta) {
  // retries and flag are the two ways to ask for a delta. expected is the value returned and
  // stored in regValue; working is the one left in workingDelta, which differs only in feasible
  // mode, where it is 0.
  struct Case {
    const char *name;
    int retries, flag;
    double mu, largerError;
    int firstMinorIteration, kind;
    int64_t icntl7;
    double pivot;
    int feasibleMode;
    double expected, working;
  };
  // A requested delta is 1e-8 min(mu, largerError), at most 1e-8: mu 1e-6 with error 1 gives
  // 1e-14, and 10 with 10 would give 1e-7 but is capped. A zero mu is left out of the minimum, so
  // error 1e-2 gives 1e-10. The first minor iteration uses 1e-8 whatever the errors. Without a
  // request, MA57 without pivoting or a zero pivot still gets the floor of 1e-15.
  const Case cases[] = {
      {"no request", 0, 0, 0.1, 1e-2, 0, LINSOLVER_MA27, 0, 1e-8, 0, 0.0, 0.0},
      {"retry flag", 0, 1, 0.1, 1e-2, 0, LINSOLVER_MA27, 0, 1e-8, 0, 1e-10, 1e-10},
      {"counter past 2", 3, 0, 1e-6, 1.0, 0, LINSOLVER_MA27, 0, 1e-8, 0, 1e-14, 1e-14},
      {"mu zero", 0, 1, 0.0, 1e-2, 0, LINSOLVER_MA27, 0, 1e-8, 0, 1e-10, 1e-10},
      {"first minor iteration, tiny", 0, 1, 1e-9, 1e-9, 1, LINSOLVER_MA27, 0, 1e-8, 0, 1e-8, 1e-8},
      {"first minor iteration, large", 0, 1, 10.0, 10.0, 1, LINSOLVER_MA27, 0, 1e-8, 0, 1e-8, 1e-8},
      {"capped", 0, 1, 10.0, 10.0, 0, LINSOLVER_MA27, 0, 1e-8, 0, 1e-8, 1e-8},
      {"ma57 without pivoting", 0, 0, 0.1, 1e-2, 0, LINSOLVER_MA57, 3, 1e-8, 0, 1e-15, 1e-15},
      {"ma57 pivoting", 0, 0, 0.1, 1e-2, 0, LINSOLVER_MA57, 1, 1e-8, 0, 0.0, 0.0},
      {"pivot zero", 0, 0, 0.1, 1e-2, 0, LINSOLVER_MA27, 0, 0.0, 0, 1e-15, 1e-15},
      {"feasible mode", 0, 1, 0.1, 1e-2, 0, LINSOLVER_MA27, 0, 1e-8, 1, 1e-10, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    cc.ctx->options.pivot = c.pivot;
    LinsolverWorkspace ws{};
    ws.kind = c.kind;
    ws.icntl[6] = c.icntl7;
    FactorRules rules{};
    rules.mu = c.mu;
    rules.largerError = c.largerError;
    rules.firstMinorIteration = c.firstMinorIteration;
    rules.feasibleMode = c.feasibleMode;
    RetryState retry{};
    retry.augRetries = c.retries;
    retry.augRegularize = c.flag;
    EXPECT_DOUBLE_EQ(barrierAugRegularization(cc.ctx->options, &ws, rules, &retry), c.expected);
    EXPECT_DOUBLE_EQ(ws.regValue, c.expected);
    EXPECT_DOUBLE_EQ(retry.workingDelta, c.working);
  }
}

TEST(Regularization, KktDeltaAndHessianShiftFloor) {
  // previousReg is the delta of the preceding assembly, and pertH and pertHAfter are the Hessian
  // shift before and after the call.
  struct Case {
    const char *name;
    int first, second, flag;
    double previousReg, pertH;
    int slacks, unconstrained;
    double mu, largerError, expected, pertHAfter;
  };
  // The delta is 1e-2 times the larger error, at most 1e-8: error 1e-9 gives 1e-11, while 1e-3 is
  // capped. With slacks mu bounds it too, giving 1e-12. The shift is raised to at least 1e-15 when
  // the second counter is past 2, or when the flag is set after a regularized assembly or without
  // constraints. A larger shift, such as 1e-3, is kept.
  const Case cases[] = {
      {"no request", 0, 0, 0, 0.0, 0.0, 0, 0, 0.1, 1e-3, 0.0, 0.0},
      {"retry flag", 0, 0, 1, 0.0, 0.0, 0, 0, 0.1, 1e-3, 1e-8, 0.0},
      {"small errors", 0, 0, 1, 0.0, 0.0, 0, 0, 0.1, 1e-9, 1e-11, 0.0},
      {"slacks bound by mu", 0, 0, 1, 0.0, 0.0, 1, 0, 1e-12, 1e-3, 1e-12, 0.0},
      {"first counter past 2", 3, 0, 0, 0.0, 0.0, 0, 0, 0.1, 1e-3, 1e-8, 0.0},
      {"second counter past 2", 0, 3, 0, 0.0, 0.0, 0, 0, 0.1, 1e-3, 1e-8, 1e-15},
      {"flag after a regularized assembly", 0, 0, 1, 1e-9, 0.0, 0, 0, 0.1, 1e-3, 1e-8, 1e-15},
      {"flag, unconstrained", 0, 0, 1, 0.0, 0.0, 0, 1, 0.1, 1e-3, 1e-8, 1e-15},
      {"shift kept when larger", 0, 3, 1, 0.0, 1e-3, 0, 0, 0.1, 1e-3, 1e-8, 1e-3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CapturedContext cc;
    LinsolverWorkspace ws{};
    ws.kind = LINSOLVER_MA27;
    // regValue is input and output at once: the call reads the previous delta from it to decide on
    // the shift, then overwrites it with the new one.
    ws.regValue = c.previousReg;
    FactorRules rules{};
    rules.hasSlacks = c.slacks;
    rules.unconstrained = c.unconstrained;
    rules.mu = c.mu;
    rules.largerError = c.largerError;
    RetryState retry{};
    retry.kktRetries = c.first;
    retry.kktRetries2 = c.second;
    retry.kktRegularize = c.flag;
    retry.pertH = c.pertH;
    EXPECT_DOUBLE_EQ(barrierKktRegularization(cc.ctx->options, &ws, rules, &retry), c.expected);
    EXPECT_DOUBLE_EQ(ws.regValue, c.expected);
    EXPECT_EQ(retry.pertH, c.pertHAfter);
  }
}

// The layer reads no algorithm state: whatever the method's own records
// hold, a factorization call follows the rules and counters it is given.
TEST(FactorBarrierSystem, ReadsOnlyTheRulesItIsGiven) {
  SingularAug s(LINSOLVER_MA27);
  ODX_context *ctx = s.ctx;
  // Each of these fields in the method's own records contradicts the rules set up by the fixture,
  // so reading one by mistake could change the retry count or a delta checked below.
  ctx->barrier.muRule.mu = -1.0;
  ctx->barrier.layout.numRows = 0;  // would skip the AUG if it were read
  ctx->progress.linsolverRetry.pertH = 5.0;
  ctx->barrier.feasibility.feasibleModeOn = 1;
  ctx->options.bar_feasible = 1;
  ctx->progress.linsolverRetry.augRetries = 3;  // would forbid the retry
  ctx->progress.absFeasError = 1e6;
  ctx->progress.growthDivisor = 1;
  ctx->stats.minorIters = 0;
  ASSERT_EQ(s.factor(), 0);
  EXPECT_EQ(s.retry().augRetries, 1);
  EXPECT_DOUBLE_EQ(assemblySource().deltas.back(), 1e-10);  // 1e-8 min(mu, error) of the rules
  EXPECT_DOUBLE_EQ(s.retry().workingDelta, 1e-10);  // not feasible mode in the rules
  // The method's own retry record is not written either: its counter keeps the planted 3, and its
  // working delta stays 0 while the one passed in becomes 1e-10.
  EXPECT_EQ(ctx->progress.linsolverRetry.augRetries, 3);
  EXPECT_EQ(ctx->progress.linsolverRetry.workingDelta, 0.0);
}

// The BLAS thread count is set once around the whole call (with its
// retry's second analysis and factorization), not around each engine call.
TEST(FactorBarrierSystem, BlasThreadCountSetOnceAroundTheCall) {
  // The thread count belongs to the process, so it is saved here and put back at the end for the
  // tests that follow.
  const int saved = blasGetNumThreads();
  blasSetNumThreads(2);
  SingularAug s(LINSOLVER_MA27);
  // Read after the count has been set to 2 and the system installed, so that only switches made by
  // the factorization enter the difference.
  const long before = blasThreadSwitches();
  ASSERT_EQ(s.factor(), 0);
  ASSERT_EQ(s.retry().augRetries, 1);  // analyses and factorizations ran twice
  // One switch on entry and one to restore. A pair around each of the four engine calls, two
  // analyses and two factorizations, would give 8.
  EXPECT_EQ(blasThreadSwitches() - before, 2);
  EXPECT_EQ(blasGetNumThreads(), 2);
  blasSetNumThreads(saved);
}

}  // namespace
