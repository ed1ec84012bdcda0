// ActiveSetState: state of the active-set and SQP methods.
#pragma once

struct ActiveSetState {
  double crossoverMaxBarrierValue;
  double *multipliers;
  int numMultipliers;
  double *activeSetStep;
  int misqpMode;
};
