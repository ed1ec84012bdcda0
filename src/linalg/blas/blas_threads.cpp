#include "linalg/blas/blas_threads.h"

#include <cblas.h>

#include "linalg/blas/blas_start.h"

#include <atomic>
#include <mutex>

namespace {
// Process-wide, as the runtimes' own thread settings are; 0 while the BLAS
// domain has no count of its own.
int blasDomainThreads = 0;
// The reproducibility branch reported as chosen automatically.
constexpr int CBWR_BRANCH_AUTO = 1;
std::atomic<long> guardSwitches{0};
// The guards held in the process and the count the first of them found.
std::mutex guardLock;
int guardDepth = 0;
int guardSaved = 1;

// OpenBLAS, a dependency, has read its start-up count by the time this
// object's constructors run: the user's environment is given back.
__attribute__((constructor)) void restoreBlasStartEnvironment() { blasStartRestoreEnvironment(); }

void switchThreads(int count) {
  guardSwitches.fetch_add(1, std::memory_order_relaxed);
  openblas_set_num_threads(count);
}
}  // namespace

void blasSetNumThreads(int count) {
  int domain = __atomic_load_n(&blasDomainThreads, __ATOMIC_RELAXED);
  openblas_set_num_threads(domain > 0 ? domain : count);
}

void blasSetDomainNumThreads(int count, int domain) {
  if (domain != BLAS_DOMAIN_BLAS) return;
  __atomic_store_n(&blasDomainThreads, count > 0 ? count : 0, __ATOMIC_RELAXED);
  if (count > 0) openblas_set_num_threads(count);
}

int blasGetNumThreads() { return openblas_get_num_threads(); }

void blasSetDynamic(int) {}
int blasCbwrGetAutoBranch() { return CBWR_BRANCH_AUTO; }
int blasCbwrSet(int) { return 0; }

long blasThreadSwitches() { return guardSwitches.load(std::memory_order_relaxed); }

BlasSingleThread::BlasSingleThread() {
  std::lock_guard<std::mutex> hold(guardLock);
  if (guardDepth++ > 0) return;
  guardSaved = openblas_get_num_threads();
  if (guardSaved != 1) switchThreads(1);
}

BlasSingleThread::~BlasSingleThread() {
  std::lock_guard<std::mutex> hold(guardLock);
  if (--guardDepth > 0) return;
  if (guardSaved != 1) switchThreads(guardSaved);
}
