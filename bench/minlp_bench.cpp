// Mixed-integer benchmark: our branch and bound against the peer Bonmin
// (B-BB) on portfolio selection with cardinality and convex facility
// location, three seeds per size, each solve in a forked child so that its
// peak memory is its own and a crash or a hang stays there.  Per instance:
// objectives, nodes, time per node; per family the geometric means of the
// node and time-per-node ratios.  Then the memory growth of our search
// between 1k and 10k processed nodes on the largest portfolio instance, and
// the time of GUB detection over 1e4 rows with 1e5 entries.  With --set
// small, the 26 small instances of smallSet() one by one, by CPU time.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "core/context.h"
#include "minlp/basics/gub_sets.h"
#include "minlp_runner.h"
#include "ondrix.h"

namespace {
// Targets of the comparison.
constexpr double OBJECTIVE_REL_TOL = 1e-6;
// Upper bounds on geometric means of ours/peer over a family, so smaller is better for us.
constexpr double NODE_RATIO_TARGET = 1.5;
constexpr double TIME_PER_NODE_RATIO_TARGET = 1.0;
// The growth in peak memory may reach this factor times the growth of the kept node records, plus
// the slack below. The printed line in memoryGrowth spells out 1.25 and 8 MB as text and must be
// changed along with them.
constexpr double GROWTH_FACTOR = 1.25;
constexpr double GROWTH_SLACK_BYTES = 8.0 * 1024 * 1024;
constexpr double GUB_SECONDS_TARGET = 0.2;
constexpr double HEURISTIC_SHARE_TARGET = 0.25;
constexpr double RELAX_STRATEGY_RATIO_TARGET = 1.05;
// Reverse communication against callbacks, time summed over the family.
constexpr double REVERSE_TIME_RATIO_TARGET = 1.1;

// The solve in a child with its output silenced, stopped after twice the
// solvers' own time limit.
bool verbose = false;  // --verbose: the children's output stays on

// User plus system time of the calling process. Called inside the child, it covers that child
// alone, because a forked process starts its usage counters at zero.
double processCpuSeconds() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The record crosses the pipe as raw bytes, so MinlpRecord must stay plain data without pointers
// or strings that own memory. The alarm leaves room for a solver to stop by its own limit first: a
// limit of 300 s gives 630 s.
MinlpRecord inChild(const std::function<MinlpRecord()> &solve, double timeLimit) {
  MinlpRecord r;
  const std::string failure =
      runInChild(&r, sizeof r, (unsigned)(2 * timeLimit + 30), !verbose, [&](void *record) {
        MinlpRecord &mine = *static_cast<MinlpRecord *>(record);
        mine = solve();
        // Both figures are taken after the solve, in the child, because the parent's own peak and
        // CPU time say nothing about it.
        mine.peakKiB = peakResidentKiB();
        mine.cpuSeconds = processCpuSeconds();
      });
  if (failure.empty()) return r;
  // After a failure the caller gets a default record with only the reason filled in. The reasons
  // for a crash or a time-out begin with "no result", which printRecord looks for.
  r = MinlpRecord{};
  snprintf(r.statusText, sizeof r.statusText, "%s", failure.c_str());
  return r;
}

// Items pass through atof before the cast, so "1e2,50" gives 100 and 50. An item that is not a
// number becomes 0.
std::vector<int> parseList(const char *text) {
  std::vector<int> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back((int)atof(item.c_str()));
  return out;
}

// Ratios are summed as logarithms, and exp(sum / count) is their geometric mean. Twice the nodes
// on one instance and half on another thus average to 1, not to 1.25.
struct Ratios {
  double logNodes = 0.0, logTimePerNode = 0.0;
  int count = 0;
  int objectiveMisses = 0;
};

void printRecord(const char *who, const MinlpRecord &r) {
  // Milliseconds of wall time per node; a record without nodes shows 0 instead of dividing by
  // zero.
  const double perNode = r.nodes > 0 ? 1e3 * r.seconds / r.nodes : 0.0;
  if (strncmp(r.statusText, "no result", 9) == 0) {
    printf("  %-5s %s\n", who, r.statusText);
    return;
  }
  printf("  %-5s %-16.16s obj %16.9e  nodes %7ld  %9.3f s  %8.3f ms/node  peak %7.1f MB\n", who, r.statusText,
         r.objective, r.nodes, r.seconds, perNode, r.peakKiB / 1024.0);
}

// "none" is refused without a message, so --families none skips the family comparisons and leaves
// just the memory and GUB measurements.
bool knownFamily(const char *family) {
  if (std::string(family) == "portfolio" || std::string(family) == "facility") return true;
  if (std::string(family) != "none") printf("unknown family %s\n", family);
  return false;
}

// The instance of a family, announced.
MinlpProblem familyInstance(const char *family, int size, int seed) {
  // Any name other than portfolio yields a facility instance, so callers check the name with
  // knownFamily first.
  MinlpProblem p = std::string(family) == "portfolio" ? portfolioProblem(size, seed) : facilityProblem(size, seed);
  printf("%s size %d seed %d (n = %d, m = %d)\n", family, size, seed, p.n, p.m);
  return p;
}

// With every mip_* option at its default: the share of the heuristic and
// rounding in our solve, and the nodes against the settings of the plain
// comparison (heuristic and rounding off, no knapsack covers).
struct DefaultShares {
  double heuristic = 0.0, rounding = 0.0, total = 0.0, logNodes = 0.0;
  int count = 0;
  void print(const char *family, int &failures) const {
    // Without a pair of finished solves there is nothing to judge, and no failure is added here.
    if (count == 0 || total <= 0.0) return;
    // A share of summed times, so long solves weigh more than short ones. For example 1.0 s of
    // heuristic and 0.5 s of rounding in 10 s give 15%, below the 25% target.
    const double share = (heuristic + rounding) / total;
    const double nodes = exp(logNodes / count);
    printf("%s with defaults: heuristic %.2f s, rounding %.2f s of %.2f s, share %.1f%% (target < %.0f%%) %s; "
           "nodes defaults/plain settings %.2f (target <= 1) %s\n",
           family, heuristic, rounding, total, 100.0 * share, 100.0 * HEURISTIC_SHARE_TARGET,
           share < HEURISTIC_SHARE_TARGET ? "met" : "MISSED", nodes, nodes <= 1.0 ? "met" : "MISSED");
    // Missing both targets still adds a single failure.
    if (share >= HEURISTIC_SHARE_TARGET || nodes > 1.0) failures++;
  }
};

// The caller has already solved the instance with the defaults and passes that record as ours;
// only the plain run is started here. The results are added to s, which the caller prints once the
// family is done.
void defaultsFigures(const MinlpProblem &p, const MinlpRunOptions &o, const MinlpRecord &ours, DefaultShares &s) {
  MinlpRunOptions plainOptions = o;
  // Everything else, the user's own options included, stays as in the run with defaults, so the
  // node ratio reflects this switch alone.
  plainOptions.allDefaults = false;
  const MinlpRecord plain = inChild([&] { return solveOurs(p, plainOptions); }, o.timeLimit);
  printRecord("plain", plain);
  printf("  ours with defaults: heuristic %.3f s, rounding %.3f s of %.3f s\n", ours.heuristicSeconds,
         ours.roundingSeconds, ours.seconds);
  // Both runs must have finished for the pair to count, and zero nodes would make the logarithm
  // below undefined.
  if (!ours.solved || !plain.solved || ours.nodes <= 0 || plain.nodes <= 0) return;
  s.heuristic += ours.heuristicSeconds;
  s.rounding += ours.roundingSeconds;
  s.total += ours.seconds;
  s.logNodes += log((double)ours.nodes / plain.nodes);
  s.count++;
}

// Runs each size and seed once per solver and judges the family as a whole at the end. Unfinished
// pairs add a failure each; missed targets add one for the family, whatever their number.
void compareFamily(const char *family, const std::vector<int> &sizes, int seeds, const MinlpRunOptions &o,
                   bool withPeer, int &failures) {
  Ratios ratios;
  DefaultShares shares;
  if (!knownFamily(family)) return;
  for (int size : sizes) {
    for (int seed = 0; seed < seeds; seed++) {
      const MinlpProblem p = familyInstance(family, size, seed);
      const MinlpRecord ours = inChild([&] { return solveOurs(p, o); }, o.timeLimit);
      printRecord("ours", ours);
      // Stands before the peer check, so the figures for the defaults are also gathered when no
      // peer runs.
      if (o.allDefaults) defaultsFigures(p, o, ours, shares);
      if (!withPeer) continue;
      const MinlpRecord peer = inChild([&] { return solvePeer(p, o); }, o.timeLimit);
      printRecord("peer", peer);
      // A time-out would compare the limit with a real solve time, and zero nodes would break the
      // divisions and logarithms below.
      if (!ours.solved || !peer.solved || ours.nodes <= 0 || peer.nodes <= 0) {
        printf("  (not compared: a solve did not finish)\n");
        failures++;
        continue;
      }
      // The difference is relative for large objectives and absolute below 1: an optimum of 200
      // allows 2e-4, one of 0.01 allows 1e-6. This keeps objectives near zero from failing on
      // rounding.
      const double rel = fabs(ours.objective - peer.objective) / fmax(1.0, fabs(peer.objective));
      const double nodeRatio = (double)ours.nodes / peer.nodes;
      // Wall time per node on each side. With 2 s for 100 nodes against 3 s for 100 nodes the
      // ratio is 0.67, in our favour even if the total time is not.
      const double tpnRatio = (ours.seconds / ours.nodes) / (peer.seconds / peer.nodes);
      printf("  objective rel. diff %.2e %s, nodes ours/peer %.2f, time per node ours/peer %.2f\n", rel,
             rel <= OBJECTIVE_REL_TOL ? "(same)" : "(DIFFERENT)", nodeRatio, tpnRatio);
      if (rel > OBJECTIVE_REL_TOL) ratios.objectiveMisses++;
      // An instance with a different objective still enters the means; it is reported through
      // objectiveMisses as well.
      ratios.logNodes += log(nodeRatio);
      ratios.logTimePerNode += log(tpnRatio);
      ratios.count++;
    }
  }
  if (o.allDefaults) shares.print(family, failures);
  // With no compared instance the means would divide by zero. The failures of unfinished pairs
  // have been added in the loop by then.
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

// Pseudo-cost (mip_branchrule 2) against strong branching (3), or any
// list of rules (--branchrule): per instance the nodes, subproblem solves
// and time of each rule side by side, the peer's beside them; per family
// the summed nodes and times.  Target: strong branching needs fewer nodes
// than pseudo-cost branching over the family.
void compareBranchRules(const char *family, const std::vector<int> &sizes, int seeds, const std::vector<int> &rules,
                        const MinlpRunOptions &o, bool withPeer, int &failures) {
  if (std::string(family) != "portfolio" && std::string(family) != "facility") return;
  // The sums are indexed by position in the rules list, not by rule number: with rules 2,3 the
  // entry 0 belongs to rule 2.
  std::vector<long> nodes(rules.size(), 0), solves(rules.size(), 0);
  std::vector<double> seconds(rules.size(), 0.0);
  long peerNodes = 0;
  int unfinished = 0;
  for (int size : sizes) {
    for (int seed = 0; seed < seeds; seed++) {
      const MinlpProblem p =
          std::string(family) == "portfolio" ? portfolioProblem(size, seed) : facilityProblem(size, seed);
      printf("%s size %d seed %d (n = %d, m = %d)\n", family, size, seed, p.n, p.m);
      for (size_t k = 0; k < rules.size(); k++) {
        // A fresh copy for each rule, so that o keeps its own branching rule for the peer's run
        // and for the next instance.
        MinlpRunOptions ruled = o;
        ruled.branchRule = rules[k];
        const MinlpRecord r = inChild([&] { return solveOurs(p, ruled); }, o.timeLimit);
        printf("  rule %d %-16.16s obj %16.9e  nodes %7ld  solves %7ld  %9.3f s\n", rules[k], r.statusText,
               r.objective, r.nodes, r.solves, r.seconds);
        // The nodes and time of an unfinished solve still enter the sums below, which is why one
        // such solve withholds the verdict on strong branching.
        if (!r.solved) unfinished++;
        nodes[k] += r.nodes;
        solves[k] += r.solves;
        seconds[k] += r.seconds;
      }
      if (!withPeer) continue;
      const MinlpRecord peer = inChild([&] { return solvePeer(p, o); }, o.timeLimit);
      printRecord("peer", peer);
      peerNodes += peer.nodes;
    }
  }
  printf("%s, summed over the family:\n", family);
  // Times are shown relative to the first rule in the list, so the order given to --branchrule
  // picks the reference.
  for (size_t k = 0; k < rules.size(); k++)
    printf("  rule %d: nodes %8ld  solves %8ld  time %9.3f s (%.2f x rule %d)\n", rules[k], nodes[k], solves[k],
           seconds[k], seconds[0] > 0.0 ? seconds[k] / seconds[0] : 0.0, rules[0]);
  if (withPeer) printf("  peer:   nodes %8ld\n", peerNodes);
  if (unfinished > 0) {
    printf("  %d solves did not finish\n", unfinished);
    // However many solves were cut off, the family gets one failure for them.
    failures++;
  }
  // Positions of the two rules in the list; a missing rule gives rules.size(). For rules 3,5 that
  // makes pseudo 2 and strong 0, and no verdict is printed.
  const size_t pseudo = std::find(rules.begin(), rules.end(), 2) - rules.begin();
  const size_t strong = std::find(rules.begin(), rules.end(), 3) - rules.begin();
  if (pseudo < rules.size() && strong < rules.size() && unfinished > 0) {
    printf("  strong against pseudo-cost branching not judged: a solve did not finish\n");
  } else if (pseudo < rules.size() && strong < rules.size()) {
    // Judged on nodes alone, and equality misses the target. The time ratio is printed for
    // information.
    const bool met = nodes[strong] < nodes[pseudo];
    printf("  strong branching nodes %ld < pseudo-cost nodes %ld: %s; time strong/pseudo-cost %.2f\n", nodes[strong],
           nodes[pseudo], met ? "met" : "MISSED", seconds[pseudo] > 0.0 ? seconds[strong] / seconds[pseudo] : 0.0);
    if (!met) failures++;
  }
  printf("\n");
}

// The mixed-integer SQP method on a family: its objective against our
// branch and bound's optimum, its time; and the relax strategy
// (mip_intvar_strategy 1) against the continuous solver on the relaxation
// loaded directly.
void misqpFamily(const char *family, const std::vector<int> &sizes, int seeds, const MinlpRunOptions &o,
                 int &failures) {
  // Four solves per instance: branch and bound, the SQP method, the relax strategy and the direct
  // relaxation. Only the last two decide the verdict; the first two give the printed gap.
  if (!knownFamily(family)) return;
  double logRatio = 0.0;
  int count = 0;
  for (int size : sizes) {
    for (int seed = 0; seed < seeds; seed++) {
      const MinlpProblem p = familyInstance(family, size, seed);
      const MinlpRecord bb = inChild([&] { return solveOurs(p, o); }, o.timeLimit);
      printRecord("bb", bb);
      // Options are added to copies, so one variant's setting does not leak into the next solve.
      MinlpRunOptions misqp = o;
      misqp.oursOptions.emplace_back("mip_method", "3");
      const MinlpRecord sqp = inChild([&] { return solveOurs(p, misqp); }, o.timeLimit);
      printRecord("misqp", sqp);
      // MISQP ends with a feasible point also when it cannot improve it
      // (-101 to -103).
      const bool sqpFeasible = sqp.solved || (sqp.status <= -101 && sqp.status >= -103);
      // The gap keeps its sign: a positive value means that the SQP objective lies above the
      // branch-and-bound one. It is printed, not judged.
      if (bb.solved && sqpFeasible)
        printf("  misqp gap to the branch-and-bound optimum %.2e (relative to max(1, |optimum|))\n",
               (sqp.objective - bb.objective) / fmax(1.0, fabs(bb.objective)));
      MinlpRunOptions relax = o;
      relax.oursOptions.emplace_back("mip_intvar_strategy", "1");
      const MinlpRecord relaxed = inChild([&] { return solveOurs(p, relax); }, o.timeLimit);
      printRecord("relax", relaxed);
      const MinlpRecord direct = inChild([&] { return solveOursRelaxed(p, o); }, o.timeLimit);
      printRecord("nlp", direct);
      // Both runs must end with status 0, and the direct time must be positive because it is the
      // divisor and the ratio goes into a logarithm.
      if (relaxed.status != 0 || direct.status != 0 || direct.seconds <= 0.0) {
        printf("  (relax strategy not compared: a solve did not finish)\n");
        failures++;
        continue;
      }
      const double ratio = relaxed.seconds / direct.seconds;
      printf("  relax strategy / direct relaxation: objectives %.9e / %.9e, time %.2f\n", relaxed.objective,
             direct.objective, ratio);
      logRatio += log(ratio);
      count++;
    }
  }
  if (count == 0) return;
  // A geometric mean over the instances: time ratios of 1.10 and 1.00 give about 1.049, just
  // within the 1.05 target.
  const double ratio = exp(logRatio / count);
  printf("%s: relax strategy / direct relaxation time, geometric mean %.2f (target <= %.2f) %s\n\n", family, ratio,
         RELAX_STRATEGY_RATIO_TARGET, ratio <= RELAX_STRATEGY_RATIO_TARGET ? "met" : "MISSED");
  if (ratio > RELAX_STRATEGY_RATIO_TARGET) failures++;
}

// The hybrid method (mip_method 2) against Bonmin's B-QG and B-Hyb on one
// family: every instance solved by the three, objectives compared with
// both peers, and the family's total time against each (target 1.0x).
void compareHqg(const char *family, const std::vector<int> &sizes, int seeds, MinlpRunOptions o, bool withPeer,
                int &failures) {
  // Unknown names are reported and "none" passes silently; in both cases nothing is counted as a
  // failure.
  if (std::string(family) != "portfolio" && std::string(family) != "facility") {
    if (std::string(family) != "none") printf("unknown family %s\n", family);
    return;
  }
  const char *const PEERS[2] = {"B-QG", "B-Hyb"};
  // Totals over the instances both sides finished, per peer.
  double oursTotal[2] = {0.0, 0.0}, peerTotal[2] = {0.0, 0.0};
  int compared[2] = {0, 0};
  int misses = 0, unfinished = 0;
  for (int size : sizes) {
    for (int seed = 0; seed < seeds; seed++) {
      const MinlpProblem p =
          std::string(family) == "portfolio" ? portfolioProblem(size, seed) : facilityProblem(size, seed);
      printf("%s size %d seed %d (n = %d, m = %d)\n", family, size, seed, p.n, p.m);
      // o came in by value, so the method and the peer algorithm can be set here without changing
      // the caller's options.
      o.method = 2;
      const MinlpRecord ours = inChild([&] { return solveOurs(p, o); }, o.timeLimit);
      printRecord("hqg", ours);
      // The number of LP masters is taken as the node count less one, held at 0 for a record
      // without nodes.
      printf("        subproblem solves %ld, LP masters %ld\n", ours.solves, ours.nodes > 0 ? ours.nodes - 1 : 0);
      if (!ours.solved) unfinished++;
      if (!withPeer) continue;
      for (int k = 0; k < 2; k++) {
        o.peerAlgorithm = PEERS[k];
        const MinlpRecord peer = inChild([&] { return solvePeer(p, o); }, o.timeLimit);
        printRecord(PEERS[k], peer);
        if (!peer.solved) {
          unfinished++;
          continue;
        }
        // Times are added only when both sides finished, and separately for each peer. The sum for
        // our side can therefore differ between the two: an instance that one peer fails is
        // missing from its total alone.
        if (ours.solved) {
          oursTotal[k] += ours.seconds;
          peerTotal[k] += peer.seconds;
          compared[k]++;
        }
        const double rel = fabs(ours.objective - peer.objective) / fmax(1.0, fabs(peer.objective));
        printf("  objective rel. diff to %s %.2e %s\n", PEERS[k], rel, rel <= OBJECTIVE_REL_TOL ? "(same)" : "(DIFFERENT)");
        if (rel > OBJECTIVE_REL_TOL) misses++;
      }
    }
  }
  printf("%s, hqg against the peers", family);
  for (int k = 0; withPeer && k < 2; k++) {
    if (compared[k] == 0) {
      printf("; %s: no instance finished by both", PEERS[k]);
      continue;
    }
    // A ratio of summed times, unlike the geometric means elsewhere, so the long instances
    // dominate. With 1 s against 2 s and 30 s against 20 s it is 31 / 22 = 1.41.
    const double ratio = oursTotal[k] / peerTotal[k];
    printf("; %s over %d instances: hqg %.3f s, peer %.3f s, ratio %.2f (target <= 1.00) %s", PEERS[k], compared[k],
           oursTotal[k], peerTotal[k], ratio, ratio <= 1.0 ? "met" : "MISSED");
    // Each peer that is faster in total adds a failure of its own; differing objectives and
    // unfinished solves together add one more.
    if (ratio > 1.0) failures++;
  }
  printf("; objectives different %d, unfinished solves %d\n\n", misses, unfinished);
  if (misses > 0 || unfinished > 0) failures++;
}

// Solves the same instance under two node limits, each in a new child, and compares the
// differences. What both runs need alike, such as the program and the model, cancels out of the
// growth.
void memoryGrowth(int size, double timeLimit, int &failures) {
  const MinlpProblem p = portfolioProblem(size, 0);
  MinlpRunOptions o;
  o.timeLimit = timeLimit;
  // Asks the solve to fill in keptBytes, the size of the node records from which the allowance is
  // computed.
  o.measureKept = true;
  MinlpRecord at[2];
  const int limits[2] = {1000, 10000};
  for (int k = 0; k < 2; k++) {
    o.maxNodes = limits[k];
    at[k] = inChild([&] { return solveOurs(p, o); }, timeLimit);
    printf("memory, portfolio %d at mip_maxnodes %d: %s, %ld nodes, peak %.1f MB, node records kept %.2f MB\n",
           size, limits[k], at[k].statusText, at[k].nodes, at[k].peakKiB / 1024.0, at[k].keptBytes / 1048576.0);
  }
  // Peaks are in KiB and the kept records in bytes, hence the factor 1024.
  const double growth = (at[1].peakKiB - at[0].peakKiB) * 1024.0;
  // If the kept records grow by 40 MB, the peak may grow by 1.25 * 40 + 8 = 58 MB. The slack keeps
  // a small search from failing on allocator noise.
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
  // An upper bound of 1 over binaries with coefficients of 1, set in jac below, is what makes each
  // row a GUB: at most one of its variables can be 1.
  std::vector<double> xLo(VARS, 0.0), xUp(VARS, 1.0), cLo(ROWS, -ODX_INFBOUND), cUp(ROWS, 1.0);
  std::vector<int> jacVars, jacCons;
  for (int r = 0; r < ROWS; r++)
    for (int k = 0; k < PER_ROW; k++) {
      jacCons.push_back(r);
      // Row r starts at column 2r and steps by 1999, wrapping at 20000. The ten offsets reach at
      // most 17991, so no column repeats within a row. Row 9999, for example, takes 19998, then
      // 1997, then 3996. Changing the constants can break this.
      jacVars.push_back((r * 2 + k * 1999) % VARS);
    }
  std::vector<double> jac(jacVars.size(), 1.0);
  ODX_context *ctx = ODX_new();
  ODX_set_int_param_by_name(ctx, "outlev", 0);
  ODX_mip_init_problem(ctx, VARS, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_LINEAR, ODX_FNTYPE_CONVEX, xType.data(),
                       xLo.data(), xUp.data(), ROWS, cType.data(), cFn.data(), cLo.data(), cUp.data(),
                       (int)jac.size(), jacVars.data(), jacCons.data(), 0, nullptr, nullptr, nullptr, nullptr);
  // The clock starts after the problem is loaded, so the set-up is left out of the measured time.
  const auto start = std::chrono::steady_clock::now();
  MINLPgubSet *set = GUBcreate(ctx, jac.data());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("GUB detection, %d rows, %zu entries: %d GUBs in %.4f s (target < %.1f s): %s\n", ROWS, jac.size(),
         GUBgetNumber(set), seconds, GUB_SECONDS_TARGET, seconds < GUB_SECONDS_TARGET ? "met" : "MISSED");
  // The count must match as well: a quick detection that overlooks rows is a failure too.
  if (seconds >= GUB_SECONDS_TARGET || GUBgetNumber(set) != ROWS) failures++;
  // The set was made from the context, so it is released first.
  GUBfree(set);
  ODX_free(&ctx);
}

// Every instance solved by callbacks and by reverse communication: the
// same nodes and subproblem solves, and the summed times compared.
void reverseVersusCallbacks(const std::vector<std::string> &families, const std::vector<int> &sizes, int seeds,
                            const MinlpRunOptions &o, int &failures) {
  // The times are summed over all the requested families, so the ratio is one figure for the whole
  // run.
  double callbackSeconds = 0.0, reverseSeconds = 0.0;
  int mismatches = 0;
  for (const std::string &family : families) {
    // Other names, "none" among them, are skipped without a message.
    if (family != "portfolio" && family != "facility") continue;
    for (int size : sizes) {
      for (int seed = 0; seed < seeds; seed++) {
        const MinlpProblem p = family == "portfolio" ? portfolioProblem(size, seed) : facilityProblem(size, seed);
        printf("%s size %d seed %d (n = %d, m = %d)\n", family.c_str(), size, seed, p.n, p.m);
        const MinlpRecord cb = inChild([&] { return solveOurs(p, o); }, o.timeLimit);
        const MinlpRecord rc = inChild([&] { return solveOursReverse(p, o); }, o.timeLimit);
        printRecord("cb", cb);
        printRecord("rc", rc);
        // Nodes and subproblem solves must agree exactly, as both interfaces should drive the same
        // search; the objective gets the relative tolerance. A solve that did not finish on either
        // side counts as a different search.
        const bool same = cb.solved && rc.solved && cb.nodes == rc.nodes && cb.solves == rc.solves &&
                          fabs(cb.objective - rc.objective) <= OBJECTIVE_REL_TOL * fmax(1.0, fabs(cb.objective));
        printf("  solves cb %ld rc %ld, time rc/cb %.3f %s\n", cb.solves, rc.solves,
               cb.seconds > 0 ? rc.seconds / cb.seconds : 0.0, same ? "(same search)" : "(DIFFERENT)");
        if (!same) mismatches++;
        // Both times are added even when the searches differ, so a large mismatch also shows in
        // the ratio.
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

// The small set side by side, instance by instance: each solve repeated
// and its least CPU time kept (the machine's load inflates the rest).
// Per instance nodes, CPU time per node and in all, the objectives and the
// time ratio ours/peer; then the geometric mean of the ratios and the
// instances where ours is slower (target: none).
void compareSet(const MinlpRunOptions &o, bool withPeer, int repeats, const std::string &only, int &failures) {
  // Runs a solve up to repeats times and keeps the whole record of the run with the least CPU
  // time, so nodes, wall time and objective belong to one run. A first run that fails is returned
  // at once; later failures are passed over. With repeats below 2 there is a single run.
  auto best = [&](const std::function<MinlpRecord()> &solve) {
    MinlpRecord r = inChild(solve, o.timeLimit);
    for (int k = 1; k < repeats && r.solved; k++) {
      const MinlpRecord again = inChild(solve, o.timeLimit);
      if (again.solved && again.cpuSeconds < r.cpuSeconds) r = again;
    }
    return r;
  };
  printf("%-10s %4s %4s %3s %3s | %6s %6s %8s %8s %8s | %6s %8s %8s %8s | %5s %5s %s\n", "family", "size", "seed",
         "n", "m", "nodes", "solves", "ms/node", "cpu s", "wall s", "peer", "ms/node", "cpu s", "wall s", "cpu", "wall",
         "objective (rel. diff)");
  double logRatio = 0.0, oursTotal = 0.0, peerTotal = 0.0;
  int compared = 0, slower = 0, misses = 0;
  for (const MinlpSetEntry &e : smallSet()) {
    const std::string name = std::string(e.family) + "-" + std::to_string(e.size) + "-" + std::to_string(e.seed);
    // The name is looked up inside the --only text, so several can be given together, as in
    // portfolio-20-0,facility-20-1. An empty text selects the whole set.
    if (!only.empty() && only.find(name) == std::string::npos) continue;
    const MinlpProblem p = familyProblem(e.family, e.size, e.seed);
    const MinlpRecord ours = best([&] { return solveOurs(p, o); });
    // Stays a default record when no peer runs; its columns are printed all the same to keep the
    // table aligned.
    MinlpRecord peer;
    if (withPeer) peer = best([&] { return solvePeer(p, o); });
    // CPU time per node, unlike printRecord, which divides the wall time.
    auto perNode = [](const MinlpRecord &r) { return r.nodes > 0 ? 1e3 * r.cpuSeconds / r.nodes : 0.0; };
    printf("%-10s %4d %4d %3d %3d | %6ld %6ld %8.3f %8.4f %8.4f | %6ld %8.3f %8.4f %8.4f |", e.family, e.size, e.seed,
           p.n, p.m, ours.nodes, ours.solves, perNode(ours), ours.cpuSeconds, ours.seconds, peer.nodes, perNode(peer),
           peer.cpuSeconds, peer.seconds);
    if (!ours.solved || (withPeer && !peer.solved)) {
      printf(" not compared: ours %s, peer %s\n", ours.statusText, peer.statusText);
      failures++;
      continue;
    }
    if (!withPeer) {
      printf("             %.9e\n", ours.objective);
      continue;
    }
    // CPU time decides the ratio and the verdict; the wall-time ratio is only shown next to it.
    const double ratio = ours.cpuSeconds / peer.cpuSeconds;
    const double rel = fabs(ours.objective - peer.objective) / fmax(1.0, fabs(peer.objective));
    printf(" %5.2f %5.2f %.9e (%.1e)%s%s\n", ratio, ours.seconds / peer.seconds, ours.objective, rel, rel > OBJECTIVE_REL_TOL ? " DIFFERENT" : "",
           ratio > 1.0 ? " slower" : "");
    if (rel > OBJECTIVE_REL_TOL) misses++;
    if (ratio > 1.0) slower++;
    logRatio += log(ratio);
    oursTotal += ours.cpuSeconds;
    peerTotal += peer.cpuSeconds;
    compared++;
  }
  // Reached without a comparison when no peer runs or no instance finished on both sides; the
  // means would divide by zero.
  if (compared == 0) return;
  printf("set: %d instances compared, objectives different in %d; CPU time ours/peer: geometric mean %.2f, "
         "total %.3f s / %.3f s; slower than the peer on %d (target 0) %s\n\n",
         compared, misses, exp(logRatio / compared), oursTotal, peerTotal, slower, slower == 0 ? "met" : "MISSED");
  // One slower instance is enough to miss the target, even with a geometric mean well below 1.
  if (misses > 0 || slower > 0) failures++;
}

void usage() {
  printf("usage: minlp_bench [--families portfolio,facility|none] [--sizes LIST] [--seeds N] [--timeout S]\n"
         "                   [--solvers ours|both] [--no-memory] [--no-gub] [--memory-size K]\n"
         "                   [--branchrule LIST] [--option NAME=VALUE ...] [--defaults] [--method misqp|hqg]\n"
         "                   [--verbose] [--rc] [--set small [--only NAMES] [--repeat R]]\n");
}
}  // namespace

int main(int argc, char **argv) {
  // Must come first: it may replace the process and run main again from the top, so work done
  // earlier would be repeated.
  runWithOneBlasThread(argv);
  std::vector<std::string> families = {"portfolio", "facility"};
  std::vector<int> sizes = {20, 50, 100, 200};
  int seeds = 3;
  double timeout = 300.0;
  bool withPeer = peerAvailable();
  bool memory = true, gub = true, reverse = false;
  int memorySize = 200;
  std::vector<int> branchRules;  // --branchrule: the rules compared instead of ours against the peer
  MinlpRunOptions o;
  bool misqp = false;
  bool hqg = false;
  std::string set, only;
  int repeats = 3;
  for (int a = 1; a < argc; a++) {
    const std::string arg = argv[a];
    const char *next = a + 1 < argc ? argv[a + 1] : nullptr;
    if (arg == "--families" && next) {
      // A given list replaces the default families instead of adding to them.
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
      // The old value stays in the condition, so "both" cannot switch on a peer that is not
      // available.
      withPeer = withPeer && std::string(next) != "ours";
      a++;
    } else if (arg == "--memory-size" && next) {
      memorySize = atoi(next);
      a++;
    } else if (arg == "--branchrule" && next) {
      branchRules = parseList(next);
      a++;
    } else if (arg == "--option" && next && strchr(next, '=') != nullptr) {
      const std::string text = next;
      // Split at the first equals sign, so the value may contain others: a=b=c sets a to "b=c".
      o.oursOptions.emplace_back(text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
      a++;
    } else if (arg == "--defaults") {
      o.allDefaults = true;
    } else if (arg == "--method" && next) {
      // Both flags are set anew, so the last --method on the command line counts.
      misqp = std::string(next) == "misqp";
      hqg = std::string(next) == "hqg";
      a++;
    } else if (arg == "--verbose") {
      verbose = true;
    } else if (arg == "--no-memory") {
      memory = false;
    } else if (arg == "--no-gub") {
      gub = false;
    } else if (arg == "--set" && next && std::string(next) == "small") {
      set = next;
      a++;
    } else if (arg == "--only" && next) {
      only = next;
      a++;
    } else if (arg == "--repeat" && next) {
      repeats = atoi(next);
      a++;
    } else if (arg == "--rc") {
      reverse = true;
    } else {
      // Also reached when an option that needs a value is the last argument, since next is then
      // null, and when --set names anything but small. Exit code 2 sets a usage error apart from a
      // missed target, which gives 1.
      usage();
      return 2;
    }
  }
  // Asks again instead of testing withPeer, which is also false after --solvers ours, where the
  // hint would be misleading.
  if (!peerAvailable())
    printf("The peer Bonmin is missing (scripts/bench-peer-setup.sh installs it); running our solver only.\n\n");
  int failures = 0;
  // Set after parsing, so the limit holds for the modes below. memoryGrowth builds its own options
  // and gets the timeout as an argument.
  o.timeLimit = timeout;
  // The small set and, after it, --rc are runs of their own: they return before the family
  // comparisons, the memory growth and the GUB detection.
  if (!set.empty()) {
    compareSet(o, withPeer, repeats, only, failures);
    return failures == 0 ? 0 : 1;
  }
  if (reverse) {
    reverseVersusCallbacks(families, sizes, seeds, o, failures);
    return failures == 0 ? 0 : 1;
  }
  for (const std::string &family : families) {
    // One comparison per family, by precedence: --method hqg or misqp goes before --branchrule,
    // and the plain comparison is the fallback.
    if (hqg)
      compareHqg(family.c_str(), sizes, seeds, o, withPeer, failures);
    else if (misqp)
      misqpFamily(family.c_str(), sizes, seeds, o, failures);
    else if (!branchRules.empty())
      compareBranchRules(family.c_str(), sizes, seeds, branchRules, o, withPeer, failures);
    else
      compareFamily(family.c_str(), sizes, seeds, o, withPeer, failures);
  }
  if (memory) memoryGrowth(memorySize, timeout, failures);
  if (gub) gubDetection(failures);
  // The failures of the comparisons add up, so a script can read from the exit code whether any
  // target was missed.
  return failures == 0 ? 0 : 1;
}
