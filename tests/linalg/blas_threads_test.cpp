// The BLAS thread controls over OpenBLAS.
#include <gtest/gtest.h>

#include "linalg/blas/blas_threads.h"

#include <optional>

namespace {

TEST(BlasThreads, CountsAndTheSingleThreadGuard) {
  blasSetNumThreads(2);
  EXPECT_EQ(blasGetNumThreads(), 2);
  {
    BlasSingleThread single;
    EXPECT_EQ(blasGetNumThreads(), 1);
  }
  EXPECT_EQ(blasGetNumThreads(), 2);

  blasSetDomainNumThreads(3, BLAS_DOMAIN_BLAS);
  EXPECT_EQ(blasGetNumThreads(), 3);
  blasSetNumThreads(1);
  EXPECT_EQ(blasGetNumThreads(), 3) << "the BLAS domain's count takes precedence";
  blasSetDomainNumThreads(2, BLAS_DOMAIN_SPARSE_SOLVER);
  EXPECT_EQ(blasGetNumThreads(), 3);

  blasSetDomainNumThreads(0, BLAS_DOMAIN_BLAS);  // the domain count cleared
  blasSetNumThreads(1);
  EXPECT_EQ(blasGetNumThreads(), 1);

  blasSetDynamic(0);
  EXPECT_EQ(blasCbwrSet(blasCbwrGetAutoBranch()), 0);
}

// Guards held at the same time on several threads overlap in any order;
// the count the first one found comes back when the last one ends (each
// guard restoring what it found would leave one thread behind here).
TEST(BlasThreads, OverlappingGuardsRestoreTheCountTheFirstFound) {
  blasSetNumThreads(3);
  const long before = blasThreadSwitches();
  std::optional<BlasSingleThread> first, second;
  first.emplace();   // thread A starts a factorization
  second.emplace();  // thread B starts one while A runs
  EXPECT_EQ(blasGetNumThreads(), 1);
  first.reset();  // A ends first: B still factors on one thread
  EXPECT_EQ(blasGetNumThreads(), 1);
  second.reset();
  EXPECT_EQ(blasGetNumThreads(), 3);
  EXPECT_EQ(blasThreadSwitches() - before, 2);
  blasSetNumThreads(1);
}

}  // namespace
