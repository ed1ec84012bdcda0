// Whole solves by our solver and by the peer, Ipopt, in the same run:
// return status, iterations (and ours: minor iterations; the active set: LP
// iterations), evaluations, wall time, time per iteration, factorization
// share, peak resident memory and final objective, then the ratios against
// the peer and a summary.  Each solve runs in a forked child, so that the
// peak memory (VmHWM) is that solver's alone and a crash or a hang
// (--timeout) costs one row.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON
//   cmake --build build-bench --target nlp_bench
//   build-bench/bench/nlp_bench [--problems a,b] [--sizes 1e3,1e4]
//                               [--solvers ours,cg,as,peer] [--algorithms 1,3]
//                               [--timeout S] [--check] [--hessopt H] [--no-lp-iters]
//                               [--memory]
// `ours` is our solver with Direct steps (algorithm 1), `cg` the same with
// CG steps (algorithm 2), `as` the active-set method (algorithm 3).
// --hessopt 6 runs ours with the limited-memory BFGS Hessian (at n = 1e4 by
// default; add 1e5 with --sizes).
//
// The small problems (the hs ones, a few milliseconds a solve) are timed
// warm: the child solves once untimed, then --repeats times, and reports
// the solve of median time.  A child's first solve pays the process's
// one-time costs (its first calls into each library, the BLAS thread pool
// that a fork leaves behind, first-touch page faults), tens of
// milliseconds that dwarf a solve of a few iterations and are no cost of
// an iteration; they are printed beside, as the cold first solve.
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_run.h"
#include "nlp_problems.h"
#include "nlp_runner.h"

namespace {

// Sizes the default run covers: within about 10 minutes on two cores.
// n = 1e5 is asked for with --sizes.
const std::vector<int> DEFAULT_SIZES = {1000, 10000};
// The dense-row group's table: the solve time with and without one row
// over every variable, from 1e4 to 1e6.
const std::vector<int> DEFAULT_DENSE_ROW_SIZES = {10000, 20000, 40000, 80000, 200000, 1000000};
const std::vector<int> DEFAULT_MANY_DENSE_ROWS_SIZES = {100000};
// The active set's LPs and QPs: a few thousand variables.
const std::vector<int> DEFAULT_ACTIVE_SET_SIZES = {2000, 5000};
constexpr int CHECK_SIZE = 1000;
constexpr int DEFAULT_TIMEOUT_SECONDS = 300;
// Timed warm solves of a small problem after the untimed first one.
constexpr int DEFAULT_REPEATS = 5;
constexpr int MAX_REPEATS = 1000;

// Our algorithms by option value, with the label of their rows.
struct Algorithm {
  int value;
  const char *label;
};
const Algorithm ALGORITHMS[] = {{1, "ours"}, {2, "cg"}, {3, "as"}, {4, "sqp"}};
constexpr int ACTIVE_SET = 3;

struct Settings {
  std::vector<std::string> problems;  // empty: the set of the algorithms asked for
  std::vector<int> sizes;             // empty: each kind's default sizes
  std::vector<int> algorithms = {1};  // ours, in ALGORITHMS order
  bool peer = true, check = false, lpIters = true;
  bool memory = false;  // a breakdown of each solve's resident memory
  int timeout = DEFAULT_TIMEOUT_SECONDS;
  int hessopt = 1;  // ours: exact Hessians unless asked otherwise
  int repeats = DEFAULT_REPEATS;  // small problems: timed warm solves (0: one cold solve)
};

std::vector<std::string> splitList(const char *text) {
  std::vector<std::string> out;
  std::string item;
  for (const char *s = text;; s++) {
    if (*s == ',' || *s == '\0') {
      if (!item.empty()) out.push_back(item);
      item.clear();
      if (*s == '\0') break;
    } else {
      item += *s;
    }
  }
  return out;
}

void usage(FILE *to) {
  fprintf(to,
          "usage: nlp_bench [--problems LIST] [--sizes LIST] [--solvers ours,cg,as,sqp,peer] [--algorithms 1,2,3,4]\n"
          "                 [--timeout SECONDS] [--check] [--hessopt H] [--no-lp-iters] [--memory]\n"
          "                 [--repeats N]\n"
          "  --problems    comma-separated, from:");
  for (const NlpProblemKind &kind : nlpProblemKinds())
    if (kind.set != NlpProblemSet::Classic) fprintf(to, " %s", kind.name.c_str());
  fprintf(to,
          ",\n"
          "                the problems of the solve tests' classic collection by name (HS71, Wood, ...),\n"
          "                or the groups interior, activeset, classic (that collection), denserow\n"
          "                (separable and budget) and denserows (rows2 to rows100, bilincol, mintime, duprows,\n"
          "                nearduprows)\n"
          "                (default: interior;\n"
          "                activeset when the active-set method runs)\n"
          "  --sizes       numbers of variables, e.g. 1e3,1e4,1e5 (default: 1e3,1e4 for the interior group,\n"
          "                2e3,5e3 for the active set's LPs and QPs, 1e4 to 1e6 for the denserow group,\n"
          "                1e5 for the denserows group;\n"
          "                the hs problems have their own size)\n"
          "  --solvers     comma-separated from ours (Direct steps), cg (CG steps), as (active set), peer;\n"
          "                both = ours,peer (default: both)\n"
          "  --algorithms  our algorithms to run, from 1 (Direct), 2 (CG), 3 (active set), 4 (SQP); replaces the\n"
          "                choice of ours, cg and as in --solvers (e.g. 1,3)\n"
          "  --timeout     limit of one solve in seconds (default: %d)\n"
          "  --check       compare every problem's derivatives with finite differences at n = %d, then stop\n"
          "  --hessopt     our Hessian option: 1 exact (default), 2 bfgs, 3 sr1, 6 lbfgs\n"
          "  --no-lp-iters skip the second, untimed active-set solve that counts the LP iterations\n"
          "  --memory      after each row, where the solve's resident memory went (small problems:\n"
          "                one cold solve)\n"
          "  --repeats N   small (hs) problems: after an untimed first solve, N timed solves, the median\n"
          "                reported (default: %d; 0: one cold solve, timed)\n",
          DEFAULT_TIMEOUT_SECONDS, CHECK_SIZE, DEFAULT_REPEATS);
}

const Algorithm *findAlgorithm(int value) {
  for (const Algorithm &a : ALGORITHMS)
    if (a.value == value) return &a;
  return nullptr;
}

// Values reach here only through findAlgorithm's check.
const char *labelOf(int value) { return findAlgorithm(value)->label; }

void addAlgorithm(std::vector<int> *list, int value) {
  if (std::find(list->begin(), list->end(), value) == list->end()) list->push_back(value);
  std::sort(list->begin(), list->end());
}

// Kind names and group names to kinds; exits with status 2 on an unknown name.
std::vector<std::string> problemList(const char *text) {
  std::vector<std::string> out;
  auto add = [&out](const std::string &name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  for (const std::string &item : splitList(text)) {
    if (item == "interior" || item == "activeset" || item == "classic" || item == "denserow" ||
        item == "denserows") {
      const NlpProblemSet set = item == "interior"    ? NlpProblemSet::Interior
                                : item == "activeset" ? NlpProblemSet::ActiveSet
                                : item == "denserow"  ? NlpProblemSet::DenseRow
                                : item == "denserows" ? NlpProblemSet::ManyDenseRows
                                                      : NlpProblemSet::Classic;
      for (const NlpProblemKind &kind : nlpProblemKinds())
        if (kind.set == set) add(kind.name);
    } else if (findNlpProblemKind(item) != nullptr) {
      add(item);
    } else {
      fprintf(stderr, "nlp_bench: unknown problem '%s'\n", item.c_str());
      usage(stderr);
      exit(2);
    }
  }
  return out;
}

// Exits with status 2 after a message on bad arguments.
Settings parseArguments(int argc, char **argv) {
  Settings s;
  std::vector<int> fromSolvers, fromAlgorithms;
  bool solversGiven = false, algorithmsGiven = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--check") {
      s.check = true;
    } else if (arg == "--no-lp-iters") {
      s.lpIters = false;
    } else if (arg == "--memory") {
      s.memory = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      exit(0);
    } else if (arg == "--problems" && hasValue) {
      s.problems = problemList(argv[++i]);
    } else if (arg == "--sizes" && hasValue) {
      s.sizes.clear();
      for (const std::string &text : splitList(argv[++i])) {
        char *end = nullptr;
        const double v = strtod(text.c_str(), &end);
        if (*end != '\0' || !(v >= 10 && v <= 1e7)) {
          fprintf(stderr, "nlp_bench: size '%s' is not a number from 10 to 1e7\n", text.c_str());
          exit(2);
        }
        s.sizes.push_back(static_cast<int>(v));
      }
    } else if (arg == "--solvers" && hasValue) {
      solversGiven = true;
      fromSolvers.clear();
      s.peer = false;
      for (const std::string &name : splitList(argv[++i])) {
        if (name == "ours") addAlgorithm(&fromSolvers, 1);
        else if (name == "cg") addAlgorithm(&fromSolvers, 2);
        else if (name == "as") addAlgorithm(&fromSolvers, ACTIVE_SET);
        else if (name == "sqp") addAlgorithm(&fromSolvers, 4);
        else if (name == "peer") s.peer = true;
        else if (name == "both") {
          addAlgorithm(&fromSolvers, 1);
          s.peer = true;
        } else {
          fprintf(stderr, "nlp_bench: unknown solver '%s' (ours, cg, as, sqp, peer, both)\n", name.c_str());
          exit(2);
        }
      }
    } else if (arg == "--algorithms" && hasValue) {
      algorithmsGiven = true;
      fromAlgorithms.clear();
      for (const std::string &text : splitList(argv[++i])) {
        char *end = nullptr;
        const long v = strtol(text.c_str(), &end, 10);
        if (*end != '\0' || findAlgorithm(static_cast<int>(v)) == nullptr) {
          fprintf(stderr, "nlp_bench: algorithm '%s' is not one of 1, 2, 3, 4\n", text.c_str());
          exit(2);
        }
        addAlgorithm(&fromAlgorithms, static_cast<int>(v));
      }
    } else if (arg == "--hessopt" && hasValue) {
      s.hessopt = atoi(argv[++i]);
      if (s.hessopt < 1 || s.hessopt > 6) {
        fprintf(stderr, "nlp_bench: --hessopt needs a value from 1 to 6\n");
        exit(2);
      }
    } else if (arg == "--repeats" && hasValue) {
      char *end = nullptr;
      const long v = strtol(argv[++i], &end, 10);
      if (*end != '\0' || v < 0 || v > MAX_REPEATS) {
        fprintf(stderr, "nlp_bench: --repeats needs a number from 0 to %d\n", MAX_REPEATS);
        exit(2);
      }
      s.repeats = static_cast<int>(v);
    } else if (arg == "--timeout" && hasValue) {
      s.timeout = atoi(argv[++i]);
      if (s.timeout <= 0) {
        fprintf(stderr, "nlp_bench: --timeout needs a positive number of seconds\n");
        exit(2);
      }
    } else {
      fprintf(stderr, "nlp_bench: bad argument '%s'\n", arg.c_str());
      usage(stderr);
      exit(2);
    }
  }
  if (algorithmsGiven)
    s.algorithms = fromAlgorithms;
  else if (solversGiven)
    s.algorithms = fromSolvers;
  if (s.problems.empty() && s.check) {
    for (const NlpProblemKind &kind : nlpProblemKinds()) s.problems.push_back(kind.name);
  } else if (s.problems.empty()) {
    const bool activeSet = std::find(s.algorithms.begin(), s.algorithms.end(), ACTIVE_SET) != s.algorithms.end();
    s.problems = problemList(activeSet ? "activeset" : "interior");
  }
  if (s.problems.empty() || (s.algorithms.empty() && !s.peer && !s.check)) {
    fprintf(stderr, "nlp_bench: nothing to run\n");
    exit(2);
  }
  return s;
}

// One solve in a child process.  The child builds the problem itself, so
// that the parent's memory stays out of the child's peak.  Our solver runs
// with an algorithm value; the peer and the LP-iteration count are jobs of
// their own.
constexpr int PEER_JOB = 0;
constexpr int LP_COUNT_JOB = -1;

// One solve in this process: the body of a child, and with
// NLP_BENCH_IN_PROCESS=1 the whole run (for heap profilers, which do not
// follow a fork; the peak then covers every solve so far).
void solveOnce(const NlpProblem &p, int job, int hessopt, SolveRecord *r, bool peerTimingLog = true) {
  if (job == PEER_JOB)
    solvePeer(p, r, hessopt == 6, peerTimingLog);
  else if (job == LP_COUNT_JOB)
    countActiveSetLpIterations(p, r, hessopt);
  else
    solveOurs(p, job, r, hessopt);
}

// A small problem's warm solves after the first: the record of median time,
// with the first solve's time as the cold one.  Our solves run as the cold
// one did (outlev 0); the peer's without its timing log, so that neither
// side writes anything: its factorization share is the first solve's.
SolveRecord medianWarmSolve(const NlpProblem &p, int job, int hessopt, int repeats, const SolveRecord &first) {
  std::vector<SolveRecord> runs(static_cast<size_t>(repeats));
  for (SolveRecord &r : runs) {
    r.n = p.n;
    solveOnce(p, job, hessopt, &r, false);
  }
  std::sort(runs.begin(), runs.end(),
            [](const SolveRecord &a, const SolveRecord &b) { return a.wallSeconds < b.wallSeconds; });
  SolveRecord median = runs[runs.size() / 2];
  median.coldSeconds = first.wallSeconds;
  if (job == PEER_JOB) median.factorShare = first.factorShare;
  return median;
}

SolveRecord solveHere(const std::string &name, int n, int job, int hessopt, int repeats) {
  SolveRecord child;
  try {
    const NlpProblem p = buildNlpProblem(name, n);
    child.n = p.n;
    resetMemoryTrace();
    solveOnce(p, job, hessopt, &child);
    if (repeats > 0 && job != LP_COUNT_JOB && findNlpProblemKind(name)->fixedSize)
      child = medianWarmSolve(p, job, hessopt, repeats, child);
  } catch (const std::exception &e) {
    snprintf(child.statusText, sizeof child.statusText, "exception: %s", e.what());
    child.status = -1;
  }
  child.peakKiB = peakResidentKiB();
  child.memory = memoryTrace();
  return child;
}

SolveRecord solveInChild(const std::string &name, int n, int job, const Settings &s) {
  static const bool inProcess = getenv("NLP_BENCH_IN_PROCESS") != nullptr;
  // The memory trace is of one solve.
  const int repeats = s.memory ? 0 : s.repeats;
  if (inProcess) return solveHere(name, n, job, s.hessopt, repeats);
  SolveRecord r;
  const std::string failure =
      runInChild(&r, sizeof r, static_cast<unsigned>(s.timeout), false, [&](void *record) {
        *static_cast<SolveRecord *>(record) = solveHere(name, n, job, s.hessopt, repeats);
      });
  if (failure.empty()) return r;
  r = SolveRecord();
  r.status = -1;
  snprintf(r.statusText, sizeof r.statusText, "%s", failure.c_str());
  return r;
}

// The LP iterations of an active-set run, from a second solve with the
// debug files on; a count whose solve took another number of iterations
// than the timed one is not that run's and is left out.
void addLpIterations(const std::string &name, int n, const Settings &s, SolveRecord *r) {
  const SolveRecord count = solveInChild(name, n, LP_COUNT_JOB, s);
  if (count.lpIterations >= 0 && count.iterations == r->iterations) r->lpIterations = count.lpIterations;
}

// A count or "-" when it is not available.
const char *countText(long value, char (&buf)[24]) {
  if (value < 0) return "-";
  snprintf(buf, sizeof buf, "%ld", value);
  return buf;
}

void printHeader() {
  printf("%-11s %7s %-5s %6s %6s %6s %7s %6s %6s %6s %9s %10s %6s %8s %16s  %s\n", "problem", "n", "solver",
         "status", "iters", "minor", "LPit", "f", "grad", "hess", "time[s]", "ms/iter", "fact%", "peakMiB",
         "objective", "status text");
}

void printRow(const std::string &problem, int n, const char *solver, const SolveRecord &r) {
  char perIter[32] = "n/a", share[16] = "n/a", minor[24], lp[24];
  if (r.iterations > 0) snprintf(perIter, sizeof perIter, "%.3f", 1e3 * r.wallSeconds / r.iterations);
  if (r.factorShare >= 0.0) snprintf(share, sizeof share, "%.1f", 100.0 * r.factorShare);
  printf("%-11s %7d %-5s %6d %6d %6s %7s %6ld %6ld %6ld %9.3f %10s %6s %8.1f %16.9e  %s\n", problem.c_str(), n,
         solver, r.status, r.iterations, countText(r.minorIterations, minor), countText(r.lpIterations, lp),
         r.fEvals, r.gEvals, r.hEvals, r.wallSeconds, perIter, share, r.peakKiB >= 0 ? r.peakKiB / 1024.0 : -1.0,
         r.objective, r.statusText);
}

double mib(long kib) { return kib / 1024.0; }

// The growth from one mark to the next, or "-" when either is missing.
const char *growthText(long from, long to, char (&buf)[24]) {
  if (from < 0 || to < 0) return "-";
  snprintf(buf, sizeof buf, "%+.1f", mib(to - from));
  return buf;
}

// Where the solve's resident memory went, by the marks of the trace: the
// load, the set-up up to the first analysis (presolve, the internal
// problem, the algorithm's arrays), the growth over each engine
// instance's analysis and factorizations (its factors and workspace, with
// the engine's own figures: the memory its factorization used and what it
// forecast), the resident size at the end of the solve and the peak.
void printMemory(const SolveRecord &r) {
  const MemoryTrace &t = r.memory;
  char a[24], b[24];
  const long firstAnalysis = t.engines > 0 ? t.engine[0].beforeAnalysisKiB : t.endKiB;
  printf("%-11s memory [MiB]: start %.1f, load %s, set-up %s", "", mib(t.startKiB),
         growthText(t.startKiB, t.loadedKiB, a), growthText(t.loadedKiB, firstAnalysis, b));
  const int listed = std::min(t.engines, MEMORY_TRACE_ENGINES);
  for (int k = 0; k < listed; k++) {
    const EngineMemory &e = t.engine[k];
    printf(";\n%-11s   engine %d (order %d, %lld entries, %d factorizations): %s (engine: %ld used, %ld forecast)",
           "", k + 1, e.order, e.entries, e.factorizations, growthText(e.beforeAnalysisKiB, e.afterFactorKiB, a),
           e.engineMiB, e.forecastMiB);
  }
  if (t.engines > listed) printf(";\n%-11s   %d more engine instances", "", t.engines - listed);
  printf(";\n%-11s   end of solve %.1f, peak %.1f\n", "", mib(t.endKiB), mib(r.peakKiB));
}

void printRatios(const char *solver, const SolveRecord &ours, const SolveRecord &peer) {
  if (ours.iterations <= 0 || peer.iterations <= 0) {
    printf("%-11s ratio %s/peer: n/a (%s has no iterations)\n", "", solver,
           ours.iterations <= 0 ? solver : "the peer");
    return;
  }
  const double iterRatio = static_cast<double>(ours.iterations) / peer.iterations;
  const double perIterRatio = (ours.wallSeconds / ours.iterations) / (peer.wallSeconds / peer.iterations);
  char memory[40] = "";
  if (ours.peakKiB > 0 && peer.peakKiB > 0)
    snprintf(memory, sizeof memory, ", peak memory %.2f", static_cast<double>(ours.peakKiB) / peer.peakKiB);
  printf("%-11s ratio %s/peer: iterations %.2f, time per iteration %.2f%s%s\n", "", solver, iterRatio, perIterRatio,
         memory, ours.converged && peer.converged ? "" : " (not both converged)");
  if (ours.coldSeconds > 0.0 && peer.coldSeconds > 0.0)
    printf("%-11s cold first solve: %s %.3f ms, peer %.3f ms; time per iteration %.2f\n", "", solver,
           1e3 * ours.coldSeconds, 1e3 * peer.coldSeconds,
           (ours.coldSeconds / ours.iterations) / (peer.coldSeconds / peer.iterations));
}

// The active set against the interior point: their iterations differ in
// kind, so the whole solve's time is compared.
void printActiveSetRatio(const SolveRecord &as, const SolveRecord &ip) {
  if (as.wallSeconds <= 0.0 || ip.wallSeconds <= 0.0 || !as.converged || !ip.converged) {
    printf("%-11s ratio as/ours: n/a (not both converged)\n", "");
    return;
  }
  printf("%-11s ratio as/ours: time %.2f\n", "", as.wallSeconds / ip.wallSeconds);
}

// One problem and size with the records of every solver that ran on it.
struct SummaryLine {
  std::string problem;
  int n = 0;
  std::vector<SolveRecord> ours;  // in Settings::algorithms order
  SolveRecord peer;
};

// "iters time" per solver (and for the active set the minor and LP
// iterations), * after a solve that did not converge.
constexpr int SUMMARY_ITERS_WIDTH = 6, SUMMARY_ACTIVE_SET_ITERS_WIDTH = 17;

// One solver's time per iteration over the peer's across the rows where
// both converged: the geometric mean and the worst row.
void printPerIterationSpread(const char *solver, size_t column, const std::vector<SummaryLine> &lines) {
  double logSum = 0.0, worst = 0.0;
  int count = 0;
  const SummaryLine *worstLine = nullptr;
  for (const SummaryLine &line : lines) {
    const SolveRecord &ours = line.ours[column], &peer = line.peer;
    if (!ours.converged || !peer.converged || ours.iterations <= 0 || peer.iterations <= 0) continue;
    const double ratio = (ours.wallSeconds / ours.iterations) / (peer.wallSeconds / peer.iterations);
    if (!(ratio > 0.0)) continue;
    logSum += log(ratio);
    count++;
    if (ratio > worst) {
      worst = ratio;
      worstLine = &line;
    }
  }
  if (count == 0) return;
  printf("time per iteration %s/peer over %d rows both solved: geometric mean %.2f, worst %.2f (%s, n = %d)\n",
         solver, count, exp(logSum / count), worst, worstLine->problem.c_str(), worstLine->n);
}

// Whole-solve time and peak resident memory (VmHWM) of one of our solvers
// beside the peer's, each solve in a process of its own, with the ratios;
// the last line gives the geometric mean of the time ratios and the
// largest memory ratio over the rows both solved.
void printMemoryTable(const char *solver, size_t column, const std::vector<SummaryLine> &lines) {
  printf("\nTime and peak memory, %s beside the peer; * did not converge\n", solver);
  printf("%-11s %7s | %9s %9s | %9s %9s | %6s %6s\n", "problem", "n", "time[s]", "peak[MiB]", "peer[s]", "peak[MiB]",
         "time", "memory");
  double logSum = 0.0, worstMemory = 0.0;
  int count = 0;
  for (const SummaryLine &line : lines) {
    const SolveRecord &ours = line.ours[column], &peer = line.peer;
    const double oursPeak = ours.peakKiB / 1024.0, peerPeak = peer.peakKiB / 1024.0;
    printf("%-11s %7d | %9.3f%s %8.1f | %9.3f%s %8.1f |", line.problem.c_str(), line.n, ours.wallSeconds,
           ours.converged ? " " : "*", oursPeak, peer.wallSeconds, peer.converged ? " " : "*", peerPeak);
    if (ours.converged && peer.converged && ours.wallSeconds > 0.0 && peer.wallSeconds > 0.0 && ours.peakKiB > 0 &&
        peer.peakKiB > 0) {
      const double timeRatio = ours.wallSeconds / peer.wallSeconds, memoryRatio = oursPeak / peerPeak;
      printf(" %6.2f %6.2f\n", timeRatio, memoryRatio);
      logSum += log(timeRatio);
      worstMemory = std::max(worstMemory, memoryRatio);
      count++;
    } else {
      printf(" %6s %6s\n", "-", "-");
    }
  }
  if (count > 0)
    printf("%s/peer over %d rows both solved: time geometric mean %.2f, peak memory at most %.2f\n", solver, count,
           exp(logSum / count), worstMemory);
}

void printSummary(const Settings &s, bool peer, const std::vector<SummaryLine> &lines) {
  const bool activeSet = std::find(s.algorithms.begin(), s.algorithms.end(), ACTIVE_SET) != s.algorithms.end();
  printf("\nSummary: iterations and seconds per solver%s; * did not converge\n",
         activeSet ? " (as: iterations/minor iterations/LP iterations, - not counted)" : "");
  auto itersWidth = [](bool activeSet) { return activeSet ? SUMMARY_ACTIVE_SET_ITERS_WIDTH : SUMMARY_ITERS_WIDTH; };
  std::vector<std::pair<const char *, bool>> columns;  // label, active set
  for (int value : s.algorithms) columns.push_back({labelOf(value), value == ACTIVE_SET});
  if (peer) columns.push_back({"peer", false});
  printf("%-11s %7s", "", "");
  for (const auto &c : columns) printf(" | %-*s", itersWidth(c.second) + 11, c.first);
  printf("\n%-11s %7s", "problem", "n");
  for (const auto &c : columns) printf(" | %*s %9s ", itersWidth(c.second), "iters", "time[s]");
  printf("\n");
  auto cell = [&itersWidth](const SolveRecord &r, bool activeSet) {
    char iters[64], minor[24], lp[24];
    if (activeSet)
      snprintf(iters, sizeof iters, "%d/%s/%s", r.iterations, countText(r.minorIterations, minor),
               countText(r.lpIterations, lp));
    else
      snprintf(iters, sizeof iters, "%d", r.iterations);
    printf(" | %*s %9.3f%s", itersWidth(activeSet), iters, r.wallSeconds, r.converged ? " " : "*");
  };
  for (const SummaryLine &line : lines) {
    printf("%-11s %7d", line.problem.c_str(), line.n);
    for (size_t a = 0; a < s.algorithms.size(); a++) cell(line.ours[a], s.algorithms[a] == ACTIVE_SET);
    if (peer) cell(line.peer, false);
    printf("\n");
  }
  if (peer) {
    for (size_t a = 0; a < s.algorithms.size(); a++) printPerIterationSpread(labelOf(s.algorithms[a]), a, lines);
    for (size_t a = 0; a < s.algorithms.size(); a++) printMemoryTable(labelOf(s.algorithms[a]), a, lines);
  }
}

int runCheck(const Settings &s) {
  int failed = 0;
  for (const std::string &name : s.problems) {
    const NlpProblem p = buildNlpProblem(name, CHECK_SIZE);
    std::string report;
    const bool ok = checkNlpDerivatives(p, &report);
    printf("%-11s n = %d, m = %d, Jacobian %zu, Hessian %zu entries: %s\n", name.c_str(), p.n, p.m,
           p.jacCon.size(), p.hessRow.size(), ok ? "derivatives agree" : "MISMATCH");
    if (!ok) {
      printf("%s", report.c_str());
      failed++;
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  runWithOneBlasThread(argv);
  const Settings s = parseArguments(argc, argv);
  if (s.check) return runCheck(s);

  const bool peer = s.peer && peerAvailable();
  if (s.peer && !peer) printf("The peer (Ipopt) is missing from this build: only our solver runs.\n\n");
  if (!s.algorithms.empty() && s.hessopt != 1) printf("Our solver runs with hessopt %d.\n\n", s.hessopt);
  setMemoryTrace(s.memory);
  printHeader();
  int failures = 0;
  std::vector<SummaryLine> summary;
  for (const std::string &name : s.problems) {
    const NlpProblemKind &kind = *findNlpProblemKind(name);
    std::vector<int> sizes = s.sizes;
    if (kind.fixedSize)
      sizes = {0};
    else if (sizes.empty())
      sizes = kind.set == NlpProblemSet::ActiveSet  ? DEFAULT_ACTIVE_SET_SIZES
              : kind.set == NlpProblemSet::DenseRow ? DEFAULT_DENSE_ROW_SIZES
              : kind.set == NlpProblemSet::ManyDenseRows ? DEFAULT_MANY_DENSE_ROWS_SIZES
                                                    : DEFAULT_SIZES;
    for (int size : sizes) {
      SummaryLine line;
      line.problem = name;
      line.n = size;
      for (int value : s.algorithms) {
        SolveRecord r = solveInChild(name, size, value, s);
        if (value == ACTIVE_SET && s.lpIters && r.iterations > 0) addLpIterations(name, size, s, &r);
        if (r.n > 0) line.n = r.n;
        printRow(name, r.n > 0 ? r.n : size, labelOf(value), r);
        if (s.memory) printMemory(r);
        failures += !r.converged;
        line.ours.push_back(r);
      }
      if (peer) {
        line.peer = solveInChild(name, size, PEER_JOB, s);
        if (line.peer.n > 0) line.n = line.peer.n;
        printRow(name, line.n, "peer", line.peer);
        if (s.memory) printMemory(line.peer);
        for (size_t a = 0; a < s.algorithms.size(); a++)
          printRatios(labelOf(s.algorithms[a]), line.ours[a], line.peer);
      }
      if (s.algorithms.size() > 1 && s.algorithms.front() == 1 && s.algorithms.back() == ACTIVE_SET)
        printActiveSetRatio(line.ours.back(), line.ours.front());
      summary.push_back(line);
      fflush(stdout);
    }
  }
  if (!s.algorithms.empty() && failures > 0)
    printf("\nOur solver did not converge on %d of the runs above.\n", failures);
  if (s.algorithms.size() + (peer ? 1 : 0) > 1) printSummary(s, peer, summary);
  return 0;
}
