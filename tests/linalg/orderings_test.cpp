// The quicksort with a companion array and the stable counting sort by row.
#include <gtest/gtest.h>
#include <math.h>
#include <pthread.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

#include "linalg/kernels/orderings.h"
#include "linalg_test_support.h"

namespace {

// Keys are 1-based row numbers, while the permutation and the row starts are 0-based.
// permutation[p] names the input position of the key that lands at p: for {3, 1, 3, 2} the two 3s
// land at positions 2 and 3 and keep their input order, 0 before 2, which is the stability checked
// here. rowStarts has one entry per row and no closing one, so an empty last row starts at n.
TEST(Orderings, SortTripletsByRow) {
  struct Case {
    std::vector<int> keys;
    int nrows;
    std::vector<int> sorted, permutation, rowStarts;
  };
  const Case cases[] = {
      {{3, 1, 3, 2}, 3, {1, 2, 3, 3}, {1, 3, 0, 2}, {0, 1, 2}},
      {{2, 2, 2}, 4, {2, 2, 2}, {0, 1, 2}, {0, 0, 3, 3}},  // empty rows start where the next begins
      {{}, 2, {}, {}, {0, 0}},
  };
  for (const Case &tc : cases) {
    CapturedContext cc;
    int n = (int)tc.keys.size();
    // Filled with -1, which no expected result holds, so an entry left unwritten fails the
    // comparison.
    std::vector<int> sorted(n, -1), permutation(n, -1), rowStarts(tc.nrows, -1);
    sortTripletsByRow1(cc.ctx, tc.keys.data(), sorted.data(), permutation.data(), rowStarts.data(), tc.nrows, n);
    EXPECT_EQ(sorted, tc.sorted);
    EXPECT_EQ(permutation, tc.permutation);
    EXPECT_EQ(rowStarts, tc.rowStarts);
  }
}

// Keys ascending, and each companion still names its key's first position.
void expectSortedWithCompanions(const std::vector<double> &original, const std::vector<double> &keys,
                                const std::vector<int> &companion, const char *what) {
  for (size_t i = 1; i < keys.size(); i++) ASSERT_LE(keys[i - 1], keys[i]) << what << " at " << i;
  for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(original[companion[i]], keys[i]) << what << " at " << i;
  // Among equal keys a companion used twice would pass the lookup above, so the companions must
  // also be exactly 0 to n - 1, each once.
  std::vector<int> ids = companion;
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); i++) ASSERT_EQ(ids[i], (int)i) << what << ": a permutation";
}

TEST(Orderings, QuickSortCarriesCompanions) {
  auto random = randomValues(500, 40);
  std::vector<double> fewDistinct(300);
  // Cycles through 0, 2, 4, 1, 3, so each of the five values occurs 60 times.
  for (size_t i = 0; i < fewDistinct.size(); i++) fewDistinct[i] = (double)(i * 7 % 5);
  std::vector<double> descending(400);
  for (size_t i = 0; i < descending.size(); i++) descending[i] = -(double)i;
  struct Case {
    const char *what;
    std::vector<double> keys;
  };
  const Case cases[] = {
      {"random", random},
      {"few distinct keys", fewDistinct},
      {"all equal", std::vector<double>(257, 1.5)},
      {"descending", descending},
      {"two", {2.0, -1.0}},
  };
  for (const Case &tc : cases) {
    std::vector<double> keys = tc.keys;
    std::vector<int> companion(keys.size());
    std::iota(companion.begin(), companion.end(), 0);
    // Both bounds are inclusive, hence size - 1.
    quickSortDoubles(keys.data(), companion.data(), 0, (int)keys.size() - 1);
    expectSortedWithCompanions(tc.keys, keys, companion, tc.what);
  }
}

TEST(Orderings, EmptyRangesAndPartition) {
  std::vector<double> keys = {3, 1, 2};
  std::vector<int> companion = {0, 1, 2};
  // A range of one entry, then one whose upper bound lies below its lower: neither may move
  // anything.
  quickSortDoubles(keys.data(), companion.data(), 2, 2);
  quickSortDoubles(keys.data(), companion.data(), 2, 0);
  EXPECT_EQ(keys, (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(companion, (std::vector<int>{0, 1, 2}));

  // A sub-range only: entries outside it stay.
  quickSortDoubles(keys.data(), companion.data(), 1, 2);
  // Positions 1 and 2 already hold 1 and 2 in order, so the larger 3 in front of the range must
  // stay where it is.
  EXPECT_EQ(keys, (std::vector<double>{3, 1, 2}));
  quickSortDoubles(keys.data(), companion.data(), 0, 1);
  EXPECT_EQ(keys, (std::vector<double>{1, 3, 2}));
  EXPECT_EQ(companion, (std::vector<int>{1, 0, 2}));

  std::vector<double> part = {4, 9, 1, 4, 7, 0};
  std::vector<int> ids = {0, 1, 2, 3, 4, 5};
  int p = partitionDoubles(part.data(), ids.data(), 0, 5);
  // The returned p splits the range into 0..p and p + 1..5. With p from 0 to 4 both parts have at
  // least one entry, so sorting them in turn works on ever shorter ranges. Where the pivot value
  // ends up is left open.
  ASSERT_GE(p, 0);
  ASSERT_LT(p, 5);
  for (int i = 0; i <= p; i++)
    for (int j = p + 1; j < 6; j++) EXPECT_LE(part[i], part[j]);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> withNan = {2, nan, 1, nan};
  std::vector<int> nanIds = {0, 1, 2, 3};
  quickSortDoubles(withNan.data(), nanIds.data(), 0, 3);  // terminates; order is the routine's own
  // Comparisons with NaN are false, so no order can be expected; the count shows only that no NaN
  // was lost or duplicated.
  EXPECT_EQ(std::count_if(withNan.begin(), withNan.end(), [](double v) { return isnan(v); }), 2);
}

// Reversed keys split 1 : n - 1 at each step; the sort must not need a
// stack frame per key.
TEST(Orderings, ReversedKeysSortOnASmallStack) {
  struct Job {
    std::vector<double> keys;
    std::vector<int> companion;
  } job;
  const int n = 10000;
  for (int i = 0; i < n; i++) {
    job.keys.push_back((double)(n - i));
    job.companion.push_back(i);
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB over 10000 keys is about 26 bytes per key, too little for a nested call per key.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto body = [](void *arg) -> void * {
    auto *j = static_cast<Job *>(arg);
    quickSortDoubles(j->keys.data(), j->companion.data(), 0, (int)j->keys.size() - 1);
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  // The job lives in this function's frame, so the thread must have ended before its arrays are
  // read or go out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(job.keys[i], (double)(i + 1));
    // Key i + 1 was pushed at position n - 1 - i, so the companions come out reversed.
    ASSERT_EQ(job.companion[i], n - 1 - i);
  }
}

}  // namespace
