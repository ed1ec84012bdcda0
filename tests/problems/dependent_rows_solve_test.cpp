// Whole solves of a problem whose equality row is given twice: the
// Jacobian is rank-deficient at every point, and only the sum of the two
// rows' multipliers is defined.  Every algorithm and Hessian option must
// reach the optimum with multipliers that add up to the true one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "problem_set.h"

namespace {

using namespace odx_problems;

// The base problem with its row `row` appended once more as row m.
struct DuplicatedRow : CallbackParams {
  const TestProblem *base = nullptr;
  int row = 0;
  TestProblem problem;
};

void duplicateRow(DuplicatedRow *d, const TestProblem &base, int row) {
  d->base = &base;
  d->row = row;
  TestProblem &p = d->problem;
  p = base;
  p.name = base.name + " with row " + std::to_string(row) + " twice";
  p.m = base.m + 1;
  p.cLo.push_back(base.cLo[row]);
  p.cUp.push_back(base.cUp[row]);
  p.cType.push_back(base.cType[row]);
  for (int k = 0; k < base.nnzJ(); k++) {
    if (base.jacCons[k] != row) continue;
    p.jacVars.push_back(base.jacVars[k]);
    p.jacCons.push_back(base.m);
  }
  d->problem = p;
  d->CallbackParams::problem = &d->problem;
}

int evaluateDuplicated(const int request, const int n, const int m, const int nnzJ, const int nnzH, const double *x,
                       const double *lambda, double *obj, double *c, double *objGrad, double *jac, double *hess,
                       double *hessVector, void *userParams) {
  const auto *d = static_cast<const DuplicatedRow *>(userParams);
  const TestProblem &b = *d->base;
  if (n != b.n || m != b.m + 1 || nnzJ != d->problem.nnzJ()) return ODX_RC_CALLBACK_ERR;
  // The base problem's multipliers: the two copies of the row act as one.
  std::vector<double> baseLambda(b.m + b.n, 0.0);
  if (lambda != nullptr) {
    for (int i = 0; i < b.m; i++) baseLambda[i] = lambda[i];
    baseLambda[d->row] += lambda[b.m];
  }
  switch (request) {
    case ODX_EVALFC:
      b.eval.plain(x, obj, c);
      c[b.m] = c[d->row];
      return 0;
    case ODX_EVALGA: {
      objectiveGradient(b, x, objGrad);
      jacobianValues(b, x, jac);
      int next = b.nnzJ();
      for (int k = 0; k < b.nnzJ(); k++)
        if (b.jacCons[k] == d->row) jac[next++] = jac[k];
      return 0;
    }
    case ODX_EVALH:
    case ODX_EVALH_NO_F:
      if (nnzH != b.nnzH()) return ODX_RC_CALLBACK_ERR;
      lagrangianHessian(b, x, request == ODX_EVALH ? 1.0 : 0.0, baseLambda.data(), hess);
      return 0;
    default:
      return ODX_RC_CALLBACK_ERR;
  }
}

int collect(const char *str, void *userParams) {
  static_cast<std::string *>(userParams)->append(str);
  return 0;
}

SolveOutcome solveWith(CallbackParams *params, const TestProblem &p, ODX_callback *evaluate, int algorithm,
                       int hessopt) {
  ODX_context *ctx = ODX_new_puts(forwardPuts, params);
  EXPECT_NE(ctx, nullptr);
  SolveOutcome out;
  if (ctx == nullptr) return out;
  ODX_set_int_param(ctx, ODX_PARAM_ALGORITHM, algorithm);
  ODX_set_int_param(ctx, ODX_PARAM_HESSOPT, hessopt);
  EXPECT_EQ(loadProblem(ctx, p), 0);
  ODX_set_func_callback(ctx, evaluate);
  ODX_set_grad_callback(ctx, evaluate);
  ODX_set_hess_callback(ctx, evaluate);
  out = solveLoadedProblem(ctx, params);
  ODX_free(&ctx);
  return out;
}

}  // namespace

// Hock-Schittkowski 61 with its first equality row twice.  With the dense
// BFGS Hessian the interior-point method used to stop with 0 at
// a point off the optimum (HS61: -140.07 against -143.65) with the two
// rows' multipliers at about +-1e17, whose sum the stationarity test could
// no longer see.
TEST(DependentRows, EveryAlgorithmAndHessianReachesTheOptimum) {
  for (const char *name : {"HS61"}) {
    const TestProblem &base = *findProblem(name);
    DuplicatedRow dup;
    std::string log;
    dup.puts = collect;
    dup.putsParams = &log;
    duplicateRow(&dup, base, 0);
    for (int algorithm = 1; algorithm <= 3; algorithm++) {
      for (int hessopt : {1, 2, 3, 6}) {
        SCOPED_TRACE(std::string(name) + ", algorithm " + std::to_string(algorithm) + ", hessopt " +
                     std::to_string(hessopt));
        // The multiplier of the single row, from the problem as published.
        CallbackParams plain{&base, nullptr, nullptr};
        const SolveOutcome reference = solveWith(&plain, base, evaluateProblem, algorithm, hessopt);
        ASSERT_EQ(reference.code, 0);
        log.clear();
        const SolveOutcome r = solveWith(&dup, dup.problem, evaluateDuplicated, algorithm, hessopt);
        EXPECT_EQ(r.code, 0) << log;
        EXPECT_LE(std::fabs(r.f - base.fOpt), 1e-6 * std::max(1.0, std::fabs(base.fOpt))) << r.f;
        const int m = base.m;
        // Each copy's multiplier is sane, and together they are the row's.
        EXPECT_LE(std::fabs(r.lambda[0]), 1e3);
        EXPECT_LE(std::fabs(r.lambda[m]), 1e3);
        EXPECT_NEAR(r.lambda[0] + r.lambda[m], reference.lambda[0], 1e-4 * std::max(1.0, std::fabs(reference.lambda[0])));
        for (int i = 1; i < m; i++) EXPECT_NEAR(r.lambda[i], reference.lambda[i], 1e-4) << "row " << i;
      }
    }
  }
}
