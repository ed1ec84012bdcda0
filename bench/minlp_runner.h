// One solve of a mixed-integer benchmark problem by one solver, as plain
// data that a forked child sends back through a pipe.
#pragma once

#include "minlp_problems.h"

struct MinlpRecord {
  int status = 0;  // the solver's own code
  char statusText[96] = {};
  double objective = 0.0;
  long nodes = 0;
  double seconds = 0.0;  // loading and solving
  long peakKiB = -1;     // VmHWM of the child
  bool solved = false;   // an integer-feasible point with the search finished
  double keptBytes = -1.0;  // ours with --memory: bytes of the node records alive by design
  long solves = -1;          // ours: continuous subproblems solved (LP masters included)
};

struct MinlpRunOptions {
  double timeLimit = 300.0;
  int maxNodes = 0;  // 0: none
  bool measureKept = false;
  int method = 1;                     // ours: mip_method
  const char *peerAlgorithm = "B-BB";  // the peer's bonmin.algorithm
};

// Our solver through the public header: o.method (branch and bound by
// default), mip_heuristic 1,
// mip_rounding 1, mip_knapsack 0, output off.
MinlpRecord solveOurs(const MinlpProblem &p, const MinlpRunOptions &o);
// Bonmin (o.peerAlgorithm) through its TMINLP interface; false when the peer is not
// part of this build.
bool peerAvailable();
MinlpRecord solvePeer(const MinlpProblem &p, const MinlpRunOptions &o);
