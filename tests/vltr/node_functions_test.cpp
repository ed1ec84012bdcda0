// The branch-and-bound search's node functions with their cuts and cut
// pool, gap targets, user solutions, strong branching and branching objects.
#include <string.h>

#include <functional>
#include <string>

#include "vltr_test_support.h"

namespace {

// max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, x and y integer: (4, 0), 20.
// Its LP optimum is (3, 1.5), 21.
class NodeFunctionsTest : public VltrTest {
 protected:
  void SetUp() override {
    VltrTest::SetUp();
    const char rowType[] = {'L', 'L'};
    // The matrix is given by columns: x has 6 and 1 in rows 0 and 1, y has 4 and 2. The starts 0,
    // 2, 4 include the end of the last column, so no array of column lengths is passed.
    const double rhs[] = {24, 6}, obj[] = {5, 4}, values[] = {6, 1, 4, 2}, lower[] = {0, 0},
                 upper[] = {VLTR_INFINITY, VLTR_INFINITY};
    const int start[] = {0, 2, 4}, rows[] = {0, 1, 0, 1};
    ASSERT_EQ(0, VLTRloadlp(prob, "knapsack", 2, 2, rowType, rhs, nullptr, obj, start, nullptr, rows, values, lower,
                            upper));
    // -1 makes it a maximization; the problem is loaded as a minimization otherwise, and 0 would
    // be its best value.
    ASSERT_EQ(0, VLTRchgobjsense(prob, -1));
  }
  void makeInteger() {
    // Kept apart from SetUp because some tests need the continuous problem. Once both columns are
    // integer, the LP optimum (3, 1.5) is no solution and y is fractional.
    const int cols[] = {0, 1};
    ASSERT_EQ(0, VLTRchgcoltype(prob, 2, cols, "II"));
  }
  double mipObjective() {
    double v = 0;
    EXPECT_EQ(0, VLTRgetdblattrib(prob, VLTR_MIPOBJVAL, &v));
    return v;
  }
  // The optnode function runs this (with the problem) at each call.
  std::function<void(VLTRprob, int *)> onOptnode;
  int optnodeCalls = 0;
  static void optnode(VLTRprob p, void *data, int *feas) {
    // The library calls a plain function, so the fixture travels as the data pointer that
    // addOptnode registers. The call is counted before the test's function runs, and a test that
    // sets no function still gets the count.
    NodeFunctionsTest *self = static_cast<NodeFunctionsTest *>(data);
    ++self->optnodeCalls;
    if (self->onOptnode) self->onOptnode(p, feas);
  }
  void addOptnode() { ASSERT_EQ(0, VLTRaddcboptnode(prob, optnode, this, 0)); }
};

// One cut x <= bound.
int addUpperCut(VLTRprob p, double bound) {
  // The single entry is in column 0, which is x; the starts 0 and 1 enclose it. The library's
  // return code goes to the caller, which may be inside or outside a node function.
  const int type[] = {0}, cols[] = {0};
  const int64_t start[] = {0, 1};
  const double rhs[] = {bound}, value[] = {1.0};
  return VLTRaddcuts64(p, 1, type, "L", rhs, start, cols, value);
}

TEST_F(NodeFunctionsTest, CutAddedInTheFirstOptnodeCallChangesTheOptimum) {
  makeInteger();
  int added = -1;
  onOptnode = [&](VLTRprob p, int *) {
    // The value -1 means not yet tried, so the cut is added in the first call only. The return
    // code is kept and checked after the search.
    if (added < 0) added = addUpperCut(p, 3.0);
  };
  addOptnode();
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(0, added);
  EXPECT_GE(optnodeCalls, 1);
  EXPECT_EQ(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
  // With x <= 3 the best integer point is (3, 1) with 19, as 3 + 2y <= 6 allows y no more than 1.
  // Without the cut it would be 20.
  EXPECT_NEAR(19.0, mipObjective(), 1e-6);
}

TEST_F(NodeFunctionsTest, CutFunctionsFailOutsideNodeFunctions) {
  // No optimization is running here, so there is no node that the cut could belong to.
  EXPECT_NE(0, addUpperCut(prob, 3.0));
  EXPECT_NE(std::string::npos, lastError(prob).find("only inside the optnode, prenode and cutlog functions"));
  double slack = 0;
  EXPECT_NE(0, VLTRgetcutslack(prob, nullptr, &slack));
}

TEST_F(NodeFunctionsTest, PoolCutsAreStoredQueriedAndLoaded) {
  makeInteger();
  // The node function only records; the checks follow once the search has returned. Starting
  // values such as -1 differ from the expected ones, so a step that was never reached fails its
  // check.
  struct Seen {
    int stored = -1, violated = -1, listed = -1, loaded = -1;
    double slack = 0, violation = 0, rhs = 0;
    int64_t entries = -1;
    char rowType = 0;
  } seen;
  bool first = true;
  onOptnode = [&](VLTRprob p, int *) {
    // Later nodes have other LP solutions, and the expected violation and slack hold only for the
    // root's x = 3.
    if (!first) return;
    first = false;
    // x <= 2 (type 5) is violated by 1 at the root LP's x = 3; y <= 100 (type 6) is not.
    const int type[] = {5, 6}, cols[] = {0, 1};
    const int64_t start[] = {0, 1, 2};
    const double rhs[] = {2.0, 100.0}, value[] = {1.0, 1.0};
    VLTRcut cuts[2] = {nullptr, nullptr};
    seen.stored = VLTRstorecuts64(p, 2, 0, type, "LL", rhs, start, cuts, cols, value);
    VLTRcut found[2] = {nullptr, nullptr};
    double viol[2] = {0, 0};
    int count = 0;
    // Asks for cuts violated by more than 1e-6. Only x <= 2 qualifies, and the handle listed has
    // to be the one that storing gave out.
    if (VLTRgetcpcutlist(p, 0, -1, 1e-6, &count, 2, found, viol) == 0 && count == 1 && found[0] == cuts[0])
      seen.violation = viol[0], seen.violated = count;
    // The slack is the right-hand side minus the activity, 2 - 3 = -1, so a violated 'L' cut has a
    // negative one.
    VLTRgetcutslack(p, cuts[0], &seen.slack);
    int64_t starts[2] = {-1, -1};
    int t = 0, c = -1;
    double v = 0;
    // The second start is the end of the one cut asked for and thus its count of entries. It is
    // recorded only if the type, column and value also came back as stored.
    if (VLTRgetcpcuts64(p, cuts, 1, 1, &t, &seen.rowType, starts, &c, &v, &seen.rhs) == 0 && t == 5 && c == 0 &&
        v == 1.0)
      seen.entries = starts[1];
    // Loads by type: the cut of type 5 goes from the pool into the node's LP, the one of type 6
    // stays out.
    seen.loaded = VLTRloadcuts(p, 5, 0, -1, nullptr);
    // With room for 0 cuts and no array, the call only counts the loaded cuts of type 5.
    VLTRgetcutlist(p, 5, 0, &seen.listed, 0, nullptr);
  };
  addOptnode();
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(0, seen.stored);
  EXPECT_EQ(1, seen.violated);
  EXPECT_NEAR(1.0, seen.violation, 1e-6);
  EXPECT_NEAR(-1.0, seen.slack, 1e-6);
  EXPECT_EQ(1, seen.entries);
  EXPECT_EQ('L', seen.rowType);
  EXPECT_EQ(2.0, seen.rhs);
  EXPECT_EQ(0, seen.loaded);
  EXPECT_EQ(1, seen.listed);
  // x <= 2: (2, 2) with 18.
  EXPECT_NEAR(18.0, mipObjective(), 1e-6);
}

TEST_F(NodeFunctionsTest, NodeDeclaredInfeasibleAtTheRootLeavesNoSolution) {
  makeInteger();
  // Setting the flag at each call, the root included, discards every node before it can give a
  // solution.
  onOptnode = [](VLTRprob, int *feas) { *feas = 1; };
  addOptnode();
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  const int status = intAttrib(VLTR_MIPSTATUS);
  // Either status is accepted, since both say that the search ended without a solution.
  EXPECT_TRUE(status == VLTR_MIP_INFEAS || status == VLTR_MIP_NO_SOL_FOUND) << status;
}

TEST_F(NodeFunctionsTest, GapnotifyOfferedTheTargetsAndAnInterruptIsNoOptimum) {
  makeInteger();
  struct Seen {
    int calls = 0;
    double relgap = -1;
  } seen;
  auto notify = [](VLTRprob p, void *data, double *relgap, double *, double *, double *) {
    Seen *s = static_cast<Seen *>(data);
    // The target is taken at the first call, before the interrupt. This test changes no gap
    // control, so it is the one the library starts with.
    if (s->calls++ == 0) s->relgap = *relgap;
    VLTRinterrupt(p, VLTR_STOP_USER);
  };
  ASSERT_EQ(0, VLTRaddcbgapnotify(prob, notify, &seen, 0));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  // The interrupt ends the search, so the function isn't called a second time.
  EXPECT_EQ(1, seen.calls);
  EXPECT_NEAR(1e-4, seen.relgap, 1e-12);
  // The call itself returned 0 although it was interrupted; only the status tells that optimality
  // was not proved.
  EXPECT_NE(VLTR_MIP_OPTIMAL, intAttrib(VLTR_MIPSTATUS));
}

TEST_F(NodeFunctionsTest, UserSolutionsAreJudgedAndNotified) {
  makeInteger();
  // The name and status of each notification in the order they arrive, which the checks below
  // compare with the order of adding.
  std::vector<std::pair<std::string, int>> seen;
  auto notify = [](VLTRprob, void *data, const char *name, int status) {
    static_cast<std::vector<std::pair<std::string, int>> *>(data)->emplace_back(name, status);
  };
  ASSERT_EQ(0, VLTRaddcbusersolnotify(prob, notify, &seen, 0));
  // (2, 2) uses 20 of 24 and 6 of 6, so it is feasible with 18, short of the optimum. (5, 0) needs
  // 30 of 24. The partial one has a value for a single column.
  const double worse[] = {2, 2}, infeasible[] = {5, 0}, partial[] = {1};
  const int col1[] = {1};
  ASSERT_EQ(0, VLTRaddmipsol(prob, 2, worse, nullptr, "worse"));
  ASSERT_EQ(0, VLTRaddmipsol(prob, 2, infeasible, nullptr, "infeasible"));
  ASSERT_EQ(0, VLTRaddmipsol(prob, 1, partial, col1, "partial"));
  // Without a list of columns a value for both columns is required, so one value is refused at
  // once. It must not turn up among the notifications, hence three of them.
  EXPECT_NE(0, VLTRaddmipsol(prob, 1, partial, nullptr, "short"));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  ASSERT_EQ(3u, seen.size());
  // The complete feasible solution is reported with status 1, the infeasible one with 3 and the
  // partial one with 4.
  EXPECT_EQ(std::make_pair(std::string("worse"), 1), seen[0]);
  EXPECT_EQ(std::make_pair(std::string("infeasible"), 3), seen[1]);
  EXPECT_EQ(std::make_pair(std::string("partial"), 4), seen[2]);
  EXPECT_NEAR(20.0, mipObjective(), 1e-6);
}

TEST_F(NodeFunctionsTest, StrongBranchingReSolvesEachBoundChangeAndRestores) {
  // Continuous: x <= 2 gives (2, 2) with 18; x >= 4 gives (4, 0) with 20; x
  // >= 5 is infeasible.
  const int cols[] = {0, 0, 0};
  // The type says which bound of x the value replaces: upper 2, lower 4, lower 5. Each trial
  // starts from the original bounds; otherwise the second, x >= 4, would contradict the x <= 2 of
  // the first.
  const char types[] = {'U', 'L', 'L'};
  const double values[] = {2, 4, 5};
  double obj[3] = {0, 0, 0};
  int status[3] = {-1, -1, -1};
  std::vector<int> calls;
  auto after = [](VLTRprob, void *data, int k) {
    static_cast<std::vector<int> *>(data)->push_back(k);
    // Returning 0 lets the next trial run. The index pushed shows that the function is called once
    // after each trial, in order, the infeasible one included.
    return 0;
  };
  ASSERT_EQ(0, VLTRstrongbranchcb(prob, 3, cols, types, values, 100, obj, status, after, &calls)) << lastError(prob);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), calls);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status[0]);
  EXPECT_NEAR(18.0, obj[0], 1e-6);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status[1]);
  EXPECT_NEAR(20.0, obj[1], 1e-6);
  EXPECT_EQ(VLTR_LP_INFEAS, status[2]);
  // A non-zero result ends the trials.
  auto stop = [](VLTRprob, void *, int) { return 1; };
  // Uses the arrays of the first call again, so they still hold its results.
  ASSERT_EQ(0, VLTRstrongbranchcb(prob, 3, cols, types, values, 100, obj, status, stop, nullptr));
  EXPECT_EQ(VLTR_LP_OPTIMAL, status[0]);
  // This entry was optimal after the first call, so a trial that isn't run has its status
  // overwritten too.
  EXPECT_EQ(VLTR_LP_UNSTARTED, status[1]);
  // The problem itself is unchanged.
  ASSERT_EQ(0, VLTRlpoptimize(prob, ""));
  // The optimum is 21 only if x has its own bounds back; with x <= 2 left behind it would be 18.
  EXPECT_NEAR(21.0, objective(), 1e-6);
  const char bad[] = {'X'};
  EXPECT_NE(0, VLTRstrongbranchcb(prob, 1, cols, bad, values, 100, obj, status, nullptr, nullptr));
  EXPECT_NE(std::string::npos, lastError(prob).find("is none of 'L', 'U', 'B'"));
}

TEST_F(NodeFunctionsTest, StrongBranchingInsideANodeUsesTheNodeLp) {
  makeInteger();
  double obj[1] = {0};
  int status[1] = {-1}, rc = -1;
  onOptnode = [&](VLTRprob p, int *) {
    // A single trial is enough, and the guard keeps the first return code from being overwritten
    // at later nodes.
    if (rc != -1) return;
    const int cols[] = {0};
    const double values[] = {2};
    rc = VLTRstrongbranchcb(p, 1, cols, "U", values, 100, obj, status, nullptr, nullptr);
  };
  addOptnode();
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_EQ(0, rc);
  EXPECT_EQ(VLTR_LP_OPTIMAL, status[0]);
  // From the root's 21, the bound x <= 2 leads to (2, 2) with 18.
  EXPECT_NEAR(18.0, obj[0], 1e-6);
  // Had the trial bound stayed in the node, the search would have ended with 18.
  EXPECT_NEAR(20.0, mipObjective(), 1e-6);
}

TEST_F(NodeFunctionsTest, BranchingObjectsHoldBranchesOfBoundsAndRows) {
  VLTRbranchobject bo = nullptr;
  ASSERT_EQ(0, VLTR_bo_create(&bo, prob, 1));
  ASSERT_EQ(0, VLTR_bo_addbranches(bo, 2));
  int n = -1;
  ASSERT_EQ(0, VLTR_bo_getbranches(bo, &n));
  EXPECT_EQ(2, n);
  const int col0[] = {0};
  const double zero[] = {0}, one[] = {1};
  // Splits x at 0 and 1: branch 0 is x <= 0 and branch 1 is x >= 1.
  ASSERT_EQ(0, VLTR_bo_addbounds(bo, 0, 1, "U", col0, zero));
  ASSERT_EQ(0, VLTR_bo_addbounds(bo, 1, 1, "L", col0, one));
  char type = 0;
  int col = -1;
  double value = 0;
  // The 1 after the count is the room in the arrays. Branch 1 is read, so bounds mixed up between
  // the branches would show.
  ASSERT_EQ(0, VLTR_bo_getbounds(bo, 1, &n, 1, &type, &col, &value));
  EXPECT_EQ(1, n);
  EXPECT_EQ('L', type);
  EXPECT_EQ(0, col);
  EXPECT_EQ(1.0, value);
  int status = -1;
  // The call returns 0 if the check could be made; what it found is in the status, 0 for an object
  // that can be applied.
  ASSERT_EQ(0, VLTR_bo_validate(bo, &status));
  EXPECT_EQ(0, status);
  // A row x + y <= 4 in branch 0: the object is no longer one this build applies.
  const int beg[] = {0}, cols[] = {0, 1};
  const double rhs[] = {4}, vals[] = {1, 1};
  // One row with two entries; its start array holds only the beginning, as the number of entries
  // is passed separately.
  ASSERT_EQ(0, VLTR_bo_addrows(bo, 0, 1, 2, "L", rhs, beg, cols, vals));
  int rows = -1, elems = -1, rbeg = -1, mcol[2] = {-1, -1};
  char rtype = 0;
  double rrhs = 0, dval[2] = {0, 0};
  ASSERT_EQ(0, VLTR_bo_getrows(bo, 0, &rows, 1, &elems, 2, &rtype, &rrhs, &rbeg, mcol, dval));
  EXPECT_EQ(1, rows);
  EXPECT_EQ(2, elems);
  EXPECT_EQ('L', rtype);
  EXPECT_EQ(4.0, rrhs);
  EXPECT_EQ(1, mcol[1]);
  // The object is still valid to read and change, so the call succeeds, but the status changes
  // from 0 to 1.
  ASSERT_EQ(0, VLTR_bo_validate(bo, &status));
  EXPECT_EQ(1, status);
  // Refusals leave their text with the object.
  const struct {
    // The calls are stored and run one at a time in the loop, so each message is read before the
    // next refusal replaces it.
    std::function<int()> call;
    const char *text;
  } refusals[] = {
      {[&] { return VLTR_bo_addbounds(bo, 2, 1, "U", col0, zero); }, "branch 2 does not exist"},
      {[&] { return VLTR_bo_addbounds(bo, 0, 1, "X", col0, zero); }, "expected 'L' or 'U'"},
      {[&] {
         // The problem has just the columns 0 and 1, so 7 is out of range.
         const int far[] = {7};
         return VLTR_bo_addbounds(bo, 0, 1, "U", far, zero);
       },
       "not a column of the problem"},
      {[&] { return VLTR_bo_store(bo, &status); }, "only inside a chgbranchobject function"},
  };
  for (const auto &r : refusals) {
    EXPECT_NE(0, r.call()) << r.text;
    char text[VLTR_MAXMESSAGELENGTH];
    int code = 0;
    // The text is asked of the object, not of the problem, where lastError would look.
    ASSERT_EQ(0, VLTR_bo_getlasterror(bo, &code, text, sizeof text, nullptr));
    EXPECT_NE(0, code);
    EXPECT_NE(nullptr, strstr(text, r.text)) << text;
  }
  VLTRbranchobject other = nullptr;
  // The second object is made while the first still exists, so equal ids would mean two live
  // objects that can't be told apart.
  ASSERT_EQ(0, VLTR_bo_create(&other, prob, 1));
  int id1 = 0, id2 = 0;
  ASSERT_EQ(0, VLTR_bo_getid(bo, &id1));
  ASSERT_EQ(0, VLTR_bo_getid(other, &id2));
  EXPECT_NE(id1, id2);
  // Neither object was handed to the library, so the test destroys both itself.
  EXPECT_EQ(0, VLTR_bo_destroy(other));
  EXPECT_EQ(0, VLTR_bo_destroy(bo));
}


// The chgbranchobject functions see the library's two-branch object on a
// fractional column; an object they give (returned or stored) is the one
// the node branches on.
struct BranchingSeen {
  int calls = 0;
  // Counts start at -1, so a function that was never called can't pass for one that saw an empty
  // object.
  int branches = -1, nbounds0 = -1, nbounds1 = -1;
  char type0 = 0, type1 = 0;
  double value0 = 0, value1 = 0;
  int store = -1;  // per mode: how the first object is given
  int mode = 0;    // 0 keep, 1 return a new object, 2 store a new object, 3 return one with rows
};

// x <= 1 or x >= 100: the second branch is infeasible.
VLTRbranchobject narrowBranching(VLTRprob prob) {
  VLTRbranchobject mine = nullptr;
  VLTR_bo_create(&mine, prob, 1);
  VLTR_bo_addbranches(mine, 2);
  const int x[] = {0};
  // The first row, 6x + 4y <= 24, keeps x at 4 or less, which is why x >= 100 has no solution.
  const double one[] = {1}, hundred[] = {100};
  VLTR_bo_addbounds(mine, 0, 1, "U", x, one);
  VLTR_bo_addbounds(mine, 1, 1, "L", x, hundred);
  return mine;
}

void chgbranch(VLTRprob prob, void *data, VLTRbranchobject branch, VLTRbranchobject *newbranch) {
  BranchingSeen *s = static_cast<BranchingSeen *>(data);
  // Acts at the first branching only. Later nodes are just counted and keep the library's own
  // object.
  if (s->calls++ > 0) return;
  VLTR_bo_getbranches(branch, &s->branches);
  int col = -1;
  // Both branches are read before anything is replaced, so the record describes the library's
  // object in every mode.
  VLTR_bo_getbounds(branch, 0, &s->nbounds0, 1, &s->type0, &col, &s->value0);
  VLTR_bo_getbounds(branch, 1, &s->nbounds1, 1, &s->type1, &col, &s->value1);
  if (s->mode == 0) return;
  VLTRbranchobject mine = narrowBranching(prob);
  if (s->mode == 3) {
    // The row x <= 4 holds for every solution anyway. It is there only to make the object one with
    // rows.
    const int beg[] = {0}, x[] = {0};
    const double rhs[] = {4}, v[] = {1};
    VLTR_bo_addrows(mine, 0, 1, 1, "L", rhs, beg, x, v);
  }
  // An object is given either by storing it or through newbranch, not by both. In either case it
  // isn't destroyed here.
  if (s->mode == 2) {
    int status = -1;
    s->store = VLTR_bo_store(mine, &status);
  } else {
    *newbranch = mine;
  }
}

TEST_F(NodeFunctionsTest, ChgbranchobjectSeesTheLibrarysObjectAndItsReplacementIsApplied) {
  makeInteger();
  // Kept: the optimum; replaced by x <= 1 | x >= 100: x = 1, y = 2 with 13;
  // an object with rows is not used (a warning), the optimum stays.
  const struct {
    int mode;
    double objective;
  } cases[] = {{0, 20}, {1, 13}, {2, 13}, {3, 20}};
  // The modes run on the same problem one after another. The 13 of mode 1 follows the 20 of mode
  // 0, so a solution of an earlier run must not carry over.
  for (const auto &c : cases) {
    BranchingSeen seen;
    seen.mode = c.mode;
    ASSERT_EQ(0, VLTRaddcbchgbranchobject(prob, chgbranch, &seen, 0));
    ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
    EXPECT_GE(seen.calls, 1) << c.mode;
    EXPECT_EQ(2, seen.branches);
    EXPECT_EQ(1, seen.nbounds0);
    EXPECT_EQ('U', seen.type0);
    EXPECT_EQ('L', seen.type1);
    // The library splits a fractional value between neighbouring integers: for y = 1.5 the
    // branches are y <= 1 and y >= 2.
    EXPECT_EQ(seen.value0 + 1, seen.value1);
    if (c.mode == 2) EXPECT_EQ(0, seen.store);
    // Under x <= 1 the best point is (1, 2) with 5 + 8 = 13, as 1 + 2y <= 6 stops y at 2. Getting
    // 13 and not 20 shows that the replacement was used.
    EXPECT_NEAR(c.objective, mipObjective(), 1e-6) << c.mode;
    // Removed in each round because seen ends with the loop body; a function left registered would
    // write to it in the next run.
    ASSERT_EQ(0, VLTRremovecbchgbranchobject(prob, chgbranch, &seen));
  }
}


TEST_F(NodeFunctionsTest, BranchingObjectsOutlivingTheirProblemRefuseWork) {
  VLTRprob other = nullptr;
  // A problem of its own, so that it can be destroyed here while the fixture's stays for the
  // teardown.
  ASSERT_EQ(0, VLTRcreateprob(&other));
  VLTRbranchobject bo = nullptr;
  ASSERT_EQ(0, VLTR_bo_create(&bo, other, 1));
  ASSERT_EQ(0, VLTR_bo_addbranches(bo, 1));
  // The object is still alive at this point and has to notice that its problem is gone.
  ASSERT_EQ(0, VLTRdestroyprob(other));
  const int col[] = {0};
  const double value[] = {1};
  EXPECT_NE(0, VLTR_bo_addbounds(bo, 0, 1, "U", col, value));
  int status = 0;
  EXPECT_NE(0, VLTR_bo_store(bo, &status));
  char text[VLTR_MAXMESSAGELENGTH];
  // The message is kept with the object and so can be read after the problem has gone. The code
  // isn't wanted, and null is passed for it.
  ASSERT_EQ(0, VLTR_bo_getlasterror(bo, nullptr, text, sizeof text, nullptr));
  EXPECT_NE(nullptr, strstr(text, "the problem of the branching object was destroyed")) << text;
  // Destroying the object is still the test's task and has to work without the problem.
  EXPECT_EQ(0, VLTR_bo_destroy(bo));
}


// Two functions each giving a new object at the first branching: the node
// branches on the last one given; the library frees both (the leak checker
// of the sanitized build sees to that).
void giveNewObject(VLTRprob prob, void *data, VLTRbranchobject, VLTRbranchobject *newbranch) {
  int *calls = static_cast<int *>(data);
  // The counter comes in as data, so each registration gives one object at its own first call,
  // whatever the other has done.
  if ((*calls)++ > 0) return;
  *newbranch = narrowBranching(prob);
}

TEST_F(NodeFunctionsTest, EveryObjectTheChgbranchobjectFunctionsGiveIsTheLibrarys) {
  makeInteger();
  // The same function is registered twice; the separate counters tell the registrations apart and
  // show that both were called.
  int first = 0, second = 0;
  ASSERT_EQ(0, VLTRaddcbchgbranchobject(prob, giveNewObject, &first, 2));
  ASSERT_EQ(0, VLTRaddcbchgbranchobject(prob, giveNewObject, &second, 1));
  ASSERT_EQ(0, VLTRmipoptimize(prob, "")) << lastError(prob);
  EXPECT_GE(first, 1);
  EXPECT_GE(second, 1);
  // Both objects hold the same branches, so 13 is expected whichever of them is applied.
  EXPECT_NEAR(13.0, mipObjective(), 1e-6);
}

}  // namespace
