// The Direct step's inertia control: the attempt budget, the sequence of
// Hessian shifts and which factorizations it accepts.
#include "barrier/steps/direct_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_support.h"

namespace {

std::vector<double> shifts(double lastPertH, int budget) {
  std::vector<double> out;
  for (int k = 1; k <= budget; k++) out.push_back(directPerturbation(lastPertH, k));
  return out;
}

void expectSequence(const std::vector<double> &got, const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); k++) EXPECT_NEAR(got[k], want[k], 1e-12 * want[k]) << "attempt " << k + 1;
}

TEST(DirectPerturbation, FreshAndWarmSequences) {
  EXPECT_EQ(directPerturbation(0.0, 0), 0.0);  // the first attempt is never shifted
  EXPECT_EQ(directPerturbation(1e-3, 0), 0.0);
  expectSequence(shifts(0.0, 4), {1e-4, 1e-2, 1.0, 100.0});
  expectSequence(shifts(1e-3, 3), {4e-4, 3.2e-3, 2.56e-2});
  // A last shift at the tiny threshold counts as none.
  expectSequence(shifts(1e-15, 2), {1e-4, 1e-2});
  // The decayed shift never falls below the tiny threshold.
  expectSequence(shifts(2e-15, 1), {1e-15});
}

struct BudgetCase {
  int maxRefactor, directInterval, cgStreak, refineCount, watchdogState, cgTrouble;
  double lastPertH, regAug;
  int expected;
};

TEST(DirectAttemptBudget, DefaultsAndRaises) {
  const BudgetCase cases[] = {
      {-1, 10, 0, 0, 0, 0, 0.0, 0.0, 3},    // default budget
      {-1, 10, 0, 0, 0, 0, 1e6, 0.0, 3},    // still at 1e6
      {-1, 10, 0, 0, 0, 0, 2e6, 0.0, 0},    // a huge last shift: no shifted attempt
      {4, 10, 0, 0, 0, 0, 0.0, 0.0, 4},     // the option sets it
      {-1, 10, 10, 0, 0, 0, 2e6, 0.0, 5},   // a long run of CG steps
      {-1, -1, 50, 0, 0, 0, 2e6, 0.0, 0},   // no CG interval: no raise
      {-1, 10, 0, 0, 0, 1, 2e6, 0.0, 2},    // CG trouble
      {-1, 10, 0, 0, 0, 0, 2e6, 1e-9, 2},   // a regularized AUG
      {0, 10, 0, 1, 0, 0, 0.0, 0.0, 5},     // a refinement
      {0, 10, 0, 0, 2, 0, 0.0, 0.0, 5},     // the watchdog's judging step
      {7, 10, 20, 1, 2, 1, 0.0, 1.0, 7},    // raises never lower
  };
  for (const BudgetCase &c : cases) {
    CapturedContext cc;
    cc.ctx->options.bar_maxrefactor = c.maxRefactor;
    cc.ctx->options.bar_directinterval = c.directInterval;
    BarrierState &b = cc.ctx->barrier;
    b.step.cgStreak = c.cgStreak;
    b.systems.refineCount = c.refineCount;
    b.merit.watchdogState = c.watchdogState;
    b.step.cgTrouble = c.cgTrouble;
    b.systems.lastPertH = c.lastPertH;
    b.systems.augSystem.regValue = c.regAug;
    EXPECT_EQ(directAttemptBudget(cc.ctx->barrier, cc.ctx->options), c.expected)
        << "maxrefactor " << c.maxRefactor << " lastPertH " << c.lastPertH << " cgStreak " << c.cgStreak;
  }
}

TEST(KktInertia, WhatTheStepAccepts) {
  struct Case {
    int64_t positive, negative, zero;
    bool accepted;
  };
  const Case cases[] = {
      {4, 10, 0, true},   // right inertia
      {5, 9, 0, true},    // fewer negatives than rows, no null pivot
      {3, 11, 0, false},  // non-convex Hessian block
      {3, 10, 1, false},  // a null pivot
      {0, 0, 0, false},   // no factors at all
  };
  for (const Case &c : cases) {
    LinsolverWorkspace ws{};
    ws.order = 14;
    ws.inertia = Inertia{c.positive, c.negative, c.zero};
    EXPECT_EQ(kktInertiaAcceptable(ws, 10), c.accepted) << c.positive << "/" << c.negative << "/" << c.zero;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The Direct step on barrier states built by barrierInit inside a solve.

#include <functional>

#include "barrier/evaluation/barrier_derivatives.h"
#include "barrier/iteration/barrier_init.h"
#include "barrier/linear_systems/barrier_systems.h"
#include "barrier/termination/multipliers.h"
#include "linalg/kernels/coo_products.h"
#include "linalg/solver_kits/mumps_kit.h"
#include "problem/problem_fixtures.h"
#include "driver/single_alg_driver.h"

namespace {

// A model with exact second derivatives: values, first derivatives and
// the Hessian of the Lagrangian sigma f'' + sum lambda_i c_i'' (sigma 0
// for the requests without the objective).
struct SecondOrderModel {
  CapturedLog log;
  std::function<void(const double *, double *, double *)> values;
  std::function<void(const double *, double *, double *)> derivatives;
  std::function<void(const double *, const double *, double, double *)> hessian;

  static SecondOrderModel *of(void *p) { return static_cast<SecondOrderModel *>(p); }
  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *p) {
    of(p)->values(x, obj, c);
    return 0;
  }
  static int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g,
                  double *jac, double *, double *, void *p) {
    of(p)->derivatives(x, g, jac);
    return 0;
  }
  static int hess(int request, int, int, int, int, const double *x, const double *lambda, double *, double *,
                  double *, double *, double *h, double *, void *p) {
    of(p)->hessian(x, lambda, request == ODX_EVALH_NO_F ? 0.0 : 1.0, h);
    return 0;
  }
};

// The 4-variable problem with its Hessian (upper triangle by rows).
void fourVariableModel(SecondOrderModel *m, ProblemDef *def) {
  def->n = 4;
  def->xLo = {1, 1, 1, 1};
  def->xUp = {5, 5, 5, 5};
  def->cType = {ODX_CONTYPE_GENERAL, ODX_CONTYPE_QUADRATIC};
  def->cLo = {25, 40};
  def->cUp = {INF, 40};
  def->jacCons = {0, 0, 0, 0, 1, 1, 1, 1};
  def->jacVars = {0, 1, 2, 3, 0, 1, 2, 3};
  def->hessRows = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3};
  def->hessCols = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};
  def->x0 = {1, 5, 5, 1};
  m->values = [](const double *x, double *obj, double *c) {
    *obj = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
    c[0] = x[0] * x[1] * x[2] * x[3];
    c[1] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3];
  };
  m->derivatives = [](const double *x, double *g, double *jac) {
    g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
    jac[0] = x[1] * x[2] * x[3];
    jac[1] = x[0] * x[2] * x[3];
    jac[2] = x[0] * x[1] * x[3];
    jac[3] = x[0] * x[1] * x[2];
    for (int i = 0; i < 4; i++) jac[4 + i] = 2 * x[i];
  };
  m->hessian = [](const double *x, const double *l, double s, double *h) {
    h[0] = s * 2 * x[3] + 2 * l[1];
    h[1] = s * x[3] + l[0] * x[2] * x[3];
    h[2] = s * x[3] + l[0] * x[1] * x[3];
    h[3] = s * (2 * x[0] + x[1] + x[2]) + l[0] * x[1] * x[2];
    h[4] = 2 * l[1];
    h[5] = l[0] * x[0] * x[3];
    h[6] = s * x[0] + l[0] * x[0] * x[2];
    h[7] = 2 * l[1];
    h[8] = s * x[0] + l[0] * x[0] * x[1];
    h[9] = 2 * l[1];
  };
}

// minimize -1e6 x^2 on [0, 1] from 0.5: no shift up to 100 makes the
// Hessian block positive.
void concaveModel(SecondOrderModel *m, ProblemDef *def) {
  def->n = 1;
  def->xLo = {0};
  def->xUp = {1};
  def->hessRows = {0};
  def->hessCols = {0};
  def->x0 = {0.5};
  m->values = [](const double *x, double *obj, double *) { *obj = -1e6 * x[0] * x[0]; };
  m->derivatives = [](const double *x, double *g, double *) { g[0] = -2e6 * x[0]; };
  m->hessian = [](const double *, const double *, double s, double *h) { h[0] = -2e6 * s; };
}

std::function<void(ODX_context *)> directBody;
void runDirectBody(ODX_context *ctx) {
  if (directBody) directBody(ctx);
  ctx->solveStatus = SOLVE_STATUS_DONE;
}

// The barrier state up to the first Direct step, as the main loop reaches
// it: initialization, AUG factorization, least-squares multipliers, the
// Hessian at them.
bool prepareFirstDirectStep(ODX_context *ctx) {
  if (barrierInit(ctx) != 0) return false;
  BarrierState &b = ctx->barrier;
  factoraug(ctx);
  replaceNegByPrimal(ctx);
  for (int r = 0; r < b.layout.numRows; r++) b.iterate.lambda[r] = b.merit.lambdaTrial[r];
  return evalBarrierHessian(ctx, ODX_EVALH, b.iterate.primal, b.iterate.lambda, b.iterate.slackDiag) == 0 &&
         ctx->returnCode >= 0;
}

// One solve on a fresh context whose barrier run is body; options set by
// setup before the load.
void solveWith(SecondOrderModel *model, const ProblemDef &def, const std::function<void(ODX_context *)> &setup,
               const std::function<void(ODX_context *)> &body) {
  OwnedContext<SecondOrderModel> owned{model};
  ODX_context *ctx = owned.ctx;
  setAlgorithmFakes(runDirectBody, nullptr);
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, 1);
  ODX_set_int_param(ctx, ODX_PARAM_OUTLEV, 0);
  ODX_set_int_param(ctx, ODX_PARAM_SCALE, 0);
  setup(ctx);
  ASSERT_EQ(loadProblem(ctx, def), 0);
  ASSERT_EQ(ODX_set_func_callback(ctx, SecondOrderModel::func), 0);
  ASSERT_EQ(ODX_set_grad_callback(ctx, SecondOrderModel::grad), 0);
  ASSERT_EQ(ODX_set_hess_callback(ctx, SecondOrderModel::hess), 0);
  bool ran = false;
  directBody = [&](ODX_context *c) {
    ran = true;
    body(c);
  };
  std::vector<double> x(def.n), lambda(def.n + def.m());
  double obj = 0;
  ODX_solve(ctx, x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, model);
  setAlgorithmFakes(nullptr, nullptr);
  directBody = nullptr;
  EXPECT_TRUE(ran);
}

// J dz = -alphaP residual: the step solves the linearized barrier rows,
// scaled by its primal length (regularization is off at a first
// factorization).
void expectLinearizedRows(ODX_context *ctx) {
  BarrierState &b = ctx->barrier;
  std::vector<double> jdz(b.layout.numRows);
  cooMatVec(ctx, 1, b.layout.numPrimal, b.layout.numRows, b.layout.numJacNz, b.iterate.jacVal, b.layout.jacRow,
            b.layout.jacCol, b.step.stepD, jdz.data());
  for (int r = 0; r < b.layout.numRows; r++)
    EXPECT_NEAR(jdz[r], -b.step.alphaPrimal * b.iterate.residual[r], 1e-8 * (1.0 + fabs(b.iterate.residual[r])))
        << "row " << r;
}

TEST(DirectRun, FourVariableStepSolvesTheLinearizedRowsUnderEveryRule) {
  SecondOrderModel model;
  ProblemDef def;
  fourVariableModel(&model, &def);
  for (int rule : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(rule);
    // The start needs a Hessian shift of 100 (one negative eigenvalue too
    // many below it), beyond the default budget of three shifted attempts.
    auto setup = [&](ODX_context *c) {
      ODX_set_int_param(c, ODX_PARAM_BAR_MURULE, rule);
      ODX_set_int_param(c, ODX_PARAM_BAR_MAXREFACTOR, 10);
    };
    solveWith(&model, def, setup, [&](ODX_context *c) {
      ASSERT_TRUE(prepareFirstDirectStep(c));
      BarrierState &b = c->barrier;
      const double muBefore = b.muRule.mu;
      directStep(c);
      ASSERT_GE(c->returnCode, 0);
      EXPECT_EQ(b.systems.inertiaOk, 1);
      EXPECT_NEAR(b.systems.lastPertH, 100.0, 1e-9);
      EXPECT_EQ(b.systems.kktSystem.inertia.negative, b.layout.numRows);
      EXPECT_EQ(b.step.directStepOk, 1);
      EXPECT_GT(b.step.maxStepLength, 0.0);
      EXPECT_LE(b.step.maxStepLength, 1.0);
      expectLinearizedRows(c);
      // Every slack stays positive along the cut step.
      for (int l = 0; l < b.layout.numSlacks; l++)
        EXPECT_GT(1.0 + b.step.stepD[b.layout.numBarVars + l], 0.0) << "slack " << l;
      // Rules 1 and 2 change mu only between subproblems; rules 3 to 6 do
      // not read the predictor off a shifted step.
      EXPECT_EQ(b.muRule.mu, muBefore);
    });
  }
}

// minimize (x0 - 2)^2 + (x1 + 1)^2 subject to x0 + x1 >= 0.5, both in
// [0, 3], from (1, 1): the Hessian block needs no shift.
void convexModel(SecondOrderModel *m, ProblemDef *def) {
  def->n = 2;
  def->xLo = {0, 0};
  def->xUp = {3, 3};
  def->cType = {ODX_CONTYPE_LINEAR};
  def->cLo = {0.5};
  def->cUp = {INF};
  def->jacVars = {0, 1};
  def->jacCons = {0, 0};
  def->hessRows = {0, 1};
  def->hessCols = {0, 1};
  def->x0 = {1, 1};
  m->values = [](const double *x, double *obj, double *c) {
    *obj = (x[0] - 2) * (x[0] - 2) + (x[1] + 1) * (x[1] + 1);
    c[0] = x[0] + x[1];
  };
  m->derivatives = [](const double *x, double *g, double *jac) {
    g[0] = 2 * (x[0] - 2);
    g[1] = 2 * (x[1] + 1);
    jac[0] = jac[1] = 1;
  };
  m->hessian = [](const double *, const double *, double s, double *h) { h[0] = h[1] = 2 * s; };
}

// Which Direct steps set mu from the predictor: under rules 3 to 6 one
// whose factorization took no shift; none that needed a shift or found no
// usable factorization.
TEST(DirectRun, PredictorSetsMuOnlyAfterAnUnshiftedFactorization) {
  struct Case {
    const char *what;
    void (*model)(SecondOrderModel *, ProblemDef *);
    bool unshifted;
  };
  const Case cases[] = {
      {"convex", convexModel, true},
      {"concave, no shift up to 1 helps", concaveModel, false},
  };
  for (const Case &k : cases) {
    for (int rule : {1, 2, 3, 4, 5, 6}) {
      SCOPED_TRACE(k.what);
      SCOPED_TRACE(rule);
      SecondOrderModel model;
      ProblemDef def;
      k.model(&model, &def);
      auto setup = [&](ODX_context *c) { ODX_set_int_param(c, ODX_PARAM_BAR_MURULE, rule); };
      solveWith(&model, def, setup, [&](ODX_context *c) {
        ASSERT_TRUE(prepareFirstDirectStep(c));
        BarrierState &b = c->barrier;
        const double muBefore = b.muRule.mu;
        b.muRule.muCandidate = -1.0;
        directStep(c);
        ASSERT_GE(c->returnCode, 0);
        EXPECT_EQ(b.systems.inertiaOk, k.unshifted ? 1 : 0);
        EXPECT_EQ(b.step.directStepOk, k.unshifted ? 1 : 0);
        if (k.unshifted) EXPECT_EQ(b.systems.lastPertH, 0.0);
        if (k.unshifted && rule >= 3) {
          EXPECT_GT(b.muRule.muCandidate, 0.0);
          EXPECT_NE(b.muRule.muCandidate, muBefore);
          EXPECT_EQ(b.muRule.mu, b.muRule.muCandidate);  // the predictor-corrector value is in force
          EXPECT_EQ(b.muRule.muTarget, b.muRule.mu);
        } else {
          EXPECT_EQ(b.muRule.muCandidate, -1.0);  // no predictor ran
          EXPECT_EQ(b.muRule.mu, muBefore);
        }
      });
    }
  }
}

// The AUG's factors are not held while the KKT factors: the engine of
// the AUG ends before the KKT factorization, unless the last accepted step
// was a CG step (Direct steps then tend to fail, and the CG step needs the
// AUG at this point).
TEST(DirectRun, AugFactorsAreReleasedBeforeTheKktFactorization) {
  SecondOrderModel model;
  ProblemDef def;
  fourVariableModel(&model, &def);
  const struct Case {
    int cgStreak;
    bool augKept;
  } cases[] = {{0, false}, {1, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.cgStreak);
    auto setup = [&](ODX_context *c) { ODX_set_int_param(c, ODX_PARAM_BAR_MAXREFACTOR, 10); };
    solveWith(&model, def, setup, [&](ODX_context *c) {
      ASSERT_TRUE(prepareFirstDirectStep(c));
      BarrierState &b = c->barrier;
      ASSERT_NE(b.systems.augSystem.engine, nullptr);
      b.systems.augFactored = 1;
      b.step.cgStreak = k.cgStreak;
      const long before = engineLiveInstances();
      directStep(c);
      ASSERT_GE(c->returnCode, 0);
      EXPECT_EQ(b.step.directStepOk, 1);
      expectLinearizedRows(c);
      EXPECT_NE(b.systems.kktSystem.engine, nullptr);
      EXPECT_EQ(b.systems.augSystem.engine != nullptr, k.augKept);
      EXPECT_EQ(b.systems.augFactored, k.augKept ? 1 : 0);
      // The KKT's engine is new; the AUG's has ended unless kept.
      EXPECT_EQ(engineLiveInstances(), before + (k.augKept ? 1 : 0));
    });
  }
}

TEST(DirectRun, WrongInertiaShiftSequencesAndTheirBudget) {
  SecondOrderModel model;
  ProblemDef def;
  concaveModel(&model, &def);
  struct Case {
    int maxRefactor;
    double lastPertH;
    int attempts;
    double lastShift;
  };
  const Case cases[] = {
      {-1, 0.0, 4, 1.0},       // 1e-4, 1e-2, 1
      {4, 0.0, 5, 100.0},      // the budget raised to 4: 100 more
      {-1, 1e-3, 4, 2.56e-2},  // 4e-4, 3.2e-3, 2.56e-2
      {-1, 2e6, 1, 0.0},       // a huge last shift: no shifted attempt
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.maxRefactor);
    SCOPED_TRACE(k.lastPertH);
    auto setup = [&](ODX_context *c) { ODX_set_int_param(c, ODX_PARAM_BAR_MAXREFACTOR, k.maxRefactor); };
    solveWith(&model, def, setup, [&](ODX_context *c) {
      ASSERT_TRUE(prepareFirstDirectStep(c));
      BarrierState &b = c->barrier;
      b.systems.lastPertH = k.lastPertH;
      c->lateOptions.debug = c->blas.settings.debug = 1;  // counts the factorizations
      const int before = c->stats.kktFactors;
      directStep(c);
      c->lateOptions.debug = c->blas.settings.debug = 0;
      EXPECT_EQ(c->stats.kktFactors - before, k.attempts);
      EXPECT_EQ(b.systems.inertiaOk, 0);
      EXPECT_EQ(b.step.directStepOk, 0);
      EXPECT_NEAR(b.systems.lastPertH, k.lastShift, 1e-12 * k.lastShift);
    });
  }
}

// A hand-built state of two primal entries and one row for the decision.
struct DecisionState {
  CapturedContext cc;
  ODX_context *ctx = cc.ctx;
  BarrierState &b = ctx->barrier;
  std::vector<double> step{1.0, 2.0}, lambdaStep{4.0};
  DecisionState(double lastPertH, double alphaP, double alphaD) {
    b.layout.numPrimal = 2;
    b.layout.numRows = 1;
    b.step.stepD = step.data();
    b.step.lambdaStep = lambdaStep.data();
    b.systems.lastPertH = lastPertH;
    b.step.alphaPrimal = alphaP;
    b.step.alphaDual = alphaD;
    b.step.maxStepLength = alphaP < alphaD ? alphaP : alphaD;
  }
  ~DecisionState() {
    b.step.stepD = nullptr;
    b.step.lambdaStep = nullptr;
  }
};

TEST(DirectStepDecision, LengthsResultsAndScaling) {
  struct Case {
    double lastPertH, alphaP, alphaD;
    const char *result;
    double stepScale, lambdaScale;
  };
  const Case cases[] = {
      {1e-5, 0.005, 1.0, "REJ_CUT_S", 1.0, 1.0},  // too short after a shift
      {1e-5, 0.02, 1.0, "TRY_CUT_S", 0.02, 1.0},
      {0.0, 0.005, 1.0, "TRY_CUT_S", 0.005, 1.0},  // no shift: long enough
      {0.0, 0.3, 1.0, "TRY_CUT_S", 0.3, 1.0},
      {0.0, 1.0, 0.5, "TRY_CUT_L", 1.0, 0.5},
      {0.0, 1.0, 1.0, "TRY_FULL", 1.0, 1.0},
      {0.0, 1e-11, 1.0, "REJ_CUT_S", 1.0, 1.0},
      {0.0, 1.0, 1e-11, "REJ_CUT_L", 1.0, 1.0},
  };
  for (const Case &k : cases) {
    DecisionState s(k.lastPertH, k.alphaP, k.alphaD);
    EXPECT_STREQ(decideDirectStep(s.ctx), k.result) << k.alphaP << " " << k.alphaD;
    const bool tried = k.result[0] == 'T';
    EXPECT_EQ(s.b.step.directStepOk, tried ? 1 : 0);
    EXPECT_DOUBLE_EQ(s.step[0], k.stepScale);
    EXPECT_DOUBLE_EQ(s.step[1], 2.0 * k.stepScale);
    EXPECT_DOUBLE_EQ(s.lambdaStep[0], 4.0 * k.lambdaScale);
  }
}

}  // namespace
