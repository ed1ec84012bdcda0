// Whole solves of scalable sparse problems by our interior-point solver and
// by the peer, Ipopt, in the same run: return status, iterations,
// evaluations, wall time, time per iteration, factorization share, peak
// resident memory and final objective, then the ratios ours/peer.  Each
// solve runs in a forked child, so that the peak memory (VmHWM) is that
// solver's alone and a crash or a hang (--timeout) costs one row.
//
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DONDRIX_BENCH=ON
//   cmake --build build-bench --target nlp_bench
//   build-bench/bench/nlp_bench [--problems a,b] [--sizes 1e3,1e4]
//                               [--solvers ours,cg,peer] [--timeout S] [--check]
//                               [--hessopt H]
// `ours` is our solver with Direct steps (algorithm 1), `cg` the same with
// CG steps (algorithm 2). --hessopt 6 runs ours with the limited-memory BFGS
// Hessian (at n = 1e4 by default; add 1e5 with --sizes).
#include <errno.h>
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

#include "nlp_problems.h"
#include "nlp_runner.h"

namespace {

// Sizes the default run covers: within about 10 minutes on two cores.
// n = 1e5 is asked for with --sizes.
const std::vector<int> DEFAULT_SIZES = {1000, 10000};
constexpr int CHECK_SIZE = 1000;
constexpr int DEFAULT_TIMEOUT_SECONDS = 300;

struct Settings {
  std::vector<std::string> problems = nlpProblemNames();
  std::vector<int> sizes = DEFAULT_SIZES;
  bool ours = true, cg = false, peer = true, check = false;
  int timeout = DEFAULT_TIMEOUT_SECONDS;
  int hessopt = 1;  // ours: exact Hessians unless asked otherwise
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
          "usage: nlp_bench [--problems LIST] [--sizes LIST] [--solvers ours,cg,peer] [--timeout SECONDS] [--check]\n"
          "                 [--hessopt H]\n"
          "  --problems  comma-separated, from:");
  for (const std::string &name : nlpProblemNames()) fprintf(to, " %s", name.c_str());
  fprintf(to,
          " (default: all)\n"
          "  --sizes     numbers of variables, e.g. 1e3,1e4,1e5 (default: 1e3,1e4)\n"
          "  --solvers   comma-separated from ours (Direct steps), cg (CG steps), peer; both = ours,peer\n"
          "              (default: both)\n"
          "  --timeout   limit of one solve in seconds (default: %d)\n"
          "  --check     compare every problem's derivatives with finite differences at n = %d, then stop\n"
          "  --hessopt   our Hessian option: 1 exact (default), 2 bfgs, 3 sr1, 6 lbfgs\n",
          DEFAULT_TIMEOUT_SECONDS, CHECK_SIZE);
}

// Exits with status 2 after a message on bad arguments.
Settings parseArguments(int argc, char **argv) {
  Settings s;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--check") {
      s.check = true;
    } else if (arg == "--help" || arg == "-h") {
      usage(stdout);
      exit(0);
    } else if (arg == "--problems" && hasValue) {
      s.problems = splitList(argv[++i]);
      for (const std::string &p : s.problems)
        if (std::find(nlpProblemNames().begin(), nlpProblemNames().end(), p) == nlpProblemNames().end()) {
          fprintf(stderr, "nlp_bench: unknown problem '%s'\n", p.c_str());
          usage(stderr);
          exit(2);
        }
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
      s.ours = s.cg = s.peer = false;
      for (const std::string &name : splitList(argv[++i])) {
        if (name == "ours") s.ours = true;
        else if (name == "cg") s.cg = true;
        else if (name == "peer") s.peer = true;
        else if (name == "both") s.ours = s.peer = true;
        else {
          fprintf(stderr, "nlp_bench: unknown solver '%s' (ours, cg, peer, both)\n", name.c_str());
          exit(2);
        }
      }
    } else if (arg == "--hessopt" && hasValue) {
      s.hessopt = atoi(argv[++i]);
      if (s.hessopt < 1 || s.hessopt > 6) {
        fprintf(stderr, "nlp_bench: --hessopt needs a value from 1 to 6\n");
        exit(2);
      }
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
  if (s.problems.empty() || s.sizes.empty()) {
    fprintf(stderr, "nlp_bench: nothing to run\n");
    exit(2);
  }
  return s;
}

// Peak resident size of this process in KiB, or -1.
long peakResidentKiB() {
  FILE *f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f) != nullptr)
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  fclose(f);
  return kib;
}

bool writeAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t w = write(fd, p, size);
    if (w <= 0) return false;
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

size_t readAll(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  size_t got = 0;
  while (got < size) {
    const ssize_t r = read(fd, p + got, size - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// One solve in a child process.  The child builds the problem itself, so
// that the parent's memory stays out of the child's peak.
enum class Solver { Direct, Cg, Peer };

SolveRecord solveInChild(const std::string &name, int n, Solver solver, int timeout, int hessopt) {
  SolveRecord r;
  int fds[2];
  fflush(stdout);
  fflush(stderr);
  if (pipe(fds) != 0) {
    snprintf(r.statusText, sizeof r.statusText, "pipe failed: %s", strerror(errno));
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(static_cast<unsigned>(timeout));
    SolveRecord child;
    try {
      const NlpProblem p = buildNlpProblem(name, n);
      child.n = p.n;
      if (solver == Solver::Peer)
        solvePeer(p, &child, hessopt == 6);
      else
        solveOurs(p, solver == Solver::Cg ? 2 : 1, &child, hessopt);
    } catch (const std::exception &e) {
      snprintf(child.statusText, sizeof child.statusText, "exception: %s", e.what());
      child.status = -1;
    }
    child.peakKiB = peakResidentKiB();
    const bool sent = writeAll(fds[1], &child, sizeof child);
    fflush(stdout);
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    snprintf(r.statusText, sizeof r.statusText, "fork failed: %s", strerror(errno));
    return r;
  }
  const size_t got = readAll(fds[0], &r, sizeof r);
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (got == sizeof r) return r;
  r = SolveRecord();
  r.status = -1;
  if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGALRM)
    snprintf(r.statusText, sizeof r.statusText, "no result: stopped after the %d s limit", timeout);
  else if (WIFSIGNALED(wstatus))
    snprintf(r.statusText, sizeof r.statusText, "no result: crashed (signal %d, %s)", WTERMSIG(wstatus),
             strsignal(WTERMSIG(wstatus)));
  else
    snprintf(r.statusText, sizeof r.statusText, "no result: child exited with %d", WEXITSTATUS(wstatus));
  return r;
}

void printHeader() {
  printf("%-11s %7s %-5s %6s %6s %6s %6s %6s %9s %10s %6s %8s %16s  %s\n", "problem", "n", "solver", "status",
         "iters", "f", "grad", "hess", "time[s]", "ms/iter", "fact%", "peakMiB", "objective", "status text");
}

void printRow(const std::string &problem, int n, const char *solver, const SolveRecord &r) {
  char perIter[32] = "n/a", share[16] = "n/a";
  if (r.iterations > 0) snprintf(perIter, sizeof perIter, "%.3f", 1e3 * r.wallSeconds / r.iterations);
  if (r.factorShare >= 0.0) snprintf(share, sizeof share, "%.1f", 100.0 * r.factorShare);
  printf("%-11s %7d %-5s %6d %6d %6ld %6ld %6ld %9.3f %10s %6s %8.1f %16.9e  %s\n", problem.c_str(), n, solver,
         r.status, r.iterations, r.fEvals, r.gEvals, r.hEvals, r.wallSeconds, perIter, share,
         r.peakKiB >= 0 ? r.peakKiB / 1024.0 : -1.0, r.objective, r.statusText);
}

void printRatios(const char *solver, const SolveRecord &ours, const SolveRecord &peer) {
  if (ours.iterations <= 0 || peer.iterations <= 0) {
    printf("%-11s ratio %s/peer: n/a (%s has no iterations)\n", "", solver,
           ours.iterations <= 0 ? solver : "the peer");
    return;
  }
  const double iterRatio = static_cast<double>(ours.iterations) / peer.iterations;
  const double perIterRatio = (ours.wallSeconds / ours.iterations) / (peer.wallSeconds / peer.iterations);
  printf("%-11s ratio %s/peer: iterations %.2f, time per iteration %.2f%s\n", "", solver, iterRatio, perIterRatio,
         ours.converged && peer.converged ? "" : " (not both converged)");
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
  const Settings s = parseArguments(argc, argv);
  if (s.check) return runCheck(s);

  const bool peer = s.peer && peerAvailable();
  if (s.peer && !peer) printf("The peer (Ipopt) is missing from this build: only our solver runs.\n\n");
  if (s.ours && s.hessopt != 1) printf("Our solver runs with hessopt %d.\n\n", s.hessopt);
  printHeader();
  int failures = 0;
  for (const std::string &name : s.problems)
    for (int size : s.sizes) {
      SolveRecord ours, cg, theirs;
      if (s.ours) {
        ours = solveInChild(name, size, Solver::Direct, s.timeout, s.hessopt);
        printRow(name, ours.n > 0 ? ours.n : size, "ours", ours);
        failures += !ours.converged;
      }
      if (s.cg) {
        cg = solveInChild(name, size, Solver::Cg, s.timeout, s.hessopt);
        printRow(name, cg.n > 0 ? cg.n : size, "cg", cg);
        failures += !cg.converged;
      }
      if (peer) {
        theirs = solveInChild(name, size, Solver::Peer, s.timeout, s.hessopt);
        printRow(name, theirs.n > 0 ? theirs.n : size, "peer", theirs);
      }
      if (s.ours && peer) printRatios("ours", ours, theirs);
      if (s.cg && peer) printRatios("cg", cg, theirs);
      fflush(stdout);
    }
  if ((s.ours || s.cg) && failures > 0) printf("\nOur solver did not converge on %d of the runs above.\n", failures);
  return 0;
}
