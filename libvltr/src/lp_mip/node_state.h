// The cut pool of a MIP optimization, the stored bound sets, the user
// solutions waiting to be tried, and the node a node function works on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "records/problem_record.h"

class OsiSolverInterface;

// A cut of the pool, behind a VLTRcut handle.
struct vltr_cut_s {
  int type = 0;
  char rowType = 'L';
  double rhs = 0.0;
  std::vector<int> cols;
  std::vector<double> values;
};

namespace vltr {

struct StoredBounds {
  std::vector<int> cols;
  std::vector<char> types;
  std::vector<double> values;
};

struct CutPool {
  std::vector<std::unique_ptr<vltr_cut_s>> cuts;
  std::vector<std::unique_ptr<StoredBounds>> bounds;
  bool holds(const vltr_cut_s *cut) const;
};

// A row to be put into the node's LP when the node function returns.
struct NodeCut {
  char rowType;
  double rhs;
  std::vector<int> cols;
  std::vector<double> values;
  const vltr_cut_s *from;  // the pool cut it was loaded from, or null
};

struct NodeState {
  // The node's LP and its solution; the problem's columns come first.
  const OsiSolverInterface *solver = nullptr;
  const double *x = nullptr;
  std::vector<NodeCut> pending;
  std::vector<const vltr_cut_s *> loaded;
  // Set while the chgbranchobject functions run.
  struct BranchingSlot *branching = nullptr;
};

// The activity of a cut at x, and how far x violates it (0 when it holds).
double cutActivity(const vltr_cut_s &cut, const double *x);
double cutViolation(const vltr_cut_s &cut, const double *x);

struct UserSolution {
  std::string name;
  std::vector<double> x;  // one value per column; empty for a partial solution
};

}  // namespace vltr

// A branching object: branches of bounds and rows.
struct vltr_branchobject_s {
  struct Branch {
    std::vector<char> boundType;
    std::vector<int> boundCol;
    std::vector<double> boundValue;
    std::vector<char> rowType;
    std::vector<double> rhs;
    std::vector<int> rowStart;  // one per row; the entries of the last end at cols.size()
    std::vector<int> cols;
    std::vector<double> values;
  };
  vltr_problem_s *prob = nullptr;
  std::weak_ptr<char> problemAlive;  // expired once prob is destroyed
  int isoriginal = 1;
  int id = 0;
  int priority = 0;
  int preferred = 0;
  std::vector<Branch> branches;
  int lastCode = 0;
  std::string lastError;
};

namespace vltr {

// While the chgbranchobject functions run for a node: the object the node
// will branch on when one was stored, and every object the library took
// over meanwhile (freed when the node has its branching).
struct BranchingSlot {
  vltr_branchobject_s *stored = nullptr;
  std::vector<vltr_branchobject_s *> taken;
};

// Whether this build's branch and bound can apply the object: two branches
// of bounds only.  Else the reason.
const char *branchObjectUnusable(const vltr_branchobject_s &bo);

}  // namespace vltr
