// FindiffRCState: one reverse-communication pass of finite differences.
#pragma once

struct FindiffRCState {
  int phase;  // 0 not started, 1 and 2 within a pass, -1 finished
  int varIndex;
  double savedCoord;
  double centralCoord;
  double savedObj;
  double *savedC;  // m values, allocated when the problem is loaded
  int *rowWork;    // m ints, allocated with savedC
};

// Frees the saved constraint values and the row work array.
void releaseFindiffState(FindiffRCState &state);
