// FindiffRCState: one reverse-communication pass of finite differences.
// Owning floor: problem.
#pragma once

struct FindiffRCState {
  int phase;  // 0 not started, 1 and 2 within a pass, -1 finished
  int varIndex;
  double savedCoord;    // the coordinate as perturbed, or as it was (forward)
  double centralCoord;  // the unperturbed coordinate during a central pair
  double savedObj;
  double *savedC;  // m values, allocated when the problem is loaded
  int *rowWork;    // m ints, allocated with savedC
  // Set at the first finite-difference gradient of the context, so that
  // the thread-count line is printed once; never reset.
  int threadLinePrinted;
};
