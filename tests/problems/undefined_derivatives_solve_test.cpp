// Whole solves whose first derivatives become undefined (NaN or infinite)
// through the public API: each algorithm stops with ODX_RC_EVAL_ERR, and
// the objective, constraint values and x it returns belong to one point.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problem_set.h"

namespace {

using namespace odx_problems;

enum class Fault { FirstObjGrad, FirstJacobian, ObjGradFromThirdCall };

// The problem's callbacks with one gradient request spoilt.
struct FaultyParams : CallbackParams {
  Fault fault = Fault::FirstObjGrad;
  int gradientCalls = 0;
};

int faultyGradient(int request, int n, int m, int nnzJ, int nnzH, const double *x, const double *lambda, double *obj,
                   double *c, double *objGrad, double *jac, double *hess, double *hessVector, void *userParams) {
  auto *params = static_cast<FaultyParams *>(userParams);
  const int rc =
      evaluateProblem(request, n, m, nnzJ, nnzH, x, lambda, obj, c, objGrad, jac, hess, hessVector, userParams);
  if (request != ODX_EVALGA) return rc;
  const int call = ++params->gradientCalls;
  if (params->fault == Fault::FirstObjGrad && call == 1) objGrad[0] = INFINITY;
  if (params->fault == Fault::FirstJacobian && call == 1) jac[0] = -INFINITY;
  if (params->fault == Fault::ObjGradFromThirdCall && call >= 3) objGrad[0] = NAN;
  return rc;
}

int collect(const char *str, void *userParams) {
  static_cast<std::string *>(userParams)->append(str);
  return 0;
}

struct FaultySolve {
  std::string log;
  SolveOutcome out;
  // What the getters report after the solve.
  int status = 1;
  double solutionObj = NAN;
  std::vector<double> solutionX, solutionC;
};

FaultySolve solveWithFault(const TestProblem &p, int algorithm, Fault fault, int presolve = 1) {
  FaultySolve s;
  FaultyParams params;
  params.problem = &p;
  params.puts = collect;
  params.putsParams = &s.log;
  params.fault = fault;
  ODX_context *ctx = ODX_new_puts(forwardPuts, &params);
  EXPECT_NE(ctx, nullptr);
  if (ctx == nullptr) return s;
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
  ODX_set_int_param(ctx, ODX_PARAM_PRESOLVE, presolve);
  EXPECT_EQ(loadProblem(ctx, p), 0);
  ODX_set_grad_callback(ctx, faultyGradient);
  s.out = solveLoadedProblem(ctx, &params);
  s.solutionX.assign(p.n, NAN);
  s.solutionC.assign(p.m, NAN);
  std::vector<double> lambda(p.n + p.m);
  EXPECT_EQ(ODX_get_solution(ctx, &s.status, &s.solutionObj, s.solutionX.data(), lambda.data()), 0);
  EXPECT_EQ(ODX_get_constraint_values(ctx, s.solutionC.data()), 0);
  ODX_free(&ctx);
  return s;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The objective and constraints returned, through ODX_solve and the
// getters, are those of the x returned.
void expectOnePoint(const TestProblem &p, const FaultySolve &s) {
  const double tol = 1e-12;
  const double f = objectiveValue(p, s.out.x.data());
  EXPECT_NEAR(s.out.f, f, tol * (1 + std::fabs(f)));
  EXPECT_NEAR(s.solutionObj, f, tol * (1 + std::fabs(f)));
  std::vector<double> c(p.m);
  constraintValues(p, s.out.x.data(), c.data());
  for (int j = 0; j < p.n; j++) EXPECT_EQ(s.solutionX[j], s.out.x[j]) << "x" << j;
  for (int i = 0; i < p.m; i++) EXPECT_NEAR(s.solutionC[i], c[i], tol * (1 + std::fabs(c[i]))) << "c" << i;
}

// Hock-Schittkowski 14: one equality and one inequality, started at
// (2, 2), which no algorithm leaves within two gradient evaluations.
const TestProblem &hs14() { return *findProblem("HS14"); }

}  // namespace

// An undefined entry in the start point's derivatives used to be folded
// into a scale factor of 1e-8: the objective (or the row) dropped out and
// algorithms 1, 2 and 5 reported an optimum of the wrong problem.
TEST(UndefinedDerivatives, AtTheStartPointEveryAlgorithmStops) {
  struct Case {
    Fault fault;
    const char *message;
  };
  const Case cases[] = {
      {Fault::FirstObjGrad, "\nERROR: Objective gradient element objGrad[0] undefined at current point.\n"
                            "       No further progress can be made.\n"},
      {Fault::FirstJacobian, "\nERROR: Jacobian element jac[0] undefined at current point.\n"
                             "       No further progress can be made.\n"},
  };
  const TestProblem &p = hs14();
  for (const Case &k : cases) {
    // Without the presolve the start point is first evaluated by the
    // algorithm's own driver (the multi-algorithm driver's workers each
    // evaluate their own).
    for (int presolve = 0; presolve <= 1; presolve++) {
      for (int algorithm = 1; algorithm <= (presolve == 1 ? 5 : 4); algorithm++) {
        SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", presolve " + std::to_string(presolve) +
                     (k.fault == Fault::FirstObjGrad ? ", objGrad" : ", jac"));
        const FaultySolve s = solveWithFault(p, algorithm, k.fault, presolve);
        EXPECT_EQ(s.out.code, ODX_RC_EVAL_ERR) << s.log;
        EXPECT_TRUE(contains(s.log, k.message)) << s.log;
        EXPECT_FALSE(contains(s.log, "EXIT: Locally optimal solution found.")) << s.log;
        // The solve ends where it started.
        ASSERT_EQ(s.out.x.size(), p.x0.size());
        for (int j = 0; j < p.n; j++) EXPECT_EQ(s.out.x[j], p.x0[j]) << "x" << j;
        expectOnePoint(p, s);
      }
    }
  }
}

// The active-set algorithms used to return the objective of a refused trial
// point with the x of another point.
TEST(UndefinedDerivatives, LaterInTheSolveTheResultIsOnePoint) {
  const TestProblem &p = hs14();
  for (int algorithm = 1; algorithm <= 4; algorithm++) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    const FaultySolve s = solveWithFault(p, algorithm, Fault::ObjGradFromThirdCall);
    EXPECT_EQ(s.out.code, ODX_RC_EVAL_ERR) << s.log;
    EXPECT_TRUE(contains(s.log, "ERROR: Objective gradient element objGrad[0] undefined at current point.\n"))
        << s.log;
    EXPECT_EQ(s.status, ODX_RC_EVAL_ERR);
    expectOnePoint(p, s);
  }
}
