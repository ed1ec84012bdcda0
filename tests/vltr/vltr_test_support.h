// Fixtures of the optimizer library's tests: a started environment, one
// problem, and the small problems the tests solve.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vltr.h"

// A problem in the arrays VLTRloadlp and VLTRloadqp take (columns by starts).
struct LpCase {
  std::vector<char> rowType;
  std::vector<double> rhs, obj;
  std::vector<int> start, rows;
  std::vector<double> values, lower, upper;
  std::vector<int> q1, q2;
  std::vector<double> qv;
  int ncols() const { return static_cast<int>(obj.size()); }
  int nrows() const { return static_cast<int>(rowType.size()); }
};

// min -3x - 2y  s.t.  x + y <= 4,  x + 3y <= 9,  0 <= x <= 3,  y >= 0.
// Optimum x = 3, y = 1, objective -11; row 0 active with dual -2, row 1
// slack 3; reduced cost of x -1.
inline LpCase twoVariableLp() {
  return LpCase{{'L', 'L'}, {4, 9}, {-3, -2}, {0, 2, 4}, {0, 1, 0, 1}, {1, 1, 1, 3}, {0, 0}, {3, VLTR_INFINITY},
                {}, {}, {}};
}

// min (x-1)^2 + (y-2)^2 = x^2 + y^2 - 2x - 4y + 5  s.t.  x + y <= 2,  x, y >= 0.
// Optimum x = 0.5, y = 1.5, objective 0.5, row dual -1.  The constant 5 is set
// separately through column -1.
inline LpCase projectionQp() {
  return LpCase{{'L'}, {2}, {-2, -4}, {0, 1, 2}, {0, 0}, {1, 1}, {0, 0}, {VLTR_INFINITY, VLTR_INFINITY},
                {0, 1}, {0, 1}, {2, 2}};
}

// A transportation problem: side sources with supply 10 + i, side sinks
// with demand 10 + (side - 1 - j) (supply equals demand), cost
// (7i + 3j + shift) mod 11 + 1 on route i -> j.
inline LpCase transportation(int side, int shift = 0) {
  LpCase c;
  for (int i = 0; i < side; ++i) {
    c.rowType.push_back('L');
    c.rhs.push_back(10 + i);
  }
  for (int j = 0; j < side; ++j) {
    c.rowType.push_back('G');
    c.rhs.push_back(10 + (side - 1 - j));
  }
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) {
      c.start.push_back(static_cast<int>(c.rows.size()));
      c.rows.insert(c.rows.end(), {i, side + j});
      c.values.insert(c.values.end(), {1, 1});
      c.obj.push_back((7 * i + 3 * j + shift) % 11 + 1);
      c.lower.push_back(0);
      c.upper.push_back(VLTR_INFINITY);
    }
  c.start.push_back(static_cast<int>(c.rows.size()));
  return c;
}

// Absolute tolerance of the simplex results on these well-scaled problems.
constexpr double kSolutionTol = 1e-7;

inline std::string lastError(VLTRprob prob) {
  char text[VLTR_MAXMESSAGELENGTH];
  EXPECT_EQ(0, VLTRgetlasterror(prob, text));
  return text;
}

// Names first..first+count-1 of a kind, through VLTRgetnames' fixed slots.
inline std::vector<std::string> namesOf(VLTRprob prob, int type, int count) {
  int units = 0;
  EXPECT_EQ(0, VLTRgetintattrib(prob, VLTR_NAMELENGTHUNITS, &units));
  const size_t slot = 8 * static_cast<size_t>(units) + 1;
  std::vector<char> buffer(static_cast<size_t>(count) * slot);
  EXPECT_EQ(0, VLTRgetnames(prob, type, buffer.data(), 0, count - 1)) << lastError(prob);
  std::vector<std::string> out;
  for (int k = 0; k < count; ++k) out.push_back(buffer.data() + k * slot);
  return out;
}

// Type, right-hand side and range of rows 0..count-1.
struct RowBounds {
  std::vector<char> type;
  std::vector<double> rhs, range;
};

inline RowBounds rowBoundsOf(VLTRprob prob, int count) {
  RowBounds r{std::vector<char>(count), std::vector<double>(count), std::vector<double>(count)};
  EXPECT_EQ(0, VLTRgetrowtype(prob, r.type.data(), 0, count - 1)) << lastError(prob);
  EXPECT_EQ(0, VLTRgetrhs(prob, r.rhs.data(), 0, count - 1)) << lastError(prob);
  EXPECT_EQ(0, VLTRgetrhsrange(prob, r.range.data(), 0, count - 1)) << lastError(prob);
  return r;
}

inline std::string globalError(int *code = nullptr) {
  char text[VLTR_MAXMESSAGELENGTH];
  int c = -1;
  EXPECT_EQ(0, VLTR_ge_getlasterror(&c, text, sizeof text));
  if (code) *code = c;
  return text;
}

// Files a test makes in the temporary folder, named from a prefix and a
// leaf, and removed when the test ends.
class TempFiles {
 public:
  explicit TempFiles(std::string prefix) : prefix_(std::move(prefix)) {}
  ~TempFiles() {
    for (const std::string &p : made_) std::remove(p.c_str());
  }
  TempFiles(const TempFiles &) = delete;
  TempFiles &operator=(const TempFiles &) = delete;
  std::string path(const std::string &leaf) {
    made_.push_back(::testing::TempDir() + prefix_ + leaf);
    return made_.back();
  }

 private:
  std::string prefix_;
  std::vector<std::string> made_;
};

class VltrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, VLTRinit(nullptr));
    ASSERT_EQ(0, VLTRcreateprob(&prob));
  }
  void TearDown() override {
    EXPECT_EQ(0, VLTRdestroyprob(prob));
    EXPECT_EQ(0, VLTRfree());
  }

  int load(const LpCase &c, const char *name = "lp") { return loadInto(prob, c, name); }
  // A problem without rows or columns.
  void loadEmpty() {
    ASSERT_EQ(0, VLTRloadlp(prob, "empty", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr));
  }

  static int loadInto(VLTRprob prob, const LpCase &c, const char *name = "lp") {
    if (c.q1.empty())
      return VLTRloadlp(prob, name, c.ncols(), c.nrows(), c.rowType.data(), c.rhs.data(), nullptr, c.obj.data(),
                        c.start.data(), nullptr, c.rows.data(), c.values.data(), c.lower.data(), c.upper.data());
    return VLTRloadqp(prob, name, c.ncols(), c.nrows(), c.rowType.data(), c.rhs.data(), nullptr, c.obj.data(),
                      c.start.data(), nullptr, c.rows.data(), c.values.data(), c.lower.data(), c.upper.data(),
                      static_cast<int>(c.q1.size()), c.q1.data(), c.q2.data(), c.qv.data());
  }

  int intAttrib(int id) {
    int v = -12345;
    EXPECT_EQ(0, VLTRgetintattrib(prob, id, &v)) << lastError(prob);
    return v;
  }
  double objective() {
    double v = 0;
    EXPECT_EQ(0, VLTRgetdblattrib(prob, VLTR_LPOBJVAL, &v)) << lastError(prob);
    return v;
  }
  int status() { return intAttrib(VLTR_LPSTATUS); }
  std::vector<double> primal() {
    std::vector<double> x(intAttrib(VLTR_ORIGINALCOLS));
    EXPECT_EQ(0, VLTRgetlpsol(prob, x.data(), nullptr, nullptr, nullptr)) << lastError(prob);
    return x;
  }
  // Optimizes and expects an optimal solution x with objective f.
  void expectOptimum(const std::vector<double> &x, double f, const char *flags = "") {
    ASSERT_EQ(0, VLTRlpoptimize(prob, flags)) << lastError(prob);
    ASSERT_EQ(VLTR_LP_OPTIMAL, status());
    std::vector<double> got = primal();
    ASSERT_EQ(x.size(), got.size());
    for (size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], got[j], kSolutionTol) << "column " << j;
    EXPECT_NEAR(f, objective(), kSolutionTol);
  }

  VLTRprob prob = nullptr;
};
