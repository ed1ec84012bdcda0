// The sign changes of a maximization.
#include <gtest/gtest.h>
#include <math.h>

#include <cstring>
#include <limits>
#include <vector>

#include "linalg/kernels/sign_flips.h"
#include "test_support.h"

namespace {

// Compares bytes because == would call NaN different from itself and 0.0 equal to -0.0. The sizes
// are compared first, so memcmp stays inside both arrays.
bool sameBits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(SignFlips, ObjectiveSignTable) {
  struct Case {
    int hessopt, request;
    bool hessFlipped, hessVectorFlipped;
  };
  // Objective, gradient and multipliers flip in every case. The Hessian flips only for hessopt 1
  // or 7 with a Hessian request, the Hessian-vector product only for hessopt 5 with a product
  // request.
  const Case cases[] = {
      {1, ODX_EVALH, true, false},         {7, ODX_EVALH_NO_F, true, false}, {1, ODX_EVALHV, false, false},
      {5, ODX_EVALHV, false, true},        {5, ODX_EVALHV_NO_F, false, true}, {5, ODX_EVALH, false, false},
      {2, ODX_EVALH, false, false},        {2, ODX_EVALHV, false, false},     {1, ODX_EVALFC, false, false},
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const int m = 1, n = 2, nnzH = 3;
  for (const Case &tc : cases) {
    CapturedContext cc;
    // The request is not an argument; the routine takes it from the context's status.
    cc.ctx->solveStatus = tc.request;
    double obj = 2.5;
    std::vector<double> grad = {1, -0.0}, hess = {3, nan, -4}, hv = {5, 6}, lambda = {7, 0.0, -8};
    const std::vector<double> grad0 = grad, hess0 = hess, hv0 = hv, lambda0 = lambda;
    flipObjectiveSign(cc.ctx, m, n, &obj, grad.data(), nnzH, hess.data(), lambda.data(), tc.hessopt, hv.data());
    EXPECT_EQ(obj, -2.5);
    EXPECT_EQ(grad[0], -1.0);
    EXPECT_FALSE(signbit(grad[1])) << "the sign bit of -0 flips";
    EXPECT_EQ(lambda[2], 8.0);
    // Comparing the test with the flag checks both directions: flipped where expected, untouched
    // elsewhere.
    EXPECT_EQ(hess[0] == -3.0, tc.hessFlipped) << tc.hessopt << " " << tc.request;
    EXPECT_EQ(hv[0] == -5.0, tc.hessVectorFlipped) << tc.hessopt << " " << tc.request;

    flipObjectiveSign(cc.ctx, m, n, &obj, grad.data(), nnzH, hess.data(), lambda.data(), tc.hessopt, hv.data());
    EXPECT_EQ(obj, 2.5);
    // The NaN and the signed zeros must come back too, which the bytewise comparison can see.
    EXPECT_TRUE(sameBits(grad, grad0) && sameBits(hess, hess0) && sameBits(hv, hv0) && sameBits(lambda, lambda0))
        << "twice restores every bit";
  }
}

TEST(SignFlips, MultiplierSign) {
  CapturedContext cc;
  std::vector<double> lambda = {1, -2, 0.0, 4};
  // With m = 1 and n = 2 three entries flip; the fourth stands guard behind them.
  flipMultiplierSign(cc.ctx, 1, 2, lambda.data());
  EXPECT_EQ(lambda[0], -1.0);
  EXPECT_EQ(lambda[1], 2.0);
  // 0.0 becomes -0.0, which == could not tell apart.
  EXPECT_TRUE(signbit(lambda[2]));
  EXPECT_EQ(lambda[3], 4.0) << "only m + n entries";
}

}  // namespace
