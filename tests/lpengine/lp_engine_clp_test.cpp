/*
 * Runs small LPs through the Clp engine and checks solutions, status codes, warm starts,
 * parameters and recovery from failures. Many tests pass the three-column LP to solveOn and
 * compare results that can be worked out by hand. State between solves lives in the context's
 * lpEngine: two models, made at their first LP, and lpReload, which is 1 while the main model has
 * to be loaded whole. Failures inside Clp come from an event handler that throws, so such a test
 * first solves once to get a model and then plants the handler in it.
 */
#include <gtest/gtest.h>

#include "lpengine/clp_entry_points.h"
#include "lpengine/clp_model.h"

#include <coin/ClpEventHandler.hpp>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include "activeset/lp_test_support.h"
#include "lpengine/lp_engine_clp.h"
#include "lpengine/lp_engine_failures.h"

namespace {

constexpr double TOL = 1e-9;

// Solves inside runGuarded because engine code may unwind out of a solve; the expected 0 says that
// it did not. An ordinary Clp failure also gives 0, with LP_ERROR in the result, so a test of
// unwinding calls solveLPclp itself. The LpData is taken anew at each call, which lets a test edit
// the arrays between two solves.
LpResults solveOn(EngineContext &e, LpArrays &a, int mode) {
  LpData lp = a.data();
  LpResults r(lp.numCols, lp.numRows);
  EXPECT_EQ(
      runGuarded(
          e.ctx,
          [&] { solveLPclp(e.ctx, e.ctx->activeSet.lpEngine, lp, mode, r.sol, lpDebugLog(e.ctx->activeSet.stats)); }),
      0);
  return r;
}

// The final multipliers' LP of three columns on e's engine; returns what
// the guarded call gave (0 unless it unwound) and the LP's result in *rc.
int solveLp2On(EngineContext &e, LpData &lp, std::vector<double> &solution, int *rc) {
  return runGuarded(e.ctx, [&] {
    *rc = solveLP2clp(e.ctx, e.ctx->activeSet.lpEngine, lp, 3, solution.data(), lpDebugLog(e.ctx->activeSet.stats));
  });
}

// A cold solve of the same LP on a fresh model: the reference of the warm
// re-solves.
LpResults coldSolve(LpArrays a) {
  // A new context has no model yet, so no earlier basis can shorten this solve.
  EngineContext fresh;
  return solveOn(fresh, a, LP_LOAD);
}

// Compares the point and the row duals as well as the objective. The loop bounds are those of the
// three-column, two-row LP, so other shapes cannot be passed.
void expectSameSolution(const LpResults &warm, const LpResults &cold, const char *what) {
  EXPECT_EQ(warm.sol.status, LP_OPTIMAL) << what;
  EXPECT_EQ(cold.sol.status, LP_OPTIMAL) << what;
  EXPECT_NEAR(warm.sol.objective, cold.sol.objective, TOL) << what;
  for (size_t j = 0; j < 3; j++) EXPECT_NEAR(warm.primal[j], cold.primal[j], TOL) << what << " x" << j;
  for (size_t i = 0; i < 2; i++) EXPECT_NEAR(warm.rowDuals[i], cold.rowDuals[i], TOL) << what << " row " << i;
}

}  // namespace

TEST(ClpEngine, LoadSolvesToTheOptimumSilently) {
  EngineContext e;
  ASSERT_EQ(e.result, 1);
  // A new context asks for a load; the successful solve below turns this to 0.
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 1);
  LpArrays a = threeVariableLp();
  testing::internal::CaptureStdout();
  LpResults r = solveOn(e, a, LP_LOAD);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(r.sol.status, LP_OPTIMAL);
  // Both rows bind with x2 at 0: x0 + x1 = 4 and x0 - x1 = -1 give x = (1.5, 2.5, 0), and the
  // objective is -2 * 1.5 - 3 * 2.5 = -10.5.
  EXPECT_NEAR(r.sol.objective, -10.5, TOL);
  const double x[3] = {1.5, 2.5, 0};
  for (int j = 0; j < 3; j++) EXPECT_NEAR(r.primal[j], x[j], TOL) << j;
  // Duals: y0 + y1 = -2 and y0 - y1 = -3 on the basic columns.
  EXPECT_NEAR(r.rowDuals[0], -2.5, TOL);
  EXPECT_NEAR(r.rowDuals[1], 0.5, TOL);
  // Column 2 costs -1 and has the coefficient 1 in row 0, so its reduced cost is -1 - (-2.5) =
  // 1.5. It is positive, which keeps x2 at its lower bound in a minimisation.
  EXPECT_NEAR(r.reducedCosts[2], -1 + 2.5, TOL);
  // The three column statuses come first, then the two row statuses.
  const int basis[5] = {BASIS_BASIC, BASIS_BASIC, BASIS_AT_LOWER, BASIS_AT_LOWER, BASIS_AT_LOWER};
  for (int k = 0; k < 5; k++) EXPECT_EQ(r.basis[k], basis[k]) << k;
  EXPECT_GT(r.sol.iterations, 0);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 0);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpUnbounded, 0);
}

TEST(ClpEngine, WarmReSolvesMatchAColdSolveInNoMoreIterations) {
  struct Case {
    const char *name;
    int mode;
    // Edits the arrays after the load. The mode of the same row must cover everything edited here,
    // or the warm solve would work on older data than the cold one.
    void (*change)(LpArrays &);
    double objective;
  };
  const Case cases[] = {
      // x = (3, 1, 0).
      {"objective", LP_CHANGE_OBJ, [](LpArrays &a) { a.objective = {-3, -2, -1}; }, -11},
      // x0 <= 2: x = (2, 2, 0).
      {"objective and column bounds", LP_CHANGE_OBJ_COLBOUNDS,
       [](LpArrays &a) {
         a.objective = {-3, -2, -1};
         a.colUpper[0] = 2;
       },
       -10},
      // Row 1 becomes x0 - 2 x1 >= -1: x = (7/3, 5/3, 0).
      {"matrix, bounds and objective", LP_CHANGE_ALL,
       [](LpArrays &a) {
         // The values are stored by column, two entries each for columns 0 and 1, so entry 3 is x1
         // in row 1. The solution then satisfies 7/3 + 5/3 = 4 and 7/3 - 10/3 = -1.
         a.values[3] = -2;
         a.rowLower[0] = 4;
       },
       -2 * 7.0 / 3 - 3 * 5.0 / 3},
  };
  for (const Case &tc : cases) {
    EngineContext e;
    LpArrays a = threeVariableLp();
    solveOn(e, a, LP_LOAD);
    tc.change(a);
    LpResults warm = solveOn(e, a, tc.mode);
    LpResults cold = coldSolve(a);
    expectSameSolution(warm, cold, tc.name);
    EXPECT_NEAR(warm.sol.objective, tc.objective, TOL) << tc.name;
    // The warm solve starts from the optimal basis of the loaded LP, so it should never cost more
    // than starting afresh.
    EXPECT_LE(warm.sol.iterations, cold.sol.iterations) << tc.name;
  }
}

TEST(ClpEngine, ModesPassOnlyWhatTheyName) {
  // A mode that does not pass the column bounds leaves the loaded ones: the
  // objective-only re-solve ignores a changed bound.
  EngineContext e;
  LpArrays a = threeVariableLp();
  solveOn(e, a, LP_LOAD);
  a.objective = {-3, -2, -1};
  a.colUpper[0] = 2;
  LpResults objectiveOnly = solveOn(e, a, LP_CHANGE_OBJ);
  EXPECT_NEAR(objectiveOnly.primal[0], 3, TOL);
  // The same arrays now give 2, so the 3 above came from the mode and not from the data.
  LpResults withBounds = solveOn(e, a, LP_CHANGE_OBJ_COLBOUNDS);
  EXPECT_NEAR(withBounds.primal[0], 2, TOL);
}

TEST(ClpEngine, InfeasibleLpGivesStatus4) {
  EngineContext e;
  LpArrays a = threeVariableLp();
  a.rowLower[0] = a.rowUpper[0] = 10;  // beyond 3 + 3 + 3
  LpResults r = solveOn(e, a, LP_LOAD);
  EXPECT_EQ(r.sol.status, LP_INFEASIBLE);
}

// The LP is unbounded in both rows of the table, but lpUnbounded is raised only when the problem
// itself is linear. For a nonlinear problem the LP is a local model, and its being unbounded does
// not settle the problem.
TEST(ClpEngine, DualInfeasibleLinearProgramTakesThePrimalReSolve) {
  struct Case {
    const char *name;
    int isLP;
    int unbounded;
  };
  const Case cases[] = {{"linear problem", 1, 1}, {"nonlinear problem", 0, 0}};
  for (const Case &tc : cases) {
    EngineContext e;
    e.ctx->internal.isLP = tc.isLP;
    LpArrays a = threeVariableLp();
    // x2 free above and the equality row dropped: -x2 decreases without end.
    a.colUpper[2] = DBL_MAX;
    a.rowLower[0] = -DBL_MAX;
    a.rowUpper[0] = 4;
    // Row 0 now reads x0 + x1 - x2 <= 4, so a growing x2 only loosens it.
    a.values[4] = -1;
    LpResults r = solveOn(e, a, LP_LOAD);
    EXPECT_EQ(r.sol.status, LP_UNBOUNDED) << tc.name;
    EXPECT_EQ(e.ctx->activeSet.lpEngine.lpUnbounded, tc.unbounded) << tc.name;
  }
}

// With three columns the iteration limit is the floor of 1000 unless simplex_maxit replaces it.
// Being a MINLP node tightens the primal tolerance to 1e-10 and leaves the dual one at 1e-8.
TEST(ClpEngine, ParametersOnEveryCall) {
  struct Case {
    const char *name;
    int simplexMaxit;
    int nodeSubsolver;
    int iterations;
    double primalTol;
  };
  const Case cases[] = {
      {"defaults", 0, 0, 1000, 1e-8},
      {"simplex_maxit", 7, 0, 7, 1e-8},
      {"MINLP node", 0, 1, 1000, 1e-10},
  };
  for (const Case &tc : cases) {
    EngineContext e;
    e.ctx->options.simplex_maxit = tc.simplexMaxit;
    e.ctx->header.isNodeSubsolver = tc.nodeSubsolver;
    LpArrays a = threeVariableLp();
    // The model does not exist before its first LP, so the parameters can be read only after a
    // solve.
    solveOn(e, a, LP_LOAD);
    Clp_Simplex *m = flatModel(e.ctx->activeSet.lpEngine.clpModel);
    EXPECT_EQ(Clp_logLevel(m), -1) << tc.name;
    EXPECT_EQ(m->model_->maximumIterations(), tc.iterations) << tc.name;
    EXPECT_EQ(Clp_primalTolerance(m), tc.primalTol) << tc.name;
    EXPECT_EQ(Clp_dualTolerance(m), 1e-8) << tc.name;
    EXPECT_GT(Clp_maximumSeconds(m), 1e7) << tc.name;  // the default limits leave nearly all
  }
}

TEST(ClpEngine, InitialSolvesInstallNoSignalHandler) {
  const ClpSolve::SolveType types[] = {ClpSolve::useDual, ClpSolve::usePrimal};
  for (ClpSolve::SolveType type : types) {
    ClpSolve o = initialSolveOptions(type);
    EXPECT_EQ(o.getSolveType(), type);
    EXPECT_EQ(o.getPresolveType(), ClpSolve::presolveOff);
    EXPECT_EQ(o.getPresolvePasses(), 5);
    // Each slot is read back with its extra info, for the dual and the primal solve alike, so a
    // change in a single option shows up.
    const int special[7] = {0, 0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 7; i++) {
      EXPECT_EQ(o.getSpecialOption(i), special[i]) << i;
      EXPECT_EQ(o.getExtraInfo(i), -1) << i;
    }
    EXPECT_EQ(o.independentOption(0), 0);
    EXPECT_EQ(o.independentOption(1), 512);
    EXPECT_EQ(o.independentOption(2), 3);
  }
}

TEST(ClpEngine, CrossoverBasisStartsTheFirstSolve) {
  // The optimal basis handed in: the dual simplex has nothing left to do.
  EngineContext e;
  // With this flag set, the load takes the basis and the point already in the results as its start
  // instead of treating them as output only.
  e.ctx->progress.crossoverActive = 1;
  LpArrays a = threeVariableLp();
  LpData lp = a.data();
  // Built here and not by solveOn, which makes its own results and leaves no place for a starting
  // basis.
  LpResults r(3, 2);
  const int basis[5] = {BASIS_BASIC, BASIS_BASIC, BASIS_AT_LOWER, BASIS_AT_LOWER, BASIS_AT_LOWER};
  for (int k = 0; k < 5; k++) r.basis[k] = basis[k];
  const double start[3] = {1.5, 2.5, 7};  // x2 is set to its lower bound
  for (int j = 0; j < 3; j++) r.primal[j] = start[j];
  ASSERT_EQ(runGuarded(e.ctx,
                       [&] {
                         solveLPclp(e.ctx, e.ctx->activeSet.lpEngine, lp, LP_LOAD, r.sol,
                                    lpDebugLog(e.ctx->activeSet.stats));
                       }),
            0);
  EXPECT_EQ(r.sol.status, LP_OPTIMAL);
  // Zero iterations show that the basis was used: the same LP loaded without one needs at least
  // one, as LoadSolvesToTheOptimumSilently checks.
  EXPECT_EQ(r.sol.iterations, 0);
  EXPECT_NEAR(r.primal[2], 0, TOL);
  EXPECT_NEAR(r.sol.objective, -10.5, TOL);
}

TEST(ClpEngine, GuardMapsClpFailuresToCodes) {
  // A lambda that only throws would be deduced to return void, hence the explicit int. Running out
  // of memory has a code of its own because it ends the whole solve; other exceptions, even a
  // thrown int, share CLP_FAILURE, and a normal result passes through unchanged.
  EXPECT_EQ(clpGuarded([]() -> int { throw std::bad_alloc(); }), CLP_OUT_OF_MEMORY);
  EXPECT_EQ(clpGuarded([]() -> int { throw CoinError("bad", "method", "class"); }), CLP_FAILURE);
  EXPECT_EQ(clpGuarded([]() -> int { throw 3; }), CLP_FAILURE);
  EXPECT_EQ(clpGuarded([] { return 7; }), 7);
}

TEST(ClpEngine, AFailedSolveLeavesAFreshModelAndAZeroStep) {
  EngineContext e;
  LpArrays a = threeVariableLp();
  LpResults r = solveOn(e, a, LP_LOAD);
  ClpModelHandle *before = e.ctx->activeSet.lpEngine.clpModel;
  LpData lp = a.data();
  // Takes the two recovery steps directly, with no failing solve: the model is replaced first,
  // then the solution is zeroed. The results still hold the earlier optimum, so the zeros below
  // must have been written here.
  ASSERT_EQ(runGuarded(e.ctx, [&] {
              replaceFailedClpModel(e.ctx, e.ctx->activeSet.lpEngine, &e.ctx->activeSet.lpEngine.clpModel);
              setFailedLpSolution(lp, r.sol);
            }),
            0);
  EXPECT_NE(e.ctx->activeSet.lpEngine.clpModel, nullptr);
  // The old pointer is only compared, not followed, since its model has been replaced.
  EXPECT_NE(e.ctx->activeSet.lpEngine.clpModel, before);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 1);
  EXPECT_EQ(r.sol.status, LP_ERROR);
  EXPECT_EQ(r.sol.iterations, 0);
  EXPECT_EQ(r.sol.objective, 0);
  for (double v : r.primal) EXPECT_EQ(v, 0);
  // The next LP loads the problem into the fresh model.
  LpResults again = solveOn(e, a, LP_LOAD);
  EXPECT_NEAR(again.sol.objective, -10.5, TOL);
}

TEST(ClpEngine, RunningOutOfMemoryEndsTheSolveWith503) {
  EngineContext e;
  e.ctx->options.outlev = 1;
  // Drops anything logged so far, so that the comparison below sees only the message of this call.
  e.log.lines.clear();
  EXPECT_EQ(runGuarded(e.ctx, [&] { lpEngineOutOfMemory(e.ctx); }), ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(e.ctx->returnCode, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(e.ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_EQ(e.log.all(), "Not enough memory (LP solver).\n");
}

TEST(ClpEngine, ModelsAreMadeAtTheirFirstLpAndReleasedWithTheSolve) {
  EngineContext e;
  ASSERT_EQ(e.ctx->activeSet.lpEngine.clpModel, nullptr);
  LpArrays a = threeVariableLp();
  // The first main LP goes whole into its fresh model, whatever mode the
  // caller chose; the second model waits for LP2.
  LpResults first = solveOn(e, a, LP_CHANGE_ALL);
  EXPECT_EQ(first.sol.status, LP_OPTIMAL);
  EXPECT_NEAR(first.sol.objective, -10.5, TOL);
  EXPECT_NE(e.ctx->activeSet.lpEngine.clpModel, nullptr);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModelLP2, nullptr);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 0);
  ClpModelHandle *main = e.ctx->activeSet.lpEngine.clpModel;
  LpData lp = a.data();
  // The -1 entries and the rc of -5 differ from the expected results, so an output that is never
  // written gets noticed.
  std::vector<double> solution(3, -1);
  int rc = -5;
  ASSERT_EQ(solveLp2On(e, lp, solution, &rc), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(solution[1], 2.5, TOL);
  EXPECT_NE(e.ctx->activeSet.lpEngine.clpModelLP2, nullptr);
  // Making the LP2 model leaves the main one loaded: the next main LP is
  // a warm re-solve in the same model.
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 0);
  // The objective has not changed, so the first optimum must come back, and from the same model
  // object.
  LpResults again = solveOn(e, a, LP_CHANGE_OBJ);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModel, main);
  expectSameSolution(again, first, "re-solve");
  releaseLpEngineObjects(e.ctx->activeSet.lpEngine);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModel, nullptr);
  EXPECT_EQ(e.ctx->activeSet.lpEngine.clpModelLP2, nullptr);
}

TEST(ClpEngine, SecondLpGivesTheColumnSolution) {
  EngineContext e;
  LpArrays a = threeVariableLp();
  LpData lp = a.data();
  std::vector<double> solution(3, -1);
  int rc = -5;
  ASSERT_EQ(solveLp2On(e, lp, solution, &rc), 0);
  EXPECT_EQ(rc, 0);
  const double x[3] = {1.5, 2.5, 0};
  for (int j = 0; j < 3; j++) EXPECT_NEAR(solution[j], x[j], TOL) << j;
  // LP2 has settings of its own: 100 iterations, which is the floor for so few columns, and 1e-10
  // for both tolerances where the main LP has 1e-8 by default.
  Clp_Simplex *m = flatModel(e.ctx->activeSet.lpEngine.clpModelLP2);
  EXPECT_EQ(m->model_->maximumIterations(), 100);
  EXPECT_EQ(Clp_primalTolerance(m), 1e-10);
  EXPECT_EQ(Clp_dualTolerance(m), 1e-10);
}

namespace {

// An event handler that fails inside Clp's simplex: the way to make a Clp
// solve throw in a test.
template <class Failure>
class FailingEvents : public ClpEventHandler {
 public:
  // Throws at the first event that Clp reports, which breaks the solve off part-way. The template
  // argument picks the exception, because std::bad_alloc is treated differently from the rest.
  int event(Event) override { throw Failure(); }
  // Clp works with a clone of the handler, so the clone must be of this same class for the solve
  // to throw.
  ClpEventHandler *clone() const override { return new FailingEvents(*this); }
};

// Derives from no exception class, so only a handler that catches everything can stop it.
struct ClpFailure {};

// Clp's initial solve loses a block of its own when an exception passes
// through it; that block is not the system's to free.
struct ClpOwnLeakIgnored {
#if defined(__SANITIZE_ADDRESS__)
  // Blocks allocated while this object lives are left out of the leak report. Without the address
  // sanitizer the struct is empty and has no effect.
  __lsan::ScopedDisabler disabler;
#endif
};

// The model must already exist, so callers run one LP on it first. The handler can be a local
// because passInEventHandler clones it. It stays with this model, and solves work again only once
// the engine has put a fresh model in its place.
template <class Failure>
void makeSolvesFail(ClpModelHandle *model) {
  FailingEvents<Failure> events;
  flatModel(model)->model_->passInEventHandler(&events);
}

}  // namespace

// An ordinary failure does not unwind: solveOn still sees 0 from the guard, and the failure shows
// as LP_ERROR with a zero step. This must hold whether the failing call loads the LP or only
// changes it.
TEST(ClpEngine, FailureInsideASolveGivesStatus3AndTheNextLpReloads) {
  const int modes[] = {LP_LOAD, LP_CHANGE_OBJ, LP_CHANGE_ALL};
  for (int mode : modes) {
    EngineContext e;
    LpArrays a = threeVariableLp();
    solveOn(e, a, LP_LOAD);  // the model is made at the first LP
    ClpModelHandle *failing = e.ctx->activeSet.lpEngine.clpModel;
    makeSolvesFail<ClpFailure>(failing);
    // The lambda ends the leak exemption with the failing solve, so blocks allocated by the later
    // solves are still checked.
    LpResults r = [&] {
      ClpOwnLeakIgnored ignored;
      return solveOn(e, a, mode);
    }();
    EXPECT_EQ(r.sol.status, LP_ERROR) << mode;
    EXPECT_EQ(r.sol.iterations, 0) << mode;
    EXPECT_EQ(r.sol.objective, 0) << mode;
    for (double v : r.primal) EXPECT_EQ(v, 0) << mode;
    EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 1) << mode;
    EXPECT_NE(e.ctx->activeSet.lpEngine.clpModel, nullptr) << mode;
    // The fresh model loads and solves the LP.
    LpResults again = solveOn(e, a, LP_LOAD);
    EXPECT_EQ(again.sol.status, LP_OPTIMAL) << mode;
    EXPECT_NEAR(again.sol.objective, -10.5, TOL) << mode;
  }
}

// Unlike other failures, a lack of memory leaves the solve through the guard and gives its return
// code. That is why solveOn, which expects 0, does not fit here.
TEST(ClpEngine, RunningOutOfMemoryInsideASolveUnwindsWith503) {
  EngineContext e;
  e.ctx->options.outlev = 1;
  LpArrays a = threeVariableLp();
  solveOn(e, a, LP_LOAD);
  makeSolvesFail<std::bad_alloc>(e.ctx->activeSet.lpEngine.clpModel);
  LpData lp = a.data();
  LpResults r(3, 2);
  e.log.lines.clear();
  EXPECT_EQ(runGuarded(e.ctx,
                       [&] {
                         solveLPclp(e.ctx, e.ctx->activeSet.lpEngine, lp, LP_CHANGE_OBJ, r.sol,
                                    lpDebugLog(e.ctx->activeSet.stats));
                       }),
            ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(e.ctx->returnCode, ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(e.log.all(), "Not enough memory (LP solver).\n");
}

TEST(ClpEngine, FailedSecondLpLeavesItsSolutionAndReloadsTheMainLp) {
  EngineContext e;
  LpArrays a = threeVariableLp();
  solveOn(e, a, LP_LOAD);
  // Must be 0 before the failure, or the 1 checked at the end would prove nothing.
  ASSERT_EQ(e.ctx->activeSet.lpEngine.lpReload, 0);
  LpData lp = a.data();
  std::vector<double> solution(3, 7);
  int rc = 0;
  // The LP2 model is made at the first LP2, which succeeds; the second fails.
  ASSERT_EQ(solveLp2On(e, lp, solution, &rc), 0);
  ASSERT_EQ(rc, 0);
  // The successful LP2 has overwritten the vector, so it is filled with 7 again to show that the
  // failing one writes nothing into it.
  solution.assign(3, 7);
  makeSolvesFail<ClpFailure>(e.ctx->activeSet.lpEngine.clpModelLP2);
  {
    ClpOwnLeakIgnored ignored;
    ASSERT_EQ(solveLp2On(e, lp, solution, &rc), 0);
  }
  EXPECT_EQ(rc, -1);
  for (double v : solution) EXPECT_EQ(v, 7);
  // The main model did not fail itself, yet the next main LP has to load it again.
  EXPECT_EQ(e.ctx->activeSet.lpEngine.lpReload, 1);
  EXPECT_NE(e.ctx->activeSet.lpEngine.clpModelLP2, nullptr);
}
