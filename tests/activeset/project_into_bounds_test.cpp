/*
 * Checks the projection of a point into its bounds, with integer and binary variables also rounded
 * to an integer inside them. With a first argument of 0 the call only reports whether the point
 * would change; with 1 it also writes the projected values.
 */
#include <gtest/gtest.h>

#include "activeset/basics/project_into_bounds.h"
#include "test_support.h"

TEST(ProjectIntoBounds, ClampsAndRoundsIntegerVariables) {
  // One variable per case: type 0 continuous, 1 integer, 2 binary.
  struct Case {
    const char *name;
    int type;
    double lo, hi, x;
    int result;
    double projected;
  };
  // For "clamped then rounded", -2 is clamped to 0.5; the floor 0 is below that bound, so the
  // result is 1.
  const Case cases[] = {
      {"continuous inside", 0, 0, 10, 2.5, 0, 2.5},
      {"continuous below", 0, 0, 10, -1, 1, 0},
      {"continuous above", 0, 0, 10, 12, 1, 10},
      {"integer integral", 1, 0, 10, 3, 0, 3},
      {"integer rounds down", 1, 0, 10, 3.4, 1, 3},
      {"integer rounds up", 1, 0, 10, 3.6, 1, 4},
      {"integer tie takes the floor", 1, 0, 10, 3.5, 1, 3},
      {"nearer floor below the bound", 1, 3.2, 10, 3.4, 1, 4},
      {"nearer ceiling above the bound", 1, 0, 3.8, 3.6, 1, 3},
      {"clamped then rounded", 1, 0.5, 10, -2, 1, 1},
      {"binary", 2, 0, 1, 0.7, 1, 1},
      {"binary clamped to an integral bound", 2, 0, 1, 1.3, 1, 1},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    double x = tc.x;
    // The testing call has to come first, since the projecting call overwrites x.
    EXPECT_EQ(projectIntoBounds(0, 1, &tc.type, &tc.lo, &tc.hi, &x) != 0, tc.result != 0) << tc.name;
    EXPECT_EQ(x, tc.x) << tc.name << ": a test leaves x alone";
    EXPECT_EQ(projectIntoBounds(1, 1, &tc.type, &tc.lo, &tc.hi, &x) != 0, tc.result != 0) << tc.name;
    EXPECT_EQ(x, tc.projected) << tc.name;
  }
}

TEST(ProjectIntoBounds, EmptyAndUntypedProblems) {
  CapturedContext c;
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  double x[2] = {0.5, 2};
  EXPECT_EQ(projectIntoBounds(1, 0, nullptr, lo, hi, x), 0);
  EXPECT_EQ(x[1], 2.0);
  EXPECT_NE(projectIntoBounds(1, 2, nullptr, lo, hi, x), 0);
  EXPECT_EQ(x[0], 0.5);  // continuous without a type array
  EXPECT_EQ(x[1], 1.0);
  // The projected point needs no further change, so a repeated test reports 0.
  EXPECT_EQ(projectIntoBounds(0, 2, nullptr, lo, hi, x), 0);
}
