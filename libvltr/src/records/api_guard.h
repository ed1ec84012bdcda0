// Every exported function runs its body through one of these guards, so that
// no exception leaves the library and every failure leaves a text.
#pragma once

#include <exception>
#include <new>

#include "error_text.h"
#include "problem_record.h"

namespace vltr {

template <typename Body>
int guardedBody(vltr_problem_s *prob, const char *function, Body &&body) {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return fail(prob, kErrMemory, "%s: out of memory", function);
  } catch (const std::exception &e) {
    return fail(prob, kErrInternal, "%s: internal failure: %s", function, e.what());
  } catch (...) {
    return fail(prob, kErrInternal, "%s: internal failure", function);
  }
}

// A call on a problem: a null handle fails with the global error; otherwise
// the problem's error text is cleared, so that it always tells of the last call.
template <typename Body>
int problemCall(vltr_problem_s *prob, const char *function, Body &&body) {
  if (!prob) return fail(nullptr, kErrArgument, "%s: null problem handle", function);
  prob->lastError.clear();
  return guardedBody(prob, function, body);
}

// A call that concerns no problem.
template <typename Body>
int globalCall(const char *function, Body &&body) {
  return guardedBody(nullptr, function, body);
}

}  // namespace vltr
