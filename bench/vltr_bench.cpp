// The optimizer library's stand-in against the COIN-OR codes it drives,
// called directly in the same run on the same arrays:
//   lp    a sparse LP (--cols columns, half as many rows) built by VLTRloadlp
//         and solved by the dual simplex without presolve, against
//         ClpSimplex::loadProblem + dual();
//   mip   a multi-row knapsack of --binaries binaries by VLTRmipoptimize
//         against CbcModel::branchAndBound with the same gap and node limit;
//   rows  --rows rows of 5 entries appended one per VLTRaddrows64 call
//         against one call appending them all.
// Prints the times, their ratio against the target and whether the
// optimum agrees; exit status 1 when a target or an optimum is missed.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <coin/CbcModel.hpp>
#include <coin/ClpSimplex.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "vltr.h"
#include "vltr_bench_kit.h"

namespace {

using vltr_bench::bestOfBoth;
using vltr_bench::Rng;
using vltr_bench::seconds;

using vltr_bench::Lp;

bool report(const char *what, double ours, double peer, double target, double ourValue, double peerValue) {
  const double ratio = ours / peer;
  const bool agree = std::fabs(ourValue - peerValue) <= 1e-6 * std::max(1.0, std::fabs(peerValue));
  printf("%-5s stand-in %9.4f s  peer %9.4f s  ratio %5.2f (target <= %.1f) %s  objective %.9g vs %.9g %s\n", what,
         ours, peer, ratio, target, ratio <= target ? "met" : "MISSED", ourValue, peerValue,
         agree ? "agree" : "DIFFER");
  fflush(stdout);
  return ratio <= target && agree;
}

bool benchLp(int ncols, int reps) {
  const Lp lp = vltr_bench::bandedLp(ncols, ncols / 2, 4, 12345);
  double ourValue = 0, peerValue = 0;
  auto oursRun = [&] {
    VLTRprob prob = nullptr;
    VLTRcreateprob(&prob);
    VLTRsetintcontrol(prob, VLTR_PRESOLVE, 0);
    VLTRloadlp(prob, "lp", lp.ncols, lp.nrows, lp.type.data(), lp.rhs.data(), nullptr, lp.obj.data(), lp.start.data(),
               nullptr, lp.index.data(), lp.value.data(), lp.lower.data(), lp.upper.data());
    if (VLTRlpoptimize(prob, "d") != 0) printf("lp: the stand-in failed\n");
    VLTRgetdblattrib(prob, VLTR_LPOBJVAL, &ourValue);
    VLTRdestroyprob(prob);
  };
  auto peerRun = [&] {
    ClpSimplex model;
    model.setLogLevel(0);
    // The stand-in's default tolerances (controls feastol and optimalitytol).
    model.setPrimalTolerance(1e-6);
    model.setDualTolerance(1e-6);
    std::vector<double> rowLower(lp.nrows, -COIN_DBL_MAX);
    model.loadProblem(lp.ncols, lp.nrows, lp.start.data(), lp.index.data(), lp.value.data(), lp.lower.data(),
                      lp.upper.data(), lp.obj.data(), rowLower.data(), lp.rhs.data());
    model.dual();
    peerValue = model.objectiveValue();
  };
  double ours = 0, peer = 0;
  bestOfBoth(reps, oursRun, peerRun, &ours, &peer);
  return report("lp", ours, peer, 1.1, ourValue, peerValue);
}

bool benchMip(int binaries, int reps) {
  // max v.x over a few knapsack rows, x binary.
  Rng rng{777};
  const int nrows = 5;
  Lp lp;
  lp.ncols = binaries;
  lp.nrows = nrows;
  std::vector<double> rowSum(nrows, 0.0);
  for (int j = 0; j < binaries; ++j) {
    lp.start.push_back(static_cast<int>(lp.index.size()));
    for (int i = 0; i < nrows; ++i) {
      const double w = 5 + rng.below(40);
      lp.index.push_back(i);
      lp.value.push_back(w);
      rowSum[i] += w;
    }
    lp.obj.push_back(-(10 + rng.below(30)));  // minimize the negated value
    lp.lower.push_back(0);
    lp.upper.push_back(1);
  }
  lp.start.push_back(static_cast<int>(lp.index.size()));
  for (int i = 0; i < nrows; ++i) {
    lp.rhs.push_back(std::floor(rowSum[i] / 3));
    lp.type.push_back('L');
  }
  const int nodeLimit = 20000;
  const double gap = 1e-4;
  double ourValue = 0, peerValue = 0;
  int ourNodes = 0, peerNodes = 0;
  auto oursRun = [&] {
    VLTRprob prob = nullptr;
    VLTRcreateprob(&prob);
    VLTRloadlp(prob, "mip", lp.ncols, lp.nrows, lp.type.data(), lp.rhs.data(), nullptr, lp.obj.data(), lp.start.data(),
               nullptr, lp.index.data(), lp.value.data(), lp.lower.data(), lp.upper.data());
    std::vector<int> cols(binaries);
    for (int j = 0; j < binaries; ++j) cols[j] = j;
    std::string types(binaries, 'B');
    VLTRchgcoltype(prob, binaries, cols.data(), types.data());
    VLTRsetintcontrol(prob, VLTR_MAXMIPNODES, nodeLimit);
    VLTRsetdblcontrol(prob, VLTR_MIPRELGAP, gap);
    if (VLTRmipoptimize(prob, "") != 0) printf("mip: the stand-in failed\n");
    VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &ourValue);
    VLTRgetintattrib(prob, VLTR_MIPNODES, &ourNodes);
    VLTRdestroyprob(prob);
  };
  auto peerRun = [&] {
    std::vector<double> rowLower(lp.nrows, -COIN_DBL_MAX);
    OsiClpSolverInterface solver;
    solver.messageHandler()->setLogLevel(0);
    solver.setDblParam(OsiPrimalTolerance, 1e-6);
    solver.setDblParam(OsiDualTolerance, 1e-6);
    solver.loadProblem(lp.ncols, lp.nrows, lp.start.data(), lp.index.data(), lp.value.data(), lp.lower.data(),
                       lp.upper.data(), lp.obj.data(), rowLower.data(), lp.rhs.data());
    for (int j = 0; j < binaries; ++j) solver.setInteger(j);
    CbcModel model(solver);
    model.setLogLevel(0);
    model.setMaximumNodes(nodeLimit);
    model.setAllowableFractionGap(gap);
    model.branchAndBound();
    peerValue = model.getObjValue();
    peerNodes = model.getNodeCount();
  };
  double ours = 0, peer = 0;
  bestOfBoth(reps, oursRun, peerRun, &ours, &peer);
  printf("mip   nodes: stand-in %d, peer %d\n", ourNodes, peerNodes);
  return report("mip", ours, peer, 1.1, ourValue, peerValue);
}

bool benchRows(int nrows, int reps) {
  const int ncols = nrows;
  Rng rng{99};
  std::vector<int> cols;
  std::vector<double> values;
  std::vector<int64_t> starts;
  for (int i = 0; i < nrows; ++i) {
    starts.push_back(static_cast<int64_t>(cols.size()));
    for (int k = 0; k < 5; ++k) {
      cols.push_back((i + k * 7919) % ncols);
      values.push_back(1 + rng.below(9));
    }
  }
  std::vector<char> types(nrows, 'L');
  std::vector<double> rhs(nrows, 1.0);
  auto fresh = [&](VLTRprob *prob) {
    VLTRcreateprob(prob);
    VLTRloadlp(*prob, "rows", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr);
    std::vector<int64_t> colStarts(ncols, 0);
    VLTRaddcols64(*prob, ncols, 0, nullptr, colStarts.data(), nullptr, nullptr, nullptr, nullptr);
  };
  int rowsOne = 0, rowsAll = 0;
  double one = 1e300, all = 1e300;
  for (int r = 0; r < reps; ++r) {
    VLTRprob prob = nullptr;
    fresh(&prob);
    one = std::min(one, seconds([&] {
                     const int64_t zero = 0;
                     for (int i = 0; i < nrows; ++i)
                       VLTRaddrows64(prob, 1, 5, &types[i], &rhs[i], nullptr, &zero, &cols[5 * i], &values[5 * i]);
                   }));
    VLTRgetintattrib(prob, VLTR_ROWS, &rowsOne);
    VLTRdestroyprob(prob);
    fresh(&prob);
    all = std::min(all, seconds([&] {
                     VLTRaddrows64(prob, nrows, static_cast<int64_t>(cols.size()), types.data(), rhs.data(), nullptr,
                                   starts.data(), cols.data(), values.data());
                   }));
    VLTRgetintattrib(prob, VLTR_ROWS, &rowsAll);
    VLTRdestroyprob(prob);
  }
  return report("rows", one, all, 3.0, rowsOne, rowsAll);
}

}  // namespace

int main(int argc, char **argv) {
  int cols = 100000, binaries = 300, rows = 100000, reps = 3;
  std::string only;
  for (int k = 1; k + 1 < argc; k += 2) {
    if (!strcmp(argv[k], "--only")) only = argv[k + 1];
    if (!strcmp(argv[k], "--cols")) cols = atoi(argv[k + 1]);
    if (!strcmp(argv[k], "--binaries")) binaries = atoi(argv[k + 1]);
    if (!strcmp(argv[k], "--rows")) rows = atoi(argv[k + 1]);
    if (!strcmp(argv[k], "--reps")) reps = atoi(argv[k + 1]);
  }
  if (VLTRinit(nullptr) != 0) {
    printf("the optimizer library does not start\n");
    return 2;
  }
  bool ok = true;
  if (only.empty() || only == "rows") ok = benchRows(rows, reps) && ok;
  if (only.empty() || only == "lp") ok = benchLp(cols, reps) && ok;
  if (only.empty() || only == "mip") {
    // Branch and bound allocates and frees node records all the time; with
    // glibc's default trimming the heap's top goes back to the system and
    // is taken again over and over, which makes whichever side meets a
    // given heap layout pay for it.  A high trim threshold levels the
    // ground (set only here: it slows the large LP's simplex down).
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
    ok = benchMip(binaries, reps) && ok;
  }
  VLTRfree();
  return ok ? 0 : 1;
}
