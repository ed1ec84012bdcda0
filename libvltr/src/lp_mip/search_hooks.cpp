/*
 * Ties a Cbc search to the problem's callbacks, its waiting user solutions and the stopping
 * targets. The constructor gives the problem a new cut pool and, where node functions exist, adds
 * a cut generator through which Cbc reaches them; start() adds the branching object and offers the
 * first solutions, and afterNode() and afterIncumbent() report whether to go on. Cbc works on
 * clones of the generator and the branching object, so what they must remember lives in one State
 * held by shared pointer. While callbacks run, prob.node points to a NodeState on the stack and is
 * cleared afterwards. An interrupt reason on the problem is checked between these steps.
 */
#include "search_hooks.h"

#include <math.h>

#include <algorithm>

#include <coin/CbcBranchingObject.hpp>
#include <coin/CbcModel.hpp>
#include <coin/CbcNode.hpp>
#include <coin/CbcObject.hpp>
#include <coin/CglCutGenerator.hpp>
#include <coin/OsiColCut.hpp>
#include <coin/OsiRowCut.hpp>

#include "environment/callback_calls.h"
#include "environment/messages.h"
#include "node_state.h"
#include "records/api_guard.h"
#include "records/row_bounds.h"

namespace vltr {

struct SearchHooks::State {
  vltr_problem_s *prob;
  CbcModel *model;
  bool rootNotified = false;
  double objectiveTarget = -VLTR_INFINITY;  // in the problem's own sense, as a minimum
  double boundTarget = VLTR_INFINITY;
  // The node seen at the last generator call. Cbc calls the generator once per cut round, so an
  // unchanged pair means another round of the same node; the count of -1 makes the first call a
  // new node even while the current node is null.
  const CbcNode *lastNode = nullptr;
  int lastNodeCount = -1;
  // With preprocessing: for each column of the search, the problem's column
  // it stands for (empty: the search's columns are the problem's).
  std::vector<int> columnMap;
};

namespace {

using State = SearchHooks::State;

bool interrupted(const vltr_problem_s &prob) { return prob.interruptReason.load() != 0; }

// Objective values in the problem's own sense.
double ownObjective(const vltr_problem_s &prob, double cbcValue) {
  // For a maximization (objSense -1) with objRhs -5, a Cbc value of -12 becomes 12 + 5 = 17.
  return prob.data.objSense * cbcValue - prob.data.objRhs;
}

// gapnotify: the functions see the present targets and may change them.
void notifyGap(State &s) {
  vltr_problem_s &prob = *s.prob;
  if (prob.callbacks[kCbGapnotify].empty()) return;
  CbcModel &model = *s.model;
  const double sense = prob.data.objSense;
  // The targets are kept in minimizing form and shown in the problem's sense: for a maximization a
  // stored objective target of -100 is shown as 100, and an answer of 120 is stored as -120.
  double targets[4] = {model.getAllowableFractionGap(), model.getAllowableGap(), sense * s.objectiveTarget,
                       sense * s.boundTarget};
  const double before[4] = {targets[0], targets[1], targets[2], targets[3]};
  fireGapnotify(prob, targets);
  if (interrupted(prob)) return;
  // Only targets that a function changed are written back, and a negative gap becomes zero. After
  // an interrupt none of them are.
  if (targets[0] != before[0]) model.setAllowableFractionGap(std::max(0.0, targets[0]));
  if (targets[1] != before[1]) model.setAllowableGap(std::max(0.0, targets[1]));
  if (targets[2] != before[2]) s.objectiveTarget = sense * targets[2];
  if (targets[3] != before[3]) s.boundTarget = sense * targets[3];
}

}  // namespace

// Checks a full vector against the problem as the user stated it: bounds, integrality, rows,
// indicators and sets. x must have a value for each column, since its length isn't tested here.
bool solutionHolds(const ProblemData &d, const std::vector<double> &x, double tol) {
  for (int j = 0; j < d.ncols; ++j) {
    const char type = d.colType[j];
    const double v = x[j];
    if (!std::isfinite(v)) return false;
    // A semi-continuous column may be zero or lie between its limit and its upper bound. With
    // limit 5 and upper bound 20, the values 0 and 7 pass and 3 fails; 'R' must be integral as
    // well.
    const bool zeroAllowed = type == 'S' || type == 'R';
    if (!(zeroAllowed && fabs(v) <= tol)) {
      const double lo = zeroAllowed ? std::max(d.colLower[j], columnLimit(d, j)) : d.colLower[j];
      if (v < lo - tol || v > d.colUpper[j] + tol) return false;
    }
    if ((type == 'I' || type == 'B' || type == 'R') && fabs(v - floor(v + 0.5)) > tol) return false;
  }
  std::vector<double> activity(static_cast<size_t>(d.nrows), 0.0);
  for (int j = 0; j < d.ncols; ++j)
    for (int k = d.colStart[j]; k < d.colStart[j + 1]; ++k) activity[d.rowIndex[k]] += d.value[k] * x[j];
  for (int i = 0; i < d.nrows; ++i) {
    if (d.indicatorComp[i] != 0) {
      // A row with a positive indicatorComp counts when its binary is 1, one with a negative value
      // when it is 0. In the other state the row is skipped.
      const bool on = x[d.indicatorCol[i]] > 0.5;
      if (on != (d.indicatorComp[i] > 0)) continue;
    }
    double lo = 0, up = 0;
    rowBounds(d.rowType[i], d.rhs[i], d.range[i], &lo, &up);
    if (activity[i] < lo - tol || activity[i] > up + tol) return false;
  }
  // Type '1' allows one nonzero member, the other type two that are neighbours in the order of
  // set.cols. Nonzeros at positions 2 and 3 pass, at 2 and 4 they fail.
  for (const SetRecord &set : d.sets) {
    int first = -1, last = -1, count = 0;
    for (size_t k = 0; k < set.cols.size(); ++k)
      if (fabs(x[set.cols[k]]) > tol) {
        if (first < 0) first = static_cast<int>(k);
        last = static_cast<int>(k);
        ++count;
      }
    if (set.type == '1' ? count > 1 : (count > 2 || (count == 2 && last != first + 1))) return false;
  }
  return true;
}

// Ten times looser than the feasibility tolerance: 1e-6 gives 1e-5, and a tolerance of zero still
// leaves 1e-8.
double solutionTolerance(const vltr_problem_s &prob) { return std::max(prob.controls.dbls[kFeasTol], 1e-9) * 10; }

namespace {

// A solution of the problem, offered to a search over the preprocessed
// problem: Cbc takes it when it satisfies the preprocessed problem and is
// better than the incumbent.  Returns 1 when taken, else 2.
int offerPreprocessed(CbcModel &model, const std::vector<int> &columnMap, const std::vector<double> &full) {
  const OsiSolverInterface &solver = *model.solver();
  std::vector<double> x(columnMap.size());
  double offset = 0.0;
  solver.getDblParam(OsiObjOffset, offset);
  // Osi subtracts its objective offset, so the sum starts at -offset to be comparable with Cbc's
  // own minimized value.
  double value = -offset;
  for (size_t k = 0; k < columnMap.size(); ++k) {
    x[k] = full[columnMap[k]];
    value += solver.getObjCoefficients()[k] * x[k];
  }
  const double before = model.bestSolution() ? model.getMinimizationObjValue() : COIN_DBL_MAX;
  if (!(value < before - 1e-9)) return 2;
  model.setBestSolution(x.data(), static_cast<int>(x.size()), COIN_DBL_MAX, true);
  // The incumbent's value tells whether Cbc accepted the vector, because its check against the
  // preprocessed problem may have turned it down.
  return model.bestSolution() && model.getMinimizationObjValue() < before - 1e-9 ? 1 : 2;
}

// A user solution offered to a search of the problem's own columns (and
// the binaries of its semi-continuous columns): 1 when it became the
// incumbent, 2 when it is no better than the incumbent.
int offerDirect(CbcModel &model, const ProblemData &d, const std::vector<double> &x, const std::vector<double> &full) {
  double value = 0.0;
  // Both this value and the incumbent's leave out the objective's constant, which cancels in the
  // comparison.
  for (int j = 0; j < d.ncols; ++j) value += d.objSense * d.obj[j] * x[j];
  const double *best = model.bestSolution();
  double bestValue = COIN_DBL_MAX;
  if (best) {
    bestValue = 0.0;
    for (int j = 0; j < d.ncols; ++j) bestValue += d.objSense * d.obj[j] * best[j];
  }
  // A vector whose length differs from the search's column count also gets 2, which keeps Cbc from
  // reading past its end.
  if (static_cast<int>(full.size()) != model.getNumCols() || !(value < bestValue - 1e-9)) return 2;
  model.setBestSolution(full.data(), model.getNumCols(), value, false);
  return 1;
}

// Offers the waiting solutions and reports a status for each: 1 when it became the incumbent, 2
// when it did not improve on it, 3 when it breaks the problem's own conditions, 4 when it lacks
// values for some columns.
void tryUserSolutions(State &s) {
  vltr_problem_s &prob = *s.prob;
  if (!prob.userSolutions || prob.userSolutions->empty()) return;
  std::vector<UserSolution> waiting;
  // The list is emptied before the loop because a notify function may add solutions while it runs.
  // Those go to the fresh list and wait for the next call, and the loop's iterators stay valid.
  waiting.swap(*prob.userSolutions);
  const ProblemData &d = prob.data;
  CbcModel &model = *s.model;
  const double tol = solutionTolerance(prob);
  for (UserSolution &u : waiting) {
    int status = 4;
    if (u.x.size() == static_cast<size_t>(d.ncols)) {
      status = 3;
      if (solutionHolds(d, u.x, tol)) {
        // The search's columns: the problem's, then a binary per 'S' or 'R' column.
        std::vector<double> full(u.x);
        for (int j = 0; j < d.ncols; ++j)
          if (d.colType[j] == 'S' || d.colType[j] == 'R') full.push_back(fabs(u.x[j]) > tol ? 1.0 : 0.0);
        status = s.columnMap.empty() ? offerDirect(model, d, u.x, full) : offerPreprocessed(model, s.columnMap, full);
      }
    }
    emitMessage(prob, kMsgMipResult, VLTR_MSG_INFO, "User solution \"%s\": status %d", u.name.c_str(), status);
    fireUsersolnotify(prob, u.name.c_str(), status);
    if (interrupted(prob)) return;
  }
}

// A cut whose bounds no column value meets: Cbc finds the node infeasible.
void dropNode(OsiCuts &cs) {
  OsiColCut impossible;
  // Column 0 must exist; generateCuts returns early for a problem without columns.
  const int col = 0;
  const double lower = 1.0, upper = 0.0;
  impossible.setLbs(1, &col, &lower);
  impossible.setUbs(1, &col, &upper);
  cs.insert(impossible);
}

// The node functions, called by Cbc after each LP of a node's cut rounds.
class NodeFunctions : public CglCutGenerator {
 public:
  explicit NodeFunctions(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // The copy shares the State, so node tracking and rootNotified carry over between clones.
  CglCutGenerator *clone() const override { return new NodeFunctions(*this); }

  void generateCuts(const OsiSolverInterface &si, OsiCuts &cs, const CglTreeInfo) override {
    State &s = *state_;
    vltr_problem_s &prob = *s.prob;
    if (interrupted(prob) || prob.data.ncols == 0) return;
    CbcModel &model = *s.model;
    // The heuristics' small searches copy the generators: the functions see
    // the search's own nodes only.
    if (&si != model.solver()) return;
    const bool newNode = model.currentNode() != s.lastNode || model.getNodeCount() != s.lastNodeCount;
    s.lastNode = model.currentNode();
    s.lastNodeCount = model.getNodeCount();
    // Lives on this stack frame: functions reach it through prob.node, which is reset before the
    // frame ends. Cuts that they load collect in node.pending.
    NodeState node;
    node.solver = &si;
    node.x = si.getColSolution();
    prob.node = &node;
    int infeasible = 0;
    // The prenode functions run once per node, the optnode and cutlog functions in each cut round.
    // A node declared infeasible skips the functions that would follow.
    if (newNode && !prob.callbacks[kCbPrenode].empty()) firePrenode(prob, &infeasible);
    if (infeasible == 0 && !prob.callbacks[kCbOptnode].empty()) fireOptnode(prob, &infeasible);
    if (infeasible == 0 && !prob.callbacks[kCbCutlog].empty() && fireCutlog(prob) != 0)
      prob.interruptReason.store(VLTR_STOP_USER);
    prob.node = nullptr;
    if (!s.rootNotified) {
      // The root's first LP: before any incumbent or branching.
      s.rootNotified = true;
      notifyGap(s);
    }
    // Returning here drops the pending cuts, which have no use in a node that is cut off.
    if (infeasible != 0) {
      dropNode(cs);
      fireInfnode(prob);
      return;
    }
    for (const NodeCut &c : node.pending) {
      OsiRowCut row;
      // An 'L' row gets no lower limit and a 'G' row no upper one; any other type has rhs on both
      // sides and is an equation.
      row.setRow(static_cast<int>(c.cols.size()), c.cols.data(), c.values.data());
      row.setLb(c.rowType == 'L' ? -COIN_DBL_MAX : c.rhs);
      row.setUb(c.rowType == 'G' ? COIN_DBL_MAX : c.rhs);
      cs.insert(row);
    }
  }

 private:
  std::shared_ptr<State> state_;
};


// ---- branching through chgbranchobject --------------------------------------

struct Bound {
  int col;
  char type;
  double value;
};

// Two branches of bounds, each tightening the node's bounds.
class BoundBranching : public CbcBranchingObject {
 public:
  BoundBranching(CbcModel *model, std::vector<Bound> first, std::vector<Bound> second, int preferred)
      : CbcBranchingObject(model, 0, preferred == 0 ? -1 : 1, 0.5), branches_{std::move(first), std::move(second)} {}
  CbcBranchingObject *clone() const override { return new BoundBranching(*this); }

  // Cbc calls this once for each branch. Flipping way_ at the end makes the next call take the
  // other one: preferred 1 gives branches_[1], then branches_[0].
  double branch() override {
    decrementNumberBranchesLeft();
    OsiSolverInterface *solver = model_->solver();
    for (const Bound &b : branches_[way_ < 0 ? 0 : 1]) {
      // Takes the tighter of the two bounds, so a branch can't undo what was fixed higher in the
      // tree: a branch lower bound of 3 leaves a present lower bound of 5 in place.
      if (b.type == 'L')
        solver->setColLower(b.col, std::max(solver->getColLower()[b.col], b.value));
      else
        solver->setColUpper(b.col, std::min(solver->getColUpper()[b.col], b.value));
    }
    way_ = -way_;
    return 0.0;
  }
  CbcBranchObjType type() const override { return static_cast<CbcBranchObjType>(900); }
  CbcRangeCompare compareBranchingObject(const CbcBranchingObject *, const bool) override { return CbcRangeDisjoint; }

 private:
  std::vector<Bound> branches_[2];
};

std::vector<Bound> boundsOf(const vltr_branchobject_s::Branch &b) {
  std::vector<Bound> out;
  for (size_t k = 0; k < b.boundCol.size(); ++k) out.push_back(Bound{b.boundCol[k], b.boundType[k], b.boundValue[k]});
  return out;
}

// Branches on the most fractional integer column of the problem, as the
// library's own two-branch object that the chgbranchobject functions may
// replace.  Placed at the best priority, so that Cbc branches on it
// whenever an integer column is fractional.
class ChangeableBranching : public CbcObject {
 public:
  ChangeableBranching(CbcModel *model, std::shared_ptr<State> state) : CbcObject(model), state_(std::move(state)) {
    setPriority(0);
  }
  CbcObject *clone() const override { return new ChangeableBranching(*this); }
  void feasibleRegion() override {}

  double infeasibility(const OsiBranchingInformation *info, int &preferredWay) const override {
    preferredWay = -1;
    double value = 0.0;
    // Zero tells Cbc that there is nothing to branch on. A value of 3.5 gives 0.501 and 3.1 gives
    // 0.101; the added 1e-3 keeps the result clearly positive for a column just outside the
    // integer tolerance.
    return mostFractional(info->solution_, &value) >= 0 ? 0.5 - fabs(value - floor(value) - 0.5) + 1e-3 : 0.0;
  }

  // Builds the default object, lets the chgbranchobject functions replace it and turns the result
  // into a BoundBranching. For column 7 at 3.4 the default branches are x7 <= 3 and x7 >= 4.
  CbcBranchingObject *createCbcBranch(OsiSolverInterface *, const OsiBranchingInformation *info, int) override {
    vltr_problem_s &prob = *state_->prob;
    double value = 0.0;
    const int col = mostFractional(info->solution_, &value);
    VLTRbranchobject made = nullptr;
    if (VLTR_bo_create(&made, &prob, 1) != 0) throw std::bad_alloc();
    // Owned from here on, so it is freed on each way out, including an exception.
    std::unique_ptr<vltr_branchobject_s> own(made);
    own->branches.resize(2);
    own->branches[0].boundType = {'U'};
    own->branches[0].boundCol = {col};
    own->branches[0].boundValue = {floor(value)};
    own->branches[1].boundType = {'L'};
    own->branches[1].boundCol = {col};
    own->branches[1].boundValue = {ceil(value)};
    BranchingSlot slot;
    NodeState node;
    node.solver = model_->solver();
    node.x = info->solution_;
    // The slot is where an object stored during the functions is found afterwards.
    node.branching = &slot;
    prob.node = &node;
    VLTRbranchobject chosen = own.get();
    // The library owns every object handed to it.
    fireChgbranchobject(prob, &chosen, &slot.taken);
    prob.node = nullptr;
    // A stored object comes first, then the one the functions left in chosen, then the default. An
    // unusable choice falls back to the default with a warning, so the node gets its branching in
    // any case.
    const vltr_branchobject_s *use = slot.stored ? slot.stored : chosen ? chosen : own.get();
    if (const char *why = branchObjectUnusable(*use)) {
      emitMessage(prob, kMsgBranchObjectUnused, VLTR_MSG_WARNING,
                  "A branching object from a chgbranchobject function is not used: %s", why);
      use = own.get();
    }
    // boundsOf copies the bounds, which is why this must come before the objects are deleted
    // below.
    CbcBranchingObject *branching =
        new BoundBranching(model_, boundsOf(use->branches[0]), boundsOf(use->branches[1]), use->preferred);
    // The same object may have been handed over more than once, and deleting it twice would
    // corrupt the heap. The default is left out because its unique_ptr frees it.
    std::sort(slot.taken.begin(), slot.taken.end());
    slot.taken.erase(std::unique(slot.taken.begin(), slot.taken.end()), slot.taken.end());
    for (vltr_branchobject_s *bo : slot.taken)
      if (bo != own.get()) delete bo;
    return branching;
  }

 private:
  // The problem's integer column farthest from an integer value, or -1.
  int mostFractional(const double *x, double *value) const {
    const vltr_problem_s &prob = *state_->prob;
    const double tol = model_->getIntegerTolerance();
    int best = -1;
    // Starting at the tolerance excludes columns that already count as integral. Values 2.3 and
    // 4.6 have distances 0.3 and 0.4, so the second is chosen; a tie keeps the lower index. *value
    // is left untouched when none qualifies.
    double bestDistance = tol;
    for (int j = 0; j < prob.data.ncols; ++j) {
      if (!model_->solver()->isInteger(j)) continue;
      const double distance = fabs(x[j] - floor(x[j] + 0.5));
      if (distance > bestDistance) {
        bestDistance = distance;
        best = j;
        *value = x[j];
      }
    }
    return best;
  }

  std::shared_ptr<State> state_;
};

}  // namespace

SearchHooks::SearchHooks(vltr_problem_s &prob, CbcModel &model) : state_(new State) {
  state_->prob = &prob;
  state_->model = &model;
  prob.cutPool = std::make_shared<CutPool>();
  // The gapnotify functions count too, because their first call comes from the generator at the
  // root.
  const bool nodeFunctions = !prob.callbacks[kCbPrenode].empty() || !prob.callbacks[kCbOptnode].empty() ||
                             !prob.callbacks[kCbCutlog].empty() || !prob.callbacks[kCbGapnotify].empty();
  if (nodeFunctions) {
    // A local object is enough: Cbc keeps a clone, which shares the State.
    NodeFunctions generator(state_);
    // Every node, in the tree too, and at integral LP solutions; never on an
    // infeasible node, whose LP solution means nothing.
    model.addCutGenerator(&generator, 1, "node functions", true, true, false, 1);
  }
}

// Clears a pointer that may be left over when an exception ended a node function early; its target
// was on the stack.
SearchHooks::~SearchHooks() { state_->prob->node = nullptr; }

// Must come before start(), which already offers user solutions by this map.
void SearchHooks::mapColumns(std::vector<int> columnMap) { state_->columnMap = std::move(columnMap); }

void SearchHooks::start() {
  CbcModel &model = *state_->model;
  if (!state_->prob->callbacks[kCbChgbranchobject].empty()) {
    // Cbc's own choice among candidates (strong branching, pseudo costs)
    // would go round the functions: the library's object decides.
    model.setNumberStrong(0);
    model.setNumberBeforeTrust(0);
    // Local like the generator, since addObjects clones what it is given.
    ChangeableBranching hook(&model, state_);
    CbcObject *objects[1] = {&hook};
    model.addObjects(1, objects);
  }
  tryUserSolutions(*state_);
}

bool SearchHooks::afterNode() {
  State &s = *state_;
  vltr_problem_s &prob = *s.prob;
  // Solutions that node functions added during this node are offered here, before the node is
  // reported.
  tryUserSolutions(s);
  const CbcNode *node = s.model->currentNode();
  if (node && !interrupted(prob)) {
    const CbcNodeInfo *info = node->nodeInfo();
    const int number = node->nodeNumber();
    if (!prob.callbacks[kCbNewnode].empty()) {
      // The parent is reported as -1 where there is none, as at the root.
      const int parent = info && info->parent() ? info->parent()->nodeNumber() : -1;
      fireNewnode(prob, parent, number, node->way());
    }
    if (!prob.callbacks[kCbNodecutoff].empty() && node->objectiveValue() >= s.model->getCutoff())
      fireNodecutoff(prob, number);
  }
  const double bound = s.model->getBestPossibleObjValue();
  if (s.boundTarget < VLTR_INFINITY && bound < COIN_DBL_MAX && ownObjective(prob, bound) * prob.data.objSense >=
                                                                   s.boundTarget * prob.data.objSense)
    return false;
  return !interrupted(prob);
}

bool SearchHooks::afterIncumbent() {
  State &s = *state_;
  // Runs before the target test below, so a target changed in response to this incumbent already
  // applies to it.
  notifyGap(s);
  const double *best = s.model->bestSolution();
  if (best && s.objectiveTarget > -VLTR_INFINITY) {
    double value = 0.0;
    for (int j = 0; j < s.prob->data.ncols; ++j) value += s.prob->data.objSense * s.prob->data.obj[j] * best[j];
    if (value <= s.objectiveTarget) return false;
  }
  return !interrupted(*s.prob);
}

}  // namespace vltr

// Queues a user solution; whether it holds is found out when the search offers it. It is built in
// locals, so a failure leaves the waiting list as it was.
extern "C" int VLTRaddmipsol(VLTRprob prob, int ilength, const double mipsolval[], const int mipsolcol[],
                             const char *solname) {
  using namespace vltr;
  const char *fn = "VLTRaddmipsol";
  // A node function may add solutions during a search: they wait for the next node.
  return problemCall(prob, fn, [&] {
    const ProblemData &d = prob->data;
    if (ilength < 0 || ilength > d.ncols)
      return fail(prob, kErrArgument, "%s: ilength is %d (expected 0 to %d)", fn, ilength, d.ncols);
    if (ilength > 0 && !mipsolval) return fail(prob, kErrArgument, "%s: mipsolval is NULL", fn);
    // Without a column list, entry k belongs to column k, which requires a value for every column.
    if (!mipsolcol && ilength != d.ncols)
      return fail(prob, kErrArgument, "%s: without mipsolcol ilength must be the column count %d", fn, d.ncols);
    UserSolution u;
    u.name = solname ? solname : "";
    std::vector<double> x(static_cast<size_t>(d.ncols), 0.0);
    std::vector<char> hasValue(static_cast<size_t>(d.ncols), 0);
    for (int k = 0; k < ilength; ++k) {
      const int j = mipsolcol ? mipsolcol[k] : k;
      if (j < 0 || j >= d.ncols) return fail(prob, kErrArgument, "%s: column %d (entry %d) is out of range", fn, j, k);
      if (std::isnan(mipsolval[k])) return fail(prob, kErrArgument, "%s: value %d is NaN", fn, k);
      // If a column is listed twice, the later value wins.
      x[j] = mipsolval[k];
      hasValue[j] = 1;
    }
    // A partial solution is queued with x empty, which leads to status 4. With three columns and
    // values for 0 and 2, hasValue is {1, 0, 1} and x isn't copied.
    if (std::all_of(hasValue.begin(), hasValue.end(), [](char g) { return g != 0; })) u.x = x;
    if (!prob->userSolutions) prob->userSolutions = std::make_shared<std::vector<UserSolution>>();
    prob->userSolutions->push_back(std::move(u));
    return 0;
  });
}
