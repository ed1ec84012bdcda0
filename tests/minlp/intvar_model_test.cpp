// The integer-variable strategies: relaxed integers and binaries turned
// into complementarity pairs, solved as a transformed model in a nested
// context whose callbacks forward to the user's.
#include <gtest/gtest.h>

#include <math.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/memory.h"
#include "minlp/allocation_sweep.h"
#include "driver/context_lifecycle.h"
#include "driver/thread_setup.h"
#include "minlp/entry/intvar_model.h"
#include "minlp/mip_problem.h"
#include "minlp/synthes_problem.h"

namespace {

// Checks the integer-variable strategies at two levels. Whole solves of the P1 and P3 fixtures are
// compared by return code, log text and results, while SmallModel builds a transformed model
// without solving it, so that its arrays, its forwarding callbacks and the copying back of results
// can be examined entry by entry. The recording callbacks write to file-level variables, which a
// test must set up before the call that triggers them. The last tests repeat the solve while
// allocations fail.
const MipServices SERVICES{createSubsolverContext, setupThreads};

// Absolute distance to 0 or 1. With tol = 1e-6 the value 0.9999995 passes and 0.5 fails; NaN fails
// both comparisons.
bool nearBinary(double v, double tol) { return fabs(v) <= tol || fabs(v - 1.0) <= tol; }

TEST(IntvarStrategy, RelaxSolvesTheContinuousRelaxation) {
  P3Context p;
  ASSERT_EQ(p.loadResult, 0);
  p.set("mip_intvar_strategy", 1);
  EXPECT_EQ(p.solve(), 0);
  EXPECT_NEAR(p.obj, P3_RELAXED_OPTIMUM, 1e-4);
  const std::string log = p.log();
  // One contiguous string, so the order of the three lines is checked too, with nothing logged
  // between them.
  EXPECT_TRUE(contains(log,
                       "\nModel with integer variables has been modified.\n"
                       "Option 'mip_intvar_strategy' is set to 'relax'.\n"
                       "Relaxing 3 integer variables.\n"))
      << log;
  // The results are the user's: the objective at the point, in its place.
  int status = 1;
  double obj = 0.0;
  // Six variables, and twelve multipliers: six for the constraints followed by six for the
  // variables.
  std::vector<double> x(6), lambda(12);
  EXPECT_EQ(ODX_get_solution(p.ctx(), &status, &obj, x.data(), lambda.data()), 0);
  EXPECT_EQ(status, 0);
  // Exact comparison on purpose: the getter has to return the very numbers the solve delivered,
  // not recomputed ones.
  EXPECT_EQ(obj, p.obj);
  EXPECT_EQ(x, p.x);
  // The evaluations happen during the nested solve, yet the user's context must show a count.
  EXPECT_GT(ODX_get_number_FC_evals(p.ctx()), 0);
}

TEST(IntvarStrategy, PerVariableNoneOverridesTheOption) {
  P3Context p;
  p.set("mip_intvar_strategy", 1);
  // Variable 3 is one of the three integer variables 3 to 5. Its own strategy 0 wins over the
  // option's 1, so two are left to relax.
  ASSERT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 3, 0), 0);
  p.solve();
  EXPECT_TRUE(contains(p.log(), "Relaxing 2 integer variables.\n")) << p.log();
}

TEST(IntvarStrategy, MpecGivesBinaryValuesInTheUsersLayout) {
  P3Context p;
  p.set("mip_intvar_strategy", 2);
  EXPECT_EQ(p.solve(), 0);
  const std::string log = p.log();
  EXPECT_TRUE(contains(log,
                       "Option 'mip_intvar_strategy' is set to 'mpec'.\n"
                       "Transforming 3 binary variables to complementarity constraints.\n"))
      << log;
  // A binary turned into a pair must not be counted as relaxed as well.
  EXPECT_FALSE(contains(log, "Relaxing")) << log;
  // The tolerance is read from the context, so the check below follows the setting instead of a
  // copied constant.
  double feastol = 0.0;
  ASSERT_EQ(ODX_get_double_param_by_name(p.ctx(), "feastol", &feastol), 0);
  // The message numbers the binaries from one: index 3 is printed as y1.
  for (int i = 3; i < 6; i++) EXPECT_TRUE(nearBinary(p.x[i], feastol)) << "y" << i - 2 << " = " << p.x[i];
  // A complementarity point is integer feasible: no better than the optimum.
  EXPECT_GE(p.obj, P3_OPTIMUM - 1e-4);
  EXPECT_EQ(p.lambda.size(), 12u);
}

// Strategy 2 on a general integer, per variable or by the option, changes
// nothing: the plain MIP solve.
TEST(IntvarStrategy, MpecOnAGeneralIntegerLeavesItInteger) {
  // Both routes must end the same way: the strategy set on variable 1 alone, then the option for
  // the whole model.
  for (bool perVariable : {true, false}) {
    P1Context p;
    p.buildableOptions();
    if (perVariable)
      ASSERT_EQ(ODX_mip_set_intvar_strategy(p.ctx(), 1, 2), 0);
    else
      p.set("mip_intvar_strategy", 2);
    EXPECT_EQ(p.solve(), 0);
    EXPECT_NEAR(p.x[1], 2.0, 1e-8);
    EXPECT_NEAR(p.obj, 0.0, 1e-6);
    EXPECT_FALSE(contains(p.log(), "Model with integer variables has been modified.")) << p.log();
    EXPECT_TRUE(contains(p.log(), "EXIT: Optimal solution found.\n")) << p.log();
    // The solve count and the incumbent come from the ordinary search on the user's own context,
    // which shows that no transformed model took its place.
    EXPECT_EQ(ODX_get_mip_num_solves(p.ctx()), 2);
    // Nonzero means an incumbent was found and written to x; a context without one returns 0.
    EXPECT_NE(ODX_get_mip_incumbent_x(p.ctx(), p.x.data()), 0);
  }
}

// What recordNewpoint saw. The callback counts before it compares, so calls is at least 1 there
// and stopAt = 0 never stops the solve.
struct NewpointRecord {
  int calls = 0;
  int stopAt = 0;
  ODX_context *seen = nullptr;
  int n = 0;
};
// recordNewpoint dereferences this unchecked, so it has to point to a live record for as long as a
// solve can call back.
NewpointRecord *newpointRecord = nullptr;

int recordNewpoint(ODX_context *ctx, int n, int, int, const double *, const double *, double, const double *,
                   const double *, const double *, void *) {
  newpointRecord->calls++;
  newpointRecord->seen = ctx;
  newpointRecord->n = n;
  // Equality, not "at least": just the call numbered stopAt asks for the stop.
  return newpointRecord->calls == newpointRecord->stopAt ? ODX_RC_USER_TERMINATION : 0;
}

// The user's new-point callback hears of the nested solve's iterates, in
// the user's dimensions; its stop ends the solve.
TEST(IntvarStrategy, NewpointCallbackIsForwarded) {
  for (int stopAt : {0, 2}) {
    NewpointRecord record;
    record.stopAt = stopAt;
    newpointRecord = &record;
    P3Context p;
    p.set("mip_intvar_strategy", 1);
    p.set("newpoint", 3);
    ASSERT_EQ(ODX_set_newpt_callback(p.ctx(), recordNewpoint), 0);
    const int rc = p.solve();
    EXPECT_EQ(record.n, 6);
    EXPECT_NE(record.seen, nullptr);
    // The callback is handed the nested context, not the user's. The pointer is only compared
    // here, never followed, so it does not matter whether that context still exists after the
    // solve.
    EXPECT_NE(record.seen, p.ctx());
    if (stopAt == 0) {
      EXPECT_EQ(rc, 0);
      EXPECT_GT(record.calls, 1);
    } else {
      EXPECT_EQ(rc, ODX_RC_USER_TERMINATION);
      // Exactly two: after the stop is requested the callback must not be called again.
      EXPECT_EQ(record.calls, 2);
    }
    // The record dies at the end of this iteration, so the pointer is cleared first.
    newpointRecord = nullptr;
  }
}

// The transformed model cannot resume between requests: the path needs the
// callbacks; the refusal is not latched.
TEST(IntvarStrategy, WithoutCallbacksTheSolveIsRefused) {
  P3Options o;
  o.callbacks = false;
  P3Context p(o);
  p.set("mip_intvar_strategy", 1);
  EXPECT_EQ(p.solve(), ODX_RC_ILLEGAL_CALL);
  // With no latched error the same context stays usable, which the second solve proves once the
  // callbacks are installed.
  EXPECT_EQ(p.ctx()->header.errorLatched, 0);
  p.installCallbacks();
  EXPECT_EQ(p.solve(), 0);
}

// One case: the value the user's function callback returns, the code the solve must end with, and
// text the log must contain.
struct ForwardedStop {
  int result;
  int expected;
  const char *exitLine;
};

class IntvarForwardedStop : public ::testing::TestWithParam<ForwardedStop> {};

// The user's stop passes through the forwarder unchanged; any other
// failure is a callback error.
TEST_P(IntvarForwardedStop, EndsTheTransformedSolve) {
  const ForwardedStop &k = GetParam();
  P3Context p;
  p.set("mip_intvar_strategy", 2);
  p.model.funcResultFrom = 3;
  p.model.funcResult = k.result;
  EXPECT_EQ(p.solve(), k.expected);
  EXPECT_TRUE(contains(p.log(), k.exitLine)) << p.log();
  // Both expected codes are nonzero, so a status the getter leaves untouched fails the check.
  int status = 0;
  double obj;
  ODX_get_solution(p.ctx(), &status, &obj, nullptr, nullptr);
  EXPECT_EQ(status, k.expected);
}

// The first case keeps its code, -504 in and -504 out. The second turns -7 into -500, and the
// user's original value survives only in the message.
INSTANTIATE_TEST_SUITE_P(Table, IntvarForwardedStop,
                         ::testing::Values(ForwardedStop{-504, -504, "EXIT: Termination by user.\n"},
                                           ForwardedStop{-7, -500, "ERROR: User routine for func_callback returned -7."}));

// n = 3, m = 1: x0 and x1 binary, x2 continuous, the row x0 + x1 + x2 <= 2.
struct SmallModel {
  // The destructor's body runs before members are destroyed, so the transformed model is freed
  // while the user's context still exists.
  CapturedContext user;
  IntvarModel *model = nullptr;
  int buildResult = 0;

  static int func(int, int, int, int, int, const double *x, const double *, double *obj, double *c, double *,
                  double *, double *, double *, void *) {
    *obj = x[0] + x[1] + x[2] * x[2];
    // Only the user's row is written. Rows 1 and 2 of the transformed model are left for the
    // forwarder to fill.
    c[0] = x[0] + x[1] + x[2];
    return 0;
  }
  // Fills three gradient and three Jacobian entries, the user's counts. Whatever the transformed
  // model holds beyond them has to come from the forwarder.
  static int grad(int, int, int, int, int, const double *x, const double *, double *, double *, double *g, double *j,
                  double *, double *, void *) {
    g[0] = g[1] = 1.0;
    g[2] = 2.0 * x[2];
    j[0] = j[1] = j[2] = 1.0;
    return 0;
  }
  static int hess(int request, int, int, int, int, const double *, const double *, double *, double *, double *,
                  double *, double *h, double *hv, void *) {
    if (request == ODX_EVALH || request == ODX_EVALH_NO_F) {
      // The single Hessian entry is the second derivative of x2 squared.
      h[0] = 2.0;
    } else {
      // A product over the user's three variables only.
      hv[0] = hv[1] = 0.0;
      // hv carries the vector in and the product out, so it is scaled in place: 1 becomes 2.
      hv[2] *= 2.0;
    }
    return 0;
  }

  // prepare runs on the user's loaded context before the build.
  explicit SmallModel(int option = 2, const std::function<void(ODX_context *)> &prepare = {}) {
    const int xType[3] = {ODX_VARTYPE_BINARY, ODX_VARTYPE_BINARY, ODX_VARTYPE_CONTINUOUS};
    const double xLo[3] = {0, 0, -5}, xUp[3] = {1, 1, 5};
    const int cType[1] = {ODX_CONTYPE_LINEAR}, cFnType[1] = {ODX_FNTYPE_CONVEX};
    const double cLo[1] = {-ODX_INFBOUND}, cUp[1] = {2.0};
    // Three Jacobian entries, all in row 0, and one Hessian entry at (2, 2).
    const int jacVars[3] = {0, 1, 2}, jacCons[3] = {0, 0, 0}, hessRows[1] = {2}, hessCols[1] = {2};
    // The binaries start at 0.25 and 0.5, different values, so that swapped complements would show
    // up in the layout test.
    const double x0[3] = {0.25, 0.5, 1.0};
    EXPECT_EQ(ODX_mip_init_problem(user.ctx, 3, ODX_OBJGOAL_MINIMIZE, ODX_OBJTYPE_QUADRATIC, ODX_FNTYPE_CONVEX, xType,
                                   xLo, xUp, 1, cType, cFnType, cLo, cUp, 3, jacVars, jacCons, 1, hessRows, hessCols,
                                   x0, nullptr),
              0);
    ODX_set_func_callback(user.ctx, func);
    ODX_set_grad_callback(user.ctx, grad);
    ODX_set_hess_callback(user.ctx, hess);
    ODX_set_int_param(user.ctx, ODX_PARAM_MIP_INTVAR_STRATEGY, option);
    if (prepare) prepare(user.ctx);
    // model is assigned before the build starts, so the destructor can still free it when the
    // build fails. The result is kept because gtest's ASSERT macros cannot be used in a
    // constructor; each test asserts it instead.
    buildResult = guardedCall(user.ctx, [&] {
      model = intvarCreate(user.ctx);
      return intvarBuildModel(user.ctx, &SERVICES, model);
    });
  }
  ~SmallModel() {
    // The contents go first, while model still leads to them; the second call then takes the
    // pointer's address.
    intvarFreeData(model);
    intvarFree(&model);
  }
  // This and link() follow pointers unchecked, so a test asserts buildResult before using them.
  ODX_context *nested() const { return model->nested; }
  const IntvarLink &link() const { return *model->link; }
};

TEST(IntvarModelLayout, TwoBinariesBecomeTwoPairs) {
  SmallModel s;
  ASSERT_EQ(s.buildResult, 0);
  const ProblemData &q = s.nested()->problem;
  // Each binary adds one variable, one row and two Jacobian entries: 3 + 2 = 5 variables, 1 + 2 =
  // 3 rows, 3 + 2 * 2 = 7 entries. The Hessian does not grow, since the added rows are linear.
  ASSERT_EQ(q.n, 5);
  ASSERT_EQ(q.m, 3);
  ASSERT_EQ(q.nnzJ, 7);
  EXPECT_EQ(q.nnzH, 1);
  for (int i = 0; i < 5; i++) EXPECT_EQ(q.xType[i], ODX_VARTYPE_CONTINUOUS) << i;
  EXPECT_EQ(s.nested()->header.hasIntegerVars, 0);
  for (int i = 3; i < 5; i++) {
    EXPECT_EQ(q.xLoBnds[i], 0.0);
    EXPECT_EQ(q.xUpBnds[i], 1.0);
    EXPECT_EQ(q.addedVarFlags[i], 1);
  }
  EXPECT_EQ(q.xLoBnds[2], -5.0);
  // The start point goes on as y = 1 - x.
  EXPECT_EQ(q.x[3], 0.75);
  EXPECT_EQ(q.x[4], 0.5);
  // The added entries follow the user's three, row by row: row 1 holds x0 and its partner 3, row 2
  // holds x1 and its partner 4.
  const int rows[4] = {1, 1, 2, 2}, cols[4] = {0, 3, 1, 4};
  for (int e = 0; e < 4; e++) {
    EXPECT_EQ(q.jacIndexCons[3 + e], rows[e]) << e;
    EXPECT_EQ(q.jacIndexVars[3 + e], cols[e]) << e;
  }
  for (int r = 1; r < 3; r++) {
    // Equal bounds make the row an equality, x + y = 1.
    EXPECT_EQ(q.cLoBnds[r], 1.0);
    EXPECT_EQ(q.cUpBnds[r], 1.0);
    EXPECT_EQ(q.cType[r], ODX_CONTYPE_LINEAR);
  }
  // A pair allows at most one nonzero member. Together with x + y = 1 this leaves only (0, 1) and
  // (1, 0), which is how a continuous x is held to binary values.
  ASSERT_EQ(q.numCompCons, 2);
  EXPECT_EQ(q.compIndexList1[0], 0);
  EXPECT_EQ(q.compIndexList2[0], 3);
  EXPECT_EQ(q.compIndexList1[1], 1);
  EXPECT_EQ(q.compIndexList2[1], 4);
  int strategy = -1;
  ODX_get_int_param(s.nested(), ODX_PARAM_MIP_INTVAR_STRATEGY, &strategy);
  // The user's option is 2, but the nested context must have 0, as its variables are already
  // transformed.
  EXPECT_EQ(strategy, 0);
  EXPECT_TRUE(contains(s.user.log.all(), "Transforming 2 binary variables to complementarity constraints.\n"));
}

// The user's per-problem settings reach the transformed model: each added
// variable y scales as its x, each added row x + y = 1 with the inverse of
// x's factor; the added items get the defaults otherwise.
TEST(IntvarModelLayout, SettingsFollowIntoTheTransformedDimensions) {
  SmallModel s(2, [](ODX_context *ctx) {
    const double steps[3] = {1e-4, 2e-4, 3e-4};
    const double cTol[1] = {1e-5}, xTol[3] = {1e-6, 2e-6, 3e-6};
    // The binaries get different factors, 4 and 0.5, so that a value taken from the wrong variable
    // is noticed.
    const double factors[3] = {4.0, 0.5, 2.0}, centres[3] = {0.0, 0.0, 1.0};
    const double conFactors[1] = {3.0};
    const int linear[3] = {1, 1, 0};
    ASSERT_EQ(ODX_set_findiff_relstepsizes(ctx, steps), 0);
    ASSERT_EQ(ODX_set_feastols(ctx, cTol, xTol, nullptr), 0);
    ASSERT_EQ(ODX_set_var_scalings(ctx, factors, centres), 0);
    ASSERT_EQ(ODX_set_con_scalings(ctx, conFactors, nullptr), 0);
    ASSERT_EQ(ODX_set_obj_scaling(ctx, 5.0), 0);
    ASSERT_EQ(ODX_set_linearvars(ctx, linear), 0);
  });
  ASSERT_EQ(s.buildResult, 0);
  const ProblemData &q = s.nested()->problem;
  ASSERT_NE(q.findiffRelStepSizes, nullptr);
  EXPECT_EQ(std::vector<double>(q.findiffRelStepSizes, q.findiffRelStepSizes + 3),
            (std::vector<double>{1e-4, 2e-4, 3e-4}));
  ASSERT_NE(q.xFeasTols, nullptr);
  EXPECT_EQ(q.xFeasTols[2], 3e-6);
  ASSERT_NE(q.cFeasTols, nullptr);
  EXPECT_EQ(q.cFeasTols[0], 1e-5);
  ASSERT_NE(q.varScaleFactors, nullptr);
  // The last two repeat the factors of x0 and x1.
  EXPECT_EQ(std::vector<double>(q.varScaleFactors, q.varScaleFactors + 5),
            (std::vector<double>{4.0, 0.5, 2.0, 4.0, 0.5}));
  ASSERT_NE(q.conScaleFactors, nullptr);
  // The user's 3, then 1 / 4 = 0.25 and 1 / 0.5 = 2 for the added rows.
  EXPECT_EQ(std::vector<double>(q.conScaleFactors, q.conScaleFactors + 3), (std::vector<double>{3.0, 0.25, 2.0}));
  EXPECT_EQ(q.objScaling, 5.0);
  ASSERT_NE(q.linearVars, nullptr);
  // The added variables count as linear: they occur only in the rows x + y = 1 and in the pairs.
  EXPECT_EQ(std::vector<int>(q.linearVars, q.linearVars + 5), (std::vector<int>{1, 1, 0, 1, 1}));
}

int nodeCalls = 0;
int nodeN = 0;
double nodeX0 = 0.0;
int recordNode(int request, int n, int, int, int, const double *x, const double *, double *, double *, double *,
               double *, double *, double *, void *) {
  nodeCalls++;
  // Any other request records -1, which fails the dimension check in the test.
  nodeN = request == ODX_NODEDONE ? n : -1;
  nodeX0 = x[0];
  // Depends on the running count, so the test has to reset nodeCalls first.
  return nodeCalls == 2 ? ODX_RC_USER_TERMINATION : 0;
}

// The node callback hears of the nested search in the user's dimensions,
// and its result goes back to the nested solve.
TEST(IntvarForwarders, NodeCallbackGetsTheUsersPoint) {
  nodeCalls = 0;
  SmallModel s(2, [](ODX_context *ctx) { ASSERT_EQ(ODX_set_mip_node_callback(ctx, recordNode), 0); });
  ASSERT_EQ(s.buildResult, 0);
  // The calls below pass no x, so the forwarder has to take the point from the nested problem.
  // 0.75 differs from the start value 0.25 and shows that the current point was used.
  s.nested()->problem.x[0] = 0.75;
  EXPECT_EQ(intvarForwardNode(ODX_NODEDONE, 5, 3, 7, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, s.model->link),
            0);
  EXPECT_EQ(nodeN, 3);
  EXPECT_EQ(nodeX0, 0.75);
  EXPECT_EQ(intvarForwardNode(ODX_NODEDONE, 5, 3, 7, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, s.model->link),
            ODX_RC_USER_TERMINATION);
}

TEST(IntvarModelLayout, RelaxKeepsTheDimensions) {
  SmallModel s(1);
  ASSERT_EQ(s.buildResult, 0);
  const ProblemData &q = s.nested()->problem;
  // Relaxing changes only the variable types: no variables, rows or pairs are added.
  EXPECT_EQ(q.n, 3);
  EXPECT_EQ(q.m, 1);
  EXPECT_EQ(q.numCompCons, 0);
  EXPECT_EQ(q.xType[0], ODX_VARTYPE_CONTINUOUS);
  EXPECT_TRUE(contains(s.user.log.all(), "Relaxing 2 integer variables.\n"));
}

TEST(IntvarForwarders, AddedVariablesGetTheirRowsAndZeroDerivatives) {
  SmallModel s;
  ASSERT_EQ(s.buildResult, 0);
  void *link = s.model->link;
  // NaN compares unequal to everything, so an output entry that nobody writes fails its check.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // x = (1, 0, 0.5) with partners (0, 1), so both added rows evaluate to 1.
  const double x[5] = {1.0, 0.0, 0.5, 0.0, 1.0};
  // Multipliers of the transformed model: 3 rows + 5 variables.
  const double lambda[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  double obj = 0.0, c[3] = {nan, nan, nan};
  double objGrad[5] = {nan, nan, nan, nan, nan}, jac[7] = {nan, nan, nan, nan, nan, nan, nan};
  EXPECT_EQ(intvarForwardFunc(ODX_EVALFC, 5, 3, 7, 1, x, lambda, &obj, c, objGrad, jac, nullptr, nullptr, link), 0);
  // 1 + 0 + 0.5 * 0.5 = 1.25, and the row gives 1 + 0 + 0.5 = 1.5.
  EXPECT_DOUBLE_EQ(obj, 1.25);
  EXPECT_DOUBLE_EQ(c[0], 1.5);
  EXPECT_DOUBLE_EQ(c[1], 1.0);  // x0 + y0
  EXPECT_DOUBLE_EQ(c[2], 1.0);  // x1 + y1

  EXPECT_EQ(intvarForwardGrad(ODX_EVALGA, 5, 3, 7, 1, x, lambda, &obj, c, objGrad, jac, nullptr, nullptr, link), 0);
  EXPECT_EQ(objGrad[3], 0.0);
  EXPECT_EQ(objGrad[4], 0.0);
  EXPECT_DOUBLE_EQ(objGrad[2], 1.0);
  for (int e = 3; e < 7; e++) EXPECT_EQ(jac[e], 1.0) << e;

  double hess[1] = {nan}, hv[5] = {1.0, 1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(intvarForwardHess(ODX_EVALHV, 5, 3, 7, 1, x, lambda, &obj, c, objGrad, jac, hess, hv, link), 0);
  EXPECT_EQ(hv[2], 2.0);
  // These went in as 1 and the user's callback never touches them, so the forwarder itself must
  // set them to zero.
  EXPECT_EQ(hv[3], 0.0);
  EXPECT_EQ(hv[4], 0.0);
  EXPECT_EQ(intvarForwardHess(ODX_EVALH, 5, 3, 7, 1, x, lambda, &obj, c, objGrad, jac, hess, nullptr, link), 0);
  EXPECT_EQ(hess[0], 2.0);

  // Without a link there is no user callback to reach; the forwarder must report an error.
  EXPECT_EQ(intvarForwardFunc(ODX_EVALFC, 5, 3, 7, 1, x, lambda, &obj, c, objGrad, jac, nullptr, nullptr, nullptr),
            ODX_RC_CALLBACK_ERR);
}

// The user's multipliers: the m constraint ones, then the n variable ones
// from behind the added rows'.
TEST(IntvarForwarders, ResultsAreCopiedInTheUsersLayout) {
  SmallModel s;
  ASSERT_EQ(s.buildResult, 0);
  ProblemData &q = s.nested()->problem;
  for (int i = 0; i < 5; i++) q.x[i] = 10.0 + i;
  // Each value shows its source index: 0 to 2 are the rows, 3 to 7 the variables.
  for (int k = 0; k < 8; k++) q.lambda[k] = 100.0 + k;
  for (int r = 0; r < 3; r++) q.c[r] = 20.0 + r;
  q.obj = 7.5;
  s.nested()->returnCode = -403;
  intvarCopyResults(s.user.ctx, s.nested(), s.link());
  const ProblemData &p = s.user.ctx->problem;
  EXPECT_EQ(std::vector<double>(p.x, p.x + 3), (std::vector<double>{10, 11, 12}));
  // Index 0 is the user's row and 3 to 5 are its variables; 1 and 2 (added rows) and 6 and 7
  // (added variables) are dropped.
  EXPECT_EQ(std::vector<double>(p.lambda, p.lambda + 4), (std::vector<double>{100, 103, 104, 105}));
  EXPECT_EQ(p.c[0], 20.0);
  EXPECT_EQ(p.obj, 7.5);
  EXPECT_EQ(s.user.ctx->returnCode, -403);
}

// Memory running out anywhere on the path ends it with -503 (the model
// and its nested context freed), or the solve ends as without the failure;
// the context is freed cleanly either way, and after -503 it solves again.
// The nested solve stops after a few iterations, at its limit.
TEST(IntvarStrategy, AllocationFailureSweep) {
  auto prepare = [](P3Context &p) {
    p.set("mip_intvar_strategy", 2);
    p.set("outlev", 0);
    p.set("maxit", 3);
  };
  P3Context dry;
  prepare(dry);
  // A run without failures counts the allocations of one solve, which sets the range to sweep.
  const long total = countAllocations([&] { EXPECT_EQ(dry.solve(), ODX_RC_ITER_LIMIT_INFEAS); });
  ASSERT_GT(total, 50);
  int failures = 0;
  sweepAllocations(total, 100, 5, 10, [&](long k) {
    P3Context p;
    prepare(p);
    // Armed only after the setup, so that k counts allocations inside the solve, and disarmed
    // right after it so that the checks run normally.
    setAllocationFailureCountdown(k);
    const int rc = p.solve();
    setAllocationFailureCountdown(0);
    if (rc != ODX_RC_ITER_LIMIT_INFEAS) {
      ASSERT_EQ(rc, ODX_RC_OUT_OF_MEMORY) << "k = " << k;
      EXPECT_EQ(p.ctx()->header.solving, 0) << "k = " << k;
      // The first failure and each tenth after it is followed by a second solve, which keeps the
      // sweep affordable.
      if (failures++ % 10 == 0) EXPECT_EQ(p.solve(), ODX_RC_ITER_LIMIT_INFEAS) << "k = " << k;
    }
    EXPECT_EQ(ODX_free(&p.handle), 0) << "k = " << k;
  });
  // Guards against a sweep that passes because hardly any failure reached the return code.
  EXPECT_GT(failures, 50);
}

// The transformed model's nested context gets the user's string options:
// memory running out while one is copied ends the solve with -503.
TEST(IntvarStrategy, StringOptionCopiesThatRunOutOfMemoryEndTheSolve) {
  expectStringOptionCopiesEndOnExhaustion(
      [](const StringOptionCopy &c, const std::string &value, bool withOption, long k, int *rc) {
        P3Context p;
        p.set("mip_intvar_strategy", 2);
        p.set("outlev", 0);
        p.set("maxit", 3);  // keeps the many solves short
        if (c.lpsolver != 0) p.set("act_lpsolver", c.lpsolver);
        // Set before the countdown starts, so the failure hits the copying during the solve and
        // not this call.
        if (withOption) EXPECT_EQ(ODX_set_char_param(p.ctx(), c.id, value.c_str()), 0);
        setAllocationFailureCountdown(k);
        *rc = p.solve();
        // Has to be read before the reset below wipes it.
        const long left = allocationFailureCountdown();
        setAllocationFailureCountdown(0);
        return left;
      });
}

}  // namespace
