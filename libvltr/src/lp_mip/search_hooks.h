// What a branch-and-bound search gives the event functions besides
// incumbents: the node functions (prenode, optnode, cutlog) with the cuts
// they add, the gap targets (gapnotify), the user solutions (usersolnotify)
// and the node events (newnode, infnode, nodecutoff).
#pragma once

#include <memory>
#include <vector>

#include "records/problem_record.h"

class CbcModel;

namespace vltr {

class SearchHooks {
 public:
  // Adds the node functions to the model as a cut generator called at every
  // node; opens the problem's cut pool.
  SearchHooks(vltr_problem_s &prob, CbcModel &model);
  ~SearchHooks();
  SearchHooks(const SearchHooks &) = delete;
  SearchHooks &operator=(const SearchHooks &) = delete;

  // Before the search, after the model's objects are set: the branching
  // of the chgbranchobject functions is added, the user solutions waiting
  // are tried.
  void start();
  // The search runs over a preprocessed problem whose column k stands for
  // the problem's column columnMap[k].
  void mapColumns(std::vector<int> columnMap);
  // Cbc's node event, a node done; false asks the search to stop.
  bool afterNode();
  // A new incumbent; false asks the search to stop.
  bool afterIncumbent();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Whether x (one value per column) satisfies the problem's bounds, integer
// columns, rows, indicator rows and sets within tol.
bool solutionHolds(const ProblemData &d, const std::vector<double> &x, double tol);
// The tolerance of that test for the problem's controls.
double solutionTolerance(const vltr_problem_s &prob);

}  // namespace vltr
