// The nonlinear part: handles, ids, formulas solved through libondrix.
#include <math.h>

#include <cmath>

#include "slp_test_support.h"

namespace {

// Solves small nonlinear and quadratic models through the C interface and compares status,
// solution and objective with answers worked out by hand. The cases share the fixture's two
// handles: prob holds the linear and quadratic data, slp sits on it and adds the formulas. A case
// first adds columns and rows, then attaches formulas as text or as Tokens, then optimizes and
// reads results back, because formulas name rows and columns that must already exist. Other cases
// stop before solving and check how formulas are parsed, evaluated, copied, refused and deleted.
// The constant below is the usual absolute tolerance; looser ones are written out where they are
// used.
constexpr double kNlpTol = 1e-6;

TEST_F(SlpTest, HandlesIdsAndParameterList) {
  void *p2 = nullptr;
  ASSERT_EQ(0, VSLPgetptrattrib(slp, VSLP_PTR_PROBLEM, &p2));
  EXPECT_EQ(static_cast<void *>(prob), p2);
  // A nested start and stop leaves the part started.
  ASSERT_EQ(0, VSLPinit());
  ASSERT_EQ(0, VSLPfree());
  VSLPprob second = nullptr;
  // The second SLP problem is made on the VLTR problem that slp already uses. Destroying it must
  // leave both prob and slp usable, since the columns, rows and attributes below still go through
  // them.
  ASSERT_EQ(0, VSLPcreateprob(&second, &prob));
  ASSERT_EQ(0, VSLPdestroyprob(second));

  addCols({0, 0, 0}, {1, 1, 1}, {1, 1, 1});
  addRow('L', 1, {0}, {1});
  EXPECT_EQ(3, slpInt(VSLP_COLS));
  EXPECT_EQ(1, slpInt(VSLP_ROWS));
  EXPECT_EQ(-1, slpInt(VSLP_EQUALSCOLUMN));
  EXPECT_EQ(VSLP_STATUS_UNSTARTED, slpInt(VSLP_STATUS));

  const int *ids = nullptr, *flags = nullptr;
  const char **names = nullptr;
  // Entry 0 of ids holds the number of entries, so the entries themselves start at 1 and run until
  // an empty name. The loop checks each one against VSLPcontrolname and counts it, and the total
  // must equal ids[0].
  ASSERT_EQ(0, VSLPgetcalist(slp, &ids, &names, &flags));
  int controls = 0, attributes = 0;
  for (int k = 1; names[k][0] != '\0'; ++k) {
    int f = -1;
    char name[VSLP_MAXPARAMNAMELENGTH];
    ASSERT_EQ(0, VSLPcontrolname(ids[k], name, &f));
    EXPECT_STREQ(names[k], name);
    EXPECT_EQ(flags[k], f);
    (f & VSLP_CALIST_CONTROL ? controls : attributes) += 1;
  }
  EXPECT_EQ(ids[0], controls + attributes);
  EXPECT_GE(controls, 5);
  // An id that belongs to nothing is an error, even when the caller asks for neither name nor
  // flags.
  EXPECT_NE(0, VSLPcontrolname(4711, nullptr, nullptr));
  // The module turns the log off through 12415.
  EXPECT_EQ(0, VSLPsetintcontrol(slp, 12415, 0));

  // The sense is the VLTR problem's.
  ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  double sense = 0;
  // The sense was set on prob and is read through slp, so -1 here shows that both handles see one
  // setting. A value that is neither 1 nor -1, such as 0.5, is refused with the control's name in
  // the message.
  ASSERT_EQ(0, VSLPgetdblcontrol(slp, VSLP_OBJSENSE, &sense));
  EXPECT_EQ(-1.0, sense);
  ASSERT_EQ(0, VSLPsetdblcontrol(slp, VSLP_OBJSENSE, 1.0));
  ASSERT_EQ(0, VSLPgetdblcontrol(slp, VSLP_OBJSENSE, &sense));
  EXPECT_EQ(1.0, sense);
  EXPECT_NE(0, VSLPsetdblcontrol(slp, VSLP_OBJSENSE, 0.5));
  EXPECT_NE(std::string::npos, slpError().find("slp_objsense"));
}

TEST_F(ExpModel, MinimumAndMaximumThroughAnObjectiveColumn) {
  build();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  std::vector<double> x = solution();
  EXPECT_NEAR(std::log(2.0), x[0], kNlpTol);
  // These numbers fit the function exp(x) - 2x: its slope exp(x) - 2 is zero at x = ln 2, about
  // 0.693, where the value is 2 - 2 ln 2, about 0.614.
  EXPECT_NEAR(2 - 2 * std::log(2.0), slpDbl(VSLP_OBJVAL), kNlpTol);
  // The mask picks out one bit, so the check holds whether or not the solve also left other
  // presolve bits set.
  EXPECT_EQ(VSLP_CONSTRUCTED, slpInt(VSLP_PRESOLVESTATE) & VSLP_CONSTRUCTED);

  // Only the sense changes between the two solves; the model is not built again. The function is
  // convex, so its maximum lies at an end of the range, here x = 5.
  ASSERT_EQ(0, VSLPsetdblcontrol(slp, VSLP_OBJSENSE, -1.0));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  EXPECT_NEAR(5.0, solution()[0], kNlpTol);
  // The objective is about 138.4, so the tolerance is scaled by exp(5) to about 1.5e-4 instead of
  // staying at the absolute kNlpTol.
  EXPECT_NEAR(std::exp(5.0) - 10, slpDbl(VSLP_OBJVAL), 1e-6 * std::exp(5.0));
}

TEST_F(ExpModel, EveryHessianChoiceReachesTheMinimum) {
  build();
  // Exact, BFGS, products through the Hessian callback, L-BFGS.
  for (int hessopt : {1, 2, 5, 6}) {
    ASSERT_EQ(0, VSLPsetintcontrol(slp, 12100, hessopt));
    // All four choices are solved in turn on the same handle, so a change of the control must also
    // take effect on a problem that has been solved before.
    ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
    EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS)) << hessopt;
    EXPECT_NEAR(std::log(2.0), solution()[0], 1e-5) << hessopt;
  }
}

TEST_F(ExpModel, SenseSetBeforeTheProblemTurnsNonlinearHolds) {
  // The order matters: the sense is set while prob is still purely linear, and build() adds the
  // formula afterwards. If the sense were lost on the way, the solve would minimize and return
  // about 0.693 instead of 5.
  ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  build();
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_NEAR(5.0, solution()[0], kNlpTol);
}

TEST_F(ExpModel, ModelChangesUnconstruct) {
  build();
  // VSLP_PRESOLVESTATE is a set of bits. Constructing sets one, presolving adds the second and
  // keeps the first, and a change of the model clears both, so the value goes back to 0.
  ASSERT_EQ(0, VSLPconstruct(slp)) << slpError();
  EXPECT_EQ(VSLP_CONSTRUCTED, slpInt(VSLP_PRESOLVESTATE));
  ASSERT_EQ(0, VSLPpresolve(slp));
  EXPECT_EQ(VSLP_CONSTRUCTED | VSLP_PRESOLVED, slpInt(VSLP_PRESOLVESTATE));
  // The new term has factor 0 and changes no value, yet it still changes the stored formulas, and
  // that alone must reset the state.
  ASSERT_EQ(0, addCoef(0, 0, 0.0, Tokens().col(0).end()));
  EXPECT_EQ(0, slpInt(VSLP_PRESOLVESTATE));
  // A change of the linear part unconstructs too.
  ASSERT_EQ(0, VSLPconstruct(slp)) << slpError();
  EXPECT_EQ(VSLP_CONSTRUCTED, slpInt(VSLP_PRESOLVESTATE));
  const int col = 0;
  const char which = 'U';
  const double bound = 4.0;
  // The bound is changed through prob, not slp, so the SLP side has to notice a change made behind
  // its own interface.
  ASSERT_EQ(0, VLTRchgbounds(prob, 1, &col, &which, &bound)) << lastError(prob);
  EXPECT_EQ(0, slpInt(VSLP_PRESOLVESTATE));
}

// max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0: x = 1.6, y = 1.2.
TEST_F(SlpTest, LinearProgramWithOneRowAsAFormulaMatchesTheSimplex) {
  // The matrix is stored by columns: starts {0, 2, 4} give two entries to each column, so column 0
  // has 1 in row 0 and 3 in row 1, and column 1 has 2 and 1.
  LpCase lp{{'L', 'L'}, {4, 6}, {1, 1}, {0, 2, 4}, {0, 1, 0, 1}, {1, 3, 2, 1}, {0, 0}, {VLTR_INFINITY, VLTR_INFINITY},
            {}, {}, {}};
  VLTRprob plain = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&plain));
  ASSERT_EQ(0, loadInto(plain, lp));
  ASSERT_EQ(0, VLTRchgobjsense(plain, -1));
  ASSERT_EQ(0, VLTRlpoptimize(plain, ""));
  std::vector<double> x(2), slack(2), dual(2), dj(2);
  ASSERT_EQ(0, VLTRgetlpsol(plain, x.data(), slack.data(), dual.data(), dj.data()));
  ASSERT_EQ(0, VLTRdestroyprob(plain));

  // The same with row 1 given as the formula 3 * x + y at column -1.
  addCols({0, 0}, {VLTR_INFINITY, VLTR_INFINITY}, {1, 1});
  addRow('L', 4, {0, 1}, {1, 2});
  // Row 1 is created empty, with only its type and right-hand side 6. The formula supplies its
  // whole left side, written with #0 and #1 for the columns by index.
  addRow('L', 6, {}, {});
  ASSERT_EQ(0, VSLPchgccoef(slp, 1, -1, nullptr, "3 * #0 + #1")) << slpError();
  ASSERT_EQ(0, VSLPsetdblcontrol(slp, VSLP_OBJSENSE, -1.0));
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  ASSERT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  std::vector<double> nx(2), nslack(2), ndual(2), ndj(2);
  ASSERT_EQ(0, VSLPgetslpsol(slp, nx.data(), nslack.data(), ndual.data(), ndj.data()));
  // Both rows are active at the optimum, so the answer is unique and can be compared entry by
  // entry. The row prices solve u + 3v = 1 and 2u + v = 1, giving u = 0.4 and v = 0.2, and 4 * 0.4
  // + 6 * 0.2 = 2.8 matches the objective.
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(x[k], nx[k], kNlpTol) << k;
    EXPECT_NEAR(slack[k], nslack[k], kNlpTol) << k;
    EXPECT_NEAR(dual[k], ndual[k], kNlpTol) << k;
    EXPECT_NEAR(dj[k], ndj[k], kNlpTol) << k;
  }
  EXPECT_NEAR(2.8, slpDbl(VSLP_OBJVAL), kNlpTol);
}

// A copy's formulas share the source's evaluation programs: they stay with
// the copy when the source's formulas are changed, deleted and the source
// destroyed.
TEST_F(SlpTest, ACopysFormulasOutliveTheSourcesFormulas) {
  addCols({0, 0}, {VLTR_INFINITY, VLTR_INFINITY}, {1, 1});
  addRow('L', 4, {0, 1}, {1, 2});
  addRow('L', 6, {}, {});
  ASSERT_EQ(0, VSLPchgccoef(slp, 1, -1, nullptr, "3 * #0 + #1")) << slpError();
  ASSERT_EQ(0, VSLPsetdblcontrol(slp, VSLP_OBJSENSE, -1.0));
  VSLPprob copy = nullptr;
  VLTRprob copyProb = nullptr;
  ASSERT_EQ(0, VLTRcreateprob(&copyProb));
  ASSERT_EQ(0, VSLPcreateprob(&copy, &copyProb));
  // The linear part is copied before the SLP part, so that the rows and columns the formulas refer
  // to are already in copyProb.
  ASSERT_EQ(0, VLTRcopyprob(copyProb, prob, nullptr)) << lastError(copyProb);
  ASSERT_EQ(0, VSLPcopyprob(copy, slp, nullptr));
  ASSERT_EQ(0, VSLPcopycontrols(copy, slp));
  // Set after VSLPcopycontrols, so that a value copied from the source cannot replace it.
  ASSERT_EQ(0, VSLPsetintcontrol(copy, VSLP_OUTPUTLOG, 0));
  // The source's formula changes shape many times and then goes.
  for (int k = 1; k <= 40; ++k) {
    // The exponent runs through 2, 3, 1 as k grows: k = 1 gives "1 * #0 + #1 ^ 2", k = 3 gives "3
    // * #0 + #1 ^ 1". Each pass replaces the formula with one of a different shape or constant.
    const std::string text = std::to_string(k) + " * #0 + #1 ^ " + std::to_string(k % 3 + 1);
    ASSERT_EQ(0, VSLPchgccoef(slp, 1, -1, nullptr, text.c_str())) << slpError();
  }
  const int row = 1, col = -1;
  ASSERT_EQ(0, VSLPdelcoefs(slp, 1, &row, &col)) << slpError();
  ASSERT_EQ(0, VSLPdestroyprob(slp));
  // The member is cleared because the problem it named is gone; nothing may use or destroy it
  // again.
  slp = nullptr;
  ASSERT_EQ(0, VSLPnlpoptimize(copy, ""));
  double obj = 0;
  ASSERT_EQ(0, VSLPgetdblattrib(copy, VSLP_OBJVAL, &obj));
  // The value 2.8 needs the original formula and the maximizing sense in the copy. With the sense
  // lost, the minimum over x, y >= 0 would be 0.
  EXPECT_NEAR(2.8, obj, kNlpTol);
  // The SLP problem goes first, since it refers to copyProb.
  EXPECT_EQ(0, VSLPdestroyprob(copy));
  EXPECT_EQ(0, VLTRdestroyprob(copyProb));
}

// Formulas evaluated at the SLP variables' initial values a..d = 1, 4, 2, 3.
class FormulaValues : public SlpTest {
 protected:
  void SetUp() override {
    SlpTest::SetUp();
    addCols({-10, -10, -10, -10}, {10, 10, 10, 10}, {0, 0, 0, 0});
    // The row is free and empty: it exists so that formulas can be stored in row 0 without
    // restricting anything.
    addRow('N', 0, {}, {});
    const double init[4] = {1, 4, 2, 3};
    const int cols[4] = {0, 1, 2, 3};
    ASSERT_EQ(0, VSLPaddvars(slp, 4, cols, nullptr, nullptr, nullptr, nullptr, init, nullptr)) << slpError();
  }
  // Evaluates tokens that are already in parsed order, which is what the argument 1 says. The
  // result starts as NAN, so if the call fails and writes nothing, the caller's comparison fails
  // too.
  double evaluate(const Tokens &t) {
    double v = NAN;
    EXPECT_EQ(0, VSLPevaluateformula(slp, 1, t.type.data(), t.value.data(), &v)) << slpError();
    return v;
  }
};

TEST_F(FormulaValues, TableOfFormulas) {
  const int a = 0, b = 1, c = 2, d = 3;
  // Operands come before their operator, and a function's arguments follow its opening bracket.
  // For "unary minus", b = 4 becomes -4, then c = 2 is subtracted, giving -6. For "power", c then
  // d means 2 ^ 3 = 8, so swapped operands would show as 9. In "max of four" the inner results 4
  // and 3 feed the outer max.
  struct Case {
    const char *name;
    Tokens tokens;
    double expected;
  } cases[] = {
      {"max of four", Tokens().bracket().bracket().col(a).col(b).fn(VSLP_FN_MAX).bracket().col(c).col(d).fn(VSLP_FN_MAX).fn(VSLP_FN_MAX).end(), 4},
      {"min of three", Tokens().bracket().bracket().col(d).col(b).fn(VSLP_FN_MIN).col(c).fn(VSLP_FN_MIN).end(), 2},
      {"balanced sum", Tokens().col(a).col(b).op(VSLP_OP_PLUS).col(c).col(d).op(VSLP_OP_PLUS).op(VSLP_OP_PLUS).end(), 10},
      {"unary minus", Tokens().col(b).op(VSLP_OP_UMINUS).col(c).op(VSLP_OP_MINUS).end(), -6},
      {"power", Tokens().col(c).col(d).op(VSLP_OP_POWER).end(), 8},
      {"divide", Tokens().col(d).col(c).op(VSLP_OP_DIVIDE).end(), 1.5},
      {"log of a quotient", Tokens().bracket().col(b).col(c).op(VSLP_OP_DIVIDE).fn(VSLP_FN_LOG).end(), std::log(2.0)},
      {"sqrt times", Tokens().bracket().col(b).fn(VSLP_FN_SQRT).num(2.5).op(VSLP_OP_TIMES).end(), 5},
  };
  for (const Case &k : cases) EXPECT_NEAR(k.expected, evaluate(k.tokens), 1e-12) << k.name;
  // The stored coefficient evaluates the same (factor included, x_col not).
  const Tokens &maxOfFour = cases[0].tokens;
  // The factor 2 is stored beside the formula, whose value is max(1, 4, 2, 3) = 4, so the
  // coefficient evaluates to 8.
  ASSERT_EQ(0, addCoef(0, a, 2.0, maxOfFour)) << slpError();
  double v = 0;
  ASSERT_EQ(0, VSLPevaluatecoef(slp, 0, a, &v)) << slpError();
  EXPECT_DOUBLE_EQ(8.0, v);
}

TEST_F(FormulaValues, TextsParseToTheSameTokens) {
  // The names must exist before the text is parsed, since it refers to the columns by name. The
  // literal packs four names separated by null characters, and its own terminator ends the last
  // one.
  ASSERT_EQ(0, VLTRaddnames(prob, VLTR_NAMES_COLUMNS, "a\0b\0c\0d", 0, 3));
  const char *text = "max(a, b) - c ^ 2 / d + -sin(b)";
  // The count includes the end token, so it is the exact size for the arrays below. The call takes
  // no problem handle, and its error text is therefore read from the global error.
  const int count = VSLPtokencount(text);
  ASSERT_GT(count, 0) << globalError();
  std::vector<int> type(count);
  std::vector<double> value(count);
  int ntoken = 0;
  ASSERT_EQ(0, VSLPparsecformula(slp, text, &ntoken, type.data(), value.data())) << slpError();
  EXPECT_EQ(count, ntoken);
  EXPECT_EQ(VSLP_TOK_END, type[count - 1]);
  double v = 0;
  ASSERT_EQ(0, VSLPevaluateformula(slp, 1, type.data(), value.data(), &v)) << slpError();
  // With a..d = 1, 4, 2, 3 the power binds first, then the division: 4 - (2 ^ 2) / 3 - sin(4),
  // about 3.42.
  EXPECT_NEAR(4 - 4.0 / 3 - std::sin(4.0), v, 1e-12);

  // Stored as a coefficient, its text comes back by names.
  ASSERT_EQ(0, VSLPchgccoef(slp, 0, -1, nullptr, text)) << slpError();
  double factor = 0;
  char back[256];
  ASSERT_EQ(0, VSLPgetccoef(slp, 0, -1, &factor, back, sizeof back)) << slpError();
  EXPECT_STREQ("max(a, b) - c ^ 2 / d + -sin(b)", back);
  EXPECT_EQ(1.0, factor);
  // Five bytes cannot hold the text, and the call must fail and name the size it was given instead
  // of cutting the text short.
  EXPECT_NE(0, VSLPgetccoef(slp, 0, -1, &factor, back, 5));
  EXPECT_NE(std::string::npos, slpError().find("more than the 5 given"));

  // Unparsed tokens of the same formula parse to the same tokens.
  std::vector<int> itype(64);
  std::vector<double> ivalue(64);
  int nin = 64;
  char table[64];
  int tsize = 0;
  ASSERT_EQ(0, VSLPpreparseformula(slp, text, &nin, itype.data(), ivalue.data(), table, &tsize)) << slpError();
  // Every name in the text is a known column, so nothing is left for the string table.
  EXPECT_EQ(0, tsize);
  std::vector<int> ptype(nin + 1);
  std::vector<double> pvalue(nin + 1);
  int nout = 0;
  ASSERT_EQ(0, VSLPparseformula(slp, itype.data(), ivalue.data(), &nout, ptype.data(), pvalue.data())) << slpError();
  ASSERT_EQ(count, nout);
  for (int k = 0; k < count; ++k) {
    EXPECT_EQ(type[k], ptype[k]) << k;
    EXPECT_EQ(value[k], pvalue[k]) << k;
  }
}

TEST_F(FormulaValues, BadInputIsRefusedWithATextAndStoresNothing) {
  const int row = 0, col = 0;
  const double factor = 1.0;
  struct Case {
    const char *name;
    Tokens tokens;
    const char *text;
  } cases[] = {
      {"unknown token type", Tokens().col(0).add(77, 1).op(VSLP_OP_PLUS).end(), "unknown token type 77"},
      {"unbalanced operator", Tokens().col(0).op(VSLP_OP_PLUS).end(), "unbalanced"},
      {"two values left", Tokens().col(0).col(1).end(), "unbalanced"},
      {"function without bracket", Tokens().col(0).fn(VSLP_FN_SIN).end(), "no opening bracket"},
      {"unknown function", Tokens().bracket().col(0).fn(99).end(), "unknown function 99"},
      {"column out of range", Tokens().col(9).end(), "column 9"},
      {"undefined user function", Tokens().bracket().col(0).add(VSLP_TOK_USERFUNC, 1).end(), "user function 1"},
  };
  for (const Case &k : cases) {
    // The two entries are the start and the end of the single formula in the token arrays, end
    // token included.
    const int fstart[2] = {0, static_cast<int>(k.tokens.type.size())};
    EXPECT_NE(0, VSLPaddcoefs(slp, 1, &row, &col, &factor, fstart, 1, k.tokens.type.data(), k.tokens.value.data()))
        << k.name;
    const std::string text = slpError();
    EXPECT_NE(std::string::npos, text.find(k.text)) << k.name << ": " << text;
    EXPECT_LT(text.size(), static_cast<size_t>(VLTR_MAXMESSAGELENGTH));
    // In this test attribute 12046 follows the number of stored coefficients: it stays 0 through
    // the refusals, then reads 2 after two additions and 1 after a deletion.
    EXPECT_EQ(0, slpInt(12046)) << k.name;
  }
  // A valid formula of two tokens, so that each call below can fail only through its one bad
  // argument: row 5 of one row, column 7 of four, a null row array, a null handle. The last has no
  // problem to keep the message, so the text is global.
  Tokens good = Tokens().col(0).end();
  const int fstart[2] = {0, 2};
  const int badRow = 5, badCol = 7;
  EXPECT_NE(0, VSLPaddcoefs(slp, 1, &badRow, &col, &factor, fstart, 1, good.type.data(), good.value.data()));
  EXPECT_NE(0, VSLPaddcoefs(slp, 1, &row, &badCol, &factor, fstart, 1, good.type.data(), good.value.data()));
  EXPECT_NE(0, VSLPaddcoefs(slp, 1, nullptr, &col, &factor, fstart, 1, good.type.data(), good.value.data()));
  EXPECT_NE(0, VSLPaddcoefs(nullptr, 1, &row, &col, &factor, fstart, 1, good.type.data(), good.value.data()));
  EXPECT_NE(std::string::npos, globalError().find("null SLP problem handle"));
  EXPECT_NE(0, VSLPdelcoefs(slp, 1, &row, &col));
  EXPECT_EQ(-1, VSLPtokencount("sin(a"));
  EXPECT_EQ(0, slpInt(12046));
  // A capacity smaller than the tokens to write.
  ASSERT_EQ(0, addCoef(row, col, 1.0, Tokens().bracket().col(0).fn(VSLP_FN_EXP).end()));
  // The stored formula has four tokens: bracket, column, function, end. Room for three is refused
  // and ntoken keeps its -1; room for four is just enough.
  std::vector<int> type(3);
  std::vector<double> value(3);
  int ntoken = -1;
  double f = 0;
  EXPECT_NE(0, VSLPgetcoefformula(slp, row, col, &f, 1, 3, &ntoken, type.data(), value.data()));
  EXPECT_EQ(-1, ntoken);
  type.resize(4);
  value.resize(4);
  ASSERT_EQ(0, VSLPgetcoefformula(slp, row, col, &f, 1, 4, &ntoken, type.data(), value.data())) << slpError();
  EXPECT_EQ(4, ntoken);
  // Each (row, col) of VSLPdelcoefs removes one.
  ASSERT_EQ(0, addCoef(row, col, 1.0, Tokens().col(1).end()));
  // The second formula was added at the same row and column and stands beside the first instead of
  // replacing it.
  EXPECT_EQ(2, slpInt(12046));
  ASSERT_EQ(0, VSLPdelcoefs(slp, 1, &row, &col));
  EXPECT_EQ(1, slpInt(12046));
}

}  // namespace

namespace {

// Problems with quadratic rows and no formulas, solved through the SLP
// problem or through the VLTR problem alone.
class QuadraticRowModel : public SlpTest {
 protected:
  // Sets the initial values of columns 0 and 1 and passes null for every other setting. It can be
  // called again between solves to move the start.
  void startAt(double x0, double y0) {
    for (int j = 0; j < 2; ++j) {
      const double v = j == 0 ? x0 : y0;
      ASSERT_EQ(0, VSLPchgvar(slp, j, nullptr, nullptr, nullptr, nullptr, nullptr, &v, nullptr, nullptr, nullptr,
                              nullptr, nullptr))
          << slpError();
    }
  }
};

// min x^2 + y  s.t.  x^2 + y^2 >= 1 (no convex set), -2 <= x, y <= 2:
// y = -2 at its bound, x = 0, objective -2.
TEST_F(QuadraticRowModel, NlpoptimizeSolvesAndTheLpOutcomeSaysSo) {
  addCols({-2, -2}, {2, 2}, {0, 1});
  addRow('G', 1, {}, {});
  const int cols[] = {0, 1};
  const double q[] = {1, 1};
  ASSERT_EQ(0, VLTRaddqmatrix64(prob, 0, 2, cols, cols, q)) << lastError(prob);
  const int col = 0;
  const double two = 2;
  // The objective takes 2 on the diagonal for x^2, because its quadratic part is halved, while the
  // row's matrix above takes 1 for x^2.
  ASSERT_EQ(0, VLTRchgmqobj(prob, 1, &col, &col, &two)) << lastError(prob);
  ASSERT_EQ(0, VSLPnlpoptimize(slp, "")) << slpError();
  EXPECT_EQ(VSLP_STATUS_LOCAL, slpInt(VSLP_STATUS));
  EXPECT_NEAR(-2.0, slpDbl(VSLP_OBJVAL), kNlpTol);
  // The VLTR problem's own outcome is that solve's, which says the problem
  // is not convex.
  EXPECT_EQ(VLTR_LP_NONCONVEX, status());
  EXPECT_NEAR(-2.0, objective(), kNlpTol);
  std::vector<double> x = primal();
  // The objective is flat in x around 0: an error of 1e-5 in x changes it by only 1e-10, so x gets
  // a looser tolerance than the objective.
  EXPECT_NEAR(0.0, x[0], 1e-5);
  EXPECT_NEAR(-2.0, x[1], 1e-6);
  ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(VLTR_LP_NONCONVEX, status());
  EXPECT_NEAR(-2.0, objective(), kNlpTol);
}

// min y + 0.1 x  s.t.  y + x^2 >= 1, -2 <= x <= 2, -1 <= y <= 3: two local
// solutions, (sqrt 2, -1) with objective -1 + 0.1 sqrt 2 and (-2, -1) with
// -1.2; the LP solve starts from the SLP problem's initial values.
TEST_F(QuadraticRowModel, TheLpSolveStartsFromTheSlpInitialValues) {
  addCols({-2, -1}, {2, 3}, {0.1, 1});
  addRow('G', 1, {1}, {1});
  const int col = 0;
  const double q = 1;
  ASSERT_EQ(0, VLTRaddqmatrix64(prob, 0, 1, &col, &col, &q)) << lastError(prob);
  // At y = -1 the row needs x^2 >= 2. On the positive side the cheapest such x is sqrt 2, with
  // objective about -0.859; on the negative side x can go down to its bound -2, giving -1 - 0.2 =
  // -1.2.
  const struct {
    double x0, x, obj;
  } cases[] = {{1.5, std::sqrt(2.0), -1 + 0.1 * std::sqrt(2.0)}, {-1.5, -2.0, -1.2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x0);
    // The start is set before each solve, so the second case does not begin from the first case's
    // point.
    startAt(c.x0, 0.5);
    ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
    EXPECT_EQ(VLTR_LP_NONCONVEX, status());
    std::vector<double> x = primal();
    EXPECT_NEAR(c.x, x[0], 1e-5);
    EXPECT_NEAR(-1.0, x[1], 1e-6);
    EXPECT_NEAR(c.obj, objective(), kNlpTol);
    EXPECT_GE(x[1] + x[0] * x[0], 1 - kNlpTol);
  }
}

// A quadratic row over more columns than the convexity check takes proves
// nothing: min sum x over [0, 1]^1200 with one row over all the columns,
// x_i x_{i+600} (indefinite) or x_i^2 (convex but too large to check),
// solves to x = 0 and is reported as a local solution, not as optimal.
TEST_F(QuadraticRowModel, ARowTooLargeToCheckIsNotReportedConvex) {
  const int n = 1200, half = n / 2;
  addCols(std::vector<double>(n, 0.0), std::vector<double>(n, 1.0), std::vector<double>(n, 1.0));
  for (bool products : {true, false}) {
    SCOPED_TRACE(products ? "products x_i x_{i+600}" : "squares x_i^2");
    addRow('L', 1, {}, {});
    std::vector<int> first, second;
    // The first pass makes 600 pairs (0, 600), (1, 601) and so on; the second makes 1200 diagonal
    // entries (0, 0), (1, 1) and so on.
    for (int i = 0; i < (products ? half : n); ++i) {
      first.push_back(i);
      second.push_back(products ? i + half : i);
    }
    const std::vector<double> ones(first.size(), 1.0);
    const int row = intAttrib(VLTR_ROWS) - 1;
    ASSERT_EQ(0, VLTRaddqmatrix64(prob, row, static_cast<int64_t>(first.size()), first.data(), second.data(),
                                  ones.data()))
        << lastError(prob);
    ASSERT_EQ(0, VLTRlpoptimize(prob, "")) << lastError(prob);
    EXPECT_EQ(VLTR_LP_NONCONVEX, status());
    EXPECT_NEAR(0.0, objective(), kNlpTol);
    // The row is removed so that the next pass again has a single quadratic row; the columns stay.
    ASSERT_EQ(0, VLTRdelrows(prob, 1, &row)) << lastError(prob);
  }
}

// Every multistart job skipped: the call fails and says so.
int skipEveryJob(VSLPprob, void *, void *, const char *, int *status) {
  *status = 1;
  // The skip is requested through *status; the return value stays 0.
  return 0;
}

TEST_F(ExpModel, EveryJobSkippedFails) {
  build();
  ASSERT_EQ(0, VSLPmsaddjob(slp, "one", 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, VSLPsetcbmsjobstart(slp, skipEveryJob, nullptr)) << slpError();
  EXPECT_NE(0, VSLPnlpoptimize(slp, ""));
  EXPECT_NE(std::string::npos, slpError().find("every multistart job was skipped; nothing was solved")) << slpError();
  // The only job was skipped, so the status still says that nothing has been started.
  EXPECT_EQ(VSLP_STATUS_UNSTARTED, slpInt(VSLP_STATUS));
}

}  // namespace
