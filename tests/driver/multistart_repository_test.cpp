// The multistart feasible-point repository on its own: ranking, duplicates,
// replacement of the worst point, and the file's variable lines.
#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

#include "driver/multistart_repository.h"
#include "test_support.h"

namespace {

// Tests the repository from its comparison rules up to the file it writes. The two comparison
// functions are checked directly with values; the other tests create a repository on the fixture's
// context, insert points and then look at the stored count or read the file back. The file is read
// while the repository is still alive, so the tests rely on each stored point being written during
// the insert. Each test frees the repository it created.
constexpr int MIN = ODX_OBJGOAL_MINIMIZE, MAX = ODX_OBJGOAL_MAXIMIZE;

TEST(RepositoryRanking, TableOfPairs) {
  struct Case {
    const char *name;
    int goal;
    RankKeys a, b;
    int expected;
  };
  // The result is 1 if the first point ranks ahead, -1 if the second does, and 0 for a tie. Later
  // keys often point the other way, to show that the first differing key decides: objective 1 with
  // errors of 9 still beats objective 2 with none. Goal 2 is neither minimize nor maximize, so
  // there the errors 5 and 4 decide.
  const Case cases[] = {
      {"smaller objective first when minimizing", MIN, {1, 9, 9, 9, 9}, {2, 0, 0, 0, 0}, 1},
      {"larger objective first when maximizing", MAX, {1, 0, 0, 0, 0}, {2, 9, 9, 9, 9}, -1},
      {"objective ignored for a feasibility goal", 2, {1, 5, 0, 0, 0}, {2, 4, 0, 0, 0}, -1},
      {"equal objectives: absolute feasibility error", MIN, {1, 1, 0, 0, 0}, {1, 2, 0, 0, 0}, 1},
      {"then relative feasibility error", MIN, {1, 1, 3, 0, 0}, {1, 1, 2, 0, 0}, -1},
      {"then absolute optimality error", MIN, {1, 1, 1, 1, 0}, {1, 1, 1, 2, 0}, 1},
      {"then relative optimality error", MIN, {1, 1, 1, 1, 3}, {1, 1, 1, 1, 2}, -1},
      {"all equal", MIN, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(compareRepositoryPoints(c.goal, c.a, c.b), c.expected) << c.name;
}

TEST(RepositoryValues, ExactWithoutToleranceElseScaled) {
  // nextafter gives the closest double above 1, so with a tolerance of zero even the smallest
  // possible difference counts.
  EXPECT_EQ(repositoryValuesEqual(1.0, nextafter(1.0, 2.0), 0.0), 0);
  EXPECT_EQ(repositoryValuesEqual(1.0, 1.0, 0.0), 1);
  EXPECT_EQ(repositoryValuesEqual(1e-300, 0.0, 1e-8), 1);  // magnitudes floored at 1
  EXPECT_EQ(repositoryValuesEqual(1.0, 1.1, 1e-6), 0);
}

// A two-variable, one-constraint context for the repository to write
// through; its file goes to a temporary outdir.
struct RepositoryCase : ::testing::Test {
  CapturedContext context;
  ODX_context *ctx = nullptr;
  TempDir dir;
  // One linear constraint over both variables. Together with the two variables this makes the
  // three multipliers that the tests pass to createRepository.
  void SetUp() override {
    ctx = context.ctx;
    const double xLo[] = {0, 0}, xUp[] = {10, 10}, cLo[] = {1}, cUp[] = {ODX_INFBOUND}, x0[] = {2, 2};
    const int cType[] = {ODX_CONTYPE_LINEAR}, jacVars[] = {0, 1}, jacCons[] = {0, 0};
    ASSERT_EQ(ODX_init_problem(ctx, 2, MIN, ODX_OBJTYPE_GENERAL, xLo, xUp, 1, cType, cLo, cUp, 2, jacVars, jacCons, 0,
                               nullptr, nullptr, x0, nullptr),
              0);
    ODX_set_char_param(ctx, ODX_PARAM_OUTDIR, dir.path.c_str());
  }

  // Kept as a member so that a test can change a single multiplier between two inserts.
  std::vector<double> lambda = std::vector<double>(3, 0.0);
  void insert(MultiStartRepository *rep, double obj, double x0, double feas = 0, int number = 1) {
    // This array ends with the call, so a point that is kept cannot rely on the pointer. The value
    // feas serves as both the absolute and the relative feasibility error.
    const double x[] = {x0, 1.0};
    repositoryInsert(rep, ctx, RepositoryPoint{x, lambda.data(), 0, number, obj, feas, feas, 0, 0});
  }
  std::string file() { return readFile(dir.file("ondrix_mspoints.log")); }
};

TEST_F(RepositoryCase, PointsDifferingInOneMultiplierBitAreBothKeptWithoutTolerance) {
  MultiStartRepository *rep = createRepository(ctx, 3, 0.0, 1, MIN, 2, 1, 3);
  insert(rep, 1.0, 1.0);
  // The smallest positive double: the last multiplier now differs from zero by one bit, while the
  // objective and the variables stay the same.
  lambda[2] = nextafter(0.0, 1.0);
  insert(rep, 1.0, 1.0);
  EXPECT_EQ(rep->count, 2);
  insert(rep, 1.0, 1.0);  // a true duplicate
  EXPECT_EQ(rep->count, 2);
  freeRepository(rep);
}

TEST_F(RepositoryCase, DuplicatesWithinTheToleranceAreNotStored) {
  MultiStartRepository *rep = createRepository(ctx, 3, 1e-6, 1, MIN, 2, 1, 3);
  insert(rep, 1.0, 1.0);
  // Objective and first variable both move by 1e-9, well inside the tolerance of 1e-6.
  insert(rep, 1.0 + 1e-9, 1.0 + 1e-9);
  EXPECT_EQ(rep->count, 1);
  freeRepository(rep);
}

TEST_F(RepositoryCase, FullRepositoryReplacesItsWorstByAnEqualOrBetterPoint) {
  MultiStartRepository *rep = createRepository(ctx, 2, 0.0, 1, MIN, 2, 1, 3);
  insert(rep, 3.0, 3.0, 0, 1);
  insert(rep, 1.0, 1.0, 0, 2);
  insert(rep, 2.0, 2.0, 0, 3);  // replaces 3
  const std::string afterThree = file();
  insert(rep, 4.0, 4.0, 0, 4);  // ranks below both: not stored, no rewrite
  EXPECT_EQ(file(), afterThree);
  EXPECT_EQ(rep->count, 2);
  EXPECT_LT(afterThree.find("localSolveNumber = 2\n"), afterThree.find("localSolveNumber = 3\n"));
  EXPECT_EQ(afterThree.find("localSolveNumber = 1\n"), std::string::npos);
  // The first variable is 5 here and not 2, so the point is no duplicate of solve 3 and only its
  // equal rank is tested.
  insert(rep, 2.0, 5.0, 0, 5);  // equal in rank to the worst: replaces it
  EXPECT_NE(file().find("localSolveNumber = 5\n"), std::string::npos);
  EXPECT_EQ(file().find("localSolveNumber = 3\n"), std::string::npos);
  freeRepository(rep);
}

TEST_F(RepositoryCase, EqualObjectivesAreOrderedByTheirErrors) {
  MultiStartRepository *rep = createRepository(ctx, 3, 0.0, 1, MIN, 2, 1, 3);
  // The two points differ in their first variable, so neither is dropped as a duplicate. The
  // second has the smaller error, 1e-5 against 1e-3, and must come first in the file.
  insert(rep, 1.0, 1.0, 1e-3, 1);
  insert(rep, 1.0, 2.0, 1e-5, 2);
  const std::string text = file();
  EXPECT_LT(text.find("localSolveNumber = 2\n"), text.find("localSolveNumber = 1\n"));
  freeRepository(rep);
}

TEST_F(RepositoryCase, VariableNamesAreRightAlignedInFifteenCharacters) {
  char a[] = "alpha", b[] = "a_long_variable_name";
  char *names[] = {a, b};
  ASSERT_EQ(ODX_set_names(ctx, nullptr, names, nullptr), 0);
  MultiStartRepository *rep = createRepository(ctx, 1, 0.0, 1, MIN, 2, 1, 3);
  insert(rep, 1.0, 0.5);
  const std::string text = file();
  // Ten blanks and the five letters of alpha make 15 characters. The other name has 20 and is
  // written in full, without blanks or cutting.
  EXPECT_NE(text.find("\n          alpha =   5.0000000000000000e-01\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\na_long_variable_name =   1.0000000000000000e+00\n"), std::string::npos) << text;
  freeRepository(rep);
}

TEST_F(RepositoryCase, NoFileWithoutCapacityAndNoRepositoryForBadSizes) {
  // A capacity of 0 is valid: the repository exists and accepts an insert, but writes nothing. A
  // negative capacity, no variables or a negative number of constraints give null instead.
  MultiStartRepository *rep = createRepository(ctx, 0, 0.0, 1, MIN, 2, 1, 3);
  ASSERT_NE(rep, nullptr);
  insert(rep, 1.0, 1.0);
  EXPECT_FALSE(fileExists(dir.file("ondrix_mspoints.log")));
  freeRepository(rep);
  EXPECT_EQ(createRepository(ctx, -1, 0.0, 1, MIN, 2, 1, 3), nullptr);
  EXPECT_EQ(createRepository(ctx, 1, 0.0, 1, MIN, 0, 1, 1), nullptr);
  EXPECT_EQ(createRepository(ctx, 1, 0.0, 1, MIN, 2, -1, 2), nullptr);
}

}  // namespace
