// Barrier derivatives on hand-built barrier states of small problems with
// known derivatives: the barrier gradient and Jacobian with their slack
// columns, relaxation terms, the slack diagonal, Hessian values and
// products, the multiplier map back, undefined values and the modes that
// are not built yet.
#include "barrier/evaluation/barrier_derivatives.h"

#include <math.h>

#include <string>
#include <vector>

#include "core/bound_types.h"
#include "core/fields/linsolver_workspace.h"
#include "core/memory.h"
#include "linalg/dense/dense_qr.h"
#include "options/derivative_modes.h"
#include "problem/evaluation/evaluation_at_point.h"
#include "problem/problem_fixtures.h"

namespace {

constexpr double TOL = 1e-14;
const char *const NO_PROGRESS = "       No further progress can be made.\n";

// What the callbacks compute and what they saw.
struct Probe {
  CapturedLog log;
  int gradientCalls = 0;
  int hessianCalls = 0;
  int lastRequest = -1;
  double seenLambda[3] = {0, 0, 0};
  bool nanThirdHessian = false;
  bool nanSecondProduct = false;
};

// min x0^2 + 3 x1  s.t.  x0 + 2 x1 = 1,  x0 x1 <= 4,  x0 - x1 >= 0,
// x0 >= 0, x1 <= 5.  The user's Jacobian lists c1, c2, then c0, so the
// barrier Jacobian reorders it (equality entries first).  The internal
// problem splits two-sided rows, so the barrier layouts below give c2 the
// range pair of a two-sided row by hand.
ProblemDef mixedRowsProblem() {
  ProblemDef s;
  s.n = 2;
  s.objType = ODX_OBJTYPE_QUADRATIC;
  s.xLo = {0.0, -INF};
  s.xUp = {INF, 5.0};
  s.cType = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_QUADRATIC, ODX_CONTYPE_LINEAR};
  s.cLo = {1.0, -INF, 0.0};
  s.cUp = {1.0, 4.0, INF};
  s.jacVars = {0, 1, 0, 1, 0, 1};
  s.jacCons = {1, 1, 2, 2, 0, 0};
  s.hessRows = {0, 0, 1};
  s.hessCols = {0, 1, 1};
  s.x0 = {1.0, 2.0};
  return s;
}

// min x0 + 2 x1  s.t.  x0 + x1 >= 1.
ProblemDef linearProblem() {
  ProblemDef s;
  s.n = 2;
  s.objType = ODX_OBJTYPE_LINEAR;
  s.cType = {ODX_CONTYPE_LINEAR};
  s.cLo = {1.0};
  s.cUp = {INF};
  s.jacVars = {0, 1};
  s.jacCons = {0, 0};
  s.x0 = {1.0, 2.0};
  return s;
}

int mixedRowsCallback(const int request, const int, const int, const int, const int, const double *x,
                      const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                      double *hessVector, void *userParams) {
  auto *probe = static_cast<Probe *>(userParams);
  probe->lastRequest = request;
  switch (request) {
    case ODX_EVALFC:
      *obj = x[0] * x[0] + 3 * x[1];
      c[0] = x[0] + 2 * x[1];
      c[1] = x[0] * x[1];
      c[2] = x[0] - x[1];
      break;
    case ODX_EVALGA: {
      probe->gradientCalls++;
      objGrad[0] = 2 * x[0];
      objGrad[1] = 3.0;
      const double values[6] = {x[1], x[0], 1.0, -1.0, 1.0, 2.0};
      for (int k = 0; k < 6; k++) jac[k] = values[k];
      break;
    }
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      probe->hessianCalls++;
      for (int i = 0; i < 3; i++) probe->seenLambda[i] = lambda[i];
      hess[0] = request == ODX_EVALH ? 2.0 : 0.0;
      hess[1] = lambda[1];
      hess[2] = probe->nanThirdHessian ? NAN : 0.0;
      break;
    case ODX_EVALHV:
    case ODX_EVALHV_NO_F: {
      const double v0 = hessVector[0], v1 = hessVector[1];
      const double f = request == ODX_EVALHV ? 2.0 : 0.0;
      hessVector[0] = f * v0 + lambda[1] * v1;
      hessVector[1] = probe->nanSecondProduct ? NAN : lambda[1] * v0;
      break;
    }
    default:
      break;
  }
  return 0;
}

int linearCallback(const int request, const int, const int, const int, const int, const double *x, const double *,
                   double *obj, double *c, double *objGrad, double *jac, double *, double *, void *userParams) {
  auto *probe = static_cast<Probe *>(userParams);
  if (request == ODX_EVALFC) {
    *obj = x[0] + 2 * x[1];
    c[0] = x[0] + x[1];
  } else if (request == ODX_EVALGA) {
    probe->gradientCalls++;
    objGrad[0] = 1.0;
    objGrad[1] = 2.0;
    jac[0] = jac[1] = 1.0;
  }
  return 0;
}

// The barrier problem's dimensions, maps and vectors as the initialization
// would build them; the arrays are allocated in the context, which frees
// them.
struct Layout {
  int numBarVars = 0, numRelaxVars = 0, numEqRelaxVars = 0, numRangeRows = 0;
  int numEqRows = 0, numIneqRows = 0, numFixedRows = 0, numPairs = 0;
  std::vector<int> conRowPos, rowUpperSign, genRowIsRange, genRowRangePair, varBoundRowMode, varBoundRow;
  std::vector<int> relaxedConList, relaxedVarList, relaxedVarSide, fixedVarIndex, pairVar;  // pair sides: rowUpperSign
  std::vector<int> jacRow, jacCol;
  std::vector<double> primal;
};

template <class T>
T *copyIn(ODX_context *ctx, const std::vector<T> &v, T **slot) {
  resizeBlock(ctx, reinterpret_cast<void **>(slot), (v.empty() ? 1 : v.size()) * sizeof(T));
  for (size_t i = 0; i < v.size(); i++) (*slot)[i] = v[i];
  return *slot;
}

void installLayout(ODX_context *ctx, const Layout &L) {
  BarrierState &b = ctx->barrier;
  b.layout.numBarVars = L.numBarVars;
  b.layout.numRelaxVars = L.numRelaxVars;
  b.layout.numEqRelaxVars = L.numEqRelaxVars;
  b.layout.numRangeRows = L.numRangeRows;
  b.layout.numEqRows = L.numEqRows;
  b.layout.numIneqRows = L.numIneqRows;
  b.layout.numGenRows = L.numEqRows + L.numIneqRows;
  b.layout.numFixedRows = L.numFixedRows;
  b.layout.numPairs = L.numPairs;
  b.layout.numSlacks = L.numIneqRows + L.numPairs;
  b.layout.numPrimal = L.numBarVars + b.layout.numSlacks;
  b.layout.numRows = b.layout.numGenRows + L.numFixedRows + L.numPairs;
  b.layout.numJacNz = (int)L.jacRow.size();
  b.layout.numSlackJacNz = L.numRangeRows + b.layout.numSlacks;
  b.layout.numRelaxedCons = (int)L.relaxedConList.size();
  b.layout.numRelaxedVarBounds = (int)L.relaxedVarList.size();
  b.layout.relaxActive = L.numRelaxVars > 0 ? 1 : 0;
  b.systems.augPatternMode = b.systems.kktPatternMode = 1;
  b.feasibility.objWeight = 1.0;
  b.feasibility.relaxPenalty = 10.0;
  b.muRule.mu = 0.1;
  copyIn(ctx, L.conRowPos, &b.layout.conRowPos);
  copyIn(ctx, L.rowUpperSign, &b.layout.rowUpperSign);
  copyIn(ctx, L.genRowIsRange, &b.layout.genRowIsRange);
  copyIn(ctx, L.genRowRangePair, &b.layout.genRowRangePair);
  copyIn(ctx, L.varBoundRowMode, &b.layout.varBoundRowMode);
  copyIn(ctx, L.varBoundRow, &b.layout.varBoundRow);
  copyIn(ctx, L.relaxedConList, &b.layout.relaxedConList);
  copyIn(ctx, L.relaxedVarList, &b.layout.relaxedVarList);
  copyIn(ctx, L.relaxedVarSide, &b.layout.relaxedVarSide);
  copyIn(ctx, L.fixedVarIndex, &b.layout.fixedVarIndex);
  copyIn(ctx, L.pairVar, &b.layout.pairVar);
  copyIn(ctx, L.jacRow, &b.layout.jacRow);
  copyIn(ctx, L.jacCol, &b.layout.jacCol);
  copyIn(ctx, L.primal, &b.iterate.primal);
  const int n = ctx->internal.numVars;
  resizeDoubles(ctx, &b.iterate.barGrad, (uint64_t)b.layout.numPrimal);
  resizeDoubles(ctx, &b.iterate.jacVal, (uint64_t)b.layout.numJacNz);
  resizeDoubles(ctx, &b.iterate.lambda, (uint64_t)b.layout.numRows);
  resizeDoubles(ctx, &b.iterate.slackDiag, (uint64_t)b.layout.numSlacks);
  resizeDoubles(ctx, &b.work.fdHessVecPoint, (uint64_t)n);
  resizeDoubles(ctx, &b.work.fdHessVecGrad, (uint64_t)n);
}

// The barrier problem of mixedRowsProblem at x = (1, 2): rows c0 (eq), c1
// (upper only), c2 (as a range row), the pairs x0 >= 0, x1 <= 5 and the range pair
// on c2's slack; slacks s1 = 0.5, s2 = 1.5, t = 1, 3, 0.25.
Layout mixedRowsLayout() {
  Layout L;
  L.numBarVars = 2;
  L.numEqRows = 1;
  L.numIneqRows = 2;
  L.numPairs = 3;
  L.numRangeRows = 1;
  L.conRowPos = {1, 2, 3};
  L.rowUpperSign = {0, 1, 0, 0, 1, 1};
  L.genRowIsRange = {0, 0, 1};
  L.genRowRangePair = {0, 0, 6};
  L.varBoundRowMode = {0, 0};
  L.varBoundRow = {-1, -1};
  L.pairVar = {1, 2, 4};
  L.jacRow = {1, 1, 2, 2, 3, 3, 4, 5, 6, 2, 3, 4, 5, 6};
  L.jacCol = {1, 2, 1, 2, 1, 2, 1, 2, 4, 3, 4, 5, 6, 7};
  L.primal = {1.0, 2.0, 0.5, 1.5, 1.0, 3.0, 0.25};
  return L;
}

// min x0 + 2 x1, x0 + x1 >= 1: one inequality row and its slack.
Layout linearLayout() {
  Layout L;
  L.numBarVars = 2;
  L.numIneqRows = 1;
  L.conRowPos = {1};
  L.rowUpperSign = {0};
  L.genRowIsRange = {0};
  L.genRowRangePair = {0};
  L.varBoundRowMode = {0, 0};
  L.varBoundRow = {-1, -1};
  L.jacRow = {1, 1, 1};
  L.jacCol = {1, 2, 3};
  L.primal = {1.0, 2.0, 2.0};
  return L;
}

struct BarrierFixture : ::testing::Test {
  Probe probe;
  OwnedContext<Probe> owned{&probe};
  ODX_context *ctx = owned.ctx;

  // Loads the problem, installs the callback and the barrier layout.
  void setUp(const ProblemDef &def, ODX_callback *callback, const Layout &layout, int hessopt = HESSOPT_EXACT) {
    ASSERT_EQ(loadProblem(ctx, def), 0);
    ODX_set_func_callback(ctx, callback);
    ODX_set_grad_callback(ctx, callback);
    ODX_set_hess_callback(ctx, callback);
    ctx->options.scale = 0;
    ctx->options.hessopt = hessopt;
    buildInternalProblem(ctx);
    installLayout(ctx, layout);
    ctx->returnCode = 0;
    ctx->solveStatus = SOLVE_STATUS_RUNNING;
  }
  int gradient() {
    BarrierState &b = ctx->barrier;
    rowNormsSq.assign((size_t)b.layout.numRows, -1.0);
    return evalBarrierGradient(ctx, b.iterate.primal, b.iterate.barGrad, rowNormsSq.data());
  }
  int product(const std::vector<double> &v, std::vector<double> &hv) {
    BarrierState &b = ctx->barrier;
    const InternalProblem &ip = ctx->internal;
    hv.assign((size_t)b.layout.numPrimal, -7.0);
    return barrierHessVec(ctx, ip.numVars, b.layout.numSlacks,
                          HessianTriplets{ip.nnzH, ip.hess, ip.hessIndexRows, ip.hessIndexCols}, b.iterate.slackDiag,
                          b.iterate.primal, b.iterate.lambda, v.data(), hv.data());
  }
  void setLambda(const std::vector<double> &lambda) {
    for (size_t i = 0; i < lambda.size(); i++) ctx->barrier.iterate.lambda[i] = lambda[i];
  }
  std::vector<double> rowNormsSq;
};

void expectNear(const std::vector<double> &expected, const double *actual, double tol = TOL) {
  for (size_t i = 0; i < expected.size(); i++) EXPECT_NEAR(actual[i], expected[i], tol) << "entry " << i;
}

TEST_F(BarrierFixture, GradientAndJacobianWithSlackColumns) {
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout());
  ASSERT_EQ(gradient(), 0);
  const BarrierState &b = ctx->barrier;
  EXPECT_EQ(ctx->solveStatus, ODX_EVALGA);
  EXPECT_EQ(ctx->returnCode, 0);
  // Objective gradient (2 x0, 3), then -mu on each slack.
  expectNear({2.0, 3.0, -0.1, -0.1, -0.1, -0.1, -0.1}, b.iterate.barGrad);
  EXPECT_DOUBLE_EQ(b.iterate.maxObjGrad, 3.0);
  // c0 first; c1 negated (upper only); c2 as is; pairs +1 (lower), -1
  // (upper), -s2 (range pair); then -s on every slack column.
  expectNear({1, 2, -2, -1, 1, -1, 1, -1, -1.5, -0.5, -1.5, -1, -3, -0.25}, b.iterate.jacVal);
  expectNear({5.0, 5.25, 4.25, 2.0, 10.0, 2.3125}, rowNormsSq.data());
  // The internal problem holds the evaluation at the barrier variables.
  EXPECT_EQ(asVector(ctx->internal.x, 2), (std::vector<double>{1.0, 2.0}));
}

// With linsolver qr the dense Jacobian is factored, with a rank tolerance
// 1e-8 min(mu, max(feasibility error, optimality error)) capped at 1e-8.
TEST_F(BarrierFixture, DenseJacobianFactoredForQR) {
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout());
  BarrierState &b = ctx->barrier;
  ctx->resolved.linsolver = LINSOLVER_QR;
  ctx->progress.absFeasError = 0.05;
  ctx->progress.absOptError = 0.02;
  sizeDenseQRFactor(ctx, &b.systems.qrFactor, b.layout.numPrimal, b.layout.numRows);
  ASSERT_EQ(gradient(), 0);
  EXPECT_DOUBLE_EQ(b.systems.qrFactor.rankTol, 1e-8 * 0.05);
  // Every row has a slack column of its own: full row rank.
  EXPECT_EQ(b.systems.qrFactor.rank, 6);
}

// Relaxation of c0 (two variables) and c1 (one), one equality-relaxation
// variable with its two pairs, and the relaxation pairs: the objective
// weight, the relaxation penalty and the extra Jacobian entries.
struct RelaxCase {
  const char *name;
  int feasOnlyMode;
  double objWeight;
  std::vector<double> objectivePart;
};

class RelaxationTerms : public BarrierFixture, public ::testing::WithParamInterface<RelaxCase> {};

TEST_P(RelaxationTerms, WeightsAndEntries) {
  const RelaxCase &row = GetParam();
  Layout L = mixedRowsLayout();
  L.numRelaxVars = 3;
  L.numEqRelaxVars = 1;
  L.numBarVars = 6;
  L.relaxedConList = {0, 1};
  // Pairs: x0 lower, x1 upper, the three relaxation variables, the
  // equality-relaxation variable (lower, upper), the range pair.
  L.numPairs = 8;
  L.pairVar = {1, 2, 3, 4, 5, 6, 6, 8};
  L.rowUpperSign = {0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1};
  L.genRowRangePair = {0, 0, 11};
  L.primal.assign(6 + 2 + 8, 0.5);
  L.primal[0] = 1.0;
  L.primal[1] = 2.0;
  L.primal[7] = 1.5;  // c2's slack, bounded by the range pair
  // Only the counts and the trailing positions matter for the values.
  L.jacRow.assign(6 + 3 + 1 + 8 + 10, 1);
  L.jacCol.assign(L.jacRow.size(), 1);
  setUp(mixedRowsProblem(), mixedRowsCallback, L);
  BarrierState &b = ctx->barrier;
  b.feasibility.objWeight = row.objWeight;
  b.feasibility.feasOnlyMode = row.feasOnlyMode;
  b.feasibility.relaxPenalty = 7.0;
  ASSERT_EQ(gradient(), 0);
  std::vector<double> grad = row.objectivePart;
  for (double g : {7.0, 7.0, 7.0, 0.0}) grad.push_back(g);
  for (int s = 0; s < 10; s++) grad.push_back(-0.1);
  expectNear(grad, b.iterate.barGrad);
  // Internal entries, relaxed c0 (-1, +1) and c1 (+1), the
  // equality-relaxation variable (-1), the pairs (range pair -s2), then
  // the slacks.
  std::vector<double> jac = {1, 2, -2, -1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, -1, -1.5};
  for (int s = 0; s < 10; s++) jac.push_back(s == 1 ? -1.5 : -0.5);
  expectNear(jac, b.iterate.jacVal);
  // The largest internal gradient entry, unweighted.
  EXPECT_DOUBLE_EQ(b.iterate.maxObjGrad, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RelaxationTerms,
                         ::testing::Values(RelaxCase{"weighted", 0, 0.5, {1.0, 1.5}},
                                           RelaxCase{"unit_weight", 0, 1.0, {2.0, 3.0}},
                                           RelaxCase{"feasibility_phase", 1, 0.5, {0.0, 0.0}}));

TEST_F(BarrierFixture, UndefinedGradientAndJacobianValuesNameTheirIndex) {
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout());
  BarrierState &b = ctx->barrier;
  std::vector<double> grad = {2.0, INFINITY}, jac = {2, 1, 1, -1, 1, 2};
  EXPECT_EQ(formBarrierGradJac(ctx, b.iterate.primal, grad.data(), jac.data(), b.iterate.barGrad, 0.1, &b.iterate.maxObjGrad),
            ODX_RC_EVAL_ERR);
  grad[1] = 3.0;
  jac[4] = NAN;
  EXPECT_EQ(formBarrierGradJac(ctx, b.iterate.primal, grad.data(), jac.data(), b.iterate.barGrad, 0.1, &b.iterate.maxObjGrad),
            ODX_RC_EVAL_ERR);
  EXPECT_EQ(probe.log.lines,
            (std::vector<std::string>{"\nERROR: Objective gradient element objGrad[1] undefined at current point.\n",
                                      NO_PROGRESS, "\nERROR: Jacobian element jac[4] undefined at current point.\n",
                                      NO_PROGRESS}));
}

// The slack diagonal s * lambda (a range row adds its pair's multiplier);
// values that are not positive become 2^-52.
struct SlackDiagCase {
  const char *name;
  std::vector<double> lambda;
  std::vector<double> slackDiag;
};

class SlackDiagonal : public BarrierFixture, public ::testing::WithParamInterface<SlackDiagCase> {};

TEST_P(SlackDiagonal, FromSlacksAndMultipliers) {
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout(), HESSOPT_PRODUCT);
  BarrierState &b = ctx->barrier;
  setLambda(GetParam().lambda);
  ASSERT_EQ(evalBarrierHessian(ctx, ODX_EVALH, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag), 0);
  expectNear(GetParam().slackDiag, b.iterate.slackDiag);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlackDiagonal,
    ::testing::Values(SlackDiagCase{"positive", {0.5, 0.7, 0.2, 0.3, 0.4, 0.6}, {0.35, 1.2, 0.3, 1.2, 0.15}},
                      SlackDiagCase{
                          "floored", {0.5, -0.7, 0.2, 0.0, 0.4, -0.6}, {0x1p-52, 0x1p-52, 0x1p-52, 1.2, 0x1p-52}}));

// The Lagrangian Hessian of hessopt 1: the callback sees the internal
// multipliers (c1's +lambda, measured from its upper bound), divided by the
// objective weight under relaxation; the values come back weighted.
struct HessianCase {
  const char *name;
  int relaxActive;
  double objWeight;
  double seenLambdaC1;
  std::vector<double> hess;
};

class HessianValues : public BarrierFixture, public ::testing::WithParamInterface<HessianCase> {};

TEST_P(HessianValues, WeightedLikeTheObjective) {
  const HessianCase &row = GetParam();
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout());
  BarrierState &b = ctx->barrier;
  b.layout.relaxActive = row.relaxActive;
  b.feasibility.objWeight = row.objWeight;
  setLambda({0.5, 0.7, 0.2, 0.3, 0.4, 0.6});
  ASSERT_EQ(evalBarrierHessian(ctx, ODX_EVALH, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag), 0);
  EXPECT_EQ(probe.lastRequest, ODX_EVALH);
  EXPECT_NEAR(probe.seenLambda[0], -0.5 / (row.relaxActive ? row.objWeight : 1.0), TOL);
  EXPECT_NEAR(probe.seenLambda[1], row.seenLambdaC1, TOL);
  expectNear(row.hess, ctx->internal.hess);

  // The product with the stored values, and the slack terms.
  std::vector<double> hv;
  ASSERT_EQ(product({1, 1, 1, 1, 1, 1, 1}, hv), 0);
  std::vector<double> expected = {row.hess[0] + row.hess[1], row.hess[1]};
  for (double d : {0.35, 1.2, 0.3, 1.2, 0.15}) expected.push_back(d);
  expectNear(expected, hv.data());
}

INSTANTIATE_TEST_SUITE_P(Cases, HessianValues,
                         ::testing::Values(HessianCase{"plain", 0, 1.0, 0.7, {2.0, 0.7, 0.0}},
                                           HessianCase{"relaxed", 1, 0.5, 1.4, {1.0, 0.7, 0.0}}));

// In the feasibility phase with hessian_no_f the callback gets request 8
// and the multipliers as they are; the values are not weighted either.
TEST_F(BarrierFixture, FeasibilityPhaseWithoutObjectiveKeepsMultipliersUnweighted) {
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout());
  ctx->options.hessian_no_f = 1;
  BarrierState &b = ctx->barrier;
  b.layout.relaxActive = 1;
  b.feasibility.feasOnlyMode = 1;
  b.feasibility.objWeight = 0.5;
  setLambda({0.5, 0.7, 0.2, 0.3, 0.4, 0.6});
  ASSERT_EQ(evalBarrierHessian(ctx, ODX_EVALH_NO_F, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag), 0);
  EXPECT_EQ(probe.lastRequest, ODX_EVALH_NO_F);
  EXPECT_NEAR(probe.seenLambda[1], 0.7, TOL);
  expectNear({0.0, 0.7, 0.0}, ctx->internal.hess);
}

TEST_F(BarrierFixture, UndefinedThirdHessianValueEndsWithEvaluationError) {
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout());
  probe.nanThirdHessian = true;
  BarrierState &b = ctx->barrier;
  setLambda({0.5, 0.7, 0.2, 0.3, 0.4, 0.6});
  EXPECT_EQ(evalBarrierHessian(ctx, ODX_EVALH, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag), 1);
  EXPECT_EQ(ctx->returnCode, ODX_RC_EVAL_ERR);
  EXPECT_EQ(probe.log.lines,
            (std::vector<std::string>{"ERROR: Hessian element hess[2] undefined at current point.\n", NO_PROGRESS}));
}

TEST_F(BarrierFixture, UserProductWithUndefinedEntryEndsTheSolve) {
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout(), HESSOPT_PRODUCT);
  setLambda({0.5, 0.7, 0.2, 0.3, 0.4, 0.6});
  std::vector<double> hv;
  ASSERT_EQ(evalBarrierHessian(ctx, ODX_EVALH, ctx->barrier.iterate.primal, ctx->barrier.iterate.lambda,
                               ctx->barrier.iterate.slackDiag),
            0);
  ASSERT_EQ(product({1, 2, 1, 1, 1, 1, 1}, hv), 0);
  EXPECT_EQ(probe.lastRequest, ODX_EVALHV);
  // [[2, 0.7], [0.7, 0]] (1, 2), then the slack terms.
  expectNear({3.4, 0.7, 0.35, 1.2, 0.3, 1.2, 0.15}, hv.data());

  probe.nanSecondProduct = true;
  EXPECT_EQ(product({1, 2, 1, 1, 1, 1, 1}, hv), 1);
  EXPECT_EQ(ctx->returnCode, ODX_RC_EVAL_ERR);
  EXPECT_EQ(ctx->solveStatus, SOLVE_STATUS_DONE);
  EXPECT_EQ(probe.log.lines, (std::vector<std::string>{
                                 "ERROR: Hessian-vector element Hv[1] undefined at current point.\n", NO_PROGRESS}));
}

TEST_F(BarrierFixture, LinearProgramEvaluatesItsGradientOnceAndHasNoCurvature) {
  setUp(linearProblem(), linearCallback, linearLayout(), HESSOPT_FINITE_DIFF);
  ASSERT_EQ(ctx->internal.isLP, 1);
  ASSERT_EQ(gradient(), 0);
  ctx->barrier.iterate.primal[0] = 5.0;
  ASSERT_EQ(gradient(), 0);
  EXPECT_EQ(probe.gradientCalls, 1);
  expectNear({1.0, 2.0, -0.1}, ctx->barrier.iterate.barGrad);
  expectNear({1.0, 1.0, -2.0}, ctx->barrier.iterate.jacVal);

  ctx->barrier.iterate.slackDiag[0] = 0.25;
  std::vector<double> hv;
  ASSERT_EQ(product({3.0, -4.0, 2.0}, hv), 0);
  expectNear({0.0, 0.0, 0.5}, hv.data());
  EXPECT_EQ(ctx->returnCode, 0);
}

// The finite-difference product against the product with the exact
// Hessian, for each kind of gradient.  Forward-difference gradients at the
// perturbed point must difference against the functions there, not at the
// current point (which put the product off by about 1e8).
struct FdProductCase {
  const char *name;
  int gradopt;
  double tol;  // differences of a finite-difference gradient are coarser
};

class FiniteDifferenceProduct : public BarrierFixture, public ::testing::WithParamInterface<FdProductCase> {};

TEST_P(FiniteDifferenceProduct, MatchesTheExactProduct) {
  const FdProductCase &row = GetParam();
  setUp(mixedRowsProblem(), mixedRowsCallback, mixedRowsLayout());
  BarrierState &b = ctx->barrier;
  const InternalProblem &ip = ctx->internal;
  setLambda({0.5, 0.7, 0.2, 0.3, 0.4, 0.6});
  const std::vector<double> v = {0.6, -1.7, 1, 1, 1, 1, 1};
  ASSERT_EQ(gradient(), 0);
  ASSERT_EQ(evalBarrierHessian(ctx, ODX_EVALH, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag), 0);
  std::vector<double> exact;
  ASSERT_EQ(product(v, exact), 0);

  ctx->options.hessopt = HESSOPT_FINITE_DIFF;
  ctx->options.gradopt = row.gradopt;
  // As in a run: the functions at the point, then its gradient.
  ASSERT_EQ(evaluateFunctionsAt(ctx, b.iterate.primal), 0);
  ASSERT_EQ(gradient(), 0);
  const std::vector<double> gradBefore = asVector(ip.objGrad, 2), cBefore = asVector(ip.c, ip.numCons);
  const double objBefore = ip.obj;
  std::vector<double> hv;
  ASSERT_EQ(product(v, hv), 0);
  EXPECT_EQ(ctx->returnCode, 0);
  for (int j = 0; j < 2; j++) EXPECT_NEAR(hv[j], exact[j], row.tol) << "entry " << j;
  for (int j = 2; j < 7; j++) EXPECT_NEAR(hv[j], exact[j], TOL) << "entry " << j;
  // The internal problem is back at the current point.
  EXPECT_EQ(asVector(ip.x, 2), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(asVector(ip.objGrad, 2), gradBefore);
  EXPECT_EQ(asVector(ip.c, ip.numCons), cBefore);
  EXPECT_EQ(ip.obj, objBefore);
}

INSTANTIATE_TEST_SUITE_P(Gradients, FiniteDifferenceProduct,
                         ::testing::Values(FdProductCase{"exact", GRADOPT_EXACT, 1e-5},
                                           FdProductCase{"forward", GRADOPT_FORWARD, 1e-1},
                                           FdProductCase{"central", GRADOPT_CENTRAL, 1e-2}),
                         [](const auto &info) { return std::string(info.param.name); });

// A QP's Hessian is evaluated once per solve; later requests map the
// stored user values again, so the objective weight does not compound, and
// the feasibility phase has no curvature from it.
TEST_F(BarrierFixture, QuadraticProgramEvaluatesItsHessianOnce) {
  ProblemDef def = mixedRowsProblem();
  def.cType = {ODX_CONTYPE_LINEAR, ODX_CONTYPE_LINEAR, ODX_CONTYPE_LINEAR};
  setUp(def, mixedRowsCallback, mixedRowsLayout());
  ASSERT_EQ(ctx->internal.isQP, 1);
  BarrierState &b = ctx->barrier;
  b.layout.relaxActive = 1;
  b.feasibility.objWeight = 0.5;
  setLambda({0.5, 0.7, 0.2, 0.3, 0.4, 0.6});
  for (int call = 0; call < 2; call++) {
    ASSERT_EQ(evalBarrierHessian(ctx, ODX_EVALH, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag), 0);
    expectNear({1.0, 0.7, 0.0}, ctx->internal.hess);
  }
  EXPECT_EQ(probe.hessianCalls, 1);
  b.feasibility.feasOnlyMode = 1;
  ASSERT_EQ(evalBarrierHessian(ctx, ODX_EVALH, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag), 0);
  expectNear({0.0, 0.0, 0.0}, ctx->internal.hess);
  EXPECT_EQ(probe.hessianCalls, 1);
}

// Complementarity pair (x0, x1) with penalty 10: the gradient terms pi x_j
// (x_j alone in the feasibility phase) and the product terms w v_j.
struct CompCase {
  const char *name;
  int feasOnlyMode;
  std::vector<double> barGrad;
  std::vector<double> hv;
};

class ComplementarityTerms : public BarrierFixture, public ::testing::WithParamInterface<CompCase> {};

TEST_P(ComplementarityTerms, GradientAndProduct) {
  const CompCase &row = GetParam();
  ProblemDef def = linearProblem();
  setUp(def, linearCallback, linearLayout());
  // The internal pair as the presolve would set it up.
  InternalProblem &ip = ctx->internal;
  ip.numCompPairs = 1;
  copyIn(ctx, std::vector<int>{0}, &ip.compList1);
  copyIn(ctx, std::vector<int>{1}, &ip.compList2);
  ip.isMPEC = 1;
  ip.isLP = 0;
  BarrierState &b = ctx->barrier;
  resizeDoubles(ctx, &b.comp.barrierCompPenaltyGrad, 2);
  resizeDoubles(ctx, &b.comp.compPartnerValues, 2);
  b.comp.compPenalty = 10.0;
  b.feasibility.feasSwitching = 1;
  b.feasibility.feasOnlyMode = row.feasOnlyMode;
  ASSERT_EQ(gradient(), 0);
  expectNear(row.barGrad, b.iterate.barGrad);
  expectNear({2.0, 1.0}, b.comp.compPartnerValues);
  b.iterate.slackDiag[0] = 0.25;
  std::vector<double> hv;
  ASSERT_EQ(product({3.0, -4.0, 2.0}, hv), 0);
  expectNear(row.hv, hv.data());
}

INSTANTIATE_TEST_SUITE_P(Cases, ComplementarityTerms,
                         ::testing::Values(CompCase{"penalized", 0, {21.0, 12.0, -0.1}, {-40.0, 30.0, 0.5}},
                                           CompCase{"feasibility_phase", 1, {3.0, 3.0, -0.1}, {-4.0, 3.0, 0.5}}));

// The multiplier map back, one variable or row of each kind: rows 0-1
// equalities (c0, the relaxed fixed x4), 2-7 inequalities (c1 lower form,
// c2 upper only, relaxed bounds of x1, x2, x5, x9), 8 the fixed row of x3,
// 9-14 the pairs; src[r] = (r + 1)^2.
TEST(BarrierMultipliers, SignsPerRowKindAndBoundMultipliers) {
  InternalProblem ip{};
  BarrierState b{};
  ip.numCons = 3;
  ip.numVars = 10;
  std::vector<int> xClass = {BOUND_BOTH,  BOUND_BOTH,  BOUND_BOTH, BOUND_EQUAL, BOUND_EQUAL,
                             BOUND_LOWER, BOUND_UPPER, BOUND_FREE, BOUND_LOWER, BOUND_UPPER};
  std::vector<int> conRowPos = {1, 3, 4}, rowUpperSign(15, 0);
  rowUpperSign[3] = 1;
  std::vector<int> mode = {0, -1, 1, 0, -1, -1, 0, 0, 0, 1}, row = {-1, 4, 5, -1, 1, 6, -1, -1, -1, 7};
  ip.xBndClass = xClass.data();
  b.layout.conRowPos = conRowPos.data();
  b.layout.rowUpperSign = rowUpperSign.data();
  b.layout.varBoundRowMode = mode.data();
  b.layout.varBoundRow = row.data();
  b.layout.numEqRows = 2;
  b.layout.numGenRows = 8;
  b.layout.numFixedRows = 1;
  std::vector<double> src(15), dst(13, -99.0);
  for (int r = 0; r < 15; r++) src[r] = (r + 1) * (r + 1);
  barrierToInternalMultipliers(b, ip, src.data(), dst.data());
  const std::vector<double> expected = {-1,   -9,   16,  // c0 equality, c1 lower form, c2 upper only
                                        21,              // x0 both bounds: upper pair - lower pair
                                        119,  -133,      // x1 lower relaxed, x2 upper relaxed
                                        -81,  -4,        // x3 fixed row, x4 fixed and relaxed
                                        -49,  196,  0,   // x5 lower relaxed, x6 upper pair, x7 free
                                        -225, 64};       // x8 lower pair, x9 upper relaxed
  EXPECT_EQ(dst, expected);
}

}  // namespace
