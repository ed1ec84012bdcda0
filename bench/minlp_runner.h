// One solve of a mixed-integer benchmark problem by one solver, as plain
// data that a forked child sends back through a pipe.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "minlp_problems.h"

struct MinlpRecord {
  int status = 0;  // the solver's own code
  char statusText[96] = {};
  double objective = 0.0;
  long nodes = 0;
  long solves = 0;  // ours: continuous subproblems solved
  double seconds = 0.0;  // loading and solving
  long peakKiB = -1;     // VmHWM of the child
  double cpuSeconds = 0.0;  // user + system time of the child
  bool solved = false;   // an integer-feasible point with the search finished
  double keptBytes = -1.0;  // ours with --memory: bytes of the node records alive by design
  double heuristicSeconds = 0.0;  // ours: wall time of the integer-feasible-point heuristic
  double roundingSeconds = 0.0;   // ours: wall time of rounding at the nodes
};

struct MinlpRunOptions {
  double timeLimit = 300.0;
  int maxNodes = 0;  // 0: none
  int branchRule = 0;  // ours: mip_branchrule, 0 leaves the option alone
  bool measureKept = false;
  // Every mip_* option at its default, and the peer with its default
  // heuristics (--defaults).
  bool allDefaults = false;
  // Ours: options set by name after the benchmark's own (--option NAME=VALUE).
  std::vector<std::pair<std::string, std::string>> oursOptions;
  int method = 1;                     // ours: mip_method
  const char *peerAlgorithm = "B-BB";  // the peer's bonmin.algorithm
};

// Our solver through the public header: o.method (branch and bound by
// default), mip_heuristic 1,
// mip_rounding 1, mip_knapsack 0, output off.
MinlpRecord solveOurs(const MinlpProblem &p, const MinlpRunOptions &o);
// Our continuous solver on the relaxation (every variable continuous),
// loaded directly by ODX_init_problem, with the options of --option that
// are not mip_* ones.
MinlpRecord solveOursRelaxed(const MinlpProblem &p, const MinlpRunOptions &o);
// The same solve by reverse communication: no callbacks, the requests
// answered in a loop.
MinlpRecord solveOursReverse(const MinlpProblem &p, const MinlpRunOptions &o);
// Bonmin (o.peerAlgorithm) through its TMINLP interface; false when the peer is not
// part of this build.
bool peerAvailable();
MinlpRecord solvePeer(const MinlpProblem &p, const MinlpRunOptions &o);
