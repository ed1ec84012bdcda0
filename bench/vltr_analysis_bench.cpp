// The optimizer library's analysis functions against the COIN-OR calls that
// do the same work, in one run on the same problems:
//   strongbranch  --candidates bound changes on the LP relaxation of a MIP of
//                 --sbrows rows, --itlim dual iterations each, against
//                 OsiClpSolverInterface's hot start (markHotStart,
//                 solveFromHotStart) on the same candidates (target 1.2x);
//   ranges        VLTRobjsa over all columns plus VLTRrhssa over all rows of
//                 an --n x --n LP against one ClpSimplex solve of it from
//                 scratch (target 2x);
//   iis           VLTRiisfirst(1) on a 1000-row infeasible LP whose conflict
//                 is a cycle of 10 rows, against one cold ClpSimplex solve of
//                 it (target 30x).
// Prints the times, the ratio against the target and whether the results
// agree; exit status 1 when a target or an agreement is missed.
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <coin/ClpSimplex.hpp>
#include <coin/OsiClpSolverInterface.hpp>

#include "vltr.h"
#include "vltr_bench_kit.h"

namespace {

using vltr_bench::bestOfBoth;
using vltr_bench::Rng;
using vltr_bench::seconds;

using vltr_bench::bandedLp;
using vltr_bench::Lp;

VLTRprob loadOurs(const Lp &lp) {
  VLTRprob prob = nullptr;
  VLTRcreateprob(&prob);
  if (VLTRloadlp(prob, "bench", lp.ncols, lp.nrows, lp.type.data(), lp.rhs.data(), lp.range.data(), lp.obj.data(),
                 lp.start.data(), nullptr, lp.index.data(), lp.value.data(), lp.lower.data(), lp.upper.data()) != 0)
    printf("the stand-in refused the problem\n");
  return prob;
}

void loadPeer(ClpSimplex &model, const Lp &lp) {
  model.setLogLevel(0);
  model.setPrimalTolerance(1e-6);
  model.setDualTolerance(1e-6);
  model.loadProblem(lp.ncols, lp.nrows, lp.start.data(), lp.index.data(), lp.value.data(), lp.lower.data(),
                    lp.upper.data(), lp.obj.data(), lp.rowLower.data(), lp.rowUpper.data());
}

bool report(const char *what, double ours, double peer, double target, bool agree, const char *detail) {
  const double ratio = ours / peer;
  printf("%-12s stand-in %9.4f s  peer %9.4f s  ratio %6.2f (target <= %.1f) %s  %s %s\n", what, ours, peer, ratio,
         target, ratio <= target ? "met" : "MISSED", detail, agree ? "agree" : "DIFFER");
  fflush(stdout);
  return ratio <= target && agree;
}

bool benchStrongBranch(int rows, int candidates, int itlim, int reps) {
  const Lp lp = bandedLp(rows * 3 / 2, rows, 4, 2024, 10.0, 0.7);
  VLTRprob prob = loadOurs(lp);
  VLTRlpoptimize(prob, "");
  std::vector<double> x(lp.ncols);
  VLTRgetlpsol(prob, x.data(), nullptr, nullptr, nullptr);
  // Fractional columns, each branched down.
  std::vector<int> cols;
  std::vector<char> types;
  std::vector<double> values;
  for (int j = 0; j < lp.ncols && static_cast<int>(cols.size()) < candidates; ++j) {
    const double f = x[j] - std::floor(x[j]);
    if (f > 0.05 && f < 0.95) {
      cols.push_back(j);
      types.push_back('U');
      values.push_back(std::floor(x[j]));
    }
  }
  const int n = static_cast<int>(cols.size());
  std::vector<double> ourObj(n), peerObj(n);
  std::vector<int> ourStatus(n);
  std::vector<char> peerOptimal(n);
  OsiClpSolverInterface si;
  si.messageHandler()->setLogLevel(0);
  si.setDblParam(OsiPrimalTolerance, 1e-6);
  si.setDblParam(OsiDualTolerance, 1e-6);
  si.loadProblem(lp.ncols, lp.nrows, lp.start.data(), lp.index.data(), lp.value.data(), lp.lower.data(),
                 lp.upper.data(), lp.obj.data(), lp.rowLower.data(), lp.rowUpper.data());
  si.initialSolve();
  si.setIntParam(OsiMaxNumIterationHotStart, itlim);
  double ours = 0, peer = 0;
  bestOfBoth(
      reps,
      [&] {
        if (VLTRstrongbranch(prob, n, cols.data(), types.data(), values.data(), itlim, ourObj.data(),
                             ourStatus.data()) != 0)
          printf("strongbranch: the stand-in failed\n");
      },
      [&] {
      si.markHotStart();
      for (int k = 0; k < n; ++k) {
        const int j = cols[k];
        const double up = si.getColUpper()[j];
        si.setColUpper(j, values[k]);
        si.solveFromHotStart();
        peerOptimal[k] = si.isProvenOptimal();
        peerObj[k] = si.isProvenPrimalInfeasible() ? 1e20 : si.getObjValue();
        si.setColUpper(j, up);
      }
      si.unmarkHotStart();
      },
      &ours, &peer);
  int bothOptimal = 0, agreeing = 0;
  for (int k = 0; k < n; ++k) {
    if (ourStatus[k] != VLTR_LP_OPTIMAL || !peerOptimal[k]) continue;
    ++bothOptimal;
    if (std::fabs(ourObj[k] - peerObj[k]) <= 1e-6 * std::max(1.0, std::fabs(peerObj[k]))) ++agreeing;
  }
  char detail[160];
  snprintf(detail, sizeof detail, "%d candidates, %d rows, %d optimal on both sides, objectives", n, lp.nrows,
           bothOptimal);
  VLTRdestroyprob(prob);
  return report("strongbranch", ours, peer, 1.2, agreeing == bothOptimal && n == candidates, detail);
}

bool benchRanges(int size, int reps) {
  const Lp lp = bandedLp(size, size, 4, 99, 10.0, 0.7);
  VLTRprob prob = loadOurs(lp);
  VLTRlpoptimize(prob, "");
  int status = 0;
  VLTRgetintattrib(prob, VLTR_LPSTATUS, &status);
  std::vector<int> cols(lp.ncols), rows(lp.nrows);
  for (int j = 0; j < lp.ncols; ++j) cols[j] = j;
  for (int i = 0; i < lp.nrows; ++i) rows[i] = i;
  std::vector<double> clo(lp.ncols), cup(lp.ncols), rlo(lp.nrows), rup(lp.nrows);
  double ourObj = 0, peerObj = 0;
  VLTRgetdblattrib(prob, VLTR_LPOBJVAL, &ourObj);
  double ours = 0, peer = 0;
  bestOfBoth(
      reps,
      [&] {
        if (VLTRobjsa(prob, lp.ncols, cols.data(), clo.data(), cup.data()) != 0 ||
            VLTRrhssa(prob, lp.nrows, rows.data(), rlo.data(), rup.data()) != 0)
          printf("ranges: the stand-in failed\n");
      },
      [&] {
        ClpSimplex model;
        loadPeer(model, lp);
        model.dual();
        peerObj = model.objectiveValue();
      },
      &ours, &peer);
  bool inside = true;
  // Every range holds the present value.
  for (int j = 0; j < lp.ncols; ++j) inside = inside && clo[j] <= lp.obj[j] + 1e-9 && lp.obj[j] <= cup[j] + 1e-9;
  for (int i = 0; i < lp.nrows; ++i) inside = inside && rlo[i] <= lp.rhs[i] + 1e-6 && lp.rhs[i] <= rup[i] + 1e-6;
  const bool agree = status == VLTR_LP_OPTIMAL && inside &&
                     std::fabs(ourObj - peerObj) <= 1e-6 * std::max(1.0, std::fabs(peerObj));
  char detail[160];
  snprintf(detail, sizeof detail, "%d x %d, objective %.9g vs %.9g, ranges hold the data:", lp.nrows, lp.ncols,
           ourObj, peerObj);
  VLTRdestroyprob(prob);
  return report("ranges", ours, peer, 2.0, agree, detail);
}

bool benchIis(int reps) {
  // A feasible banded LP of 990 rows, then a cycle x_k - x_{k+1} >= 1 over
  // columns 0..9 (k + 1 taken mod 10): 10 rows that sum to 0 >= 10.
  Lp lp = bandedLp(1500, 990, 4, 31, 10.0, 0.7);
  std::vector<std::vector<std::pair<int, double>>> byColumn(lp.ncols);
  for (int j = 0; j < lp.ncols; ++j)
    for (int k = lp.start[j]; k < lp.start[j + 1]; ++k) byColumn[j].push_back({lp.index[k], lp.value[k]});
  for (int k = 0; k < 10; ++k) {
    const int row = lp.nrows++;
    byColumn[k].push_back({row, 1.0});
    byColumn[(k + 1) % 10].push_back({row, -1.0});
    lp.type.push_back('G');
    lp.rhs.push_back(1.0);
    lp.range.push_back(0);
    lp.rowLower.push_back(1.0);
    lp.rowUpper.push_back(COIN_DBL_MAX);
  }
  lp.start.clear();
  lp.index.clear();
  lp.value.clear();
  for (int j = 0; j < lp.ncols; ++j) {
    lp.start.push_back(static_cast<int>(lp.index.size()));
    for (const auto &e : byColumn[j]) {
      lp.index.push_back(e.first);
      lp.value.push_back(e.second);
    }
  }
  lp.start.push_back(static_cast<int>(lp.index.size()));
  double ours = 1e300, peer = 1e300;
  int status = -1, nrows = -1, ncols = -1, peerStatus = -1;
  for (int r = 0; r < reps; ++r) {
    VLTRprob prob = loadOurs(lp);
    peer = std::min(peer, seconds([&] {
      ClpSimplex model;
      loadPeer(model, lp);
      model.dual();
      peerStatus = model.status();
    }));
    ours = std::min(ours, seconds([&] {
      if (VLTRiisfirst(prob, 1, &status) != 0) printf("iis: the stand-in failed\n");
    }));
    VLTRgetiisdata(prob, 1, &nrows, &ncols, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    VLTRdestroyprob(prob);
  }
  char detail[160];
  snprintf(detail, sizeof detail, "%d rows, set of %d rows and %d bounds, peer status %d (1 infeasible):", lp.nrows,
           nrows, ncols, peerStatus);
  return report("iis", ours, peer, 30.0, status == 0 && nrows == 10 && ncols == 0 && peerStatus == 1, detail);
}

int intArg(int argc, char **argv, const char *name, int fallback) {
  for (int k = 1; k + 1 < argc; ++k)
    if (strcmp(argv[k], name) == 0) return atoi(argv[k + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char **argv) {
  const int reps = intArg(argc, argv, "--reps", 3);
  if (VLTRinit(nullptr) != 0) return 2;
  // Each strong-branching call builds and frees a simplex model; with
  // glibc's default trimming the heap's top goes back to the system and is
  // faulted in again on every call, a cost of the allocator, not of the
  // work.  A high trim threshold levels the ground for both sides.
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TOP_PAD, 64 * 1024 * 1024);
  bool ok = benchStrongBranch(intArg(argc, argv, "--sbrows", 2000), intArg(argc, argv, "--candidates", 50),
                              intArg(argc, argv, "--itlim", 50), reps);
  ok = benchRanges(intArg(argc, argv, "--n", 10000), reps) && ok;
  ok = benchIis(reps) && ok;
  VLTRfree();
  return ok ? 0 : 1;
}
