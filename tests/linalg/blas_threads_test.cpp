// The BLAS thread controls over OpenBLAS.
#include <gtest/gtest.h>

#include "linalg/blas_threads.h"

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

}  // namespace
