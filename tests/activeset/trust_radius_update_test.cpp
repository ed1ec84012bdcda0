/*
 * Checks how the trust radii change after a step has been judged. The update reads the step's
 * norms, its ratio rho and its mode flags, and overwrites the general radius, the LP radius and
 * the integer radius DeltaI in place. The first three tests work on a bare TrustRadii, mostly one
 * radius at a time; the last one goes through the solver's active-set state.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "activeset/merit/trust_radius_update.h"
#include "test_support.h"

namespace {

// A step of the given 2-norm and infinity norm, judged with ratio rho; an
// SLQP step with a full Cauchy step of the same infinity norm.
TrustRadiusStep step(double rho, double norm2, double normInf, int accepted) {
  // Zero initialization leaves the QP, MISQP and skipped-LP flags off and normdI at 0; cases that
  // need them set them afterwards.
  TrustRadiusStep s{};
  s.rho = rho;
  s.stepNorm2 = norm2;
  s.stepNormInf = normInf;
  s.cauchyStepNorm = normInf;
  s.alphaLP = 1.0;
  s.stepAccepted = accepted;
  return s;
}

TEST(UpdateTrustRadii, Delta) {
  struct Case {
    const char *name;
    TrustRadiusStep s;
    double delta;  // Delta before: 1
    double expected;
  };
  TrustRadiusStep sqp = step(0.95, 0.2, 0.2, 1);
  sqp.qpMode = 1;
  TrustRadiusStep sqpPoor = sqp;
  sqpPoor.rho = -3.0;
  // A rejection halves the smaller of step and radius: min(1, 0.3) / 2 = 0.15, but min(1, 3) / 2 =
  // 0.5. Growth never shrinks the radius: 7 * 0.1 = 0.7 leaves it at 1. The accepted SQP step has
  // no such floor and gives 2 * 0.2 = 0.4.
  const Case cases[] = {
      {"rejected, step inside the radius", step(-1.0, 0.3, 0.3, 0), 1.0, 0.15},
      {"rejected, step beyond the radius", step(-1.0, 3.0, 3.0, 0), 1.0, 0.5},
      {"rejected, step at the radius", step(-1.0, 1.0, 1.0, 0), 1.0, 0.5},
      {"very good step grows to 7 s", step(0.9, 0.5, 0.5, 1), 1.0, 3.5},
      {"very good short step keeps Delta", step(0.95, 0.1, 0.1, 1), 1.0, 1.0},
      {"good step grows to 2 s", step(0.3, 0.8, 0.8, 1), 1.0, 1.6},
      {"poor accepted step keeps Delta", step(0.29, 0.8, 0.8, 1), 1.0, 1.0},
      {"accepted SQP step sets 2 s and may shrink", sqp, 1.0, 0.4},
      {"accepted SQP step sets 2 s whatever rho", sqpPoor, 1.0, 0.4},
      {"growth capped at the largest double", step(0.95, 1e308, 1e308, 1), 1.0, DBL_MAX},
  };
  for (const Case &tc : cases) {
    TrustRadii r{tc.delta, 1.0, 1.0};
    updateTrustRadii(tc.s, r);
    EXPECT_DOUBLE_EQ(r.trustRadius, tc.expected) << tc.name;
  }
}

TEST(UpdateTrustRadii, LpRadius) {
  struct Case {
    const char *name;
    TrustRadiusStep s;
    double expected;  // DeltaLP before: 1
  };
  TrustRadiusStep partialCauchy = step(0.5, 1.0, 1.0, 1);
  partialCauchy.alphaLP = 0.5;
  TrustRadiusStep partialNoLp = partialCauchy;
  partialNoLp.skipLpStep = 1;
  TrustRadiusStep longCauchy = step(0.5, 0.1, 0.1, 1);
  longCauchy.cauchyStepNorm = 0.5;
  // The bounds are relative to the old radius of 1. Half of 0.1 is raised to 0.1 and half of 4 is
  // cut to 1; after acceptance, 1.2 * 0.01 is raised to 0.1 and 1.2 * 10 is cut to 7. A partial
  // Cauchy step lowers the upper bound to the old radius, so 1.2 becomes 1, unless the LP step was
  // skipped.
  const Case cases[] = {
      {"rejected: half the step", step(-1.0, 1.0, 0.6, 0), 0.3},
      {"rejected: not below a tenth", step(-1.0, 0.1, 0.1, 0), 0.1},
      {"rejected: not above the radius", step(-1.0, 4.0, 4.0, 0), 1.0},
      {"accepted: 1.2 times the step", step(0.5, 0.5, 0.5, 1), 0.6},
      {"accepted: the Cauchy step when longer", longCauchy, 0.6},
      {"accepted: not below a tenth", step(0.5, 0.01, 0.01, 1), 0.1},
      {"accepted: at most 7 times", step(0.5, 10.0, 10.0, 1), 7.0},
      {"partial Cauchy step: at most the radius", partialCauchy, 1.0},
      {"partial Cauchy step without LP step: 7 times", partialNoLp, 1.2},
  };
  for (const Case &tc : cases) {
    TrustRadii r{1.0, 1.0, 1.0};
    updateTrustRadii(tc.s, r);
    EXPECT_DOUBLE_EQ(r.lpTrustRadius, tc.expected) << tc.name;
  }
}

TEST(UpdateTrustRadii, MixedIntegerRadii) {
  struct Case {
    const char *name;
    TrustRadiusStep s;
    double delta, deltaI;  // before
    double expectedDelta, expectedDeltaI;
  };
  // qpMode is set as well, to show that the MISQP rules override the SQP one: the poor step of 0.8
  // keeps Delta at 1 instead of setting it to 1.6.
  auto misqp = [](double rho, double norm2, double normInf, int accepted, double normdI) {
    TrustRadiusStep s = step(rho, norm2, normInf, accepted);
    s.misqpMode = 1;
    s.qpMode = 1;
    s.normdI = normdI;
    return s;
  };
  // DeltaI follows normdI and is rounded down to a whole number: a rejection gives floor(3 / 2) =
  // 1 or floor(1 / 2) = 0, and good growth gives floor(2 * 2.75) = 5. A 2-norm of 5 would give 0.5
  // in the rejected rows, not 0.15.
  const Case cases[] = {
      // The infinity norm measures the step; rho decides even in QP mode.
      {"rejected", misqp(-1.0, 5.0, 0.3, 0, 3.0), 1.0, 4.0, 0.15, 1.0},
      {"rejected, integers fixed next", misqp(-1.0, 5.0, 0.3, 0, 1.0), 1.0, 4.0, 0.15, 0.0},
      {"very good", misqp(0.95, 5.0, 0.5, 1, 2.0), 1.0, 4.0, 3.5, 14.0},
      {"good", misqp(0.5, 5.0, 0.8, 1, 3.0), 1.0, 4.0, 1.6, 6.0},
      {"poor: DeltaI at least 1", misqp(0.1, 5.0, 0.8, 1, 3.0), 1.0, 0.0, 1.0, 1.0},
      {"good, fractional growth floored", misqp(0.5, 5.0, 0.8, 1, 2.75), 1.0, 4.0, 1.6, 5.0},
      {"huge integer step capped", misqp(0.95, 5.0, 0.5, 1, 1e308), 1.0, 4.0, 3.5, DBL_MAX},
  };
  for (const Case &tc : cases) {
    TrustRadii r{tc.delta, 1.0, tc.deltaI};
    updateTrustRadii(tc.s, r);
    EXPECT_DOUBLE_EQ(r.trustRadius, tc.expectedDelta) << tc.name;
    EXPECT_EQ(r.DeltaI, tc.expectedDeltaI) << tc.name;
  }
  // Outside MISQP DeltaI stays as it is.
  TrustRadii r{1.0, 1.0, 4.0};
  // One rejected and one very good step, so both the shrinking and the growing branch are shown to
  // leave DeltaI alone.
  updateTrustRadii(step(-1.0, 0.3, 0.3, 0), r);
  updateTrustRadii(step(0.95, 0.3, 0.3, 1), r);
  EXPECT_EQ(r.DeltaI, 4.0);
}

TEST(UpdateTrustRadii, OnTheActiveSetState) {
  CapturedContext c;
  ActiveSetState &a = c.ctx->activeSet;
  a.trust.trustRadius = 2.0;
  a.trust.lpTrustRadius = 1.0;
  a.trust.DeltaI = 3.0;
  // The norms differ on purpose: 0.4 / 2 = 0.2 shows that the infinity norm is used for both
  // radii. normdI = 4 exceeds DeltaI = 3, so the smaller value is halved, and floor(3 / 2) = 1.
  TrustRadiusStep s = step(-1.0, 0.5, 0.4, 0);
  s.misqpMode = 1;
  s.normdI = 4.0;
  updateActiveSetTrustRadii(c.ctx->activeSet.trust, s);
  EXPECT_EQ(a.trust.trustRadius, 0.2);
  EXPECT_EQ(a.trust.lpTrustRadius, 0.2);
  EXPECT_EQ(a.trust.DeltaI, 1.0);
}

}  // namespace
