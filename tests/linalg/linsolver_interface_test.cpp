// The solver interface itself, the same calls for each layer kind: the
// pattern placed in buckets, controls and lengths, analysis, factorization
// with the three-count inertia and its verdict, solve and residual,
// singularity, pivot quality and the growth of short factor lengths.
#include <gtest/gtest.h>

#include <vector>

#include "linalg/linear_systems/bucket_pattern.h"
#include "linalg/linear_systems/linsolver_control.h"
#include "solver_test_support.h"

namespace {

constexpr int LAYERS[] = {LINSOLVER_MA27, LINSOLVER_MA57, LINSOLVER_MKLPARDISO};

// A standalone workspace of one layer kind holding m: its pattern placed in
// buckets, the layer's order of the buckets, the values assembled in
// placement order and reordered for the layer.
struct InterfaceSystem {
  ODX_context *ctx;
  LinsolverWorkspace ws{};
  std::vector<double> scratch;

  InterfaceSystem(ODX_context *c, int kind, const SymMatrix &m, const LinsolverSetup &setup) : ctx(c) {
    ws.kind = kind;
    ws.order = m.n;
    ws.entryCount = m.entries();
    resizeInts(ctx, &ws.rows, m.entries());
    resizeInts(ctx, &ws.cols, m.entries());
    resizeDoubles(ctx, &ws.values, m.entries());
    resizeInts(ctx, &ws.fillCounters, m.n);
    resizeInts(ctx, &ws.bucketStarts, m.n + 1);
    clearBucketCounters(&ws);
    for (int k = 0; k < m.entries(); k++) ws.fillCounters[m.cols[k] - 1]++;
    startBuckets(&ws);
    for (int k = 0; k < m.entries(); k++) {
      const int pos = nextBucketSlot(&ws, m.cols[k] - 1, 0);
      ws.rows[pos] = m.rows[k];
      ws.cols[pos] = m.cols[k];
    }
    linsolverFinishPattern(ctx, &ws);
    linsolverSetControls(&ws, setup);
    linsolverSizeFactors(&ws, m.n, m.entries(), m.entries(), 4);
    ws.analysisPending = 1;
    assemble(m);
  }
  ~InterfaceSystem() { freeLinsolverWorkspace(&ws); }

  void assemble(const SymMatrix &m) {
    clearBucketCounters(&ws);
    for (int k = 0; k < m.entries(); k++) ws.values[nextBucketSlot(&ws, m.cols[k] - 1, 1)] = m.vals[k];
    scratch.assign(m.entries(), 0.0);
    linsolverOrderValues(&ws, scratch.data());
  }
};

LinsolverTrace quietTrace() { return LinsolverTrace{nullptr, 1, 0, "MA57CD: KKT", 0, nullptr}; }

// [H A^T; A 0] with H positive definite (6 x 6) and A of full rank 3: six
// positive and three negative eigenvalues.
SymMatrix indefiniteKkt() {
  return kktMatrix(6, 3, randomSpd(6, 11), randomMatrix(3, 6, 12), std::vector<double>(3, 0.0));
}

TEST(LinsolverInterface, EachLayerFactorsWithItsInertiaAndSolves) {
  const SymMatrix k = indefiniteKkt();
  ASSERT_EQ(countBelow(eigenvalues(k), 0.0), 3);
  for (int kind : LAYERS) {
    SCOPED_TRACE(kind);
    CapturedContext cc;
    InterfaceSystem s(cc.ctx, kind, k, LinsolverSetup{STABLE_PIVOT, 0, 1});
    ASSERT_TRUE(linsolverAnalyse(cc.ctx, &s.ws, quietTrace()));
    EXPECT_EQ(s.ws.analysisPending, 0);
    linsolverFactor(cc.ctx, &s.ws, quietTrace());
    EXPECT_EQ(linsolverStatus(&s.ws), 0);
    EXPECT_FALSE(factorizationSingular(&s.ws));
    const Inertia in = linsolverInertia(&s.ws);
    EXPECT_EQ(in.positive, 6);
    EXPECT_EQ(in.negative, 3);
    EXPECT_EQ(in.zero, 0);
    EXPECT_EQ(linsolverNegativePivots(&s.ws), 3);
    EXPECT_EQ(kktInertiaVerdict(in, 3), INERTIA_RIGHT);
    EXPECT_EQ(kktInertiaVerdict(in, 2), INERTIA_TOO_NEGATIVE);
    EXPECT_EQ(kktInertiaVerdict(in, 4), INERTIA_TOO_FEW_NEGATIVE);

    std::vector<double> b(k.n), x(k.n), r(k.n);
    for (int i = 0; i < k.n; i++) b[i] = 1.0 + i;
    x = b;
    linsolverSolve(cc.ctx, &s.ws, x.data(), quietTrace());
    EXPECT_LT(relativeResidual(k, x, b), 1e-10);
    // The interface's residual is the same measure on the layer's values.
    const double scale = std::max(1.0, norm2(b));
    EXPECT_NEAR(linsolverResidual(cc.ctx, &s.ws, b.data(), x.data(), r.data(), scale), relativeResidual(k, x, b),
                1e-14);
    // A KKT system on MA57 refines at least twice; the others as asked.
    EXPECT_EQ(linsolverRefinementPasses(&s.ws, 0), kind == LINSOLVER_MA57 ? 2 : 0);
    EXPECT_EQ(linsolverRefinementPasses(&s.ws, 5), 5);
  }
}

// One null pivot: rank deficiency, reported apart from the negatives.
TEST(LinsolverInterface, EachLayerReportsANullPivotAsSingular) {
  const SymMatrix k = kktMatrix(3, 2, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 0, 1, 1, 0}, {0.0, 0.0});
  for (int kind : LAYERS) {
    SCOPED_TRACE(kind);
    CapturedContext cc;
    InterfaceSystem s(cc.ctx, kind, k, LinsolverSetup{STABLE_PIVOT, 0, 1});
    ASSERT_EQ(armedCall(cc.ctx, [&] {
      linsolverAnalyse(cc.ctx, &s.ws, quietTrace());
      linsolverFactor(cc.ctx, &s.ws, quietTrace());
    }), 0);
    EXPECT_TRUE(factorizationSingular(&s.ws));
    const Inertia in = linsolverInertia(&s.ws);
    EXPECT_EQ(in.negative, 1);
    EXPECT_EQ(in.zero, 1);
    EXPECT_EQ(in.positive, 3);
    EXPECT_EQ(kktInertiaVerdict(in, 1), INERTIA_SINGULAR);
  }
}

// Lengths far too short: the analysis grows them to its forecast, and an
// MA57 factorization that still finds them short grows them and factors
// again, within the one call.
TEST(LinsolverInterface, ShortFactorLengthsGrowInsideTheLayer) {
  const SymMatrix k = indefiniteKkt();
  for (int kind : {LINSOLVER_MA27, LINSOLVER_MA57}) {
    SCOPED_TRACE(kind);
    CapturedContext cc;
    InterfaceSystem s(cc.ctx, kind, k, LinsolverSetup{STABLE_PIVOT, 0, 0});
    s.ws.realFactorLength = s.ws.intFactorLength = 3;
    ASSERT_TRUE(linsolverAnalyse(cc.ctx, &s.ws, quietTrace()));
    const int64_t realForecast = s.ws.info[kind == LINSOLVER_MA27 ? 4 : 8];
    EXPECT_GE(s.ws.realFactorLength, realForecast);
    EXPECT_GT(s.ws.realFactorLength, 3);
    s.ws.realFactorLength = s.ws.intFactorLength = 3;
    linsolverFactor(cc.ctx, &s.ws, quietTrace());
    EXPECT_EQ(linsolverStatus(&s.ws), 0);
    EXPECT_EQ(linsolverInertia(&s.ws).negative, 3);
    const int64_t realUsed = s.ws.info[kind == LINSOLVER_MA27 ? 8 : 16];
    EXPECT_GE(s.ws.realFactorLength, realUsed);
  }
}

// Raising the pivot quality: a non-positive threshold of MA27/MA57 becomes
// 1e-15, and MA57 factoring without pivoting turns pivoting on; PARDISO has
// neither control.
TEST(LinsolverInterface, PivotQualityIsRaisedWhereTheLayerHasIt) {
  const SymMatrix k = indefiniteKkt();
  struct Case {
    int kind;
    bool threshold, pivotingOff;
  } cases[] = {{LINSOLVER_MA27, true, false}, {LINSOLVER_MA57, true, true}, {LINSOLVER_MKLPARDISO, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    CapturedContext cc;
    InterfaceSystem s(cc.ctx, c.kind, k, LinsolverSetup{0.0, 1, 0});
    if (c.threshold) s.ws.cntl[0] = 0.0;
    EXPECT_EQ(linsolverRaisePivot(&s.ws), c.threshold);
    if (c.threshold) EXPECT_EQ(linsolverPivotThreshold(&s.ws), 1e-15);
    EXPECT_EQ(linsolverWithoutPivoting(&s.ws), c.pivotingOff);
    EXPECT_EQ(linsolverEnablePivoting(&s.ws), c.pivotingOff);
    EXPECT_FALSE(linsolverWithoutPivoting(&s.ws));
    EXPECT_FALSE(linsolverEnablePivoting(&s.ws));  // once on, it stays on
  }
}

}  // namespace
