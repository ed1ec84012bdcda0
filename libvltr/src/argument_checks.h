// Checks of call arguments; each returns 0 or the code of the failure it
// recorded on prob.
#pragma once

#include <initializer_list>

#include "error_text.h"

struct vltr_problem_s;

namespace vltr {

int requireCount(vltr_problem_s *prob, const char *function, const char *what, int count);
int requireArray(vltr_problem_s *prob, const char *function, const char *name, const void *array, int count);
// index in 0..limit-1; noun is the plural of what is indexed ("columns").
int requireIndex(vltr_problem_s *prob, const char *function, const char *noun, int index, int limit, int position);
// A NaN value fails in either checked mode: no solver result would mean anything.
int requireNumber(vltr_problem_s *prob, const char *function, const char *what, double value, int position);

// One index array of a list argument: its name, the plural of what it
// indexes, how many there are, and whether -1 is allowed too.
struct IndexList {
  const char *name;
  const int *index;
  const char *noun;
  int limit;
  bool minusOneAllowed;
};

// A list argument of count entries: a count not below 0, the arrays present,
// every index in range and every value (what) a number.
int requireEntries(vltr_problem_s *prob, const char *function, int count, std::initializer_list<IndexList> indices,
                   const char *valuesName, const double *values, const char *what);

}  // namespace vltr
