// The time our solver spends in the sparse engine's analyses and
// factorizations, measured from outside the library: this program defines
// the engine's entry point itself, so the library's calls bind here, are
// timed by job and passed on to the engine.  Back-solves (job 3) and the
// instance set-up and release are not counted, as on the peer's side.
// With the memory trace on (--memory) it also notes, per engine instance,
// the resident size around its analysis and factorizations and the
// engine's own memory figures.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <dmumps_c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "nlp_runner.h"

namespace {

constexpr int JOB_INIT = -1;
constexpr int JOB_ANALYSE = 1;
constexpr int JOB_FACTOR = 2;
constexpr int JOB_SOLVE = 3;
double factorSeconds = 0.0;

bool memoryTraceOn = false;
MemoryTrace trace;
// The instances of the trace, by the address of their MUMPS record.
const void *instances[MEMORY_TRACE_ENGINES];

// Resident size of this process in KiB, or -1.
long residentKiB() {
  FILE *f = fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  long pages = -1, resident = -1;
  const int got = fscanf(f, "%ld %ld", &pages, &resident);
  fclose(f);
  return got == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

EngineMemory *tracedEngine(const DMUMPS_STRUC_C *id) {
  for (int k = 0; k < trace.engines && k < MEMORY_TRACE_ENGINES; k++)
    if (instances[k] == id) return &trace.engine[k];
  return nullptr;
}

void noteBefore(const DMUMPS_STRUC_C *id, int job) {
  if (job == JOB_INIT) {
    if (trace.engines < MEMORY_TRACE_ENGINES) instances[trace.engines] = id;
    trace.engines++;
    return;
  }
  EngineMemory *e = tracedEngine(id);
  if (e == nullptr || job != JOB_ANALYSE || e->beforeAnalysisKiB >= 0) return;
  e->beforeAnalysisKiB = residentKiB();
  e->order = id->n;
  e->entries = id->nnz;
}

// INFOG(17) and INFOG(22): megabytes, summed over the processes.
void noteAfter(const DMUMPS_STRUC_C *id, int job) {
  EngineMemory *e = tracedEngine(id);
  if (e == nullptr || job != JOB_FACTOR) return;
  e->factorizations++;
  e->afterFactorKiB = std::max(e->afterFactorKiB, residentKiB());
  e->engineMiB = std::max(e->engineMiB, static_cast<long>(id->infog[21]));
  e->forecastMiB = std::max(e->forecastMiB, static_cast<long>(id->infog[16]));
}

}  // namespace

extern "C" void dmumps_c(DMUMPS_STRUC_C *id) {
  using Entry = void (*)(DMUMPS_STRUC_C *);
  static Entry engine = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "dmumps_c"));
  if (engine == nullptr) {
    fprintf(stderr, "nlp_bench: the sparse engine's entry point was not found\n");
    abort();
  }
  const int job = id->job;
  if (memoryTraceOn) noteBefore(id, job);
  const auto start = std::chrono::steady_clock::now();
  engine(id);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (job > 0 && job != JOB_SOLVE) factorSeconds += seconds;
  if (memoryTraceOn) noteAfter(id, job);
  // NLP_BENCH_MUMPS_TRACE=1 lists every engine call: which job, on what
  // size (the peer fills the 32-bit entry count NZ, we fill NNZ), the
  // resident size after it, the ordering used (INFOG(7)) and asked for
  // (ICNTL(7)), the scaling, matching and compression controls (ICNTL(8),
  // ICNTL(6), ICNTL(12)), the factor's entries (INFO(9)), the workspace
  // forecast (INFO(8)) and the forecast working memory in MB (INFO(17)).
  static const bool trace = getenv("NLP_BENCH_MUMPS_TRACE") != nullptr;
  if (trace)
    fprintf(stderr,
            "mumps job %2d  n %8d  nnz %10lld  %9.4f s  rss %8.1f MiB  ordering %d (asked %d)  scaling %d  "
            "matching %d  compression %d  INFO(9) %d INFO(8) %d INFO(17) %d\n",
            job, id->n, (long long)(id->nnz > 0 ? id->nnz : id->nz), seconds, residentKiB() / 1024.0, id->infog[6],
            id->icntl[6], id->icntl[7], id->icntl[5], id->icntl[11], id->info[8], id->info[7], id->info[16]);
}

void resetEngineFactorTime() { factorSeconds = 0.0; }
double engineFactorSeconds() { return factorSeconds; }

void setMemoryTrace(bool on) { memoryTraceOn = on; }

void resetMemoryTrace() {
  trace = MemoryTrace();
  memset(instances, 0, sizeof instances);
  if (memoryTraceOn) trace.startKiB = residentKiB();
}

void markMemory(long MemoryTrace::*mark) {
  if (memoryTraceOn) trace.*mark = residentKiB();
}

const MemoryTrace &memoryTrace() { return trace; }
