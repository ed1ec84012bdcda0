#include <gtest/gtest.h>

#include "problem/model_fixture.h"

TEST(SolveEntry, RefusedBeforeLoadingSilently) {
  ModelContext m;
  double x[1], lambda[1], obj;
  EXPECT_EQ(ODX_solve(m.ctx(), x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -515);
  EXPECT_EQ(m.model.log.all(), "");
  EXPECT_EQ(m.ctx()->returnCode, -515);
}

TEST(SolveEntry, MissingGradientCallbackLatches) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_grad_callback(m.ctx(), nullptr);
  EXPECT_EQ(m.solve(), -515);
  EXPECT_EQ(m.model.log.all(),
            "ERROR: The reverse communication API for Ondrix has been deprecated.\n"
            "       Please provide all necessary callbacks for evaluations.\n\n");
  EXPECT_EQ(m.ctx()->header.errorLatched, 1);
  EXPECT_EQ(m.model.funcCalls, 0);
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), -515);
  EXPECT_EQ(m.model.log.all(), "");
}

TEST(SolveEntry, NullOutputsAreRefusedBeforeAnyEvaluation) {
  struct Case {
    const char *name;
    bool x, lambda, obj;
  };
  const Case cases[] = {{"x", false, true, true}, {"lambda", true, false, true}, {"obj", true, true, false}};
  for (const Case &tc : cases) {
    ModelContext m;
    ASSERT_EQ(loadBoxWithRow(m), 0);
    double x[2], lambda[3], obj = -1;
    int rc = ODX_solve(m.ctx(), tc.x ? x : nullptr, tc.lambda ? lambda : nullptr, 0, tc.obj ? &obj : nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, &m.model);
    EXPECT_EQ(rc, -517) << tc.name;
    EXPECT_EQ(m.model.log.all(), std::string("ERROR: ODX_solve given a null pointer for '") + tc.name + "'.\n");
    EXPECT_EQ(m.model.funcCalls, 0) << tc.name;
  }
}

TEST(SolveEntry, FstopvalEndsAtTheStartPointAndTheContextIsDone) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_double_param(m.ctx(), ODX_PARAM_FSTOPVAL, 5.0);  // start objective is 4, feasible
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(m.model.log.all(),
            "EXIT: Satisfactory solution found.\n"
            "      The solution estimate is feasible with objective <= 5.000000e+00\n");
  EXPECT_EQ(m.obj, 4.0);
  EXPECT_EQ(m.ctx()->header.solving, 0);

  // A second solve without a restart returns 5 and prints nothing.
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), 5);
  EXPECT_EQ(m.model.log.all(), "");

  // After a restart without a start point one is computed and announced.
  EXPECT_EQ(ODX_restart(m.ctx(), nullptr, nullptr), 0);
  EXPECT_EQ(m.ctx()->header.noUserStartPoint, 1);
  m.solve();
  EXPECT_EQ(m.model.log.lines[0], "No start point provided -- Ondrix computing one.\n");
}

TEST(SolveEntry, ZeroTolerancesWarnAndTheSolveGoesOn) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_double_param(m.ctx(), ODX_PARAM_FEASTOL, 0.0);
  ODX_set_double_param(m.ctx(), ODX_PARAM_FSTOPVAL, 5.0);
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(m.model.log.lines[0], "WARNING: Ondrix termination test changed in version 9.0.\n");
  EXPECT_EQ(m.model.log.lines[1], "         Setting feastol=0, enforces a zero feasibility error tolerance.\n\n");
}

TEST(SolveEntry, MultiAlgorithmTurnsMultistartOff) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_ALGORITHM, 5);
  ODX_set_int_param(m.ctx(), ODX_PARAM_MS_ENABLE, 1);
  ODX_set_int_param(m.ctx(), ODX_PARAM_OUTLEV, 1);
  m.model.log.lines.clear();
  m.solve();
  const std::string log = m.model.log.all();
  EXPECT_NE(log.find("WARNING: Option mutistart not valid when algorithm=5 (multi algorithms).\n"
                     "         Turning off multistart.\n"),
            std::string::npos);
  EXPECT_EQ(m.ctx()->options.ms_enable, 0);
}

TEST(SolveEntry, EvaluationLimitAtTheStartPoint) {
  ModelContext m;
  ASSERT_EQ(loadBoxWithRow(m), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_MAXFEVALS, 1);
  m.model.log.lines.clear();
  EXPECT_EQ(m.solve(), -402);
  EXPECT_EQ(m.model.log.all(), "EXIT: Function evaluation limit reached. Current point is feasible.\n");
}

namespace {
// A model whose function callback calls back into the library on the
// context being solved, as a careless application might.
struct ReentrantModel : QuadModel {
  ODX_context *ctx = nullptr;
  std::vector<int> codes;
  static int func(int req, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                  double *c, double *g, double *jac, double *h, double *hv, void *userParams) {
    auto *self = static_cast<ReentrantModel *>(userParams);
    if (self->codes.empty()) {
      double xs[2], ls[3], o;
      self->codes.push_back(ODX_solve(self->ctx, xs, ls, 0, &o, nullptr, nullptr, nullptr, nullptr, nullptr, self));
      self->codes.push_back(ODX_restart(self->ctx, nullptr, nullptr));
      self->codes.push_back(ODX_chgvarbnds(self->ctx, nullptr, nullptr));
      self->codes.push_back(ODX_init_problem(self->ctx, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                                             nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr));
      self->codes.push_back(ODX_set_int_param(self->ctx, ODX_PARAM_MAXIT, 5));
    }
    return QuadModel::func(req, n, m, nnzJ, nnzH, x, lambda, obj, c, g, jac, h, hv, userParams);
  }
};
}  // namespace

TEST(SolveEntry, CallsFromACallbackIntoItsOwnSolveAreRefusedNotDeadlocked) {
  ReentrantModel model;
  OwnedContext<ReentrantModel> owned(&model);
  model.ctx = owned.ctx;
  ASSERT_EQ(loadBoxWithFunc(model, owned.ctx, ReentrantModel::func), 0);
  double x[2], lambda[3], obj;
  ODX_solve(owned.ctx, x, lambda, 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr, &model);
  const std::vector<int> expected = {-515, -515, -515, -515, -515};
  EXPECT_EQ(model.codes, expected);
  const std::string log = model.log.all();
  EXPECT_NE(log.find("ERROR: Cannot call ODX_solve while solving.\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR: Cannot call ODX_restart while solving.\n"), std::string::npos);
  // The solve itself went on to the driver.
  EXPECT_EQ(owned.ctx->header.solving, 0);
}

TEST(SolveEntry, ProblemLoadedAsMixedIntegerKeepsItsStartPoint) {
  // The start-point cache is sized by the continuous loaders only; a solve
  // of a problem loaded as mixed-integer must not write through a null cache.
  ModelContext m;
  m.model.g = {1, 1};
  m.model.q = {0, 0};
  m.model.coef = {1, 1};
  ProblemDef s = boxWithRow();
  m.model.jacVars = s.jacVars;
  m.model.jacCons = s.jacCons;
  const int xType[2] = {ODX_VARTYPE_INTEGER, 0};
  ASSERT_EQ(ODX_mip_init_problem(m.ctx(), s.n, 0, 0, 0, xType, s.xLo.data(), s.xUp.data(), s.m(), s.cType.data(),
                                 nullptr, s.cLo.data(), s.cUp.data(), 2, s.jacVars.data(), s.jacCons.data(), 0,
                                 nullptr, nullptr, s.x0.data(), nullptr),
            0);
  ASSERT_EQ(m.ctx()->header.isMipProblem, 1);
  ODX_set_func_callback(m.ctx(), QuadModel::func);
  ODX_set_grad_callback(m.ctx(), QuadModel::grad);
  ODX_set_hess_callback(m.ctx(), QuadModel::hess);
  ODX_set_double_param(m.ctx(), ODX_PARAM_FSTOPVAL, 5.0);  // start objective 4, feasible
  EXPECT_EQ(m.solve(), 0);
  EXPECT_EQ(m.obj, 4.0);
  // The cache serves only the choice of a second start point, which a
  // problem loaded as mixed-integer never makes: it is not kept.
  EXPECT_EQ(m.ctx()->initialPoint.x0Copy, nullptr);
  EXPECT_EQ(m.ctx()->initialPoint.c0Copy, nullptr);
}

TEST(SolveEntry, DebugExecutionChecksumsAProblemWithInfiniteBounds) {
  // With debug 2 the record is checksummed while solving and at the end;
  // infinite internal bounds take part in the sum.
  ModelContext m;
  m.model.g = {1, 1};
  m.model.coef = {1, 1};
  ProblemDef s = boxWithRow();
  s.xLo = {-INF, -65535};
  ASSERT_EQ(m.model.load(m.ctx(), s), 0);
  ODX_set_int_param(m.ctx(), ODX_PARAM_DEBUG, 2);
  EXPECT_EQ(m.solve(), 0);
  EXPECT_GE(m.ctx()->storedChecksum, -255);
  EXPECT_LE(m.ctx()->storedChecksum, 255);
}

TEST(SolveEntry, AStopAtAStartPointDeliversThatPointInFull) {
  // minimize x0 + x1 over free x0, x1 and x2 fixed at 3 (removed by the
  // presolve); no start point given.  From random state 0 the first start
  // point is (1e-8, 0.31415822, 3), objective about 0.314; the one computed
  // after the presolve lies within 2e-6 of (0, 0, 3).
  struct Case {
    const char *name;
    double fstopval;
    int numVars;  // internal variables: 0 before the presolve has run
  };
  const Case cases[] = {
      {"stop at the first start point", 1.0, 0},
      {"stop at the start point after the presolve", 1e-3, 2},
  };
  for (const Case &tc : cases) {
    ModelContext m;
    m.model.g = {1, 1, 0};
    ProblemDef s;
    s.n = 3;
    s.xLo = {-INF, -INF, 3};
    s.xUp = {INF, INF, 3};
    ASSERT_EQ(m.model.load(m.ctx(), s), 0);
    ODX_set_double_param(m.ctx(), ODX_PARAM_FSTOPVAL, tc.fstopval);
    const ProblemData &p = m.ctx()->problem;
    std::vector<double> x(3, -7.0), lambda(3, 0.0);
    double obj = 0;
    EXPECT_EQ(ODX_solve(m.ctx(), x.data(), lambda.data(), 0, &obj, nullptr, nullptr, nullptr, nullptr, nullptr,
                        &m.model),
              0)
        << tc.name;
    EXPECT_EQ(x, asVector(p.x, 3)) << tc.name;
    EXPECT_EQ(x[2], 3.0) << tc.name;
    EXPECT_EQ(obj, x[0] + x[1]) << tc.name;
    EXPECT_LT(obj, tc.fstopval) << tc.name;
    EXPECT_EQ(m.ctx()->internal.numVars, tc.numVars) << tc.name;
  }
}
