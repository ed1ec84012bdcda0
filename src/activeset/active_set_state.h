// ActiveSetState: state of the active-set and SQP methods.
#pragma once

#include "linalg/dense_qr.h"
#include "linalg/linsolver_workspace.h"

struct ActiveSetState {
  double crossoverMaxBarrierValue;
  double *multipliers;
  int numMultipliers;
  double *activeSetStep;
  int misqpMode;
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr
};
