// Dimensions, factor kind, solver array lengths and controls of the
// active-set state.
#include <gtest/gtest.h>

#include "active_set_fixture.h"

namespace {

// Hybrid and MKL Pardiso are resolved by size: MA27 up to 9999 variables, MA57 from 10000. The
// other solvers listed keep their own kind. The result is both returned and stored in
// asFactorKind, while the user's resolved option must stay as it was.
TEST(ActiveSetFactorKind, ResolvedByLinsolverAndSize) {
  struct Case {
    const char *name;
    int linsolver, numVars, kind;
  };
  const Case cases[] = {
      {"hybrid, small", LINSOLVER_HYBRID, 9999, LINSOLVER_MA27},
      {"hybrid, large", LINSOLVER_HYBRID, 10000, LINSOLVER_MA57},
      {"mklpardiso factors as hybrid", LINSOLVER_MKLPARDISO, 9999, LINSOLVER_MA27},
      {"mklpardiso, large", LINSOLVER_MKLPARDISO, 10000, LINSOLVER_MA57},
      {"ma57 kept", LINSOLVER_MA57, 5, LINSOLVER_MA57},
      {"internal kept", LINSOLVER_INTERNAL, 5, LINSOLVER_INTERNAL},
      {"qr kept", LINSOLVER_QR, 5, LINSOLVER_QR},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    c.ctx->resolved.linsolver = tc.linsolver;
    c.ctx->internal.numVars = tc.numVars;
    EXPECT_EQ(resolveActiveSetFactorKind(c.ctx->activeSet.systems, c.ctx->resolved.linsolver, c.ctx->internal.numVars),
              tc.kind)
        << tc.name;
    EXPECT_EQ(c.ctx->activeSet.systems.asFactorKind, tc.kind) << tc.name;
    EXPECT_EQ(c.ctx->resolved.linsolver, tc.linsolver) << "the resolved option stays: " << tc.name;
  }
}

TEST(ActiveSetDimensions, FourRowProblem) {
  for (int algorithm : {ALGORITHM_ACTIVE_SET, ALGORITHM_SQP}) {
    ActiveSetFixture f;
    ActiveSetFixture::StateSetup s;
    s.algorithm = algorithm;
    s.linsolver = LINSOLVER_MA57;
    f.setUp(s);
    const ActiveSetState &a = f.a;
    EXPECT_EQ(a.lp.elasticMode, 1);
    // Four constraints give five rows because the range constraint has a row for each side. Taking
    // away the equality row leaves four inequality rows.
    EXPECT_EQ(a.dims.numRows, 5);
    EXPECT_EQ(a.dims.numIneqRows, 4);
    EXPECT_EQ(a.dims.numLpRows, 5);
    // Two variables, an elastic column for each of the five rows, and one more for the equality
    // row, whose residual can have either sign: 8 columns.
    EXPECT_EQ(a.dims.numLpCols, 2 + 5 + 1);
    EXPECT_EQ(a.dims.numLpColsBuild, a.dims.numLpCols);
    // c0 and c1 have two entries each and c2 has one, while the two entries of c3 count once for
    // each side: 2 + 2 + 1 + 2 + 2 = 9.
    EXPECT_EQ(a.dims.numRowEntries, 9);
    EXPECT_EQ(a.dims.numRowEntriesStep, 9);
    EXPECT_EQ(a.dims.numLpEntries, 9 + 5 + 1);
    EXPECT_EQ(a.dims.augMaxEntries, 9 + 6);
    EXPECT_EQ(a.dims.kktMaxEntries, 9 + 3 + 0 + 4);  // both diagonals are in the pattern
    // The nine row entries plus one unit entry for a bound on each of the two variables.
    EXPECT_EQ(a.dims.wsMaxEntries, 11);
    // Two variables, five rows and two bounds make the largest possible system of order 9, the N
    // in the lengths below.
    EXPECT_EQ(a.dims.maxSysOrder, 9);
    EXPECT_EQ(a.dims.maxSysOrder64, 9);
    // MA57 lengths: keep 6N + 42 + 2 NE, work 5N; the factors never below 100000.
    EXPECT_EQ(a.systems.augSystem.keepLength, 6 * 9 + 42 + 2 * 15);
    EXPECT_EQ(a.systems.kktSystem.keepLength, 6 * 9 + 42 + 2 * 16);
    EXPECT_EQ(a.systems.augSystem.workLength, 45);
    EXPECT_EQ(a.systems.augSystem.intFactorLength, 100000);
    EXPECT_EQ(a.systems.augSystem.realFactorLength, 100000);
    // Controls: no messages, AMD, restartable, no scaling, the pivot option.
    EXPECT_EQ(a.systems.augSystem.icntl[0], -1);
    EXPECT_EQ(a.systems.augSystem.icntl[5], 2);
    EXPECT_EQ(a.systems.augSystem.icntl[7], 1);
    EXPECT_EQ(a.systems.augSystem.icntl[14], 0);
    EXPECT_EQ(a.systems.augSystem.cntl[0], f.ctx->options.pivot);
    // The KKT matrix exists for SQP only.
    EXPECT_EQ(a.systems.kktSystem.rows != nullptr, algorithm == ALGORITHM_SQP);
  }
}

TEST(ActiveSetDimensions, Ma27LengthsAndPivot) {
  ActiveSetFixture f;
  // The option must be set before setUp, which writes the solver controls. The value 0 is not
  // passed on: cntl[0] comes out below as 2.2e-16, the machine epsilon of a double.
  f.ctx->options.pivot = 0.0;
  f.setUp(ActiveSetFixture::StateSetup{});
  const ActiveSetState &a = f.a;
  // For order 9 the MA27 lengths are 3 * 9 = 27 and 2 * 9 = 18.
  EXPECT_EQ(a.systems.augSystem.keepLength, 27);
  EXPECT_EQ(a.systems.augSystem.workLength, 18);
  EXPECT_EQ(a.systems.augSystem.icntl[0], 0);
  EXPECT_EQ(a.systems.augSystem.cntl[0], 2.220446049250313e-16);
  EXPECT_EQ(a.systems.kktSystem.rows, nullptr);
  EXPECT_EQ(a.systems.qrFactor.factor, nullptr);
}

TEST(ActiveSetDimensions, QrAllocatesTheDenseFactorOnly) {
  ActiveSetFixture f;
  ActiveSetFixture::StateSetup s;
  s.algorithm = ALGORITHM_SQP;
  s.linsolver = LINSOLVER_QR;
  f.setUp(s);
  // A null row array shows that the sparse system was not allocated. This holds for the KKT matrix
  // too, although SQP is chosen, which with MA57 does allocate it.
  EXPECT_EQ(f.a.systems.augSystem.rows, nullptr);
  EXPECT_EQ(f.a.systems.kktSystem.rows, nullptr);
  EXPECT_EQ(f.a.systems.qrFactor.maxDim, 5);
  EXPECT_NE(f.a.systems.qrFactor.orthogonal, nullptr);
}

}  // namespace
