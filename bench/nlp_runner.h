// One solve of a benchmark problem by one solver, and what it measured.
// The record is plain data: a forked child fills it and sends its bytes back
// through a pipe.
#pragma once

#include "nlp_problems.h"

// Where a solve's resident memory went (--memory): the resident size at
// the marks of the solve and, per sparse-engine instance in the order of
// creation, the growth over its analysis and factorizations with the
// engine's own figures.  Sizes in KiB; -1 where a mark was not reached.
constexpr int MEMORY_TRACE_ENGINES = 4;
struct EngineMemory {
  int order = 0;
  long long entries = 0;
  long beforeAnalysisKiB = -1;  // resident size when its first analysis began
  long afterFactorKiB = -1;     // the largest resident size after one of its factorizations
  long engineMiB = -1;          // the engine's own count of the memory its factorization used (INFOG(22))
  long forecastMiB = -1;        // the engine's forecast for it (INFOG(17))
  int factorizations = 0;
};
struct MemoryTrace {
  long startKiB = -1;   // the problem built by the benchmark, nothing loaded yet
  long loadedKiB = -1;  // after the solver took the problem (our ODX_init_problem, the peer's CreateIpoptProblem)
  long endKiB = -1;     // after the solve, before the solver's memory is released
  int engines = 0;      // instances created (those past MEMORY_TRACE_ENGINES are not listed)
  EngineMemory engine[MEMORY_TRACE_ENGINES];
};

struct SolveRecord {
  int n = 0;                // variables of the problem built
  int status = 0;           // the solver's own return code
  char statusText[160] = {};  // its meaning, and the last log line on failure
  int iterations = -1;
  int minorIterations = -1;  // ours: every step tried, accepted or not; < 0: not available
  long lpIterations = -1;    // ours, active set: LP iterations of the subproblems; < 0: not counted
  long fEvals = 0;          // objective evaluations (ours: f and c together)
  long gEvals = 0;          // objective gradient evaluations (ours: with the Jacobian)
  long hEvals = 0;          // Hessian evaluations (products counted too)
  double wallSeconds = 0.0;    // loading the problem, solving it and releasing the solver
  double coldSeconds = -1.0;   // small problems: the child's first solve, left out of wallSeconds; < 0: none
  double factorShare = -1.0;   // share of time in factorizations; < 0: not available
  double objective = 0.0;
  long peakKiB = -1;        // VmHWM of the process that solved
  MemoryTrace memory;       // with --memory
  bool converged = false;   // the solver reports a (locally) optimal point
};

// Evaluation counts shared by the callbacks of both sides.
struct EvalCounts {
  const NlpProblem *problem = nullptr;
  long f = 0, c = 0, g = 0, jac = 0, h = 0;
  int lastIteration = -1;
};

// Wall seconds our solver's sparse-engine analyses and factorizations took
// since the last reset (bench/mumps_timing.cpp).
void resetEngineFactorTime();
double engineFactorSeconds();

// The memory trace of the solve in this process (bench/mumps_timing.cpp):
// switched on before the children are forked; the start mark is set when
// the trace is reset, the other marks by the solvers' runners.
void setMemoryTrace(bool on);
void resetMemoryTrace();
void markMemory(long MemoryTrace::*mark);
const MemoryTrace &memoryTrace();

// Our solver with the given `algorithm` (1 Interior/Direct, 2 Interior/CG,
// 3 Active Set) and Hessian option `hessopt` (1 exact, 2 bfgs, 3 sr1, 6 lbfgs).
void solveOurs(const NlpProblem &p, int algorithm, SolveRecord *r, int hessopt = 1);

// The public header has no LP-iteration counter: a second, untimed
// active-set solve with the developer debug files on reads the total from
// its LP file.  Fills r->lpIterations (-1 when the file has no total) and
// r->iterations of this solve, which should match the timed one's.
void countActiveSetLpIterations(const NlpProblem &p, SolveRecord *r, int hessopt = 1);

// False when the benchmark was built without the peer.
bool peerAvailable();
// With limitedMemory the peer approximates the Hessian by limited-memory BFGS.
// With timingLog its timing statistics are written to a scratch file and
// the factorization share read from there (they cost it 10-20% of a solve
// of a small problem).
void solvePeer(const NlpProblem &p, SolveRecord *r, bool limitedMemory = false, bool timingLog = true);
