// Problems are independent: several threads may each solve their own at once.
#include <thread>

#include "vltr_test_support.h"

namespace {

using ConcurrentProblemsTest = VltrTest;

// Each thread solves transportation problems with its own costs; the
// objectives match those of the same problems solved one after another.
TEST_F(ConcurrentProblemsTest, ThreadsSolveTheirOwnProblems) {
  constexpr int kThreads = 4;
  constexpr int kSide = 10;
  constexpr int kRounds = 5;
  std::vector<double> alone(kThreads * kRounds);
  for (int t = 0; t < kThreads; ++t)
    for (int r = 0; r < kRounds; ++r) {
      ASSERT_EQ(0, load(transportation(kSide, t * kRounds + r)));
      ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
      ASSERT_EQ(VLTR_LP_OPTIMAL, status());
      alone[t * kRounds + r] = objective();
    }

  std::vector<double> together(kThreads * kRounds, 0.0);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &together, &failures] {
      VLTRprob own = nullptr;
      if (VLTRcreateprob(&own) != 0) {
        failures[t]++;
        return;
      }
      for (int r = 0; r < kRounds; ++r) {
        int lpStatus = 0;
        if (loadInto(own, transportation(kSide, t * kRounds + r)) != 0 || VLTRlpoptimize(own, "") != 0 ||
            VLTRgetintattrib(own, VLTR_LPSTATUS, &lpStatus) != 0 || lpStatus != VLTR_LP_OPTIMAL ||
            VLTRgetdblattrib(own, VLTR_LPOBJVAL, &together[t * kRounds + r]) != 0)
          failures[t]++;
      }
      if (VLTRdestroyprob(own) != 0) failures[t]++;
    });
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << "thread " << t;
  for (int k = 0; k < kThreads * kRounds; ++k) EXPECT_NEAR(alone[k], together[k], 1e-7) << "problem " << k;
}

}  // namespace
