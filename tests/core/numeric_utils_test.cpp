#include <gtest/gtest.h>
#include <math.h>

#include "core/memory.h"
#include "core/numeric_utils.h"
#include "test_support.h"

TEST(NextRandom, KnownSequenceAndRange) {
  int state = 0;
  const double expected[4] = {1e-08, 0.31415822, 0.40519863, 0.62952524};
  for (double e : expected) EXPECT_NEAR(nextRandom(&state), e, 1e-15);
  state = 99999999;
  for (int i = 0; i < 10000; i++) {
    double r = nextRandom(&state);
    ASSERT_GE(r, 0.0);
    ASSERT_LT(r, 1.0);
    ASSERT_GE(state, 0);
    ASSERT_LT(state, 100000000);
  }
}

TEST(IntStack, BoundedPushAndPop) {
  CapturedContext c;
  IntStack *stack = nullptr;
  guardedCall(c.ctx, [&] {
    stack = createIntStack(c.ctx, 2);
    return 0;
  });
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(intStackSize(stack), 0);
  EXPECT_EQ(pushIntStack(4, stack), 0);
  EXPECT_EQ(pushIntStack(9, stack), 0);
  EXPECT_EQ(pushIntStack(1, stack), -1);
  EXPECT_EQ(intStackSize(stack), 2);
  EXPECT_EQ(popIntStack(stack), 9);
  EXPECT_EQ(popIntStack(stack), 4);
  EXPECT_EQ(popIntStack(stack), -1);
  EXPECT_EQ(pushIntStack(1, nullptr), -2);
  EXPECT_EQ(popIntStack(nullptr), -2);
  freeIntStack(stack);
  freeIntStack(nullptr);
}

TEST(IntStack, FailedCreationLeaksNothing) {
  CapturedContext c;
  for (long k : {1L, 2L}) {
    setAllocationFailureCountdown(k);
    int rc = guardedCall(c.ctx, [&] {
      createIntStack(c.ctx, 8);
      return 0;
    });
    setAllocationFailureCountdown(0);
    EXPECT_EQ(rc, ODX_RC_OUT_OF_MEMORY) << k;
  }
}

namespace {
int dummyCallback(int, int, int, int, int, const double *, const double *, double *, double *, double *, double *,
                  double *, double *, void *) {
  return 0;
}
int dummyLsq(int, int, int, const double *, double *, double *, void *) { return 0; }
}  // namespace

TEST(CheckCallbacks, Table) {
  struct Case {
    bool func, grad, hess, lsqRes, lsqJac;
    int gradopt, hessopt, expected;
  };
  const Case cases[] = {
      {true, false, false, false, false, 2, 2, 1},
      {true, false, false, false, false, 1, 2, 0},
      {true, false, false, false, false, 2, 7, 0},
      {false, false, false, true, false, 2, 7, 1},
      {false, false, false, true, false, 1, 7, 0},
      {false, false, false, true, true, 1, 7, 1},
      {true, true, false, false, false, 1, 1, 0},
      {true, true, true, false, false, 1, 1, 1},
      {true, true, false, false, false, 4, 6, 1},
      {false, true, true, false, false, 1, 1, 0},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    CallbackTable &cb = c.ctx->callbacks;
    cb.funcCallback = tc.func ? dummyCallback : nullptr;
    cb.gradCallback = tc.grad ? dummyCallback : nullptr;
    cb.hessCallback = tc.hess ? dummyCallback : nullptr;
    cb.lsqResCallback = tc.lsqRes ? dummyLsq : nullptr;
    cb.lsqJacCallback = tc.lsqJac ? dummyLsq : nullptr;
    c.ctx->options.gradopt = tc.gradopt;
    c.ctx->options.hessopt = tc.hessopt;
    EXPECT_EQ(checkCallbacks(c.ctx), tc.expected)
        << tc.func << tc.grad << tc.hess << tc.lsqRes << tc.lsqJac << " " << tc.gradopt << " " << tc.hessopt;
  }
}

TEST(CheckRowOrder, ComparesWithTheFirstEntryOnly) {
  const int ascendingAfterFirst[3] = {1, 3, 2};
  const int smallerLater[3] = {2, 3, 1};
  EXPECT_EQ(checkRowOrder(3, ascendingAfterFirst), 1);
  EXPECT_EQ(checkRowOrder(3, smallerLater), 0);
  EXPECT_EQ(checkRowOrder(1, smallerLater), 1);
  EXPECT_EQ(checkRowOrder(0, nullptr), 1);
}

TEST(CubicInterpStep, MinimizerAndSafeguards) {
  // f(s) = 1 - 2 s + s^2 + s^3: f'(s) = -2 + 2 s + 3 s^2 vanishes at (sqrt(28) - 2) / 6.
  auto f = [](double s) { return 1.0 - 2.0 * s + s * s + s * s * s; };
  EXPECT_NEAR(cubicInterpStep(-2.0, f(0), f(1.0), 1.0, f(2.0), 2.0), (sqrt(28.0) - 2.0) / 6.0, 1e-12);

  // Equal steps: halve.
  EXPECT_EQ(cubicInterpStep(-2.0, 1.0, 3.0, 1.0, 3.0, 1.0), 0.5);

  // A quadratic interpolant (zero cubic coefficient) uses its minimizer:
  // f(s) = 1 - s + 2 s^2 has its minimizer at 0.25.
  auto q = [](double s) { return 1.0 - s + 2.0 * s * s; };
  EXPECT_NEAR(cubicInterpStep(-1.0, q(0), q(1.0), 1.0, q(0.5), 0.5), 0.25, 1e-12);

  // Candidates outside [0.01, 0.9] of the current step are halved:
  // minimizer at 0.95 (f = 1 - 1.9 s + s^2) and at 0.005 (f = 1 - 0.01 s + s^2).
  auto far = [](double s) { return 1.0 - 1.9 * s + s * s; };
  EXPECT_EQ(cubicInterpStep(-1.9, far(0), far(1.0), 1.0, far(0.5), 0.5), 0.5);
  auto near0 = [](double s) { return 1.0 - 0.01 * s + s * s; };
  EXPECT_EQ(cubicInterpStep(-0.01, near0(0), near0(1.0), 1.0, near0(0.5), 0.5), 0.5);
}

// A best point of a problem with n = 2, m = 1 and two Jacobian entries.
struct BestPointTest : ::testing::Test {
  CapturedContext c;
  const double x[2] = {1, 2}, lambda[3] = {3, 4, 5}, cval[1] = {6}, grad[2] = {7, 8}, jac[2] = {9, 10};
  void SetUp() override {
    ProblemData &p = c.ctx->problem;
    p.n = 2;
    p.m = 1;
    p.nnzJ = 2;
  }
};

TEST_F(BestPointTest, SaveAndRestoreWithNullArrays) {
  int rc = guardedCall(c.ctx, [&] {
    saveBestPoint(c.ctx, x, lambda, cval, grad, jac, 0.1, 0.2, 0.3);
    saveBestPoint(c.ctx, nullptr, nullptr, nullptr, nullptr, nullptr, 1.1, 1.2, 1.3);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  double fe, oe, obj, xo[2] = {0, 0}, jo[2] = {0, 0};
  restoreBestPoint(c.ctx, &fe, &oe, &obj, xo, nullptr, nullptr, nullptr, jo);
  EXPECT_EQ(fe, 1.1);
  EXPECT_EQ(oe, 1.2);
  EXPECT_EQ(obj, 1.3);
  EXPECT_EQ(xo[1], 2.0);  // the earlier copy was kept
  EXPECT_EQ(jo[0], 9.0);
  restoreBestPoint(c.ctx, &fe, &oe, &obj, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(obj, 1.3);
}

// The Jacobian of rows that are all linear, from the user's exact
// derivatives, is the same at every point: no copy of it is kept (the
// largest array of a problem with dense rows), and a restore leaves the
// caller's values as they are.  Differences, or a nonlinear row, keep it.
TEST_F(BestPointTest, AConstantJacobianIsNotCopied) {
  struct Case {
    int rowType, gradopt;
    bool copied;
  } cases[] = {{ODX_CONTYPE_LINEAR, 1, false}, {ODX_CONTYPE_LINEAR, 2, true}, {ODX_CONTYPE_GENERAL, 1, true}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "row type " << k.rowType << ", gradopt " << k.gradopt);
    int cType[1] = {k.rowType};
    c.ctx->problem.cType = cType;
    c.ctx->options.gradopt = k.gradopt;
    const int rc = guardedCall(c.ctx, [&] {
      saveBestPoint(c.ctx, x, lambda, cval, grad, jac, 0.1, 0.2, 0.3);
      return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(c.ctx->best.bestJac != nullptr, k.copied);
    double fe, oe, obj, go[2] = {-1, -1}, jo[2] = {-1, -1};
    restoreBestPoint(c.ctx, &fe, &oe, &obj, nullptr, nullptr, nullptr, go, jo);
    EXPECT_EQ(std::vector<double>(go, go + 2), std::vector<double>(grad, grad + 2));
    EXPECT_EQ(std::vector<double>(jo, jo + 2), k.copied ? std::vector<double>(jac, jac + 2) : std::vector<double>({-1, -1}));
    c.ctx->problem.cType = nullptr;
  }
}

// A save without derivatives drops the copies an earlier save kept: the
// restore then leaves the caller's derivative arrays alone instead of
// pairing the new x with another point's gradient and Jacobian.
TEST_F(BestPointTest, SaveWithoutDerivativesDropsEarlierCopies) {
  const double x2[2] = {11, 12}, lambda2[3] = {13, 14, 15}, cval2[1] = {16};
  int rc = guardedCall(c.ctx, [&] {
    saveBestPoint(c.ctx, x, lambda, cval, grad, jac, 0.1, 0.2, 0.3);
    saveBestPointWithoutDerivatives(c.ctx, x2, lambda2, cval2, 1.1, 1.2, 1.3);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(c.ctx->best.bestObjGrad, nullptr);
  EXPECT_EQ(c.ctx->best.bestJac, nullptr);
  double fe, oe, obj, xo[2] = {0, 0}, lo[3] = {0, 0, 0}, co[1] = {0}, go[2] = {-1, -1}, jo[2] = {-1, -1};
  restoreBestPoint(c.ctx, &fe, &oe, &obj, xo, lo, co, go, jo);
  EXPECT_EQ(fe, 1.1);
  EXPECT_EQ(oe, 1.2);
  EXPECT_EQ(obj, 1.3);
  EXPECT_EQ(std::vector<double>(xo, xo + 2), std::vector<double>(x2, x2 + 2));
  EXPECT_EQ(std::vector<double>(lo, lo + 3), std::vector<double>(lambda2, lambda2 + 3));
  EXPECT_EQ(co[0], 16.0);
  EXPECT_EQ(std::vector<double>(go, go + 2), std::vector<double>({-1, -1}));
  EXPECT_EQ(std::vector<double>(jo, jo + 2), std::vector<double>({-1, -1}));
  // A later save with derivatives keeps them again.
  rc = guardedCall(c.ctx, [&] {
    saveBestPoint(c.ctx, x, lambda, cval, grad, jac, 0.1, 0.2, 0.3);
    return 0;
  });
  ASSERT_EQ(rc, 0);
  restoreBestPoint(c.ctx, &fe, &oe, &obj, xo, lo, co, go, jo);
  EXPECT_EQ(go[1], 8.0);
  EXPECT_EQ(jo[1], 10.0);
}
