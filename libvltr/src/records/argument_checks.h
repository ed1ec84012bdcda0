// Checks of call arguments; each returns 0 or the code of the failure it
// recorded on prob.
#pragma once

#include <stdint.h>

#include <initializer_list>

#include "error_text.h"

struct vltr_problem_s;

namespace vltr {

struct ProblemData;

int requireCount(vltr_problem_s *prob, const char *function, const char *what, int count);
int requireArray(vltr_problem_s *prob, const char *function, const char *name, const void *array, int count);
// index in 0..limit-1; noun is the plural of what is indexed ("columns").
int requireIndex(vltr_problem_s *prob, const char *function, const char *noun, int index, int limit, int position);
// A NaN value fails in either checked mode: no solver result would mean anything.
int requireNumber(vltr_problem_s *prob, const char *function, const char *what, double value, int position);
// A coefficient (objective, matrix or quadratic entry) must also lie within
// +-VLTR_INFINITY: an infinite one makes every solution value meaningless
// (and the engines assert on the largest).
int requireCoefficient(vltr_problem_s *prob, const char *function, const char *what, double value, int position);

// Bounds at or beyond +-VLTR_INFINITY mean "no bound".  A column whose lower
// bound is +infinity or whose upper bound is -infinity bounds it to nothing
// the engines can take; with refuseCrossed (the checked mode) the lower bound
// may not exceed the upper one either.
int requireColumnBounds(vltr_problem_s *prob, const char *function, int column, double lower, double upper,
                        bool refuseCrossed);
// A 'G' row with rhs +infinity, or a 'L' row with rhs -infinity, is free
// (rowBounds); an equality or range row needs a finite right-hand side, and
// a range row a range that is a number not below 0.
int requireRowBounds(vltr_problem_s *prob, const char *function, int row, char type, double rhs, double range);
// Every coefficient, column and row of a whole problem passes the checks
// above: a problem read from a file, or one about to reach an engine.
int requireSoundData(vltr_problem_s *prob, const char *function, const ProblemData &data, bool refuseCrossed);

// One index array of a list argument: its name, the plural of what it
// indexes, how many there are, and whether -1 is allowed too.
struct IndexList {
  const char *name;
  const int *index;
  const char *noun;
  int limit;
  bool minusOneAllowed;
};

enum class ValueKind { kNumber, kCoefficient };

// A list argument of count entries: a count not below 0, the arrays present,
// every index in range and every value (what) a number (kCoefficient: a
// finite one).
int requireEntries(vltr_problem_s *prob, const char *function, int count, std::initializer_list<IndexList> indices,
                   const char *valuesName, const double *values, const char *what,
                   ValueKind kind = ValueKind::kNumber);

// Starts of count lists packed in total entries: each in 0..total and none
// below the one before; list k ends where list k + 1 starts (the last at total).
int requireStarts(vltr_problem_s *prob, const char *function, const char *name, const int64_t *start, int count,
                  int64_t total);
inline int64_t listEnd(const int64_t *start, int k, int count, int64_t total) {
  return k + 1 < count ? start[k + 1] : total;
}
// A count of 64 bits that the library's 32-bit storage can hold.
int requireCount64(vltr_problem_s *prob, const char *function, const char *what, int64_t count);
// A row (kind 1), column (2) or set (3) range first..last of a problem with count of them.
int requireRange(vltr_problem_s *prob, const char *function, int first, int last, int count, const char *noun);

}  // namespace vltr
