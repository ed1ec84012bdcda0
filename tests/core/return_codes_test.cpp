/*
 * Checks how solver return codes sort into groups by putting four predicates to every code in one
 * table. Each row expects at most one predicate to hold.
 */
#include <gtest/gtest.h>

#include "core/return_codes.h"

TEST(ReturnCodes, GroupingTable) {
  struct Case {
    int code;
    bool feasible, infeasible, limitNoFeasible, error;
  };
  // The optimal code is in no group, so isFeasibleEnding alone does not recognise an optimal
  // finish, while unbounded counts as a feasible ending. The bare numbers -199 and -409 must land
  // in the feasible group too.
  const Case cases[] = {
      {ODX_RC_OPTIMAL, false, false, false, false},
      {ODX_RC_NEAR_OPT, true, false, false, false},
      {ODX_RC_FEAS_FTOL, true, false, false, false},
      {-199, true, false, false, false},
      {ODX_RC_INFEASIBLE, false, true, false, false},
      {ODX_RC_INFEAS_VAR_BOUNDS, false, true, false, false},
      {ODX_RC_UNBOUNDED, true, false, false, false},
      {ODX_RC_ITER_LIMIT_FEAS, true, false, false, false},
      {ODX_RC_MIP_NODE_LIMIT_FEAS, true, false, false, false},
      {-409, true, false, false, false},
      {ODX_RC_ITER_LIMIT_INFEAS, false, false, true, false},
      {ODX_RC_MIP_NODE_LIMIT_INFEAS, false, false, true, false},
      {ODX_RC_CALLBACK_ERR, false, false, false, true},
      {ODX_RC_TUNER_OVERFLOW, false, false, false, true},
      {ODX_RC_INTERNAL_ERROR, false, false, false, true},
  };
  for (const Case &tc : cases) {
    EXPECT_EQ(isFeasibleEnding(tc.code), tc.feasible) << tc.code;
    EXPECT_EQ(isInfeasibleEnding(tc.code), tc.infeasible) << tc.code;
    EXPECT_EQ(isLimitWithoutFeasible(tc.code), tc.limitNoFeasible) << tc.code;
    EXPECT_EQ(isErrorCode(tc.code), tc.error) << tc.code;
  }
}
