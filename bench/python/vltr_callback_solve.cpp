// The baseline of the callback benchmark: the stand-in library solves the
// MIP the module wrote (an MPS file), reps times, with no-op C++ optnode and
// intsol functions.  Prints the best solve's wall time, the objective and
// the calls of the two functions in the last solve.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "vltr.h"

namespace {

int optnodeCalls = 0, intsolCalls = 0;
void optnode(VLTRprob, void *, int *) { ++optnodeCalls; }
void intsol(VLTRprob, void *) { ++intsolCalls; }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vltr_callback_solve FILE.mps REPS\n");
    return 2;
  }
  const int reps = std::atoi(argv[2]);
  VLTRprob prob = nullptr;
  if (VLTRinit(nullptr) != 0 || VLTRcreateprob(&prob) != 0 || VLTRreadprob(prob, argv[1], "") != 0) {
    std::fprintf(stderr, "vltr_callback_solve: cannot read %s\n", argv[1]);
    return 1;
  }
  VLTRaddcboptnode(prob, optnode, nullptr, 0);
  VLTRaddcbintsol(prob, intsol, nullptr, 0);
  double best = 1e300, objective = 0;
  int status = 0;
  for (int r = 0; r < reps; ++r) {
    optnodeCalls = intsolCalls = 0;
    auto start = std::chrono::steady_clock::now();
    if (VLTRmipoptimize(prob, "") != 0) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &objective);
  VLTRgetintattrib(prob, VLTR_MIPSTATUS, &status);
  std::printf("cpp_solve_seconds %.6f objective %.10g status %d optnode %d intsol %d\n", best, objective, status,
              optnodeCalls, intsolCalls);
  VLTRdestroyprob(prob);
  VLTRfree();
  return 0;
}
