// checkPardisoError: which PARDISO codes pass and which end the solve.
#include <gtest/gtest.h>

#include "core/memory.h"
#include "linalg/linear_systems/pardiso_error.h"
#include "test_support.h"

namespace {

TEST(CheckPardisoError, CodesMessagesAndReturnCodes) {
  struct Case {
    int error;
    int rc;
    const char *message;
  };
  // Zero, positive codes, -4 and -7 come back silently. Of the codes that end the solve, -2 and -9
  // count as memory shortage, and -11 is the one fatal code printed without its number.
  const Case cases[] = {
      {0, 0, ""},
      {3, 0, ""},
      {-4, 0, ""},
      {-7, 0, ""},
      {-2, ODX_RC_OUT_OF_MEMORY, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {-9, ODX_RC_OUT_OF_MEMORY, "ERROR: MKL PARDISO linear solver ran out of memory.\n"},
      {-11, ODX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine.\n"},
      {-3, ODX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine. (-3)\n"},
      {-1, ODX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine. (-1)\n"},
      {-12, ODX_RC_LINEAR_SOLVER_ERR, "ERROR: Fatal failure from MKL PARDISO routine. (-12)\n"},
  };
  for (const Case &c : cases) {
    CapturedContext cc;
    cc.ctx->options.outlev = 1;
    // Set only when checkPardisoError comes back to its caller. A code that ends the solve leaves
    // the lambda early, so the flag stays false and guardedCall yields the return code instead of
    // the lambda's 0.
    bool returned = false;
    const int rc = guardedCall(cc.ctx, [&] {
      checkPardisoError(cc.ctx, c.error);
      returned = true;
      return 0;
    });
    EXPECT_EQ(rc, c.rc) << c.error;
    EXPECT_EQ(returned, c.rc == 0) << c.error;
    EXPECT_EQ(cc.log.all(), c.message) << c.error;
    if (c.rc != 0) {
      // The context must carry the same code as guardedCall returns, and be marked done.
      EXPECT_EQ(cc.ctx->returnCode, c.rc);
      EXPECT_EQ(cc.ctx->solveStatus, SOLVE_STATUS_DONE);
    }
  }
}

// The output level silences the message alone: the solve still ends with the out-of-memory code.
TEST(CheckPardisoError, NothingIsPrintedAtOutlevZero) {
  CapturedContext cc;
  cc.ctx->options.outlev = 0;
  EXPECT_EQ(guardedCall(cc.ctx, [&] {
    checkPardisoError(cc.ctx, -2);
    return 0;
  }), ODX_RC_OUT_OF_MEMORY);
  EXPECT_EQ(cc.log.all(), "");
}

}  // namespace
