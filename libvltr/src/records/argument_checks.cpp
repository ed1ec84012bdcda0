/*
 * Tests arguments and stored problem data before they are used. Each check returns 0 if its input
 * passes and otherwise the code from fail, whose message names the calling function, so callers
 * chain checks and return at the first nonzero result. The larger checks are built from the
 * smaller ones, and their order matters: counts come before arrays, arrays before their elements,
 * and NaN tests before comparisons. The checks change none of the data they look at.
 */
#include "argument_checks.h"

#include <math.h>

#include "problem_record.h"

namespace vltr {

int requireCount(vltr_problem_s *prob, const char *function, const char *what, int count) {
  if (count < 0) return fail(prob, kErrArgument, "%s: negative %s (%d)", function, what, count);
  return 0;
}

// A null array passes when count is 0, so callers with nothing to hand over need not supply a
// pointer.
int requireArray(vltr_problem_s *prob, const char *function, const char *name, const void *array, int count) {
  if (count > 0 && !array) return fail(prob, kErrArgument, "%s: array %s is null", function, name);
  return 0;
}

// Valid indices are 0 to limit - 1, so a limit of 0 refuses every index. position serves only the
// message.
int requireIndex(vltr_problem_s *prob, const char *function, const char *noun, int index, int limit, int position) {
  if (index < 0 || index >= limit)
    return fail(prob, kErrArgument, "%s: index %d (entry %d) out of range; the problem has %d %s", function, index,
                position, limit, noun);
  return 0;
}

// Infinite values pass; callers that need a finite one test for it themselves.
int requireNumber(vltr_problem_s *prob, const char *function, const char *what, double value, int position) {
  if (isnan(value))
    return fail(prob, kErrArgument, "%s: %s (entry %d) is not a number", function, what, position);
  return 0;
}

int requireCoefficient(vltr_problem_s *prob, const char *function, const char *what, double value, int position) {
  // NaN has to be caught first: it compares false with everything, so the magnitude test below
  // would let it through.
  if (int rc = requireNumber(prob, function, what, value, position)) return rc;
  if (fabs(value) >= VLTR_INFINITY)
    return fail(prob, kErrArgument, "%s: %s (entry %d) is %g, at or beyond the infinity %g", function, what, position,
                value, VLTR_INFINITY);
  return 0;
}

// A bound may be infinite only in its own direction: a lower bound of minus infinity or an upper
// bound of plus infinity means no bound. Equal bounds pass even when refuseCrossed is set.
int requireColumnBounds(vltr_problem_s *prob, const char *function, int column, double lower, double upper,
                        bool refuseCrossed) {
  if (int rc = requireNumber(prob, function, "column lower bound", lower, column)) return rc;
  if (int rc = requireNumber(prob, function, "column upper bound", upper, column)) return rc;
  if (lower >= VLTR_INFINITY)
    return fail(prob, kErrArgument, "%s: column %d has lower bound %g, at or above the infinity %g", function, column,
                lower, VLTR_INFINITY);
  if (upper <= -VLTR_INFINITY)
    return fail(prob, kErrArgument, "%s: column %d has upper bound %g, at or below minus the infinity %g", function,
                column, upper, VLTR_INFINITY);
  if (refuseCrossed && lower > upper)
    return fail(prob, kErrArgument, "%s: column %d has lower bound %g above upper bound %g", function, column, lower,
                upper);
  return 0;
}

int requireRowBounds(vltr_problem_s *prob, const char *function, int row, char type, double rhs, double range) {
  if (int rc = requireNumber(prob, function, "right-hand side", rhs, row)) return rc;
  if (int rc = requireNumber(prob, function, "range", range, row)) return rc;
  // Only 'E' and 'R' rows need a finite right-hand side; for the other types an infinite one
  // passes.
  if ((type == 'E' || type == 'R') && fabs(rhs) >= VLTR_INFINITY)
    return fail(prob, kErrArgument, "%s: %s row %d has the infinite right-hand side %g", function,
                type == 'E' ? "equality" : "range", row, rhs);
  if (type == 'R' && range < 0)
    return fail(prob, kErrArgument, "%s: range row %d has negative range %g", function, row, range);
  return 0;
}

// Runs through the objective, the bounds, the rows, the matrix and the quadratic objective, and
// stops at the first bad value. The vectors must already have ncols or nrows elements, as they are
// indexed without a length test.
int requireSoundData(vltr_problem_s *prob, const char *function, const ProblemData &data, bool refuseCrossed) {
  for (int j = 0; j < data.ncols; ++j) {
    if (int rc = requireCoefficient(prob, function, "objective coefficient", data.obj[j], j)) return rc;
    if (int rc = requireColumnBounds(prob, function, j, data.colLower[j], data.colUpper[j], refuseCrossed)) return rc;
  }
  for (int i = 0; i < data.nrows; ++i)
    if (int rc = requireRowBounds(prob, function, i, data.rowType[i], data.rhs[i], data.range[i])) return rc;
  for (size_t k = 0; k < data.value.size(); ++k)
    if (int rc = requireCoefficient(prob, function, "matrix entry", data.value[k], static_cast<int>(k))) return rc;
  // Entries not yet merged into value are checked too; the message gives their row, whereas for
  // merged ones it gives the position in value.
  for (const MatrixEntry &entry : data.pending)
    if (int rc = requireCoefficient(prob, function, "matrix entry", entry.value, entry.row)) return rc;
  for (const auto &entry : data.quad)
    if (int rc = requireCoefficient(prob, function, "quadratic entry", entry.second, entry.first.first)) return rc;
  return 0;
}

int requireEntries(vltr_problem_s *prob, const char *function, int count, std::initializer_list<IndexList> indices,
                   const char *valuesName, const double *values, const char *what, ValueKind kind) {
  if (int rc = requireCount(prob, function, "count", count)) return rc;
  // All arrays are checked before the loop reads any of them, so a null one fails cleanly instead
  // of being dereferenced.
  for (const IndexList &list : indices)
    if (int rc = requireArray(prob, function, list.name, list.index, count)) return rc;
  if (int rc = requireArray(prob, function, valuesName, values, count)) return rc;
  for (int k = 0; k < count; ++k) {
    for (const IndexList &list : indices) {
      // For lists that allow it, -1 skips the range test, but the value at that position is still
      // checked.
      if (list.minusOneAllowed && list.index[k] == -1) continue;
      if (int rc = requireIndex(prob, function, list.noun, list.index[k], list.limit, k)) return rc;
    }
    if (int rc = kind == ValueKind::kCoefficient ? requireCoefficient(prob, function, what, values[k], k)
                                                 : requireNumber(prob, function, what, values[k], k))
      return rc;
  }
  return 0;
}

int requireStarts(vltr_problem_s *prob, const char *function, const char *name, const int64_t *start, int count,
                  int64_t total) {
  // Without entries or without lists the starts carry no information, so a null array is accepted.
  if (total > 0 && count > 0 && !start) return fail(prob, kErrArgument, "%s: array %s is null", function, name);
  if (!start) return 0;
  // Starts may repeat, which makes an empty list, but not fall. With total 5, the starts 0, 2, 2,
  // 5 pass, while 0, 3, 2 fail at k = 2, reported as outside 3..5. The first start need not be 0.
  for (int k = 0; k < count; ++k)
    if (start[k] < 0 || start[k] > total || (k > 0 && start[k] < start[k - 1]))
      return fail(prob, kErrArgument, "%s: %s[%d] = %lld is outside %lld..%lld", function, name, k,
                  static_cast<long long>(start[k]), static_cast<long long>(k > 0 ? start[k - 1] : 0),
                  static_cast<long long>(total));
  return 0;
}

int requireCount64(vltr_problem_s *prob, const char *function, const char *what, int64_t count) {
  if (count < 0) return fail(prob, kErrArgument, "%s: negative %s (%lld)", function, what, static_cast<long long>(count));
  // The upper limit lets a caller narrow the count to int without loss.
  if (count > INT32_MAX)
    return fail(prob, kErrArgument, "%s: %s %lld is above %d", function, what, static_cast<long long>(count), INT32_MAX);
  return 0;
}

// last is inclusive, so 0..count - 1 is the widest range. An empty range such as 0..-1 is refused,
// and with a count of 0 no range passes.
int requireRange(vltr_problem_s *prob, const char *function, int first, int last, int count, const char *noun) {
  if (first < 0 || last >= count || first > last)
    return fail(prob, kErrArgument, "%s: range %d..%d is not within the %d %s", function, first, last, count, noun);
  return 0;
}

}  // namespace vltr
