// Whole solves of the test set through the public API with the default
// options (the interior-point method with Direct steps): each problem ends
// with 0 at its published optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string.h>
#include <vector>

#include "barrier/linear_systems/barrier_systems.h"
#include "core/context.h"
#include "core/fields/linsolver_workspace.h"
#include "core/memory.h"
#include "core/solve_progress.h"
#include "options/derivative_modes.h"
#include "problem_set.h"
#include "published_optima.h"
#include "test_support.h"

namespace {

using namespace odx_problems;

// The quasi-Newton Hessians (bfgs, sr1, lbfgs) reach the optima the exact
// Hessian reaches, except where listed with the reason.
struct QuasiNewtonMiss {
  int hessopt;
  const char *problem;
};
const QuasiNewtonMiss QUASI_NEWTON_MISSES[] = {
    // BFGS ends at another feasible KKT point, (0.677, 0.726, 1.215, 1.751,
    // 1.477) with f = -0.0267, below the published local minimum f = 0: a
    // strict local minimum of its own (the exact reduced Hessian there has
    // eigenvalues 0.23 and 2.50), reached along BFGS's path.
    {HESSOPT_BFGS, "HS47"},
};

bool expectedMiss(int hessopt, const std::string &name) {
  for (const QuasiNewtonMiss &m : QUASI_NEWTON_MISSES)
    if (m.hessopt == hessopt && name == m.problem) return true;
  return false;
}

// Quasi-Newton solves take more iterations than exact ones; a miss ends
// at this limit rather than at the default's.
constexpr int QUASI_NEWTON_MAXIT = 1000;
// The published optima are given to about 8 digits; quasi-Newton steps end
// at the same tolerances but along another path.
constexpr double QUASI_NEWTON_FTOL = 1e-5;

// The problem set in parts, so that the long L-BFGS runs (2 lmsize extra
// KKT solves per factorization) spread over the test jobs.
constexpr int QUASI_NEWTON_PARTS = 4;

struct QuasiNewtonRun {
  int hessopt;
  int part;
  bool denseQr;  // the Direct steps on the dense null-space route
};

class QuasiNewtonSolve : public ::testing::TestWithParam<QuasiNewtonRun> {};

TEST_P(QuasiNewtonSolve, ReachesThePublishedOptima) {
  const int hessopt = GetParam().hessopt;
  const std::vector<TestProblem> &set = problemSet();
  std::vector<TestProblem> mine;
  for (size_t k = GetParam().part; k < set.size(); k += QUASI_NEWTON_PARTS) mine.push_back(set[k]);
  for (const TestProblem &p : mine) {
    SCOPED_TRACE(p.name);
    const LoggedSolve s = solveLogged(p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessopt);
      ODX_set_int_param(ctx, ODX_PARAM_MAXIT, QUASI_NEWTON_MAXIT);
      if (GetParam().denseQr) ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, LINSOLVER_QR);
    });
    const auto other = otherLocalMinima().find(p.name);
    const bool reached = s.out.code == 0 && (relativeError(s.out.f, p.fOpt) <= QUASI_NEWTON_FTOL ||
                                            (other != otherLocalMinima().end() &&
                                             relativeError(s.out.f, other->second) <= QUASI_NEWTON_FTOL));
    if (expectedMiss(hessopt, p.name)) {
      EXPECT_FALSE(reached) << "listed as a miss but solved: " << s.out.f;
      continue;
    }
    EXPECT_TRUE(reached) << "code " << s.out.code << ", f " << s.out.f << " against " << p.fOpt;
  }
}

std::vector<QuasiNewtonRun> quasiNewtonRuns() {
  std::vector<QuasiNewtonRun> runs;
  for (int hessopt : {HESSOPT_BFGS, HESSOPT_SR1, HESSOPT_LBFGS})
    for (int part = 0; part < QUASI_NEWTON_PARTS; part++) runs.push_back({hessopt, part, false});
  // L-BFGS on the dense null-space route: K0 with theta I, corrected.
  for (int part = 0; part < QUASI_NEWTON_PARTS; part++) runs.push_back({HESSOPT_LBFGS, part, true});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Hessians, QuasiNewtonSolve, ::testing::ValuesIn(quasiNewtonRuns()),
                         [](const ::testing::TestParamInfo<QuasiNewtonRun> &i) {
                           const char *name = i.param.hessopt == HESSOPT_BFGS  ? "bfgs"
                                              : i.param.hessopt == HESSOPT_SR1 ? "sr1"
                                                                               : "lbfgs";
                           return std::string(name) + (i.param.denseQr ? "_qr" : "") + "_part" +
                                  std::to_string(i.param.part);
                         });

// What the newpoint callback saw of the quasi-Newton approximation: at the
// first accepted iteration of each barrier phase (2 optimality, 3
// feasibility), whether it was at its restart state; and whether it had
// ever left that state.
struct PhaseStart {
  int phase, feasPhasesEntered;
  bool atRestart;
};
struct QuasiNewtonProbe {
  int hessopt = 0;
  std::vector<PhaseStart> starts;
  bool moved = false;
};
QuasiNewtonProbe probe;

// The restart state: no pair (L-BFGS) or H = I (BFGS, SR1).
bool atQuasiNewtonRestart(const ODX_context *ctx, int hessopt) {
  const QuasiNewtonState &q = ctx->quasiNewton;
  if (hessopt == HESSOPT_LBFGS) return q.lbfgsPairCount == 0 && q.lbfgsUpdateCount == 0 && q.lbfgsTheta == 1.0;
  const int n = ctx->internal.numVars;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (q.qnDenseHessian[(size_t)i * n + j] != (i == j ? 1.0 : 0.0)) return false;
  return true;
}

int probePhases(ODX_context *ctx, const int, const int, const int, const double *, const double *, const double,
                const double *, const double *, const double *, void *) {
  const int phase = barrierPhase(ctx->barrierRestart);
  const int inPhase = phase == 3 ? ctx->stats.barPhase3Iters : ctx->stats.barPhase2Iters;
  const bool restarted = atQuasiNewtonRestart(ctx, probe.hessopt);
  if (inPhase == 1) probe.starts.push_back({phase, ctx->barrierRestart.feasPhaseCount, restarted});
  if (!restarted) probe.moved = true;
  return 0;
}

// With Direct steps and aggressive switching these problems enter the
// feasibility phase and leave it again (HS34 under SR1 and L-BFGS; under
// BFGS its path, with the corrected Direct trials, needs no feasibility
// phase, so HS19 serves there); with each quasi-Newton Hessian the solve
// still reaches the optimum, and the approximation starts afresh in each
// phase: entering the feasibility phase and back in the optimality phase.
TEST(ProblemSetSolve, QuasiNewtonHessiansRestartInEachBarrierPhase) {
  struct Run {
    int hessopt;
    const char *problem;
  };
  for (const Run &run : {Run{HESSOPT_BFGS, "HS19"}, Run{HESSOPT_SR1, "HS34"}, Run{HESSOPT_LBFGS, "HS34"}}) {
    const int hessopt = run.hessopt;
    const TestProblem *p = findProblem(run.problem);
    ASSERT_NE(p, nullptr);
    SCOPED_TRACE(hessopt);
    probe = QuasiNewtonProbe{};
    probe.hessopt = hessopt;
    const LoggedSolve s = solveLogged(*p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
      ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessopt);
      ODX_set_int_param(ctx, ODX_PARAM_BAR_SWITCHRULE, 3);
      ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, 3);
      ODX_set_newpt_callback(ctx, probePhases);
    });
    EXPECT_EQ(s.out.code, 0);
    EXPECT_LE(relativeError(s.out.f, p->fOpt), QUASI_NEWTON_FTOL) << s.out.f;
    EXPECT_TRUE(probe.moved);
    bool entered = false, returned = false;
    for (const PhaseStart &start : probe.starts) {
      EXPECT_TRUE(start.atRestart) << "phase " << start.phase << " after " << start.feasPhasesEntered;
      entered |= start.phase == 3;
      returned |= start.phase == 2 && start.feasPhasesEntered > 0;
    }
    EXPECT_TRUE(entered);
    EXPECT_TRUE(returned);
  }
}

TEST(ProblemSetSolve, DefaultsReachThePublishedOptima) {
  expectPublishedOptima([](ODX_context *) {});
}

// CG steps stop as soon as the scaled errors pass the tolerances (the
// feasibility tolerance is relative to the start's infeasibility, 1e-6
// times it), where Direct steps usually overshoot them by converging
// quadratically.  These end feasible to that tolerance but not beyond, so
// their objective is off by a few 1e-6: HS19 (3.2e-6, start infeasibility
// 117), HS20 (5.2e-6 from its other local minimum), HS23, HS32, HS33, HS34
// (1.2e-6 .. 1.7e-6).  HS2 and HS20 reach the other local minima listed
// above, as with Direct steps; HS15 reaches its published optimum.
std::map<std::string, double> cgStopsAtTheTolerance() {
  return {{"HS19", 1e-5}, {"HS20", 1e-5}, {"HS23", 1e-5}, {"HS32", 1e-5}, {"HS33", 1e-5}, {"HS34", 1e-5}};
}

// The layout of large systems on the whole set: the bound rows folded
// into the variable diagonals beside the general rows, and the AUG
// assembled in the KKT's pattern with one engine instance for both.  Every
// problem ends at its optimum as with the default layout.
struct LargeSystemLayout {
  LargeSystemLayout() { setLargeSystemOrder(1); }
  ~LargeSystemLayout() { setLargeSystemOrder(0); }
};

TEST(ProblemSetSolve, LargeSystemLayoutReachesThePublishedOptima) {
  LargeSystemLayout large;
  expectPublishedOptima([](ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1); });
}

// CG steps in the large layout (the AUG's bound rows folded), with the
// tolerances of CG steps on the default layout below.
TEST(ProblemSetSolve, LargeSystemLayoutWithCgStepsReachesThePublishedOptima) {
  LargeSystemLayout large;
  expectPublishedOptima([](ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2); },
                        cgStopsAtTheTolerance());
}

// CG steps on the default layout.
TEST(ProblemSetSolve, InteriorCGReachesThePublishedOptima) {
  expectPublishedOptima([](ODX_context *ctx) { ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2); },
                        cgStopsAtTheTolerance());
}

// The Direct steps on the dense QR route: the null-space solve with the
// reduced Hessian shifted until its Cholesky factorization succeeds.
TEST(ProblemSetSolve, DenseQrDirectStepsReachThePublishedOptima) {
  expectPublishedOptima([](ODX_context *ctx) {
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
    ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, 3);
  });
}

// Both barrier algorithms solve the 4-variable problem on the dense QR
// route.
TEST(ProblemSetSolve, FourVariableProblemOnTheDenseQrRoute) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  for (int algorithm : {1, 2}) {
    SCOPED_TRACE(algorithm);
    const LoggedSolve s = solveLogged(*p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
      ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, 3);
      ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 1);
    });
    EXPECT_TRUE(contains(s.log, "EXIT: Locally optimal solution found.")) << s.log;
    EXPECT_FALSE(contains(s.log, "not available")) << s.log;
    EXPECT_EQ(s.out.code, 0);
    EXPECT_LE(relativeError(s.out.f, 17.0140173), 1e-6) << s.out.f;
    const double xOpt[4] = {1.0, 4.742999, 3.821150, 1.379408};
    ASSERT_EQ(s.out.x.size(), 4u);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(s.out.x[j], xOpt[j], 1e-5) << "x" << j;
  }
}

// The same equality twice: the dense Jacobian has rank m - 1, the
// dependent row is dropped (its multiplier 0) and the solve still reaches
// the minimum.  The rank line is a developer note: only with debug 1.
TestProblem duplicatedEquality() {
  ProblemSource src;
  src.name = "duplicated equality";
  src.n = 2;
  src.m = 2;
  src.cLo = src.cUp = {1.0, 1.0};
  src.x0 = {3.0, -1.0};
  src.fOpt = 2.0;
  src.eval = formulas([](const auto *x, auto *f, auto *c) {
    f[0] = (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
    c[0] = x[0] + x[1];
    c[1] = x[1] + x[0];
  });
  return buildProblem(src);
}

TEST(ProblemSetSolve, DuplicatedGradientsGiveRankDeficiencyOnTheDenseQrRoute) {
  const TestProblem p = duplicatedEquality();
  for (int algorithm : {1, 2})
    for (int debug : {0, 1}) {
      SCOPED_TRACE(algorithm);
      SCOPED_TRACE(debug);
      TempDir dir;
      const LoggedSolve s = solveLogged(p, [&](ODX_context *ctx) {
        ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
        ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, 3);
        ODX_set_int_param(ctx, ODX_PARAM_DEBUG, debug);
        ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 1);
        ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
      });
      EXPECT_EQ(s.out.code, 0) << s.log;
      EXPECT_NEAR(s.out.f, 2.0, 1e-6);
      ASSERT_EQ(s.out.x.size(), 2u);
      EXPECT_NEAR(s.out.x[0], 0.0, 1e-5);
      EXPECT_NEAR(s.out.x[1], 1.0, 1e-5);
      // numRows and numCols name A^T: the 2 primal unknowns and the 2 rows.
      EXPECT_EQ(contains(s.log, "Jacobian matrix is rank deficient: numRows=2, numCols=2 rank=1, rankTol="),
                debug == 1)
          << s.log;
    }
}

// The 4-variable problem (Hock-Schittkowski 71) needs a Hessian shift of
// 100 at its start: with the default budget its first step is a CG step;
// with a larger budget the Direct steps alone reach the published
// solution.  Every barrier-parameter rule gets there.
TEST(ProblemSetSolve, FourVariableProblemUnderEveryRuleAndShiftBudget) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  for (int budget : {-1, 10})
  for (int rule : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(rule);
    SCOPED_TRACE(budget);
    const LoggedSolve s = solveLogged(*p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXREFACTOR, budget);
      ODX_set_int_param(ctx, ODX_PARAM_BAR_MURULE, rule);
    });
    EXPECT_TRUE(contains(s.log, "EXIT: Locally optimal solution found.")) << s.log;
    expectFourVariableOptimum(s.out);
  }
}

// HS71 from (1, 5, 5, 1) with CG steps, under the default rule and under
// bar_murule 4, which CG cannot use: the option validation warns and the
// solve runs with the monotone rule.
TEST(ProblemSetSolve, FourVariableProblemWithInteriorCG) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->x0, (std::vector<double>{1.0, 5.0, 5.0, 1.0}));
  for (int rule : {0, 4}) {
    SCOPED_TRACE(rule);
    const LoggedSolve s = solveLogged(*p, [&](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2);
      if (rule != 0) ODX_set_int_param(ctx, ODX_PARAM_BAR_MURULE, rule);
    });
    expectFourVariableOptimum(s.out);
    const bool warned = contains(s.log,
                                 "WARNING: Option bar_murule=4 not valid for Interior/CG algorithm.\n"
                                 "         Switching to bar_murule=1.\n");
    EXPECT_EQ(warned, rule == 4) << s.log;
  }
}

// With no refactorization allowed, the Direct step of HS71 fails at the
// nonconvex start; that iteration falls back to a CG step (its line shows
// CG iterations, and no iteration is lost) and the solve converges.
TEST(ProblemSetSolve, FailedDirectStepFallsBackToCgInTheSameIteration) {
  const LoggedSolve s = solveNamed("HS71", [](ODX_context *ctx) {
    ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXREFACTOR, 0);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 3);
  });
  expectFourVariableOptimum(s.out);
  // The first iteration line: iteration, objective, errors, step, CG iterations.
  const size_t at = s.log.find("\n       1 ");
  ASSERT_NE(at, std::string::npos) << s.log;
  const std::string line = s.log.substr(at + 1, s.log.find('\n', at + 1) - at - 1);
  int iter = 0, cgIters = 0;
  double obj = 0, feas = 0, opt = 0, step = 0;
  ASSERT_EQ(sscanf(line.c_str(), "%d %lf %lf %lf %lf %d", &iter, &obj, &feas, &opt, &step, &cgIters), 6) << line;
  EXPECT_EQ(iter, 1);
  EXPECT_GE(cgIters, 1) << line;
  EXPECT_LE(s.iters, 10);
}

// Under algorithm 1 the pages of the CG step's vectors go back where their
// contents are dead (after its tangential step, after a Direct step that
// follows it), and so do the KKT values while the AUG holds the engine and
// the Direct step's trial point, step products and step solves' vectors
// where no phase reads them.
// With the poison hook those vectors read as NaN instead, so a reader that
// still relied on them changes the solve.  Every problem of the set, with
// the Direct steps' own fallbacks and with every Direct step at a nonconvex
// point failing (bar_maxrefactor 0: CG steps, their corrections and the
// watchdog), solves bit for bit as without the hook.
struct PoisonRun {
  SolveOutcome out;
  int iters = -1, fcEvals = -1, cgIters = -1;
};

PoisonRun solveWithPoison(const TestProblem &p, int maxRefactor, bool poison) {
  PoisonRun r;
  CallbackParams params{&p, nullptr, nullptr};
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  if (ctx == nullptr) return r;
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
  if (maxRefactor >= 0) ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXREFACTOR, maxRefactor);
  r.out.code = loadProblem(ctx, p);
  setDiscardPoison(poison);
  if (r.out.code == 0) r.out = solveLoadedProblem(ctx, &params);
  setDiscardPoison(false);
  r.iters = ODX_get_number_iters(ctx);
  r.fcEvals = ODX_get_number_FC_evals(ctx);
  r.cgIters = ODX_get_number_cg_iters(ctx);
  ODX_free(&ctx);
  return r;
}

TEST(ProblemSetSolve, DiscardedCgVectorsAreNotReadAgain) {
  struct Variant {
    bool largeLayout;  // the AUG on the KKT's pattern: the two hand the engine to each other
    int maxRefactor;
  };
  int withCgSteps = 0;
  for (const TestProblem &p : problemSet()) {
    for (const Variant v : {Variant{false, -1}, Variant{false, 0}, Variant{true, 0}}) {
      const int maxRefactor = v.maxRefactor;
      setLargeSystemOrder(v.largeLayout ? 1 : 0);
      SCOPED_TRACE(p.name + (v.largeLayout ? " large layout" : "") + " bar_maxrefactor " + std::to_string(maxRefactor));
      const PoisonRun plain = solveWithPoison(p, maxRefactor, false);
      const PoisonRun poisoned = solveWithPoison(p, maxRefactor, true);
      EXPECT_EQ(poisoned.out.code, plain.out.code);
      EXPECT_EQ(poisoned.iters, plain.iters);
      EXPECT_EQ(poisoned.fcEvals, plain.fcEvals);
      EXPECT_EQ(poisoned.cgIters, plain.cgIters);
      EXPECT_EQ(memcmp(&poisoned.out.f, &plain.out.f, sizeof(double)), 0) << poisoned.out.f << " " << plain.out.f;
      EXPECT_EQ(poisoned.out.x, plain.out.x);
      if (plain.cgIters > 0) withCgSteps++;
    }
  }
  setLargeSystemOrder(0);
  // The hook has something to catch: CG steps ran under algorithm 1.
  EXPECT_GE(withCgSteps, 10);
}

// Under Direct steps the trial point and the step solves' vectors hold
// nothing between an accepted step and the next factorization: their pages
// go back before it.  With the poison hook they read as NaN when the
// Hessian of the next iteration is evaluated.
struct HessianProbe {
  CallbackParams params;  // first: the problem set's callback reads it
  ODX_context *ctx = nullptr;
  int looked = 0, discarded = 0;
};

bool allBitsSet(const double *v) {
  uint64_t bits = 0;
  memcpy(&bits, v, sizeof bits);
  return bits == ~uint64_t{0};
}

int probeHessian(const int request, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                 const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                 double *hessVector, void *userParams) {
  auto *probe = static_cast<HessianProbe *>(userParams);
  const BarrierState &b = probe->ctx->barrier;
  if (probe->ctx->stats.iters >= 1 && b.layout.numRows > 0) {
    probe->looked++;
    if (allBitsSet(b.merit.primalTrial) && allBitsSet(b.merit.lambdaTrial) && allBitsSet(b.merit.residualTrial) &&
        allBitsSet(b.step.hessVecD) && allBitsSet(b.work.kktRhs) && allBitsSet(b.work.kktSolution))
      probe->discarded++;
  }
  return evaluateProblem(request, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
}

TEST(ProblemSetSolve, DirectStepScratchIsDiscardedAfterAnAcceptedStep) {
  int looked = 0, discarded = 0;
  for (const TestProblem &p : problemSet()) {
    HessianProbe probe;
    probe.params.problem = &p;
    ODX_context *ctx = ODX_new_puts(forwardPuts, &probe.params);
    ASSERT_NE(ctx, nullptr);
    probe.ctx = ctx;
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
    if (loadProblem(ctx, p) == 0) {
      ODX_set_hess_callback(ctx, probeHessian);
      setDiscardPoison(true);
      solveLoadedProblem(ctx, &probe.params);
      setDiscardPoison(false);
    }
    looked += probe.looked;
    discarded += probe.discarded;
    ODX_free(&ctx);
  }
  EXPECT_GT(looked, 0);
  EXPECT_EQ(discarded, looked);
}

// HS19 under CG steps enters the feasibility phase; its first feasible
// point must end that phase.  The weight update at that point used to
// leave feasibility-only mode before the exit test ran, so the phase was
// never left, mu never fell and the steps shrank to 0 (the time limit
// guards against that loop).
TEST(ProblemSetSolve, InteriorCGLeavesTheFeasibilityPhaseOfHS19) {
  const LoggedSolve s = solveNamed("HS19", [](ODX_context *ctx) {
    ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 2);
    ODX_set_double_param(ctx, ODX_PARAM_MAXTIME_CPU, 60.0);
  });
  EXPECT_EQ(s.out.code, 0);
  EXPECT_LE(relativeError(s.out.f, -6961.81388), 1e-5) << s.out.f;
  EXPECT_LE(s.iters, 60);
}

}  // namespace

// ---------------------------------------------------------------------------
// The main loop's stops, limits and callbacks.

namespace {

TestProblem shiftedSquare() {
  ProblemSource src;
  src.name = "shifted square";
  src.n = 1;
  src.x0 = {1.0};
  src.eval = formulas([](const auto *x, auto *f, auto *) { f[0] = (x[0] - 1.0) * (x[0] - 1.0); });
  return buildProblem(src);
}

TestProblem convexQuadratic() {
  ProblemSource src;
  src.name = "convex quadratic";
  src.n = 3;
  src.x0 = {5.0, -3.0, 2.0};
  src.eval = formulas([](const auto *x, auto *f, auto *) {
    f[0] = 2.0 * x[0] * x[0] + x[1] * x[1] + 3.0 * x[2] * x[2] + x[0] * x[1] - 4.0 * x[0] + x[2];
  });
  return buildProblem(src);
}

TEST(BarrierLoop, StationaryStartStopsAtIterationZero) {
  const LoggedSolve s = solveLogged(shiftedSquare(), [](ODX_context *) {});
  EXPECT_EQ(s.out.code, 0);
  EXPECT_EQ(s.iters, 0);
  EXPECT_TRUE(contains(s.log,
                       "\nWARNING: The initial point is a stationary point and only the first order\n"
                       "         optimality conditions have been verified.\n"))
      << s.log;
  EXPECT_TRUE(contains(s.log, "EXIT: Locally optimal solution found.")) << s.log;
}

TEST(BarrierLoop, StrictlyConvexQuadraticTakesOneIteration) {
  const LoggedSolve s = solveLogged(convexQuadratic(), [](ODX_context *) {});
  EXPECT_EQ(s.out.code, 0);
  EXPECT_EQ(s.iters, 1);
  // 4 x0 + x1 = 4, 2 x1 + x0 = 0, 6 x2 = -1.
  EXPECT_NEAR(s.out.x[0], 8.0 / 7.0, 1e-9);
  EXPECT_NEAR(s.out.x[1], -4.0 / 7.0, 1e-9);
  EXPECT_NEAR(s.out.x[2], -1.0 / 6.0, 1e-9);
}

TEST(BarrierLoop, IterationLimitEndsAfterExactlyThatManyIterations) {
  const TestProblem *p = findProblem("HS76");
  ASSERT_NE(p, nullptr);
  const LoggedSolve s = solveLogged(*p, [](ODX_context *ctx) {
    ODX_set_int_param(ctx, ODX_PARAM_MAXIT, 3);
    ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 2);
  });
  EXPECT_TRUE(s.out.code == -400 || s.out.code == -410) << s.out.code;
  EXPECT_EQ(s.iters, 3);
  const char *line = s.out.code == -400 ? "EXIT: Iteration limit reached. Current point is feasible."
                                        : "EXIT: Iteration limit reached. Current point is infeasible.";
  EXPECT_TRUE(contains(s.log, line)) << s.log;
}

// The newpoint callback's result stops the solve after the iteration that
// called it.
int newpointResult = 0;
int newpointCalls = 0;
int newpointStop(ODX_context *, const int, const int, const int, const double *, const double *, const double,
                 const double *, const double *, const double *, void *) {
  newpointCalls++;
  return newpointResult;
}

TEST(BarrierLoop, NewpointCallbackStopsTheSolve) {
  const TestProblem *p = findProblem("HS76");
  ASSERT_NE(p, nullptr);
  struct Case {
    int result, code;
    const char *line;
  };
  const Case cases[] = {{-504, -504, ""}, {-7, -500, "ERROR: User routine for newpt_callback returned -7."}};
  for (const Case &k : cases) {
    newpointResult = k.result;
    newpointCalls = 0;
    const LoggedSolve s = solveLogged(*p, [](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, 3);
      ODX_set_newpt_callback(ctx, newpointStop);
    });
    EXPECT_EQ(s.out.code, k.code);
    EXPECT_EQ(newpointCalls, 1);
    EXPECT_EQ(s.iters, 1);
    EXPECT_TRUE(contains(s.log, k.line)) << s.log;
  }
}

// What the newpoint callback saw of the CG step's own vectors: the
// newpoints after a Direct step and after a CG step, and how many of each
// found the normal and tangential steps held.
struct CgVectorsSeen {
  int direct = 0, directHeld = 0, cg = 0, cgHeld = 0;
};
CgVectorsSeen cgVectorsSeen;

int recordCgVectors(ODX_context *ctx, const int, const int, const int, const double *, const double *, const double,
                    const double *, const double *, const double *, void *) {
  const BarrierStepRecord &s = ctx->barrier.step;
  const int held = s.normalStep != nullptr && s.tangentialStep != nullptr ? 1 : 0;
  if (s.directStepOk != 0) {
    cgVectorsSeen.direct++;
    cgVectorsSeen.directHeld += held;
  } else {
    cgVectorsSeen.cg++;
    cgVectorsSeen.cgHeld += held;
  }
  return 0;
}

// Under Direct steps the CG step's own vectors are not held once a Direct
// step is taken; under CG steps they are held throughout.
TEST(BarrierLoop, CgStepVectorsHeldOnlyWhileCgStepsRun) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  struct Case {
    const char *name;
    int algorithm;
    bool directSteps;
  };
  for (const Case &k : {Case{"direct", 1, true}, Case{"cg", 2, false}}) {
    SCOPED_TRACE(k.name);
    cgVectorsSeen = CgVectorsSeen{};
    static int algorithm;
    algorithm = k.algorithm;
    const LoggedSolve s = solveLogged(*p, [](ODX_context *ctx) {
      ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
      ODX_set_int_param(ctx, ODX_PARAM_NEWPOINT, 3);
      ODX_set_newpt_callback(ctx, recordCgVectors);
    });
    EXPECT_EQ(s.out.code, 0);
    EXPECT_EQ(cgVectorsSeen.directHeld, 0);
    EXPECT_EQ(cgVectorsSeen.cgHeld, cgVectorsSeen.cg);
    if (k.directSteps)
      EXPECT_GT(cgVectorsSeen.direct, 0);
    else
      EXPECT_GT(cgVectorsSeen.cg, 0);
  }
}

// The 4-variable problem with the switching and penalty rules set to their
// other values.
TEST(BarrierLoop, FourVariableProblemUnderTheOtherSwitchAndPenaltyRules) {
  const TestProblem *p = findProblem("HS71");
  ASSERT_NE(p, nullptr);
  struct Case {
    int param, value;
  };
  const Case cases[] = {{ODX_PARAM_BAR_SWITCHRULE, 1}, {ODX_PARAM_BAR_PENRULE, 1}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.param);
    const LoggedSolve s = solveLogged(*p, [&](ODX_context *ctx) { ODX_set_int_param(ctx, k.param, k.value); });
    EXPECT_EQ(s.out.code, 0);
    EXPECT_LE(relativeError(s.out.f, 17.0140173), 1e-6) << s.out.f;
  }
}

}  // namespace
