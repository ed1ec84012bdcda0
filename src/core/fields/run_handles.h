// RunHandles: the log file and the drivers of the running call.
// Owning floor: core.
#pragma once

#include <stdio.h>

struct MultiAlgRecord;
struct MultiStartRecord;
struct TunerRecord;

// Handles of the running call.
struct RunHandles {
  FILE *logFile;  // the open ondrix.log
  MultiAlgRecord *multiAlg;
  MultiStartRecord *multiStart;
  TunerRecord *tuner;
  int randomState;  // state of nextRandom, in [0, 10^8)
};
