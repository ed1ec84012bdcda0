// Scalable sparse problems of the solve benchmark solved through the public
// API: at n = 1000 a sparse modified Broyden-type problem modelled after the
// Lukšan-Vlček collection (formula in bench/nlp_problems_broyden.cpp, shared
// with the benchmark's `broydenmod`), and the separable problem with one
// row over every variable (bench/nlp_problems_denserow.cpp, `budget`).
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "nlp_problem_parts.h"
#include "ondrix.h"

namespace {

// The optimum Ipopt 3.11.9 reaches from the standard start at n = 1000 in
// 8 iterations (bench/nlp_bench --problems broydenmod --sizes 1e3).
constexpr int SIZE = 1000;
constexpr double PEER_OPTIMUM = 40.05938359;
constexpr int PEER_ITERATIONS = 8;
// From x0 = 0 the peer takes 736 iterations to the same optimum
// (bench/nlp_bench --problems broydenmod0 --sizes 1e3).
constexpr int PEER_ITERATIONS_FROM_ZERO = 736;
// At n = 200 the peer takes 158 iterations from x0 = 0 to this optimum
// (bench/nlp_bench --problems broydenmod0 --sizes 200).
constexpr int SMALL_SIZE = 200;
constexpr double PEER_OPTIMUM_SMALL_FROM_ZERO = 8.258432486;
constexpr int PEER_ITERATIONS_SMALL_FROM_ZERO = 158;
// Hessian products from the callback.
constexpr int HESSIAN_PRODUCTS = 5;
// Values of the algorithm option.
constexpr int AUTOMATIC = 0, BAR_DIRECT = 1, BAR_CG = 2, ACTIVE_SET = 3;

int evaluate(const int req, const int, const int, const int, const int, const double *x, const double *lambda,
             double *obj, double *c, double *objGrad, double *jac, double *hess, double *hessVector,
             void *userParams) {
  const NlpProblem &p = *static_cast<const NlpProblem *>(userParams);
  switch (req) {
    case ODX_EVALFC:
      *obj = p.objective(x);
      p.constraints(x, c);
      return 0;
    case ODX_EVALGA:
      p.gradient(x, objGrad);
      p.jacobian(x, jac);
      return 0;
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      p.hessian(x, req == ODX_EVALH ? 1.0 : 0.0, lambda, hess);
      return 0;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F:
      nlpHessianTimesVector(p, x, req == ODX_EVALHV ? 1.0 : 0.0, lambda, hessVector);
      return 0;
    default:
      return ODX_RC_CALLBACK_ERR;
  }
}

struct Outcome {
  int code = -1, iters = -1, fcEvals = -1;
  double f = 0.0, feasError = 1.0;
};

// hessopt 0 leaves the default; the load sizes the Hessian by it, so it is
// set first.
Outcome solveWithAlgorithm(NlpProblem &p, int algorithm,
                            const std::function<void(ODX_context *)> &configure = nullptr, int hessopt = 0) {
  Outcome out;
  ODX_context *ctx = ODX_new_puts([](const char *, void *) { return 0; }, nullptr);
  if (ctx == nullptr) return out;
  if (hessopt != 0) ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessopt);
  std::vector<int> cType(p.m, ODX_CONTYPE_GENERAL);
  if (ODX_init_problem(ctx, p.n, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_GENERAL, p.xLo.data(), p.xUp.data(), p.m,
                       cType.data(), p.cLo.data(), p.cUp.data(), static_cast<int>(p.jacCon.size()), p.jacVar.data(),
                       p.jacCon.data(), static_cast<int>(p.hessRow.size()), p.hessRow.data(), p.hessCol.data(),
                       p.x0.data(), nullptr) == 0 &&
      ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm) == 0) {
    ODX_set_func_callback(ctx, evaluate);
    ODX_set_grad_callback(ctx, evaluate);
    ODX_set_hess_callback(ctx, evaluate);
    if (configure) configure(ctx);
    std::vector<double> x(p.n), lambda(p.m + p.n);
    double f = 0.0;
    out.code = ODX_solve(ctx, x.data(), lambda.data(), 0, &f, nullptr, nullptr, nullptr, nullptr, nullptr, &p);
    out.iters = ODX_get_number_iters(ctx);
    out.fcEvals = ODX_get_number_FC_evals(ctx);
    out.f = p.objective(x.data());
    std::vector<double> c(p.m);
    p.constraints(x.data(), c.data());
    out.feasError = 0.0;
    for (int i = 0; i < p.m; i++)
      out.feasError = std::max({out.feasError, p.cLo[i] - c[i], c[i] - p.cUp[i]});
  }
  ODX_free(&ctx);
  return out;
}

// The default algorithm (Direct steps) and the CG algorithm reach the
// peer's optimum within twice its iterations.
TEST(ScalableSolve, ModifiedBroydenTypeProblemReachesThePeerOptimum) {
  NlpProblem p = modifiedBroyden(SIZE);
  ASSERT_EQ(p.n, SIZE);
  for (int algorithm : {AUTOMATIC, BAR_DIRECT, BAR_CG}) {
    SCOPED_TRACE(algorithm);
    const Outcome out = solveWithAlgorithm(p, algorithm);
    EXPECT_EQ(out.code, 0);
    EXPECT_NEAR(out.f, PEER_OPTIMUM, 1e-6 * PEER_OPTIMUM);
    EXPECT_LT(out.feasError, 1e-6);
    EXPECT_GE(out.iters, 1);
    EXPECT_LE(out.iters, 2 * PEER_ITERATIONS);
  }
}

// From x0 = 0 the path is long: an early step that bought a tiny feasibility
// gain with an objective rise once raised the merit penalty 32-fold, and the
// method crept for thousands of iterations.  With the default options the
// solve reaches the peer's optimum within twice its iterations.
TEST(ScalableSolve, ModifiedBroydenTypeProblemFromZeroWithinTwiceThePeersIterations) {
  NlpProblem p = modifiedBroydenFromZero(SIZE);
  ASSERT_EQ(p.x0[0], 0.0);
  const Outcome out = solveWithAlgorithm(p, AUTOMATIC);
  EXPECT_EQ(out.code, 0);
  EXPECT_NEAR(out.f, PEER_OPTIMUM, 1e-6 * PEER_OPTIMUM);
  EXPECT_LT(out.feasError, 1e-6);
  EXPECT_GE(out.iters, 1);
  EXPECT_LE(out.iters, 2 * PEER_ITERATIONS_FROM_ZERO);
}

// The path from x0 = 0 moves a front along the chain of rows, about one
// block per iteration, for the peer as for us; the residual sits in the
// few rows at the front.  Without slacks the merit penalty may fall to
// twice the multipliers' weight on that residual; at twice ||lambda||,
// which grows with the square root of the number of rows, each Newton step
// that raised ||c|| at the front was cut back after two or three rejected
// trials (n = 200: 2.7 evaluations per iteration, Direct and CG; n = 1000:
// 3.5, and 915 iterations against the peer's 736; CG steps alike).  The
// default algorithm reaches the peer's optimum along a path as long as the
// peer's, at most two evaluations per iteration on average.
TEST(ScalableSolve, ModifiedBroydenTypeProblemFromZeroTakesFewTrialsPerIteration) {
  NlpProblem p = modifiedBroydenFromZero(SMALL_SIZE);
  ASSERT_EQ(p.x0[0], 0.0);
  const Outcome out = solveWithAlgorithm(p, AUTOMATIC);
  EXPECT_EQ(out.code, 0);
  EXPECT_NEAR(out.f, PEER_OPTIMUM_SMALL_FROM_ZERO, 1e-6 * PEER_OPTIMUM_SMALL_FROM_ZERO);
  EXPECT_LT(out.feasError, 1e-6);
  EXPECT_GE(out.iters, 1);
  EXPECT_LE(out.iters, 1.1 * PEER_ITERATIONS_SMALL_FROM_ZERO);
  EXPECT_LE(out.fcEvals, 2 * out.iters);
}

// One row over every variable of a separable problem: its systems have a
// dense row.  At n = 7000 the barrier folds the bounds into the diagonal,
// and its systems (order 7001) are diagonal but for that row, factored
// beside the engine; the PARDISO-shaped kit asks for scaling and the
// active set's systems hold bound rows, and both go to the engine with the
// dense row ordered last.  Every method and linear solver reaches the
// optimum x = 1, f = 0.
TEST(ScalableSolve, BudgetRowOverEveryVariableSolvesByEveryMethod) {
  constexpr int BUDGET_SIZE = 7000;
  constexpr int LINSOLVER_MA57 = 5, LINSOLVER_PARDISO = 6, CROSSOVER_ITERATIONS = 10;
  struct Case {
    const char *name;
    int algorithm;
    int linsolver;  // 0: the default
    int crossover;  // bar_maxcrossit
  };
  const Case cases[] = {
      {"Direct steps", BAR_DIRECT, 0, 0},
      {"Direct steps, MA57-shaped", BAR_DIRECT, LINSOLVER_MA57, 0},
      {"Direct steps, PARDISO-shaped", BAR_DIRECT, LINSOLVER_PARDISO, 0},
      {"CG steps", BAR_CG, 0, 0},
      {"CG steps, PARDISO-shaped", BAR_CG, LINSOLVER_PARDISO, 0},
      {"Direct steps and crossover", BAR_DIRECT, 0, CROSSOVER_ITERATIONS},
      {"active set", ACTIVE_SET, 0, 0},
  };
  NlpProblem p = budgetRow(BUDGET_SIZE);
  ASSERT_EQ(p.m, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = solveWithAlgorithm(p, c.algorithm, [&c](ODX_context *ctx) {
      if (c.linsolver != 0) ODX_set_int_param(ctx, ODX_PARAM_LINSOLVER, c.linsolver);
      if (c.crossover != 0) ODX_set_int_param(ctx, ODX_PARAM_BAR_MAXCROSSIT, c.crossover);
    });
    EXPECT_EQ(out.code, 0);
    EXPECT_LE(out.f, 1e-10);
    EXPECT_LT(out.feasError, 1e-8 * BUDGET_SIZE);
    EXPECT_GE(out.iters, 1);
  }
}

// One variable in every row: n rows x_i + y >= 1, min sum x_i^2 + y^2,
// optimum f = n/(n+1).  A point with y above its optimum and x_i near 0
// has a small complementarity product in each row while the products
// summed over the rows, the duality gap, are not small beside f: such a
// point was taken for optimal at f = 0.99932 (n = 1000, CG steps) and at
// 1.00231 and 0.99977 (n = 3000, Direct and CG steps).  The barrier
// parameter goes on down until the gap is small beside the objective.
TEST(ScalableSolve, DenseColumnEndsAtTheOptimumNotWhereEachRowLooksComplementary) {
  for (int n : {1000, 3000}) {
    for (int algorithm : {BAR_DIRECT, BAR_CG}) {
      SCOPED_TRACE(testing::Message() << "n = " << n << ", algorithm " << algorithm);
      NlpProblem p = denseColumn(n);
      ASSERT_EQ(p.m, n);
      const double optimum = n / (n + 1.0);
      const Outcome out = solveWithAlgorithm(p, algorithm);
      EXPECT_EQ(out.code, 0);
      EXPECT_NEAR(out.f, optimum, 1e-5 * optimum);
      EXPECT_LT(out.feasError, 1e-6);
      EXPECT_GE(out.iters, 1);
    }
  }
}

// CG steps with Hessian-vector products and no Hessian pattern on
// min (sum x)^2 + sum (x_i - a_i)^2 in the box [0, 2]^n, a_i = scale * 20
// frac(0.618... i), n = 4000.  Most variables end at their lower bound.
// With scale 1 thousands of them pass near it while S = sum x settles, and
// their least-squares bound multipliers, small but positive, left those
// slacks almost without curvature in the model: each step asked one of
// them to move by hundreds of times its value and the cut to the boundary
// kept a thousandth of the step (87 iterations, 5306 CG iterations here;
// 288 at n = 1e4), where now it takes 28.  With the targets scaled by 1/n
// (optimum f = 0.0333) each bound's complementarity product passed the
// test at f = 0.073, while their sum, the duality gap, did not.  Both end
// within 1e-6 of the optimum, relative to max(1, f).
TEST(ScalableSolve, SquaredSumByHessianProductsConvergesToTheOptimum) {
  constexpr int SIZE_CG = 4000;
  constexpr int MOST_ITERATIONS = 60;
  for (double scale : {1.0, 1.0 / SIZE_CG}) {
    SCOPED_TRACE(testing::Message() << "target scale " << scale);
    NlpProblem p = squaredSumInBox(SIZE_CG, scale);
    ASSERT_TRUE(p.hessRow.empty());
    const double optimum = squaredSumOptimum(SIZE_CG, scale);
    const Outcome out = solveWithAlgorithm(p, BAR_CG, nullptr, HESSIAN_PRODUCTS);
    EXPECT_EQ(out.code, 0);
    EXPECT_NEAR(out.f, optimum, 1e-6 * std::max(1.0, optimum));
    EXPECT_GE(out.iters, 1);
    EXPECT_LE(out.iters, MOST_ITERATIONS);
  }
}

}  // namespace
