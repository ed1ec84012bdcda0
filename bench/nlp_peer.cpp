// The peer, Ipopt, on a benchmark problem through its C interface: MUMPS
// (its default linear solver) and its defaults, tol 1e-6, print_level 0.
// Its timing statistics go to a scratch file (not to the screen), where the
// factorization share is read; without the timing log (the benchmark's
// warm repeats) neither the statistics nor the file are asked for.  This Ipopt's MUMPS interface leaves its
// numeric-factorization timer at zero, so the share is the wall time of its
// linear-system calls less their back-solves (symbolic and numeric
// factorizations and the hand-over of the matrix) over the wall time of the
// whole algorithm, all as Ipopt measures them.
#include "nlp_runner.h"

#ifdef ONDRIX_BENCH_HAVE_IPOPT

#include <IpStdCInterface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

// Ipopt's file levels: 3 is its summary level, where the timing
// statistics and the final counts are written.
constexpr int PEER_FILE_PRINT_LEVEL = 3;

EvalCounts &countsOf(UserDataPtr u) { return *static_cast<EvalCounts *>(u); }

Bool evalF(Index, Number *x, Bool, Number *obj, UserDataPtr u) {
  countsOf(u).f++;
  *obj = countsOf(u).problem->objective(x);
  return TRUE;
}

Bool evalGradF(Index, Number *x, Bool, Number *grad, UserDataPtr u) {
  countsOf(u).g++;
  countsOf(u).problem->gradient(x, grad);
  return TRUE;
}

Bool evalG(Index, Number *x, Bool, Index, Number *g, UserDataPtr u) {
  countsOf(u).c++;
  countsOf(u).problem->constraints(x, g);
  return TRUE;
}

void copyPattern(Index nele, const std::vector<int> &rows, const std::vector<int> &cols, Index *iRow, Index *jCol) {
  for (Index e = 0; e < nele; e++) {
    iRow[e] = rows[e];
    jCol[e] = cols[e];
  }
}

Bool evalJacG(Index, Number *x, Bool, Index, Index nele, Index *iRow, Index *jCol, Number *values, UserDataPtr u) {
  const NlpProblem &p = *countsOf(u).problem;
  if (values == nullptr) {
    copyPattern(nele, p.jacCon, p.jacVar, iRow, jCol);
    return TRUE;
  }
  countsOf(u).jac++;
  p.jacobian(x, values);
  return TRUE;
}

// Ipopt takes the lower triangle: our upper pattern with rows and columns
// swapped, values in the same order.
Bool evalH(Index, Number *x, Bool, Number objFactor, Index, Number *lambda, Bool, Index nele, Index *iRow,
           Index *jCol, Number *values, UserDataPtr u) {
  const NlpProblem &p = *countsOf(u).problem;
  if (values == nullptr) {
    copyPattern(nele, p.hessCol, p.hessRow, iRow, jCol);
    return TRUE;
  }
  countsOf(u).h++;
  p.hessian(x, objFactor, lambda, values);
  return TRUE;
}

Bool intermediate(Index, Index iterCount, Number, Number, Number, Number, Number, Number, Number, Number, Index,
                  UserDataPtr u) {
  countsOf(u).lastIteration = iterCount;
  return TRUE;
}

const char *statusName(int s) {
  switch (s) {
    case Solve_Succeeded: return "Solve_Succeeded";
    case Solved_To_Acceptable_Level: return "Solved_To_Acceptable_Level";
    case Infeasible_Problem_Detected: return "Infeasible_Problem_Detected";
    case Search_Direction_Becomes_Too_Small: return "Search_Direction_Becomes_Too_Small";
    case Diverging_Iterates: return "Diverging_Iterates";
    case User_Requested_Stop: return "User_Requested_Stop";
    case Feasible_Point_Found: return "Feasible_Point_Found";
    case Maximum_Iterations_Exceeded: return "Maximum_Iterations_Exceeded";
    case Restoration_Failed: return "Restoration_Failed";
    case Error_In_Step_Computation: return "Error_In_Step_Computation";
    case Maximum_CpuTime_Exceeded: return "Maximum_CpuTime_Exceeded";
    case Not_Enough_Degrees_Of_Freedom: return "Not_Enough_Degrees_Of_Freedom";
    case Invalid_Problem_Definition: return "Invalid_Problem_Definition";
    case Invalid_Option: return "Invalid_Option";
    case Invalid_Number_Detected: return "Invalid_Number_Detected";
    case Unrecoverable_Exception: return "Unrecoverable_Exception";
    case NonIpopt_Exception_Thrown: return "NonIpopt_Exception_Thrown";
    case Insufficient_Memory: return "Insufficient_Memory";
    case Internal_Error: return "Internal_Error";
    default: return "unknown status";
  }
}

// The wall seconds of one timing-statistics line
// (" Name.....:  cpu (sys:  sys wall:  wall)"); -1 when missing.
double wallTiming(const std::string &text, const char *name) {
  const std::string key = std::string(name) + ".";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    if (at > 0 && text[at - 1] != ' ' && text[at - 1] != '\n') continue;  // a longer name ending in this one
    const size_t end = text.find('\n', at);
    const size_t wall = text.find("wall:", at);
    if (wall == std::string::npos || wall > end) return -1.0;
    return strtod(text.c_str() + wall + 5, nullptr);
  }
  return -1.0;
}

std::string readAndRemove(const char *path) {
  std::string text;
  if (FILE *f = fopen(path, "r")) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    fclose(f);
  }
  if (getenv("NLP_BENCH_KEEP_PEER_LOG") == nullptr) unlink(path);
  return text;
}

}  // namespace

bool peerAvailable() { return true; }

void solvePeer(const NlpProblem &p, SolveRecord *r, bool limitedMemory, bool timingLog) {
  EvalCounts counts;
  counts.problem = &p;
  // Ipopt takes non-const arrays; it copies them.
  std::vector<double> xLo(p.xLo), xUp(p.xUp), cLo(p.cLo), cUp(p.cUp), x(p.x0);
  char logPath[] = "/tmp/nlp_bench_ipopt_XXXXXX";
  const int fd = timingLog ? mkstemp(logPath) : -1;
  if (fd >= 0) close(fd);

  const auto start = std::chrono::steady_clock::now();
  IpoptProblem nlp = CreateIpoptProblem(p.n, xLo.data(), xUp.data(), p.m, cLo.data(), cUp.data(),
                                        static_cast<Index>(p.jacCon.size()), static_cast<Index>(p.hessRow.size()),
                                        0, evalF, evalG, evalGradF, evalJacG, evalH);
  markMemory(&MemoryTrace::loadedKiB);
  if (nlp == nullptr) {
    r->status = Invalid_Problem_Definition;
    snprintf(r->statusText, sizeof r->statusText, "CreateIpoptProblem failed");
    if (fd >= 0) unlink(logPath);
    return;
  }
  char tol[] = "tol", printLevel[] = "print_level", banner[] = "sb", yes[] = "yes",
       timing[] = "print_timing_statistics";
  AddIpoptNumOption(nlp, tol, 1e-6);
  AddIpoptIntOption(nlp, printLevel, 0);
  AddIpoptStrOption(nlp, banner, yes);  // no banner on stdout
  if (fd >= 0) AddIpoptStrOption(nlp, timing, yes);
  // Against our limited-memory BFGS the peer runs its own limited-memory
  // quasi-Newton Hessian, so both sides skip second derivatives.
  char approximation[] = "hessian_approximation", limited[] = "limited-memory";
  // A kind known through Hessian products alone has no Hessian to give.
  if (limitedMemory || p.hessianVector) AddIpoptStrOption(nlp, approximation, limited);
  // NLP_BENCH_PEER_PRINT_LEVEL (with NLP_BENCH_KEEP_PEER_LOG) raises the
  // file level, e.g. 5 for the peer's iteration lines.
  const char *levelText = getenv("NLP_BENCH_PEER_PRINT_LEVEL");
  const int fileLevel = levelText != nullptr ? atoi(levelText) : PEER_FILE_PRINT_LEVEL;
  if (fd >= 0) OpenIpoptOutputFile(nlp, logPath, fileLevel);
  SetIntermediateCallback(nlp, intermediate);
  const int status = IpoptSolve(nlp, x.data(), nullptr, &r->objective, nullptr, nullptr, nullptr, &counts);
  markMemory(&MemoryTrace::endKiB);
  FreeIpoptProblem(nlp);
  r->wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  r->status = status;
  r->converged = status == Solve_Succeeded || status == Solved_To_Acceptable_Level;
  snprintf(r->statusText, sizeof r->statusText, "%s", statusName(status));
  r->iterations = counts.lastIteration;
  r->fEvals = counts.f;
  r->gEvals = counts.g;
  r->hEvals = counts.h;
  if (fd >= 0) {
    const std::string log = readAndRemove(logPath);
    const double linearSolves = wallTiming(log, "StdAugSystemSolverMultiSolve");
    const double backSolves = wallTiming(log, "LinearSystemBackSolve");
    const double overall = wallTiming(log, "OverallAlgorithm");
    if (linearSolves >= 0.0 && backSolves >= 0.0 && overall > 0.0)
      r->factorShare = (linearSolves - backSolves) / overall;
  }
}

#else

bool peerAvailable() { return false; }
void solvePeer(const NlpProblem &, SolveRecord *, bool, bool) {}

#endif
