// ActiveSetState: state of the active-set and SQP methods.
#pragma once

#include "linalg/dense_qr.h"
#include "linalg/linsolver_workspace.h"

struct ActiveSetState {
  double stepNorm;  // norm of the last step; a crossover starts it at the barrier's largest step component
  double *multipliers;  // the last numCompPairs entries belong to the complementarity pairs
  int numMultipliers;
  double *activeSetStep;  // step of the last accepted iteration (at least n')
  // Quasi-Newton work vectors y, Bs and r (at least n').
  double *qnWorkY;
  double *qnWorkBs;
  double *qnWorkR;
  int misqpMode;
  // Best mixed-integer point: x (n), its objective and c (m).
  double *misqpBestX;
  double misqpBestObj;
  double *misqpBestC;
  LinsolverWorkspace augSystem;
  LinsolverWorkspace kktSystem;
  DenseQRFactor qrFactor;  // used when the linear solver resolves to qr
};
