// The time our solver spends in the sparse engine's analyses and
// factorizations, measured from outside the library: this program defines
// the engine's entry point itself, so the library's calls bind here, are
// timed by job and passed on to the engine.  Back-solves (job 3) and the
// instance set-up and release are not counted, as on the peer's side.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <dmumps_c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "nlp_runner.h"

namespace {

constexpr int JOB_SOLVE = 3;
double factorSeconds = 0.0;

}  // namespace

extern "C" void dmumps_c(DMUMPS_STRUC_C *id) {
  using Entry = void (*)(DMUMPS_STRUC_C *);
  static Entry engine = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "dmumps_c"));
  if (engine == nullptr) {
    fprintf(stderr, "nlp_bench: the sparse engine's entry point was not found\n");
    abort();
  }
  const int job = id->job;
  const auto start = std::chrono::steady_clock::now();
  engine(id);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (job > 0 && job != JOB_SOLVE) factorSeconds += seconds;
  // NLP_BENCH_MUMPS_TRACE=1 lists every engine call: which job, on what size.
  static const bool trace = getenv("NLP_BENCH_MUMPS_TRACE") != nullptr;
  if (trace) fprintf(stderr, "mumps job %2d  n %8d  nnz %10lld  %9.4f s\n", job, id->n, (long long)id->nnz, seconds);
}

void resetEngineFactorTime() { factorSeconds = 0.0; }
double engineFactorSeconds() { return factorSeconds; }
