#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>

#include "test_support.h"

TEST(LsqLoad, DenseResidualMajorPatternAndGaussNewtonHessian) {
  CapturedContext c;
  ASSERT_EQ(ODX_lsq_init_problem(c.ctx, 2, nullptr, nullptr, 3, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  const LeastSquaresData &l = c.ctx->problem.lsq;
  ASSERT_EQ(l.resNnzJ, 6);
  const int res[6] = {0, 0, 1, 1, 2, 2}, vars[6] = {0, 1, 0, 1, 0, 1};
  for (int k = 0; k < 6; k++) {
    EXPECT_EQ(l.resJacIndexRes[k], res[k]) << k;
    EXPECT_EQ(l.resJacIndexVars[k], vars[k]) << k;
  }
  EXPECT_EQ(c.ctx->options.hessopt, 7);
  EXPECT_EQ(l.jtjNnz, 4);
  const ProblemData &p = c.ctx->problem;
  ASSERT_EQ(p.nnzH, 3);  // upper triangle of a dense 2x2
  for (int k = 0; k < p.nnzH; k++) EXPECT_LE(p.hessIndexRows[k], p.hessIndexCols[k]);
  EXPECT_EQ(p.m, 0);
  EXPECT_EQ(c.ctx->header.isLeastSquares, 1);
}

TEST(LsqLoad, GivenPatternChecksAndOtherHessians) {
  // A sparse pattern: residual 0 on x0, residual 1 on x1 -> J^T J diagonal.
  CapturedContext c;
  const int vars[2] = {0, 1}, res[2] = {0, 1};
  ASSERT_EQ(ODX_lsq_init_problem(c.ctx, 2, nullptr, nullptr, 2, nullptr, 2, vars, res, nullptr, nullptr), 0);
  EXPECT_EQ(c.ctx->problem.nnzH, 2);

  // A repeated pair.
  CapturedContext d;
  const int dupVars[2] = {1, 1}, dupRes[2] = {0, 0};
  EXPECT_EQ(ODX_lsq_init_problem(d.ctx, 2, nullptr, nullptr, 2, nullptr, 2, dupVars, dupRes, nullptr, nullptr), -508);
  EXPECT_EQ(d.log.all(), "ERROR: Jacobian index [0, 1] defined multiple times.\n");
  EXPECT_EQ(d.ctx->header.errorLatched, 1);

  // BFGS keeps its own dense Hessian and builds no J^T J.
  CapturedContext e;
  e.ctx->options.hessopt = 2;
  ASSERT_EQ(ODX_lsq_init_problem(e.ctx, 3, nullptr, nullptr, 2, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(e.ctx->options.hessopt, 2);
  EXPECT_EQ(e.ctx->problem.nnzH, 6);
  EXPECT_EQ(e.ctx->problem.lsq.jtjValues, nullptr);
}

TEST(LsqLoad, BadSizesAreRefusedAndLatch) {
  struct Case {
    int n, numRes, resNnzJ, code;
  };
  const Case cases[] = {{2, -1, 0, -507}, {2, 3, -4, -508}, {70000, 70000, 0, -508}, {0, 3, 0, -506}};
  for (const Case &tc : cases) {
    CapturedContext c;
    EXPECT_EQ(ODX_lsq_init_problem(c.ctx, tc.n, nullptr, nullptr, tc.numRes, nullptr, tc.resNnzJ, nullptr, nullptr,
                                   nullptr, nullptr),
              tc.code)
        << tc.numRes << " " << tc.resNnzJ;
    EXPECT_EQ(c.ctx->header.errorLatched, 1);
  }
}

TEST(LsqLoad, GaussNewtonProductBeyondTheIntRangeIsRefused) {
  // One dense residual over 65537 variables: J^T J would have 65537^2
  // entries.  Refused with the bad-size path, quickly and before the
  // product is allocated.
  CapturedContext c;
  EXPECT_EQ(ODX_lsq_init_problem(c.ctx, 65537, nullptr, nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            -509);
  EXPECT_EQ(c.log.all(), "ERROR: ODX_lsq_init_problem given a bad problem size.\n");
  EXPECT_EQ(c.ctx->returnCode, -509);
  EXPECT_EQ(c.ctx->header.errorLatched, 1);
  EXPECT_EQ(c.ctx->problem.lsq.jtjValues, nullptr);

  // At the edge of the int range the residual count is refused as well.
  CapturedContext d;
  EXPECT_EQ(ODX_lsq_init_problem(d.ctx, 1, nullptr, nullptr, INT_MAX, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            -508);
  EXPECT_EQ(d.log.all(), "ERROR: ODX_lsq_init_problem given a bad problem size.\n");
}

TEST(LsqLoad, NanBoundsAreRefused) {
  CapturedContext c;
  const double lo[2] = {0, NAN};
  EXPECT_EQ(ODX_lsq_init_problem(c.ctx, 2, lo, nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -514);
  EXPECT_EQ(c.log.lines.at(0), "ERROR: Variable bound magnitude too large.\n");
  EXPECT_EQ(c.log.lines.at(1), "       Variable: x[1]\n");
}
