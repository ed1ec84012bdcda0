// The trust radii of the active-set method after a step was judged: Delta
// (the EQP step), DeltaLP (the infinity-norm box of the LP step) and, in
// MISQP, the integral radius DeltaI of the integer variables.
#pragma once

#include "core/context.h"

struct TrustRadii {
  double trustRadius;    // Delta
  double lpTrustRadius;  // DeltaLP
  double DeltaI;
};

struct TrustRadiusStep {
  double rho;
  double stepNorm2;        // ||d||2
  double stepNormInf;      // ||d||inf
  double cauchyStepNorm;   // ||cauchyStep||inf
  double alphaLP;          // step length of the Cauchy step along dLP
  double normdI;           // MISQP: the largest |d_j| over integer variables
  int stepAccepted;
  int skipLpStep;
  int qpMode;
  int misqpMode;
};

// Shrinks the radii after a rejection and widens them after a good step.
void updateTrustRadii(const TrustRadiusStep &s, TrustRadii &r);
// The same on trustRadius, lpTrustRadius and DeltaI of the active-set state.
void updateActiveSetTrustRadii(AsTrustRegion &trust, const TrustRadiusStep &s);
