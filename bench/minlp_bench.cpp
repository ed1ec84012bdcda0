// Mixed-integer benchmark: our branch and bound against the peer Bonmin
// (B-BB) on portfolio selection with cardinality and convex facility
// location, three seeds per size, each solve in a forked child so that its
// peak memory is its own and a crash or a hang stays there.  Per instance:
// objectives, nodes, time per node; per family the geometric means of the
// node and time-per-node ratios.  Then the memory growth of our search
// between 1k and 10k processed nodes on the largest portfolio instance, and
// the time of GUB detection over 1e4 rows with 1e5 entries.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "core/context.h"
#include "minlp/gub_sets.h"
#include "minlp_runner.h"
#include "ondrix.h"

namespace {
// Targets of the comparison.
constexpr double OBJECTIVE_REL_TOL = 1e-6;
constexpr double NODE_RATIO_TARGET = 1.5;
constexpr double TIME_PER_NODE_RATIO_TARGET = 1.0;
constexpr double GROWTH_FACTOR = 1.25;
constexpr double GROWTH_SLACK_BYTES = 8.0 * 1024 * 1024;
constexpr double GUB_SECONDS_TARGET = 0.2;
// Reverse communication against callbacks, time summed over the family.
constexpr double REVERSE_TIME_RATIO_TARGET = 1.1;

// The solve in a child with its output silenced, stopped after twice the
// solvers' own time limit.
MinlpRecord inChild(const std::function<MinlpRecord()> &solve, double timeLimit) {
  MinlpRecord r;
  const std::string failure =
      runInChild(&r, sizeof r, (unsigned)(2 * timeLimit + 30), true, [&](void *record) {
        MinlpRecord &mine = *static_cast<MinlpRecord *>(record);
        mine = solve();
        mine.peakKiB = peakResidentKiB();
      });
  if (failure.empty()) return r;
  r = MinlpRecord{};
  snprintf(r.statusText, sizeof r.statusText, "%s", failure.c_str());
  return r;
}

std::vector<int> parseList(const char *text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back((int)atof(item.c_str()));
  return out;
}

struct Ratios {
  double logNodes = 0.0, logTimePerNode = 0.0;
  int count = 0;
  int objectiveMisses = 0;
};

void printRecord(const char *who, const MinlpRecord &r) {
  const double perNode = r.nodes > 0 ? 1e3 * r.seconds / r.nodes : 0.0;
  printf("  %-5s %-16.16s obj %16.9e  nodes %7ld  %9.3f s  %8.3f ms/node  peak %7.1f MB\n", who, r.statusText,
         r.objective, r.nodes, r.seconds, perNode, r.peakKiB / 1024.0);
}

void compareFamily(const char *family, const std::vector<int> &sizes, int seeds, const MinlpRunOptions &o,
                   bool withPeer, int &failures) {
  Ratios ratios;
  if (std::string(family) != "portfolio" && std::string(family) != "facility") {
    if (std::string(family) != "none") printf("unknown family %s\n", family);
    return;
  }
  for (int size : sizes) {
    for (int seed = 0; seed < seeds; seed++) {
      const MinlpProblem p =
          std::string(family) == "portfolio" ? portfolioProblem(size, seed) : facilityProblem(size, seed);
      printf("%s size %d seed %d (n = %d, m = %d)\n", family, size, seed, p.n, p.m);
      const MinlpRecord ours = inChild([&] { return solveOurs(p, o); }, o.timeLimit);
      printRecord("ours", ours);
      if (!withPeer) continue;
      const MinlpRecord peer = inChild([&] { return solvePeer(p, o); }, o.timeLimit);
      printRecord("peer", peer);
      if (!ours.solved || !peer.solved || ours.nodes <= 0 || peer.nodes <= 0) {
        printf("  (not compared: a solve did not finish)\n");
        failures++;
        continue;
      }
      const double rel = fabs(ours.objective - peer.objective) / fmax(1.0, fabs(peer.objective));
      const double nodeRatio = (double)ours.nodes / peer.nodes;
      const double tpnRatio = (ours.seconds / ours.nodes) / (peer.seconds / peer.nodes);
      printf("  objective rel. diff %.2e %s, nodes ours/peer %.2f, time per node ours/peer %.2f\n", rel,
             rel <= OBJECTIVE_REL_TOL ? "(same)" : "(DIFFERENT)", nodeRatio, tpnRatio);
      if (rel > OBJECTIVE_REL_TOL) ratios.objectiveMisses++;
      ratios.logNodes += log(nodeRatio);
      ratios.logTimePerNode += log(tpnRatio);
      ratios.count++;
    }
  }
  if (!withPeer || ratios.count == 0) return;
  const double nodes = exp(ratios.logNodes / ratios.count);
  const double tpn = exp(ratios.logTimePerNode / ratios.count);
  printf("%s: %d instances compared, objectives different in %d; geometric means ours/peer: nodes %.2f (target "
         "<= %.2f) %s, time per node %.2f (target <= %.2f) %s\n\n",
         family, ratios.count, ratios.objectiveMisses, nodes, NODE_RATIO_TARGET,
         nodes <= NODE_RATIO_TARGET ? "met" : "MISSED", tpn, TIME_PER_NODE_RATIO_TARGET,
         tpn <= TIME_PER_NODE_RATIO_TARGET ? "met" : "MISSED");
  if (ratios.objectiveMisses > 0 || nodes > NODE_RATIO_TARGET || tpn > TIME_PER_NODE_RATIO_TARGET) failures++;
}

void memoryGrowth(int size, double timeLimit, int &failures) {
  const MinlpProblem p = portfolioProblem(size, 0);
  MinlpRunOptions o;
  o.timeLimit = timeLimit;
  o.measureKept = true;
  MinlpRecord at[2];
  const int limits[2] = {1000, 10000};
  for (int k = 0; k < 2; k++) {
    o.maxNodes = limits[k];
    at[k] = inChild([&] { return solveOurs(p, o); }, timeLimit);
    printf("memory, portfolio %d at mip_maxnodes %d: %s, %ld nodes, peak %.1f MB, node records kept %.2f MB\n",
           size, limits[k], at[k].statusText, at[k].nodes, at[k].peakKiB / 1024.0, at[k].keptBytes / 1048576.0);
  }
  const double growth = (at[1].peakKiB - at[0].peakKiB) * 1024.0;
  const double allowed = GROWTH_FACTOR * (at[1].keptBytes - at[0].keptBytes) + GROWTH_SLACK_BYTES;
  printf("memory growth %.2f MB, allowed %.2f MB (1.25 x kept records + 8 MB): %s\n\n", growth / 1048576.0,
         allowed / 1048576.0, growth <= allowed ? "met" : "MISSED");
  if (growth > allowed) failures++;
}

// 1e4 rows of 10 binaries each (1e5 entries) over 2e4 binaries, every row
// a GUB; detection alone is timed, on the library's internal entry.
void gubDetection(int &failures) {
  constexpr int ROWS = 10000, PER_ROW = 10, VARS = 20000;
  std::vector<int> xType(VARS, ODX_VARTYPE_BINARY), cType(ROWS, ODX_CONTYPE_LINEAR), cFn(ROWS, ODX_FNTYPE_CONVEX);
  std::vector<double> xLo(VARS, 0.0), xUp(VARS, 1.0), cLo(ROWS, -ODX_INFBOUND), cUp(ROWS, 1.0);
  std::vector<int> jacVars, jacCons;
  for (int r = 0; r < ROWS; r++)
    for (int k = 0; k < PER_ROW; k++) {
      jacCons.push_back(r);
      jacVars.push_back((r * 2 + k * 1999) % VARS);
    }
  std::vector<double> jac(jacVars.size(), 1.0);
  ODX_context *ctx = ODX_new();
  ODX_set_int_param_by_name(ctx, "outlev", 0);
  ODX_mip_init_problem(ctx, VARS, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_LINEAR, ODX_FNTYPE_CONVEX, xType.data(),
                       xLo.data(), xUp.data(), ROWS, cType.data(), cFn.data(), cLo.data(), cUp.data(),
                       (int)jac.size(), jacVars.data(), jacCons.data(), 0, nullptr, nullptr, nullptr, nullptr);
  const auto start = std::chrono::steady_clock::now();
  MINLPgubSet *set = GUBcreate(ctx, jac.data());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("GUB detection, %d rows, %zu entries: %d GUBs in %.4f s (target < %.1f s): %s\n", ROWS, jac.size(),
         GUBgetNumber(set), seconds, GUB_SECONDS_TARGET, seconds < GUB_SECONDS_TARGET ? "met" : "MISSED");
  if (seconds >= GUB_SECONDS_TARGET || GUBgetNumber(set) != ROWS) failures++;
  GUBfree(set);
  ODX_free(&ctx);
}

// Every instance solved by callbacks and by reverse communication: the
// same nodes and subproblem solves, and the summed times compared.
void reverseVersusCallbacks(const std::vector<std::string> &families, const std::vector<int> &sizes, int seeds,
                            const MinlpRunOptions &o, int &failures) {
  double callbackSeconds = 0.0, reverseSeconds = 0.0;
  int mismatches = 0;
  for (const std::string &family : families) {
    if (family != "portfolio" && family != "facility") continue;
    for (int size : sizes) {
      for (int seed = 0; seed < seeds; seed++) {
        const MinlpProblem p = family == "portfolio" ? portfolioProblem(size, seed) : facilityProblem(size, seed);
        printf("%s size %d seed %d (n = %d, m = %d)\n", family.c_str(), size, seed, p.n, p.m);
        const MinlpRecord cb = inChild([&] { return solveOurs(p, o); }, o.timeLimit);
        const MinlpRecord rc = inChild([&] { return solveOursReverse(p, o); }, o.timeLimit);
        printRecord("cb", cb);
        printRecord("rc", rc);
        const bool same = cb.solved && rc.solved && cb.nodes == rc.nodes && cb.solves == rc.solves &&
                          fabs(cb.objective - rc.objective) <= OBJECTIVE_REL_TOL * fmax(1.0, fabs(cb.objective));
        printf("  solves cb %ld rc %ld, time rc/cb %.3f %s\n", cb.solves, rc.solves,
               cb.seconds > 0 ? rc.seconds / cb.seconds : 0.0, same ? "(same search)" : "(DIFFERENT)");
        if (!same) mismatches++;
        callbackSeconds += cb.seconds;
        reverseSeconds += rc.seconds;
      }
    }
  }
  const double ratio = callbackSeconds > 0 ? reverseSeconds / callbackSeconds : 0.0;
  printf("reverse communication: %d instances with a different search; time %.3f s against %.3f s by "
         "callbacks, ratio %.3f (target <= %.2f) %s\n\n",
         mismatches, reverseSeconds, callbackSeconds, ratio, REVERSE_TIME_RATIO_TARGET,
         ratio <= REVERSE_TIME_RATIO_TARGET ? "met" : "MISSED");
  if (mismatches > 0 || ratio > REVERSE_TIME_RATIO_TARGET) failures++;
}

void usage() {
  printf("usage: minlp_bench [--families portfolio,facility|none] [--sizes LIST] [--seeds N] [--timeout S]\n"
         "                   [--solvers ours|both] [--no-memory] [--no-gub] [--memory-size K] [--rc]\n");
}
}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> families = {"portfolio", "facility"};
  std::vector<int> sizes = {20, 50, 100, 200};
  int seeds = 3;
  double timeout = 300.0;
  bool withPeer = peerAvailable();
  bool memory = true, gub = true, reverse = false;
  int memorySize = 200;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    const char *next = a + 1 < argc ? argv[a + 1] : nullptr;
    if (arg == "--families" && next) {
      families.clear();
      std::stringstream in(next);
      std::string item;
      while (std::getline(in, item, ',')) families.push_back(item);
      a++;
    } else if (arg == "--sizes" && next) {
      sizes = parseList(next);
      a++;
    } else if (arg == "--seeds" && next) {
      seeds = atoi(next);
      a++;
    } else if (arg == "--timeout" && next) {
      timeout = atof(next);
      a++;
    } else if (arg == "--solvers" && next) {
      withPeer = withPeer && std::string(next) != "ours";
      a++;
    } else if (arg == "--memory-size" && next) {
      memorySize = atoi(next);
      a++;
    } else if (arg == "--no-memory") {
      memory = false;
    } else if (arg == "--no-gub") {
      gub = false;
    } else if (arg == "--rc") {
      reverse = true;
    } else {
      usage();
      return 2;
    }
  }
  if (!peerAvailable())
    printf("The peer Bonmin is missing (scripts/bench-peer-setup.sh installs it); running our solver only.\n\n");
  int failures = 0;
  MinlpRunOptions o;
  o.timeLimit = timeout;
  if (reverse) {
    reverseVersusCallbacks(families, sizes, seeds, o, failures);
    return failures == 0 ? 0 : 1;
  }
  for (const std::string &family : families) compareFamily(family.c_str(), sizes, seeds, o, withPeer, failures);
  if (memory) memoryGrowth(memorySize, timeout, failures);
  if (gub) gubDetection(failures);
  return failures == 0 ? 0 : 1;
}
