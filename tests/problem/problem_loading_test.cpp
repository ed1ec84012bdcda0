/*
 * Loads small hand-built problems through the plain and the mixed-integer loader and checks the
 * return code, the log text and the fields left in the context. Most tests start from one valid
 * set of arguments, change a single thing and compare one field or message at a time. A failed
 * load latches its context, so each case builds a fresh one. Changes to the options must come
 * before the load, which reads them. The remaining tests call the size and sparsity helpers
 * directly, or make a chosen allocation fail to reach paths that would otherwise need huge
 * problems.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>

#include <vector>

#include "core/memory.h"
#include "problem/problem_data/problem_loading.h"
#include "test_support.h"

namespace {
// A small valid problem: 2 variables, 1 constraint, full Jacobian, one
// diagonal Hessian entry; each case changes one thing.
struct LoadArgs {
  // The counts are held apart from the vectors, so a case can pass a size that disagrees with its
  // arrays, such as nnzH = 7 with no arrays at all. A case that lengthens an array must raise the
  // count too.
  int n = 2, objGoal = 0, objType = 0;
  // A bound of 1e20 in magnitude counts as infinite, so x[0] is free and x[1] lies in [0, 10].
  // ValidLoadStoresEverything relies on this for the bound types it expects.
  std::vector<double> xLo{-1e20, 0.0}, xUp{1e20, 10.0};
  int m = 1;
  std::vector<int> cType{0};
  // Only the lower side is finite. Setting it to -1e20 as well leaves the constraint with no side,
  // which is the unbounded case of ErrorTable.
  std::vector<double> cLo{1.0}, cUp{1e20};
  int nnzJ = 2;
  std::vector<int> jacVars{0, 1}, jacCons{0, 0};
  int nnzH = 1;
  std::vector<int> hessRows{0}, hessCols{0};
  bool nullStart = true;

  template <class T>
  static const T *ptr(const std::vector<T> &v) {
    // Clearing a vector is how a case passes NULL. The explicit test is needed because data() of
    // an empty vector need not be null.
    return v.empty() ? nullptr : v.data();
  }
  // Every call made through here passes NULL for the last argument, so the context reports
  // noUserMultipliers. With nullStart left true it reports noUserStartPoint as well.
  int load(ODX_context *ctx) const {
    const double x0[2] = {0.5, 0.5};
    return ODX_init_problem(ctx, n, objGoal, objType, ptr(xLo), ptr(xUp), m, ptr(cType), ptr(cLo), ptr(cUp), nnzJ,
                            ptr(jacVars), ptr(jacCons), nnzH, ptr(hessRows), ptr(hessCols),
                            nullStart ? nullptr : x0, nullptr);
  }
};
}  // namespace

TEST(LoadProblem, ValidLoadStoresEverything) {
  CapturedContext c;
  LoadArgs a;
  c.ctx->blas.settings.blasOption = 1;  // the route a solve's set-up stored
  ASSERT_EQ(a.load(c.ctx), 0);
  const ProblemData &p = c.ctx->problem;
  EXPECT_EQ(c.ctx->header.problemLoaded, 1);
  EXPECT_EQ(c.ctx->header.errorLatched, 0);
  EXPECT_EQ(c.ctx->header.noUserStartPoint, 1);
  EXPECT_EQ(c.ctx->header.noUserMultipliers, 1);
  // Three bound types follow from the defaults: 0 for x[0] with both sides infinite, 3 for x[1]
  // with [0, 10], and 1 for the constraint with just its lower side finite.
  EXPECT_EQ(p.xBndType[0], 0);
  EXPECT_EQ(p.xBndType[1], 3);
  EXPECT_EQ(p.cBndType[0], 1);
  // No start point was given and x[0] has no finite bound, so its value after the load is 0.
  EXPECT_EQ(p.x[0], 0.0);
  EXPECT_EQ(p.nnzJ, 2);
  EXPECT_EQ(p.jacIndexVars[1], 1);
  EXPECT_EQ(p.nnzH, 1);
  EXPECT_NE(c.ctx->initialPoint.x0Copy, nullptr);
  EXPECT_EQ(c.ctx->blas.settings.blasOption, 1);  // restored after the load
  EXPECT_EQ(c.log.all(), "");
}

// Each row turns the valid arguments into one refused load and gives the code and the first log
// line. The detail lines below that first line are compared in the two FullMessages tests.
TEST(LoadProblem, ErrorTable) {
  struct Case {
    const char *what;
    // The context is passed along because some refusals depend on an option that has to be in
    // place before the load. The lambdas capture nothing, so they convert to a plain function
    // pointer.
    void (*change)(LoadArgs &, ODX_context *);
    int code;
    std::string firstLine;
  };
  // When several sizes are bad, the later test decides the code: n = 0 alone gives -506, but n = 0
  // with m = -1 gives -507. Reordering the size tests in the loader would change such rows.
  const Case cases[] = {
      {"n = 0", [](LoadArgs &a, ODX_context *) { a.n = 0; }, -506,
       "ERROR: ODX_init_problem given a bad problem size.\n"},
      {"n = 0 and m = -1", [](LoadArgs &a, ODX_context *) { a.n = 0; a.m = -1; }, -507,
       "ERROR: ODX_init_problem given a bad problem size.\n"},
      {"m = -1", [](LoadArgs &a, ODX_context *) { a.m = -1; }, -507,
       "ERROR: ODX_init_problem given a bad problem size.\n"},
      {"dense Jacobian with exact gradients", [](LoadArgs &a, ODX_context *) { a.nnzJ = -1; }, -508,
       "ERROR: ODX_init_problem given a bad problem size.\n"},
      {"dense Jacobian beyond the int range",
       [](LoadArgs &a, ODX_context *ctx) {
         // This option makes nnzJ = -1 a legal request for a dense Jacobian. Without it the load
         // would be refused with the same code and text as the row above, and the overflow would
         // go untested. Here 70000 * 70000 = 4.9e9 entries, above INT_MAX = 2147483647.
         ctx->options.gradopt = 2;
         a.nnzJ = -1;
         a.n = 70000;
         a.m = 70000;
         // NULL is accepted for variable bounds, so no arrays of 70000 entries are needed.
         // Constraint bounds must not be NULL when there are constraints, which is why those are
         // filled below.
         a.xLo.clear();
         a.xUp.clear();
         a.cType.assign(70000, 0);
         a.cLo.assign(70000, 0.0);
         a.cUp.assign(70000, 1.0);
         a.nnzH = 0;
       },
       -508, "ERROR: ODX_init_problem given a bad problem size.\n"},
      {"dense quasi-Newton Hessian beyond the int range",
       [](LoadArgs &a, ODX_context *ctx) {
         // With this option the Hessian is a dense triangle of n(n+1)/2 entries: 70000 * 70001 / 2
         // = 2450035000, above INT_MAX. The constraints are removed so that the Jacobian cannot be
         // the cause.
         ctx->options.hessopt = 2;
         a.n = 70000;
         a.xLo.clear();
         a.xUp.clear();
         a.m = 0;
         a.nnzJ = 0;
       },
       -509, "ERROR: ODX_init_problem given a bad problem size.\n"},
      {"objective goal 2", [](LoadArgs &a, ODX_context *) { a.objGoal = 2; }, -506,
       "ERROR: Bad value for objective type or goal.\n"},
      {"null constraint bounds", [](LoadArgs &a, ODX_context *) { a.cLo.clear(); }, -507,
       "ERROR: ODX_init_problem given a NULL pointer.\n"},
      {"constraint type 3", [](LoadArgs &a, ODX_context *) { a.cType = {3}; }, -507,
       "ERROR: Bad value 3 for constraint type [0].\n"},
      {"Jacobian pair twice", [](LoadArgs &a, ODX_context *) { a.jacVars = {1, 1}; }, -508,
       "ERROR: Jacobian index [0, 1] defined multiple times.\n"},
      {"Jacobian variable out of range", [](LoadArgs &a, ODX_context *) { a.jacVars = {0, 2}; }, -511,
       "ERROR: Illegal value for Jacobian index.\n"},
      {"Jacobian variable out of range without datacheck",
       [](LoadArgs &a, ODX_context *ctx) {
         // Turning datacheck off does not turn off the range test: index 5 with n = 2 is refused
         // just as index 2 is with the check on.
         ctx->options.datacheck = 0;
         a.jacVars = {0, 5};
       },
       -511, "ERROR: Illegal value for Jacobian index.\n"},
      {"Hessian entry in the lower triangle",
       [](LoadArgs &a, ODX_context *) {
         // Entries must have row <= column. Row 1 with column 0 lies below the diagonal, although
         // both indexes are in range.
         a.hessRows = {1};
         a.hessCols = {0};
       },
       -512, "ERROR: Illegal value for Hessian index.\n"},
      {"Hessian entry twice",
       [](LoadArgs &a, ODX_context *) {
         // The count goes up with the arrays. Left at 1, the loader would be told of a single
         // entry and there would be no repetition to find.
         a.nnzH = 2;
         a.hessRows = {0, 0};
         a.hessCols = {1, 1};
       },
       -509, "ERROR: Hessian index [0, 1] defined multiple times.\n"},
      {"unbounded constraint", [](LoadArgs &a, ODX_context *) { a.cLo = {-1e20}; }, -513,
       "ERROR: Unbounded constraint specification.\n"},
      {"constraint bounds 3 and 2",
       [](LoadArgs &a, ODX_context *) {
         a.cLo = {3};
         a.cUp = {2};
       },
       -204, "ERROR: Infeasible constraint bound specified.\n"},
      {"variable bounds 3 and 2",
       [](LoadArgs &a, ODX_context *) {
         a.xLo = {3, 0};
         a.xUp = {2, 1};
       },
       -205, "ERROR: Infeasible variable bound specified.\n"},
      {"lower bound -1e21", [](LoadArgs &a, ODX_context *) { a.xLo = {-1e21, 0}; }, -514,
       "ERROR: Variable bound magnitude too large.\n"},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    LoadArgs a;
    // The change has to run before the load, since it may set options in the context as well as
    // arguments.
    tc.change(a, c.ctx);
    EXPECT_EQ(a.load(c.ctx), tc.code) << tc.what;
    // An assertion, not an expectation, because the next line reads lines[0], which must exist.
    ASSERT_FALSE(c.log.lines.empty()) << tc.what;
    EXPECT_EQ(c.log.lines[0], tc.firstLine) << tc.what;
    // A refused first load leaves its code in three places: the return value, returnCode and, as
    // the flag, errorLatched. A refused second load differs, see
    // SecondLoadLatchesAndLaterCallsAreSilent.
    EXPECT_EQ(c.ctx->returnCode, tc.code) << tc.what;
    EXPECT_EQ(c.ctx->header.errorLatched, 1) << tc.what;
    EXPECT_EQ(c.ctx->solveStatus, 5) << tc.what;
  }
}

TEST(LoadProblem, FullMessagesOfBoundErrors) {
  CapturedContext c;
  LoadArgs a;
  a.xLo = {3, 0};
  a.xUp = {2, 1};
  a.load(c.ctx);
  EXPECT_EQ(c.log.all(),
            "ERROR: Infeasible variable bound specified.\n"
            "       Variable: x[0]\n"
            "       upper bound =     2.00000000000000e+00 is less than\n"
            "       lower bound =     3.00000000000000e+00\n");

  // A second context is needed because the failure above latched the first one, which would now
  // return -515 without logging.
  CapturedContext d;
  LoadArgs b;
  b.hessRows = {1};
  b.hessCols = {0};
  b.load(d.ctx);
  EXPECT_EQ(d.log.all(),
            "ERROR: Illegal value for Hessian index.\n"
            "       hessIndexCols,Rows[0] = (0,1) is in the lower triangle.\n");
}

// Each pattern array names itself, the entry and its value when an index
// is out of range; the first bad array in checking order is the one reported.
TEST(LoadProblem, FullMessagesOfIndexesOutOfRange) {
  struct Case {
    void (*change)(LoadArgs &);
    int code;
    const char *log;
  };
  const Case cases[] = {
      {[](LoadArgs &a) { a.jacVars = {0, 2}; }, -511,
       "ERROR: Illegal value for Jacobian index.\n"
       "       jacIndexVars[1] = 2 is out of range.\n"},
      {[](LoadArgs &a) { a.jacCons = {0, -1}; }, -511,
       "ERROR: Illegal value for Jacobian index.\n"
       "       jacIndexCons[1] = -1 is out of range.\n"},
      {[](LoadArgs &a) {
         // Both arrays are bad at entry 0: variable -3, and constraint 1 where m = 1 allows just
         // 0. A single message is expected, for the variable array, so the test pins the checking
         // order and the stop at the first error.
         a.jacVars = {-3, 1};
         a.jacCons = {1, 0};
       },
       -511,
       "ERROR: Illegal value for Jacobian index.\n"
       "       jacIndexVars[0] = -3 is out of range.\n"},
      {[](LoadArgs &a) { a.hessRows = {-1}; }, -512,
       "ERROR: Illegal value for Hessian index.\n"
       "       hessIndexRows[0] = -1 is out of range.\n"},
      {[](LoadArgs &a) { a.hessCols = {2}; }, -512,
       "ERROR: Illegal value for Hessian index.\n"
       "       hessIndexCols[0] = 2 is out of range.\n"},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    LoadArgs a;
    tc.change(a);
    EXPECT_EQ(a.load(c.ctx), tc.code) << tc.log;
    // The whole log is compared, so an extra message for a second bad entry would fail the case.
    EXPECT_EQ(c.log.all(), tc.log);
  }
}

TEST(LoadProblem, SecondLoadLatchesAndLaterCallsAreSilent) {
  CapturedContext c;
  LoadArgs a;
  ASSERT_EQ(a.load(c.ctx), 0);
  // The second load returns -515, logs once and latches the context, yet returnCode keeps the 0 of
  // the successful load.
  EXPECT_EQ(a.load(c.ctx), -515);
  EXPECT_EQ(c.log.all(), "ERROR: ODX_init_problem has already been called.\n");
  EXPECT_EQ(c.ctx->header.errorLatched, 1);
  EXPECT_EQ(c.ctx->returnCode, 0);

  // The log is emptied so that the final comparison proves the silence of the three calls below.
  // The arguments of those calls would be acceptable in a context that is loaded and not latched.
  c.log.lines.clear();
  EXPECT_EQ(a.load(c.ctx), -515);
  const int flags[2] = {0, 1};
  EXPECT_EQ(ODX_set_honorbnds(c.ctx, flags), -515);
  EXPECT_EQ(ODX_chgvarbnds(c.ctx, nullptr, nullptr), -515);
  EXPECT_EQ(c.log.all(), "");
}

TEST(LoadProblem, DensePatternsAndNullArrays) {
  CapturedContext c;
  // Needed for nnzJ = -1 to be taken as a dense pattern. The index arrays may then be NULL, as the
  // loader fills in the pattern itself.
  c.ctx->options.gradopt = 2;
  LoadArgs a;
  a.m = 2;
  a.cType = {0, 1};
  a.cLo = {0, 0};
  a.cUp = {1, 1};
  a.nnzJ = -1;
  a.jacVars.clear();
  a.jacCons.clear();
  ASSERT_EQ(a.load(c.ctx), 0);
  const ProblemData &p = c.ctx->problem;
  ASSERT_EQ(p.nnzJ, 4);
  // Variable-major: entry k = i*m + j has variable i and constraint j.
  const int vars[4] = {0, 0, 1, 1}, cons[4] = {0, 1, 0, 1};
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(p.jacIndexVars[k], vars[k]);
    EXPECT_EQ(p.jacIndexCons[k], cons[k]);
  }
  // The two constraints differ in type and one of them counts as linear. Both have the finite
  // bounds [0, 1], so both are two-sided and all 2 * 2 = 4 Jacobian entries belong to two-sided
  // rows.
  EXPECT_EQ(p.numLinearCons, 1);
  EXPECT_EQ(p.numTwoSidedCons, 2);
  EXPECT_EQ(p.nnzJTwoSided, 4);

  // BFGS ignores the caller's Hessian arrays, even NULL with nnzH 7.
  CapturedContext d;
  d.ctx->options.hessopt = 2;
  LoadArgs b;
  b.nnzH = 7;
  b.hessRows.clear();
  b.hessCols.clear();
  b.m = 0;
  b.cType.clear();
  b.cLo.clear();
  b.cUp.clear();
  b.nnzJ = 0;
  b.jacVars.clear();
  b.jacCons.clear();
  b.xLo.clear();
  ASSERT_EQ(b.load(d.ctx), 0);
  // The count is the loader's own dense triangle, 2 * 3 / 2 = 3 for n = 2, not the 7 passed in.
  // The NULL lower bounds were replaced by the infinite value.
  EXPECT_EQ(d.ctx->problem.nnzH, 3);
  EXPECT_EQ(d.ctx->problem.xLoBnds[0], -1e20);
}

TEST(LoadProblem, OutOfMemoryLatchesTheContext) {
  // Pass k makes the k-th allocation of the load fail, so each pass gets one allocation further
  // than the last. The loop ends at the first load that succeeds, or after k = 60.
  for (long k = 1; k <= 60; k++) {
    CapturedContext c;
    LoadArgs a;
    c.ctx->blas.settings.blasOption = 1;
    setAllocationFailureCountdown(k);
    int rc = a.load(c.ctx);
    // Zero switches the failures off. It comes straight after the load so that a countdown the
    // load did not use up cannot hit later code.
    setAllocationFailureCountdown(0);
    if (rc == 0) break;  // every allocation of the load has been failed once
    EXPECT_EQ(rc, -503) << k;
    EXPECT_EQ(c.ctx->header.errorLatched, 1) << k;
    // The value set above must survive a load that stops halfway, which means it is put back on
    // the failure path as well as on the normal one.
    EXPECT_EQ(c.ctx->blas.settings.blasOption, 1) << k;
    EXPECT_EQ(c.log.all(), "ERROR: Not enough memory.\n") << k;
  }
}

TEST(BuildSparsityIndex, ReportsFirstRepetitionByRow) {
  CapturedContext c;
  // The pairs are (2,1), (0,3), (2,1), (0,3), (1,0). Row 2 completes its repetition first in input
  // order, at entry 2, but the result is (0,3), because rows are searched in ascending order.
  const int rows[5] = {2, 0, 2, 0, 1};
  const int cols[5] = {1, 3, 1, 3, 0};
  int work[5], outRow, outCol;
  int rc = guardedCall(c.ctx, [&] { return buildSparsityIndex(c.ctx, 4, 3, 5, rows, cols, work, &outRow, &outCol); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(outRow, 0);
  EXPECT_EQ(outCol, 3);
  // The columns now give (2,1), (0,3), (2,2), (0,1), (1,0), all different although rows 2 and 0
  // still occur twice. Both outputs are then -1, overwriting the pair of the first call.
  const int uniqueCols[5] = {1, 3, 2, 1, 0};
  rc = guardedCall(c.ctx, [&] { return buildSparsityIndex(c.ctx, 4, 3, 5, rows, uniqueCols, work, &outRow, &outCol); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(outRow, -1);
  EXPECT_EQ(outCol, -1);
}

TEST(MipLoadProblem, TypeAndBoundAdjustments) {
  CapturedContext c;
  // Each variable shows one adjustment: x[0] is declared binary but its range [0, 2] is too wide,
  // x[1] has a fractional lower bound, and x[2] is an integer whose range makes it binary.
  const int xType[3] = {2, 1, 1};
  const double xLo[3] = {0, 2.5, 0}, xUp[3] = {2, 5e9, 1};
  ASSERT_EQ(ODX_mip_init_problem(c.ctx, 3, 0, 0, 0, xType, xLo, xUp, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                 nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr),
            0);
  // The bound warning for x[1] comes before the type warning for x[0], so the order of the log
  // follows the kind of adjustment and not the variable index.
  EXPECT_EQ(c.log.all(),
            "WARNING: Variable x[1] lower bound is not an integer.\n"
            "         Tightening from   2.5000000000000000e+00 to   3.0000000000000000e+00\n"
            "WARNING: Variable x[0] passed with the wrong type.\n"
            "         Changing from ODX_VARTYPE_BINARY to ODX_VARTYPE_INTEGER\n");
  const ProblemData &p = c.ctx->problem;
  EXPECT_EQ(p.xType[0], 1);
  EXPECT_EQ(p.xType[2], 2);  // integer in [0, 1] is binary, silently
  EXPECT_EQ(p.xLoBnds[1], 3.0);
  // 5e9 does not fit an int. It has to come back unchanged, so rounding of bounds must stay in
  // floating point.
  EXPECT_EQ(p.xUpBnds[1], 5e9);
  EXPECT_EQ(c.ctx->header.isMipProblem, 1);
  EXPECT_EQ(c.ctx->header.hasIntegerVars, 1);
  EXPECT_EQ(c.ctx->driverResults.mipAbsGap, 1e20);
}

// A mixed-integer load with no integer variable succeeds and is treated as continuous. NULL types
// and types that are all 0 lead to the same state and differ just in the message.
TEST(MipLoadProblem, WithoutIntegerVariables) {
  struct Case {
    bool nullTypes;
    std::string message;
  };
  const Case cases[] = {{true, "xType is set to NULL.  Solving the relaxed continuous problem.\n"},
                        {false, "WARNING: There are no integer variables.  Switching to continuous solver.\n"}};
  for (const Case &tc : cases) {
    CapturedContext c;
    const int xType[1] = {0};
    ASSERT_EQ(ODX_mip_init_problem(c.ctx, 1, 0, 0, 0, tc.nullTypes ? nullptr : xType, nullptr, nullptr, 0, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                   nullptr),
              0);
    EXPECT_EQ(c.log.all(), tc.message);
    EXPECT_EQ(c.ctx->header.hasIntegerVars, 0);
    EXPECT_EQ(c.ctx->header.isMipProblem, 0);
  }
}

TEST(LoadProblem, DerivedSizesBeyondTheIntRangeAreRefusedBeforeAnyAllocation) {
  // The first allocation is made to fail: a size refused up front gives its
  // bad-size code, one that slips through gives -503.
  struct Case {
    const char *what;
    // The code is the one for the last size that fails. With n = INT_MAX and m = 1 the sum m + n
    // is too large as well, yet -508 for the Jacobian is expected.
    int n, m, nnzJ, hessopt, code;
  };
  // The limits lie one below INT_MAX: 2 + (INT_MAX - 2) is exactly INT_MAX and is refused, as is a
  // Jacobian of INT_MAX entries. The triangle for n = 65536 has 65536 * 65537 / 2 = 2147516416
  // entries, just past the range.
  const Case cases[] = {
      {"m + n multipliers", 1, INT_MAX, 0, 1, -507},
      {"m + n multipliers, the one-based start past them", 2, INT_MAX - 2, 0, 1, -507},
      {"dense Jacobian of INT_MAX entries", INT_MAX, 1, -1, 1, -508},
      {"dense Hessian triangle of 65536 variables", 65536, 0, 0, 2, -509},
      {"dense SR1 triangle of INT_MAX variables", INT_MAX, 0, 0, 3, -509},
  };
  // One entry each is enough even for m = INT_MAX, provided the size is refused before the arrays
  // are read.
  const int cType[1] = {0};
  const double cLo[1] = {0}, cUp[1] = {1};
  for (const Case &tc : cases) {
    CapturedContext c;
    c.ctx->options.gradopt = 2;
    c.ctx->options.hessopt = tc.hessopt;
    setAllocationFailureCountdown(1);
    int rc = ODX_init_problem(c.ctx, tc.n, 0, 0, nullptr, nullptr, tc.m, cType, cLo, cUp, tc.nnzJ, nullptr, nullptr,
                              0, nullptr, nullptr, nullptr, nullptr);
    setAllocationFailureCountdown(0);
    EXPECT_EQ(rc, tc.code) << tc.what;
    EXPECT_EQ(c.log.all(), "ERROR: ODX_init_problem given a bad problem size.\n") << tc.what;
    EXPECT_EQ(c.ctx->returnCode, tc.code) << tc.what;
    EXPECT_EQ(c.ctx->header.errorLatched, 1) << tc.what;
  }
}

TEST(LoadProblem, DenseQuasiNewtonCountIsFormedIn64Bits) {
  // n = 46341: n(n+1) passes the int range although n(n+1)/2 does not.
  // The allocation of the Hessian rows is made to fail, so nothing of
  // gigabytes is asked for; the count stored before it must be exact.
  auto load = [](ODX_context *ctx, int n) {
    ctx->options.hessopt = 2;
    return ODX_init_problem(ctx, n, 0, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0,
                            nullptr, nullptr, nullptr, nullptr);
  };
  // Holds which allocation of a load is the one for the Hessian rows, found by trial with n = 3 so
  // that no number is fixed here. This works as long as the allocations before it do not depend in
  // number on n.
  long hessRowsAllocation = 0;
  for (long k = 1; k <= 60 && hessRowsAllocation == 0; k++) {
    CapturedContext c;
    setAllocationFailureCountdown(k);
    int rc = load(c.ctx, 3);
    setAllocationFailureCountdown(0);
    // The failure hit the right spot when the Hessian vector exists and the row array does not.
    if (rc == -503 && c.ctx->problem.hessVector != nullptr && c.ctx->problem.hessIndexRows == nullptr)
      hessRowsAllocation = k;
  }
  // This must stop the test. A countdown of 0 means no failure, and the large load below would
  // then really ask for its memory.
  ASSERT_GT(hessRowsAllocation, 0);

  CapturedContext c;
  setAllocationFailureCountdown(hessRowsAllocation);
  int rc = load(c.ctx, 46341);
  setAllocationFailureCountdown(0);
  EXPECT_EQ(rc, -503);
  // 46341 * 46342 = 2147534622 is above INT_MAX, while half of it, 1073767311, fits. The product
  // therefore has to be formed in 64 bits before it is halved.
  EXPECT_EQ(c.ctx->problem.nnzH, 1073767311);
  // The largest n whose triangle still fits an int. The next line widens its operands before
  // adding 1, since INT_MAX + 1 would overflow as an int.
  EXPECT_EQ(denseTriangleCount(65535), 2147450880);
  EXPECT_EQ(denseTriangleCount(INT_MAX), (int64_t)INT_MAX * ((int64_t)INT_MAX + 1) / 2);
}

TEST(LoadProblem, SizesOfTheSplitProblemMustFitAnInt) {
  // Two-sided constraints become two rows and repeat their Jacobian entries.
  struct Case {
    int n, m, numTwoSided, nnzJ, nnzJTwoSided, code;
  };
  // The tested sums are n + m + numTwoSided and nnzJ + nnzJTwoSided, and each must stay below
  // INT_MAX. In the second row 1 + 2 * 1073741823 = INT_MAX gives -507; in the third 1073741824 +
  // 1073741823 = INT_MAX gives -508.
  const Case cases[] = {
      {10, 100, 100, 1000, 1000, 0},
      {1, INT_MAX / 2, INT_MAX / 2, 10, 10, -507},
      {2, 1000, 1000, INT_MAX / 2 + 1, INT_MAX / 2, -508},
      {INT_MAX - 10, 5, 5, 10, 10, -507},
      {1, INT_MAX - 3, 2, INT_MAX - 3, 3, -508},  // both: the entries are tested last
      {1, INT_MAX - 3, 1, INT_MAX - 3, 2, 0},     // INT_MAX - 1 rows and entries fit
  };
  for (const Case &tc : cases)
    EXPECT_EQ(splitSizeCode(tc.n, tc.m, tc.numTwoSided, tc.nnzJ, tc.nnzJTwoSided), tc.code)
        << tc.n << " " << tc.m << " " << tc.nnzJ;
  EXPECT_EQ(derivedSizeCode(INT_MAX, INT_MAX, -1, true), -509);  // the last failing test in order
  // The largest n = m that passes with a dense Jacobian: 46340 * 46340 = 2147395600 fits, whereas
  // 46341 squared is 2147488281 and does not.
  EXPECT_EQ(derivedSizeCode(46340, 46340, -1, true), 0);
}

// Every ordered comparison with NaN is false, so a test of the form "bound > limit" would let it
// through. The rows pin that each of the four bounds is checked for it.
TEST(LoadProblem, NanBoundsAreRefusedLikeBoundsBeyondTheInfiniteValue) {
  struct Case {
    const char *what;
    double xLo, xUp, cLo, cUp;
    int code;
    std::string log;
  };
  const std::string nanText = "                     nan";
  // With both sides NaN just the lower one is reported, as it is checked first. A NaN upper side
  // beside an infinite lower one must give the magnitude message and not the one for an unbounded
  // constraint, although both carry -513.
  const Case cases[] = {
      {"variable lower", NAN, 1, 0, 1, -514,
       "ERROR: Variable bound magnitude too large.\n       Variable: x[0]\n       lower bound = " + nanText + "\n"},
      {"variable upper", 0, NAN, 0, 1, -514,
       "ERROR: Variable bound magnitude too large.\n       Variable: x[0]\n       upper bound = " + nanText + "\n"},
      {"variable both", NAN, NAN, 0, 1, -514,
       "ERROR: Variable bound magnitude too large.\n       Variable: x[0]\n       lower bound = " + nanText + "\n"},
      {"constraint lower", 0, 1, NAN, 1, -513,
       "ERROR: Constraint bound magnitude too large.\n       Constraint: c[0]\n       lower bound = " + nanText +
           "\n"},
      {"constraint upper", 0, 1, 0, NAN, -513,
       "ERROR: Constraint bound magnitude too large.\n       Constraint: c[0]\n       upper bound = " + nanText +
           "\n"},
      {"constraint upper with an infinite lower", 0, 1, -1e20, NAN, -513,
       "ERROR: Constraint bound magnitude too large.\n       Constraint: c[0]\n       upper bound = " + nanText +
           "\n"},
      {"exactly infinite sides are no error", -1e20, 1e20, -1e20, 0, 0, ""},
  };
  for (const Case &tc : cases) {
    CapturedContext c;
    const double xLo[1] = {tc.xLo}, xUp[1] = {tc.xUp}, cLo[1] = {tc.cLo}, cUp[1] = {tc.cUp};
    const int cType[1] = {0}, jv[1] = {0}, jc[1] = {0};
    EXPECT_EQ(ODX_init_problem(c.ctx, 1, 0, 0, xLo, xUp, 1, cType, cLo, cUp, 1, jv, jc, 0, nullptr, nullptr, nullptr,
                               nullptr),
              tc.code)
        << tc.what;
    EXPECT_EQ(c.log.all(), tc.log) << tc.what;
    EXPECT_EQ(c.ctx->header.errorLatched, tc.code != 0 ? 1 : 0) << tc.what;

    // The mixed-integer loader shares the checks.
    CapturedContext d;
    const int xType[1] = {1};
    EXPECT_EQ(ODX_mip_init_problem(d.ctx, 1, 0, 0, 0, xType, xLo, xUp, 1, cType, nullptr, cLo, cUp, 1, jv, jc, 0,
                                   nullptr, nullptr, nullptr, nullptr),
              tc.code)
        << "mip " << tc.what;
  }
}
