// The record behind a VLTRprob handle: the problem data, its controls, the
// outcome of the last optimization, the basis and the last error text.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "parameter_table.h"
#include "vltr.h"

namespace vltr {

// Column-ordered LP data with a quadratic objective; the record of truth from
// which every optimization builds its simplex model.
struct ProblemData {
  int ncols = 0;
  int nrows = 0;
  std::vector<double> obj, colLower, colUpper;
  // Right-hand side of the objective row: the objective constant is -objRhs.
  double objRhs = 0.0;
  std::vector<char> rowType;
  std::vector<double> rhs, range;
  // Entries of column j are colStart[j] .. colStart[j+1]-1, sorted by row,
  // without duplicates.
  std::vector<int> colStart = std::vector<int>(1, 0);
  std::vector<int> rowIndex;
  std::vector<double> value;
  // Upper triangle of Q, keyed (i, j) with i <= j.
  std::map<std::pair<int, int>, double> quad;
};

// Outcome of the last optimization; status VLTR_LP_UNSTARTED means none.
struct SolveResult {
  int status = VLTR_LP_UNSTARTED;
  int iterations = 0;
  double objective = 0.0;
  std::vector<double> x, slack, dual, dj;
};

// Basis in the library's codes, with the primal values it came with (for
// superbasic columns); empty vectors mean no basis yet (the slack basis
// stands in).
struct BasisRecord {
  std::vector<int> col, row;
  std::vector<double> x;
};

struct ControlValues {
  int ints[kIntControlCount];
  double dbls[kDblControlCount];
};

}  // namespace vltr

struct vltr_problem_s {
  std::string name;
  vltr::ProblemData data;
  vltr::ControlValues controls;
  vltr::SolveResult result;
  vltr::BasisRecord basis;
  std::string lastError;
};

namespace vltr {

// After a change of the data the last solution no longer holds; its basis
// stays as the start of the next optimization.
inline void markChanged(vltr_problem_s &prob) { prob.result = SolveResult(); }

}  // namespace vltr
