#include "argument_checks.h"

#include <math.h>


namespace vltr {

int requireCount(vltr_problem_s *prob, const char *function, const char *what, int count) {
  if (count < 0) return fail(prob, kErrArgument, "%s: negative %s (%d)", function, what, count);
  return 0;
}

int requireArray(vltr_problem_s *prob, const char *function, const char *name, const void *array, int count) {
  if (count > 0 && !array) return fail(prob, kErrArgument, "%s: array %s is null", function, name);
  return 0;
}

int requireIndex(vltr_problem_s *prob, const char *function, const char *noun, int index, int limit, int position) {
  if (index < 0 || index >= limit)
    return fail(prob, kErrArgument, "%s: index %d (entry %d) out of range; the problem has %d %s", function, index,
                position, limit, noun);
  return 0;
}

int requireNumber(vltr_problem_s *prob, const char *function, const char *what, double value, int position) {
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
      if (list.minusOneAllowed && list.index[k] == -1) continue;
      if (int rc = requireIndex(prob, function, list.noun, list.index[k], list.limit, k)) return rc;
    }
    if (int rc = requireNumber(prob, function, what, values[k], k)) return rc;
  }
  return 0;
}

int requireStarts(vltr_problem_s *prob, const char *function, const char *name, const int64_t *start, int count,
                  int64_t total) {
  if (total > 0 && count > 0 && !start) return fail(prob, kErrArgument, "%s: array %s is null", function, name);
  if (!start) return 0;
  for (int k = 0; k < count; ++k)
    if (start[k] < 0 || start[k] > total || (k > 0 && start[k] < start[k - 1]))
      return fail(prob, kErrArgument, "%s: %s[%d] = %lld is outside %lld..%lld", function, name, k,
                  static_cast<long long>(start[k]), static_cast<long long>(k > 0 ? start[k - 1] : 0),
                  static_cast<long long>(total));
  return 0;
}

int requireCount64(vltr_problem_s *prob, const char *function, const char *what, int64_t count) {
  if (count < 0) return fail(prob, kErrArgument, "%s: negative %s (%lld)", function, what, static_cast<long long>(count));
  if (count > INT32_MAX)
    return fail(prob, kErrArgument, "%s: %s %lld is above %d", function, what, static_cast<long long>(count), INT32_MAX);
  return 0;
}

int requireRange(vltr_problem_s *prob, const char *function, int first, int last, int count, const char *noun) {
  if (first < 0 || last >= count || first > last)
    return fail(prob, kErrArgument, "%s: range %d..%d is not within the %d %s", function, first, last, count, noun);
  return 0;
}

}  // namespace vltr
