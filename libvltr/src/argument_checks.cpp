/*
 * Validates call arguments before they are used, recording the first failure on the problem and
 * returning its code. requireEntries chains the single checks for list arguments: count first,
 * then array presence, then the entries, because each step relies on the one before.
 */
#include "argument_checks.h"

#include <math.h>


namespace vltr {

int requireCount(vltr_problem_s *prob, const char *function, const char *what, int count) {
  if (count < 0) return fail(prob, kErrArgument, "%s: negative %s (%d)", function, what, count);
  return 0;
}

int requireArray(vltr_problem_s *prob, const char *function, const char *name, const void *array, int count) {
  // A null array is accepted when count is 0, since there is nothing to read.
  if (count > 0 && !array) return fail(prob, kErrArgument, "%s: array %s is null", function, name);
  return 0;
}

int requireIndex(vltr_problem_s *prob, const char *function, const char *noun, int index, int limit, int position) {
  // With limit 5 the indices 0 to 4 pass; with limit 0 none does.
  if (index < 0 || index >= limit)
    return fail(prob, kErrArgument, "%s: index %d (entry %d) out of range; the problem has %d %s", function, index,
                position, limit, noun);
  return 0;
}

int requireNumber(vltr_problem_s *prob, const char *function, const char *what, double value, int position) {
  // Only NaN is refused; infinite values pass.
  if (isnan(value))
    return fail(prob, kErrArgument, "%s: %s (entry %d) is not a number", function, what, position);
  return 0;
}

int requireEntries(vltr_problem_s *prob, const char *function, int count, std::initializer_list<IndexList> indices,
                   const char *valuesName, const double *values, const char *what) {
  if (int rc = requireCount(prob, function, "count", count)) return rc;
  for (const IndexList &list : indices)
    if (int rc = requireArray(prob, function, list.name, list.index, count)) return rc;
  if (int rc = requireArray(prob, function, valuesName, values, count)) return rc;
  for (int k = 0; k < count; ++k) {
    for (const IndexList &list : indices) {
      // Skips just this list's range check; the entry's value is still tested below.
      if (list.minusOneAllowed && list.index[k] == -1) continue;
      if (int rc = requireIndex(prob, function, list.noun, list.index[k], list.limit, k)) return rc;
    }
    if (int rc = requireNumber(prob, function, what, values[k], k)) return rc;
  }
  return 0;
}

}  // namespace vltr
