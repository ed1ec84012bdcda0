// The threading backend of the BLAS: the thread and reproducibility
// controls the solve set-up calls, over OpenBLAS.  OpenBLAS has one thread
// count and no dynamic or reproducibility switches: those are no-ops.
#pragma once

// Thread domains of the set-up: the BLAS and the sparse direct solver.
constexpr int BLAS_DOMAIN_BLAS = 1;
constexpr int BLAS_DOMAIN_SPARSE_SOLVER = 4;

// The overall BLAS thread count.  A count given for the BLAS domain takes
// precedence, as a domain setting does over the overall one.
void blasSetNumThreads(int count);
// Sets a domain's thread count (0 or less: the BLAS domain follows the
// overall count again); the sparse solver domain has no threads of its own
// here (its solver is sequential) and is ignored.
void blasSetDomainNumThreads(int count, int domain);
int blasGetNumThreads();

void blasSetDynamic(int flag);
int blasCbwrGetAutoBranch();
int blasCbwrSet(int branch);

// OpenBLAS threads busy-wait: inside our own parallel regions and around
// sparse factorizations the BLAS runs on one thread, restored afterwards.
// Set once around a whole phase (a factorization call with its retries),
// not per engine call: each switch costs a round of the BLAS thread pool.
// The thread count is process-wide, so the guards are too: guards held at
// the same time on several threads (or nested) share one switch, made by
// the first and undone by the last, which restores the count the first
// one found.
class BlasSingleThread {
 public:
  BlasSingleThread();
  ~BlasSingleThread();
  BlasSingleThread(const BlasSingleThread &) = delete;
  BlasSingleThread &operator=(const BlasSingleThread &) = delete;
};

// Number of times the guards changed the BLAS thread count in this process
// (a test hook: a phase under one guard changes it twice at most).
long blasThreadSwitches();
