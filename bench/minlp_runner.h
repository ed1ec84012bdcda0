// One solve of a mixed-integer benchmark problem by one solver, as plain
// data that a forked child sends back through a pipe.
#pragma once

#include "minlp_problems.h"

struct MinlpRecord {
  int status = 0;  // the solver's own code
  char statusText[96] = {};
  double objective = 0.0;
  long nodes = 0;
  long solves = 0;  // continuous subproblems
  double seconds = 0.0;  // loading and solving
  long peakKiB = -1;     // VmHWM of the child
  bool solved = false;   // an integer-feasible point with the search finished
  double keptBytes = -1.0;  // ours with --memory: bytes of the node records alive by design
};

struct MinlpRunOptions {
  double timeLimit = 300.0;
  int maxNodes = 0;  // 0: none
  bool measureKept = false;
};

// Our solver through the public header: branch and bound, mip_heuristic 1,
// mip_rounding 1, mip_knapsack 0, output off.
MinlpRecord solveOurs(const MinlpProblem &p, const MinlpRunOptions &o);
// The same solve by reverse communication: no callbacks, the requests
// answered in a loop.
MinlpRecord solveOursReverse(const MinlpProblem &p, const MinlpRunOptions &o);
// Bonmin's B-BB through its TMINLP interface; false when the peer is not
// part of this build.
bool peerAvailable();
MinlpRecord solvePeer(const MinlpProblem &p, const MinlpRunOptions &o);
