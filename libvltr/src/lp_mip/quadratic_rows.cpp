/*
 * Holds one process-wide solver pointer and forwards problems with quadratic rows to it.
 */
#include "quadratic_rows.h"

#include <atomic>

#include "records/error_text.h"

namespace vltr {

namespace {
std::atomic<QuadraticRowSolver> installed{nullptr};
}  // namespace

void installQuadraticRowSolver(QuadraticRowSolver solver) { installed.store(solver); }

int optimizeQuadraticRows(vltr_problem_s *prob, const char *fn, bool keepIntegers) {
  // Loaded once, so the null test and the call see the same pointer.
  const QuadraticRowSolver solver = installed.load();
  if (!solver)
    return fail(prob, VLTR_ERR_UNSUPPORTED,
                "%s: the problem has quadratic rows and the nonlinear solver that takes them is not linked", fn);
  return solver(prob, fn, keepIntegers);
}

}  // namespace vltr
