// Fixture of the nonlinear part's tests: a started environment with one
// VLTR problem and its SLP problem, and small builders of formulas.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vltr.h"
#include "vltr_test_support.h"

// Builds formulas as parallel arrays of token types and values, and sets up a fixture that loads
// them into an SLP problem on top of a VLTR problem. Calls on Tokens chain, and addCoef hands both
// arrays to the library. Linear columns and rows go in through prob, while formulas, user
// functions and results go through slp. ExpModel shows the order to keep: columns first, then the
// row, then the coefficient that refers to that row.
struct Tokens {
  std::vector<int> type;
  std::vector<double> value;
  Tokens &add(int t, double v = 0.0) {
    type.push_back(t);
    value.push_back(v);
    return *this;
  }
  Tokens &col(int j) { return add(VSLP_TOK_COLUMN, j); }
  Tokens &num(double v) { return add(VSLP_TOK_CONSTANT, v); }
  Tokens &op(int code) { return add(VSLP_TOK_OPERATOR, code); }
  Tokens &fn(int code) { return add(VSLP_TOK_FUNCTION, code); }
  Tokens &bracket() { return add(VSLP_TOK_BRACKET); }
  Tokens &end() { return add(VSLP_TOK_END); }
};

class SlpTest : public VltrTest {
 protected:
  void SetUp() override {
    // The base fixture must run first, since it creates the prob that VSLPcreateprob takes.
    VltrTest::SetUp();
    ASSERT_EQ(0, VSLPinit());
    ASSERT_EQ(0, VSLPcreateprob(&slp, &prob));
    ASSERT_EQ(0, VSLPsetintcontrol(slp, VSLP_OUTPUTLOG, 0));
  }
  void TearDown() override {
    // Googletest runs TearDown even after a failed SetUp, so slp may still be null. It is
    // destroyed before the base destroys prob.
    if (slp) EXPECT_EQ(0, VSLPdestroyprob(slp));
    EXPECT_EQ(0, VSLPfree());
    VltrTest::TearDown();
  }

  std::string slpError(int *code = nullptr) {
    char text[VLTR_MAXMESSAGELENGTH];
    int c = -1;
    EXPECT_EQ(0, VSLPgetlasterror(slp, &c, text));
    if (code) *code = c;
    return text;
  }
  int slpInt(int id) {
    // Returned unchanged if the call fails; the helper returns a value, so it cannot use ASSERT.
    int v = -12345;
    EXPECT_EQ(0, VSLPgetintattrib(slp, id, &v)) << slpError();
    return v;
  }
  double slpDbl(int id) {
    double v = -12345;
    EXPECT_EQ(0, VSLPgetdblattrib(slp, id, &v)) << slpError();
    return v;
  }
  // Appends columns with bounds and objective coefficients.
  void addCols(const std::vector<double> &lo, const std::vector<double> &up, const std::vector<double> &obj) {
    const int n = static_cast<int>(lo.size());
    // All starts are 0 and the entry count is 0, so the columns begin empty and addRow brings
    // their coefficients.
    std::vector<int64_t> start(n, 0);
    ASSERT_EQ(0, VLTRaddcols64(prob, n, 0, obj.data(), start.data(), nullptr, nullptr, lo.data(), up.data()))
        << lastError(prob);
  }
  // Appends one row with linear entries.
  void addRow(char type, double rhs, const std::vector<int> &cols, const std::vector<double> &vals) {
    const int64_t start[1] = {0};
    ASSERT_EQ(0, VLTRaddrows64(prob, 1, static_cast<int64_t>(cols.size()), &type, &rhs, nullptr, start, cols.data(),
                               vals.data()))
        << lastError(prob);
  }
  // Adds one coefficient with a parsed formula.
  int addCoef(int row, int col, double factor, const Tokens &t) {
    // The formula's tokens span fstart[0] to fstart[1]; the four tokens of ExpModel give {0, 4}.
    const int fstart[2] = {0, static_cast<int>(t.type.size())};
    return VSLPaddcoefs(slp, 1, &row, &col, &factor, fstart, 1, t.type.data(), t.value.data());
  }
  // Defines user function 1 by the five definition tokens, named name, at
  // the native entry.
  void defineUserFunction(const char *name, void *entry) {
    int nameIndex = 0, kind = 0;
    // Both strings are registered first because their indexes become values of the definition
    // tokens below.
    ASSERT_EQ(0, VSLPsetstring(slp, &nameIndex, name));
    ASSERT_EQ(0, VSLPsetstring(slp, &kind, "DirectC"));
    const int type[5] = {VSLP_TOK_STRING, 87, 86, VSLP_TOK_STRING, VSLP_TOK_END};
    const double value[5] = {static_cast<double>(nameIndex), 1.0, 19.0, static_cast<double>(kind), 0.0};
    ASSERT_EQ(0, VSLPadduserfuncs(slp, 1, type, value)) << slpError();
    ASSERT_EQ(0, VSLPaddnames(slp, VSLP_NAMES_USERFUNCS, name, 1, 1)) << slpError();
    ASSERT_EQ(0, VSLPchguserfuncaddress(slp, 1, entry)) << slpError();
  }
  std::vector<double> solution() {
    std::vector<double> x(slpInt(VSLP_COLS));
    EXPECT_EQ(0, VSLPgetslpsol(slp, x.data(), nullptr, nullptr, nullptr)) << slpError();
    return x;
  }

  VSLPprob slp = nullptr;
};

// min e^x - 2x on [0, 5] through an objective column z: -z - 2x + e^x = 0.
class ExpModel : public SlpTest {
 protected:
  void build() {
    // Only z, which is free, has a cost. The row makes z = e^x - 2x, smallest at x = ln 2 with z =
    // 2 - 2 ln 2, about 0.614.
    addCols({0, -VLTR_INFINITY}, {5, VLTR_INFINITY}, {0, 1});
    addRow('E', 0, {0, 1}, {-2, -1});
    // The argument stands between the bracket and its function, so these tokens read exp(x).
    ASSERT_EQ(0, addCoef(0, -1, 1.0, Tokens().bracket().col(0).fn(VSLP_FN_EXP).end())) << slpError();
  }
};
